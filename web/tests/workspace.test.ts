// naive-ui keeps a shown menu's element, and with it the outside-click watch,
// only when it is not running under jsdom; look like the webview so the tab
// menu behaves here as it does for users.
import { vi } from 'vitest'
vi.hoisted(() => {
  Object.defineProperty(navigator, 'userAgent', { value: 'Mozilla/5.0 AppleWebKit/605.1.15', configurable: true })
})

import { flushPromises, mount } from '@vue/test-utils'
import { NDropdown } from 'naive-ui'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, describe, expect, it } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import Workspace from '../src/components/Workspace.vue'
import { createAppI18n } from '../src/i18n'
import { useAppStore, type AppStore } from '../src/stores/app'
import { newTab } from '../src/stores/tabs'
import { uiKey } from '../src/ui'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

let store: AppStore

// A connected workspace whose strip holds one query tab per letter of `titles`.
function mountStrip(titles: string, activeIndex: number) {
  const pinia = createPinia()
  setActivePinia(pinia)
  store = useAppStore()
  store.connected = true
  store.tabs = [...titles].map((t) => newTab('query', t))
  store.activeTabId = store.tabs[activeIndex].id
  return mount(Workspace, {
    global: { plugins: [pinia, createAppI18n()], provide: { [uiKey as symbol]: { openConnDialog: () => {} } } },
    attachTo: document.body,
  })
}

const tabEl = (i: number) => document.querySelectorAll<HTMLElement>('[data-test="tab"]')[i]
const titles = () => store.tabs.map((t) => t.title).join('')
const activeTitle = () => store.activeTab()?.title

const mouse = (el: Element, type: string, button: number) =>
  el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button, clientX: 40, clientY: 30 }))

// WebKitGTK sends contextmenu when the button goes down; Windows when it comes up.
async function rightClick(el: HTMLElement, order: 'press' | 'release' = 'press') {
  mouse(el, 'mousedown', 2)
  if (order === 'release') mouse(el, 'mouseup', 2)
  const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: 40, clientY: 30 })
  el.dispatchEvent(menu)
  await flushPromises()
  if (order === 'press') mouse(el, 'mouseup', 2)
  await flushPromises()
  return menu
}

function menuState(w: ReturnType<typeof mountStrip>) {
  // The tab menu is the one dropdown opened by hand; the tab views have their own.
  const shown = w.findAllComponents(NDropdown).find((d) => d.props('trigger') === 'manual')!.props('show')
  const entries = [...document.querySelectorAll<HTMLElement>('.n-dropdown-option-body')].map((e) => ({
    label: e.textContent?.trim(),
    disabled: e.classList.contains('n-dropdown-option-body--disabled'),
  }))
  return { shown, disabled: entries.filter((e) => e.disabled).map((e) => e.label) }
}

async function choose(label: string) {
  const body = [...document.querySelectorAll<HTMLElement>('.n-dropdown-option-body')].find(
    (e) => e.textContent?.trim() === label,
  )
  body!.click()
  await flushPromises()
}

afterEach(() => {
  document.body.innerHTML = ''
})

describe('tab menu', () => {
  it.each([
    ['first of three', 'ABC', 0, ['Close to the left']],
    ['middle of three', 'ABC', 1, []],
    ['last of three', 'ABC', 2, ['Close to the right']],
    ['only tab', 'A', 0, ['Close others', 'Close to the left', 'Close to the right']],
  ])('on the %s disables %j', async (_, strip, index, want) => {
    const w = mountStrip(strip, 0)
    const menu = await rightClick(tabEl(index))
    expect(menu.defaultPrevented).toBe(true)
    expect(menuState(w)).toEqual({ shown: true, disabled: want })
    w.unmount()
  })

  it.each(['Close', 'Close all'])('%s on the only tab leaves one fresh query tab', async (label) => {
    const w = mountStrip('A', 0)
    const before = store.tabs[0].id
    await rightClick(tabEl(0))
    await choose(label)
    expect(store.tabs.map((t) => [t.kind, t.title])).toEqual([['query', 'Query']])
    expect(store.tabs[0].id).toBeGreaterThan(before)
    expect(store.activeTabId).toBe(store.tabs[0].id)
    expect(menuState(w).shown).toBe(false)
    w.unmount()
  })

  it.each(['press', 'release'] as const)(
    'moves to a second tab right-clicked while open (menu sent on %s) and applies there',
    async (order) => {
      const w = mountStrip('ABCD', 0)
      await rightClick(tabEl(0), order)
      await rightClick(tabEl(2), order)
      expect(menuState(w)).toEqual({ shown: true, disabled: [] })
      await choose('Close to the right')
      expect(titles()).toBe('ABC')
      w.unmount()
    },
  )

  it('a click outside hides it without effect', async () => {
    const w = mountStrip('ABC', 1)
    await rightClick(tabEl(1))
    mouse(document.body, 'mousedown', 0)
    mouse(document.body, 'mouseup', 0)
    await flushPromises()
    expect(menuState(w).shown).toBe(false)
    expect([titles(), activeTitle()]).toEqual(['ABC', 'B'])
    w.unmount()
  })
})

describe('tab strip', () => {
  it('a middle press on an inactive tab closes it and keeps the active tab', async () => {
    const w = mountStrip('ABC', 2)
    mouse(tabEl(0), 'mousedown', 1)
    await flushPromises()
    expect([titles(), activeTitle()]).toEqual(['BC', 'C'])
    w.unmount()
  })

  it('the close mark on an inactive tab closes it without activating it', async () => {
    const w = mountStrip('ABC', 2)
    tabEl(1).querySelector<HTMLElement>('.close')!.click()
    await flushPromises()
    expect([titles(), activeTitle()]).toEqual(['AC', 'C'])
    w.unmount()
  })

  it('a data tab with unsaved edits closes without a question', async () => {
    const w = mountStrip('AB', 0)
    const data = newTab('tableData', 'orders', 'shop')
    data.edits.set(0, new Map([[1, 'changed']]))
    data.inserts.push(['new'])
    store.tabs.push(data)
    await flushPromises()
    tabEl(2).querySelector<HTMLElement>('.close')!.click()
    await flushPromises()
    expect(titles()).toBe('AB')
    expect(shell.calls).toEqual([])
    w.unmount()
  })

  it('a click activates a tab and the add tab appends a query tab', async () => {
    const w = mountStrip('AB', 0)
    tabEl(1).click()
    await flushPromises()
    expect(activeTitle()).toBe('B')
    document.querySelector<HTMLElement>('[data-test="tab-add"]')!.click()
    await flushPromises()
    expect([titles(), activeTitle()]).toEqual(['ABQuery', 'Query'])
    w.unmount()
  })
})
