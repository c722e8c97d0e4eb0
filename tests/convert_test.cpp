// The MySQL conversion of foreign DDL: tables of input and expected text for
// the whole conversion and for each pass, then the real server taking the
// converted statements and the rows of the original script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/execute.h"
#include "db/import/column_list.h"
#include "db/import/convert.h"
#include "db/import/key_length.h"
#include "db/import/table_fixes.h"
#include "db/sql_text.h"
#include "test_support.h"
#include "types/json.h"

namespace vdb {
namespace {

// One row of a table test: `in` goes to the function under test, `want` is the exact text expected
// back, white space included, and `name` tells which row failed.
struct Case {
  const char* name;
  std::string in;
  std::string want;
};

std::string repeat_columns(int n, const std::string& type) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? ", `c" : "`c") + std::to_string(i) + "` " + type;
  return out;
}

// Text that does not begin with the word CREATE or ALTER must come back byte for byte. A comment
// in front is enough to keep a CREATE TABLE from being converted, CREATED does not count as
// CREATE, and bytes that are not valid UTF-8 must survive.
TEST(ConvertToMysql, StatementsThatAreNotCreateOrAlterPassUnchanged) {
  for (const std::string& sql :
       {std::string(""), std::string("INSERT INTO `t` VALUES (1, 'NUMBER PARALLEL 4 DEFINER=a@b')"),
        std::string("SET NAMES utf8mb4"), std::string("  drop table `t` PARTITION BY"),
        std::string("/* x */ CREATE TABLE `t` (`a` NUMBER) COMPRESSION='lz4'"),
        std::string("-- note\nCREATE TABLE `t` (`a` CLOB)"), std::string("CREATED `t` NUMBER"),
        std::string("\xFF\xFE CREATE TABLE t (a NUMBER)")}) {
    EXPECT_EQ(convert_to_mysql(sql), sql);
  }
}

// The table steps, such as dropping foreign options, run for CREATE TABLE, CREATE TEMPORARY TABLE
// and ALTER TABLE. A function gets its type names replaced but keeps PARALLEL 4, and a DEFINER
// goes from CREATE but not from ALTER.
TEST(ConvertToMysql, RewritesTheForeignPartsOfDdl) {
  // An option may come with or without '=', and the white space before it goes too, so no double
  // or trailing blanks are left. Type names match as whole words and keep their arguments:
  // NUMBER(10,2) becomes DECIMAL(10,2), while NUMBERS stays.
  const std::vector<Case> cases = {
      {"table options of another product go, MySQL's own stay",
       "CREATE TABLE `t` (`a` INT) ENGINE=InnoDB COMPRESSION='zstd_1.3.8' REPLICA_NUM = 3 BLOCK_SIZE=16384 "
       "USE_BLOOM_FILTER = FALSE TABLET_SIZE = 134217728 PCTFREE = 0 DEFAULT CHARSET=utf8mb4",
       "CREATE TABLE `t` (`a` INT) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"},
      {"lower-case statement and option words",
       "create table `t` (`a` int) parallel 4 dop=2 tablegroup = \"tg1\"", "create table `t` (`a` int)"},
      {"temporary table goes through the table steps",
       "CREATE TEMPORARY TABLE `t` (`a` INT) PCTUSED 40", "CREATE TEMPORARY TABLE `t` (`a` INT)"},
      {"ALTER TABLE too", "ALTER TABLE `t` ADD COLUMN `b` NUMBER(5) PARALLEL 2",
       "ALTER TABLE `t` ADD COLUMN `b` DECIMAL(5)"},
      {"index scope words before a comma, a parenthesis, COMMENT or the end",
       "CREATE TABLE `t` (`a` INT, `b` INT, KEY `k1` (`a`) LOCAL, KEY `k2` (`b`) GLOBAL COMMENT 'c', "
       "KEY `k3` (`a`, `b`) GLOBAL) ENGINE=InnoDB",
       "CREATE TABLE `t` (`a` INT, `b` INT, KEY `k1` (`a`), KEY `k2` (`b`) COMMENT 'c', "
       "KEY `k3` (`a`, `b`)) ENGINE=InnoDB"},
      {"a scope word before another word stays",
       "CREATE TABLE `t` (`a` INT) GLOBAL TEMPORARY", "CREATE TABLE `t` (`a` INT) GLOBAL TEMPORARY"},
      {"partitioning to the end of the text",
       "CREATE TABLE `t` (`id` INT NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB\nPARTITION BY HASH(`id`)\n"
       "PARTITIONS 4",
       "CREATE TABLE `t` (`id` INT NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB"},
      {"DEFINER of a view goes with the space before it",
       "CREATE DEFINER=`root`@`%` VIEW `v` AS SELECT 1", "CREATE VIEW `v` AS SELECT 1"},
      {"only the first DEFINER goes",
       "CREATE DEFINER='a'@'h' DEFINER=b@h PROCEDURE `p`() SELECT 1", "CREATE DEFINER=b@h PROCEDURE `p`() SELECT 1"},
      {"a DEFINER of ALTER stays", "ALTER DEFINER=`a`@`h` VIEW `v` AS SELECT 1",
       "ALTER DEFINER=`a`@`h` VIEW `v` AS SELECT 1"},
      {"views and routines get type names but no table steps",
       "CREATE FUNCTION `f`(x NUMBER) RETURNS VARCHAR2(10) PARALLEL 4 RETURN 'x'",
       "CREATE FUNCTION `f`(x DECIMAL) RETURNS VARCHAR(10) PARALLEL 4 RETURN 'x'"},
      {"the seven type names",
       "CREATE TABLE `t` (`a` NUMBER(10,2), `b` varchar2(100), `c` NVARCHAR2(5), `d` CLOB, `e` nclob, "
       "`f` BINARY_DOUBLE, `g` BINARY_FLOAT, `h` NUMBERS, `i` CLOBS)",
       "CREATE TABLE `t` (`a` DECIMAL(10,2), `b` VARCHAR(100), `c` VARCHAR(5), `d` LONGTEXT, `e` LONGTEXT, "
       "`f` DOUBLE, `g` FLOAT, `h` NUMBERS, `i` CLOBS)"},
  };
  for (const Case& c : cases) EXPECT_EQ(convert_to_mysql(c.in), c.want) << c.name;
}

