// The dump's texts, its file writer and its progress throttle: pure pieces,
// no server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "db/dump/dump_file.h"
#include "db/dump/dump_sql.h"
#include "db/dump/export_job.h"
#include "db/dump/write_dump.h"
#include "dump_test_support.h"
#include "test_support.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;
using namespace column_type;

// Binary mode keeps every byte as written. A file that cannot be opened gives an empty string, not
// an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The three bytes in front are the UTF-8 byte order mark. The header saves the time zone and the
// sql_mode before it changes them, and the trailer puts both back from those variables, so the
// names must agree on both sides. The literals rely on this session: timestamps are written for
// +00:00, and backslash escapes need a mode without NO_BACKSLASH_ESCAPES.
TEST(DumpHeader, IsByteExactAndPinsTheSessionTheLiteralsAssume) {
  EXPECT_EQ(dump_header("sales", 12),
            "\xEF\xBB\xBF-- VelmoraDB dump of database `sales`\n"
            "-- Objects: 12\n"
            "\n"
            "SET NAMES utf8mb4;\n"
            "SET @OLD_TIME_ZONE=@@TIME_ZONE;\n"
            "SET TIME_ZONE='+00:00';\n"
            "SET @OLD_SQL_MODE=@@SQL_MODE;\n"
            "SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO';\n"
            "SET FOREIGN_KEY_CHECKS=0;\n"
            "\n");
  EXPECT_EQ(dump_trailer(),
            "SET FOREIGN_KEY_CHECKS=1;\n"
            "SET SQL_MODE=@OLD_SQL_MODE;\n"
            "SET TIME_ZONE=@OLD_TIME_ZONE;\n");
}

TEST(DumpHeader, NameStaysInsideTheComment) {
  // A line break kept in the name would end the "--" comment, and DROP DATABASE x would run as a
  // statement. Each CR and LF becomes one space, so "\r\n" leaves two. The backtick is not
  // doubled, since inside a comment it quotes nothing.
  const std::string h = dump_header("a`b\nDROP DATABASE x;\r\n--", 0);
  EXPECT_EQ(h.substr(0, h.find("-- Objects")),
            "\xEF\xBB\xBF-- VelmoraDB dump of database `a`b DROP DATABASE x;  --`\n");
}

struct LiteralCase {
  const char* what;
  ColumnDesc column;
  // No value stands for SQL NULL, which is a different case from the four letters "NULL" held as
  // text.
  std::optional<std::string> cell;
  std::string want;
};

// Takes the charset before the flags, the other way round from ColumnDesc, because the cases vary
// it more. The default 45 is used here for text columns and 63 for binary and numeric ones.
ColumnDesc col(int type, unsigned charset = 45, unsigned flags = 0) { return ColumnDesc{type, flags, 0, charset}; }

