import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { isReactive } from 'vue'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import type { QueryResult } from '../src/api/types'
import { useAppStore, type AppStore } from '../src/stores/app'
import { RELEASE_DELAY_MS } from '../src/stores/memoryRelease'
import { newTab } from '../src/stores/tabs'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell
const flush = () => new Promise((r) => setTimeout(r, 0))

const rs = (columns: string[], rows: string[][], message = `${rows.length} row(s) returned`): QueryResult => ({
  columns,
  rows,
  rowsAffected: null,
  elapsedMs: 0,
  message,
})

let store: AppStore

beforeEach(() => {
  vi.restoreAllMocks()
  shell.reset()
  localStorage.clear()
  setActivePinia(createPinia())
  store = useAppStore()
  store.connected = true
})

function queryTab(sql: string, db = '') {
  const tab = newTab('query', 'Query', db)
  tab.sql = sql
  store.tabs.push(tab)
  return store.tabs[store.tabs.length - 1]
}

describe('runQuery', () => {
  it('sends the limited text to the tab database, keeps the results raw and sets the status', async () => {
    shell.handle('execute', () => [rs(['1'], [['1']])])
    store.currentDb = 'other'
    const tab = queryTab('SELECT 1;', 'shop')
    await store.runQuery(tab.id)
    expect(shell.calls.at(-1)).toEqual({ cmd: 'execute', args: { sql: 'SELECT 1 LIMIT 1000', db: 'shop' } })
    expect(tab.results[0].rows).toEqual([['1']])
    expect(isReactive(tab.results[0])).toBe(false)
    expect(store.status).toBe('1 row(s) returned')
    expect(store.history).toEqual(['SELECT 1;'])
    expect(store.running).toBe(false)
  })

  it('refuses a second run of a tab while the first is under way', async () => {
    let release!: (v: QueryResult[]) => void
    shell.handle('execute', () => new Promise((r) => (release = r)))
    const tab = queryTab('SELECT 1')
    const first = store.runQuery(tab.id)
    await flush()
    await store.runQuery(tab.id)
    expect(shell.calls.filter((c) => c.cmd === 'execute')).toHaveLength(1)
    expect(store.isTabRunning(tab.id)).toBe(true)
    release([rs(['a'], [])])
    await first
    expect(store.isTabRunning(tab.id)).toBe(false)
  })

  it('a failure shows the server text and keeps the earlier results', async () => {
    const tab = queryTab('SELEC 1')
    tab.results = [rs(['x'], [['old']])]
    shell.handle('execute', () => {
      throw "You have an error in your SQL syntax near 'SELEC 1'"
    })
    store.status = 'before'
    await store.runQuery(tab.id)
    expect(store.error).toContain('SQL syntax')
    expect(tab.results[0].rows).toEqual([['old']])
    expect(store.status).toBe('before')
  })

  it('does nothing without a connection, for blank text or another kind', async () => {
    const blank = queryTab('   ')
    await store.runQuery(blank.id)
    store.connected = false
    await store.runQuery(queryTab('SELECT 1').id)
    expect(shell.calls).toHaveLength(0)
  })
})

describe('history and favourites', () => {
  it('keeps one entry per text, newest first, at most 50', () => {
    for (let i = 0; i < 51; i++) store.pushHistory(`q${i}`)
    store.pushHistory('  q10  ')
    expect(store.history).toHaveLength(50)
    expect(store.history[0]).toBe('q10')
    expect(store.history.filter((h) => h === 'q10')).toHaveLength(1)
    expect(store.history).not.toContain('q0')
    expect(JSON.parse(localStorage.getItem('vdb_history')!)).toEqual(store.history)
  })

  it('replaces a favourite of the same name at the top and removes by name', () => {
    store.addFavorite('a', 'SELECT 1')
    store.addFavorite('b', 'SELECT 2')
    store.addFavorite(' a ', ' SELECT 3 ')
    store.addFavorite('', 'x')
    expect(store.favorites).toEqual([
      { name: 'a', sql: 'SELECT 3' },
      { name: 'b', sql: 'SELECT 2' },
    ])
    store.removeFavorite('a')
    expect(JSON.parse(localStorage.getItem('vdb_favorites')!)).toEqual([{ name: 'b', sql: 'SELECT 2' }])
  })
})

