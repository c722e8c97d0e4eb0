import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import { defaultSettings, useAppStore, type AppStore } from '../src/stores/app'
import { newTab, type TabKind } from '../src/stores/tabs'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

const flush = () => new Promise((r) => setTimeout(r, 0))

function answerStartup() {
  shell.handle('get_settings', () => ({ ...defaultSettings(), lang: 'ja', theme: 'light' }))
  shell.handle('list_connections', () => [
    { name: 'local', host: '127.0.0.1', port: 3306, user: 'root', password: '', defaultDb: '' },
  ])
}

let store: AppStore

beforeEach(() => {
  shell.reset()
  localStorage.clear()
  setActivePinia(createPinia())
  store = useAppStore()
})

describe('init', () => {
  it('loads settings and connections and opens one query tab', async () => {
    answerStartup()
    await store.init()
    expect(store.settings.lang).toBe('ja')
    expect(store.connections.map((c) => c.name)).toEqual(['local'])
    expect(store.tabs).toHaveLength(1)
    const [tab] = store.tabs
    expect([tab.kind, tab.title, tab.sql, tab.db]).toEqual(['query', 'Query', 'SELECT 1;', ''])
    expect(store.activeTabId).toBe(tab.id)
  })

  it('passes a failing command on to its caller', async () => {
    shell.handle('get_settings', () => {
      throw 'settings unreadable'
    })
    await expect(store.init()).rejects.toBe('settings unreadable')
    expect(store.tabs).toHaveLength(0)
  })
})

// Builds a strip of query tabs titled A, B, C...; returns their ids in order.
function strip(n: number, activeIndex: number): number[] {
  store.tabs = Array.from({ length: n }, (_, i) => newTab('query', String.fromCharCode(65 + i)))
  store.activeTabId = store.tabs[activeIndex].id
  return store.tabs.map((t) => t.id)
}

const titles = () => store.tabs.map((t) => t.title).join('')
const activeTitle = () => store.activeTab()?.title

