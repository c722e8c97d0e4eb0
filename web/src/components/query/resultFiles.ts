// Result sets as files: the six writers, byte for byte, and the save flow.
// The writers are pure and cannot fail; only `exportResult` touches the shell.
import { shell } from '../../api/shell'
import type { QueryResult } from '../../api/types'

export type ResultFormat = 'csv' | 'excel' | 'json' | 'markdown' | 'html' | 'sql'

export interface ResultFormatInfo {
  key: ResultFormat
  label: string
  filterName: string
  extension: string
}

// In menu order; the labels are the same in every language.
export const resultFormats: readonly ResultFormatInfo[] = [
  { key: 'csv', label: 'CSV', filterName: 'CSV', extension: 'csv' },
  { key: 'excel', label: 'Excel (.xls)', filterName: 'Excel', extension: 'xls' },
  { key: 'json', label: 'JSON', filterName: 'JSON', extension: 'json' },
  { key: 'markdown', label: 'Markdown', filterName: 'Markdown', extension: 'md' },
  { key: 'html', label: 'HTML', filterName: 'HTML', extension: 'html' },
  { key: 'sql', label: 'SQL INSERT', filterName: 'SQL', extension: 'sql' },
]

type Grid = Pick<QueryResult, 'columns' | 'rows'>

const NULL = 'NULL'

// A row's cell at `i`; a short row reads as empty text.
const cell = (row: string[], i: number) => row[i] ?? ''

export function resultToCsv(r: Grid): string {
  const field = (v: string) => `"${v.replace(/"/g, '""')}"`
  const line = (vals: string[]) => vals.map(field).join(',')
  const lines = [line(r.columns), ...r.rows.map((row) => line(r.columns.map((_, i) => cell(row, i))))]
  return '\uFEFF' + lines.join('\r\n')
}

// Written by hand rather than through an object: a JS object would move
// integer-like column names to the front and treat "__proto__" specially.
export function resultToJson(r: Grid): string {
  if (r.rows.length === 0) return '[]'
  // Duplicate names keep the place of the first and the value of the last.
  const names: string[] = []
  const lastIndex = new Map<string, number>()
  r.columns.forEach((name, i) => {
    if (!lastIndex.has(name)) names.push(name)
    lastIndex.set(name, i)
  })
  const objects = r.rows.map((row) => {
    if (names.length === 0) return '  {}'
    const members = names.map((name) => {
      const v = cell(row, lastIndex.get(name)!)
      return `    ${JSON.stringify(name)}: ${v === NULL ? 'null' : JSON.stringify(v)}`
    })
    return `  {\n${members.join(',\n')}\n  }`
  })
  return `[\n${objects.join(',\n')}\n]`
}

// A backslash is doubled so a cell ending in one cannot escape the bar after
// it; backticks are escaped so no code span shows the escapes literally, and
// HTML characters written as entities so a tag in a cell cannot end the table.
const MD_ESCAPES: Record<string, string> = {
  '\\': '\\\\',
  '`': '\\`',
  '|': '\\|',
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
}

