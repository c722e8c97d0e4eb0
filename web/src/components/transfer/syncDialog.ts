// The sync dialog's rules: the object lists and their selection, the request
// it sends, the clock and the log. Pure functions, apart from the dialog.
import type { Routine, SyncRequest } from '../../api/types'
import type { SyncPreset } from '../../ui'

export interface SyncEntry {
  name: string
  kind: string // the routine's kind; '' for tables and views
  checked: boolean
}

export interface SyncEntries {
  tables: SyncEntry[]
  views: SyncEntry[]
  routines: SyncEntry[]
}

export interface SyncSourceNode {
  tables: string[] | null
  views: string[] | null
  routines: Routine[] | null
}

export const SYNC_LOG_LIMIT = 1000

// The entries of the source database as the tree holds them. Without a preset
// everything is checked; with one, only the names its own kind's list holds.
export function buildSyncEntries(node: SyncSourceNode | undefined, preset: SyncPreset | null | undefined): SyncEntries {
  const pick = (list: string[] | undefined, name: string) => (preset ? (list ?? []).includes(name) : true)
  return {
    tables: (node?.tables ?? []).map((name) => ({ name, kind: '', checked: pick(preset?.tables, name) })),
    views: (node?.views ?? []).map((name) => ({ name, kind: '', checked: pick(preset?.views, name) })),
    routines: (node?.routines ?? []).map((r) => ({ name: r.name, kind: r.kind, checked: pick(preset?.routines, r.name) })),
  }
}

// The entries whose name contains the filter, ignoring case and the white
// space around the filter.
export function shownEntries(list: SyncEntry[], filter: string): SyncEntry[] {
  const q = filter.trim().toLowerCase()
  return q ? list.filter((e) => e.name.toLowerCase().includes(q)) : list
}

// A base-10 number read as far as its digits go (white space and a sign before
// it allowed); only a positive one is a limit.
export function parseRowLimit(text: string): number | null {
  const n = Number.parseInt(text, 10)
  return Number.isFinite(n) && n > 0 ? n : null
}

// The first saved connection other than the one in use, else the first one.
export function defaultSyncTarget(connections: { name: string }[], active: string | null): string | null {
  const other = connections.find((c) => c.name !== active)
  return other?.name ?? connections[0]?.name ?? null
}

// "m:ss", or "h:mm:ss" from one hour on.
export function formatElapsed(ms: number): string {
  const total = Math.floor(ms / 1000)
  const h = Math.floor(total / 3600)
  const m = Math.floor((total % 3600) / 60)
  const s = String(total % 60).padStart(2, '0')
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`
}

// The log with `line` added, keeping the newest SYNC_LOG_LIMIT lines.
export function appendLogLine(lines: string[], line: string, limit = SYNC_LOG_LIMIT): string[] {
  const next = [...lines, line]
  return next.length > limit ? next.slice(next.length - limit) : next
}

export function progressPercent(p: { done: number; total: number } | null): number {
  if (!p || p.total === 0) return 0
  return Math.round((p.done / p.total) * 100)
}

export interface SyncChoice {
  db: string
  targetConn: string
  targetDb: string
  createTarget: boolean
  structureOnly: boolean
  rowLimitText: string
  filter: string
  entries: SyncEntries
}

// The checked entries among those the filter shows.
export function checkedShown(entries: SyncEntries, filter: string) {
  const names = (list: SyncEntry[]) => shownEntries(list, filter).filter((e) => e.checked)
  return {
    tables: names(entries.tables).map((e) => e.name),
    views: names(entries.views).map((e) => e.name),
    routines: names(entries.routines).map((e) => ({ name: e.name, kind: e.kind })),
  }
}

export function buildSyncRequest(c: SyncChoice): SyncRequest {
  const picked = checkedShown(c.entries, c.filter)
  return {
    sourceDb: c.db,
    targetConn: c.targetConn,
    targetDb: c.targetDb.trim(),
    createTarget: c.createTarget,
    tables: picked.tables,
    views: picked.views,
    routines: picked.routines,
    structureOnly: c.structureOnly,
    rowLimit: c.structureOnly ? null : parseRowLimit(c.rowLimitText),
  }
}

// Why the choice cannot start, as a catalogue key, or null when it can.
export function syncChoiceProblem(c: SyncChoice): 'sync.noObjects' | 'sync.noTarget' | 'sync.noTargetDb' | null {
  const picked = checkedShown(c.entries, c.filter)
  if (picked.tables.length + picked.views.length + picked.routines.length === 0) return 'sync.noObjects'
  if (!c.targetConn) return 'sync.noTarget'
  if (c.targetDb.trim() === '') return 'sync.noTargetDb'
  return null
}
