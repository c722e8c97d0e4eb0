import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import type { ObjectList, QueryResult } from '../src/api/types'
import { useAppStore, type AppStore } from '../src/stores/app'
import { newDatabaseNode } from '../src/stores/connection'
import { plainSaveTexts, type SaveTexts } from '../src/stores/objectSave'
import { newTab } from '../src/stores/tabs'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

let store: AppStore

beforeEach(() => {
  shell.reset()
  localStorage.clear()
  setActivePinia(createPinia())
  store = useAppStore()
  store.connected = true
})

const calls = (cmd?: string) => shell.calls.filter((c) => !cmd || c.cmd === cmd)
const sqlSent = () =>
  shell.calls.filter((c) => ['execute_write', 'execute_raw', 'execute_definition'].includes(c.cmd)).map((c) => `${c.cmd}: ${c.args?.sql}`)

function answerLists(lists: Partial<ObjectList> = {}) {
  shell.handle('list_tables', () => ['orders'])
  shell.handle('list_objects', () => ({ views: [], routines: [], triggers: [], events: [], ...lists }))
  shell.handle('table_meta', () => [])
}

describe('tree loads', () => {
  it('keeps the nodes of names that remain when the database list is reloaded', async () => {
    store.databases = [newDatabaseNode('a'), newDatabaseNode('b')]
    store.databases[0].expanded = true
    store.databases[0].tables = ['t']
    shell.handle('list_databases', () => ['c', 'a'])
    await store.refreshDatabases()
    expect(store.databases.map((n) => n.name)).toEqual(['c', 'a'])
    expect(store.databases[1]).toMatchObject({ expanded: true, tables: ['t'] })
  })

  it('reloads tables, objects and facts, showing the tables as loading meanwhile', async () => {
    store.databases = [{ ...newDatabaseNode('shop'), tables: ['old'], views: ['v_old'] }]
    answerLists({ views: ['v_new'] })
    const done = store.reloadDbChildren('shop')
    expect(store.node('shop')?.tables).toBeNull()
    expect(store.node('shop')?.views).toEqual(['v_old'])
    await done
    expect(store.node('shop')).toMatchObject({ tables: ['orders'], views: ['v_new'], meta: [], loading: false })
  })

  it('keeps the old lists and reports a failed load', async () => {
    store.databases = [{ ...newDatabaseNode('shop'), views: ['v'] }]
    shell.handle('list_objects', () => {
      throw 'no rights'
    })
    await store.loadObjects('shop')
    expect(store.node('shop')?.views).toEqual(['v'])
    expect(store.error).toBe('no rights')
  })
  it('keeps the facts and the database info when their reads fail', async () => {
    const meta = [{ name: 't', comment: '', engine: '', rows: null, dataLength: null, createTime: '', updateTime: '', autoIncrement: null, locked: false }]
    store.databases = [{ ...newDatabaseNode('shop'), meta }]
    store.dbInfo = { charset: 'latin1', collation: 'latin1_bin' }
    shell.handle('table_meta', () => {
      throw 'meta refused'
    })
    shell.handle('database_info', () => {
      throw 'info refused'
    })
    await store.loadMeta('shop')
    expect(store.node('shop')?.meta).toEqual(meta)
    expect(store.error).toBe('meta refused')
    store.error = null
    await store.loadDbInfo('shop')
    expect(store.dbInfo).toEqual({ charset: 'latin1', collation: 'latin1_bin' })
    expect(store.error).toBeNull()
  })
})

