import { flushPromises, mount } from '@vue/test-utils'
import type { DataTableColumn } from 'naive-ui'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, type PropType, type VNodeChild } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import MonitorTab from '../src/components/admin/MonitorTab.vue'
import {
  columnWidth,
  createAutoRefresh,
  FREE_COLUMN_MIN_WIDTH,
  KILL_COLUMN_WIDTH,
  ROW_NUMBER_WIDTH,
  type Clock,
} from '../src/components/admin/monitor'
import { createAppI18n } from '../src/i18n'
import { useAppStore, type AppStore } from '../src/stores/app'
import { newTab } from '../src/stores/tabs'

// naive-ui's virtual list asks for media queries, which jsdom lacks.
vi.hoisted(() => {
  window.matchMedia ??= (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener() {},
      removeEventListener() {},
      addListener() {},
      removeListener() {},
      dispatchEvent: () => false,
    }) as MediaQueryList
})

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

// A clock whose one interval runs when the test says so.
function manualClock() {
  let fn: (() => void) | null = null
  const clock: Clock & { tick(): void; armed(): boolean } = {
    setInterval: (f) => ((fn = f), 1),
    clearInterval: () => (fn = null),
    tick: () => fn?.(),
    armed: () => fn !== null,
  }
  return clock
}

function deferred() {
  let resolve!: () => void
  const promise = new Promise<void>((r) => (resolve = r))
  return { promise, resolve }
}

describe('process list column widths', () => {
  it('fit the server process list into the workspace of a 1280-pixel window, the statement text taking the rest', () => {
    const names = ['Id', 'User', 'Host', 'db', 'Command', 'Time', 'State', 'Info', 'Progress']
    const killAndRowNumber = KILL_COLUMN_WIDTH + ROW_NUMBER_WIDTH
    const fixed = names.map(columnWidth).reduce<number>((sum, w) => sum + (w ?? FREE_COLUMN_MIN_WIDTH), killAndRowNumber)
    expect(columnWidth('Info')).toBeNull()
    expect(columnWidth('INFO')).toBeNull()
    // 1280 less the sidebar (270) and the info panel (250) at their first
    // widths, their drag handles and the tab's padding.
    expect(fixed).toBeLessThanOrEqual(720)
  })
})

describe('auto refresh schedule', () => {
  it('skips a tick while the previous load is under way, then loads again', async () => {
    const clock = manualClock()
    const pending: ReturnType<typeof deferred>[] = []
    const load = vi.fn(() => {
      const d = deferred()
      pending.push(d)
      return d.promise
    })
    const schedule = createAutoRefresh(load, () => false, 3000, clock)
    schedule.start()
    clock.tick()
    clock.tick()
    clock.tick()
    expect(load).toHaveBeenCalledTimes(1)
    pending[0].resolve()
    await flushPromises()
    clock.tick()
    expect(load).toHaveBeenCalledTimes(2)
  })

  it('skips a tick while another load reports busy', () => {
    const clock = manualClock()
    let busy = true
    const load = vi.fn(() => Promise.resolve())
    createAutoRefresh(load, () => busy, 3000, clock).start()
    clock.tick()
    expect(load).not.toHaveBeenCalled()
    busy = false
    clock.tick()
    expect(load).toHaveBeenCalledTimes(1)
  })

  it('keeps ticking after a failed load and stops on stop', async () => {
    const clock = manualClock()
    const load = vi.fn(() => Promise.reject('gone'))
    const schedule = createAutoRefresh(load, () => false, 3000, clock)
    schedule.start()
    clock.tick()
    await flushPromises()
    clock.tick()
    expect(load).toHaveBeenCalledTimes(2)
    schedule.stop()
    expect([schedule.running, clock.armed()]).toEqual([false, false])
  })
})

const result = (columns: string[], rows: string[][]) => ({ columns, rows, rowsAffected: null, elapsedMs: 0, message: '' })

const ANSWERS: Record<string, ReturnType<typeof result>> = {
  'SHOW FULL PROCESSLIST': result(
    ['Id', 'User', 'Info'],
    [
      ['11', 'root', 'SHOW FULL PROCESSLIST'],
      ['NULL', 'system user', 'NULL'],
      ['12', 'app', 'NULL'],
    ],
  ),
  'SHOW GLOBAL STATUS': result(['Variable_name', 'Value'], [['Uptime', '99']]),
  'SHOW GLOBAL VARIABLES': result(['Variable_name', 'Value'], [['version', '10.11']]),
}

// jsdom lays nothing out, so the virtual table would draw no rows; this one
// draws every row through the same column definitions.
const PlainTable = defineComponent({
  name: 'DataTable',
  props: {
    columns: { type: Array as PropType<DataTableColumn<{ key: number }>[]>, required: true },
    data: { type: Array as PropType<{ key: number }[]>, required: true },
  },
  setup: (props) => () =>
    h(
      'table',
      props.data.map((row) =>
        h(
          'tr',
          props.columns.map((c) => h('td', [('render' in c && c.render ? c.render(row, 0) : '') as VNodeChild])),
        ),
      ),
    ),
})

let store: AppStore
let sent: string[]

