// The dump writer and the export commands against the real server: list
// order on both paths, the statement size limit, cancelling, failing objects,
// failing files and the failures log.
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <algorithm>
#include <regex>

#include "app/core.h"
#include "db/dump/dump_sql.h"
#include "db/dump/write_dump.h"
#include "db/import/executor.h"
#include "db/client_error.h"
#include "db/sql_text.h"
#include "dump_test_support.h"
#include "test_support.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;
using test::admin_sql;
using test::TempDir;

// The expected server messages below spell this name out, as in `vdb_dump_w`.`noselect`, and the
// load tests use vdb_dump_w_load beside it. Renaming it means changing those strings too.
constexpr const char* kDb = "vdb_dump_w";

// Records every progress message; `on` may act on one (set the cancel flag).
struct Recorder {
  // Kept in the order the writer sent them. With fewer than four objects the messages come in
  // exporting/done pairs, so tests index straight into this: got[3] is how the second object
  // ended.
  std::vector<ExportProgress> got;
  // Runs inside the writer's own call to the sink, after the message is recorded. What it does,
  // such as setting the cancel flag or dropping a table, is therefore complete before that call
  // returns.
  std::function<void(const ExportProgress&)> on;
  // The returned function keeps a pointer to this Recorder, so the Recorder must stay in place
  // until the export has returned. Nothing here locks, so calls must arrive one at a time.
  ExportSink sink() {
    return [this](const ExportProgress& p) {
      got.push_back(p);
      if (on) on(p);
    };
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> s;
    for (const auto& p : got) s.push_back(p.status);
    return s;
  }
  size_t count(const std::string& status) const {
    size_t n = 0;
    for (const auto& p : got) n += p.status == status;
    return n;
  }
};

// Two digits with a leading zero, t00 to t63, so names also sort in number order. The buffer
// leaves room for the digits and the terminating zero.
std::string table_name(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "t%02d", i);
  return buf;
}

// The database is built once and shared by the whole suite, while the directory, pool and cancel
// flag are new for each test. A test that adds objects or triggers to the shared database has to
// drop them again, or they could turn up in another test's dump.
class DumpWriterTest : public ::testing::Test {
 protected:
  // Drops before it creates, so whatever an interrupted run left behind does not get in the way.
  static void SetUpTestSuite() {
    std::string sql = std::string("DROP DATABASE IF EXISTS ") + kDb + "; CREATE DATABASE " + kDb + "; USE " + kDb + ";";
    for (int i = 0; i < 64; ++i) {
      sql += "CREATE TABLE " + table_name(i) + " (id INT PRIMARY KEY, v VARCHAR(20));";
      // Exactly one row each: t05 holds (5, 'row 5'). The order test relies on this when it
      // expects a row count of 1 for every table but big.
      sql += "INSERT INTO " + table_name(i) + " VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "');";
    }
    // Large enough to finish after the small tables started beside it.
    sql += "CREATE TABLE big (id INT PRIMARY KEY, pad CHAR(200));"
           "INSERT INTO big SELECT seq, REPEAT('x', 200) FROM seq_1_to_30000;";
    // In key order: 1500 rows of about 1 KB, one row of 600,000 bytes, then five short ones, 1506
    // in all. The long row sits between the others so that a test can see how a statement ends at
    // it and how the next one begins.
    sql += "CREATE TABLE wide (id INT PRIMARY KEY, pad LONGTEXT);"
           "INSERT INTO wide SELECT seq, REPEAT('w', 1000) FROM seq_1_to_1500;"
           "INSERT INTO wide VALUES (2000, REPEAT('L', 600000));"
           "INSERT INTO wide SELECT seq, 'after' FROM seq_2001_to_2005;";
    // Stays empty; what matters is that the limited account below may INSERT into it but not
    // SELECT from it.
    sql += "CREATE TABLE noselect (id INT);";
    admin_sql(sql);
    // This account can read t00 to t03 and has no global rights, which makes it serve two
    // purposes: objects that fail on rights, and an export that may not hold commits back.
    admin_sql(std::string("DROP USER IF EXISTS 'vdb_dump_ro'@'%'; CREATE USER 'vdb_dump_ro'@'%' IDENTIFIED BY 'ro-pw';"
                          "GRANT SELECT ON ") + kDb + ".t00 TO 'vdb_dump_ro'@'%';"
              "GRANT SELECT ON " + kDb + ".t01 TO 'vdb_dump_ro'@'%';"
              "GRANT SELECT ON " + kDb + ".t02 TO 'vdb_dump_ro'@'%';"
              "GRANT SELECT ON " + kDb + ".t03 TO 'vdb_dump_ro'@'%';"
              "GRANT INSERT ON " + kDb + ".noselect TO 'vdb_dump_ro'@'%';");
  }
  // Also drops the load database, because a test that stops at a failed ASSERT does not reach its
  // own clean-up.
  static void TearDownTestSuite() {
    admin_sql(std::string("DROP DATABASE IF EXISTS ") + kDb + "; DROP DATABASE IF EXISTS vdb_dump_w_load;"
              "DROP USER IF EXISTS 'vdb_dump_ro'@'%';");
  }

  // Views, routines and the row limit keep their defaults until a test sets them. The logs
  // directory is only named here, not created, so finding no "logs" entry afterwards shows that no
  // failure was logged.
  DumpRequest request(std::vector<std::string> tables) {
    DumpRequest r;
    r.database = kDb;
    r.path = (dir_.path() / "d.sql").string();
    r.tables = std::move(tables);
    r.logs_dir = dir_.path() / "logs";
    return r;
  }

  // Passes the fixture's cancel flag, which stays set once a test sets it. A test that runs
  // another export after a cancel must clear it first.
  Result<ExportResult> dump(const DumpRequest& req, Recorder& rec, const Pool* pool = nullptr) {
    return write_dump(pool != nullptr ? *pool : pool_, req, cancel_, rec.sink());
  }

  std::string file() { return test::slurp(dir_.path() / "d.sql"); }

  // The tables in the order the dump creates them.
  std::vector<std::string> tables_in_file() {
    std::vector<std::string> names;
    // Views are dropped with DROP VIEW, so they do not match and only tables and sequences are
    // listed.
    static const std::regex drop("DROP TABLE IF EXISTS `([^`]+)`;");
    // A named copy is needed: the regex iterators point into this string and would dangle if they
    // were given the temporary that file() returns.
    const std::string text = file();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), drop); it != std::sregex_iterator(); ++it) {
      names.push_back((*it)[1]);
    }
    return names;
  }

  TempDir dir_;
  Pool pool_ = test::open_test_pool();
  // Atomic because a progress callback sets it while write_dump is still running and reading it.
  std::atomic<bool> cancel_{false};
};

