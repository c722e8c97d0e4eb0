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
  const shown = w.findComponent(NDropdown).props('show')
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

})
