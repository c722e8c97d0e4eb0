// What the export dialog computes, apart from the dialog: object filtering
// and counting, the file name and path, the row limit, sizes and times, and
// the log lines of progress messages.
import type { ExportProgress, Routine } from '../../api/types'

export interface Pick {
  name: string
  checked: boolean
}

export interface RoutinePick extends Pick {
  kind: string
}

export type Translate = (key: string, values?: Record<string, unknown>) => string

// The execution log keeps this many lines while a run goes on.
export const LOG_LIMIT = 1000

const pad = (n: number) => String(n).padStart(2, '0')

// Local time as YYYYMMDD_HHMMSS.
export function exportStamp(d: Date): string {
  return `${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}_${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}`
}

export function defaultExportName(db: string, d: Date): string {
  return `${db}_${exportStamp(d)}.sql`
}

// The filter text as it is matched: trimmed and lower-cased.
export function filterKey(text: string): string {
  return text.trim().toLowerCase()
}

export function shown<T extends Pick>(items: T[], key: string): T[] {
  return key === '' ? items : items.filter((i) => i.name.toLowerCase().includes(key))
}

// "ticked/shown" across the lists, counting only what the filter shows.
export function selectionCounter(lists: Pick[][], key: string): string {
  let ticked = 0
  let total = 0
  for (const list of lists) {
    for (const item of shown(list, key)) {
      total++
      if (item.checked) ticked++
    }
  }
  return `${ticked}/${total}`
}

// The file name the dump gets: the typed one trimmed, ".sql" added when it
// does not end so (any case); a fresh default name when nothing was typed.
export function exportFileName(typed: string, db: string, now: Date): string {
  const name = typed.trim()
  if (name === '') return defaultExportName(db, now)
  return name.toLowerCase().endsWith('.sql') ? name : `${name}.sql`
}

// The folder and the name joined with the folder's own separator.
export function joinExportPath(location: string, name: string): string {
  const dir = location.trim()
  const sep = dir.includes('\\') ? '\\' : '/'
  return dir.endsWith(sep) ? dir + name : dir + sep + name
}

// A leading decimal integer of the text when it is above 0, else null.
export function parseRowLimit(text: string): number | null {
  const m = /^\s*([+-]?\d+)/.exec(text)
  if (!m) return null
  const n = Number.parseInt(m[1], 10)
  return n > 0 ? n : null
}

export function percent(done: number, total: number): number {
  return total > 0 ? Math.round((done / total) * 100) : 0
}

export function formatExportSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`
}

// M:SS below an hour, H:MM:SS from one hour on.
export function formatElapsed(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000))
  const h = Math.floor(s / 3600)
  const m = Math.floor((s % 3600) / 60)
  return h > 0 ? `${h}:${pad(m)}:${pad(s % 60)}` : `${m}:${pad(s % 60)}`
}

// Appends a line, dropping the oldest beyond LOG_LIMIT.
export function pushLogLine(lines: string[], line: string): void {
  lines.push(line)
  if (lines.length > LOG_LIMIT) lines.splice(0, lines.length - LOG_LIMIT)
}

// The log line a progress message adds, or null for one that only moves the bar.
export function progressLine(p: ExportProgress, t: Translate): string | null {
  const kind = p.kind ? t(`exp.k.${p.kind}`) : ''
  switch (p.status) {
    case 'done':
      return p.kind === 'table'
        ? t('exp.logDoneRows', { kind, name: p.current, rows: p.rows })
        : t('exp.logDone', { kind, name: p.current })
    case 'error':
      return t('exp.logError', { name: p.current, msg: p.message })
    case 'merging':
      return t('exp.logMerging')
    default:
      return null
  }
}

// The ticked items among the shown ones, in the form export_dump takes.
export function collectSelection(
  tables: Pick[],
  views: Pick[],
  routines: RoutinePick[],
  key: string,
): { tables: string[]; views: string[]; routines: Routine[] } {
  const ticked = <T extends Pick>(list: T[]) => shown(list, key).filter((i) => i.checked)
  return {
    tables: ticked(tables).map((i) => i.name),
    views: ticked(views).map((i) => i.name),
    routines: ticked(routines).map((r) => ({ name: r.name, kind: r.kind })),
  }
}
