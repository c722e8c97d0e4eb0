// The sidebar's database tree: the five groups of a database, their leaves
// under the name filter, and the counts in their headers.
import type { DatabaseNode } from '../../stores/connection'
import type { Routine } from '../../api/types'

export type GroupKey = 'tables' | 'views' | 'routines' | 'triggers' | 'events'

export interface TreeLeaf {
  name: string
  icon: string
  // the kind the leaf's actions pass on: TABLE, VIEW, FUNCTION, PROCEDURE, TRIGGER or EVENT
  kind: string
}

export interface TreeGroup {
  key: GroupKey
  icon: string
  labelKey: string
  // the leaves that pass the filter
  leaves: TreeLeaf[]
  // "n", or "matching/n" while the filter is active
  count: string
  // the list is not loaded yet
  unloaded: boolean
}

export const GROUP_ORDER: GroupKey[] = ['tables', 'views', 'routines', 'triggers', 'events']

const GROUP_LOOK: Record<GroupKey, { icon: string; labelKey: string }> = {
  tables: { icon: '▦', labelKey: 'side.tables' },
  views: { icon: '◫', labelKey: 'side.views' },
  routines: { icon: 'ƒ', labelKey: 'side.routines' },
  triggers: { icon: '⚡', labelKey: 'side.triggers' },
  events: { icon: '⏰', labelKey: 'side.events' },
}

// The filter counts once its trimmed text is not empty.
export const filterIsActive = (filter: string) => filter.trim() !== ''

// True when the lower-cased name holds the trimmed, lower-cased filter.
export function nameMatches(name: string, filter: string): boolean {
  return name.toLowerCase().includes(filter.trim().toLowerCase())
}

// FUNCTION when the routine's kind says so in any letter case, else PROCEDURE.
export const routineKind = (r: Routine) => (r.kind.toUpperCase() === 'FUNCTION' ? 'FUNCTION' : 'PROCEDURE')

function leavesOf(node: DatabaseNode, key: GroupKey): TreeLeaf[] | null {
  switch (key) {
    case 'tables':
      return node.tables?.map((name) => ({ name, icon: '▦', kind: 'TABLE' })) ?? null
    case 'views':
      return node.views?.map((name) => ({ name, icon: '◫', kind: 'VIEW' })) ?? null
    case 'routines':
      return (
        node.routines?.map((r) => {
          const kind = routineKind(r)
          return { name: r.name, icon: kind === 'FUNCTION' ? 'ƒ' : '⚙', kind }
        }) ?? null
      )
    case 'triggers':
      return node.triggers?.map((t) => ({ name: t.name, icon: '⚡', kind: 'TRIGGER' })) ?? null
    case 'events':
      return node.events?.map((name) => ({ name, icon: '⏰', kind: 'EVENT' })) ?? null
  }
}

// The five groups of `node` in tree order, filtered by `filter`.
export function treeGroups(node: DatabaseNode, filter: string): TreeGroup[] {
  const active = filterIsActive(filter)
  return GROUP_ORDER.map((key) => {
    const all = leavesOf(node, key)
    const list = all ?? []
    const leaves = active ? list.filter((l) => nameMatches(l.name, filter)) : list
    return {
      key,
      ...GROUP_LOOK[key],
      leaves,
      count: active ? `${leaves.length}/${list.length}` : String(list.length),
      unloaded: all === null,
    }
  })
}
