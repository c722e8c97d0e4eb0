// The automatic row limit the query tab adds to a lone SELECT. Pure; no store.
import { lexSql, type Token } from '../catalog/objectSql'

export const AUTO_LIMIT = 1000

// Word patterns, matched on the statement's own tokens (strings, quoted names
// and comments never count): a word, or '*' for any one token.
type Pattern = readonly string[]

// Clauses after which a limit clause would be wrong or redundant: the
// statement already limits its rows (LIMIT, FETCH, OFFSET ... ROWS, PROCEDURE
// ANALYSE), INTO writes its rows somewhere (and LIMIT would cut the file), and
// the locking clauses must stay last or the server rejects the text.
const LIMITED: Pattern[] = [
  ['LIMIT'],
  ['FETCH', 'FIRST'],
  ['FETCH', 'NEXT'],
  ['OFFSET', '*', 'ROW'],
  ['OFFSET', '*', 'ROWS'],
  ['PROCEDURE', 'ANALYSE'],
  ['INTO'],
  ['FOR', 'UPDATE'],
  ['FOR', 'SHARE'],
  ['LOCK', 'IN', 'SHARE', 'MODE'],
]
// WITH may introduce a data-changing statement; a LIMIT after it would cap the
// rows it changes. INSERT( and REPLACE( are string functions, not statements.
const WRITES = ['UPDATE', 'DELETE', 'INSERT', 'REPLACE']

const isWord = (t: Token | undefined, w: string) => t?.kind === 'word' && t.value.toUpperCase() === w

function matchesAt(tokens: Token[], i: number, p: Pattern): boolean {
  return p.every((w, k) => (w === '*' ? tokens[i + k] !== undefined : isWord(tokens[i + k], w)))
}

const isPunct = (t: Token | undefined, p: string) => t?.kind === 'punct' && t.value === p

const writesRows = (tokens: Token[]) =>
  tokens.some((t, i) => WRITES.some((w) => isWord(t, w)) && !isPunct(tokens[i + 1], '('))

// The text to send for `sql`: a lone SELECT or WITH query that does not limit
// its rows itself gets " LIMIT 1000" after its core (trailing semicolon and
// outer blanks dropped); anything else is answered unchanged.
export function withAutoLimit(sql: string): string {
  const core = sql.trim().replace(/;\s*$/, '').trimEnd()
  const { tokens, complete } = lexSql(core)
  if (!complete || tokens.length === 0) return sql
  if (tokens.some((t) => isPunct(t, ';'))) return sql
  const first = tokens[0].kind === 'word' ? tokens[0].value.toUpperCase() : ''
  if (first !== 'SELECT' && first !== 'WITH') return sql
  if (tokens.some((_, i) => LIMITED.some((p) => matchesAt(tokens, i, p)))) return sql
  if (first === 'WITH' && writesRows(tokens)) return sql
  // After a trailing comment the clause goes on a line of its own, where the
  // server reads it.
  const commentAfter = tokens[tokens.length - 1].end < core.length
  return `${core}${commentAfter ? '\n' : ' '}LIMIT ${AUTO_LIMIT}`
}
