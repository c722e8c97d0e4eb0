import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nativeApi } from '../src/api/native'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

const cfg = { name: 'n', host: 'h', port: 3306, user: 'u', password: 'p', defaultDb: '' }
const routines = [{ name: 'f', kind: 'FUNCTION' }]

beforeEach(() => shell.reset())

describe('nativeApi', () => {
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown> | undefined][] = [
    ['connect', () => nativeApi.connect(cfg), 'connect', { cfg }],
    ['disconnect has no payload', () => nativeApi.disconnect(), 'disconnect', undefined],
    ['browse without filter or order', () => nativeApi.browse('d', 't', 200, 400), 'browse',
      { db: 'd', table: 't', whereClause: null, orderBy: null, limit: 200, offset: 400 }],
    ['browse with filter and order', () => nativeApi.browse('d', 't', 10, 0, 'id > 1', '`id` desc'), 'browse',
      { db: 'd', table: 't', whereClause: 'id > 1', orderBy: '`id` desc', limit: 10, offset: 0 }],
    ['countRows without filter', () => nativeApi.countRows('d', 't'), 'count_rows', { db: 'd', table: 't', whereClause: null }],
    ['execute without db', () => nativeApi.execute('SELECT 1'), 'execute', { sql: 'SELECT 1', db: null }],
    ['execute keeps an empty db', () => nativeApi.execute('SELECT 1', ''), 'execute', { sql: 'SELECT 1', db: '' }],
    ['executeWrite', () => nativeApi.executeWrite('DELETE', 'd'), 'execute_write', { sql: 'DELETE', db: 'd' }],
    ['executeRaw', () => nativeApi.executeRaw('SHOW', undefined), 'execute_raw', { sql: 'SHOW', db: null }],
    ['writeChecked', () => nativeApi.writeChecked([{ sql: 'DELETE', checks: ['SELECT 1'] }], 'd'), 'write_checked',
      { steps: [{ sql: 'DELETE', checks: ['SELECT 1'] }], db: 'd' }],
    ['aiGenerateSql', () => nativeApi.aiGenerateSql(undefined, 'q'), 'ai_generate_sql', { db: null, question: 'q' }],
    ['aiAssist', () => nativeApi.aiAssist('explain', 'en', 'SELECT 1'), 'ai_assist',
      { mode: 'explain', lang: 'en', sql: 'SELECT 1', db: null, extra: null }],
    ['importSqlFile', () => nativeApi.importSqlFile('/x.sql', null, true), 'import_sql_file', { path: '/x.sql', db: null, toMysql: true }],
    ['exportDump without limit', () => nativeApi.exportDump('d', '/o.sql', ['t'], ['v'], routines), 'export_dump',
      { db: 'd', path: '/o.sql', tables: ['t'], views: ['v'], routines, rowLimit: null }],
    ['exportDump with limit', () => nativeApi.exportDump('d', '/o.sql', [], [], [], 5), 'export_dump',
      { db: 'd', path: '/o.sql', tables: [], views: [], routines: [], rowLimit: 5 }],
    ['createDatabase', () => nativeApi.createDatabase('n', 'utf8mb4', ''), 'create_database', { name: 'n', charset: 'utf8mb4', collation: '' }],
    ['showCreate', () => nativeApi.showCreate('d', 'VIEW', 'v'), 'show_create', { db: 'd', kind: 'VIEW', name: 'v' }],
    ['executeDefinition', () => nativeApi.executeDefinition('CREATE VIEW v AS SELECT 1', 'd', '', null), 'execute_definition',
      { sql: 'CREATE VIEW v AS SELECT 1', db: 'd', sqlMode: '', timeZone: null }],
    ['tableIndexes', () => nativeApi.tableIndexes('d', 't'), 'table_indexes', { db: 'd', table: 't' }],
    ['setSettings', () => nativeApi.setSettings({} as never), 'set_settings', { settings: {} }],
    ['cancelSync', () => nativeApi.cancelSync(), 'cancel_sync', undefined],
  ]
  it.each(cases)('%s', async (_, callIt, cmd, args) => {
    shell.handle(cmd, () => null)
    await callIt()
    expect(shell.calls).toEqual([{ cmd, args }])
  })

  it('has one wrapper per command', () => {
    expect(Object.keys(nativeApi)).toHaveLength(43)
  })

  it('rejects with the native error text unchanged', async () => {
    shell.handle('connect_saved', () => {
      throw "Unknown MySQL server host 'nowhere' (-2)"
    })
    await expect(nativeApi.connectSaved('x')).rejects.toBe("Unknown MySQL server host 'nowhere' (-2)")
  })
})
