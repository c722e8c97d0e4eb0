// The one module that talks to the native shell. Everything else in the page
// goes through `shell` (or `nativeApi`, which is built on it), so tests can
// swap this module for the fake in shell.fake.ts.
import { createAnswerClient, type AnswerClient, type Envelope } from './answerClient'


export interface FileFilter {
  name: string
  extensions: string[]
}

export interface OpenDialogOptions {
  title?: string
  filters?: FileFilter[]
  directory?: boolean
  defaultPath?: string
}

export interface SaveDialogOptions {
  title?: string
  filters?: FileFilter[]
  defaultPath?: string
}

export interface AskOptions {
  title?: string
  kind?: 'warning' | 'info' | 'error'
}

export type Unlisten = () => void

export interface Shell {
  // Runs a native command; resolves with its JSON result, rejects with its error text.
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>
  // Subscribes to a native event; the returned function unsubscribes.
  listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten
  // Native file picker; null when the user cancels.
  openDialog(options?: OpenDialogOptions): Promise<string | null>
  // Native save picker; null when the user cancels.
  saveDialog(options?: SaveDialogOptions): Promise<string | null>
  // Native Yes/No box; true on Yes.
  ask(message: string, options?: AskOptions): Promise<boolean>
  // Reads a file that a dialog of this run returned.
  readTextFile(path: string): Promise<string>
  // Writes a file that a dialog of this run returned.
  writeTextFile(path: string, contents: string): Promise<void>
  // Opens an http(s), mailto or tel address in the system's handler.
  openUrl(url: string): Promise<void>
  // Shows a file selected in the system's file manager.
  revealItemInDir(path: string): Promise<void>
  // The user's Downloads folder.
  downloadDir(): Promise<string>
  // Has the page's engine collect its script heap at once and give what it
  // freed back to the system; rejects when the shell cannot.
  releaseMemory(): Promise<void>
}

// What the shell injects into every page of the main window.
export interface VelmoraBridge {
  invoke(cmd: string, args?: object): Promise<unknown>
  listen(event: string, handler: (payload: unknown) => void): () => void
}

declare global {
  interface Window {
    __velmora?: VelmoraBridge
  }
}

// Rejections from the bridge are texts already; anything else (a bridge that
// is missing, a script error) is turned into text so callers always get one.
function asText(err: unknown): string {
  if (typeof err === 'string') return err
  if (err instanceof Error) return err.message
  return String(err)
}

function bridge(): VelmoraBridge {
  const b = window.__velmora
  if (!b) throw 'the native shell is not available'
  return b
}

// Commands whose answers can be large travel through the page's own scheme as
// a byte stream: a script message's reply must first be copied whole into the
// page as one string, which for a big result set costs far more than the query.
const STREAMED = new Set(['execute', 'execute_write', 'browse'])
const INVOKE_URL = 'velmora://app/__invoke'

// Decoding happens in a worker (answerWorker.ts) so a large answer never
// freezes the window; where no worker can start, the page reads it itself.
let answers: AnswerClient | null = null
const answerClient = () =>
  (answers ??= createAnswerClient(
    () => new Worker(new URL('./answerWorker.ts', import.meta.url), { type: 'module' }),
  ))

async function streamed<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const body = JSON.stringify({ cmd, args: args ?? {} })
  let answer: Envelope
  try {
    answer = await answerClient().call(INVOKE_URL, body)
  } catch (err) {
    if (err !== null) throw asText(err)
    try {
      const res = await fetch(INVOKE_URL, { method: 'POST', body })
      answer = (await res.json()) as Envelope
    } catch (e) {
      throw asText(e)
    }
  }
  if (answer.ok) return answer.value as T
  throw answer.error ?? 'invalid answer'
}

async function call<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  if (STREAMED.has(cmd) && window.location.protocol === 'velmora:') return streamed<T>(cmd, args)
  try {
    const b = bridge()
    return (await (args === undefined ? b.invoke(cmd) : b.invoke(cmd, args))) as T
  } catch (err) {
    throw asText(err)
  }
}

export const shell: Shell = {
  invoke: call,
  listen<T>(event: string, handler: (payload: T) => void): Unlisten {
    return bridge().listen(event, handler as (payload: unknown) => void)
  },
  openDialog: (options = {}) => call<string | null>('plugin:dialog|open', { ...options }),
  saveDialog: (options = {}) => call<string | null>('plugin:dialog|save', { ...options }),
  ask: (message, options = {}) => call<boolean>('plugin:dialog|ask', { message, ...options }),
  readTextFile: (path) => call<string>('plugin:fs|read_text_file', { path }),
  writeTextFile: async (path, contents) => {
    await call<null>('plugin:fs|write_text_file', { path, contents })
  },
  openUrl: async (url) => {
    await call<null>('plugin:opener|open_url', { url })
  },
  revealItemInDir: async (path) => {
    await call<null>('plugin:opener|reveal_item_in_dir', { path })
  },
  downloadDir: () => call<string>('plugin:path|download_dir'),
  releaseMemory: async () => {
    await call<null>('plugin:webview|release_memory')
  },
}
