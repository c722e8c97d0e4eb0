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

// The "#" column, then one resizable column per result column. Cells are
// plain text cut by the cell's own style (`RESULT_CELL_CLASS`): a wide result
// shows hundreds of cells at once, and an ellipsis component in each of them
// made drawing a page slow enough to freeze the window. The grid shows the
// whole text of a cut cell in one tooltip of its own.
//
// Every column has a fixed width, as the grid draws only the columns in view
// and places them by these widths; `widths` holds the widths the user dragged
// columns to, by column key.
export const RESULT_CELL_CLASS = 'result-cell'
export const NUMBER_COL_WIDTH = 56
export const RESULT_COL_WIDTH = 160

export function resultColumns(
  r: Pick<QueryResult, 'columns' | 'rows'>,
  widths: Readonly<Record<string, number>> = {},
): DataTableColumns<ResultRow> {
  const numberCol = {
    title: '#',
    key: '__n',
    width: NUMBER_COL_WIDTH,
    render: (row: ResultRow) => row.key + 1,
  }
  const cols = r.columns.map((name, i) => ({
    title: name,
    key: `c${i}`,
    resizable: true,
    width: widths[`c${i}`] ?? RESULT_COL_WIDTH,
    minWidth: 80,
    className: RESULT_CELL_CLASS,
    render: (row: ResultRow) => {
      const v = r.rows[row.key]?.[i] ?? ''
      return v === NULL ? h('span', { class: 'cell-null' }, NULL) : v
    },
  }))
  return [numberCol, ...cols]
}

// The width of all columns together: how far the grid scrolls sideways.
export function resultGridWidth(columns: DataTableColumns<ResultRow>): number {
  return columns.reduce((sum, c) => sum + ('width' in c ? Number(c.width) : 0), 0)
}

// The whole text of a result cell under `target` when the cell cuts it, else
// null: what the grid's tooltip shows while the pointer rests there. Body
// cells are table cells or, while the grid draws only the columns in view,
// blocks; headers carry the column's class too but are not cells.
const BODY_CELL = `.n-data-table-td.${RESULT_CELL_CLASS}`

export function cutCellText(target: EventTarget | null): { text: string; cell: Element } | null {
  const cell = target instanceof Element ? target.closest(BODY_CELL) : null
  if (!cell || cell.scrollWidth <= cell.clientWidth) return null
  return { text: cell.textContent ?? '', cell }
}

// Row records for rows `from` to `to` (exclusive) of the result; all by default.
export function resultRowKeys(r: Pick<QueryResult, 'rows'>, from = 0, to = r.rows.length): ResultRow[] {
  const end = Math.min(to, r.rows.length)
  const out: ResultRow[] = []
  for (let k = Math.max(0, from); k < end; k++) out.push({ key: k })
  return out
}
