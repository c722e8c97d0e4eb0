import { flushPromises, mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import App from '../src/App.vue'
import CommandPalette from '../src/components/CommandPalette.vue'
import ConnectionDialog from '../src/components/ConnectionDialog.vue'
import { createAppI18n } from '../src/i18n'
import { defaultSettings, useAppStore } from '../src/stores/app'
import { newTab } from '../src/stores/tabs'
import { naiveLocaleFor } from '../src/naiveLocale'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

const saved = { name: 'local', host: '127.0.0.1', port: 3306, user: 'root', password: '', defaultDb: '' }

function mountApp() {
  return mount(App, { global: { plugins: [createPinia(), createAppI18n()] }, attachTo: document.body })
}

const splashCalls = () => shell.calls.filter((c) => c.cmd === 'close_splashscreen')

beforeEach(() => {
  shell.reset()
  vi.useFakeTimers()
  shell.handle('close_splashscreen', () => null)
  shell.handle('list_connections', () => [saved])
})

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('App start', () => {
  it('closes the splash 350 ms after init, in the stored language', async () => {
    shell.handle('get_settings', () => ({ ...defaultSettings(), lang: 'zh-CN' }))
    const app = mountApp()
    await flushPromises()
    vi.advanceTimersByTime(349)
    expect(splashCalls()).toHaveLength(0)
    vi.advanceTimersByTime(1)
    expect(splashCalls()).toHaveLength(1)
    await flushPromises()
    expect(app.text()).toContain('新建连接')
    expect(app.findAll('[data-test="conn-card"]')).toHaveLength(1)
    app.unmount()
  })

  it('still closes the splash and shows the error, as text, when init fails', async () => {
    shell.handle('get_settings', () => {
      throw '<img src=x onerror=alert(1)> settings.json unreadable'
    })
    const app = mountApp()
    await flushPromises()
    vi.advanceTimersByTime(350)
    expect(splashCalls()).toHaveLength(1)
    await flushPromises()
    expect(app.text()).toContain('<img src=x onerror=alert(1)> settings.json unreadable')
    expect(document.querySelector('img')).toBeNull()
    app.unmount()
  })

  it('toggles the palette with Ctrl+K and Cmd+K but not a plain k', async () => {
    shell.handle('get_settings', () => defaultSettings())
    const app = mountApp()
    await flushPromises()
    const press = async (init: KeyboardEventInit) => {
      window.dispatchEvent(new KeyboardEvent('keydown', init))
      await flushPromises()
    }
    // naive-ui's leave transitions never finish in jsdom, so ask the component.
    const open = () => app.findComponent(CommandPalette).props('show')
    await press({ key: 'k' })
    expect(open()).toBe(false)
    await press({ key: 'k', ctrlKey: true })
    expect(open()).toBe(true)
    const keys = [...document.querySelectorAll('[data-test="palette-entry"]')].map((e) => e.getAttribute('data-key'))
    expect(keys).toEqual(['newq', 'newconn', 'ai', 'theme', 'about'])
    await press({ key: 'K', metaKey: true })
    expect(open()).toBe(false)
    app.unmount()
  })
})

describe('TopBar', () => {
  it('switches the theme at once and shows a failure to store it', async () => {
    shell.handle('get_settings', () => defaultSettings())
    shell.handle('set_settings', () => {
      throw 'cannot write settings.json: No space left on device'
    })
    const app = mountApp()
    await flushPromises()
    expect(document.body.classList.contains('theme-dark')).toBe(true)
    await app.find('[data-test="theme"]').trigger('click')
    await flushPromises()
    expect(document.body.classList.contains('theme-light')).toBe(true)
    expect(app.find('.theme-light').exists()).toBe(true)
    expect(document.body.textContent).toContain('cannot write settings.json: No space left on device')
    app.unmount()
  })
})

describe('ConnectionDialog', () => {
  async function openDialog() {
    shell.handle('get_settings', () => defaultSettings())
    const app = mountApp()
    await flushPromises()
    await app.find('[data-test="welcome-new-conn"]').trigger('click')
    await flushPromises()
    return app
  }

  const dialogShown = () => document.querySelector('[data-test="conn-save"]') !== null
  const click = async (sel: string) => {
    ;(document.querySelector(sel) as HTMLElement).click()
    await flushPromises()
  }

  it('keeps the dialog open and shows the failure when saving fails', async () => {
    const app = await openDialog()
    shell.handle('save_connection', () => {
      throw 'cannot write connections.json: Permission denied'
    })
    await click('[data-test="conn-save-connect"]')
    expect(dialogShown()).toBe(true)
    expect(app.findComponent(ConnectionDialog).props('show')).toBe(true)
    expect(document.body.textContent).toContain('cannot write connections.json: Permission denied')
    expect(shell.calls.some((c) => c.cmd === 'connect_saved')).toBe(false)
    app.unmount()
  })

  it('saves the new-connection form, refreshes the list and connects to it', async () => {
    const app = await openDialog()
    let savedCfg: unknown
    shell.handle('save_connection', (args) => {
      savedCfg = args
      return null
    })
    shell.handle('connect_saved', () => ['app', 'mysql'])
    shell.handle('server_version', () => '10.11')
    await click('[data-test="conn-save-connect"]')
    expect(savedCfg).toEqual({
      cfg: { name: 'New Connection', host: '127.0.0.1', port: 3306, user: 'root', password: '', defaultDb: '' },
    })
    const order = shell.calls.map((c) => c.cmd).filter((c) => c !== 'close_splashscreen')
    expect(order.slice(-4)).toEqual(['save_connection', 'list_connections', 'connect_saved', 'server_version'])
    expect(app.findComponent(ConnectionDialog).props('show')).toBe(false)
    expect(app.find('[data-test="tab-strip"]').exists()).toBe(true)
    app.unmount()
  })
})

describe('App edge cases', () => {
  const press = async (init: KeyboardEventInit) => {
    window.dispatchEvent(new KeyboardEvent('keydown', { cancelable: true, ...init }))
    await flushPromises()
  }

  it('toggles the palette with Ctrl+K while the connection dialog is open', async () => {
    shell.handle('get_settings', () => defaultSettings())
    const app = mountApp()
    await flushPromises()
    await app.find('[data-test="welcome-new-conn"]').trigger('click')
    await flushPromises()
    expect(app.findComponent(ConnectionDialog).props('show')).toBe(true)
    const palette = () => app.findComponent(CommandPalette).props('show')
    await press({ key: 'k', ctrlKey: true })
    expect(palette()).toBe(true)
    await press({ key: 'k', ctrlKey: true })
    expect(palette()).toBe(false)
    app.unmount()
  })

  it('a query that matches nothing shows a dash and Enter leaves the palette open', async () => {
    shell.handle('get_settings', () => defaultSettings())
    const app = mountApp()
    await flushPromises()
    await press({ key: 'k', ctrlKey: true })
    const input = document.querySelector<HTMLInputElement>('[data-test="palette-input"] input')!
    input.value = 'no such thing'
    input.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(document.querySelectorAll('[data-test="palette-entry"]')).toHaveLength(0)
    expect(document.querySelector('.palette .nothing')?.textContent).toBe('—')
    document.querySelector('[data-test="palette"]')!.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }),
    )
    await flushPromises()
    expect(app.findComponent(CommandPalette).props('show')).toBe(true)
    app.unmount()
  })

  it('with no saved connections the welcome page shows the empty text and no grid', async () => {
    shell.handle('get_settings', () => defaultSettings())
    shell.handle('list_connections', () => [])
    const app = mountApp()
    await flushPromises()
    expect(app.find('.welcome .empty').text()).toBe('No saved connections yet — create one to get started.')
    expect(app.find('.welcome .card-grid').exists()).toBe(false)
    app.unmount()
  })

  it('a stored language that is none of ours shows English and a bare globe', async () => {
    shell.handle('get_settings', () => ({ ...defaultSettings(), lang: 'fr' }))
    const app = mountApp()
    await flushPromises()
    expect(app.find('[data-test="language"]').text()).toBe('🌐')
    expect(app.find('[data-test="welcome-new-conn"]').text()).toContain('New Connection')
    app.unmount()
  })

  it('a stored theme other than dark or light draws light and the button switches to dark', async () => {
    shell.handle('get_settings', () => ({ ...defaultSettings(), theme: 'solarized' }))
    shell.handle('set_settings', () => null)
    const app = mountApp()
    await flushPromises()
    expect(app.find('.theme-light').exists()).toBe(true)
    expect(app.find('[data-test="theme"]').text()).toBe('☀')
    await app.find('[data-test="theme"]').trigger('click')
    await flushPromises()
    expect(app.find('.theme-dark').exists()).toBe(true)
    expect(shell.calls.find((c) => c.cmd === 'set_settings')?.args).toMatchObject({ settings: { theme: 'dark' } })
    app.unmount()
  })
})