TEST_F(DumpWriterTest, ObjectsStandInListOrderOnBothPaths) {
  // 3 takes the sequential path, and from 4 objects on the part jobs are used. The larger sizes
  // have more objects than jobs, so objects must wait for a free one.
  for (int n : {3, 4, 16, 64}) {
    SCOPED_TRACE("objects: " + std::to_string(n));
    // A slow table first and the rest reversed: finishing order is not list order.
    std::vector<std::string> tables{"big"};
    // Counts down from n - 2 because big already takes one place: n = 4 gives big, t02, t01, t00.
    for (int i = n - 2; i >= 0; --i) tables.push_back(table_name(i));
    Recorder rec;
    Result<ExportResult> r = dump(request(tables), rec);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(tables_in_file(), tables);
    EXPECT_EQ(r->done, static_cast<uint64_t>(n));
    EXPECT_EQ(r->total, static_cast<uint64_t>(n));
    EXPECT_EQ(r->failed, 0u);
    EXPECT_FALSE(r->cancelled);
    EXPECT_FALSE(r->logPath.has_value());
    EXPECT_EQ(r->size, fs::file_size(dir_.path() / "d.sql"));
    EXPECT_EQ(test::dir_names(dir_.path()), std::vector<std::string>{"d.sql"}) << "no part files, no logs";

    // Part jobs at once: the first W messages start W objects.
    const size_t jobs = part_jobs_for(n);
    std::vector<std::string> statuses = rec.statuses();
    if (jobs == 0) {
      // One exporting and one done message for each object, plus the closing finished: 7 messages
      // for 3 objects.
      ASSERT_EQ(statuses.size(), 2u * n + 1);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(statuses[2 * i], "exporting");
        EXPECT_EQ(statuses[2 * i + 1], "done");
        EXPECT_EQ(rec.got[2 * i].current, tables[i]);
      }
    } else {
      // With 16 objects and 8 jobs, messages 0 to 7 are all "exporting". A ninth object can start
      // only when a job has ended, so message 8 must be a "done".
      for (size_t i = 0; i < jobs; ++i) EXPECT_EQ(statuses[i], "exporting") << i;
      EXPECT_EQ(statuses[jobs], "done");
      // The part files are joined after the last object has ended, so merging comes directly
      // before the final message.
      EXPECT_EQ(statuses[statuses.size() - 2], "merging");
      EXPECT_EQ(rec.count("exporting"), static_cast<size_t>(n));
    }
    EXPECT_EQ(statuses.back(), "finished");
    EXPECT_EQ(rec.got.back().done, static_cast<uint64_t>(n));
    for (const auto& p : rec.got) {
      if (p.status == "done") EXPECT_EQ(p.rows, p.current == "big" ? 30000u : 1u) << p.current;
      if (p.status == "exporting" || p.status == "done") EXPECT_EQ(p.kind, "table");
    }
  }
}

TEST_F(DumpWriterTest, InsertsCloseAtTheStatementLimit) {
  Recorder rec;
  ASSERT_TRUE(dump(request({"wide"}), rec).ok());
  const std::string text = file();
  // Each statement repeats this full head, so counting heads counts statements, and the head's own
  // length is part of the size checked below.
  const std::string head = "INSERT INTO `wide` (`id`, `pad`) VALUES\n";
  std::vector<std::string> statements;
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    // The padding is only w, L or the word "after", so this sequence cannot occur inside a value
    // and the first match is the true end of the statement.
    size_t end = text.find(");\n", at);
    statements.push_back(text.substr(at, end + 1 - at));  // up to and with the last ")"
  }
  ASSERT_GE(statements.size(), 4u);
  size_t rows = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string& s = statements[i];
    // The offset where the text before the last row ends, or npos when the statement holds a
    // single row.
    size_t last_tuple = s.rfind(",\n(");
    // There is one row more than there are separators: three rows are joined by two of them, so
    // the count starts at one for each statement.
    rows += 1;
    for (size_t p = s.find(",\n("); p != std::string::npos; p = s.find(",\n(", p + 1)) ++rows;
    // The last statement is left out, as it ends where the rows run out and may be of any length.
    if (i + 1 < statements.size()) {
      EXPECT_GE(s.size(), kDumpStatementLimit) << "statement " << i << " closed early";
      if (last_tuple != std::string::npos) {
        // The limit is checked after a row is added, so a statement may pass it by its last row
        // only. Text that was still below the limit before that row is right; text already at the
        // limit should have been closed without it.
        EXPECT_LT(last_tuple, kDumpStatementLimit) << "statement " << i << " went on past the limit";
      }
    }
  }
  // 1500 + 1 + 5 rows: none is lost or written twice where one statement ends and the next begins.
  EXPECT_EQ(rows, 1506u);
  // The 600,000-byte row closes the statement it ends; the next row opens a new one.
  size_t long_row = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    // Integers are written in quotes like any other value, hence '2000' in the pattern.
    if (statements[i].find("('2000', '") != std::string::npos) long_row = i;
  }
  EXPECT_TRUE(statements[long_row].ends_with("LLL')")) << "the long row ends its statement";
  EXPECT_TRUE(statements[long_row + 1].starts_with(head + "('2001', 'after')"));
  // A single object is exported sequentially, so message 0 is its exporting and message 1 its
  // done.
  EXPECT_EQ(rec.got[1].rows, 1506u);
}

