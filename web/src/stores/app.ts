// The one shared page store. Each concern lives in its own module; this file
// wires them together and holds the settings, the busy flags and the error sink.
import { defineStore } from 'pinia'
import { customRef, ref } from 'vue'
import { nativeApi } from '../api/native'
import { shell } from '../api/shell'
import type { AppSettings } from '../api/types'
import { createCatalogModel } from './catalog'
import { createAdminActions } from './admin'
import { createConnectionModel } from './connection'
import { createDesignerActions } from './designer'
import { createEditorPrefs } from './editorPrefs'
import { createTabModel, newTab, QUERY_TITLE } from './tabs'
import { createQueryModel } from './query'
import { createTableDataModel, hasPending } from './tableData'
import { createDiscardGuard } from './discardGuard'
import { releaseDroppedResults } from './memoryRelease'
import { translate } from '../i18n'

export type { DatabaseNode } from './connection'
export type { TabRecord, TabKind } from './tabs'

export const DEFAULT_AI_BASE_URL = 'https://dashscope.aliyuncs.com/compatible-mode/v1'

export function defaultSettings(): AppSettings {
  return {
    lang: 'en',
    theme: 'dark',
    showSidebar: true,
    showRightPanel: true,
    sidebarWidth: 270,
    rightPanelWidth: 250,
    aiBaseUrl: DEFAULT_AI_BASE_URL,
    aiApiKey: '',
    aiModel: 'qwen-plus',
  }
}

// Native failures arrive as texts; anything else is shown in its usual text form.
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err
  if (err instanceof Error) return err.message
  return String(err)
}

// The status text: every write is news to its watchers, the same text again
// included (a plain ref stays silent when the value does not change).
function statusText() {
  let text = ''
  return customRef<string>((track, trigger) => ({
    get() {
      track()
      return text
    },
    set(value) {
      text = value
      trigger()
    },
  }))
}

export const useAppStore = defineStore('app', () => {
  const settings = ref<AppSettings>(defaultSettings())
  const status = statusText()
  const error = ref<string | null>(null)
  const running = ref(false)

  function reportError(err: unknown) {
    error.value = errorText(err)
    running.value = false
    conn.connecting.value = false
  }

  const conn = createConnectionModel({
    reportError,
    clearError: () => (error.value = null),
    setStatus: (text) => (status.value = text),
    resetTabs: () => tabModel.resetTabs(),
  })
  const tabModel = createTabModel(conn.currentDb)
  const prefs = createEditorPrefs()
  const catalog = createCatalogModel({
    ...conn,
    running,
    error,
    reportError,
    tabs: tabModel.tabs,
    activeTabId: tabModel.activeTabId,
    findOrOpenTab: tabModel.findOrOpenTab,
    newQueryTab: tabModel.newQueryTab,
  })
  const query = createQueryModel({ ...conn, ...tabModel, ...prefs, running, error, status, reportError })
  releaseDroppedResults(tabModel.tabs, shell.releaseMemory)
  const tableData = createTableDataModel({
    ...conn,
    ...tabModel,
    newTab,
    running,
    error,
    status,
    reportError,
    message: (key, params) => translate(settings.value.lang, key, params),
  })
  // Closing tabs or disconnecting asks first when a data tab holds unsaved changes.
  const guard = createDiscardGuard(tabModel.tabs, () => settings.value.lang)
  const admin = createAdminActions({
    currentDb: conn.currentDb,
    tabs: tabModel.tabs,
    status,
    error,
    running,
    lang: () => settings.value.lang,
    reportError,
    findOrOpenTab: tabModel.findOrOpenTab,
    runQuery: query.runQuery,
    browseTab: tableData.browseTab,
    hasPending,
    cancelChanges: tableData.cancelChanges,
  })
  const designer = createDesignerActions({
    currentDb: conn.currentDb,
    serverVersion: conn.serverVersion,
    tabs: tabModel.tabs,
    running,
    error,
    status,
    findOrOpenTab: tabModel.findOrOpenTab,
    reportError,
    lang: () => settings.value.lang,
    reloadDbChildren: (db) => catalog.reloadDbChildren(db),
  })

  // Fails when a command fails; the caller decides how to show it.
  async function init() {
    settings.value = await nativeApi.getSettings()
    conn.connections.value = await nativeApi.listConnections()
    const first = newTab('query', QUERY_TITLE, '')
    tabModel.tabs.value = [first]
    tabModel.activeTabId.value = first.id
  }

  // Fails when the settings could not be stored.
  async function persistSettings() {
    await nativeApi.setSettings(settings.value)
  }

  return {
    settings,
    status,
    error,
    running,
    ...conn,
    ...tabModel,
    ...prefs,
    ...catalog,
    ...query,
    ...tableData,
    ...guard.wrap({ ...tabModel, disconnect: conn.disconnect }),
    ...admin,
    ...designer,
    init,
    persistSettings,
    reportError,
  }
})

export type AppStore = ReturnType<typeof useAppStore>
