import { describe, expect, it } from 'vitest'
import { copyCreateStatement } from '../src/components/catalog/confirm'
import { focusedObject, typeByPrecedence } from '../src/components/catalog/infoPanel'
import { connectionMenu, databaseMenu, objectMenu, tableMenu, type MenuAbilities, type MenuEntry } from '../src/components/catalog/menus'
import { charsetChoices, collationChoices, defaultCollation } from '../src/components/catalog/newDatabase'
import {
  clickSelection,
  focusedItem,
  objectItems,
  scopedItems,
  selectedItems,
  shownItems,
  syncPreset,
  tileTooltip,
  type Selection,
} from '../src/components/catalog/objectItems'
import { asAlter, parseCreateHeader, withOrReplace, withPrecedes } from '../src/sql/catalog/objectSql'
import { objectTemplate } from '../src/sql/catalog/objectTemplates'
import { treeGroups } from '../src/components/catalog/sidebarTree'
import { newDatabaseNode, type DatabaseNode } from '../src/stores/connection'

const t = (k: string) => k

function node(parts: Partial<DatabaseNode>): DatabaseNode {
  return { ...newDatabaseNode('shop'), ...parts }
}

const shop = node({
  tables: ['orders', 'Order_Items', 'audit'],
  views: ['v_sales'],
  routines: [
    { name: 'f_total', kind: 'function' },
    { name: 'p_tidy', kind: 'PROCEDURE' },
    { name: 'p_empty', kind: '' },
  ],
  triggers: [{ name: 'orders', table: 'orders', timing: 'BEFORE', event: 'INSERT' }],
  events: ['p_tidy'],
})

describe('sidebar tree', () => {
  const summary = (n: DatabaseNode, filter: string) =>
    treeGroups(n, filter).map((g) => `${g.key} ${g.count} [${g.leaves.map((l) => `${l.icon}${l.name}`).join(',')}]`)

  it.each([
    {
      name: 'no filter lists everything with plain counts',
      n: shop,
      filter: '',
      want: [
        'tables 3 [▦orders,▦Order_Items,▦audit]',
        'views 1 [◫v_sales]',
        'routines 3 [ƒf_total,⚙p_tidy,⚙p_empty]',
        'triggers 1 [⚡orders]',
        'events 1 [⏰p_tidy]',
      ],
    },
    {
      name: 'filter ord matches in any case and counts m/n',
      n: node({ tables: ['orders', 'Order_Items'], views: ['v_sales'] }),
      filter: 'ord',
      want: ['tables 2/2 [▦orders,▦Order_Items]', 'views 0/1 []', 'routines 0/0 []', 'triggers 0/0 []', 'events 0/0 []'],
    },
    {
      name: 'the filter is trimmed and lower-cased',
      n: shop,
      filter: '  TIDY ',
      want: ['tables 0/3 []', 'views 0/1 []', 'routines 1/3 [⚙p_tidy]', 'triggers 0/1 []', 'events 1/1 [⏰p_tidy]'],
    },
    {
      name: 'unloaded lists count 0',
      n: node({}),
      filter: '',
      want: ['tables 0 []', 'views 0 []', 'routines 0 []', 'triggers 0 []', 'events 0 []'],
    },
  ])('$name', ({ n, filter, want }) => {
    expect(summary(n, filter)).toEqual(want)
  })

  it('marks unloaded lists and passes routine kinds on upper-cased', () => {
    const groups = treeGroups(node({ tables: null, routines: [{ name: 'f', kind: 'Function' }] }), '')
    expect(groups[0].unloaded).toBe(true)
    expect(groups[2].leaves[0]).toEqual({ name: 'f', icon: 'ƒ', kind: 'FUNCTION' })
  })
})

