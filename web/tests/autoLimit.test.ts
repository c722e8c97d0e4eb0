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
    ['a semicolon inside a string counts too', "SELECT ';' AS s", "SELECT ';' AS s"],
    ['an existing LIMIT is kept', 'SELECT * FROM t LIMIT 5;', 'SELECT * FROM t LIMIT 5;'],
    ['limit in a string suppresses the limit', "SELECT 'no limit'", "SELECT 'no limit'"],
    ['limit in a comment suppresses the limit', 'SELECT 1 /* limit */', 'SELECT 1 /* limit */'],
    ['a column named limit suppresses the limit', 'SELECT `limit` FROM t', 'SELECT `limit` FROM t'],
    ['unlimited is not the word limit', 'SELECT unlimited FROM t', 'SELECT unlimited FROM t' + L],
    ['a trailing line comment gets the limit after it', 'SELECT 1 -- note', 'SELECT 1 -- note' + L],
    ['not a SELECT: unchanged', 'UPDATE t SET a = 1', 'UPDATE t SET a = 1'],
    ['SHOW is unchanged', 'SHOW TABLES;', 'SHOW TABLES;'],
    ['INTO OUTFILE would be cut to 1000 rows', "SELECT * FROM t INTO OUTFILE '/tmp/x'", "SELECT * FROM t INTO OUTFILE '/tmp/x'"],
    ['INTO DUMPFILE', "SELECT a FROM t INTO DUMPFILE '/tmp/x';", "SELECT a FROM t INTO DUMPFILE '/tmp/x';"],
    ['INTO variables', 'SELECT a INTO @x FROM t', 'SELECT a INTO @x FROM t'],
    ['FOR UPDATE must stay last', 'SELECT * FROM t WHERE id = 1 FOR UPDATE', 'SELECT * FROM t WHERE id = 1 FOR UPDATE'],
    ['FOR  SHARE with any blanks', 'SELECT * FROM t FOR\n SHARE', 'SELECT * FROM t FOR\n SHARE'],
    ['LOCK IN SHARE MODE', 'select * from t lock in share mode', 'select * from t lock in share mode'],
    ['WITH ... SELECT gets the limit', 'WITH x AS (SELECT 1 AS a) SELECT a FROM x', 'WITH x AS (SELECT 1 AS a) SELECT a FROM x' + L],
    ['WITH ... UPDATE is unchanged', 'WITH x AS (SELECT 1 AS a) UPDATE t, x SET t.b = x.a', 'WITH x AS (SELECT 1 AS a) UPDATE t, x SET t.b = x.a'],
    ['WITH ... DELETE is unchanged', 'WITH x AS (SELECT 1) DELETE FROM t', 'WITH x AS (SELECT 1) DELETE FROM t'],
    ['WITH ... INSERT is unchanged', 'WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x', 'WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x'],
    ['empty text is unchanged', '   ', '   '],
  ]
  it.each(cases)('%s', (_name, sql, sent) => {
    expect(withAutoLimit(sql)).toBe(sent)
  })
})
