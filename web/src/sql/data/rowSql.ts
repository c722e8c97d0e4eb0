// The SQL the table data tab writes: cell literals, the condition that finds
// one loaded row, the commit text for pending edits, deletes and inserts, and
// the CSV import batches. Pure functions; the store sends what they build.
import type { ColumnInfo, QueryResult } from '../../api/types'

export const NULL_TEXT = 'NULL'
export const NO_ROW_LOCATION = 'No primary key; cannot locate row.'
export const CSV_EMPTY = 'CSV: empty'

// A name between backticks, each backtick inside doubled.
export const quoteIdent = (name: string) => '`' + name.replace(/`/g, '``') + '`'

export const tableTarget = (db: string, table: string) => `${quoteIdent(db)}.${quoteIdent(table)}`

// The literal of a cell text: the text "NULL" is SQL NULL, anything else a
// quoted string with backslash escapes (a NUL byte as \0, so the statement
// text never carries a raw NUL).
export function sqlValueLiteral(text: string): string {
  return text === NULL_TEXT ? 'NULL' : quotedText(text)
}

// A text as a quoted string literal, the four letters NULL included.
export function quotedText(text: string): string {
  return (
    "'" +
    text
      .replace(/\\/g, '\\\\')
      .replace(/'/g, "\\'")
      .replace(/\n/g, '\\n')
      .replace(/\r/g, '\\r')
      .replace(/\0/g, '\\0') +
    "'"
  )
}

// What a column's declared type means for how its cells are written and found.
export interface ColumnKind {
  // TINYINT(1): the grid shows true/false, the table stores 1/0
  bool: boolean
  // BIT(n): the grid shows a hex preview, values are numbers
  bit: boolean
  // character data whose collation may equate different texts
  text: boolean
  // character set of a text column, when known
  charset: string | null
  // a generated column takes no value of its own
  generated: boolean
}

export type ColumnKinds = ReadonlyMap<string, ColumnKind>

const TEXT_TYPE = /^(char|varchar|tinytext|text|mediumtext|longtext|enum|set)\b/i

export function columnKind(c: ColumnInfo): ColumnKind {
  const type = c.dataType.trim()
  const text = TEXT_TYPE.test(type)
  return {
    bool: /^tinyint\(1\)/i.test(type),
    bit: /^bit\b/i.test(type),
    text,
    charset: text && c.collation ? c.collation.split('_')[0] : null,
    generated: /\bGENERATED\b/i.test(c.extra),
  }
}

export function columnKinds(columns: ColumnInfo[]): ColumnKinds {
  return new Map(columns.map((c) => [c.name, columnKind(c)]))
}

// The literal of a cell text as the column stores it: true/false of a boolean
// column as 1/0, a number or hex value of a BIT column as a number (a quoted
// '6' would store the character, 0x36), anything else as `sqlValueLiteral`.
export function storedLiteral(text: string, kind: ColumnKind | undefined): string {
  if (text === NULL_TEXT || !kind) return sqlValueLiteral(text)
  if (kind.bool) {
    const t = text.trim().toLowerCase()
    if (t === 'true') return '1'
    if (t === 'false') return '0'
  }
  if (kind.bit) {
    const t = text.trim()
    if (/^[0-9]+$/.test(t) || /^0x[0-9a-f]+$/i.test(t) || /^b'[01]+'$/i.test(t)) return t
  }
  return sqlValueLiteral(text)
}

export interface RowSource {
  result: Pick<QueryResult, 'columns' | 'rows' | 'nulls' | 'exact'> | null
  pk: string[]
}

type LoadedRows = Pick<QueryResult, 'rows' | 'nulls'>

// Whether loaded cell (row, col) is SQL NULL: by the answer's NULL marks when
// it has them (a text column may hold the four letters NULL), else by the text.
export function isLoadedNull(r: LoadedRows, row: number, col: number): boolean {
  if (r.nulls) return r.nulls[row]?.includes(col) ?? false
  return r.rows[row]?.[col] === NULL_TEXT
}

// The term that finds a cell by its exact stored form (see QueryResult.exact),
// or null for a form this page does not know.
function exactTerm(q: string, form: string): string | null {
  const [kind, rest] = [form.slice(0, 2), form.slice(2)]
  if (kind === 'f:' && /^[-+]?[0-9]+(\.[0-9]+)?(e[-+]?[0-9]+)?$/i.test(rest)) return `${q} = ${rest}`
  // 0x, not X'': a BIT column compares X'0fff' as a string and finds nothing.
  if (kind === 'x:' && /^([0-9a-f]{2})*$/.test(rest)) return `${q} = ${rest ? '0x' + rest : "X''"}`
  const hashed = kind === 'h:' ? /^([0-9]+):([0-9a-f]{64})$/.exec(rest) : null
  if (hashed) return `(LENGTH(${q}) = ${hashed[1]} AND SHA2(${q}, 256) = '${hashed[2]}')`
  return null
}

// The term that finds loaded cell (row, col) as the server stored it: IS NULL,
// its exact form, text byte for byte (the collation would make 'Apple',
// 'apple' and 'apple ' equal), or its literal. `byKey` compares key columns,
// where the collation's equality is the key's own. Null when it cannot be
// written.
function loadedTerm(r: NonNullable<RowSource['result']>, row: number, col: number, kind: ColumnKind | undefined, byKey: boolean) {
  const q = quoteIdent(r.columns[col])
  if (isLoadedNull(r, row, col)) return `${q} IS NULL`
  const exact = r.exact?.[row]?.[String(col)]
  if (exact !== undefined) return exactTerm(q, exact)
  const value = r.rows[row]?.[col] ?? ''
  // Not NULL here, so the letters NULL are a text.
  const stored = value === NULL_TEXT ? quotedText(value) : storedLiteral(value, kind)
  if (byKey) return `${q} = ${stored}`
  if (kind?.text) {
    const lit = quotedText(value)
    const converted = kind.charset && kind.charset !== 'utf8mb4' ? `CONVERT(${lit} USING ${kind.charset})` : lit
    return `CAST(${q} AS BINARY) <=> CAST(${converted} AS BINARY)`
  }
  return `${q} <=> ${stored}`
}

// The WHERE condition that finds loaded row `row`, from its loaded values, or
// null when the row or a key column is missing. With a primary key, the key
// columns are compared; without one, every column.
export function rowCondition(tab: RowSource, row: number, kinds: ColumnKinds = new Map()): string | null {
  const r = tab.result
  if (!r || !r.rows[row]) return null
  const byKey = tab.pk.length > 0
  const keys = byKey ? tab.pk : r.columns
  const terms: string[] = []
  for (const name of keys) {
    const i = r.columns.indexOf(name)
    if (i < 0) return null
    const term = loadedTerm(r, row, i, kinds.get(name), byKey)
    if (term === null) return null
    terms.push(term)
  }
  return terms.length ? terms.join(' AND ') : null
}

export interface PendingChanges extends RowSource {
  db: string
  table: string
  edits: Map<number, Map<number, string>>
  deletes: number[]
  inserts: string[][]
}

// One statement of a commit, the checks that must each count a row before it
// runs (the row is there; it still holds what was loaded), and the loaded row
// it was made for (null for a new row).
export interface CommitStep {
  sql: string
  checks: string[]
  row: number | null
}

// The commit of all pending changes: the UPDATEs (ascending rows, deleted
// rows skipped), the DELETEs (marking order) and the INSERTs (adding order).
// An UPDATE or DELETE first counts its row, locked, by its location; an UPDATE
// with a key also counts it with the changed columns still as loaded, and
// changes it only then, so another session's change is never overwritten.
// Empty when nothing is to be written; an error when a row cannot be located.
export function buildCommitSteps(
  p: PendingChanges,
  kinds: ColumnKinds = new Map(),
): { steps: CommitStep[] } | { error: string } {
  if (!p.result) return { steps: [] }
  const r = p.result
  const columns = r.columns
  const target = tableTarget(p.db, p.table)
  const count = (where: string, lock: boolean) => `SELECT COUNT(*) FROM ${target} WHERE ${where}${lock ? ' FOR UPDATE' : ''}`
  const steps: CommitStep[] = []
  const deleted = new Set(p.deletes)

  for (const row of [...p.edits.keys()].sort((a, b) => a - b)) {
    if (deleted.has(row)) continue
    const changes = p.edits.get(row)!
    const changed = [...changes.keys()].sort((a, b) => a - b).filter((c) => c < columns.length)
    const sets = changed.map((c) => `${quoteIdent(columns[c])} = ${storedLiteral(changes.get(c)!, kinds.get(columns[c]))}`)
    if (sets.length === 0) continue
    const where = rowCondition(p, row, kinds)
    if (where === null) return { error: NO_ROW_LOCATION }
    const checks = [count(where, true)]
    let guarded = where
    if (p.pk.length > 0) {
      const kept = changed.filter((c) => !p.pk.includes(columns[c])).map((c) => loadedTerm(r, row, c, kinds.get(columns[c]), false))
      if (kept.some((t) => t === null)) return { error: NO_ROW_LOCATION }
      if (kept.length) {
        guarded = `${where} AND ${kept.join(' AND ')}`
        checks.push(count(guarded, false))
      }
    }
    steps.push({ sql: `UPDATE ${target} SET ${sets.join(', ')} WHERE ${guarded} LIMIT 1`, checks, row })
  }
  for (const row of p.deletes) {
    const where = rowCondition(p, row, kinds)
    if (where === null) return { error: NO_ROW_LOCATION }
    steps.push({ sql: `DELETE FROM ${target} WHERE ${where} LIMIT 1`, checks: [count(where, true)], row })
  }
  // The server refuses any value, even NULL, for a generated column.
  const insertCols = columns.map((name, i) => ({ name, i })).filter((c) => !kinds.get(c.name)?.generated)
  for (const values of p.inserts) {
    const names = insertCols.map((c) => quoteIdent(c.name)).join(', ')
    const lits = insertCols.map((c) => storedLiteral(values[c.i] ?? NULL_TEXT, kinds.get(c.name))).join(', ')
    steps.push({ sql: `INSERT INTO ${target} (${names}) VALUES (${lits})`, checks: [], row: null })
  }
  return { steps }
}

// The loaded rows whose steps found nothing: `missing` could not be found as
// loaded, `changed` were found by their key but another session changed a
// column being edited.
export function unfoundRows(steps: CommitStep[], counts: number[][]): { missing: number[]; changed: number[] } {
  const missing: number[] = []
  const changed: number[] = []
  steps.forEach((s, i) => {
    const n = counts[i] ?? []
    if (s.row === null || n.length === 0) return
    if (n[0] < 1) missing.push(s.row)
    else if (n.slice(1).some((k) => k < 1)) changed.push(s.row)
  })
  return { missing, changed }
}

export interface CsvRow {
  fields: string[]
  // the file line the row starts on, from 1
  line: number
}

// Splits CSV text into rows with the line each starts on. Quotes may hold
// commas and line breaks, a doubled quote inside them is one quote, CR is
// dropped outside quotes. A blank line is dropped, but a line holding only
// "" is a row of one empty value.
export function parseCsvRows(text: string): CsvRow[] {
  const rows: CsvRow[] = []
  let field = ''
  let row: string[] = []
  let quoted = false
  let inQuotes = false
  let line = 1
  let rowLine = 1
  const endRow = () => {
    row.push(field)
    if (!(row.length === 1 && row[0] === '' && !quoted)) rows.push({ fields: row, line: rowLine })
    row = []
    field = ''
    quoted = false
  }
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]
    if (ch === '\n') line++
    if (inQuotes) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          field += '"'
          i++
        } else {
          inQuotes = false
        }
      } else {
        field += ch
      }
      continue
    }
    if (ch === '"') {
      inQuotes = true
      quoted = true
    } else if (ch === ',') {
      row.push(field)
      field = ''
    } else if (ch === '\r') {
      // dropped
    } else if (ch === '\n') {
      endRow()
      rowLine = line
    } else {
      field += ch
    }
  }
  if (field !== '' || row.length > 0 || quoted) endRow()
  return rows
}