TEST(SqlLiteral, WritesEveryCellLosslessly) {
  // The byte 0xff never occurs in valid UTF-8, so this value has to take the _binary form.
  const std::string big_bad(100, '\xff');
  // Values with a zero byte are given with their length, since a plain C string would end at that
  // byte. The cases show how a form is chosen: BIT goes out as hex, bytes that are valid UTF-8 as
  // an ordinary quoted text, and other bytes behind _binary with seven escapes instead of five.
  // The long cases place escapes at different offsets within eight bytes and in a shorter rest at
  // the end.
  const LiteralCase cases[] = {
      {"NULL", col(kVarString), std::nullopt, "NULL"},
      {"the text NULL", col(kVarString), "NULL", "'NULL'"},
      {"text that looks hex", col(kVarString), "0x41", "'0x41'"},
      {"five escapes", col(kBlob), std::string("q'b\\l\nr\rz\0!", 11), "'q\\'b\\\\l\\nr\\rz\\0!'"},
      {"escapes on and across eight-byte words", col(kVarString), std::string("abcdefg'hijklmn\\opq\nrstuvwxyz0123\0", 34),
       "'abcdefg\\'hijklmn\\\\opq\\nrstuvwxyz0123\\0'"},
      {"others unchanged", col(kVarString), "tab\there \"dq\" \x01", "'tab\there \"dq\" \x01'"},
      {"emoji", col(kVarString), "\xF0\x9F\x98\x80 ok", "'\xF0\x9F\x98\x80 ok'"},
      {"BIT(1)", col(kBit, 63), std::string("\x01", 1), "0x01"},
      {"BIT(17)", col(kBit, 63), std::string("\x01\x00\x02", 3), "0x010002"},
      {"valid UTF-8 BLOB", col(kBlob, 63), "plain", "'plain'"},
      {"invalid UTF-8 BLOB stays its own length, not doubled", col(kBlob, 63), big_bad,
       "_binary '" + big_bad + "'"},
      {"zero-padded BINARY", col(kString, 63), std::string("ab\0\0", 4), "'ab\\0\\0'"},
      {"BINARY with a high byte", col(kString, 63), std::string("\x80\0", 2), "_binary '\x80\\0'"},
      {"byte string: the seven escapes of mysql_real_escape_string, others raw", col(kLongBlob, 63),
       std::string("\xff\0\n\r\\'\"\x1a\t\x7f", 10), "_binary '\xff\\0\\n\\r\\\\\\'\\\"\\Z\t\x7f'"},
      {"byte string: escapes on and across eight-byte words", col(kBlob, 63),
       std::string("\xfe" "234567\"9abcdef\x1a", 16), "_binary '\xfe" "234567\\\"9abcdef\\Z'"},
      {"GEOMETRY", col(kGeometry, 63), std::string("\0\0\0\0\x01", 5), "_binary '\\0\\0\\0\\0\x01'"},
      {"DECIMAL(65,30)", col(kNewDecimal, 63),
       "-12345678901234567890123456789012345.123456789012345678901234567890",
       "'-12345678901234567890123456789012345.123456789012345678901234567890'"},
      {"DOUBLE", col(kDouble, 63), "1.7976931348623157e308", "'1.7976931348623157e308'"},
      {"DATETIME(6)", col(kDateTime, 63), "2024-02-29 23:59:59.999999", "'2024-02-29 23:59:59.999999'"},
      {"zero date as held", col(kDate, 63), "0000-00-00", "'0000-00-00'"},
      {"JSON", col(kBlob, 45), R"({"a": "it's", "b": [1, null]})", R"('{"a": "it\'s", "b": [1, null]}')"},
      {"a number is quoted", col(kLong, 63), "42", "'42'"},
  };
  for (const LiteralCase& c : cases) {
    // Starts with a character already in place, to show that the literal is appended and does not
    // replace what the row holds so far.
    std::string out = "(";
    // A null pointer means SQL NULL. An empty string would come with a valid pointer and a size of
    // 0.
    sql_literal(out, c.column, c.cell ? c.cell->data() : nullptr, c.cell ? c.cell->size() : 0);
    EXPECT_EQ(out, "(" + c.want) << c.what;
  }
}

TEST(DumpTexts, ColumnListsAndObjectForms) {
  EXPECT_EQ(quote_column_names({"id", "we`ird", "名"}), (std::vector<std::string>{"`id`", "`we``ird`", "`名`"}));
  // The head ends after VALUES and its line break, so rows can follow directly.
  EXPECT_EQ(insert_head("t`x", column_list({"a", "b"})), "INSERT INTO `t``x` (`a`, `b`) VALUES\n");
  EXPECT_EQ(table_form("t", "CREATE TABLE `t` (a int)"), "DROP TABLE IF EXISTS `t`;\nCREATE TABLE `t` (a int);\n\n");
  EXPECT_EQ(view_form("v", "CREATE VIEW `v` AS select 1"), "DROP VIEW IF EXISTS `v`;\nCREATE VIEW `v` AS select 1;\n\n");
  // ";;" on its own line: a body ending in a comment cannot swallow it.
  EXPECT_EQ(routine_form("FUNCTION", "f", "CREATE FUNCTION `f`() RETURNS int RETURN 1 -- one", std::string("ANSI")),
            "DROP FUNCTION IF EXISTS `f`;\n"
            "SET @saved_sql_mode=@@SQL_MODE;\n"
            "SET SQL_MODE='ANSI';\n"
            "DELIMITER ;;\n"
            "CREATE FUNCTION `f`() RETURNS int RETURN 1 -- one\n"
            ";;\n"
            "DELIMITER ;\n"
            "SET SQL_MODE=@saved_sql_mode;\n"
            "\n");
  // Without a mode the lines that save, set and restore it are all left out, and the routine is
  // created under whatever mode the session has.
  EXPECT_EQ(routine_form("PROCEDURE", "p", "CREATE PROCEDURE `p`()\nSELECT 1", std::nullopt),
            "DROP PROCEDURE IF EXISTS `p`;\nDELIMITER ;;\nCREATE PROCEDURE `p`()\nSELECT 1\n;;\nDELIMITER ;\n\n");
  // An empty mode is a mode too.
  EXPECT_EQ(trigger_form("CREATE TRIGGER x", std::string()),
            "SET @saved_sql_mode=@@SQL_MODE;\nSET SQL_MODE='';\nDELIMITER ;;\nCREATE TRIGGER x\n;;\nDELIMITER ;\n"
            "SET SQL_MODE=@saved_sql_mode;\n\n");
}

TEST(DumpTexts, TellsViewsFromTables) {
  // The first case has "view" only as a quoted table name, and the second is in lower case after
  // blank space. The third has several options before the word VIEW, so it cannot be looked for at
  // a fixed place.
  const std::pair<const char*, bool> cases[] = {
      {"CREATE TABLE `view` (a int)", false},
      {"  \n create temporary table t (a int)", false},
      {"CREATE ALGORITHM=UNDEFINED DEFINER=`u`@`%` SQL SECURITY DEFINER VIEW `v` AS select 1", true},
      {"", false},
  };
  for (const auto& [text, view] : cases) EXPECT_EQ(create_text_is_view(text), view) << text;
}

TEST(ViewOrder, EachViewAfterTheViewsItUses) {
  // 0 uses 2, 2 uses 1: 1, 2, 0; independent ones keep their place.
  EXPECT_EQ(view_creation_order(4, {{2}, {}, {1}, {}}), (std::vector<size_t>{1, 2, 0, 3}));
  // An empty dependency list counts as no dependencies at all, so the given order is returned.
  EXPECT_EQ(view_creation_order(3, {}), (std::vector<size_t>{0, 1, 2}));
  // A cycle (impossible on a server, possible with a name inside a string) keeps the given order.
  EXPECT_EQ(view_creation_order(3, {{1}, {0}, {}}), (std::vector<size_t>{2, 0, 1}));
  // Only names qualified with the given schema are collected, so `x`.`y` is passed over. Doubled
  // backticks are undone, and a name used twice is listed twice.
  EXPECT_EQ(names_in_definition("select `s`.`v``1`.`id` AS `id` from (`s`.`v``1` join `s`.`t2`) where `x`.`y` = 1", "s"),
            (std::vector<std::string>{"v`1", "v`1", "t2"}));
}

TEST(ExportList, TablesThenRoutinesThenViewsInDependencyOrder) {
  DumpRequest req;
  req.tables = {"b", "a"};
  req.views = {"v_over_v", "v_parent"};
  req.routines = {{"f", "FUNCTION"}, {"p", "Procedure"}};
  std::vector<std::string> got;
  // The dependency lists hold positions in req.views: {1} says that v_over_v uses v_parent, so
  // v_parent moves ahead of it. kind_label also lowers the case, as "Procedure" shows.
  for (const DumpObject& o : export_list(req, {{1}, {}})) got.push_back(kind_label(o) + ":" + o.name);
  EXPECT_EQ(got, (std::vector<std::string>{"table:b", "table:a", "function:f", "procedure:p", "view:v_parent",
                                           "view:v_over_v"}));
  // Every step is checked on both sides: 3 objects give 0 jobs and 4 give 4, 15 give 4 and 16 give
  // 8, 63 give 8 and 64 give 12. Beyond that it stays at 12.
  const std::pair<size_t, size_t> jobs[] = {{0, 0}, {3, 0}, {4, 4}, {15, 4}, {16, 8}, {63, 8}, {64, 12}, {500, 12}};
  for (const auto& [total, want] : jobs) EXPECT_EQ(part_jobs_for(total), want) << total;
  DumpRequest seq_req;
  seq_req.tables = {"t1", "s1", "t2", "s2"};
  std::vector<std::string> seq_got;
  // The flags run parallel to the tables and mark the sequences. A table's default may take its
  // value from a sequence, so the sequence has to exist first. Within each group the given order
  // is kept.
  for (const DumpObject& o : export_list(seq_req, {}, {false, true, false, true})) seq_got.push_back(o.name);
  EXPECT_EQ(seq_got, (std::vector<std::string>{"s1", "s2", "t1", "t2"})) << "sequences before the tables";
}

TEST(DumpFileTest, PrivateFilesAreHiddenUniqueAndGoneUnlessCommitted) {
  test::TempDir dir;
  const fs::path target = dir.path() / "d.sql";
  std::ofstream(target, std::ios::binary) << "old";
  auto a = DumpFile::create_beside(target, "export");
  auto b = DumpFile::create_beside(target, "export");
  ASSERT_TRUE(a.ok() && b.ok());
  // Two exports to the same target with the same tag must not write into one file.
  EXPECT_NE((*a)->path(), (*b)->path());
  EXPECT_EQ((*a)->path().parent_path(), dir.path());
  EXPECT_TRUE((*a)->path().filename().string().starts_with(".d.sql.export-")) << (*a)->path();
  ASSERT_TRUE((*a)->write("new").ok());
  // Dropping a file that was never committed deletes it, and the target still has its old
  // contents.
  b->reset();
  EXPECT_EQ(read_file(target), "old") << "nothing reaches the path before the commit";
  ASSERT_TRUE((*a)->commit_as(target).ok());
  // After the commit the object no longer owns a file to delete, so dropping it must leave the
  // target alone.
  a->reset();
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(test::dir_names(dir.path()), std::vector<std::string>{"d.sql"});
}

TEST(DumpFileTest, CutsBackPastWhatWasAlreadyOnDisk) {
  test::TempDir dir;
  const fs::path p = dir.path() / "d.sql";
  auto f = DumpFile::create(p);
  ASSERT_TRUE(f.ok()) << f.error();
  ASSERT_TRUE((*f)->write("keep;\n").ok());
  // size() counts bytes still in the buffer as well, so the mark is 6 here even if nothing is on
  // disk yet.
  const uint64_t mark = (*f)->size();
  ASSERT_TRUE((*f)->write(std::string(3 * kDumpBufferSize + 7, 'x')).ok());  // mostly on disk by now
  ASSERT_TRUE((*f)->write("tail").ok());
  // More than three buffers have been written since the mark, so the cut must shorten the file
  // itself and discard what is still buffered.
  ASSERT_TRUE((*f)->cut_back(mark).ok());
  // Has to land at byte 6. Written at the old offset instead, it would leave a gap of zero bytes
  // after the cut.
  ASSERT_TRUE((*f)->write("next;\n").ok());
  ASSERT_TRUE((*f)->close().ok());
  EXPECT_EQ(read_file(p), "keep;\nnext;\n");
}

TEST(DumpFileTest, ReportsAFullDiskAndAnUnreadablePart) {
  test::TempDir dir;
  const fs::path p = dir.path() / "full.sql";
  // /dev/full accepts an open but fails every write with "no space left", and the link gives it an
  // ordinary path.
  fs::create_symlink("/dev/full", p);
  auto f = DumpFile::create(p);
  ASSERT_TRUE(f.ok()) << f.error();
  // Succeeds because the few bytes only reach the buffer. The error first shows when close()
  // writes them out, so a caller that ignores the result of close() would miss it.
  EXPECT_TRUE((*f)->write("buffered").ok());
  Status closed = (*f)->close();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "cannot write " + p.string() + ": No space left on device (os error 28)");
  EXPECT_FALSE((*f)->write("x").ok()) << "a failed file stays failed";

  auto g = DumpFile::create(dir.path() / "ok.sql");
  ASSERT_TRUE(g.ok());
  Status missing = (*g)->append_file(dir.path() / "nope");
  EXPECT_EQ(missing.error(), "cannot read " + (dir.path() / "nope").string() + ": No such file or directory (os error 2)");
  Status a_dir = (*g)->append_file(dir.path());
  EXPECT_FALSE(a_dir.ok());
  // A directory may open for reading and fail only at the read, so the test pins just the start of
  // the message and leaves the system's reason open.
  EXPECT_EQ(a_dir.error().rfind("cannot read ", 0), 0u) << a_dir.error();

  auto bad = DumpFile::create(dir.path() / "no" / "such" / "dir.sql");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "cannot create " + (dir.path() / "no/such/dir.sql").string() + ": No such file or directory (os error 2)");
}

