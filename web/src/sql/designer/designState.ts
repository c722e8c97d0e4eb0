// The designer's model as loaded from the catalog, and the edits that touch more
// than one record. Pure functions over plain records.
import type { ColumnInfo, ForeignKeyInfo, IndexInfo, TableOptions } from '../../api/types'
import { readCreateTableFacts, type ColumnFacts, type IndexFacts } from './createTableFacts'
import {
  copyColumn,
  copyForeignKey,
  copyIndex,
  copyOptions,
  currentKeyOrder,
  newDesignColumn,
  newDesignForeignKey,
  newDesignIndex,
  parseColumnType,
  typeTakesCharset,
  type DesignColumn,
  type DesignForeignKey,
  type DesignIndex,
  type DesignOptions,
} from './ddlBuilder'

export interface DesignState {
  cols: DesignColumn[]
  originalCols: DesignColumn[]
  originalNames: string[]
  originalPk: string[]
  indexes: DesignIndex[]
  originalIndexes: DesignIndex[]
  fks: DesignForeignKey[]
  originalFks: DesignForeignKey[]
  options: DesignOptions
  originalOptions: DesignOptions
}

export interface CatalogAnswers {
  db: string
  columns: ColumnInfo[]
  primaryKey: string[]
  indexes: IndexInfo[]
  options: TableOptions
  foreignKeys: ForeignKeyInfo[]
  createText: string
}

// The type catalogue of the type list, by group.
export const TYPE_GROUPS: { label: string; types: string[] }[] = [
  { label: 'Integer', types: ['tinyint', 'smallint', 'mediumint', 'int', 'bigint', 'bit', 'bool'] },
  { label: 'Decimal', types: ['decimal', 'float', 'double'] },
  { label: 'String', types: ['char', 'varchar', 'tinytext', 'text', 'mediumtext', 'longtext'] },
  { label: 'Binary', types: ['binary', 'varbinary', 'tinyblob', 'blob', 'mediumblob', 'longblob'] },
  { label: 'Date & Time', types: ['date', 'time', 'datetime', 'timestamp', 'year'] },
  { label: 'Enum / Set', types: ['enum', 'set'] },
  { label: 'JSON', types: ['json'] },
  {
    label: 'Spatial',
    types: ['geometry', 'point', 'linestring', 'polygon', 'multipoint', 'multilinestring', 'multipolygon', 'geometrycollection'],
  },
]

// The type groups offered for a server version (JSON from 5.7 on).
export function typeGroupsFor(version: string) {
  return TYPE_GROUPS.filter((g) => g.label !== 'JSON' || serverVersionAtLeast(version, 5, 7))
}

// True when the first "digits.digits" of `version` is at least major.minor, or there is none.
export function serverVersionAtLeast(version: string, major: number, minor: number): boolean {
  const m = /(\d+)\.(\d+)/.exec(version)
  if (!m) return true
  const [maj, min] = [Number(m[1]), Number(m[2])]
  return maj > major || (maj === major && min >= minor)
}

export const isMariaDb = (version: string) => /mariadb/i.test(version)

export const DESIGN_CHARSETS: Record<string, string[]> = {
  utf8mb4: ['utf8mb4_general_ci', 'utf8mb4_unicode_ci', 'utf8mb4_0900_ai_ci', 'utf8mb4_bin'],
  utf8: ['utf8_general_ci', 'utf8_unicode_ci', 'utf8_bin'],
  latin1: ['latin1_swedish_ci', 'latin1_general_ci', 'latin1_bin'],
  ascii: ['ascii_general_ci', 'ascii_bin'],
  gbk: ['gbk_chinese_ci', 'gbk_bin'],
  gb2312: ['gb2312_chinese_ci', 'gb2312_bin'],
  big5: ['big5_chinese_ci', 'big5_bin'],
  binary: ['binary'],
}
export const designCharsets = Object.keys(DESIGN_CHARSETS)
export const collationsFor = (charset: string): string[] => DESIGN_CHARSETS[charset] ?? []

export const DEFAULT_PRESETS = ['NULL', 'CURRENT_TIMESTAMP', "''"]
export const INDEX_KINDS = ['INDEX', 'UNIQUE', 'FULLTEXT', 'SPATIAL']
export const INDEX_METHODS = ['BTREE', 'HASH']
export const FK_ACTIONS = ['RESTRICT', 'CASCADE', 'SET NULL', 'NO ACTION']
export const ENGINES = ['InnoDB', 'MyISAM', 'MEMORY', 'ARCHIVE', 'CSV']

