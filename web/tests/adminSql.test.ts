import { describe, expect, it } from 'vitest'
import { filterRows, idColumn, killSql, processId } from '../src/components/admin/monitor'
import {
  maintenanceSql,
  templateSql,
  templateTitle,
  truncateSql,
  truncateStatus,
} from '../src/sql/admin/tableSql'
import {
  changePasswordSql,
  createAccountSql,
  dropAccountSql,
  filterAccounts,
  listAccountsSql,
  quoteAccount,
  quoteLiteral,
  serverFlavor,
  showGrantsSql,
} from '../src/components/admin/users'

describe('templates', () => {
  it.each([
    ['select', 'shop', 'orders', [], 'SELECT *\nFROM `shop`.`orders`\nLIMIT 100;'],
    ['anything else', 'shop', 'orders', [], 'SELECT *\nFROM `shop`.`orders`\nLIMIT 100;'],
    ['count', 'shop', 'orders', [], 'SELECT COUNT(*) FROM `shop`.`orders`;'],
    ['delete', 'shop', 'orders', [], 'DELETE FROM `shop`.`orders`\nWHERE 1 = 0; -- ⚠ set a real condition'],
    ['insert', 'shop', 'orders', ['id', 'note'], 'INSERT INTO `shop`.`orders` (`id`, `note`)\nVALUES (?, ?);'],
    ['insert', 'shop', 'orders', [], 'INSERT INTO `shop`.`orders` (/* columns */)\nVALUES (/* values */);'],
    [
      'update',
      'shop',
      'orders',
      ['id', 'note'],
      'UPDATE `shop`.`orders`\nSET `id` = ?,\n  `note` = ?\nWHERE 1 = 0; -- ⚠ set a real condition',
    ],
    ['update', 'shop', 'orders', [], 'UPDATE `shop`.`orders`\nSET /* column */ = ?\nWHERE 1 = 0; -- ⚠ set a real condition'],
    // a backtick in any name is doubled inside its quotes, never ends them
    ['count', 'a`b', 'x`; DROP TABLE y; --', [], 'SELECT COUNT(*) FROM `a``b`.`x``; DROP TABLE y; --`;'],
    ['insert', 's', 't', ['we`ird'], 'INSERT INTO `s`.`t` (`we``ird`)\nVALUES (?);'],
  ])('%s on %s.%s with columns %j', (kind, db, name, cols, want) => {
    expect(templateSql(kind, db, name, cols)).toBe(want)
  })

  it('titles a view and a table with their marks', () => {
    expect([templateTitle('v1', true), templateTitle('t1', false)]).toEqual(['◫ v1', '▦ t1'])
  })

  it.each([
    ['OPTIMIZE', 'shop', 'orders', 'OPTIMIZE TABLE `shop`.`orders`;'],
    ['CHECK', 'shop', 'or`ders', 'CHECK TABLE `shop`.`or``ders`;'],
    ['ANALYZE', 's`', 't', 'ANALYZE TABLE `s```.`t`;'],
    ['REPAIR', 'shop', 'orders', 'REPAIR TABLE `shop`.`orders`;'],
  ] as const)('maintenance %s', (op, db, table, want) => {
    expect(maintenanceSql(op, db, table)).toBe(want)
  })

  it('truncates the quoted target and reports the names as they are', () => {
    expect(truncateSql('sh`op', 'or`ders')).toBe('TRUNCATE TABLE `sh``op`.`or``ders`')
    expect(truncateStatus('sh`op', 'or`ders')).toBe('TRUNCATE `sh`op`.`or`ders` — OK')
  })
})

