import { describe, expect, it } from 'vitest'
import { parseConnectionString, type ParsedConnection } from '../src/utils/connectionString'

describe('parseConnectionString', () => {
  const cases: [name: string, input: string, want: ParsedConnection | null][] = [
    // URI form
    ['full URI, encoded password, foreign query pair ignored', 'mysql://app:p%40ss%2Fw0rd@db.example.com:3307/shop?charset=utf8mb4',
      { user: 'app', password: 'p@ss/w0rd', host: 'db.example.com', port: 3307, defaultDb: 'shop' }],
    ['jdbc prefix, capital scheme, host and path only', 'JDBC:MySQL://10.0.0.5/sales', { host: '10.0.0.5', defaultDb: 'sales' }],
    ['mysqlx scheme', 'mysqlx://root@localhost:33060', { user: 'root', host: 'localhost', port: 33060 }],
    ['mysqlsh scheme', 'mysqlsh://h', { host: 'h' }],
    ['colon without password gives empty password', 'mysql://root:@h', { user: 'root', password: '', host: 'h' }],
    ['user without colon leaves password alone', 'mysql://root@h', { user: 'root', host: 'h' }],
    ['plus stays plus', 'mysql://u:a+b@h/d+b', { user: 'u', password: 'a+b', host: 'h', defaultDb: 'd+b' }],
    ['percent-encoded UTF-8', 'mysql://%E7%94%A8:x@h/%E5%BA%93', { user: '用', password: 'x', host: 'h', defaultDb: '库' }],
    ['raw @ in password: host takes the rest', 'mysql://root:p@ss@h/db', { user: 'root', password: 'p', host: 'ss@h', defaultDb: 'db' }],
    ['host is not decoded', 'mysql://h%41st', { host: 'h%41st' }],
    ['query user overrides user part', 'mysql://a:b@h/x?user=c', { user: 'c', password: 'b', host: 'h', defaultDb: 'x' }],
    ['query aliases, later pair wins', 'mysql://h?username=u1&pwd=p%21&dbname=d1&db=d2',
      { host: 'h', user: 'u1', password: 'p!', defaultDb: 'd2' }],
    ['query value stops at a second =', 'mysql://h?password=ab=cd', { host: 'h', password: 'ab' }],
    ['query name without = gives empty value', 'mysql://h?database', { host: 'h', defaultDb: '' }],
    ['port above 65535 kept as given', 'mysql://h:70000', { host: 'h', port: 70000 }],
    ['malformed escape fails', 'mysql://u:%zz@h', null],
    ['malformed escape in query fails', 'mysql://h?user=%E7', null],
    ['number sign after path is no URI and has no pairs', 'mysql://h/db#frag', null],
    // key=value form
    ['ADO-style pairs, any case, single spaces', 'Server=db1; Port=3308; Uid=sa; Pwd=s3cret; Initial Catalog=crm',
      { host: 'db1', port: 3308, user: 'sa', password: 's3cret', defaultDb: 'crm' }],
    ['comma and newline separators', 'host=a,user=b\npassword=c', { host: 'a', user: 'b', password: 'c' }],
    ['two spaces separate pairs', 'host=a  user=b', { host: 'a', user: 'b' }],
    ['one space does not separate pairs', 'host=a user=b', { host: 'a user=b' }],
    ['value keeps = after the first', 'password=a=b;host=h', { password: 'a=b', host: 'h' }],
    ['values are not decoded', 'host=h;password=p%40', { host: 'h', password: 'p%40' }],
    ['aliases addr, passwd, database', 'addr=x;passwd=y;database=z', { host: 'x', password: 'y', defaultDb: 'z' }],
    ['later pair overrides earlier', 'host=a;host=b', { host: 'b' }],
    ['port that is no number', 'host=h;port=abc', { host: 'h', port: NaN }],
    ['port alone parses without host', 'port=3306', { port: 3306 }],
    ['empty values and unknown names are skipped', 'host=;charset=utf8;user=u', { user: 'u' }],
    ['only unknown names fails', 'charset=utf8;ssl=true', null],
    ['no = at all fails', 'just some text', null],
    ['blank fails', '   ', null],
  ]
  it.each(cases)('%s', (_, input, want) => {
    expect(parseConnectionString(input)).toEqual(want)
  })
})