describe('tab operations', () => {
  // strip of 4 tabs A B C D; `active` is the index of the active tab before the operation
  const cases: {
    name: string
    active: number
    op: (ids: number[]) => void
    titles: string
    activeAfter: string
  }[] = [
    { name: 'close active middle tab activates right neighbour', active: 1, op: (i) => store.closeTab(i[1]), titles: 'ACD', activeAfter: 'C' },
    { name: 'close active last tab activates new last tab', active: 3, op: (i) => store.closeTab(i[3]), titles: 'ABC', activeAfter: 'C' },
    { name: 'close inactive tab keeps active tab', active: 3, op: (i) => store.closeTab(i[0]), titles: 'BCD', activeAfter: 'D' },
    { name: 'close unknown id changes nothing', active: 2, op: () => store.closeTab(99999), titles: 'ABCD', activeAfter: 'C' },
    { name: 'close others keeps only that tab, active', active: 0, op: (i) => store.closeOtherTabs(i[2]), titles: 'C', activeAfter: 'C' },
    { name: 'close others with unknown id changes nothing', active: 1, op: () => store.closeOtherTabs(99999), titles: 'ABCD', activeAfter: 'B' },
    { name: 'close left keeps from the tab on', active: 0, op: (i) => store.closeTabsToSide(i[2], 'left'), titles: 'CD', activeAfter: 'C' },
    { name: 'close left keeps a surviving active tab', active: 3, op: (i) => store.closeTabsToSide(i[2], 'left'), titles: 'CD', activeAfter: 'D' },
    { name: 'close right keeps up to the tab', active: 3, op: (i) => store.closeTabsToSide(i[1], 'right'), titles: 'AB', activeAfter: 'B' },
    { name: 'close left of first tab removes nothing', active: 2, op: (i) => store.closeTabsToSide(i[0], 'left'), titles: 'ABCD', activeAfter: 'C' },
    { name: 'close right of last tab removes nothing', active: 2, op: (i) => store.closeTabsToSide(i[3], 'right'), titles: 'ABCD', activeAfter: 'C' },
    { name: 'close to side with unknown id changes nothing', active: 1, op: () => store.closeTabsToSide(99999, 'right'), titles: 'ABCD', activeAfter: 'B' },
    { name: 'new query tab appends and activates', active: 0, op: () => store.newQueryTab(), titles: 'ABCDQuery', activeAfter: 'Query' },
    { name: 'close all leaves one fresh query tab', active: 1, op: () => store.closeAllTabs(), titles: 'Query', activeAfter: 'Query' },
  ]
  it.each(cases)('$name', ({ active, op, titles: want, activeAfter }) => {
    const ids = strip(4, active)
    op(ids)
    expect(titles()).toBe(want)
    expect(activeTitle()).toBe(activeAfter)
  })

  it('closing the only tab opens a query tab on the current database with a larger id', () => {
    const [only] = strip(1, 0)
    store.currentDb = 'shop'
    store.closeTab(only)
    expect(store.tabs).toHaveLength(1)
    expect([store.tabs[0].kind, store.tabs[0].db]).toEqual(['query', 'shop'])
    expect(store.tabs[0].id).toBeGreaterThan(only)
    expect(store.activeTabId).toBe(store.tabs[0].id)
  })

  it('never hands out an id twice, even after closing tabs', () => {
    const seen = new Set<number>()
    strip(3, 0).forEach((id) => seen.add(id))
    store.closeAllTabs()
    store.newQueryTab()
    store.openMonitor()
    store.closeOtherTabs(store.tabs[0].id)
    store.closeTab(store.tabs[0].id)
    for (const t of store.tabs) seen.add(t.id)
    const all = [...seen]
    expect(new Set(all).size).toBe(all.length)
    const ids = [newTab('users', 'x').id, newTab('users', 'y').id]
    expect(ids[1]).toBeGreaterThan(ids[0])
    expect(ids.some((id) => seen.has(id))).toBe(false)
  })

  it('reuses one monitor tab and one users tab but appends every query tab', () => {
    strip(1, 0)
    store.currentDb = 'shop'
    store.openMonitor()
    const monitorId = store.activeTabId
    store.newQueryTab()
    store.openMonitor()
    store.openUsers()
    store.openUsers()
    store.newQueryTab()
    const kinds = store.tabs.map((t) => t.kind)
    expect(kinds).toEqual(['query', 'monitor', 'query', 'users', 'query'] satisfies TabKind[])
    expect(store.tabs.find((t) => t.kind === 'monitor')?.id).toBe(monitorId)
    expect(store.tabs.find((t) => t.kind === 'users')?.db).toBe('shop')
  })

  it('findOrOpenTab returns the store element, so later writes show', () => {
    strip(1, 0)
    const tab = store.findOrOpenTab(
      (t) => t.kind === 'objects' && t.db === 'shop',
      () => newTab('objects', 'shop', 'shop'),
    )
    tab.filter = 'ord'
    expect(store.tabs[1].filter).toBe('ord')
    const again = store.findOrOpenTab(
      (t) => t.kind === 'objects' && t.db === 'shop',
      () => newTab('objects', 'other', 'shop'),
    )
    expect(again.id).toBe(tab.id)
    expect(store.tabs).toHaveLength(2)
  })

  it.each([
    ['grid', 'grid'],
    ['list', 'list'],
    ['tiles', 'list'],
    [null, 'list'],
  ])('a new tab with stored object view %s gets %s', (stored, want) => {
    if (stored !== null) localStorage.setItem('vdb_obj_view', stored)
    expect(newTab('objects', 'db').view).toBe(want)
  })
})

