// The import dialog's rules, apart from the component so tests reach them
// without drawing anything: the file's base name, the percentage, the elapsed
// text, the capped execution log and failure list, and what each progress
// message adds to them.
import type { ImportProgress } from '../../api/types'

export const LOG_LIMIT = 1000
// The dialog keeps the first failures only; the failures log on disk has them all.
export const FAILURE_LIMIT = 500

export interface ImportFailure {
  stmt: string
  msg: string
}

type Translate = (key: string, values?: Record<string, unknown>) => string

// The text after the last backslash or slash.
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'))
  return path.slice(cut + 1)
}

// bytesDone as a whole percentage of bytesTotal; 0 without a size.
export function percentOf(p: ImportProgress | null): number {
  if (!p || p.bytesTotal <= 0) return 0
  return Math.round((p.bytesDone / p.bytesTotal) * 100)
}

// M:SS below an hour, else H:MM:SS.
export function formatElapsed(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000))
  const h = Math.floor(total / 3600)
  const m = Math.floor((total % 3600) / 60)
  const s = String(total % 60).padStart(2, '0')
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`
}

// Appends `line`, dropping the oldest lines beyond LOG_LIMIT.
export function pushLogLine(lines: string[], line: string): void {
  lines.push(line)
  if (lines.length > LOG_LIMIT) lines.splice(0, lines.length - LOG_LIMIT)
}

export function startProgress(): ImportProgress {
  return { done: 0, failed: 0, bytesDone: 0, bytesTotal: 0, current: '', status: 'start', rows: 0, message: '' }
}

// Takes one import-progress message into the log and the failure list.
// Returns the number of failures beyond FAILURE_LIMIT that were not kept.
export function applyProgress(
  p: ImportProgress,
  log: string[],
  failures: ImportFailure[],
  t: Translate,
): number {
  if (p.status === 'ok') {
    pushLogLine(log, t('imp.logOk', { stmt: p.current, rows: p.rows }))
  } else if (p.status === 'error') {
    pushLogLine(log, t('imp.logError', { stmt: p.current, msg: p.message }))
    if (failures.length < FAILURE_LIMIT) {
      failures.push({ stmt: p.current, msg: p.message })
      return 0
    }
    return 1
  }
  return 0
}
