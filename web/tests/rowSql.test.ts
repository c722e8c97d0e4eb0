import { describe, expect, it } from 'vitest'
import type { ColumnInfo } from '../src/api/types'
import {
  buildCommitSteps,
  buildCsvBatches,
  columnKinds,
  firstUndecodable,
  isLoadedNull,
  parseCsv,
  parseCsvRows,
  rowCondition,
  sqlValueLiteral,
  storedLiteral,
  unfoundRows,
  utf8Length,
  type CommitStep,
  type PendingChanges,
} from '../src/sql/data/rowSql'

const col = (name: string, dataType: string, extra = '', collation = ''): ColumnInfo => ({
  name,
  dataType,
  collation,
  nullable: true,
  key: '',
  default: null,
  extra,
  comment: '',
})

describe('sqlValueLiteral', () => {
  it.each([
    ['NULL', 'NULL'],
    ['', "''"],
    ["it's", "'it\\'s'"],
    ['a\\b', "'a\\\\b'"],
    ['l1\nl2\r', "'l1\\nl2\\r'"],
    ['nul\0x', "'nul\\0x'"],
    ['null', "'null'"],
  ])('%j gives %s', (text, lit) => expect(sqlValueLiteral(text)).toBe(lit))
})

const kinds = columnKinds([
  col('id', 'int(11)'),
  col('name', 'varchar(20)', '', 'utf8mb4_general_ci'),
  col('flag', 'tinyint(1)'),
  col('bits', 'bit(8)'),
  col('legacy', 'char(4)', '', 'latin1_swedish_ci'),
  col('total', 'int(11)', 'VIRTUAL GENERATED'),
])

describe('storedLiteral', () => {
  const k = (n: string) => kinds.get(n)
  it.each([
    ['flag', 'true', '1'],
    ['flag', 'FALSE', '0'],
    ['flag', '5', "'5'"],
    ['bits', '6', '6'],
    ['bits', '0x0f', '0x0f'],
    ["bits", "b'101'", "b'101'"],
    ['bits', '6; DROP', "'6; DROP'"],
    ['bits', 'NULL', 'NULL'],
    ['name', 'true', "'true'"],
  ])('%s column, %j gives %s', (name, text, lit) => expect(storedLiteral(text, k(name))).toBe(lit))
})

const columns = ['id', 'name', 'flag', 'bits', 'legacy', 'total']
const loaded = [
  ['1', 'Apple', 'true', '0x05', 'ab', '3'],
  ['2', 'apple ', 'false', '0x00', 'NULL', '4'],
  ['3', 'NULL', 'NULL', 'NULL', 'zz', '5'],
  ['4', "it's", 'true', '0x01', 'q', '6'],
  ['5', 'x', 'false', '0x02', 'r', '7'],
  ['6', 'y', 'true', '0x03', 's', '8'],
  ['7', 'z', 'false', '0x04', 't', '9'],
]

function pending(pk: string[], over: Partial<PendingChanges> = {}): PendingChanges {
  return {
    db: 'shop',
    table: 'items',
    result: { columns, rows: loaded },
    pk,
    edits: new Map(),
    deletes: [],
    inserts: [],
    ...over,
  }
}

describe('rowCondition', () => {
  it('with a primary key compares the key by its stored value', () => {
    expect(rowCondition(pending(['id', 'flag']), 0, kinds)).toBe('`id` = \'1\' AND `flag` = 1')
    expect(rowCondition(pending(['name']), 2, kinds)).toBe('`name` IS NULL')
  })
  it('without a key compares every column null-safely and text byte for byte', () => {
    expect(rowCondition(pending([]), 1, kinds)).toBe(
      "`id` <=> '2' AND CAST(`name` AS BINARY) <=> CAST('apple ' AS BINARY) AND `flag` <=> 0 AND " +
        "`bits` <=> 0x00 AND `legacy` IS NULL AND `total` <=> '4'",
    )
    expect(rowCondition(pending([]), 0, kinds)).toContain(
      "CAST(`legacy` AS BINARY) <=> CAST(CONVERT('ab' USING latin1) AS BINARY)",
    )
  })
  it('answers null for a missing row or key column', () => {
    expect(rowCondition(pending(['id']), 99, kinds)).toBeNull()
    expect(rowCondition(pending(['nope']), 0, kinds)).toBeNull()
    expect(rowCondition({ result: null, pk: [] }, 0)).toBeNull()
  })
})