TEST(DumpFileTest, AppendsPartsWholeAndInOrder) {
  test::TempDir dir;
  std::string big;
  // Makes 588890 bytes of changing digits, so a block that is lost, repeated or moved shows in the
  // comparison.
  for (int i = 0; i < 100000; ++i) big += std::to_string(i) + ",";
  {
    // The unnamed stream is destroyed at the end of the statement, which writes the part out
    // before it is appended.
    std::ofstream(dir.path() / "p0", std::ios::binary) << big;
    std::ofstream(dir.path() / "p1", std::ios::binary) << "second\n";
  }
  auto f = DumpFile::create(dir.path() / "d.sql");
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE((*f)->write("head\n").ok());
  // "head\n" may still be in the buffer at this point and must reach the file ahead of the part's
  // bytes.
  ASSERT_TRUE((*f)->append_file(dir.path() / "p0").ok());
  ASSERT_TRUE((*f)->append_file(dir.path() / "p1").ok());
  ASSERT_TRUE((*f)->write("tail\n").ok());
  // 5 for "head\n", 7 for "second\n" and 5 for "tail\n": appended parts count towards the size
  // just as written text does.
  EXPECT_EQ((*f)->size(), 5 + big.size() + 7 + 5);
  ASSERT_TRUE((*f)->close().ok());
  EXPECT_EQ(read_file(dir.path() / "d.sql"), "head\n" + big + "second\ntail\n");
}

