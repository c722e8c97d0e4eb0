// The context menus of the sidebar: which entries each kind of row offers.
// An entry whose action is not part of the page is left out, never shown dead.

export interface MenuEntry {
  key: string
  label?: string
  type?: 'divider'
  children?: MenuEntry[]
}

// What the page offers at the moment; each flag says whether an action exists.
export interface MenuAbilities {
  openTable: boolean
  designTable: boolean
  sqlTemplate: boolean
  maintainTable: boolean
  truncateTable: boolean
  openExportDialog: boolean
  openSyncDialog: boolean
  openNewDatabase: boolean
}

type Translate = (key: string) => string

const divider = (n: number): MenuEntry => ({ key: `d${n}`, type: 'divider' })

// Drops dividers at either end and dividers that follow one another.
function tidy(entries: (MenuEntry | false)[]): MenuEntry[] {
  const out: MenuEntry[] = []
  for (const e of entries) {
    if (!e) continue
    if (e.type === 'divider' && (out.length === 0 || out[out.length - 1].type === 'divider')) continue
    out.push(e)
  }
  while (out.length && out[out.length - 1].type === 'divider') out.pop()
  return out
}

export function connectionMenu(t: Translate): MenuEntry[] {
  return [
    { key: 'connect', label: t('side.connect') },
    { key: 'edit', label: t('common.edit') },
    { key: 'delete', label: t('common.delete') },
  ]
}

export function databaseMenu(t: Translate, can: MenuAbilities): MenuEntry[] {
  return tidy([
    can.openNewDatabase && { key: 'new', label: `➕ ${t('db.newDatabase')}` },
    { key: 'refresh', label: `🔄 ${t('db.refresh')}` },
    can.openExportDialog && { key: 'export', label: `📦 ${t('act.exportWizard')}` },
    can.openSyncDialog && { key: 'sync', label: `🔄 ${t('sync.menu')}` },
    divider(1),
    { key: 'drop', label: `🗑 ${t('db.drop')}` },
  ])
}

function templatesMenu(t: Translate): MenuEntry {
  return {
    key: 'tpl',
    label: `📝 ${t('tpl.menu')}`,
    children: (['select', 'insert', 'update', 'delete', 'count'] as const).map((k) => ({
      key: `tpl_${k}`,
      label: t(`tpl.${k}`),
    })),
  }
}

export function tableMenu(t: Translate, can: MenuAbilities): MenuEntry[] {
  return tidy([
    can.openTable && { key: 'browse', label: t('act.browse') },
    can.designTable && { key: 'design', label: t('act.design') },
    { key: 'structure', label: t('act.structure') },
    divider(1),
    can.sqlTemplate && templatesMenu(t),
    can.maintainTable && {
      key: 'maint',
      label: `🔧 ${t('maint.menu')}`,
      children: (['optimize', 'check', 'analyze', 'repair'] as const).map((k) => ({ key: k, label: t(`maint.${k}`) })),
    },
    { key: 'copyDdl', label: `📋 ${t('maint.copyDdl')}` },
    can.openSyncDialog && { key: 'sync', label: `🔄 ${t('sync.menu')}` },
    can.truncateTable && { key: 'truncate', label: `🧹 ${t('maint.truncate')}` },
    divider(2),
    { key: 'drop', label: t('act.dropTable') },
  ])
}

// The menu of a view, routine, trigger or event leaf; `kind` as its actions pass it.
export function objectMenu(kind: string, t: Translate, can: MenuAbilities): MenuEntry[] {
  const isView = kind === 'VIEW'
  return tidy([
    isView && can.openTable && { key: 'browse', label: t('act.browse') },
    isView && divider(1),
    isView && can.sqlTemplate && templatesMenu(t),
    isView && divider(2),
    { key: 'view', label: t('act.viewDef') },
    { key: 'design', label: t('act.design') },
    ['VIEW', 'FUNCTION', 'PROCEDURE'].includes(kind) && can.openSyncDialog && { key: 'sync', label: `🔄 ${t('sync.menu')}` },
    { key: 'delete', label: t('common.delete') },
  ])
}
