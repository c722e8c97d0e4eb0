import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import { ref } from 'vue'
import { createAdminActions } from '../src/stores/admin'
import { useAppStore, type AppStore } from '../src/stores/app'
import { newTab } from '../src/stores/tabs'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

const empty = { columns: [], rows: [], rowsAffected: 0, elapsedMs: 0, message: '' }
const column = (name: string) => ({
  name,
  dataType: 'int',
  collation: '',
  nullable: false,
  key: '',
  default: null,
  extra: '',
  comment: '',
})

let store: AppStore

beforeEach(() => {
  vi.restoreAllMocks()
  shell.reset()
  setActivePinia(createPinia())
  store = useAppStore()
  store.connected = true
  store.tabs = [newTab('query', 'Query')]
  store.activeTabId = store.tabs[0].id
})

const sentSql = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => [c.args?.sql, c.args?.db])

describe('sqlTemplate', () => {
  it('opens a query tab with the columns of the table, without running it', async () => {
    shell.handle('table_structure', () => [column('id'), column('na`me')])
    await store.sqlTemplate('shop', 'orders', 'insert')
    const tab = store.activeTab()!
    expect([tab.kind, tab.title, tab.db, tab.sql]).toEqual([
      'query',
      '▦ orders',
      'shop',
      'INSERT INTO `shop`.`orders` (`id`, `na``me`)\nVALUES (?, ?);',
    ])
    expect(store.currentDb).toBe('shop')
    expect(store.tabs).toHaveLength(2)
    expect(shell.calls.map((c) => c.cmd)).toEqual(['table_structure'])
  })

  it('falls back to the template without columns when the structure cannot be read', async () => {
    shell.handle('table_structure', () => {
      throw "Table 'shop.v' doesn't exist"
    })
    await store.sqlTemplate('shop', 'v', 'update', true)
    expect(store.activeTab()!.title).toBe('◫ v')
    expect(store.activeTab()!.sql).toBe('UPDATE `shop`.`v`\nSET /* column */ = ?\nWHERE 1 = 0; -- ⚠ set a real condition')
    expect(store.error).toBeNull()
  })

  it('asks for no columns for the other kinds', async () => {
    await store.sqlTemplate('shop', 'orders', 'count')
    expect(store.activeTab()!.sql).toBe('SELECT COUNT(*) FROM `shop`.`orders`;')
    expect(shell.calls).toHaveLength(0)
  })
})

describe('maintainTable', () => {
  it('runs the statement in a new query tab titled with the operation, on the table\'s database', async () => {
    const report = {
      columns: ['Table', 'Op', 'Msg_type', 'Msg_text'],
      rows: [['shop.or`ders', 'check', 'status', 'OK']],
      rowsAffected: null,
      elapsedMs: 1,
      message: '1 row(s)',
    }
    shell.handle('execute', () => [report])
    store.currentDb = 'other'
    await store.maintainTable('shop', 'or`ders', 'CHECK')
    const tab = store.activeTab()!
    expect([tab.kind, tab.title, tab.db, tab.sql]).toEqual(['query', 'CHECK or`ders', 'shop', 'CHECK TABLE `shop`.`or``ders`;'])
    expect(sentSql('execute')).toEqual([['CHECK TABLE `shop`.`or``ders`;', 'shop']])
    expect(tab.results.map((r) => r.rows)).toEqual([report.rows])
    expect(store.history[0]).toBe('CHECK TABLE `shop`.`or``ders`;')
    expect(store.currentDb).toBe('other')
  })

  it('only opens the tab when not connected', async () => {
    store.connected = false
    await store.maintainTable('shop', 'orders', 'OPTIMIZE')
    expect(store.activeTab()!.title).toBe('OPTIMIZE orders')
    expect(shell.calls).toHaveLength(0)
  })

  it('opens nothing for an operation it does not know', async () => {
    await store.maintainTable('shop', 'orders', 'DROP')
    await store.maintainTable('shop', 'orders', 'check')
    expect(store.tabs).toHaveLength(1)
  })
})

