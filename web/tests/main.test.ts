import { flushPromises } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import { defaultSettings } from '../src/stores/app'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

describe('page start', () => {
  it('mounts on #app and keeps the webview menu away from every element', async () => {
    shell.handle('get_settings', () => defaultSettings())
    shell.handle('list_connections', () => [])
    shell.handle('close_splashscreen', () => null)
    document.body.innerHTML = '<div id="app"></div>'
    await import('../src/main')
    await flushPromises()
    const targets = [document.body, document.querySelector('.welcome')!, document.querySelector('.topbar')!]
    for (const el of targets) {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
      el.dispatchEvent(e)
      expect(e.defaultPrevented).toBe(true)
    }
    // Importing the whole page (the SQL editor included) for the first time
    // takes a while when every test file is transformed at once.
  }, 30_000)
})
