// Records exchanged with the native half, member for member as they travel in JSON.

export interface ConnectionConfig {
  name: string
  host: string
  port: number
  user: string
  password: string
  defaultDb: string
}

export interface AppSettings {
  lang: string
  theme: string
  showSidebar: boolean
  showRightPanel: boolean
  sidebarWidth: number
  rightPanelWidth: number
  aiBaseUrl: string
  aiApiKey: string
  aiModel: string
}

export interface QueryResult {
  columns: string[]
  rows: string[][]
  rowsAffected: number | null
  elapsedMs: number
  message: string
  // Only in `browse` answers: per row, the indexes of its SQL NULL cells (the
  // text "NULL" may be a value), and the exact stored form of cells whose text
  // is not their value, by column index ("f:" number, "x:" hex of the bytes,
  // "h:" length ":" SHA-256 of long bytes).
  nulls?: number[][]
  exact?: Record<string, string>[]
}

// The answer of `write_checked`: whether the batch was committed, and per step
// the row counts of its checks.
export interface CheckedWrite {
  committed: boolean
  counts: number[][]
}

export interface CheckedStep {
  sql: string
  checks: string[]
}

export interface ColumnInfo {
  name: string
  dataType: string
  collation: string
  nullable: boolean
  key: string
  default: string | null
  extra: string
  comment: string
}

export interface TableMeta {
  name: string
  comment: string
  engine: string
  rows: number | null
  dataLength: number | null
  createTime: string
  updateTime: string
  autoIncrement: number | null
  locked: boolean
}

export interface IndexInfo {
  name: string
  columns: string[]
  kind: string
  using: string
}

export interface ForeignKeyInfo {
  name: string
  columns: string[]
  refSchema: string
  refTable: string
  refColumns: string[]
  onUpdate: string
  onDelete: string
}

export interface Routine {
  name: string
  kind: string
}

export interface TriggerInfo {
  name: string
  table: string
  timing: string
  event: string
}

export interface CharsetInfo {
  charset: string
  defaultCollation: string
}

export interface CollationInfo {
  collation: string
  charset: string
}

export interface ObjectList {
  views: string[]
  routines: Routine[]
  triggers: TriggerInfo[]
  events: string[]
}

export interface TableOptions {
  engine: string
  charset: string
  collation: string
  comment: string
  autoIncrement: number | null
}

export interface DatabaseInfo {
  charset: string
  collation: string
}

export interface CharsetCatalog {
  charsets: CharsetInfo[]
  collations: CollationInfo[]
}

export interface ExportResult {
  size: number
  done: number
  failed: number
  total: number
  cancelled: boolean
  logPath: string | null
}

export interface ExportProgress {
  done: number
  total: number
  current: string
  kind: string
  rows: number
  status: string
  message: string
}

export interface ImportResult {
  done: number
  failed: number
  total: number
  rowsAffected: number
  cancelled: boolean
  logPath: string | null
}

export interface ImportProgress {
  done: number
  failed: number
  bytesDone: number
  bytesTotal: number
  current: string
  status: string
  rows: number
  message: string
}

export interface SyncRequest {
  sourceDb: string
  targetConn: string
  targetDb: string
  createTarget: boolean
  tables: string[]
  views: string[]
  routines: Routine[]
  structureOnly: boolean
  rowLimit: number | null
}

export interface SyncResult {
  exported: number
  exportFailed: number
  imported: number
  importFailed: number
  cancelled: boolean
  exportLogPath: string | null
  importLogPath: string | null
}

export interface SyncProgress {
  phase: string
  done: number
  total: number
  current: string
  kind: string
  status: string
  message: string
}

export interface UpdateInfo {
  current: string
  latest: string
  hasUpdate: boolean
  url: string
  notes: string
}

export interface FeedbackPayload {
  category: string
  message: string
  contact: string
  appVersion: string
  platform: string
}
