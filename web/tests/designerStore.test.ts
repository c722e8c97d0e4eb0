import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import type { ColumnInfo } from '../src/api/types'
import { useAppStore, type AppStore } from '../src/stores/app'
import { planDesign } from '../src/stores/designer'
import { newDesignColumn } from '../src/sql/designer/ddlBuilder'
import { renameColumnReferences, serverVersionAtLeast, typeGroupsFor } from '../src/sql/designer/designState'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

let store: AppStore
beforeEach(() => {
  shell.reset()
  setActivePinia(createPinia())
  store = useAppStore()
})

const column = (name: string, dataType: string, more: Partial<ColumnInfo> = {}): ColumnInfo => ({
  name,
  dataType,
  collation: '',
  nullable: true,
  key: '',
  default: null,
  extra: '',
  comment: '',
  ...more,
})

const CREATE = `CREATE TABLE \`t\` (
  \`b\` int(11) NOT NULL,
  \`a\` int(11) NOT NULL,
  \`s\` varchar(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_0900_ai_ci DEFAULT 'NULL',
  \`ts\` datetime(6) NOT NULL DEFAULT current_timestamp(6) ON UPDATE current_timestamp(6),
  \`g\` int(11) GENERATED ALWAYS AS (\`a\` + 1) VIRTUAL,
  PRIMARY KEY (\`b\`,\`a\`),
  KEY \`sp\` (\`s\`(4))
) ENGINE=InnoDB DEFAULT CHARSET=latin1`

function answerTable(fail = '') {
  shell.handle('table_structure', () => {
    if (fail) throw fail
    return [
      column('b', 'int(11)', { nullable: false }),
      column('a', 'int(11)', { nullable: false }),
      column('s', 'varchar(20)', { collation: 'utf8mb4_0900_ai_ci', default: 'NULL' }),
      column('ts', 'datetime(6)', { nullable: false, default: 'current_timestamp(6)', extra: 'on update current_timestamp(6)' }),
      column('g', 'int(11)', { extra: 'VIRTUAL GENERATED' }),
    ]
  })
  shell.handle('primary_key', () => ['b', 'a'])
  shell.handle('table_indexes', () => [{ name: 'sp', columns: ['s'], kind: 'INDEX', using: 'BTREE' }])
  shell.handle('table_options', () => ({ engine: 'InnoDB', charset: 'latin1', collation: 'latin1_swedish_ci', comment: '', autoIncrement: null }))
  shell.handle('table_foreign_keys', () => [])
  shell.handle('show_create', () => CREATE)
}

