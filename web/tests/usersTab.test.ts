import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import UsersTab from '../src/components/admin/UsersTab.vue'
import { createAppI18n } from '../src/i18n'
import { useAppStore, type AppStore } from '../src/stores/app'
import { newTab } from '../src/stores/tabs'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

const result = (rows: string[][]) => ({ columns: ['c0', 'c1'], rows, rowsAffected: null, elapsedMs: 0, message: '' })

let store: AppStore
let sent: string[]
let accounts: string[][]

function mountUsers(version = '10.11.6-MariaDB') {
  const pinia = createPinia()
  setActivePinia(pinia)
  store = useAppStore()
  store.connected = true
  store.serverVersion = version
  return mount(UsersTab, {
    props: { tab: newTab('users', 'Users') },
    global: { plugins: [pinia, createAppI18n()] },
    attachTo: document.body,
  })
}

beforeEach(() => {
  vi.restoreAllMocks()
  shell.reset()
  sent = []
  accounts = [
    ['', 'localhost'],
    ['app', '%'],
    ["o'neil", 'db.example'],
  ]
  shell.handle('execute', (args) => {
    const sql = String(args?.sql)
    sent.push(sql)
    if (sql.startsWith('SELECT User')) return [result(accounts)]
    if (sql.startsWith('SHOW GRANTS')) return [result([['GRANT USAGE ON *.* TO `app`@`%`']])]
    return [result([])]
  })
})

afterEach(() => {
  document.body.innerHTML = ''
})

const accountRow = (w: ReturnType<typeof mountUsers>, user: string) =>
  w.findAll('[data-test="usr-account"]').find((r) => r.attributes('data-user') === user)!

// The modals are teleported to the body.
const bodyEl = <T extends HTMLElement>(sel: string) => document.body.querySelector<T>(sel)!
async function typeInto(sel: string, value: string) {
  const input = bodyEl<HTMLElement>(sel).querySelector('input')!
  input.value = value
  input.dispatchEvent(new Event('input'))
  await flushPromises()
}

