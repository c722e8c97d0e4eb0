// The page's side of the answer worker: sends a call to it and puts the answer
// back together, packed rows as read-only row arrays (packedRows.ts).
import type { AnswerReply, AnswerRequest } from './answerProtocol'
import { packedRows, type RowBlock } from './packedRows'

export interface Envelope {
  ok: boolean
  value?: unknown
  error?: string
}

export interface AnswerClient {
  // Posts `body` to `url` from the worker; rejects with a text when the call
  // could not be made, and with null when no worker could be started (the
  // call was then not made at all).
  call(url: string, body: string): Promise<Envelope>
}

interface Pending {
  blocks: Map<number, RowBlock[]>
  resolve: (e: Envelope) => void
  reject: (err: string | null) => void
  started: boolean
}

// `makeWorker` starts a worker running answerWorker.ts. A worker that has
// decoded a large answer is let go once nothing is pending, which hands the
// memory of its parse back at once instead of whenever its heap is collected.
export function createAnswerClient(makeWorker: () => Worker): AnswerClient {
  let worker: Worker | null = null
  let nextId = 1
  const pending = new Map<number, Pending>()
  let retire = false

  function drop(w: Worker) {
    w.terminate()
    if (worker === w) worker = null
    retire = false
  }

  function onMessage(w: Worker, m: AnswerReply) {
    const p = pending.get(m.id)
    if (!p) return
    if (m.kind === 'accepted') {
      p.started = true
      return
    }
    if (m.kind === 'block') {
      const list = p.blocks.get(m.at) ?? []
      list.push(m.block)
      p.blocks.set(m.at, list)
      return
    }
    pending.delete(m.id)
    if (m.kind === 'failed') {
      p.reject(m.error)
    } else {
      const env = m.envelope
      if (m.packed.length) {
        retire = true
        const results = (Array.isArray(env.value) ? env.value : [env.value]) as { rows: unknown }[]
        for (const at of m.packed) results[at].rows = packedRows(p.blocks.get(at) ?? [])
      }
      p.resolve(env)
    }
    if (retire && pending.size === 0) drop(w)
  }

  function start(): Worker {
    const w = makeWorker()
    w.onmessage = (e: MessageEvent<AnswerReply>) => onMessage(w, e.data)
    // A worker that cannot run fails every call it holds; a call it never
    // accepted was not made, and the caller may make it another way.
    w.onerror = (e) => {
      e.preventDefault?.()
      const held = [...pending.values()]
      pending.clear()
      drop(w)
      for (const p of held) p.reject(p.started ? 'the answer could not be read' : null)
    }
    return w
  }

  return {
    call(url, body) {
      return new Promise<Envelope>((resolve, reject) => {
        let w: Worker
        try {
          w = worker ??= start()
        } catch {
          reject(null)
          return
        }
        const id = nextId++
        pending.set(id, { blocks: new Map(), resolve, reject, started: false })
        const req: AnswerRequest = { id, url, body }
        w.postMessage(req)
      })
    },
  }
}
