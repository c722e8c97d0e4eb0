import { flushPromises, mount } from '@vue/test-utils'
import { NMessageProvider } from 'naive-ui'
import { createPinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import type { ConnectionConfig } from '../src/api/types'
import ConnectionDialog from '../src/components/ConnectionDialog.vue'
import { createAppI18n } from '../src/i18n'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

const stored: ConnectionConfig = {
  name: 'prod',
  host: 'db.example.com',
  port: 3307,
  user: 'app',
  password: '',
  defaultDb: 'shop',
}

const show = ref(false)
const editing = ref<ConnectionConfig | null>(null)

const Host = defineComponent(() => () =>
  h(NMessageProvider, null, () =>
    h(ConnectionDialog, {
      show: show.value,
      editing: editing.value,
      'onUpdate:show': (v: boolean) => (show.value = v),
    }),
  ),
)

async function open(record: ConnectionConfig | null) {
  show.value = false
  await flushPromises()
  editing.value = record
  show.value = true
  await flushPromises()
}

const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel)
const field = (name: string) => q<HTMLInputElement>(`[data-test="conn-${name}"] input`)!

function form() {
  return {
    name: field('name').value,
    host: field('host').value,
    port: field('port').value,
    user: field('user').value,
    password: field('password').value,
    defaultDb: field('default-db').value,
  }
}

async function type(el: HTMLInputElement | HTMLTextAreaElement, text: string) {
  el.value = text
  el.dispatchEvent(new Event('input', { bubbles: true }))
  await flushPromises()
}

async function click(sel: string) {
  q(sel)!.click()
  await flushPromises()
}

async function parse(text: string) {
  if (!q('[data-test="connstr-input"]')) await click('.n-collapse-item__header-main')
  await type(q<HTMLTextAreaElement>('[data-test="connstr-input"] textarea')!, text)
  await click('[data-test="connstr-parse"]')
}

const messages = () => [...document.querySelectorAll('.n-message__content')].map((e) => e.textContent)
const lastCall = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).at(-1)?.args

let wrapper: ReturnType<typeof mount>

beforeEach(() => {
  shell.reset()
  show.value = false
  editing.value = null
  wrapper = mount(Host, { global: { plugins: [createPinia(), createAppI18n()] }, attachTo: document.body })
})

afterEach(() => {
  wrapper.unmount()
  document.body.innerHTML = ''
})

describe('ConnectionDialog opening', () => {
  it('starts a new connection with the defaults and no password hint', async () => {
    await open(null)
    expect(q('.n-card-header')!.textContent).toContain('New Connection')
    expect(form()).toEqual({ name: 'New Connection', host: '127.0.0.1', port: '3306', user: 'root', password: '', defaultDb: '' })
    expect(field('password').placeholder).toBe('')
  })

  it('edits a copy of the record and says a blank password keeps the stored one', async () => {
    await open(stored)
    expect(q('.n-card-header')!.textContent).toContain('Edit Connection')
    expect(form()).toEqual({ name: 'prod', host: 'db.example.com', port: '3307', user: 'app', password: '', defaultDb: 'shop' })
    expect(field('password').placeholder).toBe('Leave blank to keep')
    await type(field('host'), 'elsewhere')
    expect(stored.host).toBe('db.example.com')
  })

  it('resets the form and the connection string each time it opens', async () => {
    await open(null)
    await type(field('host'), 'typed.example')
    await parse('host=h;user=u')
    await open(null)
    expect(form().host).toBe('127.0.0.1')
    expect(q<HTMLTextAreaElement>('[data-test="connstr-input"] textarea')?.value ?? '').toBe('')
  })
})

describe('ConnectionDialog in edit mode', () => {
  it('saves a blank password as empty, so the stored one is kept', async () => {
    shell.handle('save_connection', () => null)
    shell.handle('list_connections', () => [stored])
    await open(stored)
    await click('[data-test="conn-save"]')
    expect(lastCall('save_connection')).toEqual({ cfg: stored })
    expect(show.value).toBe(false)
  })

  it('saves a renamed connection under the new name, without a password unless typed', async () => {
    shell.handle('save_connection', () => null)
    shell.handle('list_connections', () => [stored])
    await open(stored)
    await type(field('name'), 'prod-copy')
    await click('[data-test="conn-save"]')
    expect(lastCall('save_connection')).toEqual({ cfg: { ...stored, name: 'prod-copy', password: '' } })
  })

  it('tests a blank password as an empty password', async () => {
    shell.handle('test_connection', () => null)
    await open(stored)
    await click('[data-test="conn-test"]')
    expect(lastCall('test_connection')).toEqual({ cfg: stored })
    expect(messages()).toContain('Connection OK')
  })
})