function mountMonitor() {
  const pinia = createPinia()
  setActivePinia(pinia)
  store = useAppStore()
  store.connected = true
  return mount(MonitorTab, {
    props: { tab: newTab('monitor', 'Monitor') },
    global: { plugins: [pinia, createAppI18n()], stubs: { DataTable: PlainTable } },
    attachTo: document.body,
  })
}

beforeEach(() => {
  vi.useFakeTimers()
  shell.reset()
  sent = []
  shell.handle('execute', (args) => {
    const sql = String(args?.sql)
    sent.push(sql)
    if (sql.startsWith('KILL')) return [result([], [])]
    return [ANSWERS[sql]]
  })
})

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

const click = async (w: ReturnType<typeof mountMonitor>, test: string) => {
  await w.find(`[data-test="${test}"]`).trigger('click')
  await flushPromises()
}

describe('MonitorTab', () => {
  it('loads the process list once on opening, with kill buttons only for numeric ids', async () => {
    const w = mountMonitor()
    await flushPromises()
    expect(sent).toEqual(['SHOW FULL PROCESSLIST'])
    expect(w.findAll('[data-test="mon-kill"]')).toHaveLength(2)
    expect(w.find('[data-test="mon-count"]').text()).toBe('3 row(s)')
    expect(shell.calls.find((c) => c.cmd === 'execute')?.args?.db).toBeNull()
  })

  it('kills after Yes and reloads the processes; asks nothing and sends nothing on No', async () => {
    const w = mountMonitor()
    await flushPromises()
    shell.dialogAnswers.ask = false
    await w.findAll('[data-test="mon-kill"]')[1].trigger('click')
    await flushPromises()
    expect(sent).toEqual(['SHOW FULL PROCESSLIST'])
    shell.dialogAnswers.ask = true
    await w.findAll('[data-test="mon-kill"]')[1].trigger('click')
    await flushPromises()
    expect(sent.slice(1)).toEqual(['KILL 12', 'SHOW FULL PROCESSLIST'])
    expect(store.status).toBe('Process 12 killed')
  })

  it('auto refresh reloads the section shown at each tick', async () => {
    const w = mountMonitor()
    await flushPromises()
    await w.findComponent({ name: 'Switch' }).vm.$emit('update:value', true)
    vi.advanceTimersByTime(3000)
    await flushPromises()
    expect(sent).toEqual(['SHOW FULL PROCESSLIST', 'SHOW FULL PROCESSLIST'])
    await click(w, 'mon-variables')
    vi.advanceTimersByTime(3000)
    await flushPromises()
    expect(sent.slice(2)).toEqual(['SHOW GLOBAL VARIABLES', 'SHOW GLOBAL VARIABLES'])
  })

  it('auto refresh skips ticks while a load hangs', async () => {
    const w = mountMonitor()
    await flushPromises()
    const slow = deferred()
    shell.handle('execute', async (args) => {
      sent.push(String(args?.sql))
      await slow.promise
      return [ANSWERS['SHOW FULL PROCESSLIST']]
    })
    await w.findComponent({ name: 'Switch' }).vm.$emit('update:value', true)
    for (let i = 0; i < 5; i++) {
      vi.advanceTimersByTime(3000)
      await flushPromises()
    }
    expect(sent).toHaveLength(2)
    slow.resolve()
    await flushPromises()
    vi.advanceTimersByTime(3000)
    await flushPromises()
    expect(sent).toHaveLength(3)
  })

  it('auto refresh stops when the tab closes and when the connection ends', async () => {
    const first = mountMonitor()
    await flushPromises()
    await first.findComponent({ name: 'Switch' }).vm.$emit('update:value', true)
    first.unmount()
    vi.advanceTimersByTime(30000)
    await flushPromises()
    expect(sent).toHaveLength(1)

    sent = []
    const second = mountMonitor()
    await flushPromises()
    await second.findComponent({ name: 'Switch' }).vm.$emit('update:value', true)
    store.connected = false
    await flushPromises()
    vi.advanceTimersByTime(30000)
    await flushPromises()
    expect(sent).toEqual(['SHOW FULL PROCESSLIST'])
    expect(vi.getTimerCount()).toBe(0)
  })

  it('filters the shown section and loads a section only on its first showing', async () => {
    const w = mountMonitor()
    await flushPromises()
    await w.find('[data-test="mon-filter"] input').setValue('APP')
    expect(w.find('[data-test="mon-count"]').text()).toBe('1 row(s)')
    await click(w, 'mon-status')
    await click(w, 'mon-processes')
    await click(w, 'mon-status')
    expect(sent).toEqual(['SHOW FULL PROCESSLIST', 'SHOW GLOBAL STATUS'])
    expect(w.find('[data-test="mon-count"]').text()).toBe('1 row(s)')
    await click(w, 'mon-processes')
    expect(w.find('[data-test="mon-count"]').text()).toBe('1 row(s)')
  })

  it('keeps the earlier result when a load fails and shows the failure in the error bar', async () => {
    const w = mountMonitor()
    await flushPromises()
    shell.handle('execute', () => {
      throw 'Lost connection to server'
    })
    await click(w, 'mon-refresh')
    expect(store.error).toBe('Lost connection to server')
    expect(w.find('[data-test="mon-count"]').text()).toBe('3 row(s)')
  })
})