// A cancelled export is no backup: whatever was at the path stays as it was.
TEST_F(DumpWriterTest, CancelKeepsWhatWasAtThePath) {
  const fs::path path = dir_.path() / "d.sql";
  const std::string old_backup = "-- the user's previous backup\n";
  // Each block below needs both steps: the flag is still set from the block before, and a block
  // that finishes its dump replaces the old file.
  auto reset = [&] {
    cancel_ = false;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << old_backup;
  };
  auto expect_untouched = [&] {
    EXPECT_EQ(file(), old_backup);
    // Listing the directory catches temporary files under any name, which checking the old file's
    // content alone would not.
    EXPECT_EQ(test::dir_names(dir_.path()), std::vector<std::string>{"d.sql"}) << "private and part files gone";
  };
  {
    SCOPED_TRACE("before the first object, parallel");
    reset();
    cancel_ = true;
    Recorder rec;
    Result<ExportResult> r = dump(request({"t00", "t01", "t02", "t03", "t04"}), rec);
    // A cancel is not an error: the result is ok and carries the cancelled flag, so callers have
    // to look at both.
    ASSERT_TRUE(r.ok());
    // The parallel path reports merging even when no object was started; the sequential one, in
    // the next block, reports only cancelled.
    EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"merging", "cancelled"}));
    expect_untouched();
    EXPECT_TRUE(r->cancelled);
    EXPECT_EQ(r->done, 0u);
    EXPECT_EQ(r->size, 0u);
  }
  {
    SCOPED_TRACE("before the first object, sequential");
    reset();
    cancel_ = true;
    Recorder rec;
    ASSERT_TRUE(dump(request({"t00", "t01"}), rec).ok());
    EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"cancelled"}));
    expect_untouched();
  }
  {
    SCOPED_TRACE("mid-run: 8 part jobs running, 8 objects left");
    reset();
    std::vector<std::string> tables;
    for (int i = 0; i < 16; ++i) tables.push_back(table_name(i));
    Recorder rec;
    bool seen_done = false;
    size_t exporting_after = 0;
    // The first "done" sets the flag. Seven other jobs may still be running then and may report
    // their own end, but no further object may start.
    rec.on = [&](const ExportProgress& p) {
      if (seen_done && p.status == "exporting") ++exporting_after;
      if (p.status == "done") {
        seen_done = true;
        cancel_ = true;
      }
    };
    Result<ExportResult> r = dump(request(tables), rec);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->cancelled);
    EXPECT_EQ(exporting_after, 0u);
    EXPECT_EQ(rec.count("exporting"), 8u);
    // An object that had started when the cancel came still counts, as done or as failed, so the
    // two add up to the 8 that started and not to 16.
    EXPECT_EQ(r->done + r->failed, 8u);
    EXPECT_EQ(rec.statuses().back(), "cancelled");
    EXPECT_EQ(rec.statuses()[rec.got.size() - 2], "merging");
    expect_untouched();
  }
  {
    SCOPED_TRACE("in the last parts: everything is written, yet cancelled");
    reset();
    Recorder rec;
    rec.on = [&](const ExportProgress& p) {
      // All four objects have started by the first "done", so all four still finish. The flag must
      // be looked at once more after the last object, or this complete dump would replace the old
      // file.
      if (p.status == "done") cancel_ = true;
    };
    Result<ExportResult> r = dump(request({"t00", "t01", "t02", "t03"}), rec);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->cancelled);
    EXPECT_EQ(r->done, 4u);
    expect_untouched();
  }
  {
    SCOPED_TRACE("sequential: a cancel during the last object is not seen");
    reset();
    Recorder rec;
    rec.on = [&](const ExportProgress& p) {
      // The sequential path looks at the flag before it starts an object. Here t02 is the last and
      // has already announced itself, so no later look finds the flag and the export finishes as
      // usual.
      if (p.status == "exporting" && p.current == "t02") cancel_ = true;
    };
    Result<ExportResult> r = dump(request({"t00", "t01", "t02"}), rec);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->cancelled);
    EXPECT_EQ(rec.statuses().back(), "finished");
    EXPECT_EQ(tables_in_file(), (std::vector<std::string>{"t00", "t01", "t02"}));
    EXPECT_EQ(r->size, fs::file_size(path));
  }
  {
    SCOPED_TRACE("sequential: a cancel after the first object stops before the second");
    reset();
    Recorder rec;
    rec.on = [&](const ExportProgress& p) {
      // Set when t00 ends, so the look before t01 finds it: one object done, and the old file kept
      // although part of the new dump had been written.
      if (p.status == "done") cancel_ = true;
    };
    Result<ExportResult> r = dump(request({"t00", "t01", "t02"}), rec);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->cancelled);
    EXPECT_EQ(r->done, 1u);
    expect_untouched();
  }
}

// The user's own files beside the dump are never written, deleted or taken
// for parts, and two exports to one path at once each leave a whole dump.
TEST_F(DumpWriterTest, TheUsersFilesBesideTheDumpAreSafe) {
  const fs::path path = dir_.path() / "d.sql";
  // Names that part files of d.sql could plausibly have. The 20 tables below force the parallel
  // path, the one that creates part files and removes them again.
  std::ofstream(dir_.path() / "d.sql.part.2", std::ios::binary) << "mine";
  std::ofstream(dir_.path() / "d.sql.part.0", std::ios::binary) << "also mine";
  std::vector<std::string> tables;
  for (int i = 0; i < 20; ++i) tables.push_back(table_name(i));
  {
    Recorder rec;
    Result<ExportResult> r = dump(request(tables), rec);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->done, tables.size());
    EXPECT_EQ(tables_in_file(), tables);
    EXPECT_EQ(test::slurp(dir_.path() / "d.sql.part.2"), "mine");
    EXPECT_EQ(test::slurp(dir_.path() / "d.sql.part.0"), "also mine");
    EXPECT_EQ(test::dir_names(dir_.path()), (std::vector<std::string>{"d.sql", "d.sql.part.0", "d.sql.part.2"}));
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("two exports to one path at once, round " + std::to_string(round));
    // Sized before the threads start and not resized after, so each thread can write its own slot
    // without a lock. A slot nobody filled would show up as "not run".
    std::vector<Result<ExportResult>> results(2, Error{"not run"});
    std::vector<std::thread> threads;
    for (size_t k = 0; k < 2; ++k) {
      // k is copied because the loop changes it while the threads run; everything else is shared
      // by reference and outlives the join below.
      threads.emplace_back([&, k] {
        std::atomic<bool> never{false};
        results[k] = write_dump(pool_, request(tables), never, [](const ExportProgress&) {});
      });
    }
    for (std::thread& t : threads) t.join();
    for (const auto& r : results) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->done, tables.size());
      EXPECT_EQ(r->failed, 0u);
    }
    // Whichever export put its file in place last, the result has to be one whole dump: all 20
    // tables in order and the trailer at the end, with no mixture of the two.
    EXPECT_EQ(tables_in_file(), tables);
    EXPECT_TRUE(file().ends_with(dump_trailer()));
    EXPECT_EQ(test::dir_names(dir_.path()), (std::vector<std::string>{"d.sql", "d.sql.part.0", "d.sql.part.2"}));
  }
  EXPECT_EQ(test::slurp(dir_.path() / "d.sql.part.2"), "mine");
}