describe('designer actions', () => {
  it('opens a new-table designer every time with the default id column', () => {
    store.newTableDesigner('shop')
    store.newTableDesigner('shop')
    expect(store.tabs.map((t) => t.title)).toEqual(['shop.new', 'shop.new'])
    const tab = store.activeTab()!
    expect(store.currentDb).toBe('shop')
    expect([tab.kind, tab.designIsNew, tab.table]).toEqual(['tableDesign', true, ''])
    expect(planDesign(tab, '')).toEqual({ ok: false, error: 'Table name required' })
    tab.table = 'items'
    const plan = planDesign(tab, '')
    expect(plan.ok && plan.value.main).toBe(
      'CREATE TABLE `shop`.`items` (\n  `id` int NOT NULL AUTO_INCREMENT,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;',
    )
  })

  it('loads an existing table with what the catalog does not show, and finds no change in it', async () => {
    answerTable()
    await store.designTable('shop', 't')
    const tab = store.activeTab()!
    expect(tab.title).toBe('t')
    const s = tab.designCols[2]
    expect([s.type, s.length, s.charset, s.collation, s.default]).toEqual(['varchar', '20', 'utf8mb4', 'utf8mb4_0900_ai_ci', "'NULL'"])
    const ts = tab.designCols[3]
    expect([ts.type, ts.length, ts.default, ts.onUpdate]).toEqual(['datetime', '6', 'current_timestamp(6)', 'current_timestamp(6)'])
    expect([tab.designCols[4].virtual, tab.designCols[4].generation]).toEqual([true, '`a` + 1'])
    expect(tab.designOriginalPk).toEqual(['b', 'a'])
    expect(tab.designIndexes[0]).toMatchObject({ using: '', subParts: { s: '4' } })
    expect(planDesign(tab, '10.11.19-MariaDB')).toEqual({ ok: false, error: 'No structural changes detected' })

    tab.designCols[0].comment = 'first'
    const plan = planDesign(tab, '10.11.19-MariaDB')
    expect(plan.ok && plan.value.main).toBe("ALTER TABLE `shop`.`t`\n  MODIFY COLUMN `b` int(11) NOT NULL COMMENT 'first';")
  })

  it('reuses the tab of the same table and drops its unsaved edits', async () => {
    answerTable()
    await store.designTable('shop', 't')
    store.activeTab()!.designCols[0].name = 'edited'
    await store.designTable('shop', 't')
    expect(store.tabs).toHaveLength(1)
    expect(store.activeTab()!.designCols[0].name).toBe('b')
  })

  it('opens nothing when a load fails', async () => {
    answerTable('Table shop.t does not exist')
    await store.designTable('shop', 't')
    expect(store.tabs).toHaveLength(0)
    expect(store.error).toBe('Table shop.t does not exist')
  })

  it('saves a new table, retitles its tab and takes the server state as baseline', async () => {
    store.newTableDesigner('shop')
    const tab = store.activeTab()!
    tab.table = 't'
    const sent: string[] = []
    shell.handle('execute_write', (args) => {
      sent.push(String(args?.sql))
      return { columns: [], rows: [], rowsAffected: 0, elapsedMs: 1, message: '' }
    })
    answerTable()
    await store.submitDesign(tab.id)
    expect(sent).toHaveLength(1)
    expect(sent[0].startsWith('CREATE TABLE `shop`.`t`')).toBe(true)
    expect([tab.title, tab.designIsNew, store.status, store.running]).toEqual(['t', false, 'OK', false])
    expect(tab.designCols.map((c) => c.name)).toEqual(['b', 'a', 's', 'ts', 'g'])
  })

  it('takes the saved state as baseline when the table cannot be read back', async () => {
    store.newTableDesigner('shop')
    const tab = store.activeTab()!
    tab.table = 't'
    tab.designCols.push(newDesignColumn({ name: 'b', pk: true }))
    shell.handle('execute_write', () => ({ columns: [], rows: [], rowsAffected: 0, elapsedMs: 1, message: '' }))
    await store.submitDesign(tab.id)
    expect([tab.title, tab.designIsNew, store.error]).toEqual(['t', false, null])
    expect([tab.designOriginalNames, tab.designOriginalPk, tab.designCols.map((c) => c.originalName)]).toEqual([
      ['id', 'b'],
      ['id', 'b'],
      ['id', 'b'],
    ])
    expect(planDesign(tab, '')).toEqual({ ok: false, error: 'No structural changes detected' })
  })

  it('reports a builder failure without sending anything', async () => {
    store.newTableDesigner('shop')
    await store.submitDesign(store.activeTab()!.id)
    expect(store.error).toBe('Error: Table name required')
    expect(shell.calls.filter((c) => c.cmd === 'execute_write')).toHaveLength(0)
  })

  it('adds a re-added foreign key back when the main ALTER fails, and keeps the edits', async () => {
    answerTable()
    shell.handle('table_foreign_keys', () => [
      { name: 'fk', columns: ['a'], refSchema: 'shop', refTable: 'p', refColumns: ['id'], onUpdate: 'RESTRICT', onDelete: 'RESTRICT' },
    ])
    await store.designTable('shop', 't')
    const tab = store.activeTab()!
    tab.designForeignKeys[0].onDelete = 'CASCADE'
    const sent: string[] = []
    shell.handle('execute_write', (args) => {
      const sql = String(args?.sql)
      sent.push(sql)
      if (sql.includes('ON DELETE CASCADE')) throw 'Cannot add foreign key constraint'
      return { columns: [], rows: [], rowsAffected: 0, elapsedMs: 1, message: '' }
    })
    await store.submitDesign(tab.id)
    expect(sent).toEqual([
      'ALTER TABLE `shop`.`t` DROP FOREIGN KEY `fk`;',
      'ALTER TABLE `shop`.`t`\n  ADD CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `p` (`id`) ON DELETE CASCADE ON UPDATE RESTRICT;',
      'ALTER TABLE `shop`.`t` ADD CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `p` (`id`) ON DELETE RESTRICT ON UPDATE RESTRICT;',
    ])
    expect(store.error).toBe('Cannot add foreign key constraint')
    expect([tab.designForeignKeys[0].onDelete, tab.designOriginalForeignKeys[0].onDelete, store.running]).toEqual([
      'CASCADE',
      'RESTRICT',
      false,
    ])
  })
})

