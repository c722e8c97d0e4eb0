import { describe, expect, it } from 'vitest'
import { filterSuggestions } from '../src/components/data/dataFilter'

describe('filterSuggestions', () => {
  const cols = ['id', 'Name', 'name_full', 'ok', 'we`ird']
  it.each([
    ['completes the last word, any case', 'id > 1 AND na', ['Name', 'name_full']],
    ['a whole name is not offered again', 'name', ['name_full']],
    ['nothing after a blank', 'id > 1 ', []],
    ['nothing on an empty filter', '', []],
  ])('%s', (_n, text, want) => expect(filterSuggestions(text, cols).map((s) => s.label)).toEqual(want))
  it('replaces the word with the quoted name and a blank', () => {
    expect(filterSuggestions('id > 1 AND NA', cols)[0].value).toBe('id > 1 AND `Name` ')
    expect(filterSuggestions('we', cols)[0].value).toBe('`we``ird` ')
  })
  it('offers at most 20', () => {
    const many = Array.from({ length: 30 }, (_, i) => `c${i}`)
    expect(filterSuggestions('c', many)).toHaveLength(20)
  })
})