// What the conversion must leave alone: names, strings and comments that only
// look like the words it rewrites.
TEST(ConvertToMysql, TouchesOnlyTypesAndOptionsOutsideQuotesAndComments) {
  const std::vector<Case> cases = {
      {"option words only as whole words",
       "CREATE TABLE `t` (`parallelism` INT, dopamine INT, localized INT) DOPX=1 PARALLEL 8",
       "CREATE TABLE `t` (`parallelism` INT, dopamine INT, localized INT) DOPX=1"},
      {"option words in a comment text",
       "CREATE TABLE `t` (`a` INT COMMENT 'runs PARALLEL 4 with COMPRESSION lz4') COMMENT='x PCTFREE 10'",
       "CREATE TABLE `t` (`a` INT COMMENT 'runs PARALLEL 4 with COMPRESSION lz4') COMMENT='x PCTFREE 10'"},
      {"option words in SQL comments",
       "CREATE TABLE `t` (\n  `a` INT -- PARALLEL 4\n  # DOP 2\n) /* REPLICA_NUM = 3 */ ENGINE=InnoDB",
       "CREATE TABLE `t` (\n  `a` INT -- PARALLEL 4\n  # DOP 2\n) /* REPLICA_NUM = 3 */ ENGINE=InnoDB"},
      {"type names as quoted names, strings and comments",
       "CREATE TABLE `t` (`number` INT DEFAULT 0 COMMENT 'NUMBER of CLOB pages', \"clob\" INT, "
       "`n` NUMBER DEFAULT '12' /* a NUMBER */)",
       "CREATE TABLE `t` (`number` INT DEFAULT 0 COMMENT 'NUMBER of CLOB pages', \"clob\" INT, "
       "`n` DECIMAL DEFAULT '12' /* a NUMBER */)"},
      {"a DEFINER inside a string stays",
       "CREATE VIEW `v` AS SELECT 'DEFINER=a@b' AS `x`", "CREATE VIEW `v` AS SELECT 'DEFINER=a@b' AS `x`"},
      {"a scope word in a string stays",
       "CREATE TABLE `t` (`a` INT COMMENT ' LOCAL', `b` INT)", "CREATE TABLE `t` (`a` INT COMMENT ' LOCAL', `b` INT)"},
      {"a versioned comment around PARTITION BY goes whole",
       "CREATE TABLE `t` (`id` INT NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB\n/*!50100 PARTITION BY RANGE (`id`)\n"
       "(PARTITION p0 VALUES LESS THAN (10) ENGINE = InnoDB,\n PARTITION p1 VALUES LESS THAN MAXVALUE) */",
       "CREATE TABLE `t` (`id` INT NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB"},
      {"MariaDB's versioned form too, with the text after the comment kept",
       "CREATE TABLE `t` (`id` INT) /*M!100500 PARTITION BY KEY (`id`) PARTITIONS 2 */ COMMENT='c'",
       "CREATE TABLE `t` (`id` INT) COMMENT='c'"},
      {"PARTITION BY in a string or comment stays",
       "CREATE TABLE `t` (`a` INT COMMENT 'no PARTITION BY here') /* PARTITION BY x */",
       "CREATE TABLE `t` (`a` INT COMMENT 'no PARTITION BY here') /* PARTITION BY x */"},
      {"Unicode white space separates words like ASCII white space",
       "CREATE TABLE `t` (`a` INT)\xE3\x80\x80PARALLEL\xC2\xA0" "4\xE2\x80\x83PARTITION BY HASH(a)",
       "CREATE TABLE `t` (`a` INT)"},
  };
  for (const Case& c : cases) EXPECT_EQ(convert_to_mysql(c.in), c.want) << c.name;
}

