// What the info panel says about the focused object of an objects tab.
import type { DatabaseNode } from '../../stores/connection'
import { splitKey, TYPE_LOOK, type ObjType } from './objectItems'

export type InfoType = ObjType | 'object'

export const INFO_ICONS: Record<InfoType, string> = {
  table: '▦',
  view: '◫',
  function: 'ƒ',
  procedure: '⚙',
  trigger: '⚡',
  event: '⏰',
  object: '🔹',
}

// The type of a bare name, decided in this order: table, view, routine,
// trigger, event; "object" when no loaded list holds it.
export function typeByPrecedence(node: DatabaseNode, name: string): InfoType {
  if (node.tables?.includes(name)) return 'table'
  if (node.views?.includes(name)) return 'view'
  const routine = node.routines?.find((r) => r.name === name)
  if (routine) return routine.kind.toUpperCase() === 'FUNCTION' ? 'function' : 'procedure'
  if (node.triggers?.some((t) => t.name === name)) return 'trigger'
  if (node.events?.includes(name)) return 'event'
  return 'object'
}

// The focused object of an objects tab: `selected` is an item key (type and
// name), so the type the user picked wins; a type whose list does not hold
// the name (yet) shows as "object". A bare name goes by precedence.
export function focusedObject(node: DatabaseNode, selected: string): { name: string; type: InfoType } {
  const split = splitKey(selected)
  if (!split) return { name: selected, type: typeByPrecedence(node, selected) }
  const [type, name] = split
  const holds: Record<ObjType, boolean> = {
    table: (node.tables?.includes(name) || node.meta?.some((m) => m.name === name)) ?? false,
    view: node.views?.includes(name) ?? false,
    function: node.routines?.some((r) => r.name === name && r.kind.toUpperCase() === 'FUNCTION') ?? false,
    procedure: node.routines?.some((r) => r.name === name && r.kind.toUpperCase() !== 'FUNCTION') ?? false,
    trigger: node.triggers?.some((t) => t.name === name) ?? false,
    event: node.events?.includes(name) ?? false,
  }
  return { name, type: holds[type] ? type : 'object' }
}

export const infoTypeLabelKey = (type: InfoType) => (type === 'object' ? null : TYPE_LOOK[type].labelKey)
