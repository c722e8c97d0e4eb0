// The catalog browser's store actions: the database list and its tree of
// objects, the objects, structure and object definition tabs, and creating
// and dropping databases and objects.
import { type Ref } from 'vue'
import { format } from 'sql-formatter'
import { nativeApi } from '../api/native'
import type { DatabaseInfo } from '../api/types'
import { objectTemplate } from '../sql/catalog/objectTemplates'
import { qualifiedName } from '../sql/catalog/objectSql'
import { newDatabaseNode, type DatabaseNode } from './connection'
import { plainSaveTexts, saveDefinition, type SaveTexts } from './objectSave'
import { newTab, type TabRecord } from './tabs'

export interface CatalogDeps {
  databases: Ref<DatabaseNode[]>
  node: (name: string) => DatabaseNode | undefined
  currentDb: Ref<string | null>
  dbInfo: Ref<DatabaseInfo | null>
  serverVersion: Ref<string>
  running: Ref<boolean>
  error: Ref<string | null>
  reportError: (err: unknown) => void
  tabs: Ref<TabRecord[]>
  activeTabId: Ref<number>
  findOrOpenTab: (match: (t: TabRecord) => boolean, make: () => TabRecord) => TabRecord
  newQueryTab: () => void
}

export type ObjectScope = 'all' | 'tables' | 'views' | 'routines'

