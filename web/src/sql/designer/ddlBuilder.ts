// The table designer's records and the CREATE TABLE / ALTER TABLE builder.
// Pure functions: no state, no server, no component; the designer's preview and
// its save both come from here, so what the user confirms is what is sent.

export interface DesignColumn {
  name: string
  type: string
  length: string
  scale: string
  notNull: boolean
  pk: boolean
  autoInc: boolean
  virtual: boolean
  generation: string
  default: string
  comment: string
  charset: string
  collation: string
  binary: boolean
  originalName: string | null
  // Facts loaded from the server that the designer does not show. They are
  // written back unchanged whenever the column is written again, so editing a
  // comment never drops an ON UPDATE clause or a JSON column's CHECK.
  loadedDefault: string | null // the default text exactly as loaded; while unedited it is written as loaded
  onUpdate: string // e.g. current_timestamp(6)
  stored: boolean // a STORED (PERSISTENT) generated column
  invisible: boolean
  check: string // the column's own CHECK expression, without CHECK and its parentheses
  loadedComment: string | null // the comment exactly as loaded; while unedited it is written untrimmed
  pkSubPart: string // the primary key's prefix length on this column as loaded, e.g. '10'
  pkDesc: boolean // the primary key orders this column descending
}

export interface DesignIndex {
  name: string
  cols: string[]
  kind: string
  using: string
  originalName: string | null
  // column name -> prefix length as loaded, e.g. { title: '10' }
  subParts: Record<string, string>
  desc: string[] // the columns the index orders descending
  comment: string
  ignored: boolean // the optimizer does not use it (MariaDB's IGNORED)
}

export interface DesignForeignKey {
  name: string
  cols: string[]
  refTable: string
  refCols: string[]
  onUpdate: string
  onDelete: string
  originalName: string | null
  // The referenced table's database when a loaded key points outside the
  // designed table's own; '' otherwise. Not shown; written back with the key.
  refSchema: string
}

export interface DesignOptions {
  engine: string
  charset: string
  collation: string
  comment: string
  autoIncrement: string
}

export type Built<T> = { ok: true; value: T } | { ok: false; error: string }

const ok = <T>(value: T): Built<T> => ({ ok: true, value })
const fail = <T>(error: string): Built<T> => ({ ok: false, error })

export const MSG_TABLE_NAME = 'Table name required'
export const MSG_NO_COLUMNS = 'At least one column required'
export const MSG_UNNAMED_COLUMN = 'Unnamed column'
export const MSG_NO_CHANGES = 'No structural changes detected'
export const MSG_BAD_ENGINE = 'Engine name may hold only letters, digits and underscores'
export const MSG_BAD_AUTO_INCREMENT = 'AUTO_INCREMENT value must be digits only'

export function newDesignColumn(init: Partial<DesignColumn> = {}): DesignColumn {
  return {
    name: '',
    type: 'int',
    length: '',
    scale: '',
    notNull: false,
    pk: false,
    autoInc: false,
    virtual: false,
    generation: '',
    default: '',
    comment: '',
    charset: '',
    collation: '',
    binary: false,
    originalName: null,
    loadedDefault: null,
    onUpdate: '',
    stored: false,
    invisible: false,
    check: '',
    loadedComment: null,
    pkSubPart: '',
    pkDesc: false,
    ...init,
  }
}

export function newDesignIndex(init: Partial<DesignIndex> = {}): DesignIndex {
  return {
    name: '',
    cols: [],
    kind: 'INDEX',
    using: '',
    originalName: null,
    subParts: {},
    desc: [],
    comment: '',
    ignored: false,
    ...init,
  }
}

export function newDesignForeignKey(init: Partial<DesignForeignKey> = {}): DesignForeignKey {
  return {
    name: '',
    cols: [],
    refTable: '',
    refCols: [],
    onUpdate: '',
    onDelete: '',
    originalName: null,
    refSchema: '',
    ...init,
  }
}

