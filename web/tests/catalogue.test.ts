import { describe, expect, it } from 'vitest'
import { createI18n } from 'vue-i18n'
import { buildMessages, detectLocale, LANGUAGES, mergeMessages } from '../src/i18n'
import * as en from '../src/i18n/locales/en'

type Tree = { [key: string]: unknown }

// Every leaf as [dotted key, text].
function leaves(tree: Tree, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([k, v]) =>
    typeof v === 'string' ? [[prefix + k, v] as [string, string]] : leaves(v as Tree, `${prefix}${k}.`),
  )
}

const NAMED = /\{\s*([A-Za-z_]\w*)\s*\}/g
const LITERAL = /\{\s*'([^']*)'\s*\}/g
const placeholders = (text: string) => [...text.matchAll(NAMED)].map((m) => m[1]).sort()

const messages = buildMessages()
// vue-i18n's own message type cannot express our groups; the content is checked below.
const i18nMessages = messages as unknown as Record<string, Record<string, string>>
const enLeaves = new Map(leaves(messages.en))
const codes = LANGUAGES.map((l) => l.code)

describe('message catalogue', () => {
  it('has the five interface languages', () => {
    expect(Object.keys(messages).sort()).toEqual([...codes].sort())
  })

  it.each(codes)('%s has exactly the English keys with the same placeholders', (code) => {
    const got = new Map(leaves(messages[code]))
    expect([...got.keys()].sort()).toEqual([...enLeaves.keys()].sort())
    for (const [key, text] of got) {
      expect({ key, placeholders: placeholders(text) }).toEqual({ key, placeholders: placeholders(enLeaves.get(key)!) })
    }
  })

  it.each(codes)('every %s message compiles and renders as written', (code) => {
    const i18n = createI18n({ legacy: false, locale: code, messages: i18nMessages, missingWarn: false, fallbackWarn: false })
    for (const [key, text] of leaves(messages[code])) {
      const values = Object.fromEntries(placeholders(text).map((p) => [p, `<${p}>`]))
      const want = text.replace(NAMED, (_, p: string) => `<${p}>`).replace(LITERAL, (_, lit: string) => lit)
      expect({ key, text: i18n.global.t(key, values) }).toEqual({ key, text: want })
    }
  })

  // Column headings are read in every grid; left in English they stand out
  // among translated neighbours.
  it.each(codes.filter((c) => c !== 'en'))('%s words the column headings in its own language', (code) => {
    const got = new Map(leaves(messages[code]))
    const keys = [...enLeaves.keys()].filter((k) => k.startsWith('col.') || k === 'design.notNull')
    const untranslated = keys.filter((k) => got.get(k) === enLeaves.get(k))
    expect(untranslated).toEqual([])
  })

  it('patch part only adds keys to the main part', () => {
    const mainKeys = new Set(leaves(en.main as unknown as Tree).map(([k]) => k))
    const clash = leaves(en.patch as unknown as Tree).filter(([k]) => mainKeys.has(k))
    expect(clash).toEqual([])
  })

  it('keeps the keys looked up by built names', () => {
    const keys = [
      ...['Table', 'View', 'Function', 'Procedure', 'Trigger', 'Event'].map((k) => `obj.t${k}`),
      ...['table', 'view', 'function', 'procedure'].map((k) => `exp.k.${k}`),
      'ai.explain',
      'ai.optimize',
      'ai.diagnose',
    ]
    for (const key of keys) expect(enLeaves.has(key), key).toBe(true)
  })

  it('falls back to English for an unknown stored language', () => {
    const i18n = createI18n({
      legacy: false,
      locale: 'fr',
      fallbackLocale: 'en',
      messages: i18nMessages,
      missingWarn: false,
      fallbackWarn: false,
    })
    expect(i18n.global.t('top.newConn')).toBe('New Connection')
    expect(i18n.global.t('tbl.total', { n: 1 })).toBe('1 rows')
  })
})

describe('mergeMessages', () => {
  it('merges nested groups and replaces plain values', () => {
    const main: Tree = { a: { x: '1', k: { p: 'q' } }, b: 'old' }
    mergeMessages(main, { a: { y: '2', k: { r: 's' } }, b: 'new', c: { z: '3' } })
    expect(main).toEqual({ a: { x: '1', y: '2', k: { p: 'q', r: 's' } }, b: 'new', c: { z: '3' } })
  })
})

describe('detectLocale', () => {
  it.each([
    ['zh-Hant-HK', 'zh-TW'],
    ['zh-TW', 'zh-TW'],
    ['zh-hk', 'zh-TW'],
    ['zh-SG', 'zh-CN'],
    ['zh', 'zh-CN'],
    ['ja-JP', 'ja'],
    ['ko-KR', 'ko'],
    ['de-DE', 'en'],
    ['', 'en'],
  ])('%s gives %s', (browser, want) => {
    expect(detectLocale(browser)).toBe(want)
  })
})
