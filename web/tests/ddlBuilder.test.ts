import { describe, expect, it } from 'vitest'
import {
  buildAlterTable,
  buildCreateTable,
  columnDefinition,
  columnTypeText,
  copyColumn,
  copyForeignKey,
  copyIndex,
  copyOptions,
  escapeIdent,
  foreignKeyClause,
  indexClause,
  newDesignColumn,
  newDesignForeignKey,
  newDesignIndex,
  newDesignOptions,
  parseColumnType,
  planAlterTable,
  quoteDdlString,
  type DesignColumn,
  type DesignForeignKey,
  type DesignIndex,
  type DesignOptions,
} from '../src/sql/designer/ddlBuilder'

describe('parseColumnType', () => {
  it.each([
    ['int(10) unsigned', 'int unsigned', '10', ''],
    ['int(10) unsigned zerofill', 'int unsigned zerofill', '10', ''],
    ['  INT(11)   UNSIGNED ', 'int unsigned', '11', ''],
    ['decimal(12,2)', 'decimal', '12', '2'],
    ['double(10, 3) unsigned', 'double unsigned', '10', '3'],
    ["enum('a','b')", 'enum', "'a','b'", ''],
    ["enum('a','b','c)d')", 'enum', "'a','b','c)d'", ''],
    ["set('x,y','it''s)',')')", 'set', "'x,y','it''s)',')'", ''],
    ["enum('a\\')','b')", 'enum', "'a\\')','b'", ''],
    ['datetime', 'datetime', '', ''],
    ['datetime(6)', 'datetime', '6', ''],
    ['inet6', 'inet6', '', ''],
    ['varchar(255)', 'varchar', '255', ''],
    ['', '', '', ''],
    ['(weird)', '(weird)', '', ''],
    ['int(10', 'int (10', '', ''],
  ])('%s', (text, base, length, scale) => {
    expect(parseColumnType(text)).toEqual({ base, length, scale })
  })

  it('never throws and keeps enum values whole on random input', () => {
    const alphabet = "ab(),' \\)e`n6u"
    let seed = 7
    const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648
    for (let n = 0; n < 3000; n++) {
      let s = ''
      const len = Math.floor(rnd() * 16)
      for (let k = 0; k < len; k++) s += alphabet[Math.floor(rnd() * alphabet.length)]
      const p = parseColumnType(s)
      expect(typeof p.base).toBe('string')
      const vals = "'a','b)','c,d'"
      expect(parseColumnType('enum(' + vals + ')' + s.replace(/[()']/g, '')).length).toBe(vals)
    }
  })
})

const col = (init: Partial<DesignColumn>) => newDesignColumn({ name: 'c', ...init })

describe('columnTypeText', () => {
  it.each([
    [{ type: '' }, 'int'],
    [{ type: 'varchar', length: '255' }, 'varchar(255)'],
    [{ type: 'enum', length: "'a','b'" }, "enum('a','b')"],
    [{ type: 'enum', length: "'a','b','c)d'", scale: '2' }, "enum('a','b','c)d')"],
    [{ type: 'decimal', scale: '2' }, 'decimal'],
    [{ type: 'decimal', length: '12', scale: '2' }, 'decimal(12,2)'],
    [{ type: 'int unsigned', length: '11' }, 'int(11) unsigned'],
    [{ type: 'int unsigned zerofill', length: '10' }, 'int(10) unsigned zerofill'],
    [{ type: 'int', length: '11', scale: '2' }, 'int(11)'],
    // a length the type cannot take is left out
    [{ type: 'datetime', length: '255' }, 'datetime'],
    [{ type: 'text', length: '100' }, 'text'],
    [{ type: 'json', length: '10' }, 'json'],
    [{ type: 'year', length: '4' }, 'year'],
    // fractional seconds 0-6 are kept
    [{ type: 'datetime', length: '6' }, 'datetime(6)'],
    [{ type: 'timestamp', length: '3' }, 'timestamp(3)'],
    [{ type: 'time', length: '0' }, 'time(0)'],
    [{ type: 'time', length: '7' }, 'time'],
    [{ type: 'date', length: '6' }, 'date'],
    [{ type: 'inet6' }, 'inet6'],
  ])('%j gives %s', (init, want) => {
    expect(columnTypeText(col(init))).toBe(want)
  })
})

describe('defaults follow the column type', () => {
  it.each([
    // typed on the default int column
    ['int', '0', ' DEFAULT 0'],
    ['int', '-1', ' DEFAULT -1'],
    ['int', '3.5', ' DEFAULT 3.5'],
    ['int', '1e3', " DEFAULT '1e3'"],
    ['int', '+1', " DEFAULT '+1'"],
    ['datetime', 'now()', ' DEFAULT now()'],
    ['datetime', 'current_timestamp', ' DEFAULT current_timestamp'],
    ['datetime(6)', 'CURRENT_TIMESTAMP(6)', ' DEFAULT CURRENT_TIMESTAMP(6)'],
    ['varchar', '(UUID())', ' DEFAULT (UUID())'],
    ['int', 'abc', " DEFAULT 'abc'"],
    ['int', "it's", " DEFAULT 'it\\'s'"],
    ['int', 'a\\', " DEFAULT 'a\\\\'"],
    ['varchar', "''", " DEFAULT ''"],
    ['int', 'NULL', ' DEFAULT NULL'],
    ['int', '   ', ''],
    // string, ENUM and SET types take the text as a literal, untrimmed
    ['varchar', '007', " DEFAULT '007'"],
    ['char', '00000', " DEFAULT '00000'"],
    ['varchar', ' x ', " DEFAULT ' x '"],
    ['enum', '1', " DEFAULT '1'"],
    ['set', 'a,b', " DEFAULT 'a,b'"],
    ['varchar', "'quoted'", " DEFAULT 'quoted'"],
    // BIT defaults are bare
    ['bit', "b'1'", " DEFAULT b'1'"],
    ['bit', '1', ' DEFAULT 1'],
  ])('%s default %j', (type, typed, want) => {
    const def = columnDefinition(col({ type, default: typed }))
    expect(def).toBe('`c` ' + columnTypeText(col({ type })) + ' NULL' + want)
  })

  it.each([
    ["''", 'varchar'],
    ["'007'", 'varchar'],
    ["'NULL'", 'varchar'],
    ["' '", 'varchar'],
    ["'(none)'", 'varchar'],
    ["b'1'", 'bit'],
    ['current_timestamp()', 'timestamp'],
    ['uuid()', 'varchar'],
    ["concat('a','b')", 'varchar'],
    ['(`a` + 1)', 'int'],
    ["'it''s \\\\ x'", 'varchar'],
  ])('a loaded default %s on %s is written as loaded', (loaded, type) => {
    const c = col({ type, default: loaded, loadedDefault: loaded })
    expect(columnDefinition(c)).toBe('`c` ' + type + ' NULL DEFAULT ' + loaded)
  })
})

describe('columnDefinition', () => {
  it.each([
    [{ name: 'id', notNull: true, autoInc: true }, '`id` int NOT NULL AUTO_INCREMENT'],
    [{ name: 'a`b' }, '`a``b` int NULL'],
    [{ type: 'varchar', length: '20', charset: 'utf8mb4', collation: 'utf8mb4_bin' },
      '`c` varchar(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL'],
    [{ type: 'varchar', length: '20', charset: 'utf8mb4', binary: true }, '`c` varchar(20) BINARY NULL'],
    // no character set, collation or BINARY where the type takes none
    [{ type: 'datetime', length: '255', charset: 'utf8mb4', collation: 'utf8mb4_bin', binary: true }, '`c` datetime NULL'],
    [{ comment: "  it's  " }, "`c` int NULL COMMENT 'it\\'s'"],
    [{ virtual: true, generation: ' price * qty ', notNull: true, autoInc: true, default: '1' },
      '`c` int GENERATED ALWAYS AS (price * qty) VIRTUAL NOT NULL'],
    [{ virtual: true, generation: '', notNull: true }, '`c` int NOT NULL'],
    [{ virtual: true, generation: 'a+1', stored: true, invisible: true, comment: 'g' },
      "`c` int GENERATED ALWAYS AS (a+1) STORED INVISIBLE COMMENT 'g'"],
    [{ type: 'timestamp', length: '6', notNull: true, default: 'current_timestamp(6)', onUpdate: 'current_timestamp(6)' },
      '`c` timestamp(6) NOT NULL DEFAULT current_timestamp(6) ON UPDATE current_timestamp(6)'],
    [{ invisible: true, default: '3' }, '`c` int NULL DEFAULT 3 INVISIBLE'],
    [{ type: 'longtext', charset: 'utf8mb4', collation: 'utf8mb4_bin', check: 'json_valid(`c`)' },
      '`c` longtext CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL CHECK (json_valid(`c`))'],
  ])('%j', (init, want) => {
    expect(columnDefinition(col(init))).toBe(want)
  })

  it('leaves NOT NULL off a generated column for MariaDB', () => {
    const c = col({ virtual: true, generation: 'a+1', notNull: true })
    expect(columnDefinition(c, { mariadb: true })).toBe('`c` int GENERATED ALWAYS AS (a+1) VIRTUAL')
  })
})

describe('quoting', () => {
  it.each([
    ['plain', 'plain'],
    ['a`b', 'a``b'],
    ['``', '````'],
    [' x ', ' x '],
  ])('escapeIdent %j', (name, want) => expect(escapeIdent(name)).toBe(want))

  it.each([
    ['', "''"],
    ["it's", "'it\\'s'"],
    ['a\\', "'a\\\\'"],
    ["\\'", "'\\\\\\''"],
  ])('quoteDdlString %j', (text, want) => expect(quoteDdlString(text)).toBe(want))
})

describe('index and foreign-key clauses', () => {
  it.each([
    [{ name: ' idx ', cols: ['a', 'b'] }, 'KEY `idx` (`a`, `b`)'],
    [{ cols: ['a'] }, 'KEY (`a`)'],
    [{ name: 'u', cols: ['a'], kind: 'UNIQUE', using: 'HASH' }, 'UNIQUE KEY `u` (`a`) USING HASH'],
    [{ name: 'f', cols: ['t'], kind: 'FULLTEXT', using: 'BTREE' }, 'FULLTEXT KEY `f` (`t`)'],
    [{ name: 's', cols: ['g'], kind: 'SPATIAL', using: 'BTREE' }, 'SPATIAL KEY `s` (`g`)'],
    [{ name: 'p', cols: ['title', 'b'], subParts: { title: '10' } }, 'KEY `p` (`title`(10), `b`)'],
  ])('index %j', (init, want) => expect(indexClause(newDesignIndex(init))).toBe(want))

  it.each([
    [{ name: 'fk', cols: ['a'], refTable: ' p ', refCols: ['id'], onDelete: 'CASCADE', onUpdate: 'SET NULL' },
      'CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `p` (`id`) ON DELETE CASCADE ON UPDATE SET NULL'],
    [{ cols: ['a', 'b'], refTable: 'p', refCols: ['x', 'y'] }, 'FOREIGN KEY (`a`, `b`) REFERENCES `p` (`x`, `y`)'],
    [{ cols: ['a'], refTable: 'p', refCols: ['x'], refSchema: 'other' }, 'FOREIGN KEY (`a`) REFERENCES `other`.`p` (`x`)'],
  ])('foreign key %j', (init, want) => expect(foreignKeyClause(newDesignForeignKey(init))).toBe(want))
})

const idCol = () => newDesignColumn({ name: 'id', notNull: true, pk: true, autoInc: true })

describe('buildCreateTable', () => {
  it('writes the new-table default', () => {
    expect(buildCreateTable('db', 't', [idCol()])).toEqual({
      ok: true,
      value:
        'CREATE TABLE `db`.`t` (\n  `id` int NOT NULL AUTO_INCREMENT,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;',
    })
  })

  it('writes keys, indexes, complete foreign keys and options in order', () => {
    const cols = [idCol(), col({ name: 'b', pk: true }), col({ name: 'p' })]
    const r = buildCreateTable(
      'd`b',
      ' t ',
      cols,
      [newDesignIndex({ name: 'i', cols: ['p'] }), newDesignIndex({ name: 'empty' })],
      { engine: 'MyISAM', charset: 'latin1', collation: 'latin1_bin', comment: ' c ', autoIncrement: '100' },
      [
        newDesignForeignKey({ name: 'fk', cols: ['p'], refTable: 'p', refCols: ['id'] }),
        newDesignForeignKey({ name: 'half', cols: ['p', 'b'], refTable: 'p', refCols: ['id'] }),
      ],
    )
    expect(r).toEqual({
      ok: true,
      value: [
        'CREATE TABLE `d``b`.` t ` (',
        '  `id` int NOT NULL AUTO_INCREMENT,',
        '  `b` int NULL,',
        '  `p` int NULL,',
        '  PRIMARY KEY (`id`, `b`),',
        '  KEY `i` (`p`),',
        '  CONSTRAINT `fk` FOREIGN KEY (`p`) REFERENCES `p` (`id`)',
        ") ENGINE=MyISAM DEFAULT CHARSET=latin1 COLLATE=latin1_bin AUTO_INCREMENT=100 COMMENT='c';",
      ].join('\n'),
    })
  })

  const opts = (o: Partial<DesignOptions>) => ({ ...newDesignOptions(), ...o })
  it.each([
    ['  ', [], opts({}), 'Table name required'],
    ['t', [], opts({ engine: 'x;y' }), 'At least one column required'],
    ['t', [col({ name: ' ' })], opts({}), 'Unnamed column'],
    ['t', [idCol()], opts({ engine: 'InnoDB; DROP TABLE x' }), 'Engine name may hold only letters, digits and underscores'],
    ['t', [idCol()], opts({ autoIncrement: '5 COMMENT=1' }), 'AUTO_INCREMENT value must be digits only'],
    ['t', [idCol()], opts({ autoIncrement: '-5' }), 'AUTO_INCREMENT value must be digits only'],
  ])('fails in the checks order: %j', (table, cols, options, error) => {
    expect(buildCreateTable('db', table, cols, [], options)).toEqual({ ok: false, error })
  })
})

// A loaded table: the edited state starts as a deep copy of the baseline.
function loaded(cols: DesignColumn[], pk: string[], indexes: DesignIndex[] = [], fks: DesignForeignKey[] = [], options = newDesignOptions()) {
  const base = cols.map((c) => ({ ...c, originalName: c.name, pk: pk.includes(c.name), loadedDefault: c.default }))
  const idx = indexes.map((i) => ({ ...i, originalName: i.name }))
  const fk = fks.map((f) => ({ ...f, originalName: f.name }))
  const state = {
    cols: base.map(copyColumn),
    indexes: idx.map(copyIndex),
    fks: fk.map(copyForeignKey),
    options: copyOptions(options),
  }
  const alter = () =>
    buildAlterTable('db', 't', state.cols, base.map((c) => c.name), pk, state.indexes, idx, state.options, options,
      state.fks, fk, base)
  const plan = () =>
    planAlterTable({ db: 'db', table: 't', cols: state.cols, originalNames: base.map((c) => c.name), originalPk: pk,
      indexes: state.indexes, originalIndexes: idx, options: state.options, originalOptions: options, fks: state.fks,
      originalFks: fk, originalCols: base })
  return { state, alter, plan }
}

const altered = (...clauses: string[]) => ({ ok: true, value: 'ALTER TABLE `db`.`t`\n  ' + clauses.join(',\n  ') + ';' })

describe('buildAlterTable', () => {
  const table = () =>
    loaded(
      [idCol(), col({ name: 'a', notNull: true }), col({ name: 'b', notNull: true }), col({ name: 'note', type: 'varchar', length: '20', comment: 'x' })],
      ['id'],
      [newDesignIndex({ name: 'ab', cols: ['a', 'b'] })],
      [],
      { ...newDesignOptions(), comment: 'old', autoIncrement: '7' },
    )

  it('reports no change when nothing was edited', () => {
    expect(table().alter()).toEqual({ ok: false, error: 'No structural changes detected' })
  })

  it('renames with one CHANGE and keeps the key', () => {
    const t = table()
    t.state.cols[3].name = 'memo'
    expect(t.alter()).toEqual(altered("CHANGE COLUMN `note` `memo` varchar(20) NULL COMMENT 'x'"))
  })

  it('renames a key column without dropping the key', () => {
    const t = table()
    t.state.cols[0].name = 'uid'
    expect(t.alter()).toEqual(altered('CHANGE COLUMN `id` `uid` int NOT NULL AUTO_INCREMENT'))
  })

  it('renames and re-keys the AUTO_INCREMENT id in one statement', () => {
    const t = table()
    t.state.cols[0].name = 'uid'
    t.state.cols[1].pk = true
    expect(t.alter()).toEqual(
      altered('DROP PRIMARY KEY', 'CHANGE COLUMN `id` `uid` int NOT NULL AUTO_INCREMENT', 'ADD PRIMARY KEY (`uid`, `a`)'),
    )
  })

  it('keeps a composite key in key order when only a comment changes', () => {
    const t = loaded([col({ name: 'a', notNull: true }), col({ name: 'b', notNull: true })], ['b', 'a'])
    t.state.cols[0].comment = 'first'
    expect(t.alter()).toEqual(altered("MODIFY COLUMN `a` int NOT NULL COMMENT 'first'"))
    t.state.cols.push(col({ name: 'c', notNull: true, pk: true }))
    expect(t.alter()).toEqual(
      altered('DROP PRIMARY KEY', "MODIFY COLUMN `a` int NOT NULL COMMENT 'first'", 'ADD COLUMN `c` int NOT NULL',
        'ADD PRIMARY KEY (`b`, `a`, `c`)'),
    )
  })

  it('swaps two column names with two CHANGEs', () => {
    const t = table()
    t.state.cols[1].name = 'b'
    t.state.cols[2].name = 'a'
    expect(t.alter()).toEqual(
      altered('CHANGE COLUMN `a` `b` int NOT NULL', 'CHANGE COLUMN `b` `a` int NOT NULL', 'DROP INDEX `ab`', 'ADD KEY `ab` (`a`, `b`)'),
    )
  })

  it('re-creates a changed index and keeps a renamed column in it', () => {
    const t = table()
    t.state.indexes[0].cols = ['b', 'a']
    expect(t.alter()).toEqual(altered('DROP INDEX `ab`', 'ADD KEY `ab` (`b`, `a`)'))
    const r = table()
    r.state.cols[1].name = 'a2'
    r.state.indexes[0].cols = ['a2', 'b']
    expect(r.alter()).toEqual(altered('CHANGE COLUMN `a` `a2` int NOT NULL'))
  })

  it('carries an index prefix length when the index is written again', () => {
    const t = loaded([col({ name: 'title', type: 'varchar', length: '200' }), col({ name: 'b' })], [],
      [newDesignIndex({ name: 'p', cols: ['title'], subParts: { title: '10' } })])
    t.state.indexes[0].cols = ['title', 'b']
    expect(t.alter()).toEqual(altered('DROP INDEX `p`', 'ADD KEY `p` (`title`(10), `b`)'))
  })

  it('writes a cleared comment as an empty one and ignores a cleared AUTO_INCREMENT', () => {
    const t = table()
    t.state.options.comment = ''
    t.state.options.autoIncrement = ''
    expect(t.alter()).toEqual(altered("COMMENT=''"))
  })

  it('orders every kind of clause in one statement', () => {
    const t = loaded(
      [idCol(), col({ name: 'p' }), col({ name: 'gone' })],
      ['id'],
      [newDesignIndex({ name: 'old', cols: ['p'] })],
      [newDesignForeignKey({ name: 'fk_gone', cols: ['gone'], refTable: 'p', refCols: ['id'] })],
    )
    t.state.cols.splice(2, 1)
    t.state.cols.push(col({ name: 'n' }))
    t.state.indexes = [newDesignIndex({ name: 'new', cols: ['n'] })]
    t.state.fks = [newDesignForeignKey({ name: 'fk_n', cols: ['n'], refTable: 'p', refCols: ['id'] })]
    t.state.options.engine = 'MyISAM'
    t.state.options.charset = 'latin1'
    t.state.options.collation = 'latin1_bin'
    t.state.options.autoIncrement = '9'
    expect(t.alter()).toEqual(
      altered(
        'DROP FOREIGN KEY `fk_gone`',
        'DROP COLUMN `gone`',
        'ADD COLUMN `n` int NULL',
        'DROP INDEX `old`',
        'ADD KEY `new` (`n`)',
        'ADD CONSTRAINT `fk_n` FOREIGN KEY (`n`) REFERENCES `p` (`id`)',
        'ENGINE=MyISAM',
        'DEFAULT CHARSET=latin1 COLLATE=latin1_bin',
        'AUTO_INCREMENT=9',
      ),
    )
  })

  it('drops a foreign key re-added under its own name first, and can restore it', () => {
    const t = loaded([idCol(), col({ name: 'p' })], ['id'], [],
      [newDesignForeignKey({ name: 'fk', cols: ['p'], refTable: 'par', refCols: ['id'], onDelete: 'RESTRICT' })])
    t.state.fks[0].onDelete = 'CASCADE'
    expect(t.plan()).toEqual({
      ok: true,
      value: {
        pre: ['ALTER TABLE `db`.`t` DROP FOREIGN KEY `fk`;'],
        main: 'ALTER TABLE `db`.`t`\n  ADD CONSTRAINT `fk` FOREIGN KEY (`p`) REFERENCES `par` (`id`) ON DELETE CASCADE;',
        restore: ['ALTER TABLE `db`.`t` ADD CONSTRAINT `fk` FOREIGN KEY (`p`) REFERENCES `par` (`id`) ON DELETE RESTRICT;'],
      },
    })
    expect(t.alter()).toEqual({
      ok: true,
      value:
        'ALTER TABLE `db`.`t` DROP FOREIGN KEY `fk`;\nALTER TABLE `db`.`t`\n  ADD CONSTRAINT `fk` FOREIGN KEY (`p`) REFERENCES `par` (`id`) ON DELETE CASCADE;',
    })
  })

  it('renames the column inside its own CHECK and leaves hidden facts alone', () => {
    const t = loaded(
      [col({ name: 'j', type: 'longtext', charset: 'utf8mb4', collation: 'utf8mb4_bin', check: "json_valid(`j`) and '`j`' <> ''" }),
        col({ name: 'ts', type: 'timestamp', notNull: true, default: 'current_timestamp()', onUpdate: 'current_timestamp()', invisible: true })],
      [],
    )
    t.state.cols[0].name = 'doc'
    t.state.cols[1].comment = 'stamp'
    expect(t.alter()).toEqual(
      altered(
        "CHANGE COLUMN `j` `doc` longtext CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL CHECK (json_valid(`doc`) and '`j`' <> '')",
        "MODIFY COLUMN `ts` timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp() INVISIBLE COMMENT 'stamp'",
      ),
    )
  })

  it('never modifies a virtual column whose expression is empty', () => {
    const t = loaded([idCol(), col({ name: 'g', virtual: true })], ['id'])
    t.state.cols[1].comment = 'x'
    expect(t.alter()).toEqual({ ok: false, error: 'No structural changes detected' })
  })

  it('ignores an emptied index and an incomplete foreign key', () => {
    const t = table()
    t.state.indexes[0].cols = []
    t.state.fks.push(newDesignForeignKey({ name: 'half', cols: ['a', 'b'], refTable: 'p', refCols: ['id'] }))
    expect(t.alter()).toEqual({ ok: false, error: 'No structural changes detected' })
  })

  it('checks unnamed columns and options before anything else', () => {
    const t = table()
    t.state.options.engine = 'Inno DB'
    expect(t.alter()).toEqual({ ok: false, error: 'Engine name may hold only letters, digits and underscores' })
    t.state.cols[1].name = ''
    expect(t.alter()).toEqual({ ok: false, error: 'Unnamed column' })
  })
})

describe('what a loaded table carries through an ALTER', () => {
  const table = () =>
    loaded(
      [idCol(), col({ name: 'a', notNull: true }), col({ name: 'b', notNull: true }), col({ name: 'note', type: 'varchar', length: '20', comment: 'x' })],
      ['id'],
    )
  const ID = '`id` int NOT NULL AUTO_INCREMENT'
  const NOTE = "`note` varchar(20) NULL COMMENT 'x'"

  it.each([
    ['one column up', ['id', 'b', 'a', 'note'], ['MODIFY COLUMN `a` int NOT NULL AFTER `b`']],
    ['the first column to the end', ['a', 'b', 'note', 'id'], [`MODIFY COLUMN ${ID} AFTER \`note\``]],
    ['a column to the front', ['note', 'id', 'a', 'b'], [`MODIFY COLUMN ${NOTE} FIRST`]],
    ['two columns swapped at both ends', ['note', 'a', 'b', 'id'], [`MODIFY COLUMN ${NOTE} FIRST`, `MODIFY COLUMN ${ID} AFTER \`b\``]],
  ])('moves %s in the one ALTER', (_name, order, clauses) => {
    const t = table()
    t.state.cols = order.map((n) => t.state.cols.find((c) => c.name === n)!)
    expect(t.alter()).toEqual(altered(...clauses))
  })

  it('places a renamed column that moved, and a new column put between others', () => {
    const t = table()
    const [id, a, b, note] = t.state.cols
    a.name = 'a2'
    t.state.cols = [id, newDesignColumn({ name: 'n' }), b, a, note]
    expect(t.alter()).toEqual(
      altered('ADD COLUMN `n` int NULL AFTER `id`', 'CHANGE COLUMN `a` `a2` int NOT NULL AFTER `b`'),
    )
    const end = table()
    end.state.cols.push(newDesignColumn({ name: 'last' }))
    expect(end.alter()).toEqual(altered('ADD COLUMN `last` int NULL'))
  })

  it('keeps DESC and prefix lengths of an index and of a rebuilt primary key', () => {
    const t = loaded(
      [col({ name: 'id', notNull: true, pkDesc: true }), col({ name: 'code', type: 'varchar', length: '20', notNull: true, pkSubPart: '4' }),
        col({ name: 'release_year' }), col({ name: 'title', type: 'varchar', length: '200' }), col({ name: 'n', notNull: true })],
      ['id', 'code'],
      [newDesignIndex({ name: 'k', cols: ['release_year', 'title'], subParts: { title: '10' }, desc: ['release_year'] })],
    )
    t.state.indexes[0].cols.push('n')
    t.state.cols[4].pk = true
    expect(t.alter()).toEqual(
      altered(
        'DROP PRIMARY KEY',
        'ADD PRIMARY KEY (`id` DESC, `code`(4), `n`)',
        'DROP INDEX `k`',
        'ADD KEY `k` (`release_year` DESC, `title`(10), `n`)',
      ),
    )
    // Renaming a DESC column keeps it descending; nothing else is rewritten.
    const r = loaded([col({ name: 'y' }), col({ name: 'z' })], [], [newDesignIndex({ name: 'k', cols: ['y'], desc: ['y'] })])
    r.state.cols[0].name = 'year'
    r.state.indexes[0].cols = ['year']
    r.state.indexes[0].desc = ['year']
    expect(r.alter()).toEqual(altered('CHANGE COLUMN `y` `year` int NULL'))
  })

  it('keeps the COMMENT and IGNORED of an index it writes again, and writes a change of either', () => {
    const t = loaded([col({ name: 'a' }), col({ name: 'b' })], [],
      [newDesignIndex({ name: 'k', cols: ['a'], comment: "it's \\ here ", ignored: true })])
    expect(t.alter()).toEqual({ ok: false, error: 'No structural changes detected' })
    t.state.indexes[0].cols.push('b')
    expect(t.alter()).toEqual(altered('DROP INDEX `k`', "ADD KEY `k` (`a`, `b`) COMMENT 'it\\'s \\\\ here ' IGNORED"))
    const f = loaded([col({ name: 'a' })], [], [newDesignIndex({ name: 'k', cols: ['a'], ignored: true })])
    f.state.indexes[0].ignored = false
    f.state.indexes[0].comment = 'c'
    expect(f.alter()).toEqual(altered('DROP INDEX `k`', "ADD KEY `k` (`a`) COMMENT 'c'"))
  })

  it('writes an untouched column comment exactly as loaded and trims an edited one', () => {
    const t = loaded([col({ name: 'a', comment: ' first\nsecond line ', loadedComment: ' first\nsecond line ' }), col({ name: 'b', comment: ' ', loadedComment: ' ' })], [])
    t.state.cols[0].notNull = true
    t.state.cols[1].notNull = true
    expect(t.alter()).toEqual(
      altered("MODIFY COLUMN `a` int NOT NULL COMMENT ' first\nsecond line '", "MODIFY COLUMN `b` int NOT NULL COMMENT ' '"),
    )
    t.state.cols[0].comment = ' edited '
    expect(t.alter()).toEqual(altered("MODIFY COLUMN `a` int NOT NULL COMMENT 'edited'", "MODIFY COLUMN `b` int NOT NULL COMMENT ' '"))
  })

  it('writes a table comment whose trailing blank the user took off', () => {
    const t = loaded([col({ name: 'a' })], [], [], [], { ...newDesignOptions(), comment: 'note ' })
    t.state.options.engine = 'MyISAM'
    expect(t.alter()).toEqual(altered('ENGINE=MyISAM'))
    t.state.options.comment = 'note'
    expect(t.alter()).toEqual(altered('ENGINE=MyISAM', "COMMENT='note'"))
  })
})
