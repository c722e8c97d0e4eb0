// Types that hold every locale to the English key set: a locale that misses a
// key, or adds one, fails the type check.
import type { main as enMain, patch as enPatch } from './locales/en'

type Widen<T> = { readonly [K in keyof T]: T[K] extends string ? string : Widen<T[K]> }

export type MainMessages = Widen<typeof enMain>
export type PatchMessages = Widen<typeof enPatch>

export interface LocaleCatalogue {
  main: MainMessages
  patch: PatchMessages
}
