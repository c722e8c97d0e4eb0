import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import InfoPanel from '../src/components/catalog/InfoPanel.vue'
import { createAppI18n } from '../src/i18n'
import { defaultSettings, useAppStore, type AppStore } from '../src/stores/app'
import { newDatabaseNode } from '../src/stores/connection'
import { newTab } from '../src/stores/tabs'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

let store: AppStore
let wrapper: ReturnType<typeof mount> | null = null

beforeEach(() => {
  shell.reset()
  const pinia = createPinia()
  setActivePinia(pinia)
  store = useAppStore()
  store.connected = true
  store.settings = defaultSettings()
  store.activeConnName = 'local'
  store.currentDb = 'shop'
  store.dbInfo = { charset: 'utf8mb4', collation: '' }
  const meta = { name: 'orders', comment: '', engine: '', rows: 0, dataLength: 1536, createTime: '', updateTime: '', autoIncrement: null, locked: false }
  store.databases = [
    { ...newDatabaseNode('shop'), tables: ['orders'], triggers: [{ name: 'orders', table: 'orders', timing: 'BEFORE', event: 'INSERT' }], meta: [meta] },
  ]
  wrapper = mount(InfoPanel, { global: { plugins: [pinia, createAppI18n()] }, attachTo: document.body })
})
afterEach(() => {
  wrapper?.unmount()
  document.body.innerHTML = ''
})

const text = (name: string) => document.querySelector<HTMLElement>(`[data-test="info-${name}"]`)?.textContent ?? null

function activate(tab: ReturnType<typeof newTab>) {
  store.tabs = [tab]
  store.activeTabId = tab.id
}

describe('info panel', () => {
  it('shows a table focused in the objects tab with its facts, dashes for the missing ones', async () => {
    activate({ ...newTab('objects', 'shop', 'shop'), selected: 'table:orders' })
    await flushPromises()
    expect(text('db')).toContain('Collation—')
    expect(text('object')).toBe('▦ ordersTypeTableDefault DBshopEngine—Rows0Data size1.5 KBCreated—Updated—')
  })

  it('shows the trigger the user picked, not the table of the same name', async () => {
    activate({ ...newTab('objects', 'shop', 'shop'), selected: 'trigger:orders' })
    await flushPromises()
    expect(text('object')).toBe('⚡ ordersTypeTriggerDefault DBshop')
  })

  it('shows a data tab without a key or count with dashes', async () => {
    activate({ ...newTab('tableData', 'orders', 'shop'), table: 'orders' })
    await flushPromises()
    expect(text('table')).toBe('▦ ordersDefault DBshopPK—Rows—')
    expect(text('object')).toBeNull()
  })

  it('clamps its width to 180..520, widening to the left, and stores it once', async () => {
    shell.handle('set_settings', () => null)
    const handle = document.querySelector<HTMLElement>('.handle')!
    handle.dispatchEvent(new PointerEvent('pointerdown', { clientX: 1000, bubbles: true, cancelable: true }))
    window.dispatchEvent(new PointerEvent('pointermove', { clientX: 0 }))
    expect(store.settings.rightPanelWidth).toBe(520)
    window.dispatchEvent(new PointerEvent('pointermove', { clientX: 2000 }))
    expect(store.settings.rightPanelWidth).toBe(180)
    window.dispatchEvent(new PointerEvent('pointermove', { clientX: 950 }))
    window.dispatchEvent(new PointerEvent('pointerup', {}))
    await flushPromises()
    expect(store.settings.rightPanelWidth).toBe(300)
    expect(shell.calls.map((c) => c.cmd)).toEqual(['set_settings'])
  })
})
