import { createI18n } from 'vue-i18n'
import * as en from './locales/en'
import * as ja from './locales/ja'
import * as ko from './locales/ko'
import * as zhCN from './locales/zh-CN'
import * as zhTW from './locales/zh-TW'
import type { LocaleCatalogue } from './catalogue'

export const LANGUAGES = [
  { code: 'zh-CN', label: '简体中文' },
  { code: 'zh-TW', label: '繁體中文' },
  { code: 'en', label: 'English' },
  { code: 'ja', label: '日本語' },
  { code: 'ko', label: '한국어' },
] as const

export type LocaleCode = (typeof LANGUAGES)[number]['code']

const catalogues: Record<LocaleCode, LocaleCatalogue> = {
  'zh-CN': zhCN,
  'zh-TW': zhTW,
  en,
  ja,
  ko,
}

type Tree = { [key: string]: unknown }

function isTree(v: unknown): v is Tree {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}

// Folds `patch` into `target` in place: nested groups merge, anything else replaces.
export function mergeMessages(target: Tree, patch: Tree): Tree {
  for (const [key, value] of Object.entries(patch)) {
    if (isTree(value)) {
      const existing = target[key]
      const into: Tree = isTree(existing) ? existing : {}
      target[key] = mergeMessages(into, value)
    } else {
      target[key] = value
    }
  }
  return target
}

function deepCopy(t: Tree): Tree {
  return JSON.parse(JSON.stringify(t)) as Tree
}

// The full catalogue of each locale: the main part with the patch folded in.
export function buildMessages(): Record<LocaleCode, Tree> {
  const out = {} as Record<LocaleCode, Tree>
  for (const code of Object.keys(catalogues) as LocaleCode[]) {
    out[code] = mergeMessages(deepCopy(catalogues[code].main), catalogues[code].patch)
  }
  return out
}

// The interface language that best matches the browser's.
export function detectLocale(browserLang: string = navigator.language): LocaleCode {
  const lang = (browserLang || 'en').toLowerCase()
  if (lang.startsWith('zh')) {
    return lang.includes('tw') || lang.includes('hk') || lang.includes('hant') ? 'zh-TW' : 'zh-CN'
  }
  if (lang.startsWith('ja')) return 'ja'
  if (lang.startsWith('ko')) return 'ko'
  return 'en'
}

export const messages = buildMessages()

export function createAppI18n() {
  return createI18n({
    legacy: false,
    locale: detectLocale(),
    fallbackLocale: 'en',
    messages: messages as unknown as Record<LocaleCode, Record<string, string>>,
    // A stored language that matches none of ours falls back quietly.
    missingWarn: false,
    fallbackWarn: false,
  })
}

// Store actions have no component around them, so they translate through an
// i18n of their own, in the language the settings name.
let storeI18n: ReturnType<typeof createAppI18n> | null = null
export function translateFor(lang: string, key: string, params: Record<string, unknown> = {}): string {
  storeI18n ??= createAppI18n()
  storeI18n.global.locale.value = lang as typeof storeI18n.global.locale.value
  return storeI18n.global.t(key, params)
}