describe('loadColumns', () => {
  it('quotes the name, fills the cache once and retries after a failure', async () => {
    let fail = true
    shell.handle('execute', () => {
      if (fail) throw 'boom'
      return [rs(['TABLE_NAME', 'COLUMN_NAME'], [['t1', 'a'], ['t1', 'b'], ['t2', 'c']])]
    })
    await store.loadColumns("o'b\\")
    expect(store.columnsCache).toEqual({})
    fail = false
    await store.loadColumns("o'b\\")
    await store.loadColumns("o'b\\")
    const sent = shell.calls.filter((c) => c.cmd === 'execute')
    expect(sent).toHaveLength(2)
    expect(sent[1].args!.sql).toContain("TABLE_SCHEMA = 'o''b\\\\'")
    expect(sent[1].args!.db).toBeNull()
    expect(store.columnsCache["o'b\\"]).toEqual({ t1: ['a', 'b'], t2: ['c'] })
  })
})

function answerTable(rows: string[][], pk: string[] = ['id']) {
  shell.handle('primary_key', () => pk)
  shell.handle('table_structure', () => [
    { name: 'id', dataType: 'int(11)', collation: '', nullable: false, key: 'PRI', default: null, extra: '', comment: '' },
    { name: 'ok', dataType: 'tinyint(1)', collation: '', nullable: true, key: '', default: null, extra: '', comment: '' },
  ])
  shell.handle('browse', () => rs(['id', 'ok'], rows))
  shell.handle('count_rows', () => rows.length)
}