describe('UsersTab', () => {
  it('lists accounts without MariaDB roles and shows an empty user as quotes', async () => {
    const w = mountUsers()
    await flushPromises()
    expect(sent).toEqual(["SELECT User, Host FROM mysql.user WHERE is_role <> 'Y' ORDER BY User, Host"])
    expect(w.findAll('[data-test="usr-account"]').map((r) => r.text())).toEqual([
      "👤 ''@localhost🗑",
      '👤 app@%🗑',
      "👤 o'neil@db.example🗑",
    ])
  })

  it('asks for the server version first when it has not arrived yet', async () => {
    shell.handle('server_version', () => '8.0.36')
    mountUsers('')
    await flushPromises()
    expect(sent).toEqual(['SELECT User, Host FROM mysql.user ORDER BY User, Host'])
    expect(store.serverVersion).toBe('8.0.36')
  })

  it('shows the grants of the selected account, or the failure in their place', async () => {
    const w = mountUsers()
    await flushPromises()
    await accountRow(w, "o'neil").trigger('click')
    await flushPromises()
    expect(sent.at(-1)).toBe("SHOW GRANTS FOR 'o''neil'@'db.example'")
    expect(w.findAll('[data-test="usr-grant"]').map((g) => g.text())).toEqual(['GRANT USAGE ON *.* TO `app`@`%`;'])
    shell.handle('execute', () => {
      throw "There is no such grant defined for user 'o'neil' on host 'db.example'"
    })
    await w.find('[data-test="usr-refresh-grants"]').trigger('click')
    await flushPromises()
    expect(w.findAll('[data-test="usr-grant"]').map((g) => g.text())).toEqual([
      "There is no such grant defined for user 'o'neil' on host 'db.example';",
    ])
    expect(store.error).toBeNull()
  })

  it('creates an account with its grant in one call, without FLUSH PRIVILEGES, and resets the form', async () => {
    const w = mountUsers()
    await flushPromises()
    await w.find('[data-test="usr-new"]').trigger('click')
    await flushPromises()
    await typeInto('[data-test="usr-new-name"]', '  rep\\ort  ')
    await typeInto('[data-test="usr-new-host"]', '  ')
    await typeInto('[data-test="usr-new-password"]', " it's ")
    bodyEl<HTMLElement>('[data-test="usr-new-grant"]').click()
    await flushPromises()
    accounts.push(['rep\\ort', '%'])
    bodyEl<HTMLButtonElement>('[data-test="usr-new-create"]').click()
    await flushPromises()
    expect(sent.slice(1)).toEqual([
      "CREATE USER 'rep\\\\ort'@'%' IDENTIFIED BY ' it''s ';\nGRANT ALL PRIVILEGES ON *.* TO 'rep\\\\ort'@'%' WITH GRANT OPTION",
      "SELECT User, Host FROM mysql.user WHERE is_role <> 'Y' ORDER BY User, Host",
    ])
    expect(store.status).toBe('User created')
    expect(w.findAll('[data-test="usr-account"]')).toHaveLength(4)
    await w.find('[data-test="usr-new"]').trigger('click')
    await flushPromises()
    expect(bodyEl<HTMLInputElement>('[data-test="usr-new-host"] input').value).toBe('%')
    expect(bodyEl<HTMLInputElement>('[data-test="usr-new-name"] input').value).toBe('')
  })

  it('keeps the dialog and its inputs when the create fails', async () => {
    const w = mountUsers()
    await flushPromises()
    await w.find('[data-test="usr-new"]').trigger('click')
    await flushPromises()
    await typeInto('[data-test="usr-new-name"]', 'app')
    shell.handle('execute', () => {
      throw "Operation CREATE USER failed for 'app'@'%'"
    })
    bodyEl<HTMLButtonElement>('[data-test="usr-new-create"]').click()
    await flushPromises()
    expect(store.error).toBe("Operation CREATE USER failed for 'app'@'%'")
    expect(bodyEl<HTMLInputElement>('[data-test="usr-new-name"] input').value).toBe('app')
  })

  it.each([
    ['10.11.6-MariaDB', "SET PASSWORD FOR 'app'@'%' = PASSWORD('n3w''pw')"],
    ['8.0.36', "ALTER USER 'app'@'%' IDENTIFIED BY 'n3w''pw'"],
  ])('changes the password on %s keeping other login methods', async (version, want) => {
    const w = mountUsers(version)
    await flushPromises()
    await accountRow(w, 'app').trigger('click')
    await w.find('[data-test="usr-change-pwd"]').trigger('click')
    await flushPromises()
    await typeInto('[data-test="usr-pwd-input"]', "n3w'pw")
    bodyEl<HTMLButtonElement>('[data-test="usr-pwd-save"]').click()
    await flushPromises()
    expect(sent.at(-1)).toBe(want)
    expect(store.status).toBe('Password updated')
  })

  it('drops only after Yes, clearing the detail pane for the selected account', async () => {
    const w = mountUsers()
    await flushPromises()
    await accountRow(w, 'app').trigger('click')
    await flushPromises()
    const ask = vi.spyOn(shell, 'ask')
    shell.dialogAnswers.ask = false
    await accountRow(w, "o'neil").find('[data-test="usr-drop"]').trigger('click')
    await flushPromises()
    expect(ask).toHaveBeenCalledWith("Drop user o'neil@db.example? This cannot be undone.", {
      title: 'Drop user',
      kind: 'warning',
    })
    expect(sent.some((s) => s.startsWith('DROP'))).toBe(false)

    shell.dialogAnswers.ask = true
    await accountRow(w, "o'neil").find('[data-test="usr-drop"]').trigger('click')
    await flushPromises()
    expect(sent).toContain("DROP USER 'o''neil'@'db.example'")
    expect(w.find('[data-test="usr-grant"]').exists()).toBe(true)

    await accountRow(w, 'app').find('[data-test="usr-drop"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-test="usr-grant"]').exists()).toBe(false)
    expect(store.status).toBe('User dropped')
  })

  it('searches user and host', async () => {
    const w = mountUsers()
    await flushPromises()
    await w.find('[data-test="usr-search"] input').setValue('EXAMPLE')
    expect(w.findAll('[data-test="usr-account"]').map((r) => r.attributes('data-user'))).toEqual(["o'neil"])
  })
})
