// The server monitor's SQL, row filtering and auto-refresh schedule. Pure
// functions and a timer holder; nothing here talks to the server itself.
import type { QueryResult } from '../../api/types'

export type MonitorSection = 'processes' | 'status' | 'variables'

export const SECTIONS: readonly MonitorSection[] = ['processes', 'status', 'variables']

export const SECTION_SQL: Record<MonitorSection, string> = {
  processes: 'SHOW FULL PROCESSLIST',
  status: 'SHOW GLOBAL STATUS',
  variables: 'SHOW GLOBAL VARIABLES',
}

export const AUTO_REFRESH_MS = 3000

// The rows of `result` in which some cell contains `filter`, ignoring case;
// all rows when the filter is empty. Keeps the server's order.
export function filterRows(result: QueryResult | null, filter: string): string[][] {
  const rows = result?.rows ?? []
  const needle = filter.toLowerCase()
  if (!needle) return rows
  return rows.filter((row) => row.some((cell) => cell.toLowerCase().includes(needle)))
}

// Index of the process id column: the one named "id" in any case, else 0.
export function idColumn(columns: readonly string[]): number {
  const i = columns.findIndex((c) => c.toLowerCase() === 'id')
  return i < 0 ? 0 : i
}

// Widths of the process list's columns, by upper-cased name. The statement
// text (Info) has none: it takes what the others leave, so the whole list fits
// the tab of a 1280-pixel window with both side panels open, without a
// sideways scroll. Each holds its header whole in every language at the
// table's compact padding; longer cells are cut and shown whole on hover.
const COLUMN_WIDTHS: Record<string, number> = {
  ID: 48,
  USER: 60,
  HOST: 80,
  DB: 60,
  COMMAND: 80,
  TIME: 48,
  STATE: 64,
  PROGRESS: 80,
}
export const KILL_COLUMN_WIDTH = 64
export const ROW_NUMBER_WIDTH = 36
export const DEFAULT_COLUMN_WIDTH = 160
export const FREE_COLUMN_MIN_WIDTH = 90

// The width of a result column named `name`: a fixed number, or null for the
// statement text, which takes the room left over (at least FREE_COLUMN_MIN_WIDTH).
export function columnWidth(name: string): number | null {
  const key = name.toUpperCase()
  if (key === 'INFO') return null
  return COLUMN_WIDTHS[key] ?? DEFAULT_COLUMN_WIDTH
}

// The trimmed process id when it is a run of decimal digits, else null, so
// nothing but a number ever follows KILL.
export function processId(cell: string | undefined): string | null {
  const id = (cell ?? '').trim()
  return /^[0-9]+$/.test(id) ? id : null
}

// The statement that ends process `id`; id must come from processId.
export function killSql(id: string): string {
  return `KILL ${id}`
}

export interface Clock {
  setInterval(fn: () => void, ms: number): unknown
  clearInterval(handle: unknown): void
}

const realClock: Clock = {
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
}

export interface AutoRefresh {
  // Starts ticking every interval; a running schedule is restarted.
  start(): void
  // Stops ticking; a load already under way finishes on its own.
  stop(): void
  readonly running: boolean
}

// A schedule that calls `load` every `ms`. A tick is skipped while the load of
// an earlier tick, or any other load `busy` reports, is still under way, so a
// slow server never gets a growing queue of the same statement.
export function createAutoRefresh(
  load: () => Promise<unknown>,
  busy: () => boolean = () => false,
  ms = AUTO_REFRESH_MS,
  clock: Clock = realClock,
): AutoRefresh {
  let handle: unknown = null
  let ticking = false

  function tick() {
    if (ticking || busy()) return
    ticking = true
    load()
      .catch(() => {})
      .finally(() => (ticking = false))
  }

  function stop() {
    if (handle !== null) clock.clearInterval(handle)
    handle = null
  }

  return {
    start() {
      stop()
      handle = clock.setInterval(tick, ms)
    },
    stop,
    get running() {
      return handle !== null
    },
  }
}