describe('table data', () => {
  it('openTable opens one tab per table, loads its facts and first page', async () => {
    answerTable([['1', 'true']])
    await store.openTable('shop', 'items')
    await store.openTable('shop', 'items')
    const tabs = store.tabs.filter((t) => t.kind === 'tableData')
    expect(tabs).toHaveLength(1)
    const [tab] = tabs
    expect([tab.title, tab.db, tab.table, tab.pk, tab.total]).toEqual(['items', 'shop', 'items', ['id'], 1])
    expect(tab.columns.map((c) => c.name)).toEqual(['id', 'ok'])
    expect(store.currentDb).toBe('shop')
    expect(store.status).toBe('`shop`.`items`')
    expect(shell.calls.find((c) => c.cmd === 'browse')!.args).toEqual({
      db: 'shop',
      table: 'items',
      whereClause: null,
      orderBy: null,
      limit: 200,
      offset: 0,
    })
  })

  it('drops a late count for an older filter', async () => {
    answerTable([['1', 'true']])
    await store.openTable('shop', 'items')
    const tab = store.tabs.find((t) => t.kind === 'tableData')!
    const counts: ((n: number) => void)[] = []
    shell.handle('count_rows', () => new Promise<number>((r) => counts.push(r)))
    tab.filterText = 'id > 0'
    await store.browseTab(tab.id)
    tab.filterText = ' id > 5 '
    await store.browseTab(tab.id)
    counts[1](3)
    await flush()
    counts[0](99)
    await flush()
    expect([tab.countWhere, tab.total]).toEqual(['id > 5', 3])
    expect(shell.calls.filter((c) => c.cmd === 'browse').at(-1)!.args!.whereClause).toBe('id > 5')
  })

  it('commits edits as stored values in one checked transaction and reloads with a recount', async () => {
    answerTable([['1', 'true'], ['2', 'false']])
    await store.openTable('shop', 'items')
    const tab = store.tabs.find((t) => t.kind === 'tableData')!
    store.setCell(tab.id, 'orig', 0, 1, 'false')
    store.setCell(tab.id, 'orig', 1, 1, 'false')
    store.toggleDelete(tab.id, 1)
    store.addPendingRow(tab.id, ['3', ''], [false, true])
    expect(store.hasPending(tab)).toBe(true)
    shell.handle('write_checked', () => ({ committed: true, counts: [[1, 1], [1], []] }))
    await store.commitChanges(tab.id)
    expect(shell.calls.find((c) => c.cmd === 'write_checked')!.args).toEqual({
      steps: [
        {
          sql: "UPDATE `shop`.`items` SET `ok` = 0 WHERE `id` = '1' AND `ok` <=> 1 LIMIT 1",
          checks: [
            "SELECT COUNT(*) FROM `shop`.`items` WHERE `id` = '1' FOR UPDATE",
            "SELECT COUNT(*) FROM `shop`.`items` WHERE `id` = '1' AND `ok` <=> 1",
          ],
        },
        {
          sql: "DELETE FROM `shop`.`items` WHERE `id` = '2' LIMIT 1",
          checks: ["SELECT COUNT(*) FROM `shop`.`items` WHERE `id` = '2' FOR UPDATE"],
        },
        { sql: "INSERT INTO `shop`.`items` (`id`, `ok`) VALUES ('3', NULL)", checks: [] },
      ],
      db: 'shop',
    })
    expect(store.hasPending(tab)).toBe(false)
    expect(shell.calls.filter((c) => c.cmd === 'count_rows')).toHaveLength(2)
  })

  it('a failed commit keeps every pending change', async () => {
    answerTable([['1', 'true']])
    await store.openTable('shop', 'items')
    const tab = store.tabs.find((t) => t.kind === 'tableData')!
    store.setCell(tab.id, 'orig', 0, 0, '9')
    shell.handle('write_checked', () => {
      throw "Duplicate entry '9' for key 'PRIMARY'"
    })
    await store.commitChanges(tab.id)
    expect(store.error).toContain('Duplicate entry')
    expect(tab.edits.get(0)?.get(0)).toBe('9')
  })

  it('a commit that misses a row keeps every change and names the rows by their number on the page', async () => {
    answerTable([['1', 'true'], ['2', 'false'], ['3', 'true']])
    await store.openTable('shop', 'items')
    const tab = store.tabs.find((t) => t.kind === 'tableData')!
    tab.page = 2
    tab.pageSize = 100
    store.setCell(tab.id, 'orig', 0, 1, 'false')
    store.setCell(tab.id, 'orig', 2, 1, 'false')
    store.toggleDelete(tab.id, 1)
    shell.handle('write_checked', () => ({ committed: false, counts: [[1, 1], [1, 0], [0]] }))
    const browsed = shell.calls.filter((c) => c.cmd === 'browse').length
    await store.commitChanges(tab.id)
    expect(store.error).toBe(
      'Nothing was written and your changes are kept. Row(s) 202 could not be found as they were loaded ' +
        '(deleted or changed by another session, or holding a value that cannot be compared). Row(s) 203 were ' +
        'changed by another session since they were loaded; cancel and reload to see the new values.',
    )
    expect([tab.edits.size, tab.deletes]).toEqual([2, [1]])
    expect(shell.calls.filter((c) => c.cmd === 'browse')).toHaveLength(browsed)
  })

  it('a cell changed back to its loaded text is no longer pending', async () => {
    answerTable([['1', 'true']])
    await store.openTable('shop', 'items')
    const tab = store.tabs.find((t) => t.kind === 'tableData')!
    store.setCell(tab.id, 'orig', 0, 1, 'false')
    store.setCell(tab.id, 'orig', 0, 1, 'true')
    expect(store.hasPending(tab)).toBe(false)
  })

  it('imports a CSV in one transaction and names a bad line', async () => {
    answerTable([])
    await store.openTable('shop', 'items')
    const tab = store.tabs.find((t) => t.kind === 'tableData')!
    shell.handle('execute_write', () => rs([], [], 'OK'))
    await store.importCsv(tab.id, '/tmp/a.csv', 'id,ok\n1,1\n2,0\n')
    const sent = shell.calls.find((c) => c.cmd === 'execute_write')!.args!.sql
    expect(sent).toBe("START TRANSACTION;\nINSERT INTO `shop`.`items` (`id`, `ok`) VALUES ('1', '1'), ('2', '0');\nCOMMIT;")
    expect(store.status).toBe('CSV (/tmp/a.csv) → shop.items')

    // The whole file fails; the import then bisects with rolled-back tries.
    const tries: string[] = []
    shell.handle('execute', () => [rs(['ENGINE', 'TRANSACTIONS'], [['InnoDB', 'YES']])])
    shell.handle('execute_write', (args) => {
      const sql = String(args!.sql)
      tries.push(sql.split('\n').at(-1)!)
      if (sql.includes("'x'")) throw "Incorrect integer value: 'x' for column `id` at row 3"
      return rs([], [], 'OK')
    })
    await store.importCsv(tab.id, '/tmp/b.csv', 'id,ok\n1,1\n\n2,0\n"x",0\n3,1\n')
    expect(store.error).toBe("CSV line 5: Incorrect integer value: 'x' for column `id` at row 3")
    expect(tries[0]).toBe('COMMIT;')
    expect(tries.slice(1).every((t) => t === 'ROLLBACK;')).toBe(true)

    // An engine that cannot roll back: no tries; the rows it kept tell the line.
    shell.handle('execute', () => [rs(['ENGINE', 'TRANSACTIONS'], [['MyISAM', 'NO']])])
    const counts = [10, 12]
    shell.handle('count_rows', () => counts.shift())
    tries.length = 0
    await store.importCsv(tab.id, '/tmp/b.csv', 'id,ok\n1,1\n\n2,0\n"x",0\n3,1\n')
    expect(tries).toEqual(['COMMIT;'])
    expect(store.error).toBe(
      "CSV line 5: Incorrect integer value: 'x' for column `id` at row 3. The 2 row(s) before it were written: " +
        "the table's engine (MyISAM) cannot roll them back.",
    )

    // The engine unknown (a view): the server's text as it came.
    shell.handle('execute', () => [rs(['ENGINE', 'TRANSACTIONS'], [])])
    tries.length = 0
    await store.importCsv(tab.id, '/tmp/b.csv', 'id,ok\n"x",0\n')
    expect(tries).toEqual(['COMMIT;'])
    expect(store.error).toBe("Incorrect integer value: 'x' for column `id` at row 3")

    // Not UTF-8: nothing is sent at all.
    const callsBefore = shell.calls.length
    await store.importCsv(tab.id, '/tmp/d.csv', 'id,ok\n1,caf\uFFFD\n')
    expect(store.error).toBe('CSV line 2, byte 6: the file is not UTF-8, so nothing was written. Save it as UTF-8 and import again.')
    expect(shell.calls.length).toBe(callsBefore)
    await store.importCsv(tab.id, '/tmp/c.csv', 'id,ok\n')
    expect(store.error).toBe('CSV: empty')
  })
})