describe('context menus', () => {
  const none: MenuAbilities = {
    openTable: false,
    designTable: false,
    sqlTemplate: false,
    maintainTable: false,
    truncateTable: false,
    openExportDialog: false,
    openSyncDialog: false,
    openNewDatabase: false,
  }
  const every: MenuAbilities = Object.fromEntries(Object.keys(none).map((k) => [k, true])) as unknown as MenuAbilities
  const keys = (entries: MenuEntry[]): string =>
    entries.map((e) => (e.type === 'divider' ? '|' : e.children ? `${e.key}(${keys(e.children)})` : e.key)).join(' ')

  it.each([
    ['connection', connectionMenu(t), 'connect edit delete'],
    ['database, all there', databaseMenu(t, every), 'new refresh export sync | drop'],
    ['database, no dialogs yet', databaseMenu(t, none), 'refresh | drop'],
    [
      'table, all there',
      tableMenu(t, every),
      'browse design structure | tpl(tpl_select tpl_insert tpl_update tpl_delete tpl_count) ' +
        'maint(optimize check analyze repair) copyDdl sync truncate | drop',
    ],
    ['table, nothing of other parts', tableMenu(t, none), 'structure | copyDdl | drop'],
    ['view, all there', objectMenu('VIEW', t, every), 'browse | tpl(tpl_select tpl_insert tpl_update tpl_delete tpl_count) | view design sync delete'],
    ['view, nothing of other parts', objectMenu('VIEW', t, none), 'view design delete'],
    ['function', objectMenu('FUNCTION', t, every), 'view design sync delete'],
    ['procedure', objectMenu('PROCEDURE', t, every), 'view design sync delete'],
    ['trigger has no sync', objectMenu('TRIGGER', t, every), 'view design delete'],
    ['event has no sync', objectMenu('EVENT', t, every), 'view design delete'],
  ])('%s', (_, entries, want) => {
    expect(keys(entries)).toBe(want)
  })

  it('labels entries with their icons and message keys', () => {
    expect(databaseMenu(t, every).map((e) => e.label)).toEqual([
      '➕ db.newDatabase',
      '🔄 db.refresh',
      '📦 act.exportWizard',
      '🔄 sync.menu',
      undefined,
      '🗑 db.drop',
    ])
  })
})