describe('buildCommitSteps', () => {
  const sqlOf = (p: PendingChanges) => (buildCommitSteps(p, kinds) as { steps: CommitStep[] }).steps.map((s) => s.sql)
  it('orders UPDATEs by row, DELETEs by marking, INSERTs by adding; a deleted row only deletes', () => {
    const p = pending(['id'], {
      edits: new Map([
        [4, new Map([[1, 'five']])],
        [1, new Map([[2, 'true'], [1, 'NULL']])],
        [6, new Map([[1, 'gone anyway']])],
      ]),
      deletes: [6, 2],
      inserts: [['8', 'new\nline', 'false', '6', 'NULL', '99']],
    })
    expect(sqlOf(p)).toEqual([
      "UPDATE `shop`.`items` SET `name` = NULL, `flag` = 1 WHERE `id` = '2' AND " +
        "CAST(`name` AS BINARY) <=> CAST('apple ' AS BINARY) AND `flag` <=> 0 LIMIT 1",
      "UPDATE `shop`.`items` SET `name` = 'five' WHERE `id` = '5' AND CAST(`name` AS BINARY) <=> CAST('x' AS BINARY) LIMIT 1",
      "DELETE FROM `shop`.`items` WHERE `id` = '7' LIMIT 1",
      "DELETE FROM `shop`.`items` WHERE `id` = '3' LIMIT 1",
      "INSERT INTO `shop`.`items` (`id`, `name`, `flag`, `bits`, `legacy`) VALUES ('8', 'new\\nline', 0, 6, NULL)",
    ])
  })
  it('counts each edited or deleted row, locked, and with a key also as loaded; new rows need no check', () => {
    const p = pending(['id'], { edits: new Map([[4, new Map([[1, 'five']])]]), deletes: [2], inserts: [['9']] })
    const { steps } = buildCommitSteps(p, kinds) as { steps: CommitStep[] }
    expect(steps.map((s) => [s.row, s.checks])).toEqual([
      [4, [
        "SELECT COUNT(*) FROM `shop`.`items` WHERE `id` = '5' FOR UPDATE",
        "SELECT COUNT(*) FROM `shop`.`items` WHERE `id` = '5' AND CAST(`name` AS BINARY) <=> CAST('x' AS BINARY)",
      ]],
      [2, ["SELECT COUNT(*) FROM `shop`.`items` WHERE `id` = '3' FOR UPDATE"]],
      [null, []],
    ])
  })
  it('without a key locates rows by every column', () => {
    expect(sqlOf(pending([], { deletes: [2] }))[0]).toBe(
      "DELETE FROM `shop`.`items` WHERE `id` <=> '3' AND `name` IS NULL AND `flag` IS NULL AND `bits` IS NULL AND " +
        "CAST(`legacy` AS BINARY) <=> CAST(CONVERT('zz' USING latin1) AS BINARY) AND `total` <=> '5' LIMIT 1",
    )
  })
  it('a missing value of a new row is NULL; nothing pending gives no step', () => {
    const built = buildCommitSteps(pending(['id'], { inserts: [['9']] })) as { steps: CommitStep[] }
    expect(built.steps[0].sql).toContain("VALUES ('9', NULL, NULL, NULL, NULL, NULL)")
    expect(buildCommitSteps(pending(['id']))).toEqual({ steps: [] })
    expect(buildCommitSteps(pending(['id'], { edits: new Map([[0, new Map()]]) }))).toEqual({ steps: [] })
  })
  it('a row that cannot be located stops the whole commit', () => {
    const p = pending(['missing'], { deletes: [0], inserts: [['1']] })
    expect(buildCommitSteps(p)).toEqual({ error: 'No primary key; cannot locate row.' })
  })
})

