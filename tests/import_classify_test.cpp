// Statement classification, target tables, tuple splitting, merging and previews.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/import/classify.h"
#include "db/import/routing.h"
#include "types/utf8.h"

namespace vdb {
namespace {

// Runs SQL text through the functions that classify, split, merge, preview and route import
// statements, and compares the answers with tables of expected results; no server takes part. The
// classifying functions look at one text at a time, while the merger keeps state: it holds INSERT
// rows back until another head, another kind of statement, the size limit or a flush pushes them
// into a queue. Small recording queues stand at that end. Expectations in the loops print their
// SQL, so a failure names its table row.
TEST(ImportClassify, InsertDropAndCreateOrDrop) {
  struct Case {
    const char* sql;
    bool insert, drop, create_or_drop;
  };
  // In these rows leading blanks and lower case are accepted, but a comment in front or a keyword
  // without a blank behind it is not an INSERT. CREATE TABLE counts by its shape: a column list,
  // IF NOT EXISTS and AS SELECT do, while a plain LIKE, a SELECT without AS and TEMPORARY do not.
  const std::vector<Case> cases = {
      {"INSERT INTO t VALUES (1)", true, false, false},
      {"  replace into t values (1)", true, false, false},
      {"INSERTX INTO t", false, false, false},
      {"INSERT`t` VALUES (1)", false, false, false},
      {"-- c\nINSERT INTO t VALUES (1)", false, false, false},
      {"DROP TABLE t", false, true, true},
      {"DROP TABLES a, b", false, true, true},
      {"drop table if exists t", false, true, true},
      {"CREATE TABLE t (a INT)", false, false, true},
      {"CREATE TABLE IF NOT EXISTS t LIKE u", false, false, true},
      {"CREATE TABLE t LIKE u", false, false, false},
      {"CREATE TABLE t SELECT 1", false, false, false},
      {"CREATE TABLE t AS SELECT 1", false, false, true},
      {"CREATE TEMPORARY TABLE t (a INT)", false, false, false},
      {"CREATE TABLE", false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_insert_statement(c.sql), c.insert) << c.sql;
    EXPECT_EQ(is_drop_table(c.sql), c.drop) << c.sql;
    EXPECT_EQ(is_create_or_drop_table(c.sql), c.create_or_drop) << c.sql;
  }
}

TEST(ImportClassify, BarrierStatements) {
  // When in doubt the answer is to wait: the empty text, a bare SET and the unknown CREATE ORDERS
  // all want a barrier. The rows let through are SET and USE with a blank behind the word, CREATE
  // TABLE with columns, temporary or not, and DROP TABLE.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"ALTER TABLE t ADD x INT", true},  {"TRUNCATE t", true},
      {"CREATE INDEX i ON t (a)", true},  {"CREATE PROCEDURE p() SELECT 1", true},
      {"INSERT INTO t VALUES (1)", true}, {"SET NAMES utf8mb4", false},
      {"USE db", false},                  {"SET@a=1", true},
      {"CREATE TABLE t (a INT)", false},  {"CREATE TEMPORARY TABLE t (a INT)", false},
      {"DROP TABLE t", false},            {"", true},
      {"SET", true},
      // What the rows queued before may write through or be read by.
      {"CREATE VIEW v AS SELECT 1", true},
      {"CREATE OR REPLACE VIEW v AS SELECT 1", true},
      {"CREATE ALGORITHM=UNDEFINED DEFINER=`u`@`%` SQL SECURITY DEFINER VIEW `v` AS SELECT 1", true},
      {"DROP VIEW v", true},
      {"DROP VIEW IF EXISTS v", true},
      {"CREATE OR REPLACE TRIGGER t BEFORE INSERT ON r FOR EACH ROW SET NEW.s = 1", true},
      {"create or replace table snap as select count(*) from r", true},
      {"CREATE ORDERS", true},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(needs_import_barrier(sql), want) << sql;
}

TEST(ImportClassify, TargetTable) {
  // The name comes back without its quotes and without its database. The match is strict, so
  // IGNORE, a second blank, TEMPORARY or an unclosed quote gives no table at all;
  // insert_target_table, tested further down, does see through IGNORE.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"INSERT INTO `db`.`t` VALUES (1)", "t"},
      {"DROP TABLE IF EXISTS t", "t"},
      {"CREATE TABLE IF NOT EXISTS `a b` (x INT)", "a b"},
      {"create table t(x int)", "t"},
      {"REPLACE INTO t VALUES (1)", "t"},
      {"INSERT IGNORE INTO t VALUES (1)", std::nullopt},
      {"INSERT  INTO t VALUES (1)", std::nullopt},
      {"CREATE TEMPORARY TABLE t (x INT)", std::nullopt},
      {"INSERT INTO `unclosed VALUES (1)", std::nullopt},
      {"SELECT 1", std::nullopt},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(statement_target_table(sql), want) << sql;
}

TEST(ImportClassify, SplitInsertValues) {
  struct Case {
    const char* sql;
    // Prefix and values of the split; nullopt means the statement cannot be taken apart and so has
    // no rows to merge.
    std::optional<std::pair<std::string, std::string>> want;
  };
  // The prefix keeps its own case and leading white space up to the VALUES word, and the values
  // lose the closing ";" and the blanks around it. Quotes hide their content: 'values (' and the
  // table `values` do not start the list, and the \' in 'a\')' does not end the string. Text
  // behind the last tuple, a trailing comma or an unbalanced parenthesis refuses the whole
  // statement.
  const std::vector<Case> cases = {
      {"INSERT INTO t VALUES (1,'a'),(2,'b');", std::make_pair("INSERT INTO t VALUES", "(1,'a'),(2,'b')")},
      {"\n insert into t (a) values(1) ; ", std::make_pair("\n insert into t (a) values", "(1)")},
      {"INSERT INTO t VALUES ('values (');", std::make_pair("INSERT INTO t VALUES", "('values (')")},
      {"INSERT INTO `values` VALUES (1)", std::make_pair("INSERT INTO `values` VALUES", "(1)")},
      {"INSERT INTO t VALUES ('a\\')'),(2)", std::make_pair("INSERT INTO t VALUES", "('a\\')'),(2)")},
      {"INSERT INTO t VALUES ;", std::nullopt},
      {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a=1", std::nullopt},
      {"INSERT INTO t SELECT * FROM u", std::nullopt},
      {"INSERT INTO t VALUE (1)", std::nullopt},
      {"INSERT INTO t VALUES (1) (2)", std::nullopt},
      {"INSERT INTO t VALUES (1),", std::nullopt},
      {"INSERT INTO t VALUES (1))", std::nullopt},
      {"INSERT INTO t VALUES ('open)", std::nullopt},
      {"SELECT 1 VALUES (1)", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<InsertValues> got = split_insert_values(c.sql);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << c.sql;
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below read through the optional.
    ASSERT_TRUE(got.has_value()) << c.sql;
    EXPECT_EQ(got->prefix, c.want->first) << c.sql;
    EXPECT_EQ(got->values, c.want->second) << c.sql;
  }
  // Commas split only outside parentheses and outside the three kinds of quotes, so 'a)', "x\"("
  // and `a)` stay whole and three tuples come out. Blanks between tuples are dropped, those inside
  // are kept. The results are views into the argument, here a literal that outlives them.
  EXPECT_EQ(split_value_tuples("(1,'a)'), ( (2) ,\"x\\\"(\"),(`a)`)"),
            (std::vector<std::string_view>{"(1,'a)')", "( (2) ,\"x\\\"(\")", "(`a)`)"}));
}

// Keeps the text of each item and accepts everything, so a test can compare the whole queue with a
// list of strings.
class VectorQueue : public ScriptQueue {
 public:
  bool send(ScriptItem item) override {
    items.push_back(std::move(item.text));
    return true;
  }
  std::vector<std::string> items;
};

TEST(ImportClassify, MergingStopsAtTheLimitAndOnAnotherHead) {
  // 30-byte head, 20-byte tuples: 30 + 1 + 3*20 + 2 = 93 bytes fit in 100, a fourth would need 114.
  const std::string head = "INSERT INTO ttttttttttt VALUES";
  ASSERT_EQ(head.size(), 30u);
  const std::string tuple = "(1,'aaaaaaaaaaaaaa')";
  ASSERT_EQ(tuple.size(), 20u);
  InsertMerger m(100);
  VectorQueue q;
  // Tuples 1 to 3 fill one batch and 4 to 6 a second; the seventh does not fit behind them and
  // starts a third, which is still pending after the loop.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(merge_or_queue_statement(m, head + " " + tuple + ";", i, q));
  // This head differs from the pending one in letter case alone. Heads are compared as text, so
  // the seventh tuple goes out by itself and a new batch starts.
  ASSERT_TRUE(merge_or_queue_statement(m, "insert into ttttttttttt VALUES " + tuple, 7, q));
  // A statement that cannot be merged first pushes out the pending batch and then follows it,
  // which keeps the script's order.
  ASSERT_TRUE(merge_or_queue_statement(m, "SELECT 1", 8, q));
  // Nothing is pending any more, and the flush must not add an empty item.
  ASSERT_TRUE(flush_merged_insert(m, q));
  const std::string three = head + " " + tuple + "," + tuple + "," + tuple + ";";
  // 30 + 1 + 3*20 + 2 commas + 1 for the ";": the closing semicolon is not part of the 93 bytes
  // held against the limit.
  EXPECT_EQ(three.size(), 94u);
  EXPECT_EQ(q.items, (std::vector<std::string>{three, three, head + " " + tuple + ";",
                                               "insert into ttttttttttt VALUES " + tuple + ";", "SELECT 1"}));
}

// The reader marks merged INSERTs the executor may send without looking again;
// a user variable anywhere outside quotes (also in a later statement) keeps
// the batch on the careful path.
TEST(ImportClassify, MergedInsertsReadingNoUserVariableArePlain) {
  class FlagQueue : public ScriptQueue {
   public:
    bool send(ScriptItem item) override {
      items.emplace_back(std::move(item.text), item.plain_insert);
      return true;
    }
    std::vector<std::pair<std::string, bool>> items;
  };
  // Each row lists statements offered one after the other and the mark wanted on the batch they
  // form. A quoted '@a', the quoted name `@b` and the system variable @@session.x are not user
  // variables, but @`m` is one. INSERTED is no INSERT, so it is queued unmarked.
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"INSERT INTO t VALUES (1,'@a'),(2,\"@\")", "INSERT INTO t VALUES (@@session.x)"}, true},
      {{"REPLACE INTO t VALUES (1)"}, true},
      {{"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (@m + 1)"}, false},
      {{"INSERT INTO t VALUES (`@b`, @`m`)"}, false},
      {{"INSERT INTO t VALUES ('it\\'s', @m)"}, false},
      {{"INSERTED INTO t VALUES (1)"}, false},
  };
  for (const auto& [statements, plain] : cases) {
    // The limit is far above these texts, so size does not split a batch.
    InsertMerger m(1 << 20);
    FlagQueue q;
    for (const std::string& s : statements) ASSERT_TRUE(merge_or_queue_statement(m, s, 0, q));
    // The SET cannot be merged, so it drives the pending batch out and makes two items: the batch
    // first, then the SET itself, which must not carry the mark.
    ASSERT_TRUE(merge_or_queue_statement(m, "SET @m = 1", 0, q));
    ASSERT_EQ(q.items.size(), 2u) << statements[0];
    EXPECT_EQ(q.items[0].second, plain) << statements.back();
    EXPECT_FALSE(q.items[1].second);
  }
  EXPECT_TRUE(split_insert_values("INSERT INTO t VALUES (1, @v)")->user_variable);
  EXPECT_FALSE(split_insert_values("INSERT INTO t VALUES (1, '@v', @@v)")->user_variable);
}

TEST(ImportClassify, Preview) {
  EXPECT_EQ(statement_preview("  SELECT\n\t1 ,\r\n 2  "), "SELECT 1 , 2");
  EXPECT_EQ(statement_preview(std::string(100, 'x')), std::string(100, 'x'));
  // The cap is 100 characters, and the ellipsis comes on top of it.
  EXPECT_EQ(statement_preview(std::string(101, 'x')), std::string(100, 'x') + "\u2026");
  // Only a bounded stretch of the text is looked at. The "b" behind 450 blanks lies beyond it, so
  // the cut is shown although the preview itself is one character long.
  EXPECT_EQ(statement_preview("a" + std::string(450, ' ') + "b"), "a\u2026");
  // The cap counts characters, not bytes: the two-byte letter and 99 x make 100 characters in 101
  // bytes.
  EXPECT_EQ(statement_preview(std::string(120, 'x').replace(0, 2, "\xC3\xA9")),
            "\xC3\xA9" + std::string(99, 'x') + "\u2026");
  // Bytes that are not UTF-8 (latin1 text, binary strings) show as U+FFFD
  // and count as characters, so the cap holds whatever the bytes.
  EXPECT_EQ(statement_preview("SELECT 'caf\xE9'"), "SELECT 'caf\uFFFD'");
  auto marks = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\uFFFD";
    return s;
  };
  // Continuation bytes without a lead and lead bytes without a tail: each bad byte turns into one
  // mark, so 500 of them still give 100 marks and the ellipsis.
  const std::vector<std::pair<std::string, std::string>> bytes = {
      {std::string(500, '\x80'), marks(100) + "\u2026"},
      {"x" + std::string(3000, '\xBF'), "x" + marks(99) + "\u2026"},
      {std::string(2000, '\xF0'), marks(100) + "\u2026"},
  };
  for (const auto& [in, want] : bytes) {
    std::string p = statement_preview(in);
    EXPECT_TRUE(is_valid_utf8(p));
    EXPECT_EQ(p, want);
  }
}

