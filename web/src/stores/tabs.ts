// The workspace tab model: the tab record and the operations on the strip.
// Plain synchronous functions over the store's refs, so a tab operation always
// completes before any other page code runs.
import { ref, type Ref } from 'vue'
import type { ColumnInfo, QueryResult } from '../api/types'
import {
  newDesignOptions,
  type DesignColumn,
  type DesignForeignKey,
  type DesignIndex,
  type DesignOptions,
} from '../sql/designer/ddlBuilder'

export type { DesignOptions }

export type TabKind =
  | 'query'
  | 'tableData'
  | 'structure'
  | 'tableDesign'
  | 'objectDef'
  | 'objects'
  | 'monitor'
  | 'users'

export type ObjectView = 'grid' | 'list'

export interface CellRef {
  kind: 'orig' | 'new'
  row: number
  col: number
}

export interface TabRecord {
  id: number
  kind: TabKind
  title: string
  db: string
  table: string
  // table data
  result: QueryResult | null
  page: number
  pageSize: number
  pk: string[]
  editing: CellRef | null
  editBuffer: string
  edits: Map<number, Map<number, string>>
  deletes: number[]
  inserts: string[][]
  filterText: string
  orderBy: string
  orderDir: 'asc' | 'desc' | null
  total: number | null
  countWhere: string | null
  // structure
  columns: ColumnInfo[]
  // query
  sql: string
  results: QueryResult[]
  activeResult: number
  // objects
  filter: string
  view: ObjectView
  selected: string | null
  selectedKeys: string[]
  objectScope: string
  // object definition
  objKind: string
  objName: string
  // the name the tab was opened with: the one object its save may replace unasked
  objOpenedName: string
  objIsNew: boolean
  objReadonly: boolean
  objSql: string
  objLoading: boolean
  // table designer; element shapes belong to the designer
  designCols: DesignColumn[]
  designOriginalCols: DesignColumn[]
  designOriginalNames: string[]
  designOriginalPk: string[]
  designIndexes: DesignIndex[]
  designOriginalIndexes: DesignIndex[]
  designForeignKeys: DesignForeignKey[]
  designOriginalForeignKeys: DesignForeignKey[]
  designIsNew: boolean
  designOptions: DesignOptions
  designOriginalOptions: DesignOptions
}

export const OBJ_VIEW_KEY = 'vdb_obj_view'

// Page-wide, never reset: a closed tab's id is never handed out again.
let lastTabId = 0

function storedObjectView(): ObjectView {
  try {
    const v = localStorage.getItem(OBJ_VIEW_KEY)
    return v === 'grid' ? 'grid' : 'list'
  } catch {
    return 'list'
  }
}

export function newTab(kind: TabKind, title: string, db = ''): TabRecord {
  return {
    id: ++lastTabId,
    kind,
    title,
    db,
    table: '',
    result: null,
    page: 0,
    pageSize: 200,
    pk: [],
    editing: null,
    editBuffer: '',
    edits: new Map(),
    deletes: [],
    inserts: [],
    filterText: '',
    orderBy: '',
    orderDir: null,
    total: null,
    countWhere: null,
    columns: [],
    sql: 'SELECT 1;',
    results: [],
    activeResult: 0,
    filter: '',
    view: storedObjectView(),
    selected: null,
    selectedKeys: [],
    objectScope: 'all',
    objKind: 'VIEW',
    objName: '',
    objOpenedName: '',
    objIsNew: false,
    objReadonly: false,
    objSql: '',
    objLoading: false,
    designCols: [],
    designOriginalCols: [],
    designOriginalNames: [],
    designOriginalPk: [],
    designIndexes: [],
    designOriginalIndexes: [],
    designForeignKeys: [],
    designOriginalForeignKeys: [],
    designIsNew: false,
    designOptions: newDesignOptions(),
    designOriginalOptions: newDesignOptions(),
  }
}

export const QUERY_TITLE = 'Query'

export function createTabModel(currentDb: Ref<string | null>) {
  const tabs = ref<TabRecord[]>([])
  const activeTabId = ref(0)

  const activeTab = (): TabRecord | undefined => tabs.value.find((t) => t.id === activeTabId.value)

  function append(tab: TabRecord): TabRecord {
    tabs.value.push(tab)
    activeTabId.value = tab.id
    // The store's own reactive element, so later writes by the caller show.
    return tabs.value[tabs.value.length - 1]
  }

  const freshQueryTab = () => newTab('query', QUERY_TITLE, currentDb.value ?? '')

  // Activates the first tab `match` accepts, or appends and activates a new one.
  function findOrOpenTab(match: (t: TabRecord) => boolean, make: () => TabRecord): TabRecord {
    const found = tabs.value.find(match)
    if (found) {
      activeTabId.value = found.id
      return found
    }
    return append(make())
  }

  function closeTab(id: number) {
    const index = tabs.value.findIndex((t) => t.id === id)
    if (index < 0) return
    tabs.value.splice(index, 1)
    if (tabs.value.length === 0) {
      append(freshQueryTab())
    } else if (activeTabId.value === id) {
      activeTabId.value = tabs.value[Math.min(index, tabs.value.length - 1)].id
    }
  }

  function closeOtherTabs(id: number) {
    const tab = tabs.value.find((t) => t.id === id)
    if (!tab) return
    tabs.value = [tab]
    activeTabId.value = id
  }

  function closeTabsToSide(id: number, side: 'left' | 'right') {
    const index = tabs.value.findIndex((t) => t.id === id)
    if (index < 0) return
    tabs.value = side === 'left' ? tabs.value.slice(index) : tabs.value.slice(0, index + 1)
    if (!tabs.value.some((t) => t.id === activeTabId.value)) activeTabId.value = id
  }

  function closeAllTabs() {
    tabs.value = []
    append(freshQueryTab())
  }

  // Replaces every tab with one fresh query tab on no database.
  function resetTabs() {
    tabs.value = []
    append(newTab('query', QUERY_TITLE, ''))
  }

  function newQueryTab() {
    append(freshQueryTab())
  }

  function openMonitor() {
    findOrOpenTab(
      (t) => t.kind === 'monitor',
      () => newTab('monitor', 'Monitor', currentDb.value ?? ''),
    )
  }

  function openUsers() {
    findOrOpenTab(
      (t) => t.kind === 'users',
      () => newTab('users', 'Users', currentDb.value ?? ''),
    )
  }

  return {
    tabs,
    activeTabId,
    activeTab,
    findOrOpenTab,
    closeTab,
    closeOtherTabs,
    closeTabsToSide,
    closeAllTabs,
    resetTabs,
    newQueryTab,
    openMonitor,
    openUsers,
  }
}