// The CSV rows as lists of field texts.
export function parseCsv(text: string): string[][] {
  return parseCsvRows(text).map((r) => r.fields)
}

// Where a file read as UTF-8 first held bytes that are not UTF-8: the reader
// puts U+FFFD in their place, and every byte before it was valid, so the
// UTF-8 length of the line before it is the bad byte's offset. Line and byte
// count from 1; null when the text has no U+FFFD.
export function firstUndecodable(text: string): { line: number; byte: number } | null {
  const at = text.indexOf('\uFFFD')
  if (at < 0) return null
  const lineStart = text.lastIndexOf('\n', at - 1) + 1
  let line = 1
  for (let i = text.indexOf('\n'); i >= 0 && i < at; i = text.indexOf('\n', i + 1)) line++
  return { line, byte: utf8Length(text.slice(lineStart, at)) + 1 }
}

export const CSV_BATCH_ROWS = 500
// Far below the server's smallest default max_allowed_packet (4 MiB on older
// servers), so no batch statement is ever refused for its size.
export const CSV_BATCH_BYTES = 1024 * 1024

// UTF-8 length of a text, without building the bytes.
export function utf8Length(s: string): number {
  let n = 0
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i)
    if (c < 0x80) n += 1
    else if (c < 0x800) n += 2
    else if (c >= 0xd800 && c <= 0xdbff) {
      n += 4
      i++
    } else n += 3
  }
  return n
}

