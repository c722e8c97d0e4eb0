// The SQL editor's remembered texts, kept in local storage across runs.
import { ref } from 'vue'

export interface Favorite {
  name: string
  sql: string
}

export const HISTORY_KEY = 'vdb_history'
export const FAVORITES_KEY = 'vdb_favorites'

// A missing, unreadable or malformed value gives an empty list.
function readList<T>(key: string, valid: (v: unknown) => v is T): T[] {
  try {
    const raw = localStorage.getItem(key)
    if (!raw) return []
    const parsed: unknown = JSON.parse(raw)
    return Array.isArray(parsed) ? parsed.filter(valid) : []
  } catch {
    return []
  }
}

const isText = (v: unknown): v is string => typeof v === 'string'
const isFavorite = (v: unknown): v is Favorite =>
  typeof v === 'object' && v !== null && isText((v as Favorite).name) && isText((v as Favorite).sql)

export function createEditorPrefs() {
  const history = ref<string[]>(readList(HISTORY_KEY, isText))
  const favorites = ref<Favorite[]>(readList(FAVORITES_KEY, isFavorite))
  // database name -> table name -> column names
  const columnsCache = ref<Record<string, Record<string, string[]>>>({})
  return { history, favorites, columnsCache }
}
