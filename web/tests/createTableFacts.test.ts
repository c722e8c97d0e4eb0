import { describe, expect, it } from 'vitest'
import { readCreateTableFacts } from '../src/sql/designer/createTableFacts'

// As MariaDB 10.11 writes it.
const MARIADB = `CREATE TABLE \`t\` (
  \`id\` int(11) NOT NULL AUTO_INCREMENT,
  \`a\` int(11) NOT NULL DEFAULT 5,
  \`s\` varchar(20) DEFAULT '',
  \`s3\` varchar(20) DEFAULT 'NULL',
  \`s4\` varchar(20) DEFAULT ' ',
  \`s5\` varchar(20) DEFAULT 'it''s \\\\ x' COMMENT 'c''d\\ne DEFAULT 1',
  \`b\` bit(1) DEFAULT b'1',
  \`ts\` timestamp(6) NOT NULL DEFAULT current_timestamp(6) ON UPDATE current_timestamp(6),
  \`e\` enum('a','b','c)d','x''y') DEFAULT 'a',
  \`j\` longtext CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL CHECK (json_valid(\`j\`)),
  \`g\` int(11) GENERATED ALWAYS AS (\`a\` + 1) VIRTUAL,
  \`g2\` int(11) GENERATED ALWAYS AS (\`a\` * 2) STORED INVISIBLE COMMENT 'gc',
  \`inv\` int(11) NOT NULL INVISIBLE DEFAULT 3,
  \`u\` varchar(36) DEFAULT uuid(),
  \`c\` varchar(10) DEFAULT concat('a','b'),
  \`ex\` int(11) DEFAULT (\`a\` + 1),
  \`neg\` int(11) DEFAULT -1,
  \`we\`\`ird\` int(11),
  PRIMARY KEY (\`a\`,\`id\`),
  UNIQUE KEY \`k1\` (\`s\`(5),\`s3\`) USING HASH,
  KEY \`fk1\` (\`id\`),
  CONSTRAINT \`fk1\` FOREIGN KEY (\`id\`) REFERENCES \`p\` (\`id\`) ON DELETE CASCADE,
  CONSTRAINT \`chk\` CHECK (\`a\` > 0)
) ENGINE=InnoDB DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci`

const noIndexFacts = { subParts: {}, desc: [], using: '', comment: '', ignored: false }

describe('readCreateTableFacts', () => {
  const facts = readCreateTableFacts(MARIADB)
  const plain = { default: null, onUpdate: '', generation: null, stored: false, invisible: false, check: '' }

  it.each([
    ['id', {}],
    ['a', { default: '5' }],
    ['s', { default: "''" }],
    ['s3', { default: "'NULL'" }],
    ['s4', { default: "' '" }],
    ['s5', { default: "'it''s \\\\ x'" }],
    ['b', { default: "b'1'" }],
    ['ts', { default: 'current_timestamp(6)', onUpdate: 'current_timestamp(6)' }],
    ['e', { default: "'a'" }],
    ['j', { default: 'NULL', check: 'json_valid(`j`)' }],
    ['g', { generation: '`a` + 1' }],
    ['g2', { generation: '`a` * 2', stored: true, invisible: true }],
    ['inv', { default: '3', invisible: true }],
    ['u', { default: 'uuid()' }],
    ['c', { default: "concat('a','b')" }],
    ['ex', { default: '(`a` + 1)' }],
    ['neg', { default: '-1' }],
    ['we`ird', {}],
  ])('column %s', (name, want) => {
    expect(facts.columns.get(name)).toEqual({ ...plain, ...want })
  })

  it('reads prefix lengths and explicit methods of indexes, the primary key included', () => {
    expect(Object.fromEntries(facts.indexes)).toEqual({
      PRIMARY: { ...noIndexFacts },
      k1: { ...noIndexFacts, subParts: { s: '5' }, using: 'HASH' },
      fk1: { ...noIndexFacts },
    })
    expect(facts.columns.size).toBe(18)
  })

  it('reads DESC key parts, index comments and IGNORED', () => {
    const f = readCreateTableFacts(
      'CREATE TABLE `t` (\n  `id` int NOT NULL,\n  `y` int,\n  `title` varchar(200),\n' +
        '  PRIMARY KEY (`id` DESC,`title`(4)),\n' +
        "  KEY `k` (`y` DESC,`title`(10)) COMMENT 'it''s \\\\ a\\nb' IGNORED,\n" +
        '  UNIQUE KEY `u` (`y`) USING HASH COMMENT "q" NOT IGNORED\n) ENGINE=InnoDB',
    )
    expect(Object.fromEntries(f.indexes)).toEqual({
      PRIMARY: { ...noIndexFacts, subParts: { title: '4' }, desc: ['id'] },
      k: { ...noIndexFacts, subParts: { title: '10' }, desc: ['y'], comment: "it's \\ a\nb", ignored: true },
      u: { ...noIndexFacts, using: 'HASH', comment: 'q' },
    })
  })

  it('reads MySQL version comments as their content', () => {
    const f = readCreateTableFacts(
      'CREATE TABLE `t` (\n  `a` int NOT NULL /*!80023 INVISIBLE */,\n  `b` datetime DEFAULT CURRENT_TIMESTAMP\n) /*!50100 x */',
    )
    expect(f.columns.get('a')).toEqual({ ...plain, invisible: true })
    expect(f.columns.get('b')).toEqual({ ...plain, default: 'CURRENT_TIMESTAMP' })
  })

  it('never throws on random and truncated input', () => {
    const pieces = ['`a`', "'x'", '(', ')', ',', ' DEFAULT ', ' CHECK ', ' AS ', ' KEY ', '/*!', '*/', "b'", '``', '-', 'ON UPDATE']
    let seed = 11
    const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648
    for (let n = 0; n < 3000; n++) {
      let s = 'CREATE TABLE `t` ('
      const len = Math.floor(rnd() * 20)
      for (let k = 0; k < len; k++) s += pieces[Math.floor(rnd() * pieces.length)]
      expect(() => readCreateTableFacts(s)).not.toThrow()
      expect(() => readCreateTableFacts(MARIADB.slice(0, Math.floor(rnd() * MARIADB.length)))).not.toThrow()
    }
    expect(readCreateTableFacts('').columns.size).toBe(0)
  })
})