TEST_F(DumpWriterTest, AFailingObjectLeavesNothingOfItselfAndIsLogged) {
  ConnectionConfig ro = test::test_server();
  ro.user = "vdb_dump_ro";
  ro.password = "ro-pw";
  Result<Pool> limited = Pool::create(ro);
  ASSERT_TRUE(limited.ok()) << limited.error();
  // noselect: its CREATE text is readable, its rows are not, so the failure
  // comes after the object began writing. missing: fails at once.
  const std::vector<std::vector<std::string>> lists = {{"t00", "noselect", "missing"},
                                                       {"t00", "noselect", "missing", "t01", "t02", "t03"}};
  for (const auto& tables : lists) {
    SCOPED_TRACE(tables.size() < 4 ? "sequential" : "parallel");
    // A new directory for each path, so the log of the first round cannot be taken for that of the
    // second.
    TempDir dir;
    DumpRequest req = request(tables);
    req.path = (dir.path() / "d.sql").string();
    req.logs_dir = dir.path() / "logs";
    Recorder rec;
    Result<ExportResult> r = write_dump(*limited, req, cancel_, rec.sink());
    ASSERT_TRUE(r.ok()) << r.error();
    // Objects that fail do not fail the export. The call returns ok and the caller learns of them
    // from this count, the error messages and the log.
    EXPECT_EQ(r->failed, 2u);
    EXPECT_EQ(r->done, tables.size() - 2);
    const std::string text = test::slurp(req.path);
    // Even the name must be gone. Writing of noselect had begun when its rows were refused, so the
    // writer has to take back what it already wrote for that object.
    EXPECT_EQ(text.find("noselect"), std::string::npos) << text;
    EXPECT_EQ(text.find("missing"), std::string::npos);
    EXPECT_EQ(test::dir_names(dir.path()), (std::vector<std::string>{"d.sql", "logs"}));

    std::vector<std::string> errors;
    for (const auto& p : rec.got) {
      if (p.status == "error") errors.push_back(p.current + ": " + p.message);
    }
    // The server's own text follows a fixed prefix with the error code and SQL state. It names the
    // client host, so this expects a test connection that arrives from 127.0.0.1.
    const std::string denied =
        "error returned from database: 1142 (42000): SELECT command denied to user 'vdb_dump_ro'@'127.0.0.1' for "
        "table `vdb_dump_w`.`noselect`";
    // Part jobs end in any order; so do their failures.
    std::sort(errors.begin(), errors.end());
    // The account has no right at all on this name, so the server answers with a denial and not
    // with "doesn't exist".
    const std::string missing_error =
        "error returned from database: 1142 (42000): SHOW command denied to user 'vdb_dump_ro'@'127.0.0.1' for "
        "table `vdb_dump_w`.`missing`";
    EXPECT_EQ(errors, (std::vector<std::string>{"missing: " + missing_error, "noselect: " + denied}));

    ASSERT_TRUE(r->logPath.has_value());
    const fs::path log(*r->logPath);
    EXPECT_EQ(log.parent_path(), dir.path() / "logs");
    EXPECT_TRUE(std::regex_match(log.filename().string(), std::regex(R"(export-failures-\d{8}_\d{6}\.log)")))
        << log.filename();
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The two escaped bytes are a middle dot in UTF-8. The space after them matters, since a hex
    // escape would swallow a following hex digit.
    const std::string title = "Export failures \xC2\xB7 database: vdb_dump_w \xC2\xB7 file: " + req.path +
                              "\n-- only failed objects are recorded below --\n\n";
    const std::string noselect_entry = "table `noselect`\n-- error: " + denied + "\n\n";
    const std::string missing_entry = "table `missing`\n-- error: " + missing_error + "\n\n";
    const std::string logged = test::slurp(log);
    // Entries are logged as the objects fail, which on the parallel path can be in either order.
    EXPECT_TRUE(logged == title + noselect_entry + missing_entry || logged == title + missing_entry + noselect_entry)
        << logged;
  }
  limited->close();
}

