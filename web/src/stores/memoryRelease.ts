// Gives back the memory of the large results the tabs let go of, when the
// next run replaces one or its tab closes. Dropping the page's references is
// not enough on its own: the script engine collects its whole heap only when
// new allocations ask for it, so an idle window would keep a dropped
// million-row result for good. The shell is asked to collect at once instead.
import { watch, type Ref } from 'vue'
import { PACK_MIN_CELLS } from '../api/packedRows'
import type { QueryResult } from '../api/types'
import type { TabRecord } from './tabs'

// A few frames: long enough for the drawing that let go of a result to end,
// short enough that its memory is back before the user looks.
export const RELEASE_DELAY_MS = 250

// True when `r` is large enough for its memory to be worth a collection.
export const isLargeResult = (r: QueryResult) => r.rows.length * Math.max(1, r.columns.length) >= PACK_MIN_CELLS

// The large results `tabs` hold: a query tab's results and a data tab's page.
export function largeResults(tabs: readonly TabRecord[]): QueryResult[] {
  const out: QueryResult[] = []
  for (const t of tabs) {
    for (const r of t.results) if (isLargeResult(r)) out.push(r)
    if (t.result && isLargeResult(t.result)) out.push(t.result)
  }
  return out
}

// Calls `release` once after `tabs` drop one or more large results. The call
// waits until the grids have been redrawn without them and the frames under
// way are done, since until then they may still be referenced; it never fails.
export function releaseDroppedResults(tabs: Ref<TabRecord[]>, release: () => Promise<unknown>) {
  let queued = false
  watch(
    () => largeResults(tabs.value),
    (now, before) => {
      if (queued || !before.some((r) => !now.includes(r))) return
      queued = true
      setTimeout(() => {
        queued = false
        // Without the shell's help the memory comes back when the engine
        // next collects on its own: nothing to tell the user.
        release().catch(() => {})
      }, RELEASE_DELAY_MS)
    },
    { flush: 'post' },
  )
}
