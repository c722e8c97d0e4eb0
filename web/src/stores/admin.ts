// The table tools of the store: maintenance statements run in a new query
// tab, truncation with the refresh of what shows the table, and the SQL
// templates. The SQL itself comes from components/admin/tableSql.ts.
import type { Ref } from 'vue'
import { nativeApi } from '../api/native'
import { shell } from '../api/shell'
import {
  isMaintenanceOp,
  maintenanceSql,
  templateSql,
  templateTitle,
  truncateSql,
  truncateStatus,
  type MaintenanceOp,
  type TemplateKind,
} from '../components/admin/tableSql'
import { translateFor } from '../i18n'
import { newTab, type TabRecord } from './tabs'

export interface AdminDeps {
  currentDb: Ref<string | null>
  tabs: Ref<TabRecord[]>
  status: Ref<string>
  error: Ref<string | null>
  running: Ref<boolean>
  lang: () => string
  reportError: (err: unknown) => void
  findOrOpenTab: (match: (t: TabRecord) => boolean, make: () => TabRecord) => TabRecord
  // Steps of the query runner and the catalog; absent ones are skipped.
  runQuery?: (tabId: number) => Promise<unknown>
  loadMeta?: (db: string) => Promise<unknown>
  browseTab?: (tabId: number, options?: { recount?: boolean }) => Promise<unknown>
  hasPending?: (tab: TabRecord) => boolean
  cancelChanges?: (tabId: number) => void
}

const translate = translateFor

const hasEdits = (tab: TabRecord) => tab.edits.size > 0 || tab.deletes.length > 0 || tab.inserts.length > 0

export function createAdminActions(deps: AdminDeps) {
  function dropEdits(tab: TabRecord) {
    if (deps.cancelChanges) return deps.cancelChanges(tab.id)
    tab.edits = new Map()
    tab.deletes = []
    tab.inserts = []
    tab.editing = null
  }

  // Appends `tab` at the end of the strip, makes it active and returns the
  // store's own element of it.
  const appendTab = (tab: TabRecord) => deps.findOrOpenTab(() => false, () => tab)

  // Opens a query tab with the maintenance statement and runs it there.
  async function maintainTable(db: string, table: string, op: MaintenanceOp | string) {
    if (!isMaintenanceOp(op)) return
    const tab = newTab('query', `${op} ${table}`, db)
    tab.sql = maintenanceSql(op, db, table)
    const shown = appendTab(tab)
    await deps.runQuery?.(shown.id)
  }

  // Empties the table, then reloads the table facts and every data tab of the
  // table. Never fails: a failure goes to the error bar.
  async function truncateTable(db: string, table: string) {
    const dataTabs = () => deps.tabs.value.filter((t) => t.kind === 'tableData' && t.db === db && t.table === table)
    const pending = dataTabs().some((t) => (deps.hasPending ?? hasEdits)(t))
    // Edits made against the old rows must never be applied to the new ones;
    // they are discarded, so the user is asked before they are lost.
    if (pending) {
      const lang = deps.lang()
      const yes = await shell
        .ask(translate(lang, 'maint.truncatePending', { t: table }), {
          title: translate(lang, 'maint.truncate', {}),
          kind: 'warning',
        })
        .catch(() => false)
      if (!yes) return
    }
    deps.running.value = true
    deps.error.value = null
    try {
      await nativeApi.executeWrite(truncateSql(db, table), db)
      deps.status.value = truncateStatus(db, table)
      for (const t of dataTabs()) dropEdits(t)
      await deps.loadMeta?.(db)
      for (const t of dataTabs()) await deps.browseTab?.(t.id, { recount: true })
    } catch (err) {
      deps.reportError(err)
    } finally {
      deps.running.value = false
    }
  }

  // Opens a query tab holding the template of `kind`; nothing is run.
  async function sqlTemplate(db: string, name: string, kind: TemplateKind | string, isView = false) {
    deps.currentDb.value = db
    let columns: string[] = []
    if (kind === 'insert' || kind === 'update') {
      try {
        columns = (await nativeApi.tableStructure(db, name)).map((c) => c.name)
      } catch {
        // the template without columns is still a useful start
      }
    }
    const tab = newTab('query', templateTitle(name, isView), db)
    tab.sql = templateSql(kind, db, name, columns)
    appendTab(tab)
  }

  return { maintainTable, truncateTable, sqlTemplate }
}