describe('objects tab items and selection', () => {
  const items = objectItems(shop)
  const keysOf = (list: { key: string }[]) => list.map((i) => i.key)

  it('lists tables, views, routines, triggers and events keyed by type and name', () => {
    expect(keysOf(items)).toEqual([
      'table:orders',
      'table:Order_Items',
      'table:audit',
      'view:v_sales',
      'function:f_total',
      'procedure:p_tidy',
      'procedure:p_empty',
      'trigger:orders',
      'event:p_tidy',
    ])
  })

  it('follows the meta list for tables while it is not empty', () => {
    const meta = [{ name: 'z', comment: '', engine: 'InnoDB', rows: 1, dataLength: 1, createTime: '', updateTime: '', autoIncrement: null, locked: true }]
    expect(keysOf(objectItems(node({ tables: ['a'], meta })))).toEqual(['table:z'])
    expect(keysOf(objectItems(node({ tables: ['a'], meta: [] })))).toEqual(['table:a'])
    expect(objectItems(undefined)).toEqual([])
  })

  it.each([
    ['tables', ['table:orders', 'table:Order_Items', 'table:audit']],
    ['views', ['view:v_sales']],
    ['routines', ['function:f_total', 'procedure:p_tidy', 'procedure:p_empty']],
    ['all', keysOf(items)],
    ['anything else', keysOf(items)],
  ])('scope %s', (scope, want) => {
    expect(keysOf(scopedItems(items, scope))).toEqual(want)
  })

  it('filters without trimming', () => {
    expect(keysOf(shownItems(items, 'ORD'))).toEqual(['table:orders', 'table:Order_Items', 'trigger:orders'])
    expect(keysOf(shownItems(items, ' ord'))).toEqual([])
  })

  const shown = ['a', 'b', 'c', 'd', 'e']
  const start: Selection = { selected: null, selectedKeys: [], anchor: null }
  const click = (sel: Selection, key: string, mods = '') =>
    clickSelection(sel, key, shown, { shift: mods.includes('shift'), ctrl: mods.includes('ctrl') })

  it.each([
    { name: 'plain click selects one and anchors', run: () => click(start, 'b'), want: ['b', 'b', 'b'] },
    { name: 'shift without anchor selects only the clicked', run: () => click(start, 'c', 'shift'), want: ['c', 'c', 'c'] },
    { name: 'shift after a plain click selects the range', run: () => click(click(start, 'b'), 'd', 'shift'), want: ['d', 'b,c,d', 'b'] },
    { name: 'shift range works backwards', run: () => click(click(start, 'd'), 'a', 'shift'), want: ['a', 'a,b,c,d', 'd'] },
    {
      name: 'shift after ctrl starts at the ctrl-clicked item',
      run: () => click(click(click(start, 'a'), 'c', 'ctrl'), 'e', 'shift'),
      want: ['e', 'c,d,e', 'c'],
    },
    { name: 'ctrl adds', run: () => click(click(start, 'a'), 'c', 'ctrl'), want: ['c', 'a,c', 'c'] },
    { name: 'ctrl removes', run: () => click(click(click(start, 'a'), 'c', 'ctrl'), 'a', 'ctrl'), want: ['a', 'c', 'a'] },
    {
      name: 'shift with an anchor no longer shown acts as a plain click',
      run: () => click({ selected: 'x', selectedKeys: ['x'], anchor: 'x' }, 'b', 'shift'),
      want: ['b', 'b', 'b'],
    },
  ])('$name', ({ run, want }) => {
    const s = run()
    expect([s.selected, s.selectedKeys.join(','), s.anchor]).toEqual(want)
  })

  it('keeps a trigger and a table of one name apart', () => {
    const scoped = scopedItems(items, 'all')
    expect(focusedItem(scoped, 'trigger:orders')?.type).toBe('trigger')
    expect(focusedItem(scoped, 'table:orders')?.type).toBe('table')
    expect(focusedItem(scoped, 'event:p_tidy')?.type).toBe('event')
    expect(focusedItem(scopedItems(items, 'tables'), 'trigger:orders')).toBeUndefined()
  })

  it('counts only selected items the filter shows, and builds the sync preset from them', () => {
    const all = ['table:orders', 'view:v_sales', 'procedure:p_tidy', 'trigger:orders']
    const visible = shownItems(items, 'ord')
    const picked = selectedItems(visible, all)
    expect(keysOf(picked)).toEqual(['table:orders', 'trigger:orders'])
    expect(syncPreset(picked, undefined)).toEqual({ tables: ['orders'], views: [], routines: [] })
    expect(syncPreset(selectedItems(items, all), undefined)).toEqual({ tables: ['orders'], views: ['v_sales'], routines: ['p_tidy'] })
  })

  it.each([
    ['a focused trigger alone gives three empty lists', [], 'trigger:orders', { tables: [], views: [], routines: [] }],
    ['a focused function', [], 'function:f_total', { tables: [], views: [], routines: ['f_total'] }],
    ['nothing picked gives no preset', [], null, null],
  ])('sync: %s', (_, sel, focus, want) => {
    expect(syncPreset(selectedItems(items, sel as string[]), focusedItem(items, focus as string | null))).toEqual(want)
  })

  it('writes tile tooltips with the facts a table has', () => {
    const meta = { name: 'orders', comment: 'customer orders', engine: 'InnoDB', rows: 0, dataLength: 1536, createTime: '2026-01-01 10:00', updateTime: '', autoIncrement: null, locked: false }
    const [table] = objectItems(node({ tables: ['orders'], meta: [meta] }))
    const size = (n: number | null) => (n === null ? '—' : `${n} B`)
    expect(tileTooltip(table, t, size)).toEqual([
      'obj.tTable · orders',
      'customer orders',
      'meta.engine: InnoDB',
      'meta.rows: 0',
      'meta.dataLength: 1536 B',
      'meta.createTime: 2026-01-01 10:00',
    ])
    expect(tileTooltip(items[3], t, size)).toEqual(['obj.tView · v_sales'])
  })
})

