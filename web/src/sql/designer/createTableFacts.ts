// Reads what the catalog commands do not tell out of a table's SHOW CREATE
// TABLE text: each column's DEFAULT and ON UPDATE exactly as the server writes
// them, generated expressions, INVISIBLE, column CHECKs, and each index's
// prefix lengths, descending key parts, explicit USING, COMMENT and IGNORED. Pure; never throws: text it cannot read
// yields fewer facts, and the designer then falls back on the catalog's answers.

export interface ColumnFacts {
  default: string | null // the DEFAULT value as written, null without a DEFAULT clause
  onUpdate: string
  generation: string | null // the generated expression, null for an ordinary column
  stored: boolean
  invisible: boolean
  check: string
}

export interface IndexFacts {
  subParts: Record<string, string>
  desc: string[] // the columns ordered DESC
  using: string // the USING method written in the definition, '' when none
  comment: string // the COMMENT text, unquoted
  ignored: boolean
}

export interface TableFacts {
  columns: Map<string, ColumnFacts>
  indexes: Map<string, IndexFacts> // by name; the primary key as PRIMARY
}

type TokKind = 'ident' | 'string' | 'word' | 'punct'
interface Tok {
  kind: TokKind
  text: string // identifiers unquoted; everything else as written
  start: number
  end: number
}

// Splits SQL into tokens; /*!NNNNN ... */ version comments count as their content.
function tokenize(sql: string): Tok[] {
  const out: Tok[] = []
  let i = 0
  while (i < sql.length) {
    const ch = sql[i]
    if (/\s/.test(ch)) {
      i++
    } else if (sql.startsWith('/*!', i)) {
      i += 3
      while (i < sql.length && /\d/.test(sql[i])) i++
    } else if (sql.startsWith('/*', i)) {
      const end = sql.indexOf('*/', i + 2)
      i = end < 0 ? sql.length : end + 2
    } else if (sql.startsWith('*/', i)) {
      i += 2
    } else if (ch === '`') {
      let j = i + 1
      let name = ''
      while (j < sql.length) {
        if (sql[j] === '`') {
          if (sql[j + 1] === '`') {
            name += '`'
            j += 2
            continue
          }
          break
        }
        name += sql[j++]
      }
      out.push({ kind: 'ident', text: name, start: i, end: Math.min(j + 1, sql.length) })
      i = j + 1
    } else if (ch === "'" || ch === '"') {
      let j = i + 1
      while (j < sql.length) {
        if (sql[j] === '\\') j += 2
        else if (sql[j] === ch && sql[j + 1] === ch) j += 2
        else if (sql[j] === ch) break
        else j++
      }
      const end = Math.min(j + 1, sql.length)
      out.push({ kind: 'string', text: sql.slice(i, end), start: i, end })
      i = end
    } else if (/[A-Za-z0-9_$.@]/.test(ch)) {
      let j = i
      while (j < sql.length && /[A-Za-z0-9_$.@]/.test(sql[j])) j++
      out.push({ kind: 'word', text: sql.slice(i, j), start: i, end: j })
      i = j
    } else {
      out.push({ kind: 'punct', text: ch, start: i, end: i + 1 })
      i++
    }
  }
  return out
}

// Index of the token after the ')' matching the '(' at `open` (or the end).
function skipGroup(toks: Tok[], open: number): number {
  let depth = 0
  for (let i = open; i < toks.length; i++) {
    if (toks[i].kind !== 'punct') continue
    if (toks[i].text === '(') depth++
    else if (toks[i].text === ')' && --depth === 0) return i + 1
  }
  return toks.length
}

// Splits the tokens between `from` and `to` at commas outside parentheses.
function splitTopLevel(toks: Tok[], from: number, to: number): [number, number][] {
  const parts: [number, number][] = []
  let start = from
  let depth = 0
  for (let i = from; i < to; i++) {
    const t = toks[i]
    if (t.kind !== 'punct') continue
    if (t.text === '(') depth++
    else if (t.text === ')') depth--
    else if (t.text === ',' && depth === 0) {
      parts.push([start, i])
      start = i + 1
    }
  }
  if (start < to) parts.push([start, to])
  return parts
}

const isWord = (t: Tok | undefined, w: string) => t !== undefined && t.kind === 'word' && t.text.toUpperCase() === w
const isPunct = (t: Tok | undefined, p: string) => t !== undefined && t.kind === 'punct' && t.text === p

// One value after DEFAULT or ON UPDATE: [start, end) token range.
function valueEnd(toks: Tok[], i: number, end: number): number {
  const t = toks[i]
  if (!t) return i
  if (isPunct(t, '(')) return Math.min(skipGroup(toks, i), end)
  if (isPunct(t, '-') || isPunct(t, '+')) return Math.min(i + 2, end)
  if (t.kind === 'word') {
    const next = toks[i + 1]
    // b'1', x'ff', _utf8mb4'x'
    if (next && next.kind === 'string' && next.start === t.end) return i + 2
    if (isPunct(next, '(') && next.start === t.end) return Math.min(skipGroup(toks, i + 1), end)
  }
  return i + 1
}

const inner = (sql: string, toks: Tok[], open: number, close: number) =>
  sql.slice(toks[open].end, toks[close - 1].start).trim()

