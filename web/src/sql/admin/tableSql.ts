// The SQL of the table tools: maintenance statements, truncation and the
// ready-made templates. Pure functions.
import { escapeIdent } from '../designer/ddlBuilder'

export const MAINTENANCE_OPS = ['OPTIMIZE', 'CHECK', 'ANALYZE', 'REPAIR'] as const
export type MaintenanceOp = (typeof MAINTENANCE_OPS)[number]

// The operation goes into the statement as a word, so only the four known ones pass.
export const isMaintenanceOp = (op: string): op is MaintenanceOp => (MAINTENANCE_OPS as readonly string[]).includes(op)
export type TemplateKind = 'select' | 'insert' | 'update' | 'delete' | 'count'

const quoteIdent = (name: string) => '`' + escapeIdent(name) + '`'

// `db`.`table`
export function tableTarget(db: string, table: string): string {
  return `${quoteIdent(db)}.${quoteIdent(table)}`
}

export function maintenanceSql(op: MaintenanceOp, db: string, table: string): string {
  return `${op} TABLE ${tableTarget(db, table)};`
}

export function truncateSql(db: string, table: string): string {
  return `TRUNCATE TABLE ${tableTarget(db, table)}`
}

// The status after a truncation; the names are shown as the user knows them.
export function truncateStatus(db: string, table: string): string {
  return `TRUNCATE \`${db}\`.\`${table}\` — OK`
}

const WARN_TAIL = 'WHERE 1 = 0; -- ⚠ set a real condition'

// The template of `kind` for the table or view; `columns` are used by the
// insert and update kinds, and an unknown kind gives the select template.
export function templateSql(kind: string, db: string, name: string, columns: readonly string[] = []): string {
  const t = tableTarget(db, name)
  const cols = columns.map(quoteIdent)
  switch (kind) {
    case 'insert': {
      const list = cols.length ? cols.join(', ') : '/* columns */'
      const marks = cols.length ? cols.map(() => '?').join(', ') : '/* values */'
      return `INSERT INTO ${t} (${list})\nVALUES (${marks});`
    }
    case 'update': {
      const sets = cols.length ? cols.map((c) => `${c} = ?`).join(',\n  ') : '/* column */ = ?'
      return `UPDATE ${t}\nSET ${sets}\n${WARN_TAIL}`
    }
    case 'delete':
      return `DELETE FROM ${t}\n${WARN_TAIL}`
    case 'count':
      return `SELECT COUNT(*) FROM ${t};`
    default:
      return `SELECT *\nFROM ${t}\nLIMIT 100;`
  }
}

export function templateTitle(name: string, isView: boolean): string {
  return `${isView ? '◫' : '▦'} ${name}`
}