describe('databases', () => {
  it('creates, then reloads the list', async () => {
    shell.handle('create_database', () => null)
    shell.handle('list_databases', () => ['new'])
    expect(await store.createDatabase('new', 'latin1', 'latin1_bin')).toBe(true)
    expect(calls('create_database')[0].args).toEqual({ name: 'new', charset: 'latin1', collation: 'latin1_bin' })
    expect(store.databases.map((n) => n.name)).toEqual(['new'])
    expect(store.running).toBe(false)
  })

  it('answers false and keeps the error when the server refuses', async () => {
    shell.handle('create_database', () => {
      throw "Can't create database 'x'; database exists"
    })
    expect(await store.createDatabase('x', '', '')).toBe(false)
    expect(store.error).toBe("Can't create database 'x'; database exists")
  })

  it('dropping the database of the only tab leaves a fresh query tab on no database', async () => {
    store.currentDb = 'gone'
    store.tabs = [newTab('objects', 'gone', 'gone')]
    store.activeTabId = store.tabs[0].id
    shell.handle('drop_database', () => null)
    shell.handle('list_databases', () => ['kept'])
    expect(await store.dropDatabase('gone')).toBe(true)
    expect(store.currentDb).toBeNull()
    expect(store.tabs.map((t) => [t.kind, t.db])).toEqual([['query', '']])
    expect(store.activeTabId).toBe(store.tabs[0].id)
  })
})

describe('tabs of the catalog', () => {
  it('opens one objects tab per database, clearing its selection and keeping its filter', async () => {
    store.databases = [newDatabaseNode('shop')]
    answerLists()
    shell.handle('database_info', () => ({ charset: 'utf8mb4', collation: 'utf8mb4_bin' }))
    await store.openObjects('shop')
    const tab = store.activeTab()!
    tab.filter = 'ord'
    tab.selected = 'table:orders'
    tab.selectedKeys = ['table:orders']
    await store.openObjects('shop', 'views')
    expect(store.tabs.filter((t) => t.kind === 'objects')).toHaveLength(1)
    expect(tab).toMatchObject({ objectScope: 'views', selected: null, selectedKeys: [], filter: 'ord' })
    expect(store.dbInfo).toEqual({ charset: 'utf8mb4', collation: 'utf8mb4_bin' })
    expect(store.currentDb).toBe('shop')
  })

  it('refreshes an open structure tab instead of opening another, and opens none on failure', async () => {
    let columns = [{ name: 'id', dataType: 'int', collation: '', nullable: false, key: 'PRI', default: null, extra: '', comment: '' }]
    shell.handle('table_structure', () => columns)
    await store.openStructure('shop', 'orders')
    columns = [...columns, { ...columns[0], name: 'note' }]
    await store.openStructure('shop', 'orders')
    const tabs = store.tabs.filter((t) => t.kind === 'structure')
    expect(tabs).toHaveLength(1)
    expect(tabs[0].columns.map((c) => c.name)).toEqual(['id', 'note'])
    shell.handle('table_structure', () => {
      throw 'gone'
    })
    await store.openStructure('shop', 'other')
    expect(store.tabs.filter((t) => t.kind === 'structure')).toHaveLength(1)
    expect(store.error).toBe('gone')
  })

  it('shows a view formatted and reuses the tab when it is opened for editing', async () => {
    shell.handle('show_create', () => 'CREATE VIEW `v` AS select `a` from `t`')
    await store.openObjectDef('shop', 'VIEW', 'v', true)
    await store.openObjectDef('shop', 'VIEW', 'v', false)
    const tabs = store.tabs.filter((t) => t.kind === 'objectDef')
    expect(tabs).toHaveLength(1)
    expect(tabs[0]).toMatchObject({ objReadonly: false, objLoading: false, objOpenedName: 'v' })
    expect(tabs[0].objSql).toBe('CREATE VIEW `v` AS\nSELECT\n  `a`\nFROM\n  `t`')
  })

  it('makes a new tab for every new object', () => {
    store.newObject('shop', 'VIEW')
    store.newObject('shop', 'VIEW')
    const tabs = store.tabs.filter((t) => t.kind === 'objectDef')
    expect(tabs.map((t) => [t.title, t.objIsNew, t.objSql.split('\n')[0]])).toEqual([
      ['VIEW*', true, 'CREATE VIEW `my_view` AS'],
      ['VIEW*', true, 'CREATE VIEW `my_view` AS'],
    ])
  })

  it('drops an object with its name quoted and closes every tab of that name in the database', async () => {
    store.databases = [newDatabaseNode('s`b')]
    answerLists()
    shell.handle('execute_write', () => ({}))
    const data = { ...newTab('tableData', 'o`x', 's`b'), table: 'o`x' }
    const other = { ...newTab('objectDef', 'o`x', 's`b'), objName: 'o`x' }
    const elsewhere = { ...newTab('tableData', 'o`x', 'other'), table: 'o`x' }
    store.tabs = [elsewhere, data, other]
    store.activeTabId = other.id
    await store.dropObject('s`b', 'TABLE', 'o`x')
    expect(sqlSent()).toEqual(['execute_write: DROP TABLE IF EXISTS `s``b`.`o``x`'])
    expect(store.tabs.map((t) => t.id)).toEqual([elsewhere.id])
    expect(store.activeTabId).toBe(elsewhere.id)
  })
})

