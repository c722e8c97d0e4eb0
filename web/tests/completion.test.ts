import { describe, expect, it } from 'vitest'
import { COMPLETION_ICONS, completionIconTheme } from '../src/components/query/completion'

describe('completion entry marks', () => {
  // The kinds the SQL language gives its entries: keywords, types, constants,
  // schema names, tables and columns.
  const kinds = ['keyword', 'type', 'constant', 'namespace', 'class', 'property', 'variable', 'function']

  it('draw every kind the SQL completion gives with a plain letter the bundled fonts have', () => {
    const theme = completionIconTheme()
    for (const kind of kinds) {
      const rule = theme[`.cm-completionIcon-${kind}`] as { '&:after': { content: string } } | undefined
      expect(rule, kind).toBeDefined()
      expect(rule!['&:after'].content, kind).toMatch(/^'[A-Za-z]'$/)
    }
    for (const mark of Object.values(COMPLETION_ICONS)) expect(mark).toMatch(/^[\x21-\x7e]+$/)
  })
})