export function newDesignOptions(): DesignOptions {
  return { engine: 'InnoDB', charset: 'utf8mb4', collation: '', comment: '', autoIncrement: '' }
}

// Deep copies: the baseline never shares a list with what the user edits.
export const copyColumn = (c: DesignColumn): DesignColumn => ({ ...c })
export const copyIndex = (i: DesignIndex): DesignIndex => ({
  ...i,
  cols: [...i.cols],
  subParts: { ...i.subParts },
  desc: [...(i.desc ?? [])],
})
export const copyForeignKey = (f: DesignForeignKey): DesignForeignKey => ({
  ...f,
  cols: [...f.cols],
  refCols: [...f.refCols],
})
export const copyOptions = (o: DesignOptions): DesignOptions => ({ ...o })

// ---- type predicates ------------------------------------------------------

function startsWithWord(type: string, words: readonly string[]): boolean {
  const m = /^[a-z][a-z0-9_]*/.exec(type.trim().toLowerCase())
  return m !== null && words.includes(m[0])
}

const SCALE_TYPES = ['decimal', 'numeric', 'dec', 'fixed', 'float', 'double', 'real']
const NO_LENGTH_TYPES = [
  'date', 'time', 'datetime', 'timestamp', 'year', 'tinytext', 'text', 'mediumtext', 'longtext',
  'tinyblob', 'blob', 'mediumblob', 'longblob', 'json', 'bool', 'boolean', 'geometry', 'point',
  'linestring', 'polygon', 'multipoint', 'multilinestring', 'multipolygon', 'geometrycollection',
]
const FSP_TYPES = ['time', 'datetime', 'timestamp']
const CHARSET_TYPES = ['char', 'varchar', 'tinytext', 'text', 'mediumtext', 'longtext', 'enum', 'set']

// True for the types that take a number of decimals.
export const typeTakesScale = (type: string) => startsWithWord(type, SCALE_TYPES)
// True for the types written without a length (the time types take only a precision).
export const typeTakesNoLength = (type: string) => startsWithWord(type, NO_LENGTH_TYPES)
// True for TIME, DATETIME and TIMESTAMP, whose "length" is a fractional-second precision 0-6.
export const typeTakesFsp = (type: string) => startsWithWord(type, FSP_TYPES)
// True for the types that take a character set, a collation and BINARY.
export const typeTakesCharset = (type: string) => startsWithWord(type, CHARSET_TYPES)
// True for ENUM and SET, whose "length" is their list of quoted values.
export const typeTakesValueList = (type: string) => startsWithWord(type, ['enum', 'set'])
const typeIsString = typeTakesCharset
const typeIsBit = (type: string) => startsWithWord(type, ['bit'])

// ---- quoting --------------------------------------------------------------