export interface CsvBatch {
  sql: string
  // file lines of the batch's rows, in order
  lines: number[]
}

// The INSERT batches of a parsed CSV file (first row names the columns): at
// most `maxRows` rows and about `maxBytes` bytes each (a single larger row
// goes alone). An error names the first line whose width differs from the
// header's.
export function buildCsvBatches(
  db: string,
  table: string,
  rows: CsvRow[],
  maxRows = CSV_BATCH_ROWS,
  maxBytes = CSV_BATCH_BYTES,
): { batches: CsvBatch[] } | { error: string } {
  if (rows.length < 2) return { error: CSV_EMPTY }
  const header = rows[0].fields
  for (const r of rows.slice(1)) {
    if (r.fields.length !== header.length) {
      return { error: `CSV line ${r.line}: ${r.fields.length} field(s), the header has ${header.length}` }
    }
  }
  const head = `INSERT INTO ${tableTarget(db, table)} (${header.map(quoteIdent).join(', ')}) VALUES `
  const headBytes = utf8Length(head) + 1
  const batches: CsvBatch[] = []
  let tuples: string[] = []
  let lines: number[] = []
  let bytes = headBytes
  const flush = () => {
    if (tuples.length) batches.push({ sql: head + tuples.join(', ') + ';', lines })
    tuples = []
    lines = []
    bytes = headBytes
  }
  for (const r of rows.slice(1)) {
    const tuple = `(${r.fields.map(sqlValueLiteral).join(', ')})`
    const size = utf8Length(tuple) + 2
    if (tuples.length && (tuples.length >= maxRows || bytes + size > maxBytes)) flush()
    tuples.push(tuple)
    lines.push(r.line)
    bytes += size
  }
  flush()
  return { batches }
}
