// In-memory stand-in for the shell module, with the same interface, for page
// tests: commands are answered by handlers the test registers, every call is
// recorded, and events are delivered with `emit`.
import type { AskOptions, OpenDialogOptions, SaveDialogOptions, Shell, Unlisten } from './shell'

export type FakeHandler = (args: Record<string, unknown> | undefined) => unknown

export interface FakeCall {
  cmd: string
  args: Record<string, unknown> | undefined
}

export interface FakeShell extends Shell {
  calls: FakeCall[]
  // Answers `cmd` with the handler's value; a thrown value becomes the rejection.
  handle(cmd: string, handler: FakeHandler): void
  // Delivers an event to every current listener.
  emit(event: string, payload: unknown): void
  // What the next dialogs answer.
  dialogAnswers: { open: string | null; save: string | null; ask: boolean }
  files: Map<string, string>
  reset(): void
}

export function createFakeShell(): FakeShell {
  const handlers = new Map<string, FakeHandler>()
  const listeners = new Map<string, Set<(payload: unknown) => void>>()
  const fake: FakeShell = {
    calls: [],
    dialogAnswers: { open: null, save: null, ask: true },
    files: new Map(),
    handle(cmd, handler) {
      handlers.set(cmd, handler)
    },
    emit(event, payload) {
      for (const h of listeners.get(event) ?? []) h(payload)
    },
    reset() {
      handlers.clear()
      listeners.clear()
      fake.calls.length = 0
      fake.files.clear()
      fake.dialogAnswers = { open: null, save: null, ask: true }
    },
    async invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
      fake.calls.push({ cmd, args })
      const h = handlers.get(cmd)
      if (!h) throw `Command ${cmd} not found`
      // Let the caller's synchronous work finish first, as a real bridge would.
      await Promise.resolve()
      return (await h(args)) as T
    },
    listen<T>(event: string, handler: (payload: T) => void): Unlisten {
      const set = listeners.get(event) ?? new Set()
      listeners.set(event, set)
      const h = handler as (payload: unknown) => void
      set.add(h)
      return () => set.delete(h)
    },
    async openDialog(_options?: OpenDialogOptions) {
      return fake.dialogAnswers.open
    },
    async saveDialog(_options?: SaveDialogOptions) {
      return fake.dialogAnswers.save
    },
    async ask(_message: string, _options?: AskOptions) {
      return fake.dialogAnswers.ask
    },
    async readTextFile(path) {
      const text = fake.files.get(path)
      if (text === undefined) throw `no such file: ${path}`
      return text
    },
    async writeTextFile(path, contents) {
      fake.files.set(path, contents)
    },
    async openUrl() {},
    async revealItemInDir() {},
    async downloadDir() {
      return '/home/user/Downloads'
    },
    // Recorded and answered like a command, so a test sees when it is asked.
    async releaseMemory() {
      await fake.invoke('plugin:webview|release_memory')
    },
  }
  return fake
}
