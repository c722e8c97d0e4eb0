import { describe, expect, it } from 'vitest'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import {
  exportResult,
  renderResult,
  resultFormats,
  resultToCsv,
  resultToExcelXml,
  resultToHtml,
  resultToJson,
  resultToMarkdown,
  resultToSqlInserts,
} from '../src/components/query/resultFiles'
import {
  cutCellText,
  RESULT_CELL_CLASS,
  resultColumns,
  resultGridWidth,
  resultRowKeys,
} from '../src/components/query/resultGrid'
import { vi } from 'vitest'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

// One row of every awkward kind of cell; the second column name holds a backtick.
const awkward = {
  columns: ['id', 'na`me', 'note'],
  rows: [
    ['1', 'a "q", b', 'x|y\nz\r\nw'],
    ['-3.5', 'NULL', "back\\slash 'quote'"],
    ['007', '<b>&', 'ctl\u0001\u0000end'],
  ],
}
const empty = { columns: ['a', 'b'], rows: [] as string[][] }

describe('CSV', () => {
  it('quotes every field, doubles quotes, joins lines with CR LF after a BOM', () => {
    expect(resultToCsv(awkward)).toBe(
      '\uFEFF"id","na`me","note"\r\n' +
        '"1","a ""q"", b","x|y\nz\r\nw"\r\n' +
        '"-3.5","NULL","back\\slash \'quote\'"\r\n' +
        '"007","<b>&","ctl\u0001\u0000end"',
    )
  })
  it('an empty result is the header line alone', () => {
    expect(resultToCsv(empty)).toBe('\uFEFF"a","b"')
  })
})

describe('JSON', () => {
  it('writes one object per row, NULL as null, with two-space indent', () => {
    expect(resultToJson(awkward)).toBe(
      '[\n' +
        '  {\n    "id": "1",\n    "na`me": "a \\"q\\", b",\n    "note": "x|y\\nz\\r\\nw"\n  },\n' +
        '  {\n    "id": "-3.5",\n    "na`me": null,\n    "note": "back\\\\slash \'quote\'"\n  },\n' +
        '  {\n    "id": "007",\n    "na`me": "<b>&",\n    "note": "ctl\\u0001\\u0000end"\n  }\n' +
        ']',
    )
  })
  it('an empty result is []', () => expect(resultToJson(empty)).toBe('[]'))
  it('a duplicate name keeps the first place and the last value; numeric names keep their order', () => {
    const text = resultToJson({ columns: ['b', '2', 'b'], rows: [['x', 'y', 'z']] })
    expect(text).toBe('[\n  {\n    "b": "z",\n    "2": "y"\n  }\n]')
    expect(JSON.parse(text)).toEqual([{ b: 'z', 2: 'y' }])
  })
})

describe('Markdown', () => {
  it('escapes bars and turns line breaks into one blank', () => {
    expect(resultToMarkdown(awkward)).toBe(
      '| id | na\\`me | note |\n| --- | --- | --- |\n' +
        '| 1 | a "q", b | x\\|y z w |\n' +
        "| -3.5 | NULL | back\\\\slash 'quote' |\n" +
        '| 007 | &lt;b&gt;&amp; | ctl\u0001\u0000end |\n',
    )
  })
  // Each cell must stay one cell of one row, and show its own text.
  it.each([
    ['a cell ending in a backslash cannot escape the bar', 'trail\\', 'trail\\\\'],
    ['a bar', 'a|b', 'a\\|b'],
    ['a backslash before a bar', 'a\\|b', 'a\\\\\\|b'],
    ['HTML is written as text', '<td>x</td><!--', '&lt;td&gt;x&lt;/td&gt;&lt;!--'],
    ['an entity stays text', '&lt;', '&amp;lt;'],
    ['backticks open no code span', '`a|b`', '\\`a\\|b\\`'],
    ['LF, CR LF and a lone CR each end no row', 'a\nb\r\nc\rd', 'a b c d'],
  ])('%s', (_name, v, written) => {
    expect(resultToMarkdown({ columns: ['c'], rows: [[v]] })).toBe(`| c |\n| --- |\n| ${written} |\n`)
  })
  it('an empty result ends with the separator line and an empty line', () => {
    expect(resultToMarkdown(empty)).toBe('| a | b |\n| --- | --- |\n\n')
  })
})