// The name with every backtick doubled; the caller writes the enclosing backticks.
export function escapeIdent(name: string): string {
  return name.replace(/`/g, '``')
}

const quoteIdent = (name: string) => '`' + escapeIdent(name) + '`'

// A string literal: backslashes doubled, apostrophes backslash-escaped.
export function quoteDdlString(text: string): string {
  return "'" + text.replace(/\\/g, '\\\\').replace(/'/g, "\\'") + "'"
}

// True when `text` is one whole SQL string literal ('..', b'..', x'..', _charset'..').
export function isQuotedLiteral(text: string): boolean {
  const m = /^(?:_[A-Za-z0-9]+|[bBxXnN])?'/.exec(text)
  if (!m) return false
  let i = m[0].length
  while (i < text.length) {
    const ch = text[i]
    if (ch === '\\') {
      i += 2
    } else if (ch === "'") {
      if (text[i + 1] === "'") i += 2
      else return i === text.length - 1
    } else {
      i += 1
    }
  }
  return false
}

// ---- types ----------------------------------------------------------------

export interface ParsedType {
  base: string
  length: string
  scale: string
}

// Index just past the ')' closing the '(' at `open`, quotes respected; -1 when unclosed.
function closingParen(text: string, open: number): number {
  let quote = ''
  for (let i = open + 1; i < text.length; i++) {
    const ch = text[i]
    if (quote) {
      if (ch === '\\') i++
      else if (ch === quote) {
        if (text[i + 1] === quote) i++
        else quote = ''
      }
    } else if (ch === "'" || ch === '"') {
      quote = ch
    } else if (ch === ')') {
      return i + 1
    }
  }
  return -1
}

// Splits a server type text such as "int(10) unsigned" into base, length and scale.
// Never fails: text it cannot read becomes the base unchanged.
export function parseColumnType(text: string): ParsedType {
  const t = text.trim()
  const word = /^[A-Za-z][A-Za-z0-9_]*/.exec(t)
  if (!word) return { base: t, length: '', scale: '' }
  const lower = word[0].toLowerCase()
  let i = word[0].length
  while (i < t.length && /\s/.test(t[i])) i++
  let inner: string | null = null
  if (t[i] === '(') {
    const end = closingParen(t, i)
    if (end > 0) {
      inner = t.slice(i + 1, end - 1)
      i = end
    }
  }
  const rest = t.slice(i).trim().toLowerCase().replace(/\s+/g, ' ')
  if (lower === 'enum' || lower === 'set') return { base: lower, length: inner ?? '', scale: '' }
  const base = rest ? lower + ' ' + rest : lower
  if (inner === null) return { base, length: '', scale: '' }
  const comma = inner.indexOf(',')
  if (comma >= 0) {
    const second = inner.indexOf(',', comma + 1)
    return {
      base,
      length: inner.slice(0, comma).trim(),
      scale: inner.slice(comma + 1, second >= 0 ? second : undefined).trim(),
    }
  }
  return { base, length: inner.trim(), scale: '' }
}

// `type` with "(args)" after its first run of non-blank characters.
export function insertTypeArguments(type: string, args: string): string {
  const m = /^\s*\S+/.exec(type)
  if (!m) return type + '(' + args + ')'
  return m[0] + '(' + args + ')' + type.slice(m[0].length)
}

// The SQL type of a column. A length the type cannot take is left out.
export function columnTypeText(col: DesignColumn): string {
  const type = col.type.trim() || 'int'
  const length = col.length.trim()
  const scale = col.scale.trim()
  const lower = type.toLowerCase()
  if (lower.startsWith('enum') || lower.startsWith('set')) {
    return length ? insertTypeArguments(type, length) : type
  }
  if (typeTakesFsp(type)) return /^[0-6]$/.test(length) ? insertTypeArguments(type, length) : type
  if (typeTakesNoLength(type) || !length) return type
  const args = typeTakesScale(type) && scale ? length + ',' + scale : length
  return insertTypeArguments(type, args)
}

// ---- defaults -------------------------------------------------------------

const BARE_DEFAULT = /^(null|current_timestamp(\(\d*\))?|now\(\d*\)|localtimestamp(\(\d*\))?|localtime(\(\d*\))?)$/i
const NUMBER = /^-?\d+(\.\d+)?$/

// The DEFAULT value as written into SQL, or '' for no DEFAULT clause.
export function defaultSql(col: DesignColumn): string {
  if (col.loadedDefault !== null && col.default === col.loadedDefault) return col.loadedDefault
  const raw = col.default
  const text = raw.trim()
  if (!text) return ''
  if (BARE_DEFAULT.test(text)) return text
  if (text.startsWith('(') && text.endsWith(')')) return text
  if (isQuotedLiteral(text)) return text
  if (typeIsString(col.type)) return quoteDdlString(raw)
  if (typeIsBit(col.type) && /^\d+$/.test(text)) return text
  if (NUMBER.test(text)) return text
  return quoteDdlString(raw)
}

// ---- clauses --------------------------------------------------------------

export interface BuildFlags {
  // MariaDB refuses NULL and NOT NULL on generated columns.
  mariadb?: boolean
}

// The column definition: name, type and attributes, with the loaded facts carried.
export function columnDefinition(col: DesignColumn, flags: BuildFlags = {}): string {
  let out = quoteIdent(col.name) + ' ' + columnTypeText(col)
  if (typeTakesCharset(col.type)) {
    if (col.binary) {
      out += ' BINARY'
    } else {
      if (col.charset.trim()) out += ' CHARACTER SET ' + col.charset.trim()
      if (col.collation.trim()) out += ' COLLATE ' + col.collation.trim()
    }
  }
  const expr = col.generation.trim()
  if (col.virtual && expr) {
    out += ' GENERATED ALWAYS AS (' + expr + ') ' + (col.stored ? 'STORED' : 'VIRTUAL')
    if (col.notNull && !flags.mariadb) out += ' NOT NULL'
    if (col.invisible) out += ' INVISIBLE'
  } else {
    out += col.notNull ? ' NOT NULL' : ' NULL'
    if (col.autoInc) out += ' AUTO_INCREMENT'
    const def = defaultSql(col)
    if (def) out += ' DEFAULT ' + def
    if (col.onUpdate.trim()) out += ' ON UPDATE ' + col.onUpdate.trim()
    if (col.invisible) out += ' INVISIBLE'
  }
  const comment = col.loadedComment !== null && col.comment === col.loadedComment ? col.comment : col.comment.trim()
  if (comment) out += ' COMMENT ' + quoteDdlString(comment)
  if (col.check.trim()) out += ' CHECK (' + col.check.trim() + ')'
  return out
}

function keyPart(col: string, subPart: string | undefined, desc: boolean): string {
  return quoteIdent(col) + (subPart ? '(' + subPart + ')' : '') + (desc ? ' DESC' : '')
}

// The KEY clause of an index.
export function indexClause(idx: DesignIndex): string {
  const keyword =
    idx.kind === 'UNIQUE'
      ? 'UNIQUE KEY'
      : idx.kind === 'FULLTEXT'
        ? 'FULLTEXT KEY'
        : idx.kind === 'SPATIAL'
          ? 'SPATIAL KEY'
          : 'KEY'
  let out = keyword
  if (idx.name.trim()) out += ' ' + quoteIdent(idx.name.trim())
  out += ' (' + idx.cols.map((c) => keyPart(c, idx.subParts[c], idx.desc?.includes(c) ?? false)).join(', ') + ')'
  if (idx.using && idx.kind !== 'FULLTEXT' && idx.kind !== 'SPATIAL') out += ' USING ' + idx.using
  if (idx.comment) out += ' COMMENT ' + quoteDdlString(idx.comment)
  if (idx.ignored) out += ' IGNORED'
  return out
}

// True when the foreign key can be written: columns, a table, and as many referenced columns.
export function foreignKeyComplete(fk: DesignForeignKey): boolean {
  return fk.cols.length > 0 && fk.refTable.trim() !== '' && fk.refCols.length === fk.cols.length
}

// The FOREIGN KEY clause; the referenced table is in the designed table's
// database unless the key was loaded pointing into another one.
export function foreignKeyClause(fk: DesignForeignKey): string {
  let out = ''
  if (fk.name.trim()) out += 'CONSTRAINT ' + quoteIdent(fk.name.trim()) + ' '
  out +=
    'FOREIGN KEY (' +
    fk.cols.map(quoteIdent).join(', ') +
    ') REFERENCES ' +
    (fk.refSchema ? quoteIdent(fk.refSchema) + '.' : '') +
    quoteIdent(fk.refTable.trim()) +
    ' (' +
    fk.refCols.map(quoteIdent).join(', ') +
    ')'
  if (fk.onDelete) out += ' ON DELETE ' + fk.onDelete
  if (fk.onUpdate) out += ' ON UPDATE ' + fk.onUpdate
  return out
}

// The table options of CREATE TABLE.
export function tableOptionsClause(o: DesignOptions): string {
  const parts = ['ENGINE=' + (o.engine.trim() || 'InnoDB'), 'DEFAULT CHARSET=' + (o.charset.trim() || 'utf8mb4')]
  if (o.collation.trim()) parts.push('COLLATE=' + o.collation.trim())
  if (o.autoIncrement.trim()) parts.push('AUTO_INCREMENT=' + o.autoIncrement.trim())
  if (o.comment.trim()) parts.push('COMMENT=' + quoteDdlString(o.comment.trim()))
  return parts.join(' ')
}

// ---- comparisons ----------------------------------------------------------

const COMPARED: (keyof DesignColumn)[] = [
  'type', 'length', 'scale', 'notNull', 'autoInc', 'virtual', 'generation', 'default', 'comment',
  'charset', 'collation', 'binary', 'onUpdate', 'stored', 'invisible', 'check',
]

// True when anything but the name and the key membership differs.
export function columnChanged(a: DesignColumn, b: DesignColumn): boolean {
  return COMPARED.some((k) => a[k] !== b[k])
}

const keyPartsText = (i: DesignIndex) =>
  i.cols.map((c) => (i.subParts?.[c] ?? '') + (i.desc?.includes(c) ? ' DESC' : '')).join(',')

// True when the two indexes have the same name, kind, method, comment,
// IGNORED flag and key parts in order.
export function sameIndex(a: DesignIndex, b: DesignIndex): boolean {
  return (
    a.name.trim() === b.name.trim() &&
    a.kind === b.kind &&
    (a.using ?? '') === (b.using ?? '') &&
    a.cols.join(',') === b.cols.join(',') &&
    keyPartsText(a) === keyPartsText(b) &&
    (a.comment ?? '') === (b.comment ?? '') &&
    (a.ignored ?? false) === (b.ignored ?? false)
  )
}

// True when the two foreign keys are the same constraint.
export function sameForeignKey(a: DesignForeignKey, b: DesignForeignKey): boolean {
  return (
    a.name.trim() === b.name.trim() &&
    a.refTable.trim() === b.refTable.trim() &&
    (a.refSchema ?? '') === (b.refSchema ?? '') &&
    a.cols.join(',') === b.cols.join(',') &&
    a.refCols.join(',') === b.refCols.join(',') &&
    (a.onUpdate ?? '') === (b.onUpdate ?? '') &&
    (a.onDelete ?? '') === (b.onDelete ?? '')
  )
}

// ---- checks ---------------------------------------------------------------

function checkOptions(o: DesignOptions): string | null {
  if (o.engine.trim() && !/^[A-Za-z0-9_]+$/.test(o.engine.trim())) return MSG_BAD_ENGINE
  if (o.autoIncrement.trim() && !/^\d+$/.test(o.autoIncrement.trim())) return MSG_BAD_AUTO_INCREMENT
  return null
}

const hasUnnamedColumn = (cols: DesignColumn[]) => cols.some((c) => !c.name.trim())

// ---- CREATE TABLE ---------------------------------------------------------

// PRIMARY KEY (...) over `key`, each column with its loaded prefix and order.
const primaryKeyClause = (key: DesignColumn[]) =>
  'PRIMARY KEY (' + key.map((c) => keyPart(c.name, c.pkSubPart, c.pkDesc)).join(', ') + ')'

// The CREATE TABLE text, or the first failing check's message.
export function buildCreateTable(
  db: string,
  table: string,
  cols: DesignColumn[],
  indexes: DesignIndex[] = [],
  options: DesignOptions = newDesignOptions(),
  fks: DesignForeignKey[] = [],
  flags: BuildFlags = {},
): Built<string> {
  if (!table.trim()) return fail(MSG_TABLE_NAME)
  if (cols.length === 0) return fail(MSG_NO_COLUMNS)
  if (hasUnnamedColumn(cols)) return fail(MSG_UNNAMED_COLUMN)
  const bad = checkOptions(options)
  if (bad) return fail(bad)
  const items = cols.map((c) => columnDefinition(c, flags))
  const pk = cols.filter((c) => c.pk)
  if (pk.length > 0) items.push(primaryKeyClause(pk))
  for (const idx of indexes) if (idx.cols.length > 0) items.push(indexClause(idx))
  for (const fk of fks) if (foreignKeyComplete(fk)) items.push(foreignKeyClause(fk))
  return ok(
    'CREATE TABLE ' +
      quoteIdent(db) +
      '.' +
      quoteIdent(table) +
      ' (\n' +
      items.map((i) => '  ' + i).join(',\n') +
      '\n) ' +
      tableOptionsClause(options) +
      ';',
  )
}

// ---- ALTER TABLE ----------------------------------------------------------

export interface AlterInput {
  db: string
  table: string
  cols: DesignColumn[]
  originalNames: string[]
  originalPk: string[]
  indexes: DesignIndex[]
  originalIndexes: DesignIndex[]
  options: DesignOptions
  originalOptions: DesignOptions
  fks: DesignForeignKey[]
  originalFks: DesignForeignKey[]
  originalCols: DesignColumn[]
  flags?: BuildFlags
}

// What a save sends: `pre` runs first, each on its own (a foreign key dropped
// and added again under one name, which MariaDB refuses inside one ALTER); then
// `main`, the one ALTER TABLE carrying every other change; when `main` fails,
// `restore` puts the keys `pre` dropped back.
export interface AlterPlan {
  pre: string[]
  main: string | null
  restore: string[]
}

// The primary key as the user left it: the loaded key's columns that are still
// in it, in the loaded key order, then newly keyed columns in column order.
export function currentKeyOrder(cols: DesignColumn[], originalPk: string[]): DesignColumn[] {
  const kept = originalPk
    .map((n) => cols.find((c) => c.originalName === n && c.pk))
    .filter((c): c is DesignColumn => c !== undefined)
  return [...kept, ...cols.filter((c) => c.pk && !kept.includes(c))]
}

// Replaces the quoted identifier `from` by `to` outside string literals.
export function renameInExpression(expr: string, from: string, to: string): string {
  const target = quoteIdent(from)
  let out = ''
  let quote = ''
  for (let i = 0; i < expr.length; i++) {
    const ch = expr[i]
    if (quote) {
      out += ch
      if (ch === '\\') out += expr[++i] ?? ''
      else if (ch === quote) quote = ''
    } else if (ch === "'" || ch === '"') {
      quote = ch
      out += ch
    } else if (ch === '`' && expr.startsWith(target, i)) {
      out += quoteIdent(to)
      i += target.length - 1
    } else if (ch === '`') {
      const end = expr.indexOf('`', i + 1)
      const stop = end < 0 ? expr.length : end + 1
      out += expr.slice(i, stop)
      i = stop - 1
    } else {
      out += ch
    }
  }
  return out
}