// The helpers work on byte offsets: find_outer_parens locates the two parentheses,
// split_top_level_items cuts the text between them, and join_column_list puts changed items back.
// The first two must skip quoted text, where a parenthesis or comma is not structure.
TEST(ColumnList, FindsTheListAndCutsItIntoItems) {
  // The '(' at 15 lies in a quoted name and the ')' at 37 in a string, so the result is 19 and 46,
  // the offsets of the parentheses themselves.
  EXPECT_EQ(find_outer_parens("CREATE TABLE `a(b` (`x` INT DEFAULT ')', y INT) X"),
            std::make_pair(size_t{19}, size_t{46}));
  EXPECT_EQ(find_outer_parens("T `a\\` (x)"), std::make_pair(size_t{7}, size_t{9}))
      << "a backslash does not escape a backtick";
  EXPECT_EQ(find_outer_parens("T 'a\\'(' (x)"), std::make_pair(size_t{9}, size_t{11}))
      << "a backslash escapes inside single quotes";
  EXPECT_FALSE(find_outer_parens("CREATE TABLE t").has_value());
  EXPECT_FALSE(find_outer_parens("CREATE TABLE t (a INT").has_value());
  // The depth runs -1, 0, 1, 0 at offsets 0, 2, 3 and 5, and the ')' that brings it back to 0 ends
  // the range.
  EXPECT_EQ(find_outer_parens(") ((a)) x"), std::make_pair(size_t{2}, size_t{5}))
      << "a stray ')' leaves the depth negative";

  // Commas in strings and inside parentheses do not split. Items keep their surrounding blanks,
  // and the comma at the end leaves an empty last item, so joining the items with commas gives the
  // same text again.
  const std::string list = " `a` INT DEFAULT ',', `b` DECIMAL(10,2) ,KEY (`a`,`b`),";
  std::vector<std::string> items;
  for (const ItemRange& r : split_top_level_items(list)) items.push_back(list.substr(r.first, r.second - r.first));
  EXPECT_EQ(items, (std::vector<std::string>{" `a` INT DEFAULT ','", " `b` DECIMAL(10,2) ", "KEY (`a`,`b`)", ""}));
  // An empty list still yields one item, the empty range at 0: there is one item more than there
  // are top-level commas.
  EXPECT_EQ(split_top_level_items(""), (std::vector<ItemRange>{{0, 0}}));

  EXPECT_TRUE(is_column_item("\n  `a` INT"));
  EXPECT_FALSE(is_column_item("  PRIMARY KEY (`a`)"));
  EXPECT_FALSE(is_column_item(""));
  // Only the text between the parentheses at 2 and 6 is replaced. Items are joined with a bare
  // comma, so the blank before c comes from the item itself.
  EXPECT_EQ(join_column_list("T (a,b) X", 2, 6, {"a", " c", ""}), "T (a, c,) X");
}