describe('info panel type', () => {
  it.each([
    ['a name that is a table and a routine is a table', node({ tables: ['x'], routines: [{ name: 'x', kind: 'FUNCTION' }] }), 'x', 'table'],
    ['view before routine', node({ views: ['x'], routines: [{ name: 'x', kind: 'FUNCTION' }] }), 'x', 'view'],
    ['function in any case', node({ routines: [{ name: 'x', kind: 'function' }] }), 'x', 'function'],
    ['other routine kinds are procedures', node({ routines: [{ name: 'x', kind: '' }] }), 'x', 'procedure'],
    ['routine before trigger', node({ routines: [{ name: 'x', kind: 'PROCEDURE' }], triggers: [{ name: 'x', table: 't', timing: 'AFTER', event: 'DELETE' }] }), 'x', 'procedure'],
    ['trigger before event', node({ triggers: [{ name: 'x', table: 't', timing: 'AFTER', event: 'DELETE' }], events: ['x'] }), 'x', 'trigger'],
    ['event', node({ events: ['x'] }), 'x', 'event'],
    ['lists not loaded', node({}), 'x', 'object'],
  ])('%s', (_, n, name, want) => {
    expect(typeByPrecedence(n, name)).toBe(want)
  })

  it('takes the type the user picked from the selection key', () => {
    const both = node({ tables: ['orders'], triggers: [{ name: 'orders', table: 'orders', timing: 'BEFORE', event: 'INSERT' }] })
    expect(focusedObject(both, 'trigger:orders')).toEqual({ name: 'orders', type: 'trigger' })
    expect(focusedObject(both, 'table:orders')).toEqual({ name: 'orders', type: 'table' })
    expect(focusedObject(node({}), 'table:orders')).toEqual({ name: 'orders', type: 'object' })
    expect(focusedObject(both, 'orders')).toEqual({ name: 'orders', type: 'table' })
  })
})

describe('new-object templates', () => {
  it.each([
    ['VIEW', 'CREATE VIEW `my_view` AS\nSELECT * FROM `some_table`;'],
    ['FUNCTION', 'CREATE FUNCTION `my_function`(p INT)\nRETURNS INT\nDETERMINISTIC\nBEGIN\n  RETURN p;\nEND'],
    ['PROCEDURE', 'CREATE PROCEDURE `my_procedure`(IN p INT)\nBEGIN\n  SELECT p;\nEND'],
    ['TRIGGER', 'CREATE TRIGGER `my_trigger` BEFORE INSERT ON `some_table`\nFOR EACH ROW\nBEGIN\n  -- SET NEW.created_at = NOW();\nEND'],
    ['EVENT', 'CREATE EVENT `my_event`\nON SCHEDULE EVERY 1 DAY\nDO\nBEGIN\n  -- DELETE FROM `logs` WHERE created_at < NOW() - INTERVAL 30 DAY;\nEND'],
    ['TABLE', ''],
  ])('%s', (kind, want) => {
    expect(objectTemplate(kind)).toBe(want)
  })
})

