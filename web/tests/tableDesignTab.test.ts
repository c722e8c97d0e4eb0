import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { describe, expect, it, vi } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import DesignForeignKeysPane from '../src/components/designer/DesignForeignKeysPane.vue'
import DesignIndexesPane from '../src/components/designer/DesignIndexesPane.vue'
import OptionalSelect from '../src/components/designer/OptionalSelect.vue'
import TableDesignTab from '../src/components/designer/TableDesignTab.vue'
import { newDesignColumn } from '../src/sql/designer/ddlBuilder'
import { createAppI18n } from '../src/i18n'
import { useAppStore } from '../src/stores/app'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

// A fresh store with a new designer tab for the database shop.
function newDesignerTab() {
  shell.reset()
  const pinia = createPinia()
  setActivePinia(pinia)
  const store = useAppStore()
  store.newTableDesigner('shop')
  return { pinia, store, tab: store.activeTab()! }
}

function mountNewDesigner() {
  const { pinia, store, tab } = newDesignerTab()
  const wrapper = mount(TableDesignTab, { props: { tab }, global: { plugins: [pinia, createAppI18n()] }, attachTo: document.body })
  return { store, tab, wrapper }
}

const button = (w: ReturnType<typeof mountNewDesigner>['wrapper'], name: string) => w.find(`[data-test="design-${name}"]`)
const disabled = (w: ReturnType<typeof mountNewDesigner>['wrapper'], name: string) =>
  button(w, name).attributes('disabled') !== undefined

describe('TableDesignTab toolbar', () => {
  it('adds, inserts, moves and deletes columns with the selection following', async () => {
    const { tab, wrapper } = mountNewDesigner()
    expect(['insert-column', 'delete-column', 'pk', 'move-up', 'move-down'].map((b) => disabled(wrapper, b))).toEqual([
      false, false, false, true, true,
    ])
    await button(wrapper, 'add-column').trigger('click')
    tab.designCols[1].name = 'b'
    await button(wrapper, 'insert-column').trigger('click')
    tab.designCols[1].name = 'a'
    expect(tab.designCols.map((c) => c.name)).toEqual(['id', 'a', 'b'])
    await button(wrapper, 'move-down').trigger('click')
    expect(tab.designCols.map((c) => c.name)).toEqual(['id', 'b', 'a'])
    expect(disabled(wrapper, 'move-down')).toBe(true)
    await button(wrapper, 'pk').trigger('click')
    expect(tab.designCols[2].pk).toBe(true)
    await button(wrapper, 'delete-column').trigger('click')
    expect(tab.designCols.map((c) => c.name)).toEqual(['id', 'b'])
    expect(wrapper.findAll('[data-test="design-field-row"]')[1].classes()).toContain('sel')
    wrapper.unmount()
  })

  it('leaves no selection when the only column goes, until one is added', async () => {
    const { tab, wrapper } = mountNewDesigner()
    await button(wrapper, 'delete-column').trigger('click')
    expect(tab.designCols).toEqual([])
    expect(wrapper.text()).toContain('No columns')
    expect(wrapper.text()).toContain('Select a column to edit its attributes.')
    expect(['insert-column', 'delete-column', 'pk', 'move-up', 'move-down'].every((b) => disabled(wrapper, b))).toBe(true)
    await button(wrapper, 'add-column').trigger('click')
    expect(disabled(wrapper, 'delete-column')).toBe(false)
    expect(tab.designCols).toEqual([newDesignColumn()])
    wrapper.unmount()
  })

  it('previews the builder failure, then the CREATE text, and saves only on confirm', async () => {
    const { tab, wrapper, store } = mountNewDesigner()
    await wrapper.findAll('.n-tabs-tab').find((t) => t.text() === 'SQL Preview')!.trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-test="design-preview"]').text()).toBe('-- Table name required')
    tab.table = 'items'
    await flushPromises()
    expect(wrapper.find('[data-test="design-preview"]').text()).toContain('CREATE TABLE `shop`.`items` (')
    shell.handle('execute_write', () => ({ columns: [], rows: [], rowsAffected: 0, elapsedMs: 0, message: '' }))
    await button(wrapper, 'save').trigger('click')
    await flushPromises()
    expect(shell.calls.filter((c) => c.cmd === 'execute_write')).toHaveLength(0)
    ;(document.querySelector('[data-test="design-confirm-ok"]') as HTMLElement).click()
    await flushPromises()
    expect(shell.calls.filter((c) => c.cmd === 'execute_write')).toHaveLength(1)
    expect([tab.title, tab.designIsNew, store.error]).toEqual(['items', false, null])
    wrapper.unmount()
  })
})

describe('designer list panes', () => {
  const cases = [
    { name: 'index', pane: DesignIndexesPane, list: 'designIndexes', field: 'using', pick: 'HASH' },
    { name: 'fk', pane: DesignForeignKeysPane, list: 'designForeignKeys', field: 'onDelete', pick: 'CASCADE' },
  ] as const

  it.each(cases)('the $name pane adds a selected row, stores a cleared option as empty text and deletes the row', async (c) => {
    const { pinia, tab } = newDesignerTab()
    const w = mount(c.pane, { props: { tab }, global: { plugins: [pinia, createAppI18n()] } })
    const control = (what: string) => w.find(`[data-test="design-${what}-${c.name}"]`)
    expect(control('delete').attributes('disabled')).toBeDefined()

    await control('add').trigger('click')
    const rows = tab[c.list] as unknown as Record<string, unknown>[]
    expect(rows).toHaveLength(1)
    expect(w.find(`[data-test="design-${c.name}-row"]`).classes()).toContain('sel')
    expect(control('delete').attributes('disabled')).toBeUndefined()

    const select = w.findComponent(OptionalSelect).findComponent({ name: 'Select' })
    select.vm.$emit('update:value', c.pick)
    expect(rows[0][c.field]).toBe(c.pick)
    select.vm.$emit('update:value', null)
    expect(rows[0][c.field]).toBe('')

    await control('delete').trigger('click')
    expect(rows).toHaveLength(0)
    expect(control('delete').attributes('disabled')).toBeDefined()
    w.unmount()
  })
})