// `bytes` is the size at one byte per character, length bytes included: VARCHAR(255) needs one of
// those, giving 256, and VARCHAR(256) needs two, giving 258. CHAR(10) has none.
TEST(ColumnList, ClassifiesColumnDefinitions) {
  struct Def {
    const char* item;
    const char* name;
    uint32_t length, bytes;
    bool is_string;
  };
  // A length too large for the field counts as 0, which leaves VARCHAR(99999999999) with 1 byte.
  // VARCHAR2(20) is not taken as a string and counts 12 bytes, so the length passes can size such
  // a column only after its type has been renamed.
  const Def defs[] = {
      {" `a` VARCHAR(255)", "a", 255, 256, true},       {"`a` varchar ( 256 )", "a", 256, 258, true},
      {"`c` CHAR", "c", 0, 1, true},                    {"`c` CHAR(10)", "c", 10, 10, true},
      {"`b` VARBINARY(16)", "b", 16, 17, true},         {"`i` INT(11) UNSIGNED", "i", 11, 4, false},
      {"`d` DOUBLE PRECISION", "d", 0, 8, false},       {"`v` CHARACTER VARYING(10)", "v", 0, 12, false},
      {"`m` mediumtext", "m", 0, 12, false},            {"`n` DECIMAL(10,2)", "n", 10, 16, false},
      {"`x` VARCHAR(99999999999)", "x", 0, 1, true},    {"`e` ENUM('a','b')", "e", 0, 2, false},
      {"`Ü n` VARCHAR2(20)", "\xC3\x9C n", 20, 12, false},
  };
  for (const Def& d : defs) {
    std::optional<ColumnDef> got = parse_column_def(d.item);
    ASSERT_TRUE(got.has_value()) << d.item;
    EXPECT_EQ(got->name, d.name) << d.item;
    EXPECT_EQ(got->length, d.length) << d.item;
    EXPECT_EQ(got->bytes, d.bytes) << d.item;
    EXPECT_EQ(got->is_string, d.is_string) << d.item;
  }
  EXPECT_FALSE(parse_column_def("`a`(1)").has_value());
  EXPECT_FALSE(parse_column_def("`a`, `b`").has_value());

  EXPECT_EQ(charset_bytes_per_char("CREATE TABLE t (a INT)"), 4);
  EXPECT_EQ(charset_bytes_per_char("CREATE TABLE t (a INT) DEFAULT CHARSET=UTF8"), 3);
  EXPECT_EQ(charset_bytes_per_char("CREATE TABLE t (a INT) CHARACTER SET `latin1`"), 1);
  // Here the gbk of a column decides, with 2 bytes, although the table default is utf8mb4.
  EXPECT_EQ(charset_bytes_per_char("CREATE TABLE t (a CHAR(2) CHARACTER SET gbk) CHARSET=utf8mb4"), 2);
  EXPECT_EQ(charset_bytes_per_char("CREATE TABLE t (a INT) charset = utf8mb4"), 4);
}

// InnoDB refuses an AUTO_INCREMENT column that is not the first column of some key. The missing
// key goes at the end of the column list: a PRIMARY KEY when the table has none, else a plain KEY,
// since a table can have just one primary key. KEY (`a`, `id`) does not help because `id` comes
// second.
TEST(AutoIncrementKey, AddsAKeyOnlyWhenNoneLeadsWithTheColumn) {
  const std::vector<Case> cases = {
      {"primary key leads", "CREATE TABLE `t` (`id` INT AUTO_INCREMENT, `a` INT, PRIMARY KEY (`id`))",
       "CREATE TABLE `t` (`id` INT AUTO_INCREMENT, `a` INT, PRIMARY KEY (`id`))"},
      {"a plain key leads", "CREATE TABLE `t` (`id` INT AUTO_INCREMENT, `a` INT, KEY `k` ( `id`, `a`))",
       "CREATE TABLE `t` (`id` INT AUTO_INCREMENT, `a` INT, KEY `k` ( `id`, `a`))"},
      {"second column of a key",
       "CREATE TABLE `t` (`id` INT AUTO_INCREMENT, `a` INT, KEY `k` (`a`, `id`))",
       "CREATE TABLE `t` (`id` INT AUTO_INCREMENT, `a` INT, KEY `k` (`a`, `id`), PRIMARY KEY (`id`))"},
      {"another primary key",
       "CREATE TABLE `t` (`id` INT auto_increment, `a` INT, PRIMARY KEY (`a`)) AUTO_INCREMENT=5",
       "CREATE TABLE `t` (`id` INT auto_increment, `a` INT, PRIMARY KEY (`a`), KEY (`id`)) AUTO_INCREMENT=5"},
      {"only the table option", "CREATE TABLE `t` (`a` INT) AUTO_INCREMENT=5",
       "CREATE TABLE `t` (`a` INT) AUTO_INCREMENT=5"},
      {"a comment that names AUTO_INCREMENT counts as one",
       "CREATE TABLE `t` (`a` INT COMMENT 'no AUTO_INCREMENT', `b` INT)",
       "CREATE TABLE `t` (`a` INT COMMENT 'no AUTO_INCREMENT', `b` INT, PRIMARY KEY (`a`))"},
  };
  for (const Case& c : cases) EXPECT_EQ(add_auto_increment_key(c.in), c.want) << c.name;
}