describe('ConnectionDialog test button', () => {
  it('shows the failure text unchanged, as text, and stays open', async () => {
    const text = "Access denied for user '<b>root</b>'@'localhost' (using password: YES)"
    shell.handle('test_connection', () => {
      throw text
    })
    await open(null)
    await click('[data-test="conn-test"]')
    expect(messages()).toContain(text)
    expect(document.querySelector('.n-message__content b')).toBeNull()
    expect(show.value).toBe(true)
  })
})

describe('Parse & fill', () => {
  const base = { name: 'prod', host: 'db.example.com', port: '3307', user: 'app', password: 'secret', defaultDb: 'shop' }
  const ok = 'Connection string parsed'
  const failed = "Couldn't parse the connection string; check the format"
  const cases: [name: string, text: string, want: Partial<typeof base>, message: string][] = [
    ['full URI; a foreign query pair is ignored and the name stays', 'mysql://root:p%40ss@10.0.0.9:3308/crm?charset=utf8mb4',
      { host: '10.0.0.9', port: '3308', user: 'root', password: 'p@ss', defaultDb: 'crm' }, ok],
    ['jdbc URI with host and path only keeps user, password and port', 'JDBC:MYSQL://10.0.0.5/sales',
      { host: '10.0.0.5', defaultDb: 'sales' }, ok],
    ['a colon with nothing after it empties the password', 'mysql://root:@h', { host: 'h', user: 'root', password: '' }, ok],
    ['a user without a colon keeps the password', 'mysql://root@h', { host: 'h', user: 'root' }, ok],
    ['a port that is no number keeps the port', 'host=h;port=abc', { host: 'h' }, ok],
    ['port 0 keeps the port', 'host=h;port=0', { host: 'h' }, ok],
    ['a port with a fraction keeps the port', 'host=h;port=3306.5', { host: 'h' }, ok],
    ['a URI port above 65535 goes in unchanged', 'mysql://h:70000', { host: 'h', port: '70000' }, ok],
    ['pairs without a host change nothing', 'port=3310;user=x', {}, failed],
    ['a malformed escape changes nothing', 'mysql://u:%zz@h', {}, failed],
    ['unreadable text changes nothing', 'just words', {}, failed],
  ]
  it.each(cases)('%s', async (_, text, want, message) => {
    await open({ ...stored, password: 'secret' })
    await parse(text)
    expect(form()).toEqual({ ...base, ...want })
    expect(messages()).toEqual([message])
  })
})

describe('ConnectionDialog saving', () => {
  it('keeps a failed list refresh in view when Save & Connect goes on to connect', async () => {
    shell.handle('save_connection', () => null)
    shell.handle('list_connections', () => {
      throw 'cannot read connections.json: Permission denied'
    })
    shell.handle('connect_saved', () => ['app'])
    shell.handle('server_version', () => '10.11')
    await open(null)
    await click('[data-test="conn-save-connect"]')
    expect(lastCall('connect_saved')).toEqual({ name: 'New Connection' })
    expect(show.value).toBe(false)
    expect(messages()).toContain('cannot read connections.json: Permission denied')
  })
})

describe('ConnectionDialog inputs', () => {
  it('takes whole port numbers only', async () => {
    shell.handle('save_connection', () => null)
    shell.handle('list_connections', () => [])
    await open(null)
    const port = field('port')
    port.value = '3307.6'
    port.dispatchEvent(new Event('input'))
    port.dispatchEvent(new Event('blur'))
    await flushPromises()
    await click('[data-test="conn-save"]')
    const saved = lastCall('save_connection') as { cfg: ConnectionConfig }
    expect(Number.isInteger(saved.cfg.port)).toBe(true)
  })
})