// A default as SQL when SHOW CREATE TABLE could not tell it: string types take a literal.
function defaultFromCatalog(c: ColumnInfo, type: string): string {
  if (c.default === null) return ''
  if (typeTakesCharset(type)) return "'" + c.default.replace(/\\/g, '\\\\').replace(/'/g, "''") + "'"
  return c.default
}

function loadColumn(c: ColumnInfo, pk: string[], facts: ColumnFacts | undefined, pkFacts: IndexFacts | undefined): DesignColumn {
  const t = parseColumnType(c.dataType)
  const extra = c.extra.toLowerCase()
  const virtual = extra.includes('generated')
  const onUpdate = /on update (\S+)/i.exec(c.extra)
  let def = facts ? (facts.default ?? '') : defaultFromCatalog(c, t.base)
  // Nullable columns read DEFAULT NULL whether it was written or not.
  if (def.toUpperCase() === 'NULL') def = ''
  return newDesignColumn({
    name: c.name,
    type: t.base,
    length: t.length,
    scale: t.scale,
    notNull: !c.nullable,
    pk: pk.includes(c.name),
    autoInc: extra.includes('auto_increment'),
    virtual,
    generation: facts?.generation ?? '',
    default: def,
    comment: c.comment,
    charset: c.collation ? c.collation.split('_')[0] : '',
    collation: c.collation,
    binary: false,
    originalName: c.name,
    loadedDefault: def,
    onUpdate: facts ? facts.onUpdate : (onUpdate?.[1] ?? ''),
    stored: virtual && (facts ? facts.stored : /stored|persistent/.test(extra)),
    invisible: facts ? facts.invisible : extra.includes('invisible'),
    check: facts?.check ?? '',
    loadedComment: c.comment,
    pkSubPart: pkFacts?.subParts[c.name] ?? '',
    pkDesc: pkFacts?.desc.includes(c.name) ?? false,
  })
}

// The designer's model of an existing table, with its baseline as deep copies.
export function designFromCatalog(a: CatalogAnswers): DesignState {
  const db = a.db
  const facts = readCreateTableFacts(a.createText)
  const pkFacts = facts.indexes.get('PRIMARY')
  const cols = a.columns.map((c) => loadColumn(c, a.primaryKey, facts.columns.get(c.name), pkFacts))
  const indexes = a.indexes.map((i) => {
    const f = facts.indexes.get(i.name)
    return newDesignIndex({
      name: i.name,
      cols: [...i.columns],
      kind: i.kind || 'INDEX',
      // Only a method written in the definition is kept, so writing the index
      // again does not add a USING clause the table never had.
      using: f ? f.using : i.using,
      originalName: i.name,
      subParts: { ...(f?.subParts ?? {}) },
      desc: [...(f?.desc ?? [])],
      comment: f?.comment ?? '',
      ignored: f?.ignored ?? false,
    })
  })
  const fks = a.foreignKeys.map((f) =>
    newDesignForeignKey({
      name: f.name,
      cols: [...f.columns],
      refTable: f.refTable,
      refCols: [...f.refColumns],
      onUpdate: f.onUpdate ?? '',
      onDelete: f.onDelete ?? '',
      originalName: f.name,
      refSchema: f.refSchema && f.refSchema !== db ? f.refSchema : '',
    }),
  )
  const options: DesignOptions = {
    engine: a.options.engine || 'InnoDB',
    charset: a.options.charset ?? '',
    collation: a.options.collation ?? '',
    comment: a.options.comment ?? '',
    autoIncrement: a.options.autoIncrement === null ? '' : String(a.options.autoIncrement),
  }
  return {
    cols,
    originalCols: cols.map(copyColumn),
    originalNames: cols.map((c) => c.name),
    originalPk: [...a.primaryKey],
    indexes,
    originalIndexes: indexes.map(copyIndex),
    fks,
    originalFks: fks.map(copyForeignKey),
    options,
    originalOptions: copyOptions(options),
  }
}

// The state just saved as the new baseline: every record keeps its current name
// as its original name and the key keeps the order it was written in.
export function savedBaseline(s: Pick<DesignState, 'cols' | 'indexes' | 'fks' | 'options' | 'originalPk'>): DesignState {
  const key = currentKeyOrder(s.cols, s.originalPk).map((c) => c.name)
  const cols = s.cols.map((c) => ({ ...c, originalName: c.name }))
  const indexes = s.indexes.map((i) => ({ ...copyIndex(i), originalName: i.name }))
  const fks = s.fks.map((f) => ({ ...copyForeignKey(f), originalName: f.name }))
  return {
    cols,
    originalCols: cols.map(copyColumn),
    originalNames: cols.map((c) => c.name),
    originalPk: key,
    indexes,
    originalIndexes: indexes.map(copyIndex),
    fks,
    originalFks: fks.map(copyForeignKey),
    options: copyOptions(s.options),
    originalOptions: copyOptions(s.options),
  }
}

// After a column was renamed from `from` to `to`, the indexes and foreign keys
// name it by its new name. Nothing changes when `to` already names another column.
export function renameColumnReferences(
  cols: DesignColumn[],
  indexes: DesignIndex[],
  fks: DesignForeignKey[],
  from: string,
  to: string,
) {
  if (from === to || !from || cols.filter((c) => c.name === to).length > 1) return
  if (cols.some((c) => c.name === from)) return
  const swap = (list: string[]) => list.map((n) => (n === from ? to : n))
  for (const i of indexes) {
    i.cols = swap(i.cols)
    i.desc = swap(i.desc ?? [])
    if (from in i.subParts) {
      const { [from]: sub, ...rest } = i.subParts
      i.subParts = { ...rest, [to]: sub }
    }
  }
  for (const f of fks) f.cols = swap(f.cols)
}