// At 4 bytes per character the first case counts 4 for id, 40002 for a, 24002 for b and 1202 for
// c, plus 24: 65234, above the limit of 65000. Once a is text the row fits, so b and c stay.
TEST(RowSize, TurnsTheLargestFreeStringColumnsIntoText) {
  // DEFAULT goes with the old type because MySQL takes no plain literal default on a text column;
  // NOT NULL and NULL stay. In the last case b has 15001 * 4 = 60004 bytes and becomes mediumtext,
  // after which a fits. Columns named by a key or a CHECK stay even though their row remains above
  // the limit.
  const std::vector<Case> cases = {
      {"the worked example: a alone goes, b and c stay",
       "CREATE TABLE `t` (`id` INT, `a` VARCHAR(10000) NOT NULL DEFAULT '', `b` VARCHAR(6000), "
       "`c` VARCHAR(300), PRIMARY KEY (`id`))",
       "CREATE TABLE `t` (`id` INT, `a` text NOT NULL, `b` VARCHAR(6000), `c` VARCHAR(300), PRIMARY KEY (`id`))"},
      {"columns named by keys stay",
       "CREATE TABLE `t` (`a` VARCHAR(10000), `b` VARCHAR(10000), KEY `k` (`a`), CONSTRAINT `c` CHECK (`b` <> ''))",
       "CREATE TABLE `t` (`a` VARCHAR(10000), `b` VARCHAR(10000), KEY `k` (`a`), CONSTRAINT `c` CHECK (`b` <> ''))"},
      {"equal sizes: the first declared goes first",
       "CREATE TABLE `t` (`a` VARCHAR(9000), `b` VARCHAR(9000))",
       "CREATE TABLE `t` (`a` text, `b` VARCHAR(9000))"},
      {"utf8mb4 15000 characters fit text, 15001 need mediumtext",
       "CREATE TABLE `t` (`a` VARCHAR(15000), `b` VARCHAR(15001) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin "
       "DEFAULT \"x\\\"y\" NULL)",
       "CREATE TABLE `t` (`a` VARCHAR(15000), `b` mediumtext NULL)"},
  };
  for (const Case& c : cases) EXPECT_EQ(fix_row_size(c.in, 4), c.want) << c.name;
  // Exactly at the limit nothing changes; one byte above, a column goes (latin1).
  const std::string at_limit = "CREATE TABLE `t` (`a` VARCHAR(64974))";  // 64974 + 2 + 24 = 65000
  EXPECT_EQ(fix_row_size(at_limit, 1), at_limit);
  EXPECT_EQ(fix_row_size("CREATE TABLE `t` (`a` VARCHAR(64975))", 1), "CREATE TABLE `t` (`a` mediumtext)");
  EXPECT_EQ(fix_row_size("CREATE TABLE `t` (`a` VARCHAR(65000))", 1), "CREATE TABLE `t` (`a` mediumtext)");
  EXPECT_EQ(fix_row_size("CREATE TABLE `t` (`a` VARCHAR(40000))", 1), "CREATE TABLE `t` (`a` VARCHAR(40000))");
}