// A part held in memory makes no file until it outgrows its limit (or is
// told to spill), cuts back and appends the same either way, and leaves no
// file behind.
TEST(DumpFileTest, PartsHeldInMemoryGoToAFileOnlyPastTheirLimit) {
  test::TempDir dir;
  const fs::path target = dir.path() / "d.sql";
  auto main = DumpFile::create_beside(target, "export");
  ASSERT_TRUE(main.ok());
  const std::string big(300, 'b');
  auto small = DumpFile::in_memory(target, "part", 256);
  auto grows = DumpFile::in_memory(target, "part", 256);
  auto told = DumpFile::in_memory(target, "part", 256);
  ASSERT_TRUE(small->write("keep;\n").ok());
  ASSERT_TRUE(small->write("dropped").ok());
  // Cuts 13 bytes back to the 6 of "keep;\n", all in memory. The flush and close that follow must
  // not create a file either.
  ASSERT_TRUE(small->cut_back(6).ok());
  ASSERT_TRUE(small->flush().ok());
  ASSERT_TRUE(small->close().ok());
  ASSERT_TRUE(grows->write("g;").ok());
  ASSERT_TRUE(told->write("t;").ok());
  EXPECT_TRUE(small->in_memory() && grows->in_memory() && told->in_memory());
  EXPECT_EQ(test::dir_names(dir.path()).size(), 1u) << "only the private dump file";

  // 2 + 300 bytes is past the limit of 256, so this part moves to a file. The next one holds only
  // 2 bytes and moves because it is told to.
  ASSERT_TRUE(grows->write(big).ok());
  ASSERT_TRUE(told->spill().ok());
  EXPECT_FALSE(grows->in_memory() || told->in_memory());
  // The private dump file and the two parts that left memory; the small part still has none.
  EXPECT_EQ(test::dir_names(dir.path()).size(), 3u);
  // Keeps "g;" and 100 of the 300 letters, 102 bytes. The part is in a file by now, so this cut
  // works on the file and not on memory.
  ASSERT_TRUE(grows->cut_back(2 + 100).ok());
  ASSERT_TRUE(grows->close().ok());
  ASSERT_TRUE(told->close().ok());
  EXPECT_EQ(grows->size(), 102u);

  ASSERT_TRUE((*main)->append(*small).ok());
  ASSERT_TRUE((*main)->append(*grows).ok());
  ASSERT_TRUE((*main)->append(*told).ok());
  // The parts may go once they are appended, since their bytes are then in the main file. Their
  // own files must be gone with them.
  small.reset();
  grows.reset();
  told.reset();
  ASSERT_TRUE((*main)->commit_as(target).ok());
  EXPECT_EQ(read_file(target), "keep;\ng;" + big.substr(0, 100) + "t;");
  EXPECT_EQ(test::dir_names(dir.path()), std::vector<std::string>{"d.sql"});
}

