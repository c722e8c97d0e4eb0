// Saving an object definition tab without losing or quietly changing the
// object it opened. The server replaces an object in one step where it can
// (CREATE OR REPLACE; ALTER EVENT on servers without it), and the text runs
// under the object's own sql_mode and event time zone as SHOW CREATE gives
// them. Where only drop-and-create exists, the DEFINER is checked first, and a
// failed new text brings the old one back.
import { nativeApi } from '../api/native'
import type { ObjectList, QueryResult } from '../api/types'
import {
  asAlter,
  parseCreateHeader,
  qualifiedName,
  sameAccount,
  sameObjectName,
  withOrReplace,
  withPrecedes,
  type CreateHeader,
} from '../sql/catalog/objectSql'

export interface SaveRequest {
  db: string
  kind: string
  // the name field: the object this save replaces
  name: string
  // the name the tab was opened with ("" for a new tab)
  opened: string
  isNew: boolean
  sql: string
  // the server has CREATE OR REPLACE for routines, triggers and events
  orReplace: boolean
}

export interface SaveTexts {
  // the texts name other existing objects that the save would replace or drop
  confirmOthers: (names: string[]) => Promise<boolean>
  definerRefused: (definer: string) => string
  unreadable: (name: string) => string
  restored: (newError: string) => string
  restoreFailed: (newError: string, restoreError: string) => string
}

// English texts, for callers that pass none; a save that would touch another
// object is then not made.
export const plainSaveTexts: SaveTexts = {
  confirmOthers: async () => false,
  definerRefused: (d) => `This account may not create objects with DEFINER ${d}; nothing was changed.`,
  unreadable: (n) => `The definition of ${n} cannot be read, so it could not be restored; nothing was changed.`,
  restored: (e) => `${e}\nThe previous definition was restored.`,
  restoreFailed: (e, r) => `${e}\nRestoring the previous definition failed too: ${r}`,
}

interface Ref {
  db: string
  kind: string
  name: string
}

// What SHOW CREATE tells about an existing object.
interface ObjectFacts {
  text: string | null
  sqlMode: string | null
  timeZone: string | null
}

export type SaveResult = { done: false } | { done: true; created: Ref | null }

const label = (r: Ref) => `${r.kind} ${qualifiedName(r.db, r.name)}`

function exists(list: ObjectList, r: Ref): boolean {
  const same = (n: string) => sameObjectName(r.kind, n, r.name)
  switch (r.kind) {
    case 'VIEW':
      return list.views.some(same)
    case 'FUNCTION':
    case 'PROCEDURE':
      return list.routines.some((x) => same(x.name) && x.kind.toUpperCase() === r.kind)
    case 'TRIGGER':
      return list.triggers.some((x) => same(x.name))
    case 'EVENT':
      return list.events.some(same)
    default:
      return false
  }
}

const sameRef = (a: Ref, b: Ref) => a.db === b.db && a.kind === b.kind && sameObjectName(a.kind, a.name, b.name)

function lastResult(results: QueryResult[]): QueryResult | undefined {
  return [...results].reverse().find((r) => r.columns.length > 0)
}

function cellOf(r: QueryResult | undefined, column: (c: string) => boolean): string | null {
  if (!r || r.rows.length === 0) return null
  const i = r.columns.findIndex(column)
  return i < 0 ? null : r.rows[0][i]
}

async function readFacts(r: Ref): Promise<ObjectFacts> {
  const result = lastResult(await nativeApi.execute(`SHOW CREATE ${r.kind} ${qualifiedName(r.db, r.name)}`, r.db))
  // SQL NULL arrives as the text NULL: a body the account may not read.
  const text = cellOf(result, (c) => c.startsWith('Create ') || c === 'SQL Original Statement')
  return {
    text: text === null || text === 'NULL' ? null : text,
    sqlMode: cellOf(result, (c) => c === 'sql_mode'),
    timeZone: cellOf(result, (c) => c === 'time_zone'),
  }
}

// The trigger that follows `name` on the same table, timing and event, if any.
async function nextTrigger(db: string, name: string): Promise<{ next: string | null; on: string[] } | null> {
  const [res] = await nativeApi.execute(
    'SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER ' +
      'FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()',
    db,
  )
  const rows = res?.rows ?? []
  const own = rows.find((r) => r[0] === name)
  if (!own) return null
  const order = Number(own[4])
  const after = rows.find((r) => r[1] === own[1] && r[2] === own[2] && r[3] === own[3] && Number(r[4]) === order + 1)
  return { next: after ? after[0] : null, on: [own[1], own[2].toUpperCase(), own[3].toUpperCase()] }
}