// Files of this process may grow to `bytes` while it lives; a write past
// that fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // The signal is ignored before the limit is lowered, because its default action ends the
    // process. The other order would leave a moment in which a large write kills the test run.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    // Only the soft limit is lowered. A process without special rights cannot raise its hard limit
    // again, so lowering that one would make the destructor's restore fail.
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  // Undoes the steps in reverse: the old limit is back before the signal gets its old handler
  // again.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(DumpWriterTest, AFailedWriteOrMergeFailsTheExportAndKeepsTheOldFile) {
  // wide's first 1000 rows are about 1 MB: each part fits under the limit,
  // a dump of three or four of them does not.
  for (const auto& tables : std::vector<std::vector<std::string>>{{"wide", "wide", "wide"}, {"wide", "wide", "wide", "wide"}}) {
    SCOPED_TRACE(tables.size() < 4 ? "sequential" : "parallel (merge)");
    TempDir dir;
    DumpRequest req = request(tables);
    req.path = (dir.path() / "d.sql").string();
    // The same table is listed several times and written out in full each time, so the dump grows
    // by about 1 MB for each mention.
    req.row_limit = 1000;
    std::ofstream(req.path, std::ios::binary) << "old";
    Recorder rec;
    Result<ExportResult> r = Error{"not run"};
    {
      // Two copies come to about 2 MB and fit; the third brings the total to about 3 MB and
      // crosses the limit. The limit holds for the whole process, so the block keeps it to this
      // one call, and the checks below run without it.
      FileSizeLimit limit(2'500'000);
      r = write_dump(pool_, req, cancel_, rec.sink());
    }
    ASSERT_FALSE(r.ok());
    // The message names the path the user asked for, although the write that failed went to a
    // private or part file.
    EXPECT_EQ(r.error(), "cannot write " + req.path + ": File too large (os error 27)");
    EXPECT_EQ(rec.count("finished"), 0u);
    EXPECT_EQ(test::slurp(req.path), "old");
    EXPECT_EQ(test::dir_names(dir.path()), std::vector<std::string>{"d.sql"}) << "private and part files removed";
  }
  {
    SCOPED_TRACE("the dump cannot be created");
    DumpRequest req = request({"t00"});
    req.path = (dir_.path() / "no" / "d.sql").string();
    Recorder rec;
    Result<ExportResult> r = dump(req, rec);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cannot create " + req.path + ": No such file or directory (os error 2)");
    // The target is opened before the first object is announced, so a path that cannot be created
    // produces no progress at all.
    EXPECT_TRUE(rec.got.empty());
  }
  {
    SCOPED_TRACE("a device is not replaced by a file");
    TempDir dir;
    // Following the link leads to a character device. A finished file moved over that device would
    // turn it into an ordinary file, so the export has to refuse before writing.
    fs::create_symlink("/dev/full", dir.path() / "d.sql");
    DumpRequest req = request({"t00"});
    req.path = (dir.path() / "d.sql").string();
    Recorder rec;
    Result<ExportResult> r = dump(req, rec);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cannot create " + req.path + ": Invalid argument (os error 22)");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

TEST_F(DumpWriterTest, RowLimitAndRoutineKinds) {
  DumpRequest req = request({"t00", "big"});
  req.routines = {{"nope", "EVENT"}};
  // No limit, zero and a negative limit all mean every row. Only a positive value cuts, here to 7
  // of the 30000 rows in big; t00 has a single row, so it cannot show the difference.
  for (std::optional<int64_t> limit : {std::optional<int64_t>(), std::optional<int64_t>(0), std::optional<int64_t>(-3),
                                       std::optional<int64_t>(7)}) {
    req.row_limit = limit;
    Recorder rec;
    Result<ExportResult> r = dump(req, rec);
    ASSERT_TRUE(r.ok());
    // Three objects run sequentially in the order t00, big, nope, two messages each, so index 3 is
    // the end of big and index 5 the end of nope.
    EXPECT_EQ(rec.got[3].rows, limit && *limit > 0 ? 7u : 30000u) << rec.got[3].status << ": " << rec.got[3].message;
    // The kind is spliced into SQL: only PROCEDURE and FUNCTION get there.
    EXPECT_EQ(rec.got[5].message, "unsupported object kind: EVENT");
    // The progress message carries the kind in lower case, while the error text keeps it as it was
    // given.
    EXPECT_EQ(rec.got[5].kind, "event");
  }
}

TEST_F(DumpWriterTest, ADefinitionIsReadAsItIsNowNotAsFirstRead) {
  admin_sql(std::string("USE ") + kDb + "; CREATE OR REPLACE VIEW vv AS SELECT 1 AS one;"
            "CREATE OR REPLACE TRIGGER tt BEFORE INSERT ON t00 FOR EACH ROW SET NEW.v = 'first';");
  DumpRequest req = request({"t00"});
  req.views = {"vv"};
  Recorder first;
  ASSERT_TRUE(dump(req, first).ok());
  EXPECT_NE(file().find("'first'"), std::string::npos);
  // Both definitions change while the connections stay open. A definition cached on a connection
  // would show up as the old text in the second dump.
  admin_sql(std::string("USE ") + kDb + "; CREATE OR REPLACE VIEW vv AS SELECT 2 AS two;"
            "DROP TRIGGER tt; CREATE TRIGGER tt BEFORE INSERT ON t00 FOR EACH ROW SET NEW.v = 'second';");
  // The same pool, so likely the same connections as the first dump.
  Recorder second;
  ASSERT_TRUE(dump(req, second).ok());
  const std::string text = file();
  // The server prints a view's body in its own form, with the alias in backticks, so the pattern
  // differs from what was typed above.
  EXPECT_NE(text.find("AS `two`"), std::string::npos) << text;
  EXPECT_NE(text.find("'second'"), std::string::npos) << text;
  // The trigger hangs on the shared t00 and would otherwise go into every later dump of that
  // table.
  admin_sql(std::string("USE ") + kDb + "; DROP VIEW vv; DROP TRIGGER tt;");
}

// An 8 MiB BLOB of random bytes (every byte value, invalid UTF-8) loads back
// through the mariadb client at the server's default max_allowed_packet of
// 16 MiB: its statement is about as long as the value, not twice as long.
TEST_F(DumpWriterTest, ALargeBinaryValueLoadsAtTheDefaultPacketLimit) {
  // 8192 pieces of 1024 bytes make 8,388,608 bytes. The session's group_concat_max_len must be
  // raised first, or the server would cut the joined value short.
  admin_sql(std::string("USE ") + kDb + "; DROP TABLE IF EXISTS blob8;"
            "CREATE TABLE blob8 (id INT PRIMARY KEY, b LONGBLOB, g GEOMETRY, vb VARBINARY(16));"
            "SET SESSION group_concat_max_len = 16777216;"
            "INSERT INTO blob8 SELECT 1, GROUP_CONCAT(RANDOM_BYTES(1024) SEPARATOR ''), "
            "ST_GeomFromText('POLYGON((0 0, 1 0, 1 1, 0 0))'), UNHEX('00FF0A0D5C27221A') FROM seq_1_to_8192;"
            "INSERT INTO blob8 VALUES (2, UNHEX('C328'), NULL, 0x27);");
  Pool pool = test::open_test_pool();
  // Confirms that the value was not cut; a shorter one would make the size and load checks below
  // prove little.
  ASSERT_EQ(test::text_rows(pool, kDb, "SELECT LENGTH(b) FROM blob8 WHERE id = 1")[0][0], "8388608");
  Recorder rec;
  Result<ExportResult> r = dump(request({"blob8"}), rec);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->done, 1u);
  // Allows 3 percent over the raw value, 8,640,266 bytes. Hex would need two characters for each
  // byte, 16,777,216, while escaping lengthens only the few byte values that need a backslash.
  EXPECT_LT(r->size, 8'388'608u * 103 / 100) << "escaped, not hex";
  admin_sql("DROP DATABASE IF EXISTS vdb_dump_w_load; CREATE DATABASE vdb_dump_w_load;");
  auto [status, out] = test::load_with_client(test::test_server(), "vdb_dump_w_load", dir_.path() / "d.sql");
  // The output is shortened because the client may quote the failing statement, which is millions
  // of bytes long here.
  EXPECT_EQ(status, 0) << out.substr(0, 2000);
  // Column 1 of the answer is the checksum and column 0 the table's name, which differs between
  // the two databases.
  EXPECT_EQ(test::text_rows(pool, "", "CHECKSUM TABLE vdb_dump_w_load.blob8")[0][1],
            test::text_rows(pool, "", std::string("CHECKSUM TABLE ") + kDb + ".blob8")[0][1]);
  admin_sql(std::string("USE ") + kDb + "; DROP TABLE blob8; DROP DATABASE vdb_dump_w_load;");
  pool.close();
}

