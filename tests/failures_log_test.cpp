/*
 * Tests of the failure log that imports and exports write. They append entries through
 * append_failure_log, then check the reported path, the file name and the exact bytes on disk. A
 * clock function passed to the log fixes the time stamp in the name, so names can be compared
 * literally.
 */
#include "db/failures_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_support.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 2025-03-03 14:05:09 in the process's local time zone.
std::time_t fixed_time() {
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025. The -1 in tm_isdst
  // lets mktime work out daylight saving itself.
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

class FailureLogTest : public ::testing::Test {
 protected:
  // The fixture doesn't create this folder; the first test relies on that when it expects it to be
  // absent.
  fs::path logs() const { return root_ / "data" / "logs"; }
  test::TempDir tmp_;
  // Must stay declared after tmp_, since members are initialised in declaration order and this one
  // reads tmp_.
  const fs::path root_ = tmp_.path();
};

TEST_F(FailureLogTest, JobWithoutFailuresLeavesNothing) {
  {
    // The inner scope destroys the log before the folder is checked, so the destructor is covered
    // too.
    FailureLog log(logs(), import_failure_title("/tmp/a.sql"), "import");
    EXPECT_FALSE(log.path().has_value());
  }
  EXPECT_FALSE(fs::exists(logs()));
}

TEST_F(FailureLogTest, FirstEntryWritesTitleThenEntriesWithBlankLines) {
  FailureLog log(logs(), import_failure_title("/tmp/a.sql"), "import", fixed_time);
  append_failure_log(log, "INSERT INTO t VALUES (1)\n-- error: dup\n");
  append_failure_log(log, "DROP TABLE x\n-- error: gone\n");
  ASSERT_TRUE(log.path().has_value());
  const fs::path want = logs() / "import-failures-20250303_140509.log";
  EXPECT_EQ(*log.path(), want.string());
  // Each entry ends in its own newline and the log adds one more, which makes the blank line. The
  // bytes C2 B7 are the middle dot in UTF-8.
  EXPECT_EQ(file_text(want),
            "Import failures \xC2\xB7 file: /tmp/a.sql\n-- only failed statements are recorded below --\n\n"
            "INSERT INTO t VALUES (1)\n-- error: dup\n\n"
            "DROP TABLE x\n-- error: gone\n\n");
  struct stat st{};
  ASSERT_EQ(::stat(want.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FailureLogTest, ExportTitle) {
  EXPECT_EQ(export_failure_title("shop", "/home/u/shop.sql"),
            "Export failures \xC2\xB7 database: shop \xC2\xB7 file: /home/u/shop.sql\n"
            "-- only failed objects are recorded below --");
}

TEST_F(FailureLogTest, TwoJobsInTheSameSecondKeepTwoLogs) {
  // Both logs share one kind and one second, so their names collide and the later writer gets the
  // -2 suffix.
  FailureLog a(logs(), "A", "export", fixed_time);
  FailureLog b(logs(), "B", "export", fixed_time);
  append_failure_log(a, "one\n");
  append_failure_log(b, "two\n");
  ASSERT_TRUE(a.path() && b.path());
  EXPECT_NE(*a.path(), *b.path());
  EXPECT_EQ(file_text(*a.path()), "A\n\none\n\n");
  EXPECT_EQ(file_text(*b.path()), "B\n\ntwo\n\n");
  EXPECT_EQ(fs::path(*b.path()).filename(), "export-failures-20250303_140509-2.log");
}

TEST_F(FailureLogTest, EntryDroppedWhileTheFileCannotBeCreatedThenLaterOnesKept) {
  fs::create_directories(root_ / "data");
  // A regular file at the folder's path makes creating the log fail. The temporary stream closes
  // at the end of this statement.
  std::ofstream(logs()) << "a file where the folder should be";
  std::time_t now = fixed_time();
  FailureLog log(logs(), "T", "import", [&] { return now; });
  append_failure_log(log, "lost\n");
  EXPECT_FALSE(log.path().has_value());
  fs::remove(logs());
  // 14:05:09 plus 61 seconds is 14:06:10, so the expected name shows that the stamp comes from the
  // write that succeeded, not from the failed one.
  now += 61;
  append_failure_log(log, "kept\n");
  ASSERT_TRUE(log.path().has_value());
  EXPECT_EQ(fs::path(*log.path()).filename(), "import-failures-20250303_140610.log");
  EXPECT_EQ(file_text(*log.path()), "T\n\nkept\n\n");
}

TEST_F(FailureLogTest, IllFormedPathBytesAreReportedAsReplacementCharacters) {
  // The byte FF never occurs in valid UTF-8; the reported path must show EF BF BD, the replacement
  // character, in its place. A letter from a to f right after the escape would be read as part of
  // it.
  FailureLog log(root_ / "bad\xFFname", "T", "import", fixed_time);
  append_failure_log(log, "x\n");
  ASSERT_TRUE(log.path().has_value());
  EXPECT_NE(log.path()->find("bad\xEF\xBF\xBDname"), std::string::npos);
}

}  // namespace
}  // namespace vdb
