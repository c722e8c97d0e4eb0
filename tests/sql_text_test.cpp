/*
 * Checks, with tables of literal inputs and expected results, the functions that quote
 * identifiers, cut a script into statements, trim white space and class a statement by its first
 * word. The cutting cases go through a local helper that copies the pieces, while the other
 * functions are called directly. No test shares state with another, so their order is free. The
 * tables also show how the rules meet: a piece keeps its leading blanks and comments, and the
 * class check skips the blanks but not the comments, so a piece that opens with a comment belongs
 * to neither class.
 */
#include "db/sql_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vdb {
namespace {

// Copies each piece into a string of its own, so the result compares directly with the expected
// vector and does not depend on how long the text behind `sql` lives.
std::vector<std::string> split(std::string_view sql) {
  std::vector<std::string> out;
  for (std::string_view p : split_statements(sql)) out.emplace_back(p);
  return out;
}

TEST(EscapeIdentTest, DoublesEveryBacktickAndNothingElse) {
  // escape_ident adds no outer quotes, it only doubles: two backticks become four. quote_ident
  // also wraps the result, so the six characters of we`ird grow to seven by doubling and to nine
  // with the outer pair.
  EXPECT_EQ(escape_ident("a`b"), "a``b");
  EXPECT_EQ(escape_ident("``"), "````");
  EXPECT_EQ(escape_ident(""), "");
  EXPECT_EQ(escape_ident("x'y\".;\\"), "x'y\".;\\");
  EXPECT_EQ(quote_ident("we`ird"), "`we``ird`");
}

// `want` lists the pieces byte for byte, leading blanks and comments included, and `name` labels
// the case when it fails.
struct SplitCase {
  const char* name;
  std::string sql;
  std::vector<std::string> want;
};

TEST(SplitStatementsTest, CutsOnlyAtSemicolonsOutsideQuotes) {
  // A piece excludes its semicolon and is not trimmed, but one with nothing except white space is
  // dropped: "A;; ;\xC2\xA0;B" has five pieces and keeps two. In these C++ literals each SQL
  // backslash is written twice, so 'a\\\\' is an a and two backslashes; they pair up and the next
  // quote closes. Inside backticks a backslash is plain text, so the backtick right after it
  // closes.
  const SplitCase cases[] = {
      {"two statements, second keeps its blank", "SELECT 1; SELECT 2", {"SELECT 1", " SELECT 2"}},
      {"final semicolon changes nothing", "SELECT 1;", {"SELECT 1"}},
      {"no final semicolon", "SELECT 1", {"SELECT 1"}},
      {"only semicolons", ";;;", {}},
      {"empty text", "", {}},
      {"white space only, U+3000 included", " \t\n\xE3\x80\x80 ", {}},
      {"blank pieces between semicolons dropped", "A;; ;\xC2\xA0;B", {"A", "B"}},
      {"single-quoted semicolon", "SELECT 'a;b'; X", {"SELECT 'a;b'", " X"}},
      {"double-quoted semicolon", "SELECT \"a;b\"; X", {"SELECT \"a;b\"", " X"}},
      {"backtick-quoted semicolon", "SELECT `a;b`; X", {"SELECT `a;b`", " X"}},
      {"doubled single quote stays inside", "SELECT 'it''s;'; X", {"SELECT 'it''s;'", " X"}},
      {"doubled double quote stays inside", "SELECT \"a\"\";\"; X", {"SELECT \"a\"\";\"", " X"}},
      {"doubled backtick stays inside", "SELECT `a``;`; X", {"SELECT `a``;`", " X"}},
      {"backslash-escaped single quote", "SELECT 'it\\'s;x'; X", {"SELECT 'it\\'s;x'", " X"}},
      {"backslash-escaped double quote", "SELECT \"a\\\";b\"; X", {"SELECT \"a\\\";b\"", " X"}},
      {"escaped backslash closes at the quote", "SELECT 'a\\\\'; X", {"SELECT 'a\\\\'", " X"}},
      {"backslash in backticks escapes nothing", "SELECT `a\\`; X", {"SELECT `a\\`", " X"}},
      {"single quote inside double quotes opens nothing", "SELECT \"it's\"; X", {"SELECT \"it's\"", " X"}},
      {"double quote inside single quotes opens nothing", "SELECT 'say \"hi'; X", {"SELECT 'say \"hi'", " X"}},
      {"unclosed quote takes the rest", "SELECT 'abc; DROP x; Y", {"SELECT 'abc; DROP x; Y"}},
      {"unclosed backtick takes the rest", "A; `b;c", {"A", " `b;c"}},
      {"CJK text and semicolon inside a literal",
       "INSERT INTO t VALUES ('\xE4\xB8\xAD;\xE6\x96\x87');\xE3\x80\x80SELECT 2",
       {"INSERT INTO t VALUES ('\xE4\xB8\xAD;\xE6\x96\x87')", "\xE3\x80\x80SELECT 2"}},
      {"routine body is cut at each semicolon", "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END",
       {"CREATE PROCEDURE p() BEGIN SELECT 1", " SELECT 2", " END"}},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
    EXPECT_EQ(split(c.sql), c.want) << c.name;
  }
}

// A semicolon or quote inside a comment must not cut the statement: the first
// piece of "UPDATE t SET a=2 -- only row 5;\nWHERE id = 5" alone updates every row.
TEST(SplitStatementsTest, CommentsHideSemicolonsAndQuotesAndStayInTheText) {
  const SplitCase cases[] = {
      {"dash comment keeps the WHERE with its UPDATE", "UPDATE t SET a=2 -- only row 5;\nWHERE id = 5",
       {"UPDATE t SET a=2 -- only row 5;\nWHERE id = 5"}},
      {"dash comment ends at the line break", "SELECT 1 -- a;b\n; SELECT 2", {"SELECT 1 -- a;b\n", " SELECT 2"}},
      {"dashes then a tab", "SELECT 1 --\t;\n;X", {"SELECT 1 --\t;\n", "X"}},
      {"dashes then a line break", "SELECT 1 --\n;X", {"SELECT 1 --\n", "X"}},
      {"dashes at the end of the text", "SELECT 1 --", {"SELECT 1 --"}},
      {"dashes glued to a word are minus signs", "SELECT 1--1; X", {"SELECT 1--1", " X"}},
      {"hash comment", "SELECT 1 # it's; ok\n; X", {"SELECT 1 # it's; ok\n", " X"}},
      {"hash comment without line end", "SELECT 1 # ;", {"SELECT 1 # ;"}},
      {"block comment", "SELECT /* ; ' */ 1; X", {"SELECT /* ; ' */ 1", " X"}},
      {"block comment over lines", "SELECT 1 /* a;\n\"b; */; X", {"SELECT 1 /* a;\n\"b; */", " X"}},
      {"executable comment", "/*!40101 SET NAMES utf8 ; */; X", {"/*!40101 SET NAMES utf8 ; */", " X"}},
      {"MariaDB executable comment", "/*M!100100 SET x=1; */;X", {"/*M!100100 SET x=1; */", "X"}},
      {"unclosed block comment takes the rest", "SELECT 1 /* a; b", {"SELECT 1 /* a; b"}},
      {"quote in a comment opens nothing", "-- it's\nSELECT 1; SELECT 2", {"-- it's\nSELECT 1", " SELECT 2"}},
      {"comment marks inside quotes are text", "SELECT '-- ;', \"/*\", `#`; X", {"SELECT '-- ;', \"/*\", `#`", " X"}},
      {"a lone star-slash is no comment", "SELECT 2 */ 1; X", {"SELECT 2 */ 1", " X"}},
      {"pieces of comments only are dropped", "SELECT 1; -- done\n; /* x */ ;# y", {"SELECT 1"}},
      {"a piece of an executable comment stays", "SELECT 1; /*!50001 SET @a=1 */", {"SELECT 1", " /*!50001 SET @a=1 */"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split(c.sql), c.want) << c.name;
  }
}

TEST(SplitStatementsTest, TrimmingUsesUnicodeWhiteSpace) {
  // White space is matched as whole characters: U+3000 and U+00A0 go at the front, U+2028 at the
  // back. Working on single bytes could cut a CJK character in half.
  EXPECT_EQ(trim_white_space("\xE3\x80\x80\xC2\xA0 SELECT 1\t\xE2\x80\xA8\n"), "SELECT 1");
  EXPECT_EQ(trim_white_space("\xE4\xB8\xAD"), "\xE4\xB8\xAD");  // CJK is not white space
  EXPECT_EQ(trim_white_space(" \xE3\x80\x80 "), "");
  // The last byte of U+3001 (ideographic comma) is not a white space character.
  EXPECT_EQ(trim_white_space("x\xE3\x80\x81"), "x\xE3\x80\x81");
  // U+2003, vertical tab, form feed and U+0085 count as white space too.
  EXPECT_FALSE(has_non_white_space("\xE2\x80\x83\x0B\x0C\xC2\x85"));
  EXPECT_TRUE(has_non_white_space(" \xE4\xB8\xAD "));
}

// Both flags are expected results, and no case sets both. There is no label, so a failure prints
// the statement itself.
struct ClassCase {
  const char* sql;
  bool rows;
  bool maintenance;
};

TEST(StatementClassTest, FirstWordDecidesTheClass) {
  // Leading white space is skipped, and the word must then be followed by white space: a star, a
  // bracket in front or a CJK letter glued on leaves the statement in neither class. The no-break
  // space case is written as two adjacent literals because a hex escape takes in every hex digit
  // after it, the 1 included.
  const ClassCase cases[] = {
      {"SELECT 1", true, false},
      {"  \n\tselect * from t", true, false},
      {"Show tables", true, false},
      {"explain select 1", true, false},
      {"desc t", true, false},
      {"DESCRIBE t", true, false},
      {"with x as (select 1) select * from x", true, false},
      {"call p()", true, false},
      {"table t", true, false},
      {"values (1)", true, false},
      {"\xE3\x80\x80SELECT 1", true, false},  // ideographic space is white space
      {"SELECT\xC2\xA0" "1", true, false},    // so is a no-break space after the word
      {"(SELECT 1)", false, false},
      {"/* c */ SELECT 1", false, false},
      {"-- c\nSELECT 1", false, false},
      {"SELECT*FROM t", false, false},
      {"SELECT\xE4\xB8\xAD", false, false},  // a CJK character glued to the word
      {"ＳＥＬＥＣＴ 1", false, false},       // only ASCII letters are upper-cased
      {"selects 1", false, false},
      {"checksum table t", false, true},
      {"Check table t", false, true},
      {"analyze table t", false, true},
      {"OPTIMIZE table t", false, true},
      {"rEpAiR table t", false, true},
      {"UPDATE t SET a=1", false, false},
      {"", false, false},
      {"   ", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(returns_rows(c.sql), c.rows) << c.sql;
    EXPECT_EQ(is_maintenance_statement(c.sql), c.maintenance) << c.sql;
  }
}

}  // namespace
}  // namespace vdb
