// Compact storage for the rows of large results. A row array of a few hundred
// thousand rows costs an object per row and per cell in the page, and its
// copy from a worker to the page is rebuilt cell by cell on the page's main
// thread. Packed, a block of rows is one string holding every cell end to end
// plus two offset tables: it crosses from a worker in one copy, costs about
// its text, and a row is cut out of it only when something reads that row.
//
// Pure functions; safe in the page and in a worker.

// Rows per block: small enough that one block crosses between threads in a
// few milliseconds, large enough that a million rows make few messages.
export const PACK_BLOCK_ROWS = 16384
// Results with fewer cells are left as plain arrays: they cross quickly, and
// whoever edits a small page of rows keeps ordinary arrays.
export const PACK_MIN_CELLS = 50000

export interface RowBlock {
  // Every cell of the block's rows, end to end.
  text: string
  // End offset in `text` of each cell.
  cellEnds: Uint32Array
  // Index of each row's first cell in `cellEnds`, and one past the last row.
  rowStarts: Uint32Array
}

// Packs rows [from, to) into one block; null when a cell is not a text (an
// answer of another shape is then left as it came).
export function packBlock(rows: readonly unknown[], from: number, to: number): RowBlock | null {
  const end = Math.min(to, rows.length)
  let cells = 0
  for (let r = from; r < end; r++) {
    const row = rows[r]
    if (!Array.isArray(row)) return null
    cells += row.length
  }
  const parts = new Array<string>(cells)
  const cellEnds = new Uint32Array(cells)
  const rowStarts = new Uint32Array(end - from + 1)
  let k = 0
  let offset = 0
  for (let r = from; r < end; r++) {
    rowStarts[r - from] = k
    for (const v of rows[r] as unknown[]) {
      if (typeof v !== 'string') return null
      parts[k] = v
      offset += v.length
      cellEnds[k++] = offset
    }
  }
  rowStarts[end - from] = k
  return { text: parts.join(''), cellEnds, rowStarts }
}

// Packs all rows into blocks of `blockRows`; null as packBlock.
export function packRows(rows: readonly unknown[], blockRows = PACK_BLOCK_ROWS): RowBlock[] | null {
  const blocks: RowBlock[] = []
  for (let from = 0; from < rows.length; from += blockRows) {
    const b = packBlock(rows, from, from + blockRows)
    if (!b) return null
    blocks.push(b)
  }
  return blocks
}

// True when `rows` is big enough to be worth packing.
export function worthPacking(rows: unknown): rows is unknown[][] {
  if (!Array.isArray(rows) || rows.length === 0) return false
  const first = rows[0]
  return Array.isArray(first) && rows.length * Math.max(1, first.length) >= PACK_MIN_CELLS
}

function rowOf(b: RowBlock, r: number): string[] {
  const c0 = b.rowStarts[r]
  const c1 = b.rowStarts[r + 1]
  const out = new Array<string>(c1 - c0)
  let p = c0 === 0 ? 0 : b.cellEnds[c0 - 1]
  for (let k = c0; k < c1; k++) {
    const e = b.cellEnds[k]
    out[k - c0] = b.text.slice(p, e)
    p = e
  }
  return out
}

const INDEX = /^(?:0|[1-9]\d*)$/

// A read-only row array over packed blocks, in order. It answers indexing,
// `length`, iteration and the array methods as a `string[][]` does; each read
// of a row cuts a fresh array, so edits to a row read from it are not kept.
export function packedRows(blocks: readonly RowBlock[]): string[][] {
  // The first row of each block, and the total after the last.
  const firsts = new Array<number>(blocks.length + 1)
  let total = 0
  blocks.forEach((b, i) => {
    firsts[i] = total
    total += b.rowStarts.length - 1
  })
  firsts[blocks.length] = total
  const row = (i: number) => {
    let lo = 0
    let hi = blocks.length - 1
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1
      if (firsts[mid] <= i) lo = mid
      else hi = mid - 1
    }
    return rowOf(blocks[lo], i - firsts[lo])
  }
  const isRow = (p: string | symbol): p is string => typeof p === 'string' && INDEX.test(p) && Number(p) < total
  const target: string[][] = []
  target.length = total
  return new Proxy(target, {
    get(t, p, receiver) {
      if (isRow(p)) return row(Number(p))
      return Reflect.get(t, p, receiver)
    },
    has(t, p) {
      return isRow(p) || Reflect.has(t, p)
    },
    getOwnPropertyDescriptor(t, p) {
      if (isRow(p)) return { value: row(Number(p)), writable: false, enumerable: true, configurable: true }
      return Reflect.getOwnPropertyDescriptor(t, p)
    },
    ownKeys(t) {
      const keys: (string | symbol)[] = []
      for (let i = 0; i < total; i++) keys.push(String(i))
      return keys.concat(Reflect.ownKeys(t))
    },
    set: () => false,
    defineProperty: () => false,
    deleteProperty: () => false,
  })
}
