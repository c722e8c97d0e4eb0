// The table data tab's actions: loading a page and its count, pending cell
// edits, deletes and new rows, committing them in one transaction, and CSV
// import. The SQL itself is built by sql/data/rowSql.ts.
import { markRaw, type Ref } from 'vue'
import { nativeApi } from '../api/native'
import type { QueryResult } from '../api/types'
import {
  buildCommitSteps,
  buildCsvBatches,
  columnKinds,
  firstUndecodable,
  parseCsvRows,
  sqlValueLiteral,
  type CsvBatch,
  type CsvRow,
  unfoundRows,
} from '../sql/data/rowSql'
import type { DatabaseNode } from './connection'
import type { TabRecord } from './tabs'

export interface TableDataDeps {
  tabs: Ref<TabRecord[]>
  currentDb: Ref<string | null>
  running: Ref<boolean>
  error: Ref<string | null>
  status: Ref<string>
  node: (name: string) => DatabaseNode | undefined
  findOrOpenTab: (match: (t: TabRecord) => boolean, make: () => TabRecord) => TabRecord
  newTab: (kind: 'tableData', title: string, db: string) => TabRecord
  reportError: (err: unknown) => void
  // A catalogue text in the current language.
  message: (key: string, params: Record<string, unknown>) => string
}

export function hasPending(tab: TabRecord): boolean {
  return tab.edits.size > 0 || tab.deletes.length > 0 || tab.inserts.length > 0
}

export function pendingCount(tab: TabRecord): number {
  return tab.edits.size + tab.deletes.length + tab.inserts.length
}

const rawResult = (r: QueryResult) => markRaw(r)

// Runs `batches` inside a transaction that is always rolled back; answers the
// error text, or null when every statement went through.
async function tryRolledBack(batches: CsvBatch[], db: string): Promise<string | null> {
  try {
    await nativeApi.executeWrite(['START TRANSACTION;', ...batches.map((b) => b.sql), 'ROLLBACK;'].join('\n'), db)
    return null
  } catch (err) {
    return String(err)
  }
}

// The table's storage engine and whether it can roll back; null when unknown
// (a view, or the catalog could not be read).
async function tableEngine(db: string, table: string): Promise<{ name: string; transactional: boolean } | null> {
  try {
    const [info] = await nativeApi.execute(
      'SELECT t.ENGINE, e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e ' +
        `ON e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = ${sqlValueLiteral(db)} AND t.TABLE_NAME = ${sqlValueLiteral(table)}`,
      null,
    )
    const row = info?.rows[0]
    if (!row) return null
    return { name: row[0], transactional: row[1]?.toUpperCase() === 'YES' }
  } catch {
    return null
  }
}

// Finds the first CSV row that makes the import fail: the shortest failing
// prefix of the file, by bisection, each try rolled back. Only for engines
// where a rollback really leaves nothing behind. Null when not found.
async function locateCsvFailure(db: string, table: string, rows: CsvRow[]): Promise<{ line: number; error: string } | null> {
  const prefix = (n: number) => {
    const built = buildCsvBatches(db, table, rows.slice(0, n + 1))
    return 'batches' in built ? built.batches : []
  }
  let lo = 1
  let hi = rows.length - 1
  let error = await tryRolledBack(prefix(hi), db)
  if (error === null) return null
  while (lo < hi) {
    const mid = Math.floor((lo + hi) / 2)
    const e = await tryRolledBack(prefix(mid), db)
    if (e === null) lo = mid + 1
    else {
      hi = mid
      error = e
    }
  }
  if (lo !== hi || error === null) return null
  return { line: rows[hi].line, error }
}