// Money moves between two tables in transactions while the dump runs; the
// dump, taken by parallel readers, must hold exactly the money there is.
TEST_F(DumpWriterTest, ParallelReadersShareOneSnapshot) {
  admin_sql(std::string("USE ") + kDb + "; DROP TABLE IF EXISTS acct_a, acct_b;"
            "CREATE TABLE acct_a (id INT PRIMARY KEY, bal BIGINT) ENGINE=InnoDB;"
            "CREATE TABLE acct_b (id INT PRIMARY KEY, bal BIGINT) ENGINE=InnoDB;"
            "INSERT INTO acct_a SELECT seq, 1000 FROM seq_1_to_100;"
            "INSERT INTO acct_b SELECT seq, 1000 FROM seq_1_to_100;");
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> moves{0};
  std::thread mover([&] {
    Pool pool = test::open_test_pool();
    Result<PooledConnection> conn = pool.acquire();
    ASSERT_TRUE(conn.ok()) << conn.error();
    MYSQL* m = conn->mysql();
    ASSERT_EQ(mysql_select_db(m, kDb), 0);
    for (uint64_t i = 0; !stop.load(); ++i) {
      // Goes through the ids 1 to 100 in turn, taking 7 from one table and adding 7 to the same id
      // in the other. The grand total is the same after every commit.
      const std::string id = std::to_string(i % 100 + 1);
      if (mysql_query(m, "START TRANSACTION") != 0 ||
          mysql_query(m, ("UPDATE acct_a SET bal = bal - 7 WHERE id = " + id).c_str()) != 0 ||
          mysql_query(m, ("UPDATE acct_b SET bal = bal + 7 WHERE id = " + id).c_str()) != 0 ||
          mysql_query(m, "COMMIT") != 0) {
        ADD_FAILURE() << mysql_error_text(m);
        return;
      }
      // Counted only after the COMMIT, so the main thread's wait for 50 means 50 finished
      // transfers.
      ++moves;
    }
    // Overwriting the result destroys the connection it holds, which gives it back before the pool
    // is closed.
    conn = Error{"done"};
    pool.close();
  });
  while (moves.load() < 50) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Pool pool = test::open_test_pool();
  // acct_b starts only once a part job ended, well after acct_a.
  std::vector<std::string> tables = {"acct_a", "big", "t00", "t01", "t02", "t03", "t04", "t05", "acct_b"};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Recorder rec;
    Result<ExportResult> r = dump(request(tables), rec);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->done, tables.size());
    // The header note would mean the readers had separate snapshots, and then the sum below could
    // be wrong for a reason this test does not look for.
    EXPECT_EQ(file().find("-- Note:"), std::string::npos) << "the test account may hold commits back";
    admin_sql("DROP DATABASE IF EXISTS vdb_dump_w_load; CREATE DATABASE vdb_dump_w_load;");
    auto [status, out] = test::load_with_client(test::test_server(), "vdb_dump_w_load", dir_.path() / "d.sql");
    ASSERT_EQ(status, 0) << out;
    // 100 accounts of 1000 in each of two tables make 200000. If acct_b were read three commits
    // later than acct_a, its extra 21 would give 200021.
    EXPECT_EQ(test::text_rows(pool, "vdb_dump_w_load",
                              "SELECT (SELECT SUM(bal) FROM acct_a) + (SELECT SUM(bal) FROM acct_b)")[0][0],
              "200000");
  }
  stop = true;
  mover.join();
  // More moves than were waited for, so transfers did go on after the first dump could start.
  EXPECT_GT(moves.load(), 50u);
  admin_sql(std::string("USE ") + kDb + "; DROP TABLE acct_a, acct_b; DROP DATABASE vdb_dump_w_load;");
  pool.close();
}

// An account that may not hold commits back still gets its dump, and the
// header says the tables were not read in one snapshot.
TEST_F(DumpWriterTest, WithoutTheRightToHoldCommitsTheHeaderSaysSo) {
  ConnectionConfig ro = test::test_server();
  ro.user = "vdb_dump_ro";
  ro.password = "ro-pw";
  Result<Pool> limited = Pool::create(ro);
  ASSERT_TRUE(limited.ok()) << limited.error();
  Recorder rec;
  // Four tables, all readable by this account, so the parallel path is taken and nothing fails;
  // only the header differs.
  Result<ExportResult> r = write_dump(*limited, request({"t00", "t01", "t02", "t03"}), cancel_, rec.sink());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->done, 4u);
  const std::string text = file();
  EXPECT_NE(text.find("\n-- Note: the tables were read in separate transactions, not one snapshot"),
            std::string::npos)
      << text.substr(0, 600);
  EXPECT_NE(text.find("RELOAD"), std::string::npos);
  // The same account with a single table: the dump goes through one reader, so its rows come from
  // one transaction and no note is due.
  Recorder sequential;
  ASSERT_TRUE(write_dump(*limited, request({"t00"}), cancel_, sequential.sink()).ok());
  EXPECT_EQ(file().find("-- Note:"), std::string::npos) << "one reader needs no lock";
  limited->close();
}