const htmlHead =
  '<!doctype html>\n<html><head><meta charset="utf-8"><style>\n' +
  'table{border-collapse:collapse;font-family:system-ui,Segoe UI,Arial,sans-serif;font-size:13px}\n' +
  'th,td{border:1px solid #ccd;padding:4px 9px;text-align:left;white-space:nowrap}\n' +
  'th{background:#eef1f7}\ntr:nth-child(even) td{background:#fafbfe}\n</style></head><body>\n'

describe('HTML', () => {
  it('escapes &, < and > and leaves quotes', () => {
    expect(resultToHtml(awkward)).toBe(
      htmlHead +
        '<table><thead><tr><th>id</th><th>na`me</th><th>note</th></tr></thead><tbody>\n' +
        '<tr><td>1</td><td>a "q", b</td><td>x|y\nz&#13;\nw</td></tr>\n' +
        "<tr><td>-3.5</td><td>NULL</td><td>back\\slash 'quote'</td></tr>\n" +
        '<tr><td>007</td><td>&lt;b&gt;&amp;</td><td>ctlend</td></tr>\n' +
        '</tbody></table></body></html>',
    )
  })
  // What XML 1.0 forbids is dropped as in the Excel file (an HTML parser
  // rejects it too); a CR is a reference so a parser does not turn it into LF.
  it.each([
    ['NUL and C0 controls are dropped', 'a\u0000b\u0001c\u001fd\u000be', 'abcde'],
    ['tab and LF stay', 'a\tb\nc', 'a\tb\nc'],
    ['CR is a reference', 'a\r\nb\rc', 'a&#13;\nb&#13;c'],
    ['U+FFFE and lone surrogates are dropped', 'x\uFFFEy\uD800z😀', 'xyz😀'],
  ])('%s', (_name, v, written) => {
    expect(resultToHtml({ columns: [v], rows: [[v]] })).toContain(`<th>${written}</th></tr></thead><tbody>\n<tr><td>${written}</td></tr>`)
  })
  it('an empty result has an empty line between head and end', () => {
    expect(resultToHtml(empty)).toBe(
      htmlHead + '<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody>\n\n</tbody></table></body></html>',
    )
  })
})

const xmlHead =
  '<?xml version="1.0"?>\n<?mso-application progid="Excel.Sheet"?>\n' +
  '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">\n'
const s = (v: string) => `<Cell><Data ss:Type="String">${v}</Data></Cell>`
const n = (v: string) => `<Cell><Data ss:Type="Number">${v}</Data></Cell>`

describe('Excel XML', () => {
  it('types numbers, empties NULL, escapes and drops characters XML 1.0 forbids', () => {
    expect(resultToExcelXml(awkward, 'my "t"')).toBe(
      xmlHead +
        '<Worksheet ss:Name="my &quot;t&quot;">\n<Table>\n' +
        `<Row>${s('id')}${s('na`me')}${s('note')}</Row>\n` +
        `<Row>${n('1')}${s('a &quot;q&quot;, b')}${s('x|y\nz&#13;\nw')}</Row>\n` +
        `<Row>${n('-3.5')}${s('')}${s("back\\slash 'quote'")}</Row>\n` +
        `<Row>${n('007')}${s('&lt;b&gt;&amp;')}${s('ctlend')}</Row>\n` +
        '</Table>\n</Worksheet>\n</Workbook>',
    )
  })
  it.each([
    ['12', 'Number'],
    ['-3.5', 'Number'],
    ['0', 'Number'],
    ['007', 'Number'],
    ['1e5', 'String'],
    ['+1', 'String'],
    ['1.', 'String'],
    [' 1', 'String'],
    ['', 'String'],
  ])('cell %j is a %s cell', (v, type) => {
    expect(resultToExcelXml({ columns: ['a'], rows: [[v]] }, 't')).toContain(`<Data ss:Type="${type}">${v}</Data>`)
  })
  it('lone surrogates and U+FFFE are dropped, astral characters kept', () => {
    const xml = resultToExcelXml({ columns: ['a'], rows: [['x\uD800y\uFFFEz😀']] }, 't')
    expect(xml).toContain('>xyz😀<')
  })
  it('an empty result has an empty line after the header row', () => {
    expect(resultToExcelXml(empty, 'table')).toBe(
      xmlHead + `<Worksheet ss:Name="table">\n<Table>\n<Row>${s('a')}${s('b')}</Row>\n\n</Table>\n</Worksheet>\n</Workbook>`,
    )
  })
})