function readColumn(sql: string, toks: Tok[], from: number, to: number): ColumnFacts {
  const facts: ColumnFacts = { default: null, onUpdate: '', generation: null, stored: false, invisible: false, check: '' }
  let i = from + 1
  // the type: a word and its optional argument list
  if (toks[i]?.kind === 'word') i++
  if (isPunct(toks[i], '(')) i = skipGroup(toks, i)
  while (i < to) {
    const t = toks[i]
    if (isWord(t, 'DEFAULT')) {
      const end = valueEnd(toks, i + 1, to)
      if (end > i + 1) facts.default = sql.slice(toks[i + 1].start, toks[end - 1].end)
      i = end
    } else if (isWord(t, 'ON') && isWord(toks[i + 1], 'UPDATE')) {
      const end = valueEnd(toks, i + 2, to)
      if (end > i + 2) facts.onUpdate = sql.slice(toks[i + 2].start, toks[end - 1].end)
      i = end
    } else if (isWord(t, 'AS') && isPunct(toks[i + 1], '(')) {
      const end = Math.min(skipGroup(toks, i + 1), to)
      facts.generation = end - 1 > i + 1 ? inner(sql, toks, i + 1, end) : ''
      i = end
    } else if (isWord(t, 'STORED') || isWord(t, 'PERSISTENT')) {
      facts.stored = true
      i++
    } else if (isWord(t, 'INVISIBLE')) {
      facts.invisible = true
      i++
    } else if (isWord(t, 'CHECK') && isPunct(toks[i + 1], '(')) {
      const end = Math.min(skipGroup(toks, i + 1), to)
      if (end - 1 > i + 1) facts.check = inner(sql, toks, i + 1, end)
      i = end
    } else if (isPunct(t, '(')) {
      i = skipGroup(toks, i)
    } else {
      i++
    }
  }
  return facts
}

function readKeyParts(toks: Tok[], open: number, close: number): Pick<IndexFacts, 'subParts' | 'desc'> {
  const subParts: Record<string, string> = {}
  const desc: string[] = []
  for (const [s, e] of splitTopLevel(toks, open + 1, close - 1)) {
    const name = toks[s]
    if (name?.kind !== 'ident') continue
    if (isPunct(toks[s + 1], '(') && toks[s + 2]?.kind === 'word' && s + 3 < e) subParts[name.text] = toks[s + 2].text
    if (isWord(toks[e - 1], 'DESC')) desc.push(name.text)
  }
  return { subParts, desc }
}

const ESCAPED: Record<string, string> = { '0': '\0', n: '\n', r: '\r', t: '\t', b: '\b', Z: '\x1a' }

// The text of a quoted string token as the server wrote it ('' doubled, backslash escapes).
function unquote(text: string): string {
  const body = text.slice(1, -1)
  const q = text[0]
  return body.replace(/\\(.)|(['"])\2/gs, (_m, esc: string | undefined) =>
    esc !== undefined ? (ESCAPED[esc] ?? esc) : q,
  )
}

function readIndex(toks: Tok[], from: number, to: number, facts: TableFacts) {
  let i = from
  let name = ''
  if (isWord(toks[i], 'PRIMARY')) {
    name = 'PRIMARY'
    i += 2
  } else {
    if (['UNIQUE', 'FULLTEXT', 'SPATIAL'].some((w) => isWord(toks[i], w))) i++
    if (isWord(toks[i], 'KEY') || isWord(toks[i], 'INDEX')) i++
    if (toks[i]?.kind === 'ident') name = toks[i++].text
  }
  if (!name || !isPunct(toks[i], '(')) return
  const close = Math.min(skipGroup(toks, i), to)
  let using = ''
  let comment = ''
  let ignored = false
  for (let j = close; j < to; j++) {
    if (isWord(toks[j], 'USING') && j + 1 < to) using = toks[j + 1].text.toUpperCase()
    else if (isWord(toks[j], 'COMMENT') && toks[j + 1]?.kind === 'string') comment = unquote(toks[j + 1].text)
    else if (isWord(toks[j], 'IGNORED')) ignored = !isWord(toks[j - 1], 'NOT')
  }
  facts.indexes.set(name, { ...readKeyParts(toks, i, close), using, comment, ignored })
}

// The facts of a SHOW CREATE TABLE text; empty maps for anything else.
export function readCreateTableFacts(sql: string): TableFacts {
  const facts: TableFacts = { columns: new Map(), indexes: new Map() }
  const toks = tokenize(sql)
  const open = toks.findIndex((t) => isPunct(t, '('))
  if (open < 0) return facts
  const close = skipGroup(toks, open)
  for (const [s, e] of splitTopLevel(toks, open + 1, close - 1)) {
    const first = toks[s]
    if (first.kind === 'ident') {
      if (!facts.columns.has(first.text)) facts.columns.set(first.text, readColumn(sql, toks, s, e))
    } else if (
      ['PRIMARY', 'UNIQUE', 'FULLTEXT', 'SPATIAL', 'KEY', 'INDEX'].some((w) => isWord(first, w))
    ) {
      readIndex(toks, s, e, facts)
    }
  }
  return facts
}
