import { describe, expect, it } from 'vitest'
import { formatSize } from '../src/utils/formatSize'

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [5 * 1024 ** 3, '5.0 GB'],
    [1024 ** 5, '1024.0 TB'],
    [-1, '—'],
    [null, '—'],
    [undefined, '—'],
  ])('%s gives %s', (n, want) => {
    expect(formatSize(n)).toBe(want)
  })
})