describe('connect and disconnect', () => {
  it('connectSaved fills databases and the server version', async () => {
    shell.handle('connect_saved', (args) => {
      expect(args).toEqual({ name: 'local' })
      return ['app', 'mysql']
    })
    shell.handle('server_version', () => '10.11.6-MariaDB')
    const pending = store.connectSaved('local')
    expect([store.connecting, store.activeConnName]).toEqual([true, 'local'])
    await pending
    await flush()
    expect([store.connected, store.connecting]).toEqual([true, false])
    expect(store.databases.map((d) => d.name)).toEqual(['app', 'mysql'])
    expect(store.node('app')).toMatchObject({ expanded: false, loading: false, tables: null, meta: null })
    expect(store.serverVersion).toBe('10.11.6-MariaDB')
  })

  it('a failed connectSaved reports the text and keeps the name tried', async () => {
    store.error = 'old'
    store.running = true
    shell.handle('connect_saved', () => {
      throw "Access denied for user 'root'@'localhost'"
    })
    await store.connectSaved('local')
    expect(store.error).toBe("Access denied for user 'root'@'localhost'")
    expect([store.connected, store.connecting, store.running]).toEqual([false, false, false])
    expect(store.activeConnName).toBe('local')
  })

  it('a failing server_version leaves the connect successful with an empty version', async () => {
    shell.handle('connect_saved', () => ['app'])
    shell.handle('server_version', () => {
      throw 'boom'
    })
    store.serverVersion = 'stale'
    await store.connectSaved('local')
    await flush()
    expect(store.connected).toBe(true)
    expect(store.serverVersion).toBe('')
    expect(store.error).toBeNull()
  })

  it('connectAdhoc sends the whole record with connect', async () => {
    const cfg = { name: 'tmp', host: 'h', port: 3307, user: 'u', password: 'p', defaultDb: 'd' }
    shell.handle('connect', (args) => {
      expect(args).toEqual({ cfg })
      return ['d']
    })
    shell.handle('server_version', () => '8.0')
    await store.connectAdhoc(cfg)
    expect([store.connected, store.activeConnName]).toEqual([true, 'tmp'])
  })

  it('a reconnect keeps tabs and currentDb; a failed one keeps the old tree', async () => {
    shell.handle('connect_saved', () => ['a', 'b'])
    shell.handle('server_version', () => 'v')
    await store.connectSaved('one')
    strip(2, 1)
    store.currentDb = 'a'
    shell.handle('connect_saved', () => ['c'])
    await store.connectSaved('two')
    expect([store.databases.map((d) => d.name), titles(), store.currentDb]).toEqual([['c'], 'AB', 'a'])
    shell.handle('connect_saved', () => {
      throw 'refused'
    })
    await store.connectSaved('three')
    expect(store.connected).toBe(false)
    expect([store.databases.map((d) => d.name), titles(), store.currentDb]).toEqual([['c'], 'AB', 'a'])
  })

  it.each([
    ['succeeds', () => null],
    [
      'fails',
      () => {
        throw 'not connected'
      },
    ],
  ])('disconnect resets the page state when the command %s', async (_, answer) => {
    shell.handle('connect_saved', () => ['a'])
    shell.handle('server_version', () => 'v')
    shell.handle('disconnect', answer)
    await store.connectSaved('one')
    strip(3, 2)
    store.currentDb = 'a'
    store.dbInfo = { charset: 'utf8mb4', collation: 'utf8mb4_general_ci' }
    const before = Math.max(...store.tabs.map((t) => t.id))
    await store.disconnect()
    expect(store.connected).toBe(false)
    expect(store.databases).toEqual([])
    expect([store.currentDb, store.dbInfo, store.activeConnName, store.serverVersion]).toEqual([null, null, null, ''])
    expect(store.status).toBe('Disconnected')
    expect(store.tabs).toHaveLength(1)
    expect([store.tabs[0].kind, store.tabs[0].db]).toEqual(['query', ''])
    expect(store.tabs[0].id).toBeGreaterThan(before)
    expect(store.activeTabId).toBe(store.tabs[0].id)
    expect(store.error).toBeNull()
  })

  it('persistSettings sends the whole settings record and passes failures on', async () => {
    let sent: unknown
    shell.handle('set_settings', (args) => {
      sent = args
      return null
    })
    store.settings.theme = 'light'
    await store.persistSettings()
    expect(sent).toEqual({ settings: { ...defaultSettings(), theme: 'light' } })
    shell.handle('set_settings', () => {
      throw 'disk full'
    })
    await expect(store.persistSettings()).rejects.toBe('disk full')
  })
})

describe('editor preferences', () => {
  it('reads history and favourites from local storage, ignoring malformed values', () => {
    localStorage.setItem('vdb_history', JSON.stringify(['SELECT 2', 7, 'SELECT 1']))
    localStorage.setItem('vdb_favorites', '{not json')
    setActivePinia(createPinia())
    const s = useAppStore()
    expect(s.history).toEqual(['SELECT 2', 'SELECT 1'])
    expect(s.favorites).toEqual([])
  })
})