describe('TopBar run button', () => {
  it('is enabled only for an active query tab while connected, and runs that tab', async () => {
    shell.handle('get_settings', () => defaultSettings())
    shell.handle('connect_saved', () => ['app'])
    shell.handle('server_version', () => '10.11')
    const pinia = createPinia()
    const app = mount(App, { global: { plugins: [pinia, createAppI18n()] }, attachTo: document.body })
    await flushPromises()
    const store = useAppStore(pinia)
    const runQuery = vi.fn()
    Object.assign(store, { runQuery })
    const run = () => app.findAll('button').find((b) => b.text().includes('Run'))!
    expect(run().attributes('disabled')).toBeDefined()
    await app.find('[data-test="conn-card"]').trigger('click')
    await flushPromises()
    expect(run().attributes('disabled')).toBeUndefined()
    await run().trigger('click')
    expect(runQuery).toHaveBeenCalledWith(store.tabs[0].id)
    store.findOrOpenTab(() => false, () => newTab('objects', 'app', 'app'))
    await flushPromises()
    expect(run().attributes('disabled')).toBeDefined()
    store.running = true
    store.activeTabId = store.tabs[0].id
    await flushPromises()
    expect(run().attributes('disabled')).toBeDefined()
    app.unmount()
  })
})

describe('Languages of the document and of naive-ui', () => {
  it('the html lang and naive-ui texts follow the chosen language', async () => {
    shell.handle('get_settings', () => ({ ...defaultSettings(), lang: 'ko' }))
    const app = mountApp()
    await flushPromises()
    expect(document.documentElement.lang).toBe('ko')
    const store = useAppStore()
    for (const [lang, want] of [['zh-CN', 'zh-CN'], ['zh-TW', 'zh-TW'], ['ja', 'ja'], ['en', 'en'], ['xx', 'en']]) {
      store.settings.lang = lang
      await flushPromises()
      expect(document.documentElement.lang).toBe(want)
    }
    app.unmount()
  })

  it('maps every language to its naive-ui locale', () => {
    expect(naiveLocaleFor('zh-CN').locale.name).toBe('zh-CN')
    expect(naiveLocaleFor('zh-TW').locale.name).toBe('zh-TW')
    expect(naiveLocaleFor('ja').locale.name).toBe('ja-JP')
    expect(naiveLocaleFor('ko').locale.name).toBe('ko-KR')
    expect(naiveLocaleFor('en').locale.name).toBe('en-US')
    expect(naiveLocaleFor('fr').dateLocale.name).toBe('en-US')
    expect(naiveLocaleFor('ja').dateLocale.name).toBe('ja-JP')
  })
})

describe('Status notice', () => {
  it('shows each status text, the same one again included, and leaves it in the store', async () => {
    shell.handle('get_settings', () => defaultSettings())
    const app = mountApp()
    await flushPromises()
    const store = useAppStore()
    const shown = () => [...document.querySelectorAll('.n-message__content')].map((e) => e.textContent)
    store.status = 'Disconnected'
    await flushPromises()
    expect(store.status).toBe('Disconnected')
    expect(shown()).toEqual(['Disconnected'])
    store.status = 'Disconnected'
    await flushPromises()
    expect(shown()).toEqual(['Disconnected', 'Disconnected'])
    expect(store.status).toBe('Disconnected')
    app.unmount()
  })
})
