import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import ObjectsTab from '../src/components/catalog/ObjectsTab.vue'
import { createAppI18n } from '../src/i18n'
import { useAppStore, type AppStore } from '../src/stores/app'
import { newDatabaseNode } from '../src/stores/connection'
import { newTab, OBJ_VIEW_KEY, type TabRecord } from '../src/stores/tabs'
import { uiKey } from '../src/ui'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

let store: AppStore
let tab: TabRecord
let wrapper: ReturnType<typeof mount> | null = null

beforeEach(() => {
  shell.reset()
  localStorage.clear()
  const pinia = createPinia()
  setActivePinia(pinia)
  store = useAppStore()
  store.connected = true
  store.databases = [
    {
      ...newDatabaseNode('shop'),
      tables: ['tidy'],
      views: [],
      routines: [{ name: 'tidy', kind: 'PROCEDURE' }],
      triggers: [],
      events: ['tidy'],
      meta: [],
    },
  ]
  store.tabs = [{ ...newTab('objects', 'shop', 'shop'), view: 'grid' }]
  store.activeTabId = store.tabs[0].id
  tab = store.tabs[0]
  wrapper = mount(ObjectsTab, {
    props: { tab },
    global: { plugins: [pinia, createAppI18n()], provide: { [uiKey as symbol]: { openConnDialog: () => {} } } },
    attachTo: document.body,
  })
})
afterEach(() => {
  wrapper?.unmount()
  document.body.innerHTML = ''
})

const el = (test: string) => document.querySelector<HTMLButtonElement>(`[data-test="${test}"]`)!
const tile = (key: string) => document.querySelector<HTMLElement>(`[data-test="obj-tile"][data-key="${key}"]`)!
const enabled = () => ['obj-open', 'obj-design', 'obj-structure', 'obj-delete'].filter((t) => !el(t).disabled)

describe('objects tab', () => {
  it('enables the tool bar by the focused item: a procedure opens its definition read-only', async () => {
    expect(enabled()).toEqual([])
    tile('procedure:tidy').click()
    await flushPromises()
    expect(enabled()).toEqual(['obj-open', 'obj-design', 'obj-delete'])
    shell.handle('show_create', () => 'CREATE PROCEDURE tidy() SELECT 1')
    el('obj-open').click()
    await flushPromises()
    expect(store.activeTab()).toMatchObject({ kind: 'objectDef', objKind: 'PROCEDURE', objName: 'tidy', objReadonly: true })
  })

  it('drops the object the user picked among three of one name, and only after Yes', async () => {
    shell.handle('execute_write', () => ({}))
    shell.handle('list_tables', () => ['tidy'])
    shell.handle('list_objects', () => ({ views: [], routines: [{ name: 'tidy', kind: 'PROCEDURE' }], triggers: [], events: [] }))
    shell.handle('table_meta', () => [])
    tile('event:tidy').click()
    await flushPromises()
    shell.dialogAnswers.ask = false
    el('obj-delete').click()
    await flushPromises()
    expect(shell.calls.filter((c) => c.cmd === 'execute_write')).toEqual([])
    shell.dialogAnswers.ask = true
    el('obj-delete').click()
    await flushPromises()
    expect(shell.calls.filter((c) => c.cmd === 'execute_write').map((c) => c.args?.sql)).toEqual([
      'DROP EVENT IF EXISTS `shop`.`tidy`',
    ])
  })

  it('counts the scoped and shown items and remembers the chosen view for the next tabs', async () => {
    tab.filter = 'x'
    await flushPromises()
    expect(el('obj-count').textContent).toBe('3 item(s) (0 shown)')
    el('obj-view-list').click()
    await flushPromises()
    expect(tab.view).toBe('list')
    expect(localStorage.getItem(OBJ_VIEW_KEY)).toBe('list')
    el('obj-view-grid').click()
    expect(newTab('objects', 'x').view).toBe('grid')
  })
})