describe('reading the head of a CREATE text', () => {
  it.each([
    ['CREATE VIEW `v` AS SELECT 1', { kind: 'VIEW', db: null, name: 'v', orReplace: false, definer: null }],
    [
      'CREATE ALGORITHM=UNDEFINED DEFINER=`vdb`@`127.0.0.1` SQL SECURITY DEFINER VIEW `s`.`v``q` AS select 1',
      { kind: 'VIEW', db: 's', name: 'v`q', orReplace: false, definer: 'vdb@127.0.0.1' },
    ],
    [
      'CREATE ALGORITHM = UNDEFINED DEFINER = `root` @`localhost` SQL SECURITY DEFINER VIEW `v` AS\nSELECT 1',
      { kind: 'VIEW', db: null, name: 'v', orReplace: false, definer: 'root@localhost' },
    ],
    ['-- note\n/* c */ create or replace definer=root@127.0.0.1 procedure p() select 1', { kind: 'PROCEDURE', db: null, name: 'p', orReplace: true, definer: 'root@127.0.0.1' }],
    ["CREATE DEFINER='u'@'%' FUNCTION 数据(a INT) RETURNS INT RETURN a", { kind: 'FUNCTION', db: null, name: '数据', orReplace: false, definer: 'u@%' }],
    ['CREATE DEFINER=CURRENT_USER() EVENT IF NOT EXISTS e ON SCHEDULE EVERY 1 DAY DO DO 1', { kind: 'EVENT', db: null, name: 'e', orReplace: false, definer: 'CURRENT_USER' }],
    ['CREATE AGGREGATE FUNCTION agg(x INT) RETURNS INT BEGIN RETURN 1; END', { kind: 'FUNCTION', db: null, name: 'agg', orReplace: false, definer: null }],
  ])('%s', (sql, want) => {
    expect(parseCreateHeader(sql)).toMatchObject(want)
  })

  it.each([
    ['DELIMITER $$\nCREATE PROCEDURE p() SELECT 1'],
    ['SELECT 1'],
    ['CREATE TABLE t (a INT)'],
    ['CREATE VIEW'],
    ['CREATE VIEW `unterminated AS SELECT 1'],
    [''],
  ])('gives null for %j', (sql) => {
    expect(parseCreateHeader(sql)).toBeNull()
  })

  it('reads what a trigger is on and where FOR EACH ROW ends', () => {
    const sql = 'CREATE DEFINER=`root`@`localhost` TRIGGER t1 BEFORE INSERT ON `s`.`t` FOR EACH ROW SET NEW.a = 1'
    const h = parseCreateHeader(sql)!
    expect(h.trigger).toMatchObject({ timing: 'BEFORE', event: 'INSERT', table: 't', hasOrder: false })
    expect(withPrecedes(sql, h, 'n`x')).toBe(
      'CREATE DEFINER=`root`@`localhost` TRIGGER t1 BEFORE INSERT ON `s`.`t` FOR EACH ROW PRECEDES `n``x` SET NEW.a = 1',
    )
    const ordered = 'CREATE TRIGGER t1 AFTER UPDATE ON t FOR EACH ROW FOLLOWS t0 SET @a = 1'
    expect(withPrecedes(ordered, parseCreateHeader(ordered)!, 'x')).toBe(ordered)
  })

  it('rewrites the keyword in place', () => {
    const sql = '  CREATE DEFINER=`u`@`%` EVENT e ON SCHEDULE EVERY 1 DAY DO DO 1'
    const h = parseCreateHeader(sql)!
    expect(withOrReplace(sql, h)).toBe('  CREATE OR REPLACE DEFINER=`u`@`%` EVENT e ON SCHEDULE EVERY 1 DAY DO DO 1')
    expect(asAlter(sql, h)).toBe('  ALTER DEFINER=`u`@`%` EVENT e ON SCHEDULE EVERY 1 DAY DO DO 1')
    const again = 'CREATE OR REPLACE VIEW v AS SELECT 1'
    expect(withOrReplace(again, parseCreateHeader(again)!)).toBe(again)
  })
})

describe('Copy CREATE statement', () => {
  it('writes what the server gave', async () => {
    const written: string[] = []
    await copyCreateStatement(async () => 'CREATE TABLE `t` (a INT)', async (s) => void written.push(s), 'empty')
    expect(written).toEqual(['CREATE TABLE `t` (a INT)'])
  })

  it('reports an empty answer as a failure and writes nothing', async () => {
    const written: string[] = []
    await expect(copyCreateStatement(async () => '  \n', async (s) => void written.push(s), 'no CREATE for t')).rejects.toBe('no CREATE for t')
    expect(written).toEqual([])
  })
})

describe('new-database choices', () => {
  const catalog = {
    charsets: [
      { charset: 'latin1', defaultCollation: 'latin1_swedish_ci' },
      { charset: 'utf8mb4', defaultCollation: 'utf8mb4_general_ci' },
    ],
    collations: [
      { collation: 'latin1_swedish_ci', charset: 'latin1' },
      { collation: 'latin1_bin', charset: 'latin1' },
      { collation: 'utf8mb4_bin', charset: 'utf8mb4' },
    ],
  }
  it('offers the server default first and the collations of the chosen character set', () => {
    expect(charsetChoices(catalog, 'Default').map((c) => c.value)).toEqual(['', 'latin1', 'utf8mb4'])
    expect(collationChoices(catalog, 'latin1', 'Default').map((c) => c.value)).toEqual(['', 'latin1_swedish_ci', 'latin1_bin'])
    expect(collationChoices(catalog, '', 'Default').map((c) => c.value)).toEqual([''])
    expect(defaultCollation(catalog, 'utf8mb4')).toBe('utf8mb4_general_ci')
    expect(defaultCollation(catalog, '')).toBe('')
  })
})
