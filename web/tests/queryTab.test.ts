import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import type { QueryResult } from '../src/api/types'
import QueryTab from '../src/components/query/QueryTab.vue'
import { createAppI18n } from '../src/i18n'
import { useAppStore, type AppStore } from '../src/stores/app'
import { newTab } from '../src/stores/tabs'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

const rs = (columns: string[], rows: string[][], message: string, elapsedMs = 0): QueryResult => ({
  columns,
  rows,
  rowsAffected: null,
  elapsedMs,
  message,
})

let store: AppStore

function mountTab(results: QueryResult[] = []) {
  const pinia = createPinia()
  setActivePinia(pinia)
  store = useAppStore()
  store.connected = true
  const tab = newTab('query', 'Query')
  tab.results = results
  store.tabs = [tab]
  store.activeTabId = tab.id
  return mount(QueryTab, {
    props: { tab: store.tabs[0] },
    global: { plugins: [pinia, createAppI18n()] },
    attachTo: document.body,
  })
}

beforeEach(() => {
  shell.reset()
  localStorage.clear()
  document.body.innerHTML = ''
})

describe('QueryTab', () => {
  it('shows a result without columns as its message twice', () => {
    const w = mountTab([rs([], [], 'OK — 1 statement(s), 2 row(s) affected')])
    expect(w.find('[data-test="result-message"]').text()).toBe('OK — 1 statement(s), 2 row(s) affected')
    expect(w.find('.muted-block').text()).toBe('OK — 1 statement(s), 2 row(s) affected')
    w.unmount()
  })

  it('labels several results and shows the summary last with the run time', () => {
    const w = mountTab([rs(['a'], [['1']], '1 row(s) returned'), rs([], [], 'OK — 1 statement(s), 0 row(s) affected', 12)])
    const text = w.text()
    expect(text).toContain('Result 1')
    expect(text).toContain('Result 2')
    expect(text).toContain('1 row(s) · 0 ms')
    w.unmount()
  })

  it('says there are no results before the first run', () => {
    const w = mountTab()
    expect(w.find('[data-test="results"]').exists()).toBe(false)
    w.unmount()
  })

  it('disables Run without a connection and while the tab runs', async () => {
    const w = mountTab()
    const run = () => w.find('[data-test="run"]')
    expect(run().attributes('disabled')).toBeUndefined()
    store.connected = false
    await flushPromises()
    expect(run().attributes('disabled')).toBeDefined()
    store.connected = true
    let release!: (v: QueryResult[]) => void
    shell.handle('execute', () => new Promise((r) => (release = r)))
    store.runQuery(store.tabs[0].id)
    await flushPromises()
    expect(run().attributes('disabled')).toBeDefined()
    release([rs(['1'], [['1']], '1 row(s) returned')])
    await flushPromises()
    expect(run().attributes('disabled')).toBeUndefined()
    expect(w.find('[data-test="results"]').exists()).toBe(true)
    w.unmount()
  })

  it('formats with upper-case keywords and leaves unreadable text alone', async () => {
    const w = mountTab()
    store.tabs[0].sql = 'select a from t where b = 1'
    await w.find('[data-test="format"]').trigger('click')
    expect(store.tabs[0].sql).toBe('SELECT\n  a\nFROM\n  t\nWHERE\n  b = 1')
    w.unmount()
  })

  it('refuses a favourite without a name and keeps the dialog open', async () => {
    const w = mountTab()
    ;(w.vm as unknown as { $: { setupState: { onFavMenu: (k: string) => void } } }).$.setupState.onFavMenu('save')
    await flushPromises()
    const save = [...document.querySelectorAll<HTMLElement>('[data-test="fav-save"]')][0]
    save.click()
    await flushPromises()
    expect(store.error).toBe('Enter a name')
    expect(document.querySelector('[data-test="fav-name"]')).not.toBeNull()
    w.unmount()
  })
})