describe('account quoting', () => {
  it.each([
    ['plain', 'app', "'app'"],
    ['empty', '', "''"],
    ['single quote', "o'neil", "'o''neil'"],
    ['backslash', 'a\\b', "'a\\\\b'"],
    // a backslash before the quote must not swallow the doubled quote
    ['backslash then quote', "x\\' OR 1=1 -- ", "'x\\\\'' OR 1=1 -- '"],
    ['quote at the end', "abc'", "'abc'''"],
    ['double quote and backtick untouched', 'a"b`c', "'a\"b`c'"],
  ])('literal of %s', (_name, v, want) => {
    expect(quoteLiteral(v)).toBe(want)
  })

  // Whatever the input, the literal holds an even run of quotes inside, so
  // the statement's own quotes are the only ones that open and close it.
  it.each(["'", "\\'", "\\\\'", "''; DROP USER root; --", "\\"])('keeps %j inside one literal', (v) => {
    const inner = quoteLiteral(v).slice(1, -1)
    const unescaped = inner.replace(/\\\\/g, '').replace(/''/g, '')
    expect(unescaped).not.toMatch(/['\\]/)
  })

  it.each([
    [{ user: 'app', host: '%' }, "'app'@'%'"],
    [{ user: '', host: 'localhost' }, "''@'localhost'"],
    [{ user: "o'n", host: "h\\'" }, "'o''n'@'h\\\\'''"],
  ])('account %j', (a, want) => {
    expect(quoteAccount(a)).toBe(want)
  })
})

describe('users statements', () => {
  const a = { user: 'app', host: '%' }

  it.each([
    ['10.11.6-MariaDB-0+deb12u1', 'mariadb'],
    ['8.0.36', 'mysql'],
    ['', 'mysql'],
  ] as const)('flavour of %j', (v, want) => {
    expect(serverFlavor(v)).toBe(want)
  })

  it('leaves MariaDB roles out of the account list', () => {
    expect(listAccountsSql('mariadb')).toBe("SELECT User, Host FROM mysql.user WHERE is_role <> 'Y' ORDER BY User, Host")
    expect(listAccountsSql('mysql')).toBe('SELECT User, Host FROM mysql.user ORDER BY User, Host')
  })

  it('creates without FLUSH PRIVILEGES, granting only when asked', () => {
    expect(createAccountSql(a, "p'w", false)).toBe("CREATE USER 'app'@'%' IDENTIFIED BY 'p''w'")
    expect(createAccountSql(a, '', true)).toBe(
      "CREATE USER 'app'@'%' IDENTIFIED BY '';\nGRANT ALL PRIVILEGES ON *.* TO 'app'@'%' WITH GRANT OPTION",
    )
  })

  it('changes a MariaDB password with SET PASSWORD, keeping other login methods', () => {
    expect(changePasswordSql(a, 's3\\cret', 'mariadb')).toBe("SET PASSWORD FOR 'app'@'%' = PASSWORD('s3\\\\cret')")
    expect(changePasswordSql(a, 's3cret', 'mysql')).toBe("ALTER USER 'app'@'%' IDENTIFIED BY 's3cret'")
  })

  it('shows grants for and drops the quoted account', () => {
    expect(showGrantsSql(a)).toBe("SHOW GRANTS FOR 'app'@'%'")
    expect(dropAccountSql({ user: "x'", host: 'h' })).toBe("DROP USER 'x'''@'h'")
  })

  it('searches user and host, ignoring case and surrounding blanks', () => {
    const list = [
      { user: 'root', host: 'localhost' },
      { user: 'App', host: '10.0.0.1' },
      { user: 'web', host: 'LOCALHOST' },
    ]
    expect(filterAccounts(list, '  local ').map((x) => x.user)).toEqual(['root', 'web'])
    expect(filterAccounts(list, 'app').map((x) => x.user)).toEqual(['App'])
    expect(filterAccounts(list, '   ')).toHaveLength(3)
  })
})

describe('monitor rows', () => {
  const result = {
    columns: ['Id', 'User', 'Info'],
    rows: [
      ['5', 'root', 'SHOW FULL PROCESSLIST'],
      ['7', 'App', 'NULL'],
      ['9', 'event_scheduler', 'NULL'],
    ],
    rowsAffected: null,
    elapsedMs: 0,
    message: '',
  }

  it.each([
    ['', ['5', '7', '9']],
    ['app', ['7']],
    ['PROCESSLIST', ['5']],
    ['null', ['7', '9']],
    ['nothing', []],
  ])('filter %j', (f, ids) => {
    expect(filterRows(result, f).map((r) => r[0])).toEqual(ids)
  })

  it('finds the id column by name, else takes the first', () => {
    expect(idColumn(['User', 'ID'])).toBe(1)
    expect(idColumn(['Variable_name', 'Value'])).toBe(0)
  })

  it.each([
    ['42', '42'],
    [' 42 ', '42'],
    ['NULL', null],
    ['', null],
    [undefined, null],
    ['4 2', null],
    ['1; DROP TABLE t', null],
    ['-1', null],
    ['1e3', null],
  ])('process id of %j', (cell, want) => {
    expect(processId(cell)).toBe(want)
  })

  it('kills by the id alone', () => {
    expect(killSql('42')).toBe('KILL 42')
  })
})