// Keeps a replaced trigger in its place: CREATE OR REPLACE and drop-and-create
// both put it last among the triggers of its table, timing and event.
async function keepTriggerPlace(sql: string, h: CreateHeader, target: Ref): Promise<string> {
  if (!h.trigger || h.trigger.hasOrder) return sql
  const place = await nextTrigger(target.db, target.name)
  if (!place || !place.next) return sql
  const [table, timing, event] = place.on
  if (h.trigger.table !== table || h.trigger.timing !== timing || h.trigger.event !== event) return sql
  return withPrecedes(sql, h, place.next)
}

async function mayUseDefiners(definers: (string | null)[]): Promise<string | null> {
  const named = definers.filter((d): d is string => d !== null && d !== 'CURRENT_USER')
  if (named.length === 0) return null
  const [me] = await nativeApi.execute('SELECT CURRENT_USER()')
  const current = me?.rows[0]?.[0] ?? ''
  const foreign = named.find((d) => !sameAccount(d, current))
  if (!foreign) return null
  const [privs] = await nativeApi.execute(
    'SELECT PRIVILEGE_TYPE FROM information_schema.USER_PRIVILEGES WHERE GRANTEE = ' +
      "CONCAT('''', SUBSTRING_INDEX(CURRENT_USER(), '@', 1), '''@''', SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')",
  )
  const rights = new Set((privs?.rows ?? []).map((r) => r[0].toUpperCase()))
  return ['SUPER', 'SET USER', 'SET_USER_ID'].some((p) => rights.has(p)) ? null : foreign
}

const run = (sql: string, db: string, facts: ObjectFacts | null) =>
  nativeApi.executeDefinition(sql, db, facts?.sqlMode ?? null, facts?.timeZone ?? null)

async function replaceExisting(req: SaveRequest, h: CreateHeader, target: Ref, texts: SaveTexts) {
  const facts = await readFacts(target)
  if (target.kind === 'VIEW' || req.orReplace) {
    // The place goes in first: the header's offsets are those of the text as typed.
    await run(withOrReplace(await keepTriggerPlace(req.sql, h, target), h), req.db, facts)
    return
  }
  if (target.kind === 'EVENT' && !h.orReplace && !h.ifNotExists) {
    await run(asAlter(req.sql, h), req.db, facts)
    return
  }
  // Only drop-and-create is left: make sure the old text can come back first.
  if (facts.text === null) throw texts.unreadable(label(target))
  const old = parseCreateHeader(facts.text)
  const refused = await mayUseDefiners([h.definer ?? null, old?.definer ?? null])
  if (refused) throw texts.definerRefused(refused)
  const sql = await keepTriggerPlace(req.sql, h, target)
  const restore = old ? await keepTriggerPlace(facts.text, old, target) : facts.text
  await nativeApi.executeWrite(`DROP ${target.kind} IF EXISTS ${qualifiedName(target.db, target.name)}`, req.db)
  try {
    await run(sql, req.db, facts)
  } catch (err) {
    const newError = String(err)
    try {
      await run(restore, req.db, facts)
    } catch (again) {
      throw texts.restoreFailed(newError, String(again))
    }
    throw texts.restored(newError)
  }
}

// Saves the tab's text. Answers done false when the user declined to replace
// another object (nothing was sent), else the object the text created when it
// can be read. Fails with the error text to show; nothing is lost on failure.
export async function saveDefinition(req: SaveRequest, texts: SaveTexts): Promise<SaveResult> {
  const h = parseCreateHeader(req.sql)
  if (req.isNew || req.name === '' || h === null) {
    // Nothing exists to keep: the text goes to the server as it stands.
    await nativeApi.executeRaw(req.sql, req.db)
    return { done: true, created: h ? { db: h.db ?? req.db, kind: h.kind, name: h.name } : null }
  }

  const edited: Ref = { db: req.db, kind: req.kind, name: req.name }
  const opened: Ref = { db: req.db, kind: req.kind, name: req.opened }
  const target: Ref = { db: h.db ?? req.db, kind: h.kind, name: h.name }
  const lists = new Map<string, ObjectList>()
  const listOf = async (db: string) => {
    if (!lists.has(db)) lists.set(db, await nativeApi.listObjects(db))
    return lists.get(db)!
  }
  const targetExists = exists(await listOf(target.db), target)
  const renamed = !sameRef(target, edited)
  const editedExists = renamed && exists(await listOf(edited.db), edited)

  const others: string[] = []
  if (targetExists && !sameRef(target, opened)) others.push(label(target))
  if (editedExists && !sameRef(edited, opened)) others.push(label(edited))
  if (others.length > 0 && !(await texts.confirmOthers(others))) return { done: false }

  if (targetExists) {
    await replaceExisting(req, h, target, texts)
  } else {
    // A new name: the text creates it under the settings of the object it came from.
    const facts = editedExists ? await readFacts(edited) : null
    await run(req.sql, req.db, facts)
  }
  if (editedExists) {
    await nativeApi.executeWrite(`DROP ${edited.kind} IF EXISTS ${qualifiedName(edited.db, edited.name)}`, req.db)
  }
  return { done: true, created: target }
}
