import { flushPromises, mount } from '@vue/test-utils'
import { NMessageProvider } from 'naive-ui'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import type { ImportProgress } from '../src/api/types'
import ImportDialog from '../src/components/transfer/ImportDialog.vue'
import {
  FAILURE_LIMIT,
  LOG_LIMIT,
  applyProgress,
  baseName,
  formatElapsed,
  percentOf,
  pushLogLine,
  type ImportFailure,
} from '../src/components/transfer/importDialog'
import { createAppI18n } from '../src/i18n'
import { useAppStore } from '../src/stores/app'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

const progress = (over: Partial<ImportProgress>): ImportProgress => ({
  done: 0,
  failed: 0,
  bytesDone: 0,
  bytesTotal: 0,
  current: '',
  status: 'executing',
  rows: 0,
  message: '',
  ...over,
})

describe('import dialog rules', () => {
  it('names the file, the percentage and the elapsed time', () => {
    expect(baseName('C:\\dumps\\shop.sql')).toBe('shop.sql')
    expect(baseName('/home/u/x/y.sql')).toBe('y.sql')
    expect(baseName('plain.sql')).toBe('plain.sql')
    expect(percentOf(null)).toBe(0)
    expect(percentOf(progress({ bytesDone: 10, bytesTotal: 0 }))).toBe(0)
    expect(percentOf(progress({ bytesDone: 1, bytesTotal: 3 }))).toBe(33)
    expect(percentOf(progress({ bytesDone: 2, bytesTotal: 3 }))).toBe(67)
    expect([formatElapsed(0), formatElapsed(59_999), formatElapsed(61_000), formatElapsed(3_725_000)]).toEqual([
      '0:00',
      '0:59',
      '1:01',
      '1:02:05',
    ])
  })

  it('keeps the latest log lines and the first failures', () => {
    const log: string[] = []
    for (let i = 0; i <= LOG_LIMIT; i++) pushLogLine(log, `line ${i}`)
    expect(log).toHaveLength(LOG_LIMIT)
    expect(log[0]).toBe('line 1')

    const t = (key: string, v?: Record<string, unknown>) => `${key} ${JSON.stringify(v)}`
    const failures: ImportFailure[] = []
    let leftOut = 0
    for (let i = 0; i < FAILURE_LIMIT + 3; i++) {
      leftOut += applyProgress(progress({ status: 'error', current: `s${i}`, message: 'm' }), [], failures, t)
    }
    expect(failures).toHaveLength(FAILURE_LIMIT)
    expect(failures[0]).toEqual({ stmt: 's0', msg: 'm' })
    expect(leftOut).toBe(3)
    const lines: string[] = []
    applyProgress(progress({ status: 'ok', current: 'INSERT …', rows: 5 }), lines, failures, t)
    applyProgress(progress({ status: 'executing', current: 'x' }), lines, failures, t)
    expect(lines).toEqual(['imp.logOk {"stmt":"INSERT …","rows":5}'])
  })
})

describe('ImportDialog', () => {
  const show = ref(false)
  const Host = defineComponent(() => () =>
    h(NMessageProvider, null, () =>
      h(ImportDialog, { show: show.value, 'onUpdate:show': (v: boolean) => (show.value = v) }),
    ),
  )
  let wrapper: ReturnType<typeof mount> | null = null
  const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel)

  beforeEach(async () => {
    shell.reset()
    const pinia = createPinia()
    setActivePinia(pinia)
    wrapper = mount(Host, { global: { plugins: [pinia, createAppI18n()] }, attachTo: document.body })
    show.value = true
    await flushPromises()
  })
  afterEach(() => {
    wrapper?.unmount()
    show.value = false
  })

  async function typePath(text: string) {
    const input = q<HTMLInputElement>('[data-test="import-path"] input')!
    input.value = text
    input.dispatchEvent(new Event('input', { bubbles: true }))
    await flushPromises()
  }

  it('asks for a file first', async () => {
    q('[data-test="import-start"]')!.click()
    await flushPromises()
    expect(useAppStore().error).toBe('Please choose a SQL file to import first')
    expect(shell.calls.some((c) => c.cmd === 'import_sql_file')).toBe(false)
  })

  it('imports into no database, shows progress and failures, and ignores late events', async () => {
    expect(q('[data-test="import-target"]')!.textContent).toContain('No database selected')
    let finish: (v: unknown) => void = () => {}
    shell.handle('import_sql_file', () => new Promise((resolve) => (finish = resolve)))
    await typePath('  /tmp/dumps/shop.sql ')
    q('[data-test="import-start"]')!.click()
    await flushPromises()
    expect(shell.calls.find((c) => c.cmd === 'import_sql_file')!.args).toEqual({
      path: '/tmp/dumps/shop.sql',
      db: null,
      toMysql: false,
    })
    shell.emit('import-progress', progress({ status: 'ok', done: 1, current: 'CREATE TABLE t', bytesDone: 50, bytesTotal: 200 }))
    shell.emit('import-progress', progress({ status: 'error', done: 1, failed: 1, current: 'INSERT INTO t VALUES (1)', message: 'Duplicate entry', bytesDone: 100, bytesTotal: 200 }))
    await flushPromises()
    expect(q('[data-test="import-progress"]')!.textContent).toContain('50%')
    const log = q('[data-test="import-log"]')!.textContent!
    expect(log).toContain('Importing shop.sql')
    expect(log).toContain('✗ INSERT INTO t VALUES (1): Duplicate entry')

    finish({ done: 1, failed: 1, total: 2, rowsAffected: 0, cancelled: false, logPath: '/data/logs/import-failures-x.log' })
    await flushPromises()
    shell.emit('import-progress', progress({ status: 'error', failed: 9, current: 'late', message: 'late' }))
    await flushPromises()
    expect(q('[data-test="import-log"]')!.textContent).toContain('Import finished · 1 ok, 1 failed, 2 total, 0 rows affected')
    expect(q('[data-test="import-log"]')!.textContent).not.toContain('late')
    expect(useAppStore().status).toBe('Imported shop.sql')

    q('[data-test="import-failed"]')!.click()
    await flushPromises()
    const failures = q('[data-test="import-failures"]')!.textContent!
    expect(failures).toContain('INSERT INTO t VALUES (1)')
    expect(failures).toContain('Failure log saved: /data/logs/import-failures-x.log')
    q('[data-test="import-open-log"]')!.click()
    await flushPromises()
  })

  it('stops a running import and reports a rejected one', async () => {
    let fail: (e: unknown) => void = () => {}
    shell.handle('import_sql_file', () => new Promise((_, reject) => (fail = reject)))
    shell.handle('cancel_import', () => null)
    await typePath('/x/a.sql')
    q('[data-test="import-start"]')!.click()
    await flushPromises()
    q('[data-test="import-stop"]')!.click()
    await flushPromises()
    expect(shell.calls.some((c) => c.cmd === 'cancel_import')).toBe(true)
    expect(q('[data-test="import-stop"]')!.textContent).toContain('Stopping…')
    fail('not connected')
    await flushPromises()
    expect(useAppStore().error).toBe('not connected')
    expect(q('[data-test="import-log"]')!.textContent).toContain('✗ a.sql: not connected')
    expect(q('[data-test="import-stop"]')).toBeNull()
  })
})
