// Table blocks of a script: which statements a block may hold, and where the
// scan of a script puts the blocks, on in-memory scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "db/import/script_reader.h"
#include "db/import/table_blocks.h"
#include "db/sql_text.h"
#include "script_fixtures.h"

namespace vdb {
namespace {

// Checks the splitting of a dump script into per-table blocks in three steps. Single statements go
// through classify_block_statement, which must name the block part and the table, or give Other
// for anything a block may not hold. Whole scripts then go through scan_table_blocks by way of
// scan and describe, and the resulting segments must cover the script without gaps or overlaps.
// Last, each segment is read by itself with read_script_statements, and the joined result must
// equal one reading of the whole script, in text and in position.
struct ClassifyCase {
  const char* statement;
  BlockPart part;
  // Empty for parts that name no table, such as Unlock or the charset statements, and for every
  // Other.
  const char* table;
};

TEST(ImportTableBlocks, StatementsABlockMayHold) {
  // The refused statements include ones where a quote inside a comment hides code. In "(1 -- ')\n,
  // f(), ')" a check that took the first quote as the start of a string would read ")\n, f(), " as
  // text and miss the call to f(). Accepted ones cover the reverse: "FOREIGN" inside a COMMENT
  // string must not count as a foreign key, nor the semicolon in 'a;b' as an end.
  const std::vector<ClassifyCase> cases = {
      {"--\n-- Table structure for table `t`\n--\n\nDROP TABLE IF EXISTS `t`", BlockPart::DropTable, "t"},
      {"drop table if exists plain", BlockPart::DropTable, "plain"},
      {"/*!40101 SET @saved_cs_client     = @@character_set_client */", BlockPart::SaveCharset, ""},
      {"/*!40101 SET character_set_client = utf8mb4 */", BlockPart::SetCharset, ""},
      {"/*!40101 SET character_set_client = @saved_cs_client */", BlockPart::RestoreCharset, ""},
      {"CREATE TABLE `t` (\n  `id` int(11) NOT NULL,\n  `c` varchar(9) DEFAULT 'a;b' COMMENT 'no FOREIGN key',\n"
       "  `g` int GENERATED ALWAYS AS (`id` * 2) VIRTUAL,\n  PRIMARY KEY (`id`)\n"
       ") ENGINE=InnoDB DEFAULT CHARSET=latin1 /*!50100 PARTITION BY HASH (`id`) PARTITIONS 2 */",
       BlockPart::CreateTable, "t"},
      {"LOCK TABLES `t` WRITE", BlockPart::Lock, "t"},
      {"UNLOCK TABLES", BlockPart::Unlock, ""},
      {"/*!40000 ALTER TABLE `t` DISABLE KEYS */", BlockPart::KeysToggle, "t"},
      {"/*!40000 ALTER TABLE `t` ENABLE KEYS */", BlockPart::KeysToggle, "t"},
      {"INSERT INTO `t` VALUES (1,'a;b\\'c',NULL,-2.5e3,0x1F,_binary 'x\\\\',X'00'),(2,'',TRUE,b'01',\"q\"\"\")",
       BlockPart::Insert, "t"},
      {"INSERT INTO `t` (`a`, `b c`) VALUES (1,2)", BlockPart::Insert, "t"},
      {"INSERT IGNORE INTO t VALUES (1)", BlockPart::Insert, "t"},
      {"REPLACE INTO t VALUE (1)", BlockPart::Insert, "t"},
      // Anything that could reach another table, another database or the shared session.
      {"DROP TABLE IF EXISTS `a`, `b`", BlockPart::Other, ""},
      {"DROP TABLE IF EXISTS `db`.`t`", BlockPart::Other, ""},
      {"DROP TABLE `t`", BlockPart::Other, ""},
      {"/*!999999 SET character_set_client = utf8mb4 */", BlockPart::Other, ""},
      {"/*M!100000 SET character_set_client = utf8mb4 */", BlockPart::Other, ""},
      {"/*!40101 SET character_set_client = utf8mb4, sql_mode = '' */", BlockPart::Other, ""},
      {"SET character_set_client = @other", BlockPart::Other, ""},
      {"SET NAMES latin1", BlockPart::Other, ""},
      {"CREATE TABLE c (id INT, p INT, FOREIGN KEY (p) REFERENCES parent (id))", BlockPart::Other, ""},
      {"CREATE TABLE m (a INT) ENGINE=MRG_MyISAM UNION=(a1,a2)", BlockPart::Other, ""},
      {"CREATE TABLE f (a INT) ENGINE=FEDERATED CONNECTION='mysql://h/db/t'", BlockPart::Other, ""},
      {"CREATE TABLE s (a INT DEFAULT NEXTVAL(seq))", BlockPart::Other, ""},
      {"CREATE TABLE s (a INT DEFAULT (NEXT VALUE FOR seq))", BlockPart::Other, ""},
      {"CREATE TABLE l LIKE t", BlockPart::Other, ""},
      {"CREATE TABLE c AS SELECT * FROM t", BlockPart::Other, ""},
      {"CREATE TABLE c (a INT) SELECT 1 AS a", BlockPart::Other, ""},
      {"CREATE TABLE IF NOT EXISTS t (a INT)", BlockPart::Other, ""},
      {"CREATE OR REPLACE TABLE t (a INT)", BlockPart::Other, ""},
      {"CREATE TEMPORARY TABLE t (a INT)", BlockPart::Other, ""},
      {"CREATE TABLE t (a INT /* ' */, b INT REFERENCES p (id) /* ' */)", BlockPart::Other, ""},
      {"CREATE TABLE `other`.`t` (a INT)", BlockPart::Other, ""},
      {"LOCK TABLES `t` WRITE, `u` WRITE", BlockPart::Other, ""},
      {"LOCK TABLES `t` READ", BlockPart::Other, ""},
      {"ALTER TABLE t ADD KEY (a)", BlockPart::Other, ""},
      {"INSERT INTO t VALUES (@v)", BlockPart::Other, ""},
      {"INSERT INTO t VALUES ((SELECT MAX(a) FROM u))", BlockPart::Other, ""},
      {"INSERT INTO t VALUES (f(1))", BlockPart::Other, ""},
      {"INSERT INTO t VALUES (NOW())", BlockPart::Other, ""},
      {"INSERT INTO t VALUES (DEFAULT)", BlockPart::Other, ""},
      {"INSERT INTO t VALUES (`a`)", BlockPart::Other, ""},
      {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = 1", BlockPart::Other, ""},
      {"INSERT INTO t SELECT * FROM u", BlockPart::Other, ""},
      {"INSERT INTO t VALUES (1 -- ')\n, f(), ')", BlockPart::Other, ""},
      {"INSERT INTO t VALUES (1 /* ' */, f(), '*/')", BlockPart::Other, ""},
      {"INSERT INTO t VALUES ('unterminated)", BlockPart::Other, ""},
      {"INSERT INTO db.t VALUES (1)", BlockPart::Other, ""},
      {"INSERT INTO t", BlockPart::Other, ""},
      {"SELECT 1", BlockPart::Other, ""},
      {"-- a comment alone\n", BlockPart::Other, ""},
      {"/* a comment */ /*!40101 */", BlockPart::Other, ""},
      {"", BlockPart::Other, ""},
  };
  for (const ClassifyCase& c : cases) {
    BlockStatement got = classify_block_statement(c.statement);
    // Compared as integers so that a mismatch prints two plain numbers; the statement is added to
    // tell which row failed.
    EXPECT_EQ(static_cast<int>(got.part), static_cast<int>(c.part)) << c.statement;
    EXPECT_EQ(got.table, c.table) << c.statement;
  }
}

// Runs the scan to its end and returns the segments in the order they were handed out, with final
// ends filled in. The source only views the script, so the caller's text must outlive the call.
std::vector<ScriptSegment> scan(std::string_view script) {
  // One flag serves as both stop arguments and is never set, so the scan is not cut short.
  std::atomic<bool> stop{false};
  test::StringSource src(script);
  std::vector<ScriptSegment> out;
  scan_table_blocks(stop, stop, src, [&](ScriptSegment s) { out.push_back(std::move(s)); });
  // Once the scan is over every block's end is settled.
  for (ScriptSegment& s : out) {
    // The end a block carries when it is handed out need not be final, so it is replaced by the
    // settled value here, after the scan has returned. Runs have their end already, and block_end
    // is used only where block() holds.
    if (s.block()) s.end = s.block_end->settled();
  }
  return out;
}

// The segments as "table:first statement words" or "-" for a run in script
// order, checking that they tile the script.
std::vector<std::string> describe(std::string_view script) {
  std::vector<ScriptSegment> segs = scan(script);
  std::vector<std::string> out;
  // Where the next segment has to start: 0 at first, then the end of the segment before. A gap or
  // an overlap shows up as a start that differs from it.
  uint64_t at = 0;
  for (const ScriptSegment& s : segs) {
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(s.start, at) << script;
    EXPECT_LE(s.start, s.end);
    at = s.end;
    out.push_back(s.block() ? s.table : "-");
  }
  // The last segment must be open-ended, marked by UINT64_MAX instead of the script's length. This
  // holds for an empty script too, which gives a single run.
  EXPECT_EQ(at, UINT64_MAX) << script;
  return out;
}

// Builds one table's section as a dump tool writes it, from the leading comment to the blank line
// after UNLOCK TABLES. All of it is expected to fall into one block: two sections in a row give no
// run between them.
std::string dump_table(const std::string& t, int rows) {
  std::string s = "--\n-- Table structure for table `" + t + "`\n--\n\nDROP TABLE IF EXISTS `" + t + "`;\n" +
                  "/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
                  "/*!40101 SET character_set_client = utf8mb4 */;\n"
                  "CREATE TABLE `" + t + "` (\n  `id` int(11) NOT NULL,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB;\n"
                  "/*!40101 SET character_set_client = @saved_cs_client */;\n\n"
                  "--\n-- Dumping data for table `" + t + "`\n--\n\n"
                  "LOCK TABLES `" + t + "` WRITE;\n/*!40000 ALTER TABLE `" + t + "` DISABLE KEYS */;\n";
  // With no rows the section has no INSERT but keeps its lock and key statements, so a block
  // without data is covered as well.
  if (rows > 0) {
    s += "INSERT INTO `" + t + "` VALUES ";
    // The comma goes before every tuple but the first: rows = 3 gives (0),(1),(2).
    for (int i = 0; i < rows; ++i) s += (i ? ",(" : "(") + std::to_string(i) + ")";
    s += ";\n";
  }
  s += "/*!40000 ALTER TABLE `" + t + "` ENABLE KEYS */;\nUNLOCK TABLES;\n\n";
  return s;
}

TEST(ImportTableBlocks, AScanFindsEachDumpedTableAndKeepsTheRestInOrder) {
  const std::string header = "/*!40101 SET NAMES utf8mb4 */;\n/*!40103 SET TIME_ZONE='+00:00' */;\n\n";
  const std::string view = "/*!50001 CREATE VIEW `v` AS SELECT 1 */;\n";
  // Sets the delimiter back to a semicolon at the end, so that a section appended after it is
  // split as usual.
  const std::string trigger = "DELIMITER ;;\nCREATE TRIGGER tr BEFORE INSERT ON a FOR EACH ROW SET NEW.id = 1 ;;\n"
                              "DELIMITER ;\n";
  struct Case {
    const char* name;
    std::string script;
    // Each list ends in "-", even where the script stops right after a block, because a closing
    // run always takes the open end.
    std::vector<std::string> want;
  };
  // The cases show two outcomes. A table whose CREATE is refused, or whose charset change is never
  // restored, gives no block at all. Once a valid CREATE has been seen, a statement that doesn't
  // fit only ends the block: with INSERT INTO c VALUES (@v) the DROP and CREATE stay in block c,
  // the INSERT falls into a run, and the next DROP can open a new block.
  const std::vector<Case> cases = {
      {"dump of two tables and a view", header + dump_table("a", 3) + dump_table("b", 0) + view,
       {"-", "a", "b", "-"}},
      {"a block at the very start", dump_table("a", 1), {"a", "-"}},
      {"a trigger between blocks is in order", dump_table("a", 1) + trigger + dump_table("b", 1),
       {"a", "-", "b", "-"}},
      {"the same table twice is two blocks", dump_table("a", 1) + dump_table("a", 2), {"a", "a", "-"}},
      {"without a CREATE no block", "DROP TABLE IF EXISTS `v`;\n" + view, {"-"}},
      {"a foreign key keeps its table in order",
       "DROP TABLE IF EXISTS c;\nCREATE TABLE c (p INT REFERENCES a (id));\nINSERT INTO c VALUES (1);\n",
       {"-"}},
      {"a user variable ends the block before it",
       "DROP TABLE IF EXISTS c;\nCREATE TABLE c (p INT);\nINSERT INTO c VALUES (@v);\n" + dump_table("d", 1),
       {"c", "-", "d", "-"}},
      {"two statements on one line: the block ends at the last clean line",
       "DROP TABLE IF EXISTS c;\nCREATE TABLE c (p INT);\nINSERT INTO c VALUES (1);\nUNLOCK TABLES; SELECT 1;\n",
       {"c", "-"}},
      {"a statement sharing the DROP's line", "SELECT 1; DROP TABLE IF EXISTS c;\nCREATE TABLE c (p INT);\n",
       {"-"}},
      {"another table's rows end the block",
       "DROP TABLE IF EXISTS c;\nCREATE TABLE c (p INT);\nINSERT INTO d VALUES (1);\n", {"c", "-"}},
      {"a quote across lines stays inside the block",
       "DROP TABLE IF EXISTS c;\nCREATE TABLE c (p TEXT);\nINSERT INTO c VALUES ('a\n;b');\n", {"c", "-"}},
      {"a charset SET without its restore",
       "DROP TABLE IF EXISTS c;\n/*!40101 SET @saved_cs_client = @@character_set_client */;\n"
       "/*!40101 SET character_set_client = utf8mb4 */;\nCREATE TABLE c (p INT);\nINSERT INTO c VALUES (1);\n",
       {"-"}},
      {"another delimiter at the end of a block",
       "DROP TABLE IF EXISTS c;\nCREATE TABLE c (p INT);\nDELIMITER ;;\nINSERT INTO c VALUES (1);;\n", {"c", "-"}},
      // Newer mariadb-dump versions write an INSERT a tuple list a line.
      {"rows a line",
       "DROP TABLE IF EXISTS c;\nCREATE TABLE c (p TEXT);\nINSERT INTO `c` VALUES\n('a;b'),\n('c\\'d'),\n(NULL);\n"
       "INSERT INTO `c` VALUES\n(1);\n" + dump_table("d", 1),
       {"c", "d", "-"}},
      {"rows a line with a quote across lines",
       "DROP TABLE IF EXISTS c;\nCREATE TABLE c (p TEXT);\nINSERT INTO `c` VALUES\n('a'),\n('b\n;c'),\n('d');\n"
       "SELECT 1;\n",
       {"c", "-"}},
      {"rows a line then another table's head",
       "DROP TABLE IF EXISTS c;\nCREATE TABLE c (p INT);\nINSERT INTO `c` VALUES\n(1),\n(2);\nINSERT INTO `e` VALUES\n(3);\n",
       {"c", "-"}},
      {"rows a line cut by a comment",
       "DROP TABLE IF EXISTS c;\nCREATE TABLE c (p INT);\nINSERT INTO `c` VALUES\n(1),\n-- (2),\n(3);\n",
       {"c", "-"}},
      {"nothing", "", {"-"}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.script), c.want) << c.name;
}

TEST(ImportTableBlocks, ABlockReadAloneGivesTheStatementsOfTheWholeScript) {
  // Starts with a UTF-8 byte order mark and ends in a comment without a newline, to cover both
  // edges of the script. Strings holding a newline followed by a semicolon stand both in a run and
  // in a block's rows, where a cut at the wrong place would change the statements.
  const std::string script = "\xEF\xBB\xBF" + dump_table("a", 4) + "SELECT 'x\n;y';\n" + dump_table("b", 2) +
                             dump_table("c", 0) +
                             "DROP TABLE IF EXISTS `r`;\nCREATE TABLE `r` (`s` text);\nINSERT INTO `r` VALUES\n"
                             "('a'),\n('b;'),\n('c\n;d'),\n('e');\nINSERT INTO `r` VALUES\n('f');\n-- end";
  // Reads the bytes from start up to end as if they were a script of their own. An end of
  // UINT64_MAX means the rest of the script and becomes npos.
  auto statements = [&](uint64_t start, uint64_t end) {
    std::string_view part = std::string_view(script).substr(start, end == UINT64_MAX ? std::string_view::npos : end - start);
    test::StringSource src(part);
    std::atomic<bool> cancel{false};
    test::CollectQueue q;
    // Passing start makes the reported positions count from the beginning of the whole script,
    // although the source begins at the segment. Without it the position check below would fail
    // for every segment after the first.
    read_script_statements(cancel, src, q, 1 << 20, false, kScriptReadBuffer, start);
    // The move is explicit because a member of a local object is otherwise copied on return.
    return std::move(q.items);
  };
  std::vector<ScriptItem> whole = statements(0, UINT64_MAX);
  std::vector<ScriptItem> pieces;
  std::vector<ScriptSegment> segs = scan(script);
  // Block a, the run with the SELECT, blocks b, c and r, and the closing run make six. The byte
  // order mark must therefore belong to block a and not form a run before it.
  ASSERT_EQ(segs.size(), 6u);
  for (const ScriptSegment& s : segs) {
    for (ScriptItem& item : statements(s.start, s.end)) pieces.push_back(std::move(item));
  }
  // Fatal, because the loop below indexes both lists by the same i.
  ASSERT_EQ(whole.size(), pieces.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    // White space around a statement may differ at a cut, so only the trimmed texts are compared.
    EXPECT_EQ(trim_white_space(whole[i].text), trim_white_space(pieces[i].text)) << i;
    EXPECT_EQ(whole[i].position, pieces[i].position) << i;
  }
}

}  // namespace
}  // namespace vdb