// ---- saving

const rows = (columns: string[], ...values: string[][]): QueryResult[] => [
  { columns, rows: values, rowsAffected: null, elapsedMs: 0, message: '' },
]

interface Server {
  lists: Partial<ObjectList>
  // answers of `execute` by the start of the SQL text
  show: Record<string, QueryResult[]>
  failing?: (sql: string) => string | null
}

function answerServer(s: Server) {
  answerLists(s.lists)
  const run = (args: Record<string, unknown> | undefined) => {
    const failure = s.failing?.(String(args?.sql))
    if (failure) throw failure
    return { columns: [], rows: [], rowsAffected: 0, elapsedMs: 0, message: 'OK' }
  }
  shell.handle('execute_write', run)
  shell.handle('execute_raw', run)
  shell.handle('execute_definition', run)
  shell.handle('execute', (args) => {
    const sql = String(args?.sql)
    const key = Object.keys(s.show).find((k) => sql.startsWith(k))
    return key ? s.show[key] : []
  })
}

function defTab(kind: string, name: string, sql: string, isNew = false) {
  store.databases = [newDatabaseNode('shop')]
  const tab = { ...newTab('objectDef', name, 'shop'), objKind: kind, objName: name, objOpenedName: name, objSql: sql, objIsNew: isNew }
  store.tabs = [tab]
  store.activeTabId = tab.id
  return store.tabs[0]
}

const definitionCalls = () => calls('execute_definition').map((c) => c.args)

