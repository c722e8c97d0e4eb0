import { flushPromises, mount } from '@vue/test-utils'
import { NMessageProvider } from 'naive-ui'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import type { ExportProgress } from '../src/api/types'
import ExportDialog from '../src/components/transfer/ExportDialog.vue'
import {
  collectSelection,
  exportFileName,
  exportStamp,
  formatElapsed,
  formatExportSize,
  joinExportPath,
  LOG_LIMIT,
  parseRowLimit,
  percent,
  progressLine,
  pushLogLine,
  selectionCounter,
} from '../src/components/transfer/exportDialog'
import { createAppI18n } from '../src/i18n'
import { useAppStore } from '../src/stores/app'
import { newDatabaseNode } from '../src/stores/connection'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

function englishI18n() {
  const i18n = createAppI18n()
  i18n.global.locale.value = 'en'
  return i18n
}
const en = englishI18n().global.t as (k: string, v?: Record<string, unknown>) => string

describe('export dialog helpers', () => {
  it('names files by the local time and keeps a typed name', () => {
    const when = new Date(2025, 2, 3, 14, 5, 9)
    expect(exportStamp(when)).toBe('20250303_140509')
    const cases: [string, string][] = [
      ['dump.SQL', 'dump.SQL'],
      ['  dump  ', 'dump.sql'],
      ['', 'sales_20250303_140509.sql'],
      ['   ', 'sales_20250303_140509.sql'],
      ['a.sql.bak', 'a.sql.bak.sql'],
    ]
    for (const [typed, want] of cases) expect(exportFileName(typed, 'sales', when), typed).toBe(want)
  })

  it('joins the folder and name with the folder’s own separator', () => {
    const cases: [string, string][] = [
      ['C:\\Users\\me\\', 'C:\\Users\\me\\d.sql'],
      ['C:\\Users\\me', 'C:\\Users\\me\\d.sql'],
      ['/home/me', '/home/me/d.sql'],
      ['/home/me/ ', '/home/me/d.sql'],
    ]
    for (const [dir, want] of cases) expect(joinExportPath(dir, 'd.sql')).toBe(want)
  })

  it('reads a row limit only when it is a positive leading integer', () => {
    const cases: [string, number | null][] = [
      ['', null],
      ['0', null],
      ['-5', null],
      ['abc', null],
      ['25abc', 25],
      ['  +7 rows', 7],
      ['1e3', 1],
    ]
    for (const [text, want] of cases) expect(parseRowLimit(text), text).toBe(want)
  })

  it('formats sizes, times and percentages', () => {
    expect([0, 1023, 1024, 1536, 1048576, 5 * 1024 ** 3].map(formatExportSize)).toEqual([
      '0 B',
      '1023 B',
      '1.0 KB',
      '1.5 KB',
      '1.0 MB',
      '5.00 GB',
    ])
    expect([0, 59_999, 61_000, 3_600_000, 3_725_000].map(formatElapsed)).toEqual([
      '0:00',
      '0:59',
      '1:01',
      '1:00:00',
      '1:02:05',
    ])
    expect([percent(0, 0), percent(1, 3), percent(2, 3), percent(3, 3)]).toEqual([0, 33, 67, 100])
  })

  it('counts and collects only what the filter shows', () => {
    const tables = [
      { name: 'orders', checked: true },
      { name: 'Order_items', checked: false },
      { name: 'users', checked: true },
    ]
    const views = [{ name: 'v_orders', checked: true }]
    const routines = [{ name: 'p_order', kind: 'PROCEDURE', checked: true }]
    expect(selectionCounter([tables, views, routines], '')).toBe('4/5')
    expect(selectionCounter([tables, views, routines], 'order')).toBe('3/4')
    expect(collectSelection(tables, views, routines, 'order')).toEqual({
      tables: ['orders'],
      views: ['v_orders'],
      routines: [{ name: 'p_order', kind: 'PROCEDURE' }],
    })
  })

  it('keeps the last thousand log lines', () => {
    const lines: string[] = []
    for (let i = 0; i < LOG_LIMIT + 5; i++) pushLogLine(lines, `l${i}`)
    expect(lines.length).toBe(LOG_LIMIT)
    expect(lines[0]).toBe('l5')
  })

  it('turns progress into log lines', () => {
    const p = (status: string, kind: string, rows = 0, message = ''): ExportProgress => ({
      done: 1,
      total: 2,
      current: 'x',
      kind,
      rows,
      status,
      message,
    })
    expect(progressLine(p('done', 'table', 42), en)).toBe('✓ table x (42 rows)')
    expect(progressLine(p('done', 'procedure'), en)).toBe('✓ procedure x')
    expect(progressLine(p('error', 'view', 0, 'boom'), en)).toBe('✗ x: boom')
    expect(progressLine(p('merging', ''), en)).toBe('Merging export parts…')
    expect(progressLine(p('exporting', 'table'), en)).toBeNull()
    expect(progressLine(p('finished', ''), en)).toBeNull()
  })
})