// InnoDB allows 3072 bytes per key. A longer key is fitted into 3056 bytes, or 764 characters of 4
// bytes. From the shortest column up, a column takes an equal share of the rest, or its full
// length if that is less, so what short columns leave goes to longer ones. In example one the
// share is 382, a needs 255 and b gets 509.
TEST(KeyLength, SharesTheKeyBudgetShortestColumnFirst) {
  // Non-string columns are counted off first: id takes 4 bytes, leaving (3056 - 4) / 4 = 763 for
  // name. Three equal columns get 764 / 3 = 254, then 510 / 2 = 255, then 255. Shares follow
  // declared lengths, not written prefixes: a(10) becomes the whole column of 100, b gets 764 -
  // 100 = 664, and the undeclared z costs nothing.
  const std::vector<Case> cases = {
      {"worked example one",
       "CREATE TABLE `t` (`a` VARCHAR(255), `b` VARCHAR(1000), KEY `k` (`a`, `b`))",
       "CREATE TABLE `t` (`a` VARCHAR(255), `b` VARCHAR(1000), KEY `k` (`a`, `b`(509)))"},
      {"worked example two",
       "CREATE TABLE `t` (`id` INT, `name` VARCHAR(1000), PRIMARY KEY (`id`, `name`))",
       "CREATE TABLE `t` (`id` INT, `name` VARCHAR(1000), PRIMARY KEY (`id`, `name`(763)))"},
      {"three equal parts get 254, 255, 255",
       "CREATE TABLE `t` (`a` VARCHAR(1000), `b` VARCHAR(1000), `c` VARCHAR(1000), UNIQUE KEY `u` (`a`,`b`,`c`))",
       "CREATE TABLE `t` (`a` VARCHAR(1000), `b` VARCHAR(1000), `c` VARCHAR(1000), UNIQUE KEY `u` (`a`(254), "
       "`b`(255), `c`(255)))"},
      {"a key within the limit is copied as written",
       "CREATE TABLE `t` (`a` VARCHAR(768), KEY `k` ( `a` DESC ))",
       "CREATE TABLE `t` (`a` VARCHAR(768), KEY `k` ( `a` DESC ))"},
      {"explicit prefixes share too; unknown columns keep theirs",
       "CREATE TABLE `t` (`a` VARCHAR(100), `b` VARCHAR(2000), KEY `k` (`a`(10), `b`(900), `z`(7)))",
       "CREATE TABLE `t` (`a` VARCHAR(100), `b` VARCHAR(2000), KEY `k` (`a`, `b`(664), `z`(7)))"},
      {"UNIQUE INDEX, FULLTEXT and constraints are never rewritten",
       "CREATE TABLE `t` (`a` VARCHAR(1000), UNIQUE INDEX `u` (`a`), FULLTEXT KEY `f` (`a`), "
       "CONSTRAINT `c` UNIQUE (`a`))",
       "CREATE TABLE `t` (`a` VARCHAR(1000), UNIQUE INDEX `u` (`a`), FULLTEXT KEY `f` (`a`), "
       "CONSTRAINT `c` UNIQUE (`a`))"},
  };
  for (const Case& c : cases) EXPECT_EQ(fix_index_key_lengths(c.in, 4), c.want) << c.name;

  // 3072 one-byte characters just fit and stay. One more, and the key is cut to the budget of
  // 3056, not back to the limit.
  EXPECT_EQ(fix_index_key_lengths("CREATE TABLE `t` (`a` VARCHAR(3072), KEY (`a`))", 1),
            "CREATE TABLE `t` (`a` VARCHAR(3072), KEY (`a`))");
  EXPECT_EQ(fix_index_key_lengths("CREATE TABLE `t` (`a` VARCHAR(3073), KEY (`a`))", 1),
            "CREATE TABLE `t` (`a` VARCHAR(3073), KEY (`a`(3056)))");
  // The BIGINT counts its full 8 bytes whatever its prefix says: 3056 - 8 = 3048.
  EXPECT_EQ(fix_index_key_lengths("CREATE TABLE `t` (`n` BIGINT, `a` VARCHAR(4000), INDEX i (`n`(4), `a`))", 1),
            "CREATE TABLE `t` (`n` BIGINT, `a` VARCHAR(4000), INDEX i (`n`(4), `a`(3048)))")
      << "non-string parts keep their prefix and count their bytes";
}

// Named by process: several worktrees run these tests on the one shared server.
const std::string kDb = "convert_t_" + std::to_string(getpid());