describe('saving an object definition', () => {
  it('replaces a routine in one step on MariaDB under its own sql_mode', async () => {
    store.serverVersion = '10.11.19-MariaDB'
    const text = 'CREATE DEFINER=`root`@`localhost` FUNCTION `f_or`(a INT, b INT) RETURNS int RETURN a || b'
    answerServer({
      lists: { routines: [{ name: 'f_or', kind: 'FUNCTION' }] },
      show: { 'SHOW CREATE FUNCTION `shop`.`f_or`': rows(['Function', 'sql_mode', 'Create Function'], ['f_or', '', text]) },
    })
    const tab = defTab('FUNCTION', 'f_or', text)
    await store.saveObject(tab.id)
    expect(store.error).toBeNull()
    expect(sqlSent()).toEqual([`execute_definition: ${text.replace('CREATE', 'CREATE OR REPLACE')}`])
    expect(definitionCalls()[0]).toMatchObject({ db: 'shop', sqlMode: '', timeZone: null })
    expect(store.running).toBe(false)
  })

  it('keeps an event on its own time zone', async () => {
    store.serverVersion = '10.11.19-MariaDB'
    const text = "CREATE DEFINER=`u`@`%` EVENT `e` ON SCHEDULE EVERY 1 DAY STARTS '2031-01-01 10:00:00' DO DO 1"
    answerServer({
      lists: { events: ['e'] },
      show: { 'SHOW CREATE EVENT': rows(['Event', 'sql_mode', 'time_zone', 'Create Event'], ['e', 'STRICT_ALL_TABLES', '+05:00', text]) },
    })
    await store.saveObject(defTab('EVENT', 'e', text).id)
    expect(definitionCalls()[0]).toMatchObject({ sqlMode: 'STRICT_ALL_TABLES', timeZone: '+05:00' })
  })

  it('turns an event into ALTER EVENT where the server has no CREATE OR REPLACE', async () => {
    store.serverVersion = '8.0.36'
    const text = 'CREATE EVENT e ON SCHEDULE EVERY 2 DAY DO DO 1'
    answerServer({ lists: { events: ['e'] }, show: { 'SHOW CREATE EVENT': rows(['Event', 'sql_mode', 'time_zone', 'Create Event'], ['e', '', 'SYSTEM', text]) } })
    await store.saveObject(defTab('EVENT', 'e', text).id)
    expect(sqlSent()).toEqual(['execute_definition: ALTER EVENT e ON SCHEDULE EVERY 2 DAY DO DO 1'])
  })

  it('keeps a replaced trigger ahead of the one that followed it', async () => {
    store.serverVersion = '10.11.19-MariaDB'
    const text = 'CREATE TRIGGER t1 BEFORE INSERT ON orders FOR EACH ROW SET NEW.a = 1'
    answerServer({
      lists: { triggers: [{ name: 't1', table: 'orders', timing: 'BEFORE', event: 'INSERT' }] },
      show: {
        'SHOW CREATE TRIGGER': rows(['Trigger', 'sql_mode', 'SQL Original Statement'], ['t1', '', text]),
        'SELECT TRIGGER_NAME': rows(['n', 't', 'tm', 'ev', 'o'], ['t1', 'orders', 'BEFORE', 'INSERT', '1'], ['t2', 'orders', 'BEFORE', 'INSERT', '2'], ['t3', 'orders', 'AFTER', 'INSERT', '1']),
      },
    })
    await store.saveObject(defTab('TRIGGER', 't1', text).id)
    expect(sqlSent()).toEqual([
      'execute_definition: CREATE OR REPLACE TRIGGER t1 BEFORE INSERT ON orders FOR EACH ROW PRECEDES `t2` SET NEW.a = 1',
    ])
  })

  const mysqlProcedure = (failing: Server['failing'], privileges: string[][], current = 'app@%') => {
    store.serverVersion = '8.0.36'
    const old = 'CREATE DEFINER=`owner`@`%` PROCEDURE `p`() SELECT 1'
    answerServer({
      lists: { routines: [{ name: 'p', kind: 'PROCEDURE' }] },
      show: {
        'SHOW CREATE PROCEDURE': rows(['Procedure', 'sql_mode', 'Create Procedure'], ['p', 'ANSI_QUOTES', old]),
        'SELECT CURRENT_USER()': rows(['CURRENT_USER()'], [current]),
        'SELECT PRIVILEGE_TYPE': rows(['PRIVILEGE_TYPE'], ...privileges),
      },
      failing,
    })
    return old
  }

  it('refuses a drop-and-create when the account may not set the DEFINER, sending nothing', async () => {
    const old = mysqlProcedure(null as never, [['SELECT'], ['INSERT']])
    await store.saveObject(defTab('PROCEDURE', 'p', old.replace('SELECT 1', 'SELECT 2')).id, plainSaveTexts)
    expect(sqlSent()).toEqual([])
    expect(store.error).toBe('This account may not create objects with DEFINER owner@%; nothing was changed.')
  })

  it('brings the old routine back when the new text fails after the drop, and shows both outcomes', async () => {
    const old = mysqlProcedure((sql) => (sql.includes('SELEC 2') ? 'syntax error near SELEC' : null), [['SUPER']])
    const texts: SaveTexts = { ...plainSaveTexts, restored: (e) => `${e} / restored` }
    await store.saveObject(defTab('PROCEDURE', 'p', old.replace('SELECT 1', 'SELEC 2')).id, texts)
    expect(sqlSent()).toEqual([
      'execute_write: DROP PROCEDURE IF EXISTS `shop`.`p`',
      'execute_definition: CREATE DEFINER=`owner`@`%` PROCEDURE `p`() SELEC 2',
      `execute_definition: ${old}`,
    ])
    expect(definitionCalls().map((a) => a?.sqlMode)).toEqual(['ANSI_QUOTES', 'ANSI_QUOTES'])
    expect(store.error).toBe('syntax error near SELEC / restored')
  })

  it('shows both errors when the old routine cannot be brought back either', async () => {
    const old = mysqlProcedure((sql) => (sql.includes('SELEC 2') ? 'new failed' : sql.includes('SELECT 1') ? 'old failed' : null), [], 'owner@%')
    await store.saveObject(defTab('PROCEDURE', 'p', old.replace('SELECT 1', 'SELEC 2')).id)
    expect(store.error).toBe('new failed\nRestoring the previous definition failed too: old failed')
  })

  it('asks before replacing another existing object named in the text, and sends nothing on No', async () => {
    store.serverVersion = '10.11.19-MariaDB'
    answerServer({ lists: { views: ['v1', 'v2'] }, show: {} })
    const asked: string[][] = []
    const texts: SaveTexts = { ...plainSaveTexts, confirmOthers: async (names) => (asked.push(names), false) }
    await store.saveObject(defTab('VIEW', 'v1', 'CREATE VIEW v2 AS SELECT 1').id, texts)
    expect(asked).toEqual([['VIEW `shop`.`v2`']])
    expect(sqlSent()).toEqual([])
  })

  it('asks before dropping another existing object typed into the name field', async () => {
    store.serverVersion = '10.11.19-MariaDB'
    answerServer({ lists: { routines: [{ name: 'p1', kind: 'PROCEDURE' }, { name: 'p2', kind: 'PROCEDURE' }] }, show: {} })
    const tab = defTab('PROCEDURE', 'p1', 'CREATE PROCEDURE p1() SELECT 1')
    tab.objName = 'p2'
    await store.saveObject(tab.id)
    expect(sqlSent()).toEqual([])
  })

  it('renames: creates the new name, then drops the old one, and the tab follows', async () => {
    store.serverVersion = '10.11.19-MariaDB'
    answerServer({ lists: { views: ['v_old'] }, show: {} })
    const tab = defTab('VIEW', 'v_old', 'CREATE VIEW v_new AS SELECT 1')
    await store.saveObject(tab.id)
    expect(sqlSent()).toEqual(['execute_definition: CREATE VIEW v_new AS SELECT 1', 'execute_write: DROP VIEW IF EXISTS `shop`.`v_old`'])
    expect([tab.objName, tab.title, tab.objOpenedName]).toEqual(['v_new', 'v_new', 'v_new'])
  })

  it('sends a new object and an unreadable text raw and whole', async () => {
    answerServer({ lists: {}, show: {} })
    const body = 'CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END'
    await store.saveObject(defTab('PROCEDURE', '', body, true).id)
    await store.saveObject(defTab('PROCEDURE', 'p', 'DELIMITER $$\nCREATE PROCEDURE p() SELECT 1').id)
    expect(sqlSent()).toEqual([`execute_raw: ${body}`, 'execute_raw: DELIMITER $$\nCREATE PROCEDURE p() SELECT 1'])
  })

  it('does nothing for a blank text', async () => {
    answerServer({ lists: {}, show: {} })
    await store.saveObject(defTab('VIEW', 'v', '  \n ').id)
    expect(shell.calls).toEqual([])
  })
})
