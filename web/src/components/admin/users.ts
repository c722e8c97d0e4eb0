// The SQL texts of the users tab and the quoting they rely on. Pure functions.

export interface Account {
  user: string
  host: string
}

export type ServerFlavor = 'mariadb' | 'mysql'

// MariaDB says so in its version text; anything else is treated as MySQL.
export function serverFlavor(version: string): ServerFlavor {
  return /mariadb/i.test(version) ? 'mariadb' : 'mysql'
}

// A single-quoted SQL string: backslashes doubled, single quotes doubled.
// A doubled quote stays one literal whether or not the session has
// NO_BACKSLASH_ESCAPES, where a backslash before it would end the string.
export function quoteLiteral(v: string): string {
  return `'${v.replace(/\\/g, '\\\\').replace(/'/g, "''")}'`
}

// 'user'@'host', both parts quoted as literals.
export function quoteAccount(a: Account): string {
  return `${quoteLiteral(a.user)}@${quoteLiteral(a.host)}`
}

// The account list. MariaDB keeps its roles in mysql.user too; a role cannot
// be opened, changed or dropped like an account, so it is left out.
export function listAccountsSql(flavor: ServerFlavor): string {
  return flavor === 'mariadb'
    ? "SELECT User, Host FROM mysql.user WHERE is_role <> 'Y' ORDER BY User, Host"
    : 'SELECT User, Host FROM mysql.user ORDER BY User, Host'
}

export function showGrantsSql(a: Account): string {
  return `SHOW GRANTS FOR ${quoteAccount(a)}`
}

// The create batch, one text for one call. No FLUSH PRIVILEGES: CREATE USER
// and GRANT take effect at once, and FLUSH needs the RELOAD privilege, so an
// administrator without it saw a failure for an account that did exist.
export function createAccountSql(a: Account, password: string, grantAll: boolean): string {
  const account = quoteAccount(a)
  const parts = [`CREATE USER ${account} IDENTIFIED BY ${quoteLiteral(password)}`]
  if (grantAll) parts.push(`GRANT ALL PRIVILEGES ON *.* TO ${account} WITH GRANT OPTION`)
  return parts.join(';\n')
}

// On MariaDB, ALTER USER ... IDENTIFIED BY replaces the whole chain of login
// methods (root@localhost's "mysql_native_password OR unix_socket" loses its
// socket login); SET PASSWORD changes only the password-based ones.
export function changePasswordSql(a: Account, password: string, flavor: ServerFlavor): string {
  return flavor === 'mariadb'
    ? `SET PASSWORD FOR ${quoteAccount(a)} = PASSWORD(${quoteLiteral(password)})`
    : `ALTER USER ${quoteAccount(a)} IDENTIFIED BY ${quoteLiteral(password)}`
}

export function dropAccountSql(a: Account): string {
  return `DROP USER ${quoteAccount(a)}`
}

// The accounts whose user or host contains the trimmed search text, ignoring
// case; all of them for an empty search. Keeps list order.
export function filterAccounts(accounts: readonly Account[], search: string): Account[] {
  const needle = search.trim().toLowerCase()
  if (!needle) return [...accounts]
  return accounts.filter((a) => a.user.toLowerCase().includes(needle) || a.host.toLowerCase().includes(needle))
}

export const sameAccount = (a: Account | null, b: Account | null): boolean =>
  a !== null && b !== null && a.user === b.user && a.host === b.host