describe('truncateTable', () => {
  function dataTab(db: string, table: string) {
    const tab = newTab('tableData', table, db)
    tab.table = table
    store.tabs.push(tab)
    return store.tabs[store.tabs.length - 1]
  }

  beforeEach(() => {
    shell.handle('execute_write', () => empty)
    shell.handle('table_meta', () => [])
    shell.handle('browse', () => empty)
    shell.handle('count_rows', () => 0)
  })

  it('empties the table and reports it with the names as they are', async () => {
    await store.truncateTable('sh`op', 'or`ders')
    expect(sentSql('execute_write')).toEqual([['TRUNCATE TABLE `sh``op`.`or``ders`', 'sh`op']])
    expect(store.status).toBe('TRUNCATE `sh`op`.`or`ders` — OK')
    expect([store.running, store.error]).toEqual([false, null])
  })

  it('reports a failure and keeps the status', async () => {
    store.status = 'before'
    shell.handle('execute_write', () => {
      throw 'Cannot truncate a table referenced in a foreign key constraint'
    })
    await store.truncateTable('shop', 'orders')
    expect(store.error).toBe('Cannot truncate a table referenced in a foreign key constraint')
    expect([store.status, store.running]).toEqual(['before', false])
  })

  it('asks before discarding pending edits of an open data tab, and sends nothing on No', async () => {
    const tab = dataTab('shop', 'orders')
    tab.edits.set(0, new Map([[1, 'x']]))
    shell.dialogAnswers.ask = false
    const spy = vi.spyOn(shell, 'ask')
    await store.truncateTable('shop', 'orders')
    expect(spy).toHaveBeenCalledWith(
      'orders has unsaved changes in an open data tab. Truncating discards them. Truncate anyway?',
      { title: 'Truncate table', kind: 'warning' },
    )
    expect(shell.calls.map((c) => c.cmd)).toEqual([])
    expect(tab.edits.size).toBe(1)
  })

  it('discards the stale edits once the table is emptied', async () => {
    const tab = dataTab('shop', 'orders')
    tab.deletes = [0]
    tab.inserts = [['1', 'new']]
    const other = dataTab('shop', 'items')
    other.deletes = [3]
    shell.dialogAnswers.ask = true
    await store.truncateTable('shop', 'orders')
    expect(sentSql('execute_write')).toHaveLength(1)
    expect([tab.edits.size, tab.deletes, tab.inserts, tab.editing]).toEqual([0, [], [], null])
    expect(other.deletes).toEqual([3])
    // the truncated table's tab is reloaded and recounted; the other one is left alone
    await new Promise((r) => setTimeout(r, 0))
    expect(shell.calls.filter((c) => c.cmd === 'browse' || c.cmd === 'count_rows').map((c) => [c.cmd, c.args?.table])).toEqual([
      ['browse', 'orders'],
      ['count_rows', 'orders'],
    ])
    expect([tab.result?.rows, tab.total]).toEqual([[], 0])
  })

  it('asks nothing when no data tab of the table has pending edits', async () => {
    const other = dataTab('shop', 'items')
    other.deletes = [3]
    const spy = vi.spyOn(shell, 'ask')
    await store.truncateTable('shop', 'orders')
    expect(spy).not.toHaveBeenCalled()
    expect(sentSql('execute_write')).toHaveLength(1)
  })
})

describe('table tools with the query runner and catalog steps', () => {
  it('runs the maintenance tab, and refreshes facts then every data tab of a truncated table in strip order', async () => {
    const order: string[] = []
    const tabs = ref([newTab('query', 'Query')])
    const mk = (db: string, table: string) => {
      const t = newTab('tableData', table, db)
      t.table = table
      return t
    }
    tabs.value.push(mk('shop', 'orders'), mk('shop', 'items'), mk('other', 'orders'), mk('shop', 'orders'))
    const ids = tabs.value.map((t) => t.id)
    const actions = createAdminActions({
      currentDb: ref(null),
      tabs,
      status: ref(''),
      error: ref(null),
      running: ref(false),
      lang: () => 'en',
      reportError: (err) => order.push(`error ${err}`),
      findOrOpenTab: (_match, make) => {
        tabs.value.push(make())
        return tabs.value[tabs.value.length - 1]
      },
      runQuery: async (id) => void order.push(`run ${tabs.value.find((t) => t.id === id)?.sql}`),
      loadMeta: async (db) => {
        await Promise.resolve()
        order.push(`meta ${db}`)
      },
      browseTab: async (id, opts) => void order.push(`browse ${ids.indexOf(id)} ${opts?.recount}`),
    })
    shell.handle('execute_write', () => empty)
    await actions.maintainTable('shop', 'orders', 'ANALYZE')
    await actions.truncateTable('shop', 'orders')
    expect(order).toEqual(['run ANALYZE TABLE `shop`.`orders`;', 'meta shop', 'browse 1 true', 'browse 4 true'])
  })
})