export function resultToMarkdown(r: Grid): string {
  const esc = (v: string) => v.replace(/[\\`|&<>]/g, (c) => MD_ESCAPES[c]).replace(/\r\n?|\n/g, ' ')
  const line = (vals: string[]) => `| ${vals.map(esc).join(' | ')} |`
  const header = line(r.columns)
  const sep = `| ${r.columns.map(() => '---').join(' | ')} |`
  const rows = r.rows.map((row) => line(r.columns.map((_, i) => cell(row, i)))).join('\n')
  return `${header}\n${sep}\n${rows}\n`
}

// Characters XML 1.0 does not allow anywhere, not even escaped (control
// characters other than tab and line ends, lone surrogates, U+FFFE/U+FFFF):
// one of them makes the whole workbook unreadable and the HTML page invalid,
// so both files drop them. A CR is written as a reference, since a parser
// turns a raw one into a line feed.
const XML_FORBIDDEN = /[^\t\n\r\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/gu

const escHtml = (v: string) =>
  v
    .replace(XML_FORBIDDEN, '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/\r/g, '&#13;')

export function resultToHtml(r: Grid): string {
  const head = r.columns.map((c) => `<th>${escHtml(c)}</th>`).join('')
  const rows = r.rows
    .map((row) => `<tr>${r.columns.map((_, i) => `<td>${escHtml(cell(row, i))}</td>`).join('')}</tr>`)
    .join('\n')
  return [
    '<!doctype html>',
    '<html><head><meta charset="utf-8"><style>',
    'table{border-collapse:collapse;font-family:system-ui,Segoe UI,Arial,sans-serif;font-size:13px}',
    'th,td{border:1px solid #ccd;padding:4px 9px;text-align:left;white-space:nowrap}',
    'th{background:#eef1f7}',
    'tr:nth-child(even) td{background:#fafbfe}',
    '</style></head><body>',
    `<table><thead><tr>${head}</tr></thead><tbody>`,
    rows,
    '</tbody></table></body></html>',
  ].join('\n')
}

const escXml = (v: string) => escHtml(v).replace(/"/g, '&quot;')

const NUMBER = /^-?[0-9]+(\.[0-9]+)?$/

export function resultToExcelXml(r: Grid, table: string): string {
  const header = `<Row>${r.columns.map((c) => `<Cell><Data ss:Type="String">${escXml(c)}</Data></Cell>`).join('')}</Row>`
  const dataCell = (v: string) => {
    if (v === NULL) return '<Cell><Data ss:Type="String"></Data></Cell>'
    const type = NUMBER.test(v) ? 'Number' : 'String'
    return `<Cell><Data ss:Type="${type}">${escXml(v)}</Data></Cell>`
  }
  const rows = r.rows.map((row) => `<Row>${r.columns.map((_, i) => dataCell(cell(row, i))).join('')}</Row>`).join('\n')
  return [
    '<?xml version="1.0"?>',
    '<?mso-application progid="Excel.Sheet"?>',
    '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">',
    `<Worksheet ss:Name="${escXml(table)}">`,
    '<Table>',
    header,
    rows,
    '</Table>',
    '</Worksheet>',
    '</Workbook>',
  ].join('\n')
}

const quoteName = (name: string) => '`' + name.replace(/`/g, '``') + '`'

// Escapes the mariadb client needs to hand a value over unchanged: it drops
// a CR before a line end, a raw NUL stops some readers, and a Windows client
// reading the file as text ends it at Ctrl-Z.
const SQL_ESCAPES: Record<string, string> = {
  '\\': '\\\\',
  "'": "\\'",
  '\0': '\\0',
  '\r': '\\r',
  '\x1a': '\\Z',
}
const sqlText = (v: string) => "'" + v.replace(/[\\'\0\r\x1a]/g, (c) => SQL_ESCAPES[c]) + "'"

export function resultToSqlInserts(r: Grid, table: string): string {
  const target = quoteName(table)
  const cols = r.columns.map(quoteName).join(', ')
  // The cells are UTC texts (every connection of the program runs in UTC), so
  // TIMESTAMP values must be read back in UTC too.
  let out = `-- Exported by VelmoraDB\n-- ${r.rows.length} row(s)\n\nSET NAMES utf8mb4;\nSET time_zone='+00:00';\n\n`
  for (const row of r.rows) {
    const vals = r.columns.map((_, i) => {
      const v = cell(row, i)
      return v === NULL ? 'NULL' : sqlText(v)
    })
    out += `INSERT INTO ${target} (${cols}) VALUES (${vals.join(', ')});\n`
  }
  return out
}

// The file text of `result` in `format`; `table` names the Excel sheet and the
// INSERT target.
export function renderResult(result: Grid, format: ResultFormat, table = 'table'): string {
  switch (format) {
    case 'csv':
      return resultToCsv(result)
    case 'excel':
      return resultToExcelXml(result, table)
    case 'json':
      return resultToJson(result)
    case 'markdown':
      return resultToMarkdown(result)
    case 'html':
      return resultToHtml(result)
    case 'sql':
      return resultToSqlInserts(result, table)
  }
}

// Asks for a path and writes the file; completes with the path, or null when
// the user cancelled. Fails with the dialog's or the write's error text.
export async function exportResult(
  result: Grid,
  format: ResultFormat,
  baseName: string,
  table = 'table',
): Promise<string | null> {
  const info = resultFormats.find((f) => f.key === format)!
  const path = await shell.saveDialog({
    defaultPath: `${baseName}.${info.extension}`,
    filters: [{ name: info.filterName, extensions: [info.extension] }],
  })
  if (!path) return null
  await shell.writeTextFile(path, renderResult(result, format, table))
  return path
}
