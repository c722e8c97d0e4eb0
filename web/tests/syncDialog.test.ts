import { describe, expect, it } from 'vitest'
import {
  appendLogLine,
  buildSyncEntries,
  buildSyncRequest,
  defaultSyncTarget,
  formatElapsed,
  parseRowLimit,
  progressPercent,
  shownEntries,
  syncChoiceProblem,
  type SyncChoice,
} from '../src/components/transfer/syncDialog'

const node = {
  tables: ['orders', 'order_items', 'users'],
  views: ['v_orders'],
  routines: [
    { name: 'total', kind: 'FUNCTION' },
    { name: 'refill', kind: 'PROCEDURE' },
  ],
}

const conn = (name: string) => ({ name, host: 'h', port: 3306, user: 'u', passwordEnc: '', defaultDb: '' })

function choice(over: Partial<SyncChoice> = {}): SyncChoice {
  return {
    db: 'shop',
    targetConn: 'b',
    targetDb: ' shop_copy ',
    createTarget: true,
    structureOnly: false,
    rowLimitText: '',
    filter: '',
    entries: buildSyncEntries(node, null),
    ...over,
  }
}

describe('sync dialog entries', () => {
  it('checks everything without a preset, only the preset names with one', () => {
    const all = buildSyncEntries(node, null)
    expect([...all.tables, ...all.views, ...all.routines].every((e) => e.checked)).toBe(true)
    const preset = buildSyncEntries(node, { tables: ['users'] })
    expect(preset.tables.map((e) => e.checked)).toEqual([false, false, true])
    expect(preset.views.every((e) => !e.checked) && preset.routines.every((e) => !e.checked)).toBe(true)
  })

  it('gives empty lists for a node the tree never loaded', () => {
    expect(buildSyncEntries({ tables: null, views: null, routines: null }, null)).toEqual({
      tables: [],
      views: [],
      routines: [],
    })
    expect(buildSyncEntries(undefined, null).tables).toEqual([])
  })

  it('filters by name ignoring case', () => {
    expect(shownEntries(buildSyncEntries(node, null).tables, ' ORDER ').map((e) => e.name)).toEqual([
      'orders',
      'order_items',
    ])
  })
})

describe('sync request', () => {
  it('sends only checked entries the filter shows, trims the target database', () => {
    const entries = buildSyncEntries(node, null)
    entries.tables[0].checked = false
    expect(buildSyncRequest(choice({ entries, filter: 'o' }))).toEqual({
      sourceDb: 'shop',
      targetConn: 'b',
      targetDb: 'shop_copy',
      createTarget: true,
      tables: ['order_items'],
      views: ['v_orders'],
      routines: [{ name: 'total', kind: 'FUNCTION' }],
      structureOnly: false,
      rowLimit: null,
    })
  })

  it.each([
    ['', null],
    ['abc', null],
    ['0', null],
    ['-3', null],
    ['12abc', 12],
    [' 7', 7],
    ['+5', 5],
  ])('row limit %j reads as %j', (text, want) => {
    expect(parseRowLimit(text)).toBe(want)
    expect(buildSyncRequest(choice({ rowLimitText: text })).rowLimit).toBe(want)
  })

  it('sends no row limit with structure only', () => {
    expect(buildSyncRequest(choice({ rowLimitText: '10', structureOnly: true })).rowLimit).toBeNull()
  })

  it.each([
    ['nothing checked', choice({ filter: 'zzz' }), 'sync.noObjects'],
    ['no target', choice({ targetConn: '' }), 'sync.noTarget'],
    ['blank target database', choice({ targetDb: '   ' }), 'sync.noTargetDb'],
    ['ready', choice(), null],
  ])('%s', (_, c, want) => {
    expect(syncChoiceProblem(c)).toBe(want)
  })
})

describe('sync dialog helpers', () => {
  it.each([
    [[conn('a'), conn('b')], 'a', 'b'],
    [[conn('a')], 'a', 'a'],
    [[], null, null],
    [[conn('a'), conn('b')], null, 'a'],
  ])('default target of %j with %j active is %j', (list, active, want) => {
    expect(defaultSyncTarget(list, active)).toBe(want)
  })

  it.each([
    [5_000, '0:05'],
    [727_000, '12:07'],
    [3_723_000, '1:02:03'],
    [999, '0:00'],
  ])('%i ms reads %s', (ms, want) => {
    expect(formatElapsed(ms)).toBe(want)
  })

  it('keeps the newest 1000 log lines', () => {
    let lines: string[] = []
    for (let i = 0; i < 1200; i++) lines = appendLogLine(lines, `l${i}`)
    expect(lines).toHaveLength(1000)
    expect(lines[0]).toBe('l200')
    expect(lines[999]).toBe('l1199')
  })

  it.each([
    [null, 0],
    [{ done: 0, total: 0 }, 0],
    [{ done: 1, total: 3 }, 33],
    [{ done: 2, total: 3 }, 67],
  ])('progress %j is %i %', (p, want) => {
    expect(progressPercent(p)).toBe(want)
  })
})