// The answer's NULL marks and exact forms decide how a row is found: the text
// "NULL" once located SQL NULL's row, a binary value its hex-looking twin, and
// a FLOAT or a long blob matched nothing.
describe('rows located by the values the server stored', () => {
  const r = {
    columns: ['v', 'n', 'f', 'b'],
    rows: [
      ['NULL', '1', '0.1', '0x00ff'],
      ['', '1', '0.1', '0x00ff'],
      ['NULL', '1', '2', 'abc'],
    ],
    nulls: [[0], [], []],
    exact: [
      { '2': 'f:1.0000000149011612e-01', '3': 'x:00ff' },
      { '2': 'f:1.0000000149011612e-01', '3': 'x:307830306666' },
      { '2': 'f:2e+00', '3': 'h:2000:' + 'ab'.repeat(32) },
    ],
  }
  const tab = (pk: string[]) => ({ result: r, pk })
  it.each([
    ['SQL NULL', [], 0, "`v` IS NULL AND `n` <=> '1' AND `f` = 1.0000000149011612e-01 AND `b` = 0x00ff"],
    ['the text NULL', [], 2,
      "`v` <=> 'NULL' AND `n` <=> '1' AND `f` = 2e+00 AND (LENGTH(`b`) = 2000 AND SHA2(`b`, 256) = '" + 'ab'.repeat(32) + "')"],
    ['bytes shown like their twin', ['b'], 1, '`b` = 0x307830306666'],
    ['a FLOAT key', ['f'], 0, '`f` = 1.0000000149011612e-01'],
  ])('%s', (_name, pk, row, want) => expect(rowCondition(tab(pk), row)).toBe(want))
  it('an exact form it cannot read locates nothing rather than the wrong row', () => {
    const odd = { ...r, exact: [{ '3': "x:00'; DROP" }, {}, {}] as Record<string, string>[] }
    expect(rowCondition({ result: odd, pk: [] }, 0)).toBeNull()
    const oddFloat = { ...r, exact: [{ '2': 'f:1; DROP' }, {}, {}] as Record<string, string>[] }
    expect(rowCondition({ result: oddFloat, pk: [] }, 0)).toBeNull()
  })
  it('without marks the text NULL still means SQL NULL', () => {
    expect(isLoadedNull({ rows: [['NULL']] }, 0, 0)).toBe(true)
    expect(isLoadedNull(r, 2, 0)).toBe(false)
  })
})

describe('unfoundRows', () => {
  const step = (row: number | null): CommitStep => ({ sql: '', checks: [], row })
  it('tells rows gone from rows changed meanwhile; new rows and unreached steps name nothing', () => {
    expect(unfoundRows([step(3), step(5), step(7), step(null), step(9)], [[0], [1, 0], [1, 1], []])).toEqual({
      missing: [3],
      changed: [5],
    })
  })
})

describe('firstUndecodable', () => {
  it.each([
    ['valid text', 'a,b\ncafé\n', null],
    ['first line', 'caf\uFFFD\n', { line: 1, byte: 4 }],
    ['bytes before it count as UTF-8', 'h\n1,café\uFFFDx\n', { line: 2, byte: 8 }],
    ['the first of several', 'a\nb\n\uFFFD\uFFFD', { line: 3, byte: 1 }],
  ])('%s', (_name, text, want) => expect(firstUndecodable(text)).toEqual(want))
})

describe('parseCsv', () => {
  it.each([
    ['plain rows', 'a,b\n1,2\n', [['a', 'b'], ['1', '2']]],
    ['last line without a break is kept', 'a,b\n1,2', [['a', 'b'], ['1', '2']]],
    ['CR LF gives the same rows', 'a,b\r\n1,2\r\n', [['a', 'b'], ['1', '2']]],
    ['quotes hold commas and line breaks', '"x,y","l1\nl2"\n', [['x,y', 'l1\nl2']]],
    ['a doubled quote is one quote', '"say ""hi"""\n', [['say "hi"']]],
    ['a quote mid-field continues the field', 'ab"c,d"e\n', [['abc,de']]],
    ['empty fields stay', ',,\n', [['', '', '']]],
    ['blank lines are dropped', 'a\n\n\r\nb\n', [['a'], ['b']]],
    ['a line of "" is one empty value', 'a\n""\nb', [['a'], [''], ['b']]],
    ['a last line of "" is kept too', 'a\n""', [['a'], ['']]],
    ['ragged rows stay ragged', 'a,b\n1\n1,2,3\n', [['a', 'b'], ['1'], ['1', '2', '3']]],
    ['fields are not trimmed', ' a , b \n', [[' a ', ' b ']]],
    ['a BOM is the caller\'s to remove', '\uFEFFa\n', [['\uFEFFa']]],
    ['nothing', '', []],
  ])('%s', (_name, text, rows) => expect(parseCsv(text)).toEqual(rows))

  it('tells the line each row starts on', () => {
    expect(parseCsvRows('h\n"a\nb"\n\nc\n').map((r) => r.line)).toEqual([1, 2, 5])
  })

  it('reads back what a CSV writer wrote, for random texts', () => {
    let seed = 7
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31), seed % n)
    const alphabet = ['a', 'Z', ',', '"', '\n', '\r\n', ' ', 'é', '😀', '\\', "'"]
    for (let round = 0; round < 300; round++) {
      const width = 1 + rand(4)
      const rows = Array.from({ length: 1 + rand(5) }, () =>
        Array.from({ length: width }, () => Array.from({ length: rand(6) }, () => alphabet[rand(alphabet.length)]).join('')),
      )
      const text = rows.map((r) => r.map((f) => `"${f.replace(/"/g, '""')}"`).join(',')).join('\r\n')
      expect(parseCsv(text)).toEqual(rows)
    }
  })
})

