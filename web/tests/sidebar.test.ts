// naive-ui keeps a shown menu only when it does not see jsdom; look like the webview.
import { vi } from 'vitest'
vi.hoisted(() => {
  Object.defineProperty(navigator, 'userAgent', { value: 'Mozilla/5.0 AppleWebKit/605.1.15', configurable: true })
})

import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import Sidebar from '../src/components/catalog/Sidebar.vue'
import { createAppI18n } from '../src/i18n'
import { defaultSettings, useAppStore, type AppStore } from '../src/stores/app'
import { newDatabaseNode } from '../src/stores/connection'
import { uiKey } from '../src/ui'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

let store: AppStore
let wrapper: ReturnType<typeof mount> | null = null

function mountSidebar() {
  const pinia = createPinia()
  setActivePinia(pinia)
  store = useAppStore()
  store.connected = true
  store.settings = defaultSettings()
  store.databases = [
    {
      ...newDatabaseNode('shop'),
      tables: ['orders'],
      views: [],
      routines: [{ name: 'calc', kind: 'function' }],
      triggers: [],
      events: [],
    },
    newDatabaseNode('fresh'),
  ]
  wrapper = mount(Sidebar, {
    global: { plugins: [pinia, createAppI18n()], provide: { [uiKey as symbol]: { openConnDialog: () => {} } } },
    attachTo: document.body,
  })
}

beforeEach(() => {
  shell.reset()
  mountSidebar()
})
afterEach(() => {
  wrapper?.unmount()
  document.body.innerHTML = ''
})

const q = (sel: string) => document.querySelector<HTMLElement>(sel)!
const dbRow = (name: string) => q(`[data-test="side-db"][data-db="${name}"]`)
const leaf = (kind: string, name: string) => q(`[data-test="side-leaf"][data-kind="${kind}"][data-name="${name}"]`)
const commands = () => shell.calls.map((c) => c.cmd)

async function rightClick(el: HTMLElement) {
  el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: 30, clientY: 30 }))
  await flushPromises()
  await new Promise((r) => requestAnimationFrame(() => r(null)))
  await flushPromises()
}

async function pick(label: string) {
  const item = [...document.querySelectorAll<HTMLElement>('.n-dropdown-option-body')].find((e) => e.textContent?.trim().endsWith(label))
  if (!item) throw new Error(`no menu entry ${label}`)
  item.click()
  await flushPromises()
}

describe('database tree', () => {
  it('loads a database once, tables then objects, and never again on re-expanding', async () => {
    const order: string[] = []
    shell.handle('list_tables', () => (order.push('tables'), ['t']))
    shell.handle('list_objects', () => (order.push('objects'), { views: [], routines: [], triggers: [], events: [] }))
    dbRow('fresh').click()
    await flushPromises()
    expect(order).toEqual(['tables', 'objects'])
    dbRow('fresh').click()
    dbRow('fresh').click()
    dbRow('shop').click()
    await flushPromises()
    expect(order).toEqual(['tables', 'objects'])
  })

  it('does nothing on a click on a routine; its menu passes the kind upper-cased', async () => {
    dbRow('shop').click()
    await flushPromises()
    q('[data-group="routines"] [data-test="side-group"]').click()
    await flushPromises()
    leaf('FUNCTION', 'calc').click()
    await flushPromises()
    expect(commands()).toEqual([])
    shell.handle('show_create', () => 'CREATE FUNCTION calc() RETURNS INT RETURN 1')
    await rightClick(leaf('FUNCTION', 'calc'))
    await pick('View definition')
    expect(shell.calls.find((c) => c.cmd === 'show_create')?.args).toEqual({ db: 'shop', kind: 'FUNCTION', name: 'calc' })
    expect(store.activeTab()).toMatchObject({ kind: 'objectDef', objKind: 'FUNCTION', objReadonly: true })
  })

  it('drops a database only after Yes', async () => {
    shell.handle('drop_database', () => null)
    shell.handle('list_databases', () => ['shop'])
    shell.dialogAnswers.ask = false
    await rightClick(dbRow('fresh'))
    await pick('Drop database')
    await flushPromises()
    expect(commands()).not.toContain('drop_database')
    shell.dialogAnswers.ask = true
    await rightClick(dbRow('fresh'))
    await pick('Drop database')
    await flushPromises()
    expect(shell.calls.find((c) => c.cmd === 'drop_database')?.args).toEqual({ name: 'fresh' })
  })

  it('reports an empty CREATE statement instead of copying it', async () => {
    shell.handle('show_create', () => '')
    dbRow('shop').click()
    await flushPromises()
    q('[data-group="tables"] [data-test="side-group"]').click()
    await flushPromises()
    await rightClick(leaf('TABLE', 'orders'))
    await pick('Copy CREATE statement')
    await flushPromises()
    expect(store.error).toBe('The server gave no CREATE statement for `shop`.`orders`.')
    expect(store.status).toBe('')
  })
})

describe('resizing', () => {
  it('clamps the width to 180..560 and stores it once, at release', async () => {
    shell.handle('set_settings', () => null)
    const handle = q('[data-test="side-handle"]')
    handle.dispatchEvent(new PointerEvent('pointerdown', { clientX: 270, bubbles: true, cancelable: true }))
    window.dispatchEvent(new PointerEvent('pointermove', { clientX: -500 }))
    expect(store.settings.sidebarWidth).toBe(180)
    window.dispatchEvent(new PointerEvent('pointermove', { clientX: 2000 }))
    expect(store.settings.sidebarWidth).toBe(560)
    window.dispatchEvent(new PointerEvent('pointermove', { clientX: 300 }))
    expect(commands()).toEqual([])
    window.dispatchEvent(new PointerEvent('pointerup', {}))
    window.dispatchEvent(new PointerEvent('pointermove', { clientX: 100 }))
    await flushPromises()
    expect(store.settings.sidebarWidth).toBe(300)
    expect(commands()).toEqual(['set_settings'])
  })
})
