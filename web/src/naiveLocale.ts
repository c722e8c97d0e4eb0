// naive-ui's own texts (placeholders, pagination, empty states, date pickers)
// in the interface language, and the document language that picks the glyph
// forms of CJK text. Pure functions.
import {
  dateEnUS,
  dateJaJP,
  dateKoKR,
  dateZhCN,
  dateZhTW,
  enUS,
  jaJP,
  koKR,
  zhCN,
  zhTW,
  type NDateLocale,
  type NLocale,
} from 'naive-ui'

export interface NaiveLocale {
  locale: NLocale
  dateLocale: NDateLocale
}

const byLanguage: Record<string, NaiveLocale> = {
  en: { locale: enUS, dateLocale: dateEnUS },
  'zh-CN': { locale: zhCN, dateLocale: dateZhCN },
  'zh-TW': { locale: zhTW, dateLocale: dateZhTW },
  ja: { locale: jaJP, dateLocale: dateJaJP },
  ko: { locale: koKR, dateLocale: dateKoKR },
}

// The kit's locale for an interface language; English for any other code,
// as the message catalogue falls back.
export function naiveLocaleFor(lang: string): NaiveLocale {
  return byLanguage[lang] ?? byLanguage.en
}

// The `lang` attribute of the document for an interface language: the code
// itself when it is one of ours, else "en".
export function documentLangFor(lang: string): string {
  return lang in byLanguage ? lang : 'en'
}