describe('parseCsv on arbitrary input', () => {
  it('never throws, keeps every character outside quotes and numbers rows in file order', () => {
    let seed = 99
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31), seed % n)
    const alphabet = ['a', ',', '"', '\n', '\r', ' ', '\0', '\uFEFF', '😀', '\uD800']
    for (let round = 0; round < 2000; round++) {
      const text = Array.from({ length: rand(40) }, () => alphabet[rand(alphabet.length)]).join('')
      const rows = parseCsvRows(text)
      const lines = rows.map((r) => r.line)
      expect(lines).toEqual([...lines].sort((a, b) => a - b))
      for (const r of rows) expect(r.line).toBeLessThanOrEqual(text.split('\n').length)
      // Without quotes every non-separator character lands in some field.
      if (!text.includes('"')) {
        const kept = rows.flatMap((r) => r.fields).join('')
        expect(kept).toBe(text.replace(/[,\r\n]/g, ''))
      }
    }
  })
})

describe('buildCsvBatches', () => {
  const csv = (n: number, width = 2) =>
    parseCsvRows(['h1,h2', ...Array.from({ length: n }, (_, i) => (width === 2 ? `${i},v${i}` : `${i}`))].join('\n'))

  it('1,001 rows make batches of 500, 500 and 1 with their lines', () => {
    const built = buildCsvBatches('d', 't', csv(1001)) as { batches: { sql: string; lines: number[] }[] }
    expect(built.batches.map((b) => b.lines.length)).toEqual([500, 500, 1])
    expect(built.batches[2].lines).toEqual([1002])
    expect(built.batches[0].sql.startsWith("INSERT INTO `d`.`t` (`h1`, `h2`) VALUES ('0', 'v0'), ('1', 'v1')")).toBe(true)
  })
  it('caps each batch in bytes as well as rows', () => {
    const built = buildCsvBatches('d', 't', csv(100), 500, 200) as { batches: { sql: string }[] }
    expect(built.batches.length).toBeGreaterThan(5)
    for (const b of built.batches) expect(utf8Length(b.sql)).toBeLessThanOrEqual(200)
  })
  it('NULL inserts SQL NULL and an empty field the empty text', () => {
    const built = buildCsvBatches('d', 't', parseCsvRows('a,b\nNULL,\n')) as { batches: { sql: string }[] }
    expect(built.batches[0].sql).toBe("INSERT INTO `d`.`t` (`a`, `b`) VALUES (NULL, '');")
  })
  it('names the first line whose width differs from the header', () => {
    expect(buildCsvBatches('d', 't', parseCsvRows('a,b\n1,2\n\n3\n'))).toEqual({
      error: 'CSV line 4: 1 field(s), the header has 2',
    })
  })
  it('fewer than two rows is empty', () => {
    expect(buildCsvBatches('d', 't', parseCsvRows('a,b\n'))).toEqual({ error: 'CSV: empty' })
  })
  it('utf8Length counts bytes', () => {
    expect([utf8Length('a'), utf8Length('é'), utf8Length('中'), utf8Length('😀')]).toEqual([1, 2, 3, 4])
  })
})