describe('ExportDialog', () => {
  const show = ref(false)
  const db = ref('shop')
  let wrapper: ReturnType<typeof mount> | null = null

  const Host = defineComponent(() => () =>
    h(NMessageProvider, null, () =>
      h(ExportDialog, { show: show.value, db: db.value, 'onUpdate:show': (v: boolean) => (show.value = v) }),
    ),
  )
  const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel)
  const click = async (sel: string) => {
    q<HTMLElement>(sel)!.click()
    await flushPromises()
  }
  const log = () => [...document.querySelectorAll('[data-test="exp-log"] > div')].map((d) => d.textContent?.trim())
  const setInput = async (test: string, value: string) => {
    const el = q<HTMLInputElement>(`[data-test="${test}"] input`)!
    el.value = value
    el.dispatchEvent(new Event('input'))
    await flushPromises()
  }

  beforeEach(async () => {
    shell.reset()
    const pinia = createPinia()
    setActivePinia(pinia)
    const store = useAppStore()
    const node = newDatabaseNode('shop')
    node.tables = ['orders', 'users']
    node.views = ['v_orders']
    node.routines = [
      { name: 'f_total', kind: 'FUNCTION' },
      { name: 'p_clean', kind: 'PROCEDURE' },
    ]
    store.databases = [node]
    wrapper = mount(Host, { global: { plugins: [pinia, englishI18n()] }, attachTo: document.body })
    show.value = true
    await flushPromises()
  })

  afterEach(() => {
    wrapper?.unmount()
    show.value = false
  })

  it('exports the ticked objects and reports the run in its log', async () => {
    expect(q('[data-test="exp-counter"]')!.textContent).toBe('5/5')
    expect(q<HTMLInputElement>('[data-test="exp-location"] input')!.value).toBe('/home/user/Downloads')
    expect(q<HTMLInputElement>('[data-test="exp-filename"] input')!.value).toMatch(/^shop_\d{8}_\d{6}\.sql$/)

    let answer!: (v: unknown) => void
    shell.handle('export_dump', () => new Promise((resolve) => (answer = resolve)))
    await setInput('exp-filename', 'backup')
    await setInput('exp-rowlimit', '25abc')
    await click('[data-test="exp-start"]')
    expect(shell.calls.at(-1)).toEqual({
      cmd: 'export_dump',
      args: {
        db: 'shop',
        path: '/home/user/Downloads/backup.sql',
        tables: ['orders', 'users'],
        views: ['v_orders'],
        routines: [
          { name: 'f_total', kind: 'FUNCTION' },
          { name: 'p_clean', kind: 'PROCEDURE' },
        ],
        rowLimit: 25,
      },
    })
    expect(q('[data-test="exp-stop"]')).not.toBeNull()

    const msg = (status: string, current: string, kind: string, extra: Partial<ExportProgress> = {}) => ({
      done: 1,
      total: 5,
      current,
      kind,
      rows: 0,
      status,
      message: '',
      ...extra,
    })
    shell.emit('export-progress', msg('done', 'orders', 'table', { rows: 3 }))
    shell.emit('export-progress', msg('error', 'users', 'table', { message: 'denied' }))
    shell.emit('export-progress', msg('merging', '', ''))
    await flushPromises()
    expect(q('[data-test="exp-progress"]')!.textContent).toContain('20%')
    answer({ size: 2048, done: 4, failed: 1, total: 5, cancelled: false, logPath: '/logs/export-failures-1.log' })
    await flushPromises()
    expect(log()).toEqual([
      'Exporting database shop, 5 object(s)',
      '✓ table orders (3 rows)',
      '✗ users: denied',
      'Merging export parts…',
      'Export finished · /home/user/Downloads/backup.sql (2.0 KB) · 1 failed',
      'Failure log saved: /logs/export-failures-1.log',
    ])
    const styled = [...document.querySelectorAll<HTMLElement>('[data-test="exp-log"] > div')].filter((d) => d.style.color)
    expect(styled.map((d) => d.textContent)).toEqual(['✗ users: denied'])
    expect(useAppStore().status).toBe('Exported to /home/user/Downloads/backup.sql')
    // Progress after the run has ended is ignored.
    shell.emit('export-progress', msg('error', 'late', 'table', { message: 'x' }))
    await flushPromises()
    expect(log().length).toBe(6)

    await click('[data-test="exp-view-failures"]')
    expect(q('[data-test="exp-failures"]')!.textContent).toContain('Failures (1)')
    expect(q('[data-test="exp-failures"]')!.textContent).toContain('✗ denied')
  })

  it('exports nothing hidden by the filter, and nothing at all when nothing is ticked', async () => {
    shell.handle('export_dump', () => ({ size: 1, done: 1, failed: 0, total: 1, cancelled: false, logPath: null }))
    await setInput('exp-filter', 'ORDERS')
    expect(q('[data-test="exp-counter"]')!.textContent).toBe('2/2')
    await click('[data-test="exp-start"]')
    const args = shell.calls.find((c) => c.cmd === 'export_dump')!.args!
    expect([args.tables, args.views, args.routines, args.rowLimit]).toEqual([['orders'], ['v_orders'], [], null])

    shell.calls.length = 0
    await click('[data-test="exp-none"]')
    expect(q('[data-test="exp-counter"]')!.textContent).toBe('0/2')
    await setInput('exp-filter', '')
    expect(q('[data-test="exp-counter"]')!.textContent).toBe('3/5')
    await setInput('exp-filter', 'orders')
    await click('[data-test="exp-start"]')
    expect(shell.calls.some((c) => c.cmd === 'export_dump')).toBe(false)
  })

  it('asks for a location, stops on request and shows a failed export', async () => {
    await setInput('exp-location', '  ')
    await click('[data-test="exp-start"]')
    expect(useAppStore().error).toBe('Please choose an export location first')

    await setInput('exp-location', 'C:\\dumps\\')
    let fail!: (e: unknown) => void
    shell.handle('export_dump', () => new Promise((_, reject) => (fail = reject)))
    shell.handle('cancel_export', () => null)
    await click('[data-test="exp-start"]')
    await click('[data-test="exp-stop"]')
    expect(shell.calls.some((c) => c.cmd === 'cancel_export')).toBe(true)
    expect(q('[data-test="exp-stop"]')!.textContent).toContain('Stopping…')
    fail('cannot write C:\\dumps\\x.sql: No space left on device (os error 28)')
    await flushPromises()
    expect(useAppStore().error).toBe('cannot write C:\\dumps\\x.sql: No space left on device (os error 28)')
    expect(log().at(-1)).toMatch(/^✗ shop_\d{8}_\d{6}\.sql: cannot write/)
    expect(q('[data-test="exp-stop"]')).toBeNull()
  })
})
