// Reading and adjusting the head of an object's CREATE text: which object it
// creates, who its DEFINER is, and the small rewrites a save makes (OR
// REPLACE, ALTER EVENT, a trigger's place). Pure functions over the user's
// text; anything they cannot read gives null rather than a guess.

export const OBJECT_KINDS = ['VIEW', 'FUNCTION', 'PROCEDURE', 'TRIGGER', 'EVENT'] as const
export type ObjectKind = (typeof OBJECT_KINDS)[number]

// `name` between backticks with every backtick inside doubled.
export function quoteIdent(name: string): string {
  return '`' + name.replace(/`/g, '``') + '`'
}

// `db`.`name`, each part quoted.
export function qualifiedName(db: string, name: string): string {
  return `${quoteIdent(db)}.${quoteIdent(name)}`
}

export interface Token {
  kind: 'word' | 'ident' | 'string' | 'punct'
  value: string
  start: number
  end: number
}

const WORD = /[A-Za-z0-9_$\u0080-\uffff]/
const SPACE = /\s/
// The head of any CREATE text fits well within this many tokens.
const TOKEN_LIMIT = 400

export interface Lexed {
  tokens: Token[]
  // true when the whole text was read: no limit reached, no quote or comment left open
  complete: boolean
}

// The first `limit` tokens of `sql`, comments and white space skipped. Stops
// at an unterminated quote or comment.
export function lexSql(sql: string, limit = Infinity): Lexed {
  const out: Token[] = []
  let i = 0
  const n = sql.length
  while (i < n && out.length < limit) {
    const c = sql[i]
    if (SPACE.test(c)) {
      i++
    } else if ((c === '-' && sql[i + 1] === '-' && (i + 2 >= n || SPACE.test(sql[i + 2]))) || c === '#') {
      const eol = sql.indexOf('\n', i)
      i = eol < 0 ? n : eol + 1
    } else if (c === '/' && sql[i + 1] === '*') {
      const close = sql.indexOf('*/', i + 2)
      if (close < 0) break
      i = close + 2
    } else if (c === '`' || c === '"' || c === "'") {
      let j = i + 1
      let value = ''
      let closed = false
      while (j < n) {
        const d = sql[j]
        if (d === c) {
          if (sql[j + 1] === c) {
            value += c
            j += 2
            continue
          }
          closed = true
          break
        }
        if (c !== '`' && d === '\\' && j + 1 < n) {
          value += sql[j + 1]
          j += 2
          continue
        }
        value += d
        j++
      }
      if (!closed) break
      out.push({ kind: c === '`' ? 'ident' : 'string', value, start: i, end: j + 1 })
      i = j + 1
    } else if (WORD.test(c)) {
      let j = i + 1
      while (j < n && WORD.test(sql[j])) j++
      out.push({ kind: 'word', value: sql.slice(i, j), start: i, end: j })
      i = j
    } else {
      out.push({ kind: 'punct', value: c, start: i, end: i + 1 })
      i++
    }
  }
  return { tokens: out, complete: i >= n }
}

const lex = (sql: string) => lexSql(sql, TOKEN_LIMIT).tokens

export interface CreateHeader {
  kind: ObjectKind
  // the database the text names, or null when it names none
  db: string | null
  name: string
  orReplace: boolean
  ifNotExists: boolean
  // "user@host" as written (quotes taken off), "CURRENT_USER", or null when absent
  definer: string | null
  // where the CREATE keyword stands
  createStart: number
  createEnd: number
  // triggers only: what the trigger is on, and where FOR EACH ROW ends
  trigger?: { timing: string; event: string; table: string; rowEnd: number; hasOrder: boolean }
}

const isWord = (t: Token | undefined, word: string) => t?.kind === 'word' && t.value.toUpperCase() === word
const isPunct = (t: Token | undefined, p: string) => t?.kind === 'punct' && t.value === p
const isName = (t: Token | undefined) => t !== undefined && (t.kind === 'word' || t.kind === 'ident' || t.kind === 'string')

// Reads the head of a CREATE VIEW, FUNCTION, PROCEDURE, TRIGGER or EVENT text
// (comments before it allowed). Null when the text is no such statement or its
// head cannot be read.
export function parseCreateHeader(sql: string): CreateHeader | null {
  const toks = lex(sql)
  let i = 0
  const next = () => toks[i++]
  const peek = () => toks[i]

  const create = next()
  if (!isWord(create, 'CREATE')) return null
  let orReplace = false
  if (isWord(peek(), 'OR')) {
    next()
    if (!isWord(next(), 'REPLACE')) return null
    orReplace = true
  }

  let definer: string | null = null
  for (;;) {
    const t = peek()
    if (isWord(t, 'ALGORITHM')) {
      next()
      if (!isPunct(next(), '=') || !isName(next())) return null
    } else if (isWord(t, 'DEFINER')) {
      next()
      if (!isPunct(next(), '=')) return null
      const user = readUser()
      if (user === null) return null
      definer = user
    } else if (isWord(t, 'SQL')) {
      next()
      if (!isWord(next(), 'SECURITY') || !isName(next())) return null
    } else if (isWord(t, 'AGGREGATE')) {
      next()
    } else {
      break
    }
  }

  const kindTok = next()
  const kind = kindTok?.kind === 'word' ? (kindTok.value.toUpperCase() as ObjectKind) : null
  if (!kind || !OBJECT_KINDS.includes(kind)) return null
  let ifNotExists = false
  if (isWord(peek(), 'IF')) {
    next()
    if (!isWord(next(), 'NOT') || !isWord(next(), 'EXISTS')) return null
    ifNotExists = true
  }
  const first = readName()
  if (first === null) return null
  let db: string | null = null
  let name = first
  if (isPunct(peek(), '.')) {
    next()
    const second = readName()
    if (second === null) return null
    db = first
    name = second
  }
  const header: CreateHeader = {
    kind,
    db,
    name,
    orReplace,
    ifNotExists,
    definer,
    createStart: create.start,
    createEnd: create.end,
  }
  if (kind !== 'TRIGGER') return header

  const timing = next()
  const event = next()
  if (!isWord(timing, 'BEFORE') && !isWord(timing, 'AFTER')) return null
  if (!['INSERT', 'UPDATE', 'DELETE'].some((e) => isWord(event, e))) return null
  if (!isWord(next(), 'ON')) return null
  let table = readName()
  if (table === null) return null
  if (isPunct(peek(), '.')) {
    next()
    table = readName()
    if (table === null) return null
  }
  if (!isWord(next(), 'FOR') || !isWord(next(), 'EACH')) return null
  const row = next()
  if (!isWord(row, 'ROW')) return null
  header.trigger = {
    timing: timing.value.toUpperCase(),
    event: event.value.toUpperCase(),
    table,
    rowEnd: row.end,
    hasOrder: isWord(peek(), 'FOLLOWS') || isWord(peek(), 'PRECEDES'),
  }
  return header

  function readName(): string | null {
    const t = next()
    return t !== undefined && (t.kind === 'word' || t.kind === 'ident' || (t.kind === 'string' && t.value !== ''))
      ? t.value
      : null
  }

  // user@host, 'user'@'host', `user`@`host`, CURRENT_USER or CURRENT_USER().
  function readUser(): string | null {
    const user = next()
    if (!isName(user)) return null
    if (isWord(user, 'CURRENT_USER')) {
      if (isPunct(peek(), '(')) {
        next()
        if (!isPunct(next(), ')')) return null
      }
      return 'CURRENT_USER'
    }
    if (!isPunct(peek(), '@')) return user.value
    next()
    const host = next()
    if (host === undefined) return null
    if (host.kind === 'ident' || host.kind === 'string') return `${user.value}@${host.value}`
    // An unquoted host such as 127.0.0.1 or % comes in several touching tokens.
    let text = host.value
    let end = host.end
    while (peek() !== undefined && peek().start === end && (peek().kind === 'word' || isPunct(peek(), '.') || isPunct(peek(), '%'))) {
      const t = next()
      text += t.value
      end = t.end
    }
    return `${user.value}@${text}`
  }
}

// The text with OR REPLACE after its CREATE keyword (unchanged when it has one).
export function withOrReplace(sql: string, h: CreateHeader): string {
  return h.orReplace ? sql : `${sql.slice(0, h.createEnd)} OR REPLACE${sql.slice(h.createEnd)}`
}

// The text with its CREATE keyword turned into ALTER (CREATE EVENT -> ALTER EVENT).
export function asAlter(sql: string, h: CreateHeader): string {
  return `${sql.slice(0, h.createStart)}ALTER${sql.slice(h.createEnd)}`
}

// A trigger text placed before `other` (PRECEDES after FOR EACH ROW); unchanged
// when the text is no trigger or already says where it goes.
export function withPrecedes(sql: string, h: CreateHeader, other: string): string {
  if (!h.trigger || h.trigger.hasOrder) return sql
  const at = h.trigger.rowEnd
  return `${sql.slice(0, at)} PRECEDES ${quoteIdent(other)}${sql.slice(at)}`
}

// Routine and event names are compared without regard to case, as the server does.
export function sameObjectName(kind: string, a: string, b: string): boolean {
  return kind === 'FUNCTION' || kind === 'PROCEDURE' || kind === 'EVENT' ? a.toLowerCase() === b.toLowerCase() : a === b
}

// "user@host" with quotes taken off, for comparing a DEFINER with CURRENT_USER().
export function sameAccount(a: string, b: string): boolean {
  const at = (s: string) => s.lastIndexOf('@')
  const ia = at(a)
  const ib = at(b)
  if (ia < 0 || ib < 0) return a === b
  // User names are compared exactly, host names without regard to case.
  return a.slice(0, ia) === b.slice(0, ib) && a.slice(ia + 1).toLowerCase() === b.slice(ib + 1).toLowerCase()
}
