import { describe, expect, it } from 'vitest'
import { withAutoLimit } from '../src/sql/query/autoLimit'

describe('withAutoLimit', () => {
  const L = ' LIMIT 1000'
  const cases: [name: string, sql: string, sent: string][] = [
    ['new tab text loses its semicolon and gets the limit', 'SELECT 1;', 'SELECT 1' + L],
    ['lower-case select gets the limit', 'select * from t', 'select * from t' + L],
    ['blanks around the core and after the semicolon are dropped', '  SELECT a FROM t ;  \n', 'SELECT a FROM t' + L],
    ['a statement opening with a parenthesis is left alone', '(SELECT 1) UNION (SELECT 2)', '(SELECT 1) UNION (SELECT 2)'],
    ['a plain UNION is limited as a whole', 'SELECT 1 UNION SELECT 2', 'SELECT 1 UNION SELECT 2' + L],
    ['two statements are sent unchanged', 'SELECT 1; SELECT 2;', 'SELECT 1; SELECT 2;'],
    ['a semicolon inside a string does not count', "SELECT ';' AS s", "SELECT ';' AS s" + L],
    ['nor one inside a comment', 'SELECT 1 /* a; b */', 'SELECT 1 /* a; b */\nLIMIT 1000'],
    ['an existing LIMIT is kept', 'SELECT * FROM t LIMIT 5;', 'SELECT * FROM t LIMIT 5;'],
    ['limit in a string does not count', "SELECT 'no limit'", "SELECT 'no limit'" + L],
    ['limit in a comment does not count', 'SELECT 1 /* limit */', 'SELECT 1 /* limit */\nLIMIT 1000'],
    ['a column named limit does not count', 'SELECT `limit` FROM t', 'SELECT `limit` FROM t' + L],
    ['a limit in a subquery is kept as the only one', 'SELECT * FROM (SELECT a FROM t LIMIT 5) x', 'SELECT * FROM (SELECT a FROM t LIMIT 5) x'],
    ['unlimited is not the word limit', 'SELECT unlimited FROM t', 'SELECT unlimited FROM t' + L],
    ['after a trailing line comment the limit goes on a line of its own', 'SELECT 1 -- note', 'SELECT 1 -- note\nLIMIT 1000'],
    ['so after a # comment', 'SELECT 1 # note;', 'SELECT 1 # note\nLIMIT 1000'],
    ['a comment before the SELECT is passed over', '-- head\n/* c */ select 1', '-- head\n/* c */ select 1' + L],
    ['an unterminated string is sent unchanged', "SELECT 'abc", "SELECT 'abc"],
    ['an unterminated comment is sent unchanged', 'SELECT 1 /* x', 'SELECT 1 /* x'],
    ['FETCH FIRST already limits', 'SELECT * FROM t FETCH FIRST 1 ROWS ONLY', 'SELECT * FROM t FETCH FIRST 1 ROWS ONLY'],
    ['FETCH NEXT WITH TIES', 'SELECT * FROM t ORDER BY a FETCH NEXT 5 ROWS WITH TIES;', 'SELECT * FROM t ORDER BY a FETCH NEXT 5 ROWS WITH TIES;'],
    ['OFFSET ... ROWS', 'select * from t order by a offset 2 rows', 'select * from t order by a offset 2 rows'],
    ['a column named offset does not count', 'SELECT offset FROM tz', 'SELECT offset FROM tz' + L],
    ['PROCEDURE ANALYSE', 'SELECT a FROM t PROCEDURE ANALYSE()', 'SELECT a FROM t PROCEDURE ANALYSE()'],
    ['FOR SYSTEM_TIME is not a locking clause', 'SELECT * FROM t FOR SYSTEM_TIME ALL', 'SELECT * FROM t FOR SYSTEM_TIME ALL' + L],
    ['not a SELECT: unchanged', 'UPDATE t SET a = 1', 'UPDATE t SET a = 1'],
    ['SHOW is unchanged', 'SHOW TABLES;', 'SHOW TABLES;'],
    ['INTO OUTFILE would be cut to 1000 rows', "SELECT * FROM t INTO OUTFILE '/tmp/x'", "SELECT * FROM t INTO OUTFILE '/tmp/x'"],
    ['INTO DUMPFILE', "SELECT a FROM t INTO DUMPFILE '/tmp/x';", "SELECT a FROM t INTO DUMPFILE '/tmp/x';"],
    ['INTO variables', 'SELECT a INTO @x FROM t', 'SELECT a INTO @x FROM t'],
    ['into in a string does not count', "SELECT * FROM t WHERE note = 'put into'", "SELECT * FROM t WHERE note = 'put into'" + L],
    ['nor in a string with escaped quotes', "SELECT 'it\\'s into', \"a \"\" into\" FROM t", "SELECT 'it\\'s into', \"a \"\" into\" FROM t" + L],
    ['nor in a quoted name', 'SELECT `into` FROM t', 'SELECT `into` FROM t' + L],
    ['nor in a comment', 'SELECT * FROM t /* copy into x */', 'SELECT * FROM t /* copy into x */\nLIMIT 1000'],
    ['nor in a line comment', 'SELECT * FROM t -- into x', 'SELECT * FROM t -- into x\nLIMIT 1000'],
    ['FOR UPDATE must stay last', 'SELECT * FROM t WHERE id = 1 FOR UPDATE', 'SELECT * FROM t WHERE id = 1 FOR UPDATE'],
    ['FOR  SHARE with any blanks', 'SELECT * FROM t FOR\n SHARE', 'SELECT * FROM t FOR\n SHARE'],
    ['LOCK IN SHARE MODE', 'select * from t lock in share mode', 'select * from t lock in share mode'],
    ['WITH ... SELECT gets the limit', 'WITH x AS (SELECT 1 AS a) SELECT a FROM x', 'WITH x AS (SELECT 1 AS a) SELECT a FROM x' + L],
    ['WITH ... UPDATE is unchanged', 'WITH x AS (SELECT 1 AS a) UPDATE t, x SET t.b = x.a', 'WITH x AS (SELECT 1 AS a) UPDATE t, x SET t.b = x.a'],
    ['WITH ... DELETE is unchanged', 'WITH x AS (SELECT 1) DELETE FROM t', 'WITH x AS (SELECT 1) DELETE FROM t'],
    ['WITH ... update in a string gets the limit', "WITH x AS (SELECT 'update' AS a) SELECT a FROM x", "WITH x AS (SELECT 'update' AS a) SELECT a FROM x" + L],
    ['WITH ... the REPLACE function gets the limit', "WITH x AS (SELECT REPLACE(a, 'b', 'c') AS a FROM t) SELECT a FROM x", "WITH x AS (SELECT REPLACE(a, 'b', 'c') AS a FROM t) SELECT a FROM x" + L],
    ['WITH ... INSERT is unchanged', 'WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x', 'WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x'],
    ['empty text is unchanged', '   ', '   '],
  ]
  it.each(cases)('%s', (_name, sql, sent) => {
    expect(withAutoLimit(sql)).toBe(sent)
  })
})

describe('withAutoLimit on any text', () => {
  // Pieces that open and close quotes and comments in every combination.
  const pieces = ['SELECT', ' ', "'", '"', '`', '--', '#', '/*', '*/', '\\', ';', '\n', 'into', 'limit', 'x', '(', ')']
  it('never throws and either keeps the text or appends only the limit', () => {
    let seed = 7
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648)
    for (let n = 0; n < 3000; n++) {
      let sql = ''
      for (let k = next() % 12; k >= 0; k--) sql += pieces[next() % pieces.length]
      const sent = withAutoLimit(sql)
      if (sent === sql) continue
      expect(sent).toMatch(/[ \n]LIMIT 1000$/)
      expect(sql.trim().replace(/;\s*$/, '').trimEnd()).toBe(sent.slice(0, -' LIMIT 1000'.length))
    }
  })
})