const sqlHead = (n: number) => `-- Exported by VelmoraDB\n-- ${n} row(s)\n\nSET NAMES utf8mb4;\nSET time_zone='+00:00';\n\n`

describe('SQL INSERT', () => {
  it('quotes names with backticks, escapes backslash, quote, NUL and CR, keeps LF', () => {
    expect(resultToSqlInserts(awkward, 'ta`ble')).toBe(
      sqlHead(3) +
        "INSERT INTO `ta``ble` (`id`, `na``me`, `note`) VALUES ('1', 'a \"q\", b', 'x|y\nz\\r\nw');\n" +
        "INSERT INTO `ta``ble` (`id`, `na``me`, `note`) VALUES ('-3.5', NULL, 'back\\\\slash \\'quote\\'');\n" +
        "INSERT INTO `ta``ble` (`id`, `na``me`, `note`) VALUES ('007', '<b>&', 'ctl\u0001\\0end');\n",
    )
  })
  it('an empty result has only the header lines', () => {
    expect(resultToSqlInserts(empty, 'result')).toBe(sqlHead(0))
  })
  // What the mariadb client would not hand over unchanged is escaped.
  it.each([
    ['CR, alone or before LF', 'a\rb\r\nc', "'a\\rb\\r\nc'"],
    ['Ctrl-Z', 'a\u001ab', "'a\\Zb'"],
    ['NUL', 'a\u0000b', "'a\\0b'"],
    ['backslash and quote', "\\'", "'\\\\\\''"],
    ['LF and tab stay', 'a\n\tb', "'a\n\tb'"],
  ])('%s', (_name, v, written) => {
    expect(resultToSqlInserts({ columns: ['c'], rows: [[v]] }, 't')).toBe(sqlHead(1) + `INSERT INTO \`t\` (\`c\`) VALUES (${written});\n`)
  })
})

describe('renderResult and exportResult', () => {
  it('lists the six formats in menu order', () => {
    expect(resultFormats.map((f) => f.label)).toEqual(['CSV', 'Excel (.xls)', 'JSON', 'Markdown', 'HTML', 'SQL INSERT'])
  })
  it('hands the table name to the Excel and SQL writers only', () => {
    expect(renderResult(empty, 'sql', 'tt')).toBe(sqlHead(0))
    expect(renderResult(empty, 'excel', 'tt')).toContain('ss:Name="tt"')
    expect(renderResult(empty, 'csv', 'tt')).toBe(resultToCsv(empty))
  })
  it('writes to the chosen path with the default name and one filter, and nothing when cancelled', async () => {
    shell.reset()
    const asked = vi.spyOn(shell, 'saveDialog')
    shell.dialogAnswers.save = '/tmp/out.md'
    expect(await exportResult(awkward, 'markdown', 'result', 'result')).toBe('/tmp/out.md')
    expect(asked).toHaveBeenLastCalledWith({
      defaultPath: 'result.md',
      filters: [{ name: 'Markdown', extensions: ['md'] }],
    })
    expect(shell.files.get('/tmp/out.md')).toBe(resultToMarkdown(awkward))
    shell.dialogAnswers.save = null
    expect(await exportResult(awkward, 'csv', 'result')).toBeNull()
    expect(shell.files.size).toBe(1)
  })
})

