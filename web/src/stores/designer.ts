// Table designer actions: open a designer for a new or an existing table, and
// save it. The design state lives in the tab record, so it survives the tab's
// component being rebuilt.
import type { Ref } from 'vue'
import { nativeApi } from '../api/native'
import { translate } from '../i18n'
import { newTab, type TabRecord } from './tabs'
import {
  buildCreateTable,
  newDesignColumn,
  newDesignOptions,
  planAlterTable,
  type AlterPlan,
  type Built,
} from '../sql/designer/ddlBuilder'
import { designFromCatalog, isMariaDb, savedBaseline, type DesignState } from '../sql/designer/designState'

export interface DesignerDeps {
  currentDb: Ref<string | null>
  serverVersion: Ref<string>
  tabs: Ref<TabRecord[]>
  running: Ref<boolean>
  error: Ref<string | null>
  status: Ref<string>
  findOrOpenTab: (match: (t: TabRecord) => boolean, make: () => TabRecord) => TabRecord
  reportError: (err: unknown) => void
  lang: () => string
  // Reloads a database's children in the tree after a save; absent while there is no tree.
  reloadDbChildren: (db: string) => Promise<void> | void
}

// Reads a table's facts and turns them into the designer's model; fails with the first failing command's text.
export async function loadDesign(db: string, table: string): Promise<DesignState> {
  const [columns, primaryKey, indexes, options, foreignKeys, createText] = await Promise.all([
    nativeApi.tableStructure(db, table),
    nativeApi.primaryKey(db, table),
    nativeApi.tableIndexes(db, table),
    nativeApi.tableOptions(db, table),
    nativeApi.tableForeignKeys(db, table),
    nativeApi.showCreate(db, 'table', table),
  ])
  return designFromCatalog({ db, columns, primaryKey, indexes, options, foreignKeys, createText })
}

function applyDesign(tab: TabRecord, s: DesignState) {
  tab.designCols = s.cols
  tab.designOriginalCols = s.originalCols
  tab.designOriginalNames = s.originalNames
  tab.designOriginalPk = s.originalPk
  tab.designIndexes = s.indexes
  tab.designOriginalIndexes = s.originalIndexes
  tab.designForeignKeys = s.fks
  tab.designOriginalForeignKeys = s.originalFks
  tab.designOptions = s.options
  tab.designOriginalOptions = s.originalOptions
}

// What a save of `tab` would send, or the builder's message. `serverVersion`
// decides the generated-column form.
export function planDesign(tab: TabRecord, serverVersion: string): Built<AlterPlan> {
  const flags = { mariadb: isMariaDb(serverVersion) }
  if (tab.designIsNew) {
    const r = buildCreateTable(tab.db, tab.table, tab.designCols, tab.designIndexes, tab.designOptions, tab.designForeignKeys, flags)
    return r.ok ? { ok: true, value: { pre: [], main: r.value, restore: [] } } : r
  }
  return planAlterTable({
    db: tab.db,
    table: tab.table,
    cols: tab.designCols,
    originalNames: tab.designOriginalNames,
    originalPk: tab.designOriginalPk,
    indexes: tab.designIndexes,
    originalIndexes: tab.designOriginalIndexes,
    options: tab.designOptions,
    originalOptions: tab.designOriginalOptions,
    fks: tab.designForeignKeys,
    originalFks: tab.designOriginalForeignKeys,
    originalCols: tab.designOriginalCols,
    flags,
  })
}

// The server refuses to change a system-versioned table's columns (4119).
const VERSIONED_ALTER = /\b4119\b/

const errorText = (err: unknown) => (typeof err === 'string' ? err : err instanceof Error ? err.message : String(err))

// Runs a plan: the lone foreign-key drops, then the one ALTER; when that
// fails, the dropped keys are added back and the ALTER's error is raised.
async function runPlan(plan: AlterPlan, db: string) {
  for (const sql of plan.pre) await nativeApi.executeWrite(sql, db)
  if (plan.main === null) return
  try {
    await nativeApi.executeWrite(plan.main, db)
  } catch (err) {
    const failures: string[] = []
    for (const sql of plan.restore) {
      try {
        await nativeApi.executeWrite(sql, db)
      } catch (restoreErr) {
        failures.push(errorText(restoreErr))
      }
    }
    if (failures.length === 0) throw err
    throw errorText(err) + '\n' + failures.join('\n')
  }
}

export function createDesignerActions(deps: DesignerDeps) {
  function newTableDesigner(db: string) {
    deps.currentDb.value = db
    const tab = newTab('tableDesign', db + '.new', db)
    tab.designIsNew = true
    tab.designCols = [newDesignColumn({ name: 'id', notNull: true, pk: true, autoInc: true })]
    tab.designOptions = newDesignOptions()
    tab.designOriginalOptions = newDesignOptions()
    deps.findOrOpenTab(() => false, () => tab)
  }

  async function designTable(db: string, table: string) {
    deps.currentDb.value = db
    let state: DesignState
    try {
      state = await loadDesign(db, table)
    } catch (err) {
      deps.reportError(err)
      return
    }
    const tab = deps.findOrOpenTab(
      (t) => t.kind === 'tableDesign' && !t.designIsNew && t.db === db && t.table === table,
      () => newTab('tableDesign', table, db),
    )
    tab.table = table
    tab.designIsNew = false
    applyDesign(tab, state)
  }

  async function submitDesign(tabId: number) {
    const tab = deps.tabs.value.find((t) => t.id === tabId)
    if (!tab || tab.kind !== 'tableDesign') return
    const plan = planDesign(tab, deps.serverVersion.value)
    if (!plan.ok) {
      deps.error.value = 'Error: ' + plan.error
      return
    }
    deps.running.value = true
    deps.error.value = null
    try {
      await runPlan(plan.value, tab.db)
      deps.status.value = 'OK'
      await deps.reloadDbChildren(tab.db)
      if (tab.designIsNew) {
        tab.designIsNew = false
        tab.title = tab.table
      }
      // The server's own reading is the better baseline: it names the indexes
      // and keys the server named, and holds what the server normalised.
      let saved: DesignState
      try {
        saved = await loadDesign(tab.db, tab.table)
      } catch {
        saved = savedBaseline({
          cols: tab.designCols,
          indexes: tab.designIndexes,
          fks: tab.designForeignKeys,
          options: tab.designOptions,
          originalPk: tab.designOriginalPk,
        })
      }
      applyDesign(tab, saved)
    } catch (err) {
      // The server's own text names the variable but not why nor what to do.
      const text = errorText(err)
      deps.reportError(VERSIONED_ALTER.test(text) ? translate(deps.lang(), 'design.versionedAlter', { error: text }) : err)
    } finally {
      deps.running.value = false
    }
  }

  return { newTableDesigner, designTable, submitDesign }
}