export function createCatalogModel(deps: CatalogDeps) {
  const { node, currentDb, running, error, reportError, tabs, activeTabId, findOrOpenTab } = deps

  async function loadTables(db: string) {
    const n = node(db)
    if (!n) return
    n.loading = true
    try {
      n.tables = await nativeApi.listTables(db)
    } catch (err) {
      reportError(err)
    } finally {
      n.loading = false
    }
  }

  async function loadObjects(db: string) {
    const n = node(db)
    if (!n) return
    try {
      const list = await nativeApi.listObjects(db)
      n.views = list.views
      n.routines = list.routines
      n.triggers = list.triggers
      n.events = list.events
    } catch (err) {
      reportError(err)
    }
  }

  async function loadMeta(db: string) {
    const n = node(db)
    if (!n) return
    try {
      n.meta = await nativeApi.tableMeta(db)
    } catch (err) {
      reportError(err)
    }
  }

  async function reloadDbChildren(db: string) {
    const n = node(db)
    if (!n) return
    n.tables = null
    await Promise.all([loadTables(db), loadObjects(db), loadMeta(db)])
  }

  // Fails when the list cannot be read; the caller reports it.
  async function refreshDatabases() {
    const names = await nativeApi.listDatabases()
    deps.databases.value = names.map((name) => node(name) ?? newDatabaseNode(name))
  }

  async function loadDbInfo(db: string) {
    try {
      deps.dbInfo.value = await nativeApi.databaseInfo(db)
    } catch {
      // the info panel keeps what it showed
    }
  }

  async function createDatabase(name: string, charset: string, collation: string): Promise<boolean> {
    running.value = true
    error.value = null
    try {
      await nativeApi.createDatabase(name, charset, collation)
      await refreshDatabases()
      return true
    } catch (err) {
      reportError(err)
      return false
    } finally {
      running.value = false
    }
  }

  // Removes the tabs `gone` accepts; keeps one tab in the strip.
  function closeTabsWhere(gone: (t: TabRecord) => boolean) {
    const wasActive = tabs.value.find((t) => t.id === activeTabId.value)
    tabs.value = tabs.value.filter((t) => !gone(t))
    if (tabs.value.length === 0) deps.newQueryTab()
    else if (wasActive && gone(wasActive)) activeTabId.value = tabs.value[tabs.value.length - 1].id
  }

  async function dropDatabase(name: string): Promise<boolean> {
    running.value = true
    error.value = null
    try {
      await nativeApi.dropDatabase(name)
      if (currentDb.value === name) currentDb.value = null
      closeTabsWhere((t) => t.db === name)
      await refreshDatabases()
      return true
    } catch (err) {
      reportError(err)
      return false
    } finally {
      running.value = false
    }
  }

  async function openObjects(db: string, scope: ObjectScope = 'all') {
    currentDb.value = db
    const tab = findOrOpenTab(
      (t) => t.kind === 'objects' && t.db === db,
      () => newTab('objects', db, db),
    )
    tab.objectScope = scope
    tab.selected = null
    tab.selectedKeys = []
    const n = node(db)
    if (n && n.tables === null && !n.loading) await loadTables(db)
    await Promise.all([loadObjects(db), loadMeta(db), loadDbInfo(db)])
  }

  async function openStructure(db: string, table: string) {
    currentDb.value = db
    let columns
    try {
      columns = await nativeApi.tableStructure(db, table)
    } catch (err) {
      reportError(err)
      return
    }
    const tab = findOrOpenTab(
      (t) => t.kind === 'structure' && t.db === db && t.table === table,
      () => ({ ...newTab('structure', table, db), table }),
    )
    tab.columns = columns
  }

  async function openObjectDef(db: string, kind: string, name: string, readonly: boolean) {
    currentDb.value = db
    const tab = findOrOpenTab(
      (t) => t.kind === 'objectDef' && t.db === db && t.objKind === kind && t.objName === name,
      () => ({ ...newTab('objectDef', name, db), objKind: kind, objName: name }),
    )
    tab.objReadonly = readonly
    tab.objIsNew = false
    tab.objOpenedName = name
    tab.objLoading = true
    try {
      const text = await nativeApi.showCreate(db, kind, name)
      tab.objSql = kind.toUpperCase() === 'VIEW' ? formatView(text) : text
    } catch (err) {
      reportError(err)
    } finally {
      tab.objLoading = false
    }
  }

  function newObject(db: string, kind: string) {
    currentDb.value = db
    const tab: TabRecord = {
      ...newTab('objectDef', `${kind}*`, db),
      objKind: kind,
      objName: '',
      objIsNew: true,
      objReadonly: false,
      objSql: objectTemplate(kind),
    }
    tabs.value.push(tab)
    activeTabId.value = tab.id
  }

  // MariaDB has CREATE OR REPLACE for routines, triggers and events.
  const serverHasOrReplace = () => /mariadb/i.test(deps.serverVersion.value)

  async function saveObject(tabId: number, texts: SaveTexts = plainSaveTexts) {
    const tab = tabs.value.find((t) => t.id === tabId)
    if (!tab || tab.kind !== 'objectDef' || tab.objSql.trim() === '') return
    running.value = true
    error.value = null
    try {
      const saved = await saveDefinition(
        {
          db: tab.db,
          kind: tab.objKind,
          name: tab.objName,
          opened: tab.objIsNew ? '' : tab.objOpenedName,
          isNew: tab.objIsNew,
          sql: tab.objSql,
          orReplace: serverHasOrReplace(),
        },
        texts,
      )
      if (!saved.done) return
      // After a rename the tab follows the object it now shows.
      const made = saved.created
      if (!tab.objIsNew && made && made.db === tab.db) {
        tab.objKind = made.kind
        tab.objName = made.name
        tab.objOpenedName = made.name
        tab.title = made.name
      }
      await reloadDbChildren(tab.db)
    } catch (err) {
      reportError(err)
    } finally {
      running.value = false
    }
  }

  async function dropObject(db: string, kind: string, name: string) {
    running.value = true
    try {
      await nativeApi.executeWrite(`DROP ${kind} IF EXISTS ${qualifiedName(db, name)}`, db)
      closeTabsWhere((t) => t.db === db && (t.table === name || t.objName === name))
      await reloadDbChildren(db)
    } catch (err) {
      reportError(err)
    } finally {
      running.value = false
    }
  }

  return {
    loadTables,
    loadObjects,
    loadMeta,
    reloadDbChildren,
    refreshDatabases,
    loadDbInfo,
    createDatabase,
    dropDatabase,
    openObjects,
    openStructure,
    openObjectDef,
    newObject,
    saveObject,
    dropObject,
  }
}

// A view's text pretty-printed with upper-case keywords; unchanged when the
// formatter cannot read it.
export function formatView(text: string): string {
  try {
    return format(text, { language: 'mysql', keywordCase: 'upper' })
  } catch {
    return text
  }
}

