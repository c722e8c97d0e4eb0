// Messages between the page and its answer worker (answerWorker.ts).
import type { RowBlock } from './packedRows'

export interface AnswerRequest {
  id: number
  url: string
  // The call as the native side reads it: {"cmd": ..., "args": {...}}.
  body: string
}

export type AnswerReply =
  // The worker has the call and is about to make it.
  | { id: number; kind: 'accepted' }
  // One block of the packed rows of result `at` (its index in the answer), in order.
  | { id: number; kind: 'block'; at: number; block: RowBlock }
  // The answer envelope; the results listed in `packed` have their rows in the blocks sent before.
  | { id: number; kind: 'done'; envelope: { ok: boolean; value?: unknown; error?: string }; packed: number[] }
  // The call could not be made or its answer read.
  | { id: number; kind: 'failed'; error: string }
