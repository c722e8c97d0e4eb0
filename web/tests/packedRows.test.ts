import { describe, expect, it } from 'vitest'
import { createAnswerClient } from '../src/api/answerClient'
import type { AnswerReply, AnswerRequest } from '../src/api/answerProtocol'
import { packRows, packedRows, worthPacking, PACK_MIN_CELLS } from '../src/api/packedRows'
import { renderResult, resultFormats } from '../src/components/query/resultFiles'

const rows: string[][] = [
  ['1', 'plain', ''],
  ['2', 'NULL', 'tab\there'],
  ['3', 'ünïcødé 漢字 🐬', 'line\nbreak'],
  ['4', '', 'last'],
  ['5', 'x'],
]

describe('packed rows read back as the rows they were made from', () => {
  it.each([1, 2, 3, 5, 100])('with blocks of %i rows', (blockRows) => {
    const blocks = packRows(rows, blockRows)!
    const packed = packedRows(blocks)
    expect(packed.length).toBe(rows.length)
    rows.forEach((row, i) => expect(packed[i]).toEqual(row))
    expect(packed.map((r) => r.join('|'))).toEqual(rows.map((r) => r.join('|')))
    expect([...packed]).toEqual(rows)
    expect(JSON.stringify(packed)).toBe(JSON.stringify(rows))
    expect(packed.slice(1, 3)).toEqual(rows.slice(1, 3))
    expect(Array.isArray(packed)).toBe(true)
    expect(packed[rows.length]).toBeUndefined()
    expect(packed[-1 as number]).toBeUndefined()
    expect(2 in packed && !(rows.length in packed)).toBe(true)
  })

  it('an empty row array packs to an empty one', () => {
    const packed = packedRows(packRows([])!)
    expect(packed.length).toBe(0)
    expect([...packed]).toEqual([])
  })

  it('is read-only: a write is refused, not silently dropped', () => {
    const packed = packedRows(packRows(rows)!)
    expect(() => {
      'use strict'
      ;(packed as unknown as string[][])[0] = ['x']
    }).toThrow(TypeError)
    expect(() => packed.push(['x'])).toThrow(TypeError)
    expect(packed[0]).toEqual(rows[0])
  })

  it('leaves answers of another shape alone (a cell that is not a text, a row that is not an array)', () => {
    expect(packRows([['1', null]])).toBeNull()
    expect(packRows([['1', 2]])).toBeNull()
    expect(packRows([{ a: '1' }])).toBeNull()
  })

  it('packs only results with many cells', () => {
    const wide = Array.from({ length: PACK_MIN_CELLS / 4 }, () => ['a', 'b', 'c', 'd'])
    expect(worthPacking(wide)).toBe(true)
    expect(worthPacking(wide.slice(1))).toBe(false)
    expect(worthPacking([])).toBe(false)
    expect(worthPacking(null)).toBe(false)
  })

  it('feeds the result-file writers as plain rows do', () => {
    const blocks = packRows(rows.slice(0, 4), 3)!
    const result = { columns: ['a', 'b', 'c'], rowsAffected: null, elapsedMs: 1, message: 'OK' }
    for (const { key } of resultFormats) {
      expect(renderResult({ ...result, rows: packedRows(blocks) }, key)).toBe(
        renderResult({ ...result, rows: rows.slice(0, 4) }, key),
      )
    }
  })
})

// A worker stand-in that answers from a script of replies.
class ScriptedWorker {
  onmessage: ((e: MessageEvent<AnswerReply>) => void) | null = null
  onerror: ((e: ErrorEvent) => void) | null = null
  terminated = false
  sent: AnswerRequest[] = []
  postMessage(req: AnswerRequest) {
    this.sent.push(req)
  }
  terminate() {
    this.terminated = true
  }
  reply(m: AnswerReply) {
    this.onmessage?.({ data: m } as MessageEvent<AnswerReply>)
  }
}

describe('the answer client', () => {
  function client() {
    const workers: ScriptedWorker[] = []
    const c = createAnswerClient(() => {
      const w = new ScriptedWorker()
      workers.push(w)
      return w as unknown as Worker
    })
    return { c, workers }
  }

  it('puts packed rows back into their results and keeps every other field of the answer', async () => {
    const { c, workers } = client()
    const p = c.call('u', 'b')
    const w = workers[0]
    const id = w.sent[0].id
    w.reply({ id, kind: 'accepted' })
    for (const block of packRows(rows, 2)!) w.reply({ id, kind: 'block', at: 1, block })
    const value = [
      { columns: ['n'], rows: [['small']], extra: 'kept' },
      { columns: ['a', 'b', 'c'], rows: null, nulls: [[1, 1]] },
    ]
    w.reply({ id, kind: 'done', envelope: { ok: true, value }, packed: [1] })
    const env = await p
    const out = env.value as { rows: string[][]; extra?: string; nulls?: number[][] }[]
    expect(out[0]).toEqual({ columns: ['n'], rows: [['small']], extra: 'kept' })
    expect(out[1].nulls).toEqual([[1, 1]])
    expect(out[1].rows.length).toBe(rows.length)
    expect(out[1].rows[2]).toEqual(rows[2])
  })

  it('lets a worker go after a large answer, once no call is pending, and starts a new one for the next', async () => {
    const { c, workers } = client()
    const a = c.call('u', '1')
    const b = c.call('u', '2')
    const w = workers[0]
    const [ida, idb] = w.sent.map((s) => s.id)
    w.reply({ id: ida, kind: 'block', at: 0, block: packRows(rows)![0] })
    w.reply({ id: ida, kind: 'done', envelope: { ok: true, value: { rows: null } }, packed: [0] })
    await a
    expect(w.terminated).toBe(false)
    w.reply({ id: idb, kind: 'done', envelope: { ok: false, error: 'boom' }, packed: [] })
    expect(await b).toEqual({ ok: false, error: 'boom' })
    expect(w.terminated).toBe(true)
    const next = c.call('u', '3')
    expect(workers.length).toBe(2)
    workers[1].reply({ id: workers[1].sent[0].id, kind: 'done', envelope: { ok: true, value: 1 }, packed: [] })
    expect(await next).toEqual({ ok: true, value: 1 })
    expect(workers[1].terminated).toBe(false)
  })

  it('tells a call never made (null) from one that failed after the worker took it', async () => {
    const { c, workers } = client()
    const taken = c.call('u', '1')
    const untaken = c.call('u', '2')
    const w = workers[0]
    w.reply({ id: w.sent[0].id, kind: 'accepted' })
    w.onerror?.({ preventDefault() {} } as ErrorEvent)
    await expect(taken).rejects.toBe('the answer could not be read')
    await expect(untaken).rejects.toBeNull()
    const failed = c.call('u', '3')
    workers[1].reply({ id: workers[1].sent[0].id, kind: 'failed', error: 'Load failed' })
    await expect(failed).rejects.toBe('Load failed')
  })

  it('rejects with null when no worker can be started', async () => {
    const c = createAnswerClient(() => {
      throw new Error('no workers here')
    })
    await expect(c.call('u', 'b')).rejects.toBeNull()
  })
})
