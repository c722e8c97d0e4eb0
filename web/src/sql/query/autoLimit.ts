// The automatic row limit the query tab adds to a lone SELECT. Pure; no store.

export const AUTO_LIMIT = 1000

// A whole word in any letter case: no letter, digit or underscore on either side.
const word = (w: string) => new RegExp(`(?<![A-Za-z0-9_])${w}(?![A-Za-z0-9_])`, 'i')

const HAS_LIMIT = word('limit')
// A limit clause after these would change what the statement does, not only how
// many rows come back: INTO writes its rows somewhere (and LIMIT would cut the
// file), and the locking clauses must stay last or the server rejects the text.
const CHANGES_MEANING = [
  word('into'),
  word('for\\s+update'),
  word('for\\s+share'),
  word('lock\\s+in\\s+share\\s+mode'),
]
// WITH may introduce a data-changing statement; a LIMIT after it would cap the
// rows it changes.
const WRITES = [word('update'), word('delete'), word('insert'), word('replace')]

// The text to send for `sql`: a lone SELECT or WITH query that names no limit
// gets " LIMIT 1000" after its core (trailing semicolon and outer blanks
// dropped); anything else is answered unchanged.
export function withAutoLimit(sql: string): string {
  const core = sql.trim().replace(/;\s*$/, '').trimEnd()
  if (core.includes(';')) return sql
  const first = core.split(/\s/, 1)[0].toUpperCase()
  if (first !== 'SELECT' && first !== 'WITH') return sql
  if (HAS_LIMIT.test(core)) return sql
  if (CHANGES_MEANING.some((re) => re.test(core))) return sql
  if (first === 'WITH' && WRITES.some((re) => re.test(core))) return sql
  return `${core} LIMIT ${AUTO_LIMIT}`
}
