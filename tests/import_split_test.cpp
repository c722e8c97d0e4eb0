// The script reader and its statement splitter, on in-memory scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "db/import/script_reader.h"
#include "script_fixtures.h"

namespace vdb {
namespace {

// Statements of a whole script, split line by line (line ends removed).
std::vector<std::string> split_all(std::string_view script) {
  // One splitter serves the whole script, because an open quote, an open block comment and the
  // current delimiter must carry over from one line to the next.
  StatementSplitter sp = new_statement_splitter();
  std::vector<std::string> out;
  size_t start = 0;
  // The bound includes the size itself, so a script ending in a line break, or an empty one, still
  // feeds a last empty line; the search then finds no line end and the loop stops.
  while (start <= script.size()) {
    size_t lf = script.find('\n', start);
    std::string_view line = script.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    split_script_line(sp, line, out);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  // Text still waiting for a delimiter stays in the splitter and is not returned, so a case sees a
  // statement only if its script closes it.
  return out;
}

// The wanted statements carry no closing delimiter, but keep their inner line breaks and leading
// blanks.
struct SplitCase {
  const char* name;
  const char* script;
  std::vector<std::string> want;
};

TEST(StatementSplitter, CutsWhereTheDelimiterStandsOutsideQuotesAndComments) {
  // A directive yields no statement and counts only while no text is pending: after "SELECT" the
  // line "DELIMITER $$" is plain text, so the semicolon on the third line still cuts. Two dashes
  // open a comment only before a blank or the line end, which is why "--x;" is cut at its
  // semicolon while "-- no; cut" is not.
  const std::vector<SplitCase> cases = {
      {"two on one line keep the blank", "SELECT 1; SELECT 2;", {"SELECT 1", " SELECT 2"}},
      {"dollar delimiter around a procedure",
       "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END$$\nDELIMITER ;\nSELECT 3;",
       {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", "SELECT 3"}},
      {"slash delimiter around a trigger",
       "delimiter //\nCREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW\nBEGIN\n SET NEW.x = 1;\nEND//\n  Delimiter ;\nSELECT 1;",
       {"CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW\nBEGIN\n SET NEW.x = 1;\nEND", "SELECT 1"}},
      {"delimiter alone resets to semicolon", "DELIMITER $$\nDELIMITER\nSELECT 1;", {"SELECT 1"}},
      {"delimiterx is text", "delimiterx;", {"delimiterx"}},
      {"directive after unfinished text is text", "SELECT\nDELIMITER $$\n;", {"SELECT\nDELIMITER $$\n"}},
      {"semicolon in single quotes", "SELECT 'a;b';", {"SELECT 'a;b'"}},
      {"doubled single quote", "SELECT 'it''s;';", {"SELECT 'it''s;'"}},
      {"backslash-escaped quote", "SELECT 'it\\';s';", {"SELECT 'it\\';s'"}},
      {"doubled double quote", "SELECT \"a\"\";b\";", {"SELECT \"a\"\";b\""}},
      {"backticks: doubled stays, backslash plain", "SELECT `a``;b`, `c\\`;", {"SELECT `a``;b`, `c\\`"}},
      {"quote spans lines", "INSERT INTO t VALUES ('a\n;b');", {"INSERT INTO t VALUES ('a\n;b')"}},
      {"dash comment with blank", "SELECT 1 -- no; cut\n;", {"SELECT 1 -- no; cut\n"}},
      {"dash comment at line end", "SELECT 1 --\n;", {"SELECT 1 --\n"}},
      {"dashes before a letter are text", "SELECT 1 --x;", {"SELECT 1 --x"}},
      {"hash comment", "SELECT 1 # a; b\n;", {"SELECT 1 # a; b\n"}},
      {"block comment across lines", "SELECT /* a;\n b; */ 1;", {"SELECT /* a;\n b; */ 1"}},
      {"version comment stays", "/*!40101 SET NAMES utf8 */;", {"/*!40101 SET NAMES utf8 */"}},
      {"comment line starts the next statement", "-- head\nSELECT 1;", {"-- head\nSELECT 1"}},
      {"text after the delimiter starts the next", "SELECT 1; -- tail\nSELECT 2;", {"SELECT 1", " -- tail\nSELECT 2"}},
      {"delimiter inside quotes under a custom delimiter", "DELIMITER $$\nSELECT '$$'$$", {"SELECT '$$'"}},
      {"blank statements dropped", ";;\n ;", {}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(split_all(c.script), c.want) << c.name;
  }
}

// The small chunk and buffer sizes passed by some tests move the read boundaries, which must not
// change the items.
std::vector<ScriptItem> read_all(const std::string& script, size_t chunk = 1 << 20, size_t buffer = kScriptReadBuffer,
                                 size_t fail_at = std::string::npos, uint64_t batch = 1 << 20) {
  std::atomic<bool> cancel{false};
  test::StringSource src(script, chunk, fail_at);
  test::CollectQueue q;
  read_script_statements(cancel, src, q, batch, false, buffer);
  // The items are taken only after the reader has returned; the move is spelled out because a
  // member of a local object would otherwise be copied.
  return std::move(q.items);
}

// Read errors get a prefix so that one list comparison checks statements, errors and their order
// together; positions are left out.
std::vector<std::string> texts(const std::vector<ScriptItem>& items) {
  std::vector<std::string> out;
  for (const ScriptItem& i : items) out.push_back((i.kind == ScriptItem::Kind::ReadError ? "ERROR: " : "") + i.text);
  return out;
}

TEST(ScriptReader, LineEndsByteOrderMarkAndLastStatement) {
  EXPECT_EQ(texts(read_all("SELECT 1;\r\nSELECT\r\n 2;\r\n")), texts(read_all("SELECT 1;\nSELECT\n 2;\n")));
  // Only a byte order mark at the very start of the script is dropped; the one opening the second
  // line stays in the statement. The line break after a delimiter becomes the head of the next
  // statement.
  EXPECT_EQ(texts(read_all("\xEF\xBB\xBFSELECT 1;\n\xEF\xBB\xBFSELECT 2;")),
            (std::vector<std::string>{"SELECT 1", "\n\xEF\xBB\xBFSELECT 2"}));
  // Unlike in split_all, text left without a delimiter at the end is delivered, closed with a line
  // break even if the script had none. This also holds for a lone comment and an open quote, but
  // not for mere white space.
  EXPECT_EQ(texts(read_all("SELECT 1;\nSELECT 2")), (std::vector<std::string>{"SELECT 1", "\nSELECT 2\n"}));
  EXPECT_EQ(texts(read_all("SELECT 1;\n-- the end\n")), (std::vector<std::string>{"SELECT 1", "\n-- the end\n"}));
  EXPECT_EQ(texts(read_all("SELECT 'open;\nmore")), (std::vector<std::string>{"SELECT 'open;\nmore\n"}));
  EXPECT_TRUE(read_all("").empty());
  EXPECT_TRUE(read_all("\n  \n").empty());
}

TEST(ScriptReader, PositionsCountWholeLinesThroughTheStatementsEnd) {
  std::vector<ScriptItem> items = read_all("\xEF\xBB\xBFSELECT 1;\r\nSELECT\n2; SELECT 3;\n");
  ASSERT_EQ(items.size(), 3u);
  // 3 bytes of mark, 9 of text and 2 of line end make 14.
  EXPECT_EQ(items[0].position, 14u);  // BOM and CR LF included
  // "SELECT\n" adds 7 bytes and the whole line "2; SELECT 3;\n" adds 13, giving 34. Both
  // statements end on that line, so they share the position.
  EXPECT_EQ(items[1].position, 14u + 7 + 13);
  EXPECT_EQ(items[2].position, 14u + 7 + 13);
}

TEST(ScriptReader, StatementSplitAcrossReadBuffers) {
  std::string script = "CREATE TABLE t (a TEXT);\nINSERT INTO t VALUES ('ab;cd\n\xC3\xA9\xC3\xA9'),('x');\nSELECT 'é;é';\n";
  std::vector<std::string> whole = texts(read_all(script));
  // A chunk of 1 parts the two bytes of each é, and every line is longer than the 4-byte buffer,
  // so lines must be pieced together over several reads.
  for (size_t chunk : {1, 2, 3, 7}) {
    EXPECT_EQ(texts(read_all(script, chunk, 4)), whole) << "chunk " << chunk;
  }
  ASSERT_EQ(whole.size(), 3u);
  // An INSERT comes back with its semicolon, whereas other statements come back without it.
  EXPECT_EQ(whole[1], "\nINSERT INTO t VALUES ('ab;cd\n\xC3\xA9\xC3\xA9'),('x');");
}

TEST(ScriptReader, ScriptsAreBytesSentAsTheyStand) {
  // latin1 text, binary strings as mariadb-dump writes them, a raw carriage
  // return inside a string: every byte reaches the statement unchanged, and
  // nothing pending is lost on the way.
  std::string all;
  // Every byte value appears except three, swapped for letters: a line feed would end the line, a
  // quote would close the string and a backslash would escape the byte after it.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b == '\n' ? 'n' : b == '\'' ? 'q' : b == '\\' ? 's' : b);
  // Just the one carriage return directly before a line feed is dropped, even inside quotes:
  // "b\r\r\n" becomes "b\r\n". The two INSERTs merge because their heads match, whatever bytes
  // their values hold.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"\nINSERT INTO t VALUES ('caf\xE9');\nINSERT INTO t VALUES ('\xFF\xFE');\nSELECT \xFF 3;\nSELECT 4;\n",
       {"\nINSERT INTO t VALUES ('caf\xE9'),('\xFF\xFE');", "\nSELECT \xFF 3", "\nSELECT 4"}},
      {"SELECT _binary '" + all + "';\n", {"SELECT _binary '" + all + "'"}},
      {"SELECT 'a\r\nb\r\r\n';\r\nSELECT 2;\r\n", {"SELECT 'a\nb\r\n'", "\nSELECT 2"}},
      // A backslash at a line's end escapes the line break, not the next line.
      {"SELECT 'a\\\n';\nSELECT 2;\n", {"SELECT 'a\\\n'", "\nSELECT 2"}},
  };
  for (const auto& [script, want] : cases) {
    EXPECT_EQ(texts(read_all(script)), want);
    EXPECT_EQ(texts(read_all(script, 3, 5)), want);
  }
}

TEST(ScriptReader, ReadErrorsEndTheStreamAfterWhatCameBefore) {
  // The first line takes 10 bytes, so offset 14 falls after "SELE". That fragment is not delivered
  // as a last statement, as it would be at a normal end; the error item takes its place.
  std::string script = "SELECT 1;\nSELECT 2;\nSELECT \xFF 3;\nSELECT 4;\n";
  // The source fails inside the second line: the first statement came through.
  EXPECT_EQ(texts(read_all(script, 4, 4, 14)),
            (std::vector<std::string>{"SELECT 1", "ERROR: Input/output error (os error 5)"}));
}

TEST(ScriptReader, MergesInsertsAndKeepsFileOrder) {
  // Heads are compared with their letter case, so "insert into" starts a new statement. The SELECT
  // ends the run: row 5 is not joined to the earlier rows, which would move it ahead of the
  // SELECT.
  std::string script =
      "\nINSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2),(3);\ninsert into t VALUES (4);\n"
      "SELECT 1;\nINSERT INTO t VALUES (5);";
  // Leading white space is part of the head: a statement right after a line
  // break merges with the next, the file's very first one would not.
  EXPECT_EQ(texts(read_all(script)),
            (std::vector<std::string>{"\nINSERT INTO t VALUES (1),(2),(3);", "\ninsert into t VALUES (4);",
                                      "\nSELECT 1", "\nINSERT INTO t VALUES (5);"}));
}

TEST(ScriptReader, StopsOnCancelAndOnAClosedQueue) {
  // The flag is set before the call, so not even a complete first statement may reach the queue.
  std::atomic<bool> cancel{true};
  test::StringSource src("SELECT 1;\n", 100);
  test::CollectQueue q;
  read_script_statements(cancel, src, q, 1 << 20, false);
  EXPECT_TRUE(q.items.empty());

  // This flag stays false, so the queue alone has to stop the reader: of three statements just one
  // arrives.
  std::atomic<bool> go{false};
  test::StringSource src2("SELECT 1;\nSELECT 2;\nSELECT 3;\n", 100);
  test::CollectQueue one(1);
  read_script_statements(go, src2, one, 1 << 20, false);
  EXPECT_EQ(one.items.size(), 1u);
}

}  // namespace
}  // namespace vdb
