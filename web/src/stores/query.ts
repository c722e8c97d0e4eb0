// The query tab's actions: running a tab's SQL, the history and favourites,
// and the column cache that feeds the editor's completion.
import { markRaw, reactive, type Ref } from 'vue'
import { nativeApi } from '../api/native'
import type { QueryResult } from '../api/types'
import { withAutoLimit } from '../sql/query/autoLimit'
import { FAVORITES_KEY, HISTORY_KEY, type Favorite } from './editorPrefs'
import type { TabRecord } from './tabs'

export const HISTORY_LIMIT = 50
export const FAVORITES_LIMIT = 100

export interface QueryDeps {
  tabs: Ref<TabRecord[]>
  connected: Ref<boolean>
  currentDb: Ref<string | null>
  running: Ref<boolean>
  error: Ref<string | null>
  status: Ref<string>
  history: Ref<string[]>
  favorites: Ref<Favorite[]>
  columnsCache: Ref<Record<string, Record<string, string[]>>>
  reportError: (err: unknown) => void
}

function store(key: string, value: unknown) {
  try {
    localStorage.setItem(key, JSON.stringify(value))
  } catch {
    // a full or unavailable storage only loses the remembered list
  }
}

// Results stay out of deep reactivity: a 200,000-row answer would otherwise
// get a proxy per row when the grid first reads it.
export const rawResults = (results: QueryResult[]) => results.map((r) => markRaw(r))

export function createQueryModel(d: QueryDeps) {
  // Tabs whose run is under way; a second run of one of them is refused.
  const runningTabs = reactive(new Set<number>())

  const isTabRunning = (id: number) => runningTabs.has(id)

  function pushHistory(text: string) {
    const t = text.trim()
    if (!t) return
    d.history.value = [t, ...d.history.value.filter((h) => h !== t)].slice(0, HISTORY_LIMIT)
    store(HISTORY_KEY, d.history.value)
  }

  // Runs the whole text of query tab `id`; failures go to the error bar and
  // keep the previous results. Never fails.
  async function runQuery(id: number) {
    const tab = d.tabs.value.find((t) => t.id === id)
    if (!tab || tab.kind !== 'query' || !d.connected.value || !tab.sql.trim()) return
    if (runningTabs.has(id)) return
    runningTabs.add(id)
    d.running.value = true
    d.error.value = null
    pushHistory(tab.sql)
    try {
      const db = tab.db || d.currentDb.value || null
      const answer = await nativeApi.execute(withAutoLimit(tab.sql), db)
      tab.results = rawResults(answer)
      tab.activeResult = 0
      d.status.value = answer.length ? answer[answer.length - 1].message : 'OK'
    } catch (err) {
      d.reportError(err)
    } finally {
      runningTabs.delete(id)
      d.running.value = false
    }
  }

  function saveFavorites() {
    store(FAVORITES_KEY, d.favorites.value)
  }

  function addFavorite(name: string, sql: string) {
    const n = name.trim()
    const s = sql.trim()
    if (!n || !s) return
    d.favorites.value = [{ name: n, sql: s }, ...d.favorites.value.filter((f) => f.name !== n)].slice(
      0,
      FAVORITES_LIMIT,
    )
    saveFavorites()
  }

  function removeFavorite(name: string) {
    d.favorites.value = d.favorites.value.filter((f) => f.name !== name)
    saveFavorites()
  }

  // Fills the column cache for `db` once; failures are silent and retried on
  // the next call.
  async function loadColumns(db: string) {
    if (d.columnsCache.value[db]) return
    const name = db.replace(/\\/g, '\\\\').replace(/'/g, "''")
    const sql =
      'SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS ' +
      `WHERE TABLE_SCHEMA = '${name}' ORDER BY TABLE_NAME, ORDINAL_POSITION`
    try {
      const [first] = await nativeApi.execute(sql, null)
      const tables: Record<string, string[]> = Object.create(null)
      if (first) {
        const ti = first.columns.indexOf('TABLE_NAME')
        const ci = first.columns.indexOf('COLUMN_NAME')
        const t = ti < 0 ? 0 : ti
        const c = ci < 0 ? 1 : ci
        for (const row of first.rows) (tables[row[t]] ??= []).push(row[c])
      }
      d.columnsCache.value = { ...d.columnsCache.value, [db]: tables }
    } catch {
      // completion then offers names without columns
    }
  }

  return { runQuery, isTabRunning, pushHistory, addFavorite, removeFavorite, loadColumns }
}