// The columns whose position an ALTER must write: the existing ones outside
// the longest run that kept its loaded order, and the new ones that have an
// existing column after them (a new column is otherwise added at the end).
export function columnsToPlace(cols: DesignColumn[], originalNames: string[]): Set<DesignColumn> {
  const existing = cols.filter((c) => c.originalName !== null && originalNames.includes(c.originalName))
  const at = existing.map((c) => originalNames.indexOf(c.originalName!))
  // longest increasing run of loaded positions, by the quadratic method: the lists are short
  const len = at.map(() => 1)
  const prev = at.map(() => -1)
  for (let i = 0; i < at.length; i++) {
    for (let j = 0; j < i; j++) {
      if (at[j] < at[i] && len[j] + 1 > len[i]) {
        len[i] = len[j] + 1
        prev[i] = j
      }
    }
  }
  const kept = new Set<DesignColumn>()
  let end = len.indexOf(Math.max(0, ...len))
  for (; end >= 0; end = prev[end]) kept.add(existing[end])
  const place = new Set(existing.filter((c) => !kept.has(c)))
  let lastExisting = -1
  cols.forEach((c, i) => {
    if (existing.includes(c)) lastExisting = i
  })
  cols.forEach((c, i) => {
    if (c.originalName === null && i < lastExisting) place.add(c)
  })
  return place
}

