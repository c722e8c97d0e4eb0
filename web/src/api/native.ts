// Typed wrappers, one per native command. Each resolves with the command's
// JSON result and rejects with its one error text.
import { shell, type Unlisten } from './shell'
import type {
  AppSettings,
  CharsetCatalog,
  CheckedStep,
  CheckedWrite,
  ColumnInfo,
  ConnectionConfig,
  DatabaseInfo,
  ExportResult,
  FeedbackPayload,
  ForeignKeyInfo,
  ImportProgress,
  ImportResult,
  IndexInfo,
  ObjectList,
  QueryResult,
  Routine,
  SyncRequest,
  SyncResult,
  TableMeta,
  TableOptions,
  UpdateInfo,
} from './types'

export type * from './types'

const call = <T>(cmd: string, args?: Record<string, unknown>) => shell.invoke<T>(cmd, args)

// Optional arguments travel as null so the native half sees them as absent.
const orNull = <T>(v: T | null | undefined): T | null => (v === undefined ? null : v)

export const nativeApi = {
  connect: (cfg: ConnectionConfig) => call<string[]>('connect', { cfg }),
  connectSaved: (name: string) => call<string[]>('connect_saved', { name }),
  testConnection: (cfg: ConnectionConfig) => call<null>('test_connection', { cfg }),
  disconnect: () => call<null>('disconnect'),
  listConnections: () => call<ConnectionConfig[]>('list_connections'),
  saveConnection: (cfg: ConnectionConfig) => call<null>('save_connection', { cfg }),
  deleteConnection: (name: string) => call<null>('delete_connection', { name }),
  getSettings: () => call<AppSettings>('get_settings'),
  setSettings: (settings: AppSettings) => call<null>('set_settings', { settings }),
  appVersion: () => call<string>('app_version'),

  browse: (
    db: string,
    table: string,
    limit: number,
    offset: number,
    whereClause?: string | null,
    orderBy?: string | null,
  ) =>
    call<QueryResult>('browse', {
      db,
      table,
      whereClause: orNull(whereClause),
      orderBy: orNull(orderBy),
      limit,
      offset,
    }),
  countRows: (db: string, table: string, whereClause?: string | null) =>
    call<number>('count_rows', { db, table, whereClause: orNull(whereClause) }),
  execute: (sql: string, db?: string | null) => call<QueryResult[]>('execute', { sql, db: orNull(db) }),
  executeWrite: (sql: string, db?: string | null) =>
    call<QueryResult>('execute_write', { sql, db: orNull(db) }),
  executeRaw: (sql: string, db?: string | null) => call<QueryResult>('execute_raw', { sql, db: orNull(db) }),
  writeChecked: (steps: CheckedStep[], db?: string | null) =>
    call<CheckedWrite>('write_checked', { steps, db: orNull(db) }),

  listDatabases: () => call<string[]>('list_databases'),
  listRemoteDatabases: (name: string) => call<string[]>('list_remote_databases', { name }),
  serverVersion: () => call<string>('server_version'),
  databaseInfo: (db: string) => call<DatabaseInfo>('database_info', { db }),
  charsetCatalog: () => call<CharsetCatalog>('charset_catalog'),
  createDatabase: (name: string, charset: string, collation: string) =>
    call<null>('create_database', { name, charset, collation }),
  dropDatabase: (name: string) => call<null>('drop_database', { name }),
  listTables: (db: string) => call<string[]>('list_tables', { db }),
  listObjects: (db: string) => call<ObjectList>('list_objects', { db }),
  tableMeta: (db: string) => call<TableMeta[]>('table_meta', { db }),
  tableStructure: (db: string, table: string) => call<ColumnInfo[]>('table_structure', { db, table }),
  primaryKey: (db: string, table: string) => call<string[]>('primary_key', { db, table }),
  tableIndexes: (db: string, table: string) => call<IndexInfo[]>('table_indexes', { db, table }),
  tableOptions: (db: string, table: string) => call<TableOptions>('table_options', { db, table }),
  tableForeignKeys: (db: string, table: string) =>
    call<ForeignKeyInfo[]>('table_foreign_keys', { db, table }),
  showCreate: (db: string, kind: string, name: string) => call<string>('show_create', { db, kind, name }),
  executeDefinition: (sql: string, db: string, sqlMode?: string | null, timeZone?: string | null) =>
    call<QueryResult>('execute_definition', { sql, db, sqlMode: orNull(sqlMode), timeZone: orNull(timeZone) }),

  exportDump: (
    db: string,
    path: string,
    tables: string[],
    views: string[],
    routines: Routine[],
    rowLimit?: number | null,
  ) => call<ExportResult>('export_dump', { db, path, tables, views, routines, rowLimit: orNull(rowLimit) }),
  cancelExport: () => call<null>('cancel_export'),
  importSqlFile: (path: string, db: string | null | undefined, toMysql: boolean) =>
    call<ImportResult>('import_sql_file', { path, db: orNull(db), toMysql }),
  cancelImport: () => call<null>('cancel_import'),
  syncObjects: (req: SyncRequest) => call<SyncResult>('sync_objects', { req }),
  cancelSync: () => call<null>('cancel_sync'),

  aiGenerateSql: (db: string | null | undefined, question: string) =>
    call<string>('ai_generate_sql', { db: orNull(db), question }),
  aiAssist: (mode: string, lang: string, sql: string, db?: string | null, extra?: string | null) =>
    call<string>('ai_assist', { mode, lang, sql, db: orNull(db), extra: orNull(extra) }),
  checkUpdate: () => call<UpdateInfo>('check_update'),
  submitFeedback: (payload: FeedbackPayload) => call<null>('submit_feedback', { payload }),
}

export type NativeApi = typeof nativeApi

// Sent directly by the page shell once it has its state; it has no wrapper
// because nothing else may close the splash screen.
export function closeSplashscreen(): Promise<null> {
  return shell.invoke<null>('close_splashscreen')
}

// What the import dialog needs of the shell: its progress event, the file
// picker and revealing the failures log.
export const importShell = {
  onImportProgress: (handler: (p: ImportProgress) => void): Unlisten =>
    shell.listen<ImportProgress>('import-progress', handler),
  pickSqlFile: () => shell.openDialog({ filters: [{ name: 'SQL', extensions: ['sql'] }] }),
  revealInFolder: (path: string) => shell.revealItemInDir(path),
}