TEST(ImportClassify, LowercasedNames) {
  std::unordered_set<std::string> set;
  // Lowercasing reaches beyond ASCII, to accented and Cyrillic letters. Two spellings of one name
  // fall together, so four names leave three entries.
  insert_lowercased_names({"Orders", "ORDERS", "\xC3\x84PFEL", "\xD0\x9C\xD0\x98\xD0\xA0"}, set);
  EXPECT_EQ(set, (std::unordered_set<std::string>{"orders", "\xC3\xA4pfel", "\xD0\xBC\xD0\xB8\xD1\x80"}));
}

}  // namespace
}  // namespace vdb

namespace vdb {
namespace {

TEST(ImportRouting, LooksPastCommentsAndIntoVersionComments) {
  const std::vector<std::pair<const char*, const char*>> bodies = {
      {"--\n-- Table structure\n--\n\nDROP TABLE IF EXISTS `t`", "DROP TABLE IF EXISTS `t`"},
      {"/*!40101 SET NAMES utf8mb4 */", "SET NAMES utf8mb4 */"},
      {"/*M!999999\\- enable the sandbox mode */", "\\- enable the sandbox mode */"},
      {"/* plain */ # hash\nSELECT 1", "SELECT 1"},
      {"--x\nSELECT 1", "--x\nSELECT 1"},
  };
  for (const auto& [sql, want] : bodies) EXPECT_EQ(statement_body(sql), want) << sql;
}

TEST(ImportRouting, SessionLockKeysAndReadingStatements) {
  struct Case {
    const char* body;
    bool session, lock, create_select;
    std::optional<std::string> keys, insert_target;
  };
  // Each body goes through all five functions, so a row also states which of them must not claim
  // it. SET GLOBAL, SET PASSWORD and SET TRANSACTION are not session statements. SELECT counts as
  // a whole word outside quotes, so the default 'SELECT' and the table selections do not match.
  // ENABLE KEYS together with another change is no key toggle.
  const std::vector<Case> cases = {
      {"SET NAMES utf8mb4 */", true, false, false, std::nullopt, std::nullopt},
      {"SET @OLD_TIME_ZONE=@@TIME_ZONE */", true, false, false, std::nullopt, std::nullopt},
      {"SET@a=1", true, false, false, std::nullopt, std::nullopt},
      {"set time_zone='+00:00'", true, false, false, std::nullopt, std::nullopt},
      {"USE `shop`", true, false, false, std::nullopt, std::nullopt},
      {"SET GLOBAL max_connections = 10", false, false, false, std::nullopt, std::nullopt},
      {"SET PASSWORD = 'x'", false, false, false, std::nullopt, std::nullopt},
      {"SET TRANSACTION ISOLATION LEVEL READ COMMITTED", false, false, false, std::nullopt, std::nullopt},
      {"SETTINGS", false, false, false, std::nullopt, std::nullopt},
      {"LOCK TABLES `t` WRITE", false, true, false, std::nullopt, std::nullopt},
      {"UNLOCK TABLES", false, true, false, std::nullopt, std::nullopt},
      {"lock table t read", false, true, false, std::nullopt, std::nullopt},
      {"LOCKED", false, false, false, std::nullopt, std::nullopt},
      {"CREATE TABLE c AS SELECT * FROM a", false, false, true, std::nullopt, std::nullopt},
      {"CREATE TABLE c (a INT) SELECT 1", false, false, true, std::nullopt, std::nullopt},
      {"CREATE TABLE c (a VARCHAR(9) DEFAULT 'SELECT')", false, false, false, std::nullopt, std::nullopt},
      {"CREATE TABLE selections (a INT)", false, false, false, std::nullopt, std::nullopt},
      {"ALTER TABLE `t` DISABLE KEYS */", false, false, false, "t", std::nullopt},
      {"ALTER TABLE db.`t` ENABLE KEYS", false, false, false, "t", std::nullopt},
      {"ALTER TABLE t ENABLE KEYS, ADD x INT", false, false, false, std::nullopt, std::nullopt},
      {"INSERT IGNORE INTO `t` VALUES (1)", false, false, false, std::nullopt, "t"},
      {"insert low_priority ignore into db.t(a) values (1)", false, false, false, std::nullopt, "t"},
      {"REPLACE t VALUES (1)", false, false, false, std::nullopt, "t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_session_statement(c.body), c.session) << c.body;
    EXPECT_EQ(is_table_lock_statement(c.body), c.lock) << c.body;
    EXPECT_EQ(is_create_table_select(c.body), c.create_select) << c.body;
    EXPECT_EQ(keys_toggle_table(c.body), c.keys) << c.body;
    EXPECT_EQ(insert_target_table(c.body), c.insert_target) << c.body;
  }
  // A doubled backtick inside a quoted name stands for one.
  EXPECT_EQ(use_database("USE `a``b`"), "a`b");
  const std::vector<std::pair<const char*, bool>> variables = {
      {"INSERT INTO r VALUES (3, @m + 1)", true},
      {"INSERT INTO r VALUES (@`m`)", true},
      {"INSERT INTO r VALUES ('a@b.c', \"@\", `x@y`)", false},
      {"INSERT INTO r VALUES (@@session.time_zone)", false},
      {"INSERT INTO r VALUES ('it\\'s @', 1)", false},
  };
  for (const auto& [text, want] : variables) EXPECT_EQ(uses_user_variable(text), want) << text;
  EXPECT_TRUE(has_select_word("SET @m = (SELECT MAX(n) FROM r)"));
  EXPECT_TRUE(has_select_word("set @m=(select 1)"));
  // Here too the word has to stand alone and outside quotes; @selected merely begins with it.
  EXPECT_FALSE(has_select_word("SET @m = 'SELECT'"));
  EXPECT_FALSE(has_select_word("SET @selected = 1"));
  EXPECT_EQ(use_database("use shop"), "shop");
  // The comma tells a DROP of several tables from a DROP of one table whose quoted name holds a
  // comma.
  EXPECT_TRUE(has_top_level_comma("DROP TABLE a, b"));
  EXPECT_FALSE(has_top_level_comma("DROP TABLE `a,b`"));
}

}  // namespace
}  // namespace vdb
