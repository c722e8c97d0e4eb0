// The command palette's entries and their filtering, kept apart from the
// component so the rules can be checked without drawing anything.
import type { UiOpeners } from './ui'

export interface PaletteEntry {
  key: string
  icon: string
  label: string
  hint?: string
  run: () => void
}

export interface PaletteSource {
  connected: boolean
  currentDb: string | null
  databases: { name: string; tables: string[] | null }[]
  newQueryTab: () => void
  openMonitor: () => void
  openUsers: () => void
  toggleTheme: () => void
  // Present once the objects and table data views exist.
  openObjects?: (db: string) => void
  openTable?: (db: string, table: string) => void
}

export const PALETTE_LIMIT = 200

type Translate = (key: string) => string

export function buildPaletteEntries(src: PaletteSource, ui: UiOpeners, t: Translate): PaletteEntry[] {
  const entries: PaletteEntry[] = []
  const add = (e: PaletteEntry | false | undefined) => {
    if (e) entries.push(e)
  }

  if (src.connected && ui.openNewDatabase) {
    const open = ui.openNewDatabase
    add({ key: 'newdb', icon: '➕', label: t('db.newDatabase'), run: () => open() })
  }
  if (src.currentDb && ui.openExportDialog) {
    const open = ui.openExportDialog
    const db = src.currentDb
    add({ key: 'export', icon: '⬇', label: t('top.exportDb'), run: () => open(db) })
  }
  if (src.connected && ui.openImportDialog) {
    const open = ui.openImportDialog
    add({ key: 'import', icon: '⬆', label: t('top.importDb'), run: () => open() })
  }
  add({ key: 'newq', icon: '📝', label: t('cmd.newQuery'), hint: t('query.run'), run: src.newQueryTab })
  add({ key: 'newconn', icon: '➕', label: t('top.newConn'), run: () => ui.openConnDialog() })
  if (ui.openAiSettings) {
    const open = ui.openAiSettings
    add({ key: 'ai', icon: '🤖', label: t('ai.settings'), run: () => open() })
  }
  add({ key: 'theme', icon: '🌓', label: t('top.theme'), run: src.toggleTheme })
  if (ui.openAbout) {
    const open = ui.openAbout
    add({ key: 'about', icon: 'ℹ', label: t('about.menu'), run: () => open() })
  }
  if (src.connected) {
    add({ key: 'monitor', icon: '📊', label: t('mon.menu'), run: src.openMonitor })
    add({ key: 'users', icon: '👤', label: t('usr.menu'), run: src.openUsers })
  }

  const { openObjects, openTable } = src
  if (openObjects) {
    for (const db of src.databases) {
      add({ key: `db:${db.name}`, icon: '🗄', label: db.name, hint: t('top.database'), run: () => openObjects(db.name) })
      if (!openTable) continue
      for (const table of db.tables ?? []) {
        add({
          key: `t:${db.name}.${table}`,
          icon: '▦',
          label: `${db.name}.${table}`,
          hint: t('side.tables'),
          run: () => openTable(db.name, table),
        })
      }
    }
  }
  return entries
}

// Entries whose label contains the query, ignoring case; at most PALETTE_LIMIT.
export function filterPaletteEntries(entries: PaletteEntry[], query: string): PaletteEntry[] {
  const q = query.trim().toLowerCase()
  const kept = q ? entries.filter((e) => e.label.toLowerCase().includes(q)) : entries
  return kept.slice(0, PALETTE_LIMIT)
}