export function createTableDataModel(d: TableDataDeps) {
  const dataTab = (id: number) => d.tabs.value.find((t) => t.id === id && t.kind === 'tableData')

  // Loads the current page of tab `id` and, when needed, its count. Never fails.
  async function browseTab(id: number, opts: { recount?: boolean } = {}) {
    const tab = dataTab(id)
    if (!tab) return
    d.running.value = true
    const filter = tab.filterText.trim() || null
    const order = tab.orderBy ? `\`${tab.orderBy.replace(/`/g, '``')}\` ${tab.orderDir ?? 'asc'}` : null
    const countKey = filter ?? ''
    const recount = opts.recount === true || tab.total === null || tab.countWhere !== countKey
    const page = nativeApi.browse(tab.db, tab.table, tab.pageSize, tab.page * tab.pageSize, filter, order)
    if (recount) {
      tab.countWhere = countKey
      tab.total = filter === null ? estimatedRows(tab) : null
      nativeApi.countRows(tab.db, tab.table, filter).then(
        (n) => {
          if (tab.countWhere === countKey) tab.total = n
        },
        () => {
          if (tab.countWhere === countKey) tab.total = null
        },
      )
    }
    try {
      tab.result = rawResult(await page)
      d.status.value = `\`${tab.db}\`.\`${tab.table}\``
    } catch (err) {
      d.reportError(err)
    } finally {
      d.running.value = false
    }
  }

  function estimatedRows(tab: TabRecord): number | null {
    const meta = d.node(tab.db)?.meta?.find((m) => m.name === tab.table)
    return meta?.rows ?? null
  }

  // Opens (or reuses) the data tab of `db`.`table` and loads its first page.
  // A reused tab with pending changes is only activated: reloading would pair
  // the pending changes with whatever rows then stand at their positions.
  async function openTable(db: string, table: string) {
    d.currentDb.value = db
    const tab = d.findOrOpenTab(
      (t) => t.kind === 'tableData' && t.db === db && t.table === table,
      () => {
        const t = d.newTab('tableData', table, db)
        t.table = table
        return t
      },
    )
    if (hasPending(tab)) return
    tab.page = 0
    tab.editing = null
    const facts = Promise.all([
      nativeApi.primaryKey(db, table).catch(() => [] as string[]),
      nativeApi.tableStructure(db, table).catch(() => []),
    ]).then(([pk, columns]) => {
      tab.pk = pk
      tab.columns = columns
    })
    await Promise.all([facts, browseTab(tab.id)])
  }

  function setCell(id: number, kind: 'orig' | 'new', row: number, col: number, text: string) {
    const tab = dataTab(id)
    if (!tab) return
    if (kind === 'new') {
      const values = tab.inserts[row]
      if (values) values[col] = text
    } else {
      const loaded = tab.result?.rows[row]?.[col] ?? ''
      const changes = tab.edits.get(row) ?? new Map<number, string>()
      if (text === loaded) changes.delete(col)
      else changes.set(col, text)
      if (changes.size) tab.edits.set(row, changes)
      else tab.edits.delete(row)
    }
    tab.editing = null
  }

  function toggleDelete(id: number, row: number) {
    const tab = dataTab(id)
    if (!tab) return
    const i = tab.deletes.indexOf(row)
    if (i >= 0) tab.deletes.splice(i, 1)
    else tab.deletes.push(row)
  }

  function markDeletes(id: number, rows: number[]) {
    const tab = dataTab(id)
    if (!tab) return
    for (const r of rows) if (!tab.deletes.includes(r)) tab.deletes.push(r)
  }

  function addPendingRow(id: number, values: string[], nulls: boolean[]) {
    const tab = dataTab(id)
    if (!tab) return
    tab.inserts.push(values.map((v, i) => (nulls[i] ? 'NULL' : v)))
  }

  function removePendingRow(id: number, index: number) {
    const tab = dataTab(id)
    if (!tab) return
    tab.inserts.splice(index, 1)
  }

  function cancelChanges(id: number) {
    const tab = dataTab(id)
    if (!tab) return
    tab.edits = new Map()
    tab.deletes = []
    tab.inserts = []
    tab.editing = null
  }

  // Writes every pending change of tab `id` in one transaction, each UPDATE
  // and DELETE only when its row is still there as loaded; otherwise nothing
  // is written, the changes stay and the error names the rows. Never fails.
  async function commitChanges(id: number) {
    const tab = dataTab(id)
    if (!tab || !tab.result) return
    const built = buildCommitSteps(tab, columnKinds(tab.columns))
    if ('error' in built) {
      d.error.value = built.error
      return
    }
    if (built.steps.length === 0) return
    d.running.value = true
    d.error.value = null
    try {
      const answer = await nativeApi.writeChecked(
        built.steps.map(({ sql, checks }) => ({ sql, checks })),
        tab.db,
      )
      if (!answer.committed) {
        const { missing, changed } = unfoundRows(built.steps, answer.counts)
        const shown = (rows: number[]) => rows.map((r) => r + 1 + tab.page * tab.pageSize).join(', ')
        const parts: string[] = []
        if (missing.length) parts.push(d.message('tbl.rowsNotFound', { rows: shown(missing) }))
        if (changed.length) parts.push(d.message('tbl.rowsChanged', { rows: shown(changed) }))
        d.error.value = d.message('tbl.commitRefused', { reasons: parts.join(' ') })
        return
      }
      tab.edits = new Map()
      tab.deletes = []
      tab.inserts = []
      tab.editing = null
      d.running.value = false
      await browseTab(id, { recount: true })
    } catch (err) {
      d.reportError(err)
    } finally {
      d.running.value = false
    }
  }

  // Inserts the rows of CSV `text` (first row: column names) in one
  // transaction: a bad row rolls back the whole file, and the error names its
  // line. An engine that cannot roll back keeps the rows before the bad one;
  // the error then says how many. A text that is not UTF-8 writes nothing.
  // Never fails.
  async function importCsv(id: number, path: string, text: string) {
    const tab = dataTab(id)
    if (!tab) return
    const bad = firstUndecodable(text)
    if (bad) {
      d.error.value = d.message('tbl.csvNotUtf8', bad)
      return
    }
    const rows = parseCsvRows(text)
    const built = buildCsvBatches(tab.db, tab.table, rows)
    if ('error' in built) {
      d.error.value = built.error
      return
    }
    const { batches } = built
    d.running.value = true
    d.error.value = null
    const engine = await tableEngine(tab.db, tab.table)
    const keepsPartial = engine !== null && !engine.transactional
    try {
      const before = keepsPartial ? await nativeApi.countRows(tab.db, tab.table, null) : 0
      try {
        const sql = ['START TRANSACTION;', ...batches.map((b) => b.sql), 'COMMIT;'].join('\n')
        await nativeApi.executeWrite(sql, tab.db)
      } catch (err) {
        if (keepsPartial) {
          // Such an engine stops at the bad row and keeps every row before it.
          const written = (await nativeApi.countRows(tab.db, tab.table, null)) - before
          const line = rows[1 + written]?.line ?? rows[rows.length - 1].line
          d.reportError(d.message('tbl.csvPartial', { line, error: String(err), n: written, engine: engine.name }))
        } else {
          const found = engine?.transactional ? await locateCsvFailure(tab.db, tab.table, rows) : null
          d.reportError(found ? `CSV line ${found.line}: ${found.error}` : err)
        }
        return
      }
      // Pending changes belong to the rows as they stood; a reload would move them.
      if (!hasPending(tab)) {
        d.running.value = false
        await browseTab(id, { recount: true })
      }
      d.status.value = `CSV (${path}) → ${tab.db}.${tab.table}`
    } catch (err) {
      d.reportError(err)
    } finally {
      d.running.value = false
    }
  }

  return {
    openTable,
    browseTab,
    hasPending,
    setCell,
    toggleDelete,
    markDeletes,
    addPendingRow,
    removePendingRow,
    commitChanges,
    cancelChanges,
    importCsv,
  }
}