describe('result grid', () => {
  it('numbers rows by their place in the whole result and reads cells by key', () => {
    const big = { columns: ['v'], rows: Array.from({ length: 250 }, (_, i) => [i === 150 ? 'NULL' : `r${i}`]) }
    const page2 = resultRowKeys(big, 100, 200)
    expect(page2.map((r) => r.key)).toEqual(Array.from({ length: 100 }, (_, i) => 100 + i))
    const [num, col] = resultColumns(big) as { key: string; title: string; render: (r: { key: number }) => unknown }[]
    expect([num.title, num.key, col.title, col.key]).toEqual(['#', '__n', 'v', 'c0'])
    expect(num.render(page2[0])).toBe(101)
    expect(col.render(page2[0])).toBe('r100')
    expect((col.render({ key: 150 }) as { props: { class: string } }).props.class).toBe('cell-null')
    expect(resultRowKeys(big, 200, 300)).toHaveLength(50)
  })
  it('draws each cell as plain text in a cutting cell, not as a component per cell', () => {
    const cols = resultColumns({ columns: ['a', 'b'], rows: [['x', 'NULL']] }) as {
      className?: string
      ellipsis?: unknown
      resizable?: boolean
      minWidth?: number
    }[]
    for (const col of cols.slice(1)) {
      expect(col).toMatchObject({ className: RESULT_CELL_CLASS, resizable: true, minWidth: 80 })
      expect(col.ellipsis).toBeUndefined()
    }
  })
  it('gives every column a fixed width, the dragged one where the user dragged it', () => {
    const r = { columns: ['a', 'b'], rows: [['x', 'y']] }
    const widths = (cols: ReturnType<typeof resultColumns>) => cols.map((c) => ('width' in c ? c.width : undefined))
    expect(widths(resultColumns(r))).toEqual([56, 160, 160])
    const dragged = resultColumns(r, { c1: 95 })
    expect(widths(dragged)).toEqual([56, 160, 95])
    expect(resultGridWidth(dragged)).toBe(311)
  })
  it('finds the whole text of the cut cell under the pointer', () => {
    // The grid draws the cells in view as blocks; headers share the column's class.
    const cell = `n-data-table-td ${RESULT_CELL_CLASS}`
    document.body.innerHTML = `<table><thead><tr><th class="n-data-table-th ${RESULT_CELL_CLASS}" id="head">a</th></tr></thead>
      <tbody><tr>
      <td class="n-data-table-td n">1</td>
      <td class="${cell}" id="cut"><span class="cell-null">NULL</span></td>
      <td class="${cell}" id="whole">short</td></tr></tbody></table>`
    const block = Object.assign(document.createElement('div'), { className: cell, id: 'block', textContent: 'long text' })
    document.querySelector('tbody tr')?.append(block)
    const el = (id: string) => document.getElementById(id) as HTMLElement
    const widths = (e: HTMLElement, scroll: number, client: number) => {
      Object.defineProperty(e, 'scrollWidth', { value: scroll })
      Object.defineProperty(e, 'clientWidth', { value: client })
    }
    widths(el('cut'), 300, 120)
    widths(el('whole'), 40, 120)
    widths(el('block'), 300, 120)
    widths(el('head'), 300, 120)
    const cases: [EventTarget | null, string | null][] = [
      [el('cut').firstElementChild, 'NULL'],
      [el('cut'), 'NULL'],
      [el('whole'), null],
      [el('block'), 'long text'],
      [el('head'), null],
      [document.querySelector('td.n'), null],
      [null, null],
    ]
    for (const [target, text] of cases) expect(cutCellText(target)?.text ?? null).toBe(text)
  })
})