TEST(ExportThrottle, LetsOrdinaryMessagesThroughOncePer80ms) {
  using namespace std::chrono;
  const ProgressThrottle::Clock::time_point t0{};
  struct Step {
    int at_ms;
    const char* status;
    bool passes;
  };
  // The first message passes whatever it is; "exporting" and "done" within
  // 80 ms of the last emit are dropped; the always-pass statuses are not, and
  // they restart the interval.
  const Step steps[] = {
      {0, "exporting", true},  {10, "exporting", false}, {20, "done", false},     {30, "error", true},
      {100, "done", false},    {110, "done", true},      {150, "merging", true},  {160, "exporting", false},
      {229, "done", false},    {230, "done", true},      {231, "start", true},    {232, "finished", true},
      {233, "cancelled", true}, {313, "exporting", true},
  };
  // One throttle takes all the steps in turn, so each result depends on the last message let
  // through. The error at 30 restarts the interval: 100 is 70 ms later and is dropped, while 110
  // is exactly 80 ms later and passes. In the same way 229 fails and 230 passes after the message
  // at 150, and 313 passes after the one at 233.
  ProgressThrottle throttle(kExportProgressInterval, t0);
  for (const Step& s : steps) {
    EXPECT_EQ(throttle.admit(s.status, t0 + milliseconds(s.at_ms)), s.passes) << s.at_ms << " " << s.status;
  }
}

