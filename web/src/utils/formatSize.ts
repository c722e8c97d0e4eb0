const UNITS = ['B', 'KB', 'MB', 'GB', 'TB']

// A byte count as a short text: "1023 B", "1.5 KB"; "—" when unknown or negative.
export function formatSize(bytes?: number | null): string {
  if (bytes === null || bytes === undefined || Number.isNaN(bytes) || bytes < 0) return '—'
  let value = bytes
  let unit = 0
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024
    unit++
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${UNITS[unit]}`
}
