// Fetches and decodes the answers of the commands whose results can be large,
// away from the page's main thread: parsing a few hundred megabytes of JSON
// there would freeze the window for seconds. Large row arrays come back packed
// (packedRows.ts), one message per block, so no single message takes the
// main thread long to receive.
import { packRows, worthPacking, type RowBlock } from './packedRows'
import type { AnswerReply, AnswerRequest } from './answerProtocol'

const post = (msg: AnswerReply, transfer: Transferable[] = []) =>
  (self as unknown as Worker).postMessage(msg, transfer)

async function answer({ id, url, body }: AnswerRequest) {
  let envelope: { ok: boolean; value?: unknown; error?: string }
  post({ id, kind: 'accepted' })
  try {
    const res = await fetch(url, { method: 'POST', body })
    envelope = await res.json()
  } catch (err) {
    post({ id, kind: 'failed', error: err instanceof Error ? err.message : String(err) })
    return
  }
  const packed: number[] = []
  if (envelope.ok) {
    const value = envelope.value
    const results = Array.isArray(value) ? value : [value]
    results.forEach((r, at) => {
      if (r === null || typeof r !== 'object' || !worthPacking((r as { rows?: unknown }).rows)) return
      const holder = r as { rows: unknown }
      const blocks = packRows(holder.rows as unknown[])
      if (!blocks) return
      holder.rows = null
      for (const block of blocks) post({ id, kind: 'block', at, block }, transfers(block))
      packed.push(at)
    })
  }
  post({ id, kind: 'done', envelope, packed })
}

const transfers = (b: RowBlock): Transferable[] => [b.cellEnds.buffer, b.rowStarts.buffer]

self.onmessage = (e: MessageEvent<AnswerRequest>) => {
  void answer(e.data)
}