// A table whose DEFAULT draws from a sequence loads only after the sequence:
// the dump puts sequences first, whatever order the list gave.
TEST_F(DumpWriterTest, SequencesComeBeforeTheTablesThatUseThem) {
  // NOCACHE matters: with a cache the server sets aside a block of values, and the stored next
  // value would jump past the 102 expected below.
  const std::string setup = std::string("USE ") + kDb +
                            "; DROP TABLE IF EXISTS uses_seq; DROP SEQUENCE IF EXISTS a_seq;"
                            "CREATE SEQUENCE a_seq START WITH 100 NOCACHE;"
                            "CREATE TABLE uses_seq (id INT PRIMARY KEY DEFAULT NEXTVAL(a_seq), v INT);"
                            "INSERT INTO uses_seq (v) VALUES (1), (2);";
  for (const bool ours : {false, true}) {
    SCOPED_TRACE(ours ? "our importer" : "the mariadb client");
    // Repeated for each loader, since loading and the extra insert at the end change both objects.
    admin_sql(setup);
    Recorder rec;
    Result<ExportResult> r = dump(request({"uses_seq", "a_seq"}), rec);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->done, 2u);
    // A sequence's definition is dumped in CREATE TABLE form, so both can be searched for alike.
    // Were a_seq absent, find would return npos, the largest value, and the comparison would fail.
    EXPECT_LT(file().find("CREATE TABLE `a_seq`"), file().find("CREATE TABLE `uses_seq`"));
    // The table's DEFAULT names the sequence with its database, so it loads
    // back into that database, emptied first.
    admin_sql(std::string("USE ") + kDb + "; DROP TABLE uses_seq; DROP SEQUENCE a_seq;");
    if (ours) {
      ImportRequest ireq;
      ireq.path = (dir_.path() / "d.sql").string();
      ireq.logs_dir = dir_.path() / "logs";
      ireq.cancel = std::make_shared<std::atomic<bool>>(false);
      ireq.db = kDb;
      std::vector<std::string> errors;
      Result<ImportResult> imported = run_import_executor(
          [&](const ImportProgress& p) {
            if (p.status == "error") errors.push_back(p.current + ": " + p.message);
          },
          pool_, ireq);
      ASSERT_TRUE(imported.ok()) << imported.error();
      // The import can return ok and still have failing statements, so the count and the collected
      // messages are checked as well.
      EXPECT_EQ(imported->failed, 0u);
      EXPECT_TRUE(errors.empty()) << errors[0];
    } else {
      auto [status, out] = test::load_with_client(test::test_server(), kDb, dir_.path() / "d.sql");
      ASSERT_EQ(status, 0) << out;
    }
    // Leaves out the id, so it must come from the restored sequence. Had that started again at
    // 100, this insert would hit a duplicate key.
    admin_sql(std::string("USE ") + kDb + "; INSERT INTO uses_seq (v) VALUES (3);");
    Pool pool = test::open_test_pool();
    EXPECT_EQ(test::text_rows(pool, kDb, "SELECT GROUP_CONCAT(id, ':', v ORDER BY v) FROM uses_seq")[0][0],
              "100:1,101:2,102:3")
        << "rows and the sequence's next value came back";
    pool.close();
  }
  admin_sql(std::string("USE ") + kDb + "; DROP TABLE uses_seq; DROP SEQUENCE a_seq;");
}

// A view or routine dropped after the dialog listed it fails with the
// server's error and leaves nothing of itself, on both paths.
TEST_F(DumpWriterTest, AMissingViewOrRoutineFailsAndWritesNothing) {
  for (const auto& tables : std::vector<std::vector<std::string>>{{"t00"}, {"t00", "t01", "t02"}}) {
    // The view and the routine count as objects too: 1 + 2 = 3 stays sequential, 3 + 2 = 5 uses
    // part jobs.
    SCOPED_TRACE(tables.size() + 2 < 4 ? "sequential" : "parallel");
    DumpRequest req = request(tables);
    req.views = {"gone_view"};
    req.routines = {{"gone_fn", "FUNCTION"}};
    Recorder rec;
    Result<ExportResult> r = dump(req, rec);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->failed, 2u);
    EXPECT_EQ(r->done, tables.size());
    std::vector<std::string> errors;
    for (const auto& p : rec.got) {
      if (p.status == "error") errors.push_back(p.current + ": " + p.message);
    }
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "gone_fn: error returned from database: 1305 (42000): FUNCTION gone_fn does not exist",
                          "gone_view: error returned from database: 1146 (42S02): Table 'vdb_dump_w.gone_view' "
                          "doesn't exist"}));
    const std::string text = file();
    // The shared prefix covers both names, so even a leftover DROP statement for either one would
    // be found.
    EXPECT_EQ(text.find("gone_"), std::string::npos) << text;
  }
}

// The tables' columns and triggers are read for the whole database when the
// export begins, and a table's CREATE text and rows in one query. A table
// dropped after that fails with the server's error, leaves nothing and does
// not upset the next table read on its connection; a trigger dropped after
// that is left out.
TEST_F(DumpWriterTest, ATableDroppedDuringTheExportFailsAlone) {
  // The raw name, as requests and progress messages carry it. In SQL the backtick inside it is
  // doubled, which gives `odd``name`.
  const std::string odd = "odd`name";
  const std::string setup =
      std::string("USE ") + kDb +
      "; DROP TABLE IF EXISTS `odd``name`, gone_t;"
      "CREATE TABLE gone_t (id INT); INSERT INTO gone_t VALUES (1);"
      "CREATE TABLE `odd``name` (id INT PRIMARY KEY, f FLOAT, g INT AS (id * 2) VIRTUAL, h INT INVISIBLE DEFAULT 7);"
      "INSERT INTO `odd``name` (id, f, h) VALUES (1, 0.1, 8);"
      "CREATE TRIGGER odd_trg BEFORE INSERT ON `odd``name` FOR EACH ROW SET NEW.h = NEW.h + 1;"
      "CREATE TRIGGER odd_gone BEFORE UPDATE ON `odd``name` FOR EACH ROW SET NEW.h = NEW.h + 2;";
  const std::vector<std::vector<std::string>> lists = {{"t00", "gone_t", odd},
                                                       {"t00", "t01", "t02", "t03", "gone_t", odd, "t04"}};
  for (const auto& tables : lists) {
    SCOPED_TRACE(tables.size() < 4 ? "sequential" : "parallel");
    admin_sql(setup);
    Recorder rec;
    // t00 heads both lists, so the drop comes early in the run, after the lists of columns and
    // triggers were read but before gone_t gets its turn.
    rec.on = [&](const ExportProgress& p) {
      if (p.status == "exporting" && p.current == "t00") {
        admin_sql("DROP TABLE " + std::string(kDb) + ".gone_t; DROP TRIGGER " + kDb + ".odd_gone");
      }
    };
    Result<ExportResult> r = dump(request(tables), rec);
    ASSERT_TRUE(r.ok()) << r.error();
    // Only the table counts as failed. The dropped trigger is left out without an error, and odd,
    // which it belonged to, still counts as done.
    EXPECT_EQ(r->failed, 1u);
    EXPECT_EQ(r->done, tables.size() - 1);
    std::vector<std::string> errors;
    for (const auto& p : rec.got) {
      if (p.status == "error") errors.push_back(p.current + ": " + p.message);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "gone_t: error returned from database: 1146 (42S02): Table 'vdb_dump_w.gone_t' doesn't exist"}));
    const std::string text = file();
    EXPECT_EQ(text.find("gone_t"), std::string::npos);
    EXPECT_NE(text.find("DROP TABLE IF EXISTS `odd``name`;\nCREATE TABLE `odd``name` ("), std::string::npos);
    // The virtual column g is left out because it cannot be inserted; h is included although it is
    // invisible and SELECT * would skip it. The FLOAT is written with enough digits to give back
    // the stored value. h is 8 and not 9 because the setup inserts the row before creating the
    // trigger that adds 1.
    EXPECT_NE(text.find("INSERT INTO `odd``name` (`id`, `f`, `h`) VALUES\n('1', '0.10000000149011612', '8');"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CREATE DEFINER="), std::string::npos);
    EXPECT_NE(text.find("TRIGGER odd_trg BEFORE INSERT ON `odd``name`"), std::string::npos) << text;
    EXPECT_EQ(text.find("odd_gone"), std::string::npos) << "a trigger dropped meanwhile is left out";
    // The others in list order (the pattern skips names with backticks).
    std::vector<std::string> others;
    for (const std::string& t : tables) {
      if (t != "gone_t" && t != odd) others.push_back(t);
    }
    EXPECT_EQ(tables_in_file(), others);
  }
  admin_sql(std::string("USE ") + kDb + "; DROP TABLE `odd``name`;");
}

