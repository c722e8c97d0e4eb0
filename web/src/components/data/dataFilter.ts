// Column suggestions of the data tab's filter input. Pure.

export interface FilterSuggestion {
  label: string
  value: string
}

export const FILTER_SUGGESTION_LIMIT = 20

// Columns that complete the run of letters, digits and underscores at the end
// of `text`: names starting with it (any case) but not equal to it. Choosing
// one replaces the run with the quoted name and a blank.
export function filterSuggestions(text: string, columns: string[]): FilterSuggestion[] {
  const run = /[A-Za-z0-9_]*$/.exec(text)![0]
  if (!run) return []
  const lower = run.toLowerCase()
  const head = text.slice(0, text.length - run.length)
  return columns
    .filter((c) => c.toLowerCase().startsWith(lower) && c.toLowerCase() !== lower)
    .slice(0, FILTER_SUGGESTION_LIMIT)
    .map((c) => ({ label: c, value: `${head}\`${c.replace(/`/g, '``')}\` ` }))
}
