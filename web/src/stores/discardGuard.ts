// Asks with the native Yes/No box before tab operations that would drop a data
// tab's unsaved changes. Without pending changes the operations run at once,
// synchronously, exactly as unguarded.
import type { Ref } from 'vue'
import { shell } from '../api/shell'
import { messages, type LocaleCode } from '../i18n'
import { hasPending, pendingCount } from './tableData'
import type { TabRecord } from './tabs'

type Tree = { [key: string]: unknown }

// A catalogue text of `lang` (English when missing) with {name} filled in.
function text(lang: string, path: string, params: Record<string, string | number>): string {
  const find = (code: string) =>
    path.split('.').reduce<unknown>((t, k) => (t as Tree | undefined)?.[k], messages[code as LocaleCode])
  const found = find(lang) ?? find('en')
  return String(found ?? path).replace(/\{(\w+)\}/g, (_, k: string) => String(params[k] ?? ''))
}

interface GuardedOps {
  tabs: Ref<TabRecord[]>
  activeTabId: Ref<number>
  closeTab: (id: number) => void
  closeOtherTabs: (id: number) => void
  closeTabsToSide: (id: number, side: 'left' | 'right') => void
  closeAllTabs: () => void
  disconnect: () => Promise<void>
}

export function createDiscardGuard(tabs: Ref<TabRecord[]>, lang: () => string) {
  // True when nothing is pending among `victims` or the user answers Yes.
  function confirmDiscard(victims: TabRecord[]): true | Promise<boolean> {
    const pending = victims.filter((t) => t.kind === 'tableData' && hasPending(t))
    if (pending.length === 0) return true
    const n = pending.reduce((sum, t) => sum + pendingCount(t), 0)
    const names = pending.map((t) => `${t.db}.${t.table}`).join(', ')
    return shell
      .ask(text(lang(), 'tbl.discardConfirm', { n, t: names }), { kind: 'warning' })
      .catch(() => false)
  }

  // Runs `op` when `victims` may be dropped; returns its promise only when asking.
  function guarded(victims: TabRecord[], op: () => void | Promise<void>): void | Promise<void> {
    const ok = confirmDiscard(victims)
    if (ok === true) return op()
    return ok.then((yes) => (yes ? op() : undefined))
  }

  function wrap(o: GuardedOps) {
    const byId = (id: number) => tabs.value.filter((t) => t.id === id)
    const indexOf = (id: number) => tabs.value.findIndex((t) => t.id === id)
    return {
      closeTab: (id: number) => guarded(byId(id), () => o.closeTab(id)),
      closeOtherTabs: (id: number) =>
        guarded(indexOf(id) < 0 ? [] : tabs.value.filter((t) => t.id !== id), () => o.closeOtherTabs(id)),
      closeTabsToSide: (id: number, side: 'left' | 'right') => {
        const i = indexOf(id)
        const gone = i < 0 ? [] : side === 'left' ? tabs.value.slice(0, i) : tabs.value.slice(i + 1)
        return guarded(gone, () => o.closeTabsToSide(id, side))
      },
      closeAllTabs: () => guarded([...tabs.value], () => o.closeAllTabs()),
      disconnect: () => guarded([...tabs.value], () => o.disconnect()) ?? Promise.resolve(),
    }
  }

  return { confirmDiscard, wrap }
}
