import { describe, expect, it, vi } from 'vitest'
import { buildPaletteEntries, filterPaletteEntries, type PaletteSource } from '../src/palette'
import type { UiOpeners } from '../src/ui'

const t = (key: string) => `«${key}»`

const allOpeners = (): UiOpeners => ({
  openConnDialog: vi.fn(),
  openNewDatabase: vi.fn(),
  openExportDialog: vi.fn(),
  openImportDialog: vi.fn(),
  openSyncDialog: vi.fn(),
  openAbout: vi.fn(),
  openAiSettings: vi.fn(),
  openFeedback: vi.fn(),
})

function source(over: Partial<PaletteSource> = {}): PaletteSource {
  return {
    connected: false,
    currentDb: null,
    databases: [],
    newQueryTab: vi.fn(),
    openMonitor: vi.fn(),
    openUsers: vi.fn(),
    toggleTheme: vi.fn(),
    openObjects: vi.fn(),
    openTable: vi.fn(),
    ...over,
  }
}

const keys = (src: PaletteSource, ui = allOpeners()) => buildPaletteEntries(src, ui, t).map((e) => e.key)

describe('palette entries', () => {
  it.each([
    ['not connected', source(), ['newq', 'newconn', 'ai', 'theme', 'about']],
    [
      'connected without a current database',
      source({ connected: true, databases: [{ name: 'app', tables: null }] }),
      ['newdb', 'import', 'newq', 'newconn', 'ai', 'theme', 'about', 'monitor', 'users', 'db:app'],
    ],
    [
      'connected with a current database and loaded tables',
      source({
        connected: true,
        currentDb: 'app',
        databases: [
          { name: 'app', tables: ['orders', 'users'] },
          { name: 'mysql', tables: null },
        ],
      }),
      ['newdb', 'export', 'import', 'newq', 'newconn', 'ai', 'theme', 'about', 'monitor', 'users', 'db:app', 't:app.orders', 't:app.users', 'db:mysql'],
    ],
  ])('%s', (_, src, want) => {
    expect(keys(src)).toEqual(want)
  })

  it('leaves out entries whose dialog is not part of the page', () => {
    const ui: UiOpeners = { openConnDialog: vi.fn() }
    expect(keys(source({ connected: true, currentDb: 'app' }), ui)).toEqual(['newq', 'newconn', 'theme', 'monitor', 'users'])
  })

  it('runs the action each entry names', () => {
    const ui = allOpeners()
    const src = source({ connected: true, currentDb: 'app', databases: [{ name: 'app', tables: ['orders'] }] })
    const entries = buildPaletteEntries(src, ui, t)
    const run = (key: string) => entries.find((e) => e.key === key)!.run()
    run('export')
    run('import')
    run('db:app')
    run('t:app.orders')
    run('theme')
    run('newq')
    expect(ui.openExportDialog).toHaveBeenCalledWith('app')
    expect(ui.openImportDialog).toHaveBeenCalledOnce()
    expect(src.openObjects).toHaveBeenCalledWith('app')
    expect(src.openTable).toHaveBeenCalledWith('app', 'orders')
    expect(src.toggleTheme).toHaveBeenCalledOnce()
    expect(src.newQueryTab).toHaveBeenCalledOnce()
  })

  it('labels and hints come from the catalogue, names from the server', () => {
    const [db, table] = buildPaletteEntries(
      source({ databases: [{ name: 'Shop', tables: ['Orders'] }] }),
      { openConnDialog: vi.fn() },
      t,
    ).slice(-2)
    expect([db.label, db.hint, db.icon]).toEqual(['Shop', '«top.database»', '🗄'])
    expect([table.label, table.hint, table.icon]).toEqual(['Shop.Orders', '«side.tables»', '▦'])
  })
})

describe('palette filtering', () => {
  const entries = buildPaletteEntries(
    source({
      connected: true,
      databases: [
        { name: 'Sales', tables: ['orders', 'order_items'] },
        { name: 'hr', tables: null },
      ],
    }),
    allOpeners(),
    t,
  )
  it.each([
    ['', entries.length],
    ['   ', entries.length],
    ['ORDER', 2],
    ['  sales.Ord ', 2],
    ['sales', 3],
    ['nothing-matches', 0],
  ])('query %j keeps %i entries', (q, n) => {
    expect(filterPaletteEntries(entries, q)).toHaveLength(n)
  })

  it('shows at most 200 entries', () => {
    const many = buildPaletteEntries(
      source({ databases: [{ name: 'big', tables: Array.from({ length: 300 }, (_, i) => `t${i}`) }] }),
      allOpeners(),
      t,
    )
    expect(many.length).toBeGreaterThan(200)
    expect(filterPaletteEntries(many, '')).toHaveLength(200)
    expect(filterPaletteEntries(many, '')[0].key).toBe('newq')
  })
})
