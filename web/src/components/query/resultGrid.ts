// Column definitions and row records of a result grid (naive-ui data table).
// A grid row stands for the result row whose index is its key; cells are read
// from the result itself, so rows are never copied.
import type { DataTableColumns } from 'naive-ui'
import { h } from 'vue'
import type { QueryResult } from '../../api/types'

export interface ResultRow {
  key: number
}

const NULL = 'NULL'

// The "#" column, then one resizable, ellipsised column per result column.
export function resultColumns(r: Pick<QueryResult, 'columns' | 'rows'>): DataTableColumns<ResultRow> {
  const numberCol = {
    title: '#',
    key: '__n',
    width: 56,
    render: (row: ResultRow) => row.key + 1,
  }
  const cols = r.columns.map((name, i) => ({
    title: name,
    key: `c${i}`,
    resizable: true,
    minWidth: 80,
    ellipsis: { tooltip: true },
    // Draws plain text until hovered; a full tooltip component per cell is slow.
    ellipsisComponent: 'performant-ellipsis' as const,
    render: (row: ResultRow) => {
      const v = r.rows[row.key]?.[i] ?? ''
      return v === NULL ? h('span', { class: 'cell-null' }, NULL) : v
    },
  }))
  return [numberCol, ...cols]
}

// Row records for rows `from` to `to` (exclusive) of the result; all by default.
export function resultRowKeys(r: Pick<QueryResult, 'rows'>, from = 0, to = r.rows.length): ResultRow[] {
  const end = Math.min(to, r.rows.length)
  const out: ResultRow[] = []
  for (let k = Math.max(0, from); k < end; k++) out.push({ key: k })
  return out
}
