// Connection state: the saved connections, the connected server's databases
// and the connect and disconnect flows.
import { ref } from 'vue'
import { nativeApi } from '../api/native'
import type { ConnectionConfig, DatabaseInfo, TableMeta, Routine, TriggerInfo } from '../api/types'

export interface DatabaseNode {
  name: string
  expanded: boolean
  loading: boolean
  // null until loaded; an empty list means loaded and empty
  tables: string[] | null
  views: string[] | null
  routines: Routine[] | null
  triggers: TriggerInfo[] | null
  events: string[] | null
  meta: TableMeta[] | null
}

export function newDatabaseNode(name: string): DatabaseNode {
  return {
    name,
    expanded: false,
    loading: false,
    tables: null,
    views: null,
    routines: null,
    triggers: null,
    events: null,
    meta: null,
  }
}

export interface ConnectionDeps {
  reportError: (err: unknown) => void
  clearError: () => void
  setStatus: (text: string) => void
  resetTabs: () => void
}

export function createConnectionModel(deps: ConnectionDeps) {
  const connections = ref<ConnectionConfig[]>([])
  const connected = ref(false)
  const connecting = ref(false)
  const activeConnName = ref<string | null>(null)
  const databases = ref<DatabaseNode[]>([])
  const currentDb = ref<string | null>(null)
  const serverVersion = ref('')
  const dbInfo = ref<DatabaseInfo | null>(null)

  const node = (name: string): DatabaseNode | undefined => databases.value.find((n) => n.name === name)

  async function refreshConnections() {
    connections.value = await nativeApi.listConnections()
  }

  function onConnected(names: string[]) {
    connecting.value = false
    connected.value = true
    databases.value = names.map(newDatabaseNode)
    nativeApi.serverVersion().then(
      (v) => (serverVersion.value = v),
      () => (serverVersion.value = ''),
    )
  }

  async function connectWith(name: string, run: () => Promise<string[]>) {
    connecting.value = true
    deps.clearError()
    activeConnName.value = name
    try {
      onConnected(await run())
    } catch (err) {
      deps.reportError(err)
      connected.value = false
    }
  }

  const connectSaved = (name: string) => connectWith(name, () => nativeApi.connectSaved(name))

  const connectAdhoc = (cfg: ConnectionConfig) => connectWith(cfg.name, () => nativeApi.connect(cfg))

  async function disconnect() {
    // The page counts as disconnected whatever the native side answers.
    connected.value = false
    databases.value = []
    currentDb.value = null
    serverVersion.value = ''
    dbInfo.value = null
    activeConnName.value = null
    deps.resetTabs()
    deps.setStatus('Disconnected')
    try {
      await nativeApi.disconnect()
    } catch {
      // nothing to undo: the local state is already reset
    }
  }

  return {
    connections,
    connected,
    connecting,
    activeConnName,
    databases,
    currentDb,
    serverVersion,
    dbInfo,
    node,
    refreshConnections,
    connectSaved,
    connectAdhoc,
    disconnect,
  }
}