describe('designer helpers', () => {
  it.each([
    ['5.6.51', false],
    ['5.7.0', true],
    ['8.0.36', true],
    ['10.6.12-MariaDB', true],
    ['', true],
  ])('server %s offers JSON: %s', (version, json) => {
    expect(serverVersionAtLeast(version, 5, 7)).toBe(json)
    expect(typeGroupsFor(version).some((g) => g.label === 'JSON')).toBe(json)
  })

  it('follows a rename into indexes (prefixes and DESC too) and foreign keys unless the new name is taken', () => {
    const cols = [{ name: 'title2' }, { name: 'b' }] as never[]
    const indexes = [{ cols: ['title', 'b'], subParts: { title: '5' }, desc: ['title'] }] as never[]
    const fks = [{ cols: ['title'] }] as never[]
    renameColumnReferences(cols, indexes, fks, 'title', 'title2')
    expect(indexes).toEqual([{ cols: ['title2', 'b'], subParts: { title2: '5' }, desc: ['title2'] }])
    expect(fks).toEqual([{ cols: ['title2'] }])
    renameColumnReferences([{ name: 'b' }, { name: 'b' }] as never[], indexes, fks, 'title2', 'b')
    expect(indexes).toEqual([{ cols: ['title2', 'b'], subParts: { title2: '5' }, desc: ['title2'] }])
  })
})

describe('a system-versioned table refusing a column change', () => {
  const refusal =
    'error returned from database: 4119 (HY000): Not allowed for system-versioned `shop`.`t`. Change @@system_versioning_alter_history to proceed with ALTER.'
  it.each([
    ['en', 'system-versioned'],
    ['zh-CN', '系统版本控制'],
    ['zh-TW', '系統版本控制'],
    ['ja', 'システムバージョニング'],
    ['ko', '시스템 버전 관리'],
  ])('explains why and what to do in %s, with the server text', async (lang, why) => {
    answerTable()
    store.settings.lang = lang
    await store.designTable('shop', 't')
    const tab = store.activeTab()!
    tab.designCols[0].comment = 'x'
    shell.handle('execute_write', () => {
      throw refusal
    })
    await store.submitDesign(tab.id)
    expect(store.error).toContain(why)
    expect(store.error).toContain('SET @@system_versioning_alter_history = KEEP;')
    expect(store.error!.endsWith('\n' + refusal)).toBe(true)
    expect(tab.designCols[0].comment).toBe('x')
  })
  it('leaves other server errors as they are', async () => {
    answerTable()
    await store.designTable('shop', 't')
    const tab = store.activeTab()!
    tab.designCols[0].comment = 'x'
    shell.handle('execute_write', () => {
      throw 'error returned from database: 1054 (42S22): Unknown column'
    })
    await store.submitDesign(tab.id)
    expect(store.error).toBe('error returned from database: 1054 (42S22): Unknown column')
  })
})