describe('closing with pending changes', () => {
  async function tabWithEdit() {
    answerTable([['1', 'true']])
    await store.openTable('shop', 'items')
    const tab = store.tabs.find((t) => t.kind === 'tableData')!
    store.setCell(tab.id, 'orig', 0, 1, 'false')
    return tab
  }

  it('asks with the native box and keeps the tab on No', async () => {
    const tab = await tabWithEdit()
    const ask = vi.spyOn(shell, 'ask')
    shell.dialogAnswers.ask = false
    await store.closeTab(tab.id)
    expect(ask).toHaveBeenCalledWith('1 unsaved change(s) in shop.items will be lost. Discard them?', { kind: 'warning' })
    expect(store.tabs.some((t) => t.id === tab.id)).toBe(true)
    await store.disconnect()
    expect(store.connected).toBe(true)
    shell.handle('disconnect', () => null)
    shell.dialogAnswers.ask = true
    await store.closeAllTabs()
    expect(store.tabs.some((t) => t.id === tab.id)).toBe(false)
  })

  it('closes at once, without asking, when nothing is pending', () => {
    const ask = vi.spyOn(shell, 'ask')
    const a = queryTab('SELECT 1')
    queryTab('SELECT 2')
    store.closeTab(a.id)
    expect(store.tabs.some((t) => t.id === a.id)).toBe(false)
    expect(ask).not.toHaveBeenCalled()
  })
})

describe('memory of dropped results', () => {
  const big = () => rs(['n'], Array.from({ length: 50000 }, (_, i) => [String(i)]))
  // The request waits for the grids' redraw and a few frames more.
  const settled = async () => {
    await flush()
    await new Promise((r) => setTimeout(r, RELEASE_DELAY_MS + 10))
  }
  const releases = () => shell.calls.filter((c) => c.cmd === 'plugin:webview|release_memory').length

  beforeEach(() => shell.handle('plugin:webview|release_memory', () => null))

  it.each([
    ['the next run replaces a large result', 1, big(), rs(['1'], [['1']])],
    ['a large result replaces a small one', 0, rs(['1'], [['1']]), big()],
    ['a small result is replaced', 0, rs(['1'], [['1']]), rs(['2'], [['2']])],
  ])('when %s, asks the shell to give memory back %i time(s)', async (_, times, first, next) => {
    const tab = queryTab('SELECT n FROM t LIMIT 50000')
    shell.handle('execute', () => [first])
    await store.runQuery(tab.id)
    await settled()
    shell.handle('execute', () => [next])
    await store.runQuery(tab.id)
    await settled()
    expect(releases()).toBe(times)
  })

  it('asks once when tabs holding large results close, after the tabs are gone', async () => {
    const a = queryTab('SELECT a')
    const b = queryTab('SELECT b')
    a.results = [big()]
    b.results = [big(), big()]
    await settled()
    expect(releases()).toBe(0)
    let tabsAtRelease = -1
    shell.handle('plugin:webview|release_memory', () => {
      tabsAtRelease = store.tabs.length
      return null
    })
    store.closeTab(a.id)
    store.closeTab(b.id)
    await settled()
    expect(releases()).toBe(1)
    expect(tabsAtRelease).toBe(store.tabs.length)
    store.closeAllTabs()
    await settled()
    expect(releases()).toBe(1)
  })

  it('stays quiet when the shell cannot release', async () => {
    shell.handle('plugin:webview|release_memory', () => {
      throw 'the page\u2019s memory could not be released'
    })
    const tab = queryTab('SELECT a')
    tab.results = [big()]
    await settled()
    store.closeTab(tab.id)
    await settled()
    expect(releases()).toBe(1)
    expect(store.error).toBeNull()
  })
})