// One Core connected to the test server, as the page drives it.
class ExportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto core = Core::start(dir_.path(), host_, 4);
    ASSERT_TRUE(core.ok()) << core.error();
    core_ = std::move(core).value();
  }
  // The pool is taken out under the lock and closed after the lock is released, so closing does
  // not hold up anyone waiting for slot_mu. The slot is empty when a test never connected.
  void TearDown() override {
    std::optional<Pool> pool;
    {
      std::lock_guard<std::mutex> lock(core_->state().slot_mu);
      pool.swap(core_->state().slot);
    }
    if (pool) pool->close();
  }
  // Puts a pool straight into the slot the commands read, without going through a connect command.
  void connect() {
    std::lock_guard<std::mutex> lock(core_->state().slot_mu);
    core_->state().slot = test::open_test_pool();
  }
  // The prefix folds success and failure into one string, so a single comparison checks both which
  // of them happened and its text.
  std::string run(const std::string& name, const Json& payload) {
    Result<std::string> r = core_->run_command(name, to_compact(payload));
    return r.ok() ? "ok:" + *r : "err:" + r.error();
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const std::string& c : host_.calls()) {
      // 21 is the length of the prefix tested above, so what remains is the JSON payload alone.
      if (c.starts_with("emit:export-progress:")) out.push_back(c.substr(21));
    }
    return out;
  }

  TempDir dir_;
  // Dumps go to a directory of their own, apart from the one given to Core, so a test can tell
  // where the failures log was put.
  TempDir out_;
  test::RecordingHost host_;
  // Declared last and so destroyed first, while the host it was started with and the directories
  // still exist.
  std::unique_ptr<Core> core_;
};

TEST_F(ExportCommandTest, EmptyExportAndNotConnected) {
  const std::string path = (out_.path() / "e.sql").string();
  Json args{{"db", "any"}, {"path", path}, {"tables", Json::array()}, {"views", Json::array()},
            {"routines", Json::array()}};
  // The connection is checked before the target is touched: no file, not even an empty one, and no
  // event.
  EXPECT_EQ(run("export_dump", args), "err:not connected");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(events().empty());

  connect();
  EXPECT_EQ(run("cancel_export", Json::object()), "ok:null");
  // With no objects the dump is just header and trailer. The database "any" need not exist, since
  // nothing is read from it.
  const std::string body = dump_header("any", 0) + dump_trailer();
  // A null limit is accepted and means the same as none.
  args["rowLimit"] = nullptr;
  EXPECT_EQ(run("export_dump", args),
            "ok:{\"size\":" + std::to_string(body.size()) +
                ",\"done\":0,\"failed\":0,\"total\":0,\"cancelled\":false,\"logPath\":null}")
      << "a cancel before the export started does not stop it";
  EXPECT_EQ(test::slurp(path), body);
  // Even an empty export sends its closing message, so the page learns that it ended.
  EXPECT_EQ(events(), std::vector<std::string>{
                          R"({"done":0,"total":0,"current":"","kind":"","rows":0,"status":"finished","message":""})"});
  EXPECT_FALSE(fs::exists(dir_.path() / "logs"));
  EXPECT_EQ(run("export_dump", Json{{"db", "x"}}), "err:invalid args `path` for command `export_dump`: command export_dump missing required key path");
}

TEST_F(ExportCommandTest, ExportsThroughTheCoreWithThrottledEvents) {
  admin_sql("DROP DATABASE IF EXISTS vdb_dump_c; CREATE DATABASE vdb_dump_c; USE vdb_dump_c;"
            "CREATE TABLE a (id INT); INSERT INTO a VALUES (1),(2),(3);"
            "CREATE TABLE b (id INT); CREATE VIEW v AS SELECT * FROM a;"
            "CREATE PROCEDURE p() SELECT 1;");
  connect();
  const std::string path = (out_.path() / "c.sql").string();
  // Five objects, so the parallel path runs and a merging message is due. "gone" does not exist
  // and supplies the one failure; a row limit of 0 still exports all three rows of a.
  Json args{{"db", "vdb_dump_c"}, {"path", path}, {"tables", {"a", "b", "gone"}}, {"views", {"v"}},
            {"routines", Json::array({Json{{"name", "p"}, {"kind", "PROCEDURE"}}})}, {"rowLimit", 0}};
  std::string answer = run("export_dump", args);
  ASSERT_TRUE(answer.starts_with("ok:")) << answer;
  Json result = Json::parse(answer.substr(3));
  EXPECT_EQ(result["done"], 4);
  EXPECT_EQ(result["failed"], 1);
  EXPECT_EQ(result["total"], 5);
  EXPECT_EQ(result["size"], fs::file_size(path));
  ASSERT_TRUE(result["logPath"].is_string());
  EXPECT_EQ(fs::path(result["logPath"].get<std::string>()).parent_path(), dir_.path() / "logs");
  // Errors, merging and the end always reach the page; the first message too.
  std::vector<std::string> statuses;
  // Events are throttled on the way to the page, so the number of exporting and done messages is
  // not fixed. The checks below cover only the ones that must get through.
  for (const std::string& e : events()) statuses.push_back(Json::parse(e)["status"]);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), "exporting");
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "error"), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "merging"), 1);
  EXPECT_EQ(statuses.back(), "finished");
  const std::string text = test::slurp(path);
  EXPECT_NE(text.find("INSERT INTO `a` (`id`) VALUES\n('1'),\n('2'),\n('3');\n"), std::string::npos);
  // Routines come before views.
  EXPECT_LT(text.find("DROP PROCEDURE IF EXISTS `p`;"), text.find("DROP VIEW IF EXISTS `v`;"));
  admin_sql("DROP DATABASE vdb_dump_c;");
}

}  // namespace
}  // namespace vdb