// A script as other products write it: each CREATE is converted, every other
// statement runs as written, and the tables then hold the script's rows.
TEST(ConvertOnServer, ConvertedDdlCreatesTablesThatTakeTheRows) {
  // A raw string, so the backslash in 'b\'s' reaches the server. No key of `orders` starts with
  // `id`, so a primary key is added. `wide` breaks both limits: a becomes text, and uk keeps 382
  // characters of k1 and of k2. Its two rows have the same k1, so the unique key accepts them only
  // because k2 still tells '1' from '2'.
  const std::string script = R"sql(
CREATE TABLE `orders` (
  `id` bigint NOT NULL AUTO_INCREMENT,
  `code` varchar2(64) NOT NULL COMMENT 'runs PARALLEL 4, NUMBER of CLOB pages',
  `amount` NUMBER(12,2) DEFAULT NULL,
  `note` CLOB,
  `ratio` BINARY_DOUBLE,
  `score` binary_float,
  `parallelism` int DEFAULT '1',
  KEY `idx_code` (`code`) BLOCK_SIZE 16384 LOCAL,
  KEY `idx_amount` (`amount`) GLOBAL
) ENGINE=InnoDB AUTO_INCREMENT=1 DEFAULT CHARSET=utf8mb4 ROW_FORMAT=DYNAMIC COMPRESSION='zstd_1.3.8' REPLICA_NUM=1 BLOCK_SIZE=16384 USE_BLOOM_FILTER=FALSE TABLET_SIZE=134217728 PCTFREE=0
 PARTITION BY HASH(`id`) PARTITIONS 4;
INSERT INTO `orders` (`code`, `amount`, `note`, `ratio`, `score`, `parallelism`) VALUES ('a', 1.50, 'x', 0.5, 0.25, 2), ('b\'s', 99999.99, 'NUMBER CLOB', 1e10, -1, 3);
CREATE TABLE `wide` (
  `id` int NOT NULL,
  `a` varchar(10000) NOT NULL DEFAULT '',
  `b` varchar(6000) DEFAULT NULL,
  `c` varchar(300) DEFAULT NULL,
  `k1` varchar(500) NOT NULL,
  `k2` varchar(500) NOT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk` (`k1`, `k2`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4
/*!50100 PARTITION BY RANGE (`id`)
(PARTITION p0 VALUES LESS THAN (100) ENGINE = InnoDB,
 PARTITION p1 VALUES LESS THAN MAXVALUE ENGINE = InnoDB) */;
INSERT INTO `wide` VALUES (1, REPEAT('x', 10000), 'b', 'c', REPEAT('k', 500), '1'), (2, '', NULL, NULL, REPEAT('k', 500), '2');
CREATE DEFINER=`someone`@`%` VIEW `big_orders` AS SELECT `id`, `amount` FROM `orders` WHERE `amount` > 100;
CREATE TEMPORARY TABLE `scratch` (`n` NUMBER) TABLEGROUP='tg';
)sql";
  test::admin_sql("DROP DATABASE IF EXISTS `" + kDb + "`; CREATE DATABASE `" + kDb + "`");
  Pool pool = test::open_test_pool();
  // Script order matters, since the inserts and the view need their tables. The INSERTs pass
  // through the conversion too and must come out unchanged, the words NUMBER CLOB in the data
  // included.
  for (std::string_view piece : split_statements(script)) {
    const std::string statement(trim_white_space(piece));
    const std::string converted = convert_to_mysql(statement);
    Result<std::string> r = execute(pool, converted, kDb);
    // A refusal by the server is printed with the converted text, and the loop goes on to the next
    // statement.
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error()) << "\n  converted: " << converted;
  }
  // Six scalar subqueries put all the checks into one row. MySQL rejects a scalar subquery that
  // yields two rows, so the last one also needs a single order above 100.
  Result<std::string> counts = execute(
      pool,
      "SELECT (SELECT COUNT(*) FROM `orders`), (SELECT SUM(`parallelism`) FROM `orders`), "
      "(SELECT COUNT(*) FROM `wide`), (SELECT LENGTH(`a`) FROM `wide` WHERE `id` = 1), "
      "(SELECT COUNT(*) FROM `big_orders`), (SELECT `code` FROM `orders` WHERE `amount` > 100)",
      kDb);
  ASSERT_TRUE(counts.ok()) << counts.error();
  Result<Json> j = parse_json(*counts);
  ASSERT_TRUE(j.ok());
  // Values arrive as strings, numbers included. 5 is 2 + 3 from `parallelism`, 10000 shows that
  // the text column took the long value whole, and b's that the escaped quote was kept as data.
  EXPECT_EQ((*j)[0]["rows"][0], Json::array({"2", "5", "2", "10000", "1", "b's"}));
  test::admin_sql("DROP DATABASE IF EXISTS `" + kDb + "`");
}

}  // namespace
}  // namespace vdb
