// The dialog openers that App provides to every component below it.
import { inject, type InjectionKey } from 'vue'
import type { ConnectionConfig } from './api/types'

export interface SyncPreset {
  tables?: string[]
  views?: string[]
  routines?: string[]
}

// An opener is present only once its dialog exists; callers hide the control
// that would use a missing one.
export interface UiOpeners {
  openConnDialog: (record?: ConnectionConfig) => void
  openNewDatabase?: () => void
  openExportDialog?: (db: string) => void
  openImportDialog?: () => void
  openSyncDialog?: (db: string, preset?: SyncPreset | null) => void
  openAbout?: () => void
  openAiSettings?: () => void
  openFeedback?: () => void
}

export const uiKey: InjectionKey<UiOpeners> = Symbol('ui')

export function useUi(): UiOpeners {
  const ui = inject(uiKey)
  if (!ui) throw new Error('useUi() called outside App')
  return ui
}
