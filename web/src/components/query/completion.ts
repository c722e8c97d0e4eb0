// The editor's completion schema: every table and view of a database with its
// cached column list. Pure.
import type { DatabaseNode } from '../../stores/connection'

export type CompletionSchema = Record<string, string[]>

// The schema for `db`, or undefined when there is no database, no node or no names.
export function completionSchema(
  db: string | null | undefined,
  node: Pick<DatabaseNode, 'tables' | 'views'> | undefined,
  cache: Record<string, Record<string, string[]>>,
): CompletionSchema | undefined {
  if (!db || !node) return undefined
  const names = [...(node.tables ?? []), ...(node.views ?? [])]
  if (names.length === 0) return undefined
  const columns = cache[db] ?? {}
  const schema: CompletionSchema = Object.create(null)
  for (const name of names) schema[name] = columns[name] ?? []
  return schema
}

// The marks in front of completion entries, by entry type. The editor's own
// marks are symbols (mathematical letters, a key) that the bundled fonts do
// not have, drawn as empty boxes; plain letters of the editor's font are.
export const COMPLETION_ICONS: Record<string, string> = {
  keyword: 'k',
  type: 't',
  function: 'f',
  method: 'f',
  namespace: 'D',
  class: 'T',
  property: 'c',
  variable: 'v',
  constant: 'C',
  enum: 'e',
  interface: 'i',
  text: 'a',
}

// Editor theme rules that draw COMPLETION_ICONS.
export function completionIconTheme(): Record<string, Record<string, unknown>> {
  const rules: Record<string, Record<string, unknown>> = {
    '.cm-completionIcon': { fontFamily: 'var(--font-mono)', fontWeight: '700', opacity: '0.7' },
  }
  for (const [type, mark] of Object.entries(COMPLETION_ICONS)) {
    rules[`.cm-completionIcon-${type}`] = { '&:after': { content: `'${mark}'`, fontSize: '100%' } }
  }
  return rules
}
