// The choices of the new-database dialog, built from the server's catalog.
import type { CharsetCatalog } from '../../api/types'

export interface Choice {
  label: string
  value: string
}

export function charsetChoices(catalog: CharsetCatalog, serverDefault: string): Choice[] {
  return [{ label: serverDefault, value: '' }, ...catalog.charsets.map((c) => ({ label: c.charset, value: c.charset }))]
}

export function collationChoices(catalog: CharsetCatalog, charset: string, serverDefault: string): Choice[] {
  const own = charset ? catalog.collations.filter((c) => c.charset === charset) : []
  return [{ label: serverDefault, value: '' }, ...own.map((c) => ({ label: c.collation, value: c.collation }))]
}

// The collation a chosen character set brings with it ("" for none).
export function defaultCollation(catalog: CharsetCatalog, charset: string): string {
  return charset ? (catalog.charsets.find((c) => c.charset === charset)?.defaultCollation ?? '') : ''
}
