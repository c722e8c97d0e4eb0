// Store actions that other parts of the page bring. Each is absent until its
// part is in the page; menus and buttons that need one are left out meanwhile.
import type { AppStore } from '../../stores/app'

export interface LaterActions {
  openTable?: (db: string, table: string) => unknown
  designTable?: (db: string, table: string) => unknown
  newTableDesigner?: (db: string) => unknown
  maintainTable?: (db: string, table: string, op: string) => unknown
  truncateTable?: (db: string, table: string) => unknown
  sqlTemplate?: (db: string, name: string, kind: string, isView?: boolean) => unknown
}

export function laterActions(store: AppStore): LaterActions {
  const s = store as unknown as LaterActions
  return {
    openTable: s.openTable,
    designTable: s.designTable,
    newTableDesigner: s.newTableDesigner,
    maintainTable: s.maintainTable,
    truncateTable: s.truncateTable,
    sqlTemplate: s.sqlTemplate,
  }
}