TEST(ExportThrottle, ForwarderDrainsTheChannelBeforeItEnds) {
  using namespace std::chrono;
  ExportChannel channel;
  const char* statuses[] = {"exporting", "exporting", "done", "error", "exporting", "merging", "finished"};
  for (const char* s : statuses) {
    ExportProgress p;
    p.status = s;
    channel.send(p);
  }
  // Closed before the forwarder starts, so it can run on this thread: it takes what is queued and
  // then returns instead of waiting for more.
  channel.close();
  channel.send(ExportProgress{});  // after close: dropped
  ProgressThrottle::Clock::time_point t{};
  std::vector<std::string> emitted;
  forward_export_progress(
      channel, [&](const ExportProgress& p) { emitted.push_back(p.status); },
      [&] { return t += milliseconds(10); });
  // The clock moves 10 ms at each reading. The first "exporting" passes, and the ordinary messages
  // after it come too soon and are dropped, while "error", "merging" and "finished" pass at any
  // time.
  EXPECT_EQ(emitted, (std::vector<std::string>{"exporting", "error", "merging", "finished"}));
}

TEST(ExportRecords, JsonMembersInOrder) {
  // Filled by position, so the values follow the order in which the fields are declared, which is
  // also their order in the JSON text.
  ExportProgress p{3, 9, "t", "table", 42, "done", ""};
  EXPECT_EQ(to_compact(to_json(p)),
            R"({"done":3,"total":9,"current":"t","kind":"table","rows":42,"status":"done","message":""})");
  // A missing log path is written as null and the key stays, so a reader finds the same members in
  // every result.
  ExportResult r{1024, 8, 1, 9, false, std::nullopt};
  EXPECT_EQ(to_compact(to_json(r)), R"({"size":1024,"done":8,"failed":1,"total":9,"cancelled":false,"logPath":null})");
  r.logPath = "/l/export-failures-1.log";
  r.cancelled = true;
  EXPECT_EQ(to_compact(to_json(r)),
            R"({"size":1024,"done":8,"failed":1,"total":9,"cancelled":true,"logPath":"/l/export-failures-1.log"})");
}

}  // namespace
}  // namespace vdb