// The ALTER plan carrying the baseline to the edited state, or the first failing check's message.
export function planAlterTable(input: AlterInput): Built<AlterPlan> {
  const { cols, originalNames, originalPk, indexes, originalIndexes, fks, originalFks, originalCols } = input
  const flags = input.flags ?? {}
  if (hasUnnamedColumn(cols)) return fail(MSG_UNNAMED_COLUMN)
  const bad = checkOptions(input.options)
  if (bad) return fail(bad)
  const T = quoteIdent(input.db) + '.' + quoteIdent(input.table)

  // baseline column name -> current name, for the columns that were renamed
  const renamed = new Map<string, string>()
  for (const c of cols) if (c.originalName !== null && c.originalName !== c.name) renamed.set(c.originalName, c.name)
  const mapName = (n: string) => renamed.get(n) ?? n

  const fkPre: string[] = []
  const fkRestore: string[] = []
  const fkDrops: string[] = []
  const fkAdds: string[] = []
  const droppedFks: DesignForeignKey[] = []
  for (const base of originalFks) {
    if (!fks.some((f) => f.originalName === base.name)) droppedFks.push(base)
  }
  const readded: { base: DesignForeignKey; clause: string }[] = []
  for (const fk of fks) {
    if (!foreignKeyComplete(fk)) continue
    if (fk.originalName === null) {
      fkAdds.push('ADD ' + foreignKeyClause(fk))
      continue
    }
    const base = originalFks.find((f) => f.name === fk.originalName)
    if (!base) continue
    const mapped = { ...base, cols: base.cols.map(mapName) }
    if (sameForeignKey(fk, mapped)) continue
    droppedFks.push(base)
    fkAdds.push('ADD ' + foreignKeyClause(fk))
  }
  const addedNames = fks
    .filter((f) => foreignKeyComplete(f) && f.name.trim())
    .map((f) => f.name.trim().toLowerCase())
  for (const base of droppedFks) {
    const drop = 'DROP FOREIGN KEY ' + quoteIdent(base.name)
    if (addedNames.includes(base.name.trim().toLowerCase())) {
      fkPre.push('ALTER TABLE ' + T + ' ' + drop + ';')
      readded.push({ base, clause: foreignKeyClause(base) })
    } else {
      fkDrops.push(drop)
    }
  }
  for (const r of readded) fkRestore.push('ALTER TABLE ' + T + ' ADD ' + r.clause + ';')

  const clauses: string[] = [...fkDrops]
  for (const name of originalNames) {
    if (!cols.some((c) => c.originalName === name)) clauses.push('DROP COLUMN ' + quoteIdent(name))
  }

  const key = currentKeyOrder(cols, originalPk)
  const keyChanged = key.length !== originalPk.length || key.some((c, i) => c.originalName !== originalPk[i])
  if (keyChanged && originalPk.length > 0) clauses.push('DROP PRIMARY KEY')

  // The server takes the position clauses in the order written, so each
  // placed column names the one it follows in the edited list.
  const toPlace = columnsToPlace(cols, originalNames)
  cols.forEach((c, i) => {
    const place = toPlace.has(c) ? (i === 0 ? ' FIRST' : ' AFTER ' + quoteIdent(cols[i - 1].name)) : ''
    if (c.originalName === null) {
      clauses.push('ADD COLUMN ' + columnDefinition(c, flags) + place)
    } else if (c.name === c.originalName) {
      if (c.virtual && !c.generation.trim()) return
      const base = originalCols.find((b) => b.originalName === c.originalName)
      if (base && !columnChanged(c, base) && !place) return
      clauses.push('MODIFY COLUMN ' + columnDefinition(c, flags) + place)
    } else {
      // The column's own CHECK names the column; it must follow the rename.
      const moved = { ...c, check: renameInExpression(c.check, c.originalName, c.name) }
      clauses.push('CHANGE COLUMN ' + quoteIdent(c.originalName) + ' ' + columnDefinition(moved, flags) + place)
    }
  })
  if (keyChanged && key.length > 0) {
    clauses.push('ADD ' + primaryKeyClause(key))
  }

  for (const base of originalIndexes) {
    if (!indexes.some((i) => i.originalName === base.name)) clauses.push('DROP INDEX ' + quoteIdent(base.name))
  }
  for (const idx of indexes) {
    if (idx.cols.length === 0) continue
    if (idx.originalName === null) {
      clauses.push('ADD ' + indexClause(idx))
      continue
    }
    const base = originalIndexes.find((i) => i.name === idx.originalName)
    if (!base) continue
    const subParts: Record<string, string> = {}
    for (const [k, v] of Object.entries(base.subParts ?? {})) subParts[mapName(k)] = v
    const mapped = { ...base, cols: base.cols.map(mapName), subParts, desc: (base.desc ?? []).map(mapName) }
    if (sameIndex(idx, mapped)) continue
    clauses.push('DROP INDEX ' + quoteIdent(base.name))
    clauses.push('ADD ' + indexClause(idx))
  }
  clauses.push(...fkAdds)

  const o = input.options
  const b = input.originalOptions
  const same = (x: string, y: string) => x.trim() === y.trim()
  if (o.engine.trim() && !same(o.engine, b.engine)) clauses.push('ENGINE=' + o.engine.trim())
  if (o.charset.trim() && (!same(o.charset, b.charset) || !same(o.collation, b.collation))) {
    clauses.push(
      'DEFAULT CHARSET=' + o.charset.trim() + (o.collation.trim() ? ' COLLATE=' + o.collation.trim() : ''),
    )
  }
  // Compared exactly: a blank the user took off a loaded comment is an edit.
  if (o.comment !== b.comment) clauses.push('COMMENT=' + quoteDdlString(o.comment.trim()))
  if (o.autoIncrement.trim() && !same(o.autoIncrement, b.autoIncrement)) {
    clauses.push('AUTO_INCREMENT=' + o.autoIncrement.trim())
  }

  if (clauses.length === 0 && fkPre.length === 0) return fail(MSG_NO_CHANGES)
  const main = clauses.length > 0 ? 'ALTER TABLE ' + T + '\n  ' + clauses.join(',\n  ') + ';' : null
  return ok({ pre: fkPre, main, restore: main ? fkRestore : [] })
}

// The whole ALTER text as the preview shows it (the plan's statements in running order).
export function alterText(plan: AlterPlan): string {
  return [...plan.pre, ...(plan.main ? [plan.main] : [])].join('\n')
}

// The ALTER TABLE text, or the first failing check's message.
export function buildAlterTable(
  db: string,
  table: string,
  cols: DesignColumn[],
  originalNames: string[],
  originalPk: string[],
  indexes: DesignIndex[],
  originalIndexes: DesignIndex[],
  options: DesignOptions,
  originalOptions: DesignOptions,
  fks: DesignForeignKey[],
  originalFks: DesignForeignKey[],
  originalCols: DesignColumn[],
  flags: BuildFlags = {},
): Built<string> {
  const plan = planAlterTable({
    db, table, cols, originalNames, originalPk, indexes, originalIndexes, options, originalOptions,
    fks, originalFks, originalCols, flags,
  })
  return plan.ok ? ok(alterText(plan.value)) : plan
}
