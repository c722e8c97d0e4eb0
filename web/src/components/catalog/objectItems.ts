// The objects tab's items and the rules of its lists, selection and sync
// preset. An item's key is its type, ":" and its name: a table and a trigger,
// or a procedure and an event, may share a name, and every rule here goes by
// the key so an action reaches the object the user picked.
import type { TableMeta } from '../../api/types'
import type { DatabaseNode } from '../../stores/connection'
import type { SyncPreset } from '../../ui'
import { nameMatches, routineKind } from './sidebarTree'

export type ObjType = 'table' | 'view' | 'function' | 'procedure' | 'trigger' | 'event'

export interface ObjItem {
  key: string
  name: string
  type: ObjType
  meta?: TableMeta
}

export const TYPE_LOOK: Record<ObjType, { icon: string; color: string; kind: string; labelKey: string }> = {
  table: { icon: '▦', color: 'var(--accent)', kind: 'TABLE', labelKey: 'obj.tTable' },
  view: { icon: '◫', color: '#1f8a4c', kind: 'VIEW', labelKey: 'obj.tView' },
  function: { icon: 'ƒ', color: '#8957e5', kind: 'FUNCTION', labelKey: 'obj.tFunction' },
  procedure: { icon: '⚙', color: '#8957e5', kind: 'PROCEDURE', labelKey: 'obj.tProcedure' },
  trigger: { icon: '⚡', color: '#d9822b', kind: 'TRIGGER', labelKey: 'obj.tTrigger' },
  event: { icon: '⏰', color: '#d9822b', kind: 'EVENT', labelKey: 'obj.tEvent' },
}

export const itemKey = (type: ObjType, name: string) => `${type}:${name}`

// "table:orders" -> ["table", "orders"]; null when the text is no key.
export function splitKey(key: string): [ObjType, string] | null {
  const at = key.indexOf(':')
  if (at < 0) return null
  const type = key.slice(0, at) as ObjType
  return type in TYPE_LOOK ? [type, key.slice(at + 1)] : null
}

const item = (type: ObjType, name: string, meta?: TableMeta): ObjItem => ({ key: itemKey(type, name), name, type, meta })

// Tables, views, routines, triggers and events of the node, each in the server's order.
export function objectItems(node: DatabaseNode | undefined): ObjItem[] {
  if (!node) return []
  const metaOf = (name: string) => node.meta?.find((m) => m.name === name)
  const tableNames = node.meta && node.meta.length > 0 ? node.meta.map((m) => m.name) : (node.tables ?? [])
  return [
    ...tableNames.map((n) => item('table', n, metaOf(n))),
    ...(node.views ?? []).map((n) => item('view', n)),
    ...(node.routines ?? []).map((r) => item(routineKind(r) === 'FUNCTION' ? 'function' : 'procedure', r.name)),
    ...(node.triggers ?? []).map((t) => item('trigger', t.name)),
    ...(node.events ?? []).map((n) => item('event', n)),
  ]
}

export function scopedItems(items: ObjItem[], scope: string): ObjItem[] {
  if (scope === 'tables') return items.filter((i) => i.type === 'table')
  if (scope === 'views') return items.filter((i) => i.type === 'view')
  if (scope === 'routines') return items.filter((i) => i.type === 'function' || i.type === 'procedure')
  return items
}

// The filter is not trimmed here: a leading space must stand in the name too.
export function shownItems(items: ObjItem[], filter: string): ObjItem[] {
  if (filter === '') return items
  const f = filter.toLowerCase()
  return items.filter((i) => i.name.toLowerCase().includes(f))
}

export { nameMatches }

export interface Selection {
  // key of the focused item
  selected: string | null
  selectedKeys: string[]
  // key of the last plain or Ctrl click
  anchor: string | null
}

// The selection after a click on `key`, with the keys of the shown list.
export function clickSelection(
  sel: Selection,
  key: string,
  shownKeys: string[],
  mods: { shift: boolean; ctrl: boolean },
): Selection {
  if (mods.shift && sel.anchor !== null) {
    const from = shownKeys.indexOf(sel.anchor)
    const to = shownKeys.indexOf(key)
    if (from >= 0 && to >= 0) {
      const [a, b] = from <= to ? [from, to] : [to, from]
      return { selected: key, selectedKeys: shownKeys.slice(a, b + 1), anchor: sel.anchor }
    }
  }
  if (mods.ctrl) {
    const has = sel.selectedKeys.includes(key)
    return {
      selected: key,
      selectedKeys: has ? sel.selectedKeys.filter((k) => k !== key) : [...sel.selectedKeys, key],
      anchor: key,
    }
  }
  return { selected: key, selectedKeys: [key], anchor: key }
}

// The item the tab's focus names, looked up in the scoped list.
export function focusedItem(scoped: ObjItem[], selected: string | null): ObjItem | undefined {
  return selected === null ? undefined : scoped.find((i) => i.key === selected)
}

export function selectedItems(shown: ObjItem[], keys: string[]): ObjItem[] {
  return shown.filter((i) => keys.includes(i.key))
}

// The sync preset: the selected items, else the focused one; triggers and events
// are left out. Null (no preset) when nothing is picked.
export function syncPreset(selected: ObjItem[], focused: ObjItem | undefined): SyncPreset | null {
  const picked = selected.length > 0 ? selected : focused ? [focused] : []
  if (picked.length === 0) return null
  const names = (types: ObjType[]) => picked.filter((i) => types.includes(i.type)).map((i) => i.name)
  return { tables: names(['table']), views: names(['view']), routines: names(['function', 'procedure']) }
}

// The lines of a tile's tooltip.
export function tileTooltip(it: ObjItem, t: (key: string) => string, size: (n: number | null) => string): string[] {
  const lines = [`${t(TYPE_LOOK[it.type].labelKey)} · ${it.name}`]
  const m = it.type === 'table' ? it.meta : undefined
  if (!m) return lines
  if (m.comment) lines.push(m.comment)
  if (m.engine) lines.push(`${t('meta.engine')}: ${m.engine}`)
  if (m.rows !== null) lines.push(`${t('meta.rows')}: ${m.rows}`)
  lines.push(`${t('meta.dataLength')}: ${size(m.dataLength)}`)
  if (m.createTime) lines.push(`${t('meta.createTime')}: ${m.createTime}`)
  if (m.updateTime) lines.push(`${t('meta.updateTime')}: ${m.updateTime}`)
  return lines
}
