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
