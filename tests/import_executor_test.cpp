// The import executor and its commands against the real test server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/core.h"
#include "db/catalog_reads.h"
#include "db/import/executor.h"
#include "db/import/import_connections.h"
#include "db/run_statement.h"
#include "dump_test_support.h"
#include "test_support.h"
#include "types/json.h"

namespace vdb {
namespace {

// Named by process: several worktrees share the one test server.
const std::string kDb = "imp_t_" + std::to_string(getpid());
// Tests that need this second database create it themselves; SetUp and TearDown only drop it.
const std::string kOther = "imp_u_" + std::to_string(getpid());
const std::string kClient = "imp_w_" + std::to_string(getpid());  // what the mariadb client loads

// `text` with every "imp_t" / "imp_u" turned into this process's names.
std::string N(std::string text) {
  // The search resumes behind the inserted name because that name still holds the text looked for:
  // in process 42 "imp_t.d" becomes "imp_t_42.d", and searching from the same place again would
  // not end. For the same reason text may pass through N once only, since a second pass would give
  // "imp_t_42_42.d". value() applies N itself and import() does not, so queries go to value() with
  // the short names, and scripts that name a database go through N first.
  for (auto [from, to] : {std::pair<std::string, std::string>{"imp_t", kDb}, {"imp_u", kOther}, {"imp_w", kClient}}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// Gives each test an empty target database, an empty one for the mariadb client, a pool and a
// temporary directory. A test calls import(), then checks the counts of the result, the reports
// kept in progress_ and, through value(), what the server stored. Where the expected data is
// easier to produce than to write down, client_load() runs the same script through the client and
// expect_same_as_client() compares the two databases.
class ImportExecutor : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drops come first because a run that ended in std::abort leaves its databases behind, and
    // a later process can be given the same number.
    test::admin_sql(N("DROP DATABASE IF EXISTS imp_t; CREATE DATABASE imp_t; DROP DATABASE IF EXISTS imp_u;"
                      "DROP DATABASE IF EXISTS imp_w; CREATE DATABASE imp_w;"));
    pool_.emplace(test::open_test_pool());
  }
  void TearDown() override {
    // The pool is destroyed before the databases are dropped: a session still open with a lock on
    // a table would make DROP DATABASE wait.
    pool_.reset();
    test::admin_sql(N("DROP DATABASE IF EXISTS imp_t; DROP DATABASE IF EXISTS imp_u; DROP DATABASE IF EXISTS imp_w;"));
  }

  // Writes `script` to a file and imports it into `db`, recording progress.
  Result<ImportResult> import(const std::string& script, std::optional<std::string> db = kDb,
                              std::function<void(const ImportProgress&)> on_progress = {}) {
    std::string path = (dir_.path() / "script.sql").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the import opens it.
    std::ofstream(path, std::ios::binary) << script;
    ImportRequest req;
    req.path = path;
    // The directory is only named here, not created, which lets a test check that an import
    // without failures leaves none behind.
    req.logs_dir = dir_.path() / "logs";
    // The request shares the flag with the fixture, so a test can cancel from a callback or
    // another thread while the import runs. Nothing here clears it: a test that has set it must
    // store false before it imports again.
    req.cancel = cancel_;
    req.db = std::move(db);
    // Only the reports of the latest import are kept, so statuses() and progress_ never mix two
    // runs.
    progress_.clear();
    // A hang is a failure, not a stuck test run.
    auto run = std::async(std::launch::async, [&] {
      return run_import_executor(
          [&](const ImportProgress& p) {
            // The report is stored before the test's own callback sees it. The vector has no lock,
            // so this relies on reports being delivered one at a time, and tests read it after
            // import() has returned.
            progress_.push_back(p);
            if (on_progress) on_progress(p);
          },
          *pool_, req);
    });
    // Leaving this function with the import still running would not help: the destructor of a
    // future from std::async waits for its task, so the test would hang there instead. Ending the
    // process is the way out.
    if (run.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
      ADD_FAILURE() << "the import did not end";
      std::abort();
    }
    return run.get();
  }

  // The single value of `sql`, as text ("NULL" for NULL).
  std::string value(const std::string& sql) {
    // Errors and empty results come back as text, so a comparison with the expected value fails
    // with the server's message in the output and the caller needs no check of its own. A NULL
    // cell and a result without rows stay distinct.
    Result<CatalogRows> rows = fetch_all(*pool_, N(sql));
    if (!rows.ok()) return "error: " + rows.error();
    if (rows->rows.empty()) return "no rows";
    const auto& cell = rows->rows[0][0];
    return cell ? *cell : "NULL";
  }

  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const ImportProgress& p : progress_) out.push_back(p.status);
    return out;
  }

  // Loads `script` into imp_w with the mariadb client, going on past errors
  // as our import does; fails the test when the client cannot run.
  void client_load(const std::string& script) {
    std::filesystem::path path = dir_.path() / "client.sql";
    std::ofstream(path, std::ios::binary) << script;
    // The database is given on the command line, so a script without USE fills imp_w just as
    // import() fills imp_t.
    auto [status, output] = test::load_with_client(test::test_server(), kClient, path,
                                                   "--force --default-character-set=utf8mb4 --ssl-verify-server-cert=0");
    // The exit status is not checked, because some scripts hold a statement that is meant to fail,
    // such as the value too long for its column in the time zone test. Only output showing that
    // the client could not start or log in fails the test here.
    if (output.find("command not found") != std::string::npos || output.find("Access denied") != std::string::npos) {
      ADD_FAILURE() << output;
    }
  }

  // `sql` (with "DB" standing for the database) gives the same in imp_t as in imp_w.
  void expect_same_as_client(const std::string& sql) {
    // Puts the short database name in place of each "DB" and leaves the process number to value().
    // The match is plain text, so `sql` must not hold the capitals "DB" anywhere else, not even in
    // a literal or a column name.
    auto in = [&](const std::string& db) {
      std::string q = sql;
      for (size_t at = q.find("DB"); at != std::string::npos; at = q.find("DB", at + db.size())) q.replace(at, 2, db);
      return value(q);
    };
    EXPECT_EQ(in("imp_t"), in("imp_w")) << sql;
  }

  // Empty when the import wrote no log, so tests can append it to any assertion message.
  std::string log_text(const ImportResult& r) const {
    if (!r.log_path) return "";
    std::ifstream in(*r.log_path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Optional because it is opened in SetUp, after the databases exist, and because a test that
  // changes a global server variable opens it anew: a session keeps the values it started with.
  std::optional<Pool> pool_;
  test::TempDir dir_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<ImportProgress> progress_;
};

TEST_F(ImportExecutor, EmptyScriptFinishesWithNothing) {
  Result<ImportResult> r = import("");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->total, 0u);
  EXPECT_FALSE(r->log_path);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "logs"));
  // Exactly two reports: no statement report comes between them.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"start", "finished"}));
}

// Every CREATE is followed at once by rows for its table, so an INSERT that overtook its CREATE
// would fail with a missing table and show up in `failed`.
TEST_F(ImportExecutor, TablesComeBeforeTheirRowsAndRowsCountOnce) {
  std::string script;
  for (int t = 0; t < 6; ++t) {
    script += "DROP TABLE IF EXISTS `t" + std::to_string(t) + "`;\nCREATE TABLE `t" + std::to_string(t) +
              "` (id INT PRIMARY KEY, v VARCHAR(20));\n";
    for (int i = 0; i < 300; ++i) {
      // Odd tables use INSERT IGNORE, so both forms of the statement are loaded. All ids within a
      // table differ, so IGNORE drops nothing and the total is 6 * 300 = 1800 rows.
      script += std::string(t % 2 ? "INSERT IGNORE INTO" : "INSERT INTO") + " `t" + std::to_string(t) +
                "` VALUES (" + std::to_string(i) + ",'v" + std::to_string(i) + "');\n";
    }
  }
  // A blank statement at the end runs nothing, yet its bytes belong to the script: the last report
  // must still reach the full size.
  script += "  \n;\n";
  Result<ImportResult> r = import(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  EXPECT_EQ(r->rows_affected, 6u * 300);
  for (int t = 0; t < 6; ++t) EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.t" + std::to_string(t)), "300");
  EXPECT_EQ(statuses().front(), "start");
  EXPECT_EQ(statuses().back(), "finished");
  EXPECT_EQ(progress_.back().bytes_done, script.size());
  EXPECT_EQ(progress_.back().bytes_total, script.size());
}

TEST_F(ImportExecutor, ALargeScriptLoadsOverConnectionsThatJoinLate) {
  // Above 4 MiB: several data and DDL connections, most opened while it runs.
  std::string script;
  const std::string pad(80, 'p');
  for (int t = 0; t < 8; ++t) script += "CREATE TABLE w" + std::to_string(t) + " (id INT PRIMARY KEY, pad CHAR(80));\n";
  // Integer division spreads the rows evenly: ids 0 to 5999 go to w0, 6000 to 11999 to w1, and so
  // on up to w7. A statement is about 114 bytes long, which makes some 5.4 MB in all.
  for (int i = 0; i < 48'000; ++i) {
    script += "INSERT INTO w" + std::to_string(i / 6000) + " VALUES (" + std::to_string(i) + ",'" + pad + "');\n";
  }
  // Keeps the test honest when the script is changed: at 4 MiB or less the import gets a single
  // data connection, one byte more gives it four, as the ImportSizing test states.
  ASSERT_GT(script.size(), 4'194'304u);
  Result<ImportResult> r = import(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  EXPECT_EQ(r->rows_affected, 48'000u);
  // The comparison yields 1 for each table, so the sum counts tables. TABLE_ROWS is only an
  // estimate in InnoDB, which is why exact row counts are taken by the next query, from the first
  // and the last table.
  EXPECT_EQ(value("SELECT SUM(TABLE_ROWS >= 0) FROM information_schema.TABLES WHERE TABLE_SCHEMA='imp_t'"), "8");
  EXPECT_EQ(value("SELECT (SELECT COUNT(*) FROM imp_t.w0) + (SELECT COUNT(*) FROM imp_t.w7)"), "12000");
}

TEST_F(ImportExecutor, SmallInsertsOfSeveralTablesRunTogetherAndFailAlone) {
  // The reader cannot merge these (each table differs from the one before);
  // runs of them share a transaction, and the one bad row still fails alone.
  std::string script = "CREATE TABLE m0 (id INT PRIMARY KEY);\nCREATE TABLE m1 (id INT PRIMARY KEY);\n"
                       "CREATE TABLE m2 (id INT PRIMARY KEY);\n";
  // The table changes with every statement while the id grows every third one, so each table
  // receives ids 0 to 999. The extra row after i = 1500 repeats id 1 of m0, which came at i = 3,
  // and so lands in the middle of a long run of good rows.
  for (int i = 0; i < 3000; ++i) {
    script += "INSERT INTO m" + std::to_string(i % 3) + " VALUES (" + std::to_string(i / 3) + ");\n";
    if (i == 1500) script += "INSERT INTO m0 VALUES (1);\n";
  }
  Result<ImportResult> r = import(script);
  ASSERT_TRUE(r.ok()) << r.error();
  // Three CREATEs and 3000 rows are done. The bad row counts in `failed` alone, and its neighbours
  // from the same transaction must not be lost or counted twice.
  EXPECT_EQ(r->done, 3u + 3000);
  EXPECT_EQ(r->failed, 1u) << log_text(*r);
  EXPECT_EQ(r->rows_affected, 3000u);
  EXPECT_EQ(value("SELECT (SELECT COUNT(*) FROM imp_t.m0) + (SELECT COUNT(*) FROM imp_t.m1) + "
                  "(SELECT COUNT(*) FROM imp_t.m2)"),
            "3000");
  // The log must quote the one bad INSERT, not the run it travelled in. 1062 is the server's
  // duplicate key error.
  EXPECT_NE(log_text(*r).find("INSERT INTO m0 VALUES (1)\n-- error: error returned from database: 1062"),
            std::string::npos)
      << log_text(*r);
}

TEST_F(ImportExecutor, DropSkipsOnlyTablesThatNeitherExistNorWereCreated) {
  // `keep` is on the server before the import starts, so its DROP has to run; otherwise the
  // script's CREATE TABLE keep would fail because the table exists.
  test::admin_sql(N("CREATE TABLE imp_t.keep (a INT); INSERT INTO imp_t.keep VALUES (1);"));
  // The three cases differ in what is known of the table: `missing` was never there, `keep`
  // existed beforehand, and `made` is absent at the start but created by the script. Skipping the
  // DROP of `made` on the strength of what the server held at the start would break its second
  // CREATE.
  Result<ImportResult> r = import(
      "DROP TABLE IF EXISTS missing;\n"
      "DROP TABLE keep;\n"
      "CREATE TABLE keep (b INT);\n"
      "CREATE TABLE made (a INT);\n"
      "INSERT INTO made VALUES (1);\n"
      "DROP TABLE made;\n"
      "CREATE TABLE made (c INT);\n"
      "INSERT INTO made VALUES (2),(3);\n");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  // All eight statements count as done, the DROP of the absent table included.
  EXPECT_EQ(r->done, 8u);
  // Only the rows behind the second CREATE are left; the 1 written to the first `made` went with
  // that table.
  EXPECT_EQ(value("SELECT GROUP_CONCAT(c ORDER BY c) FROM imp_t.made"), "2,3");
  EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='imp_t' AND "
                  "TABLE_NAME='keep' AND COLUMN_NAME='b'"),
            "1");
}

TEST_F(ImportExecutor, RowErrorsAreRetriedRowByRowTableErrorsFailOnce) {
  // The three INSERTs into d have the same head and can travel as one batch, in which the second
  // row is a duplicate. The rows around it can only be kept by trying them singly. For `nowhere`
  // no row could succeed, so its three rows make one failure rather than three.
  Result<ImportResult> r = import(
      "CREATE TABLE d (id INT PRIMARY KEY);\n"
      "INSERT INTO d VALUES (1);\nINSERT INTO d VALUES (1);\nINSERT INTO d VALUES (2);\n"
      "INSERT INTO nowhere VALUES (1),(2),(3);\n");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->done, 3u);    // CREATE and two rows
  EXPECT_EQ(r->failed, 2u);  // the duplicate row and the whole batch into a missing table
  EXPECT_EQ(value("SELECT GROUP_CONCAT(id ORDER BY id) FROM imp_t.d"), "1,2");
  std::vector<std::string> errors;
  for (const ImportProgress& p : progress_) {
    if (p.status == "error") errors.push_back(p.current);
  }
  // The semicolon tells the two apart: a row tried on its own is reported without one, a batch
  // that failed as a whole is reported as it was sent.
  EXPECT_EQ(errors, (std::vector<std::string>{"INSERT INTO d VALUES (1)", "INSERT INTO nowhere VALUES (1),(2),(3);"}));
  std::string log = log_text(*r);
  // Searching backwards from position 0 matches at the very start or not at all, so this checks
  // the log's first words. The two escaped bytes are the middle dot in UTF-8.
  EXPECT_EQ(log.rfind("Import failures \xC2\xB7 file: ", 0), 0u) << log;
  EXPECT_NE(log.find("INSERT INTO d VALUES (1)\n-- error: error returned from database: 1062 (23000): Duplicate entry"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("-- error: error returned from database: 1146 (42S02)"), std::string::npos) << log;
}

TEST_F(ImportExecutor, CancelStopsAfterTheStatementInHand) {
  std::string script = "CREATE TABLE c (id INT);\n";
  for (int i = 0; i < 2000; ++i) script += "DO " + std::to_string(i) + ";\n";
  // The flag is set from within the import, at the first statement reported as "ok", so most of
  // the script is still ahead whatever the speed of the server.
  Result<ImportResult> r = import(script, kDb, [&](const ImportProgress& p) {
    if (p.status == "ok") cancel_->store(true);
  });
  cancel_->store(false);
  // A cancelled import is still a successful result, marked by `cancelled`, and not an error.
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->cancelled);
  // 2001 is the whole script, the CREATE and 2000 DO statements; reaching it would mean that the
  // cancel had no effect.
  EXPECT_LT(r->done, 2001u);
  EXPECT_EQ(statuses().back(), "cancelled");
}

// Sets a global server variable for one test and puts the old value back.
class GlobalSetting {
 public:
  // `value` is put into the SQL as it stands, so text must bring its own quotes, as "'+08:00'"
  // does, while a number goes in bare. The old value is read before the change. Only sessions
  // opened afterwards start with the new value, so a test whose pool must see it opens the pool
  // again.
  GlobalSetting(const std::string& name, const std::string& value) : name_(name) {
    Pool pool = test::open_test_pool();
    Result<CatalogRows> old = fetch_all(pool, "SELECT @@GLOBAL." + name);
    if (old.ok() && !old->rows.empty() && old->rows[0][0]) old_ = *old->rows[0][0];
    test::admin_sql("SET GLOBAL " + name + " = " + value);
  }
  ~GlobalSetting() {
    // The old value was read as text and has to go back in the right form: numeric variables do
    // not accept a quoted string, and text needs quotes. "16777216" is written bare, "SYSTEM" and
    // "+08:00" are quoted.
    const bool number = !old_.empty() && old_.find_first_not_of("0123456789") == std::string::npos;
    test::admin_sql("SET GLOBAL " + name_ + " = " + (number ? old_ : "'" + old_ + "'"));
  }

 private:
  std::string name_;
  std::string old_;
};

// Every byte escaped as mariadb-dump writes strings without --hex-blob.
std::string dump_escaped(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    // Only the bytes listed are escaped. Bytes from 0x80 up pass through raw, so the result is in
    // general not valid UTF-8. '\032' is octal for 0x1A, which is written as \Z.
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\032': out += "\\Z"; break;
      default: out += c;
    }
  }
  return out;
}

TEST_F(ImportExecutor, ScriptBytesLoadAsTheClientLoadsThem) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Row 1 holds every byte value, row 3 the same bytes in reverse so that each has other
  // neighbours, and row 2 raw bytes without an introducer and with line breaks inside the literal.
  // After SET NAMES latin1 the single byte E9 is a letter, and a reader that took the script for
  // UTF-8 would spoil it.
  std::string script =
      "CREATE TABLE bin (id INT PRIMARY KEY, b BLOB);\n"
      "INSERT INTO bin VALUES (1,_binary '" + dump_escaped(all) + "');\n"
      "INSERT INTO bin VALUES (2,'\xFF\xD8\xFF\xE0 a raw\r\nbreak\r');\n"
      "INSERT INTO bin VALUES (3,_binary '" + dump_escaped(std::string(all.rbegin(), all.rend())) + "');\n"
      "SET NAMES latin1;\n"
      "CREATE TABLE lat (id INT PRIMARY KEY, s VARCHAR(20)) CHARACTER SET latin1;\n"
      "INSERT INTO lat VALUES (1,'caf\xE9 \xA3 \xFC');\n"
      "INSERT INTO lat VALUES (2,'\xC0 la');\n";
  Result<ImportResult> r = import(script);
  client_load(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  // Two counts joined as text: "3" rows in bin and "2" in lat give "32".
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.bin") + value("SELECT COUNT(*) FROM imp_t.lat"), "32");
  // The expected bytes are sent as hex digits, so the check does not depend on how this query
  // itself would be escaped or converted.
  EXPECT_EQ(value("SELECT HEX(b) = HEX(UNHEX('" + [&] {
              static const char* digits = "0123456789ABCDEF";
              std::string h;
              for (unsigned char c : all) h += std::string{digits[c >> 4], digits[c & 15]};
              return h;
            }() + "')) FROM imp_t.bin WHERE id = 1"),
            "1");
  EXPECT_EQ(value("SELECT HEX(s) FROM imp_t.lat WHERE id = 1"), "636166E920A320FC");
  for (const char* sql : {"SELECT GROUP_CONCAT(MD5(b) ORDER BY id) FROM DB.bin",
                          "SELECT GROUP_CONCAT(HEX(s) ORDER BY id) FROM DB.lat"}) {
    expect_same_as_client(sql);
  }
}

TEST_F(ImportExecutor, SessionsStartWithTheServersTimeZoneAndSqlMode) {
  // With a server zone other than UTC, a session that did not start in the server's zone would
  // store timestamps eight hours off.
  GlobalSetting zone("time_zone", "'+08:00'");
  std::string script =
      "CREATE TABLE tz (id INT PRIMARY KEY, ts TIMESTAMP NULL, s VARCHAR(3), ai INT);\n"
      "INSERT INTO tz VALUES (1,'2023-11-15 06:13:20','abc',1);\n"
      "INSERT INTO tz VALUES (2,'2023-11-15 06:13:20','abcd',2);\n"
      "INSERT INTO tz VALUES (3,'2023-11-15 14:13:20','x',3);\n"
      "CREATE TABLE ai (id INT AUTO_INCREMENT PRIMARY KEY, v INT);\n"
      "INSERT INTO ai VALUES (0,1);\nINSERT INTO ai VALUES (5,2);\n"
      "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
      "CREATE TABLE az (id INT AUTO_INCREMENT PRIMARY KEY, v INT);\n"
      "INSERT INTO az VALUES (0,1);\nINSERT INTO az VALUES (5,2);\n"
      "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n";
  Result<ImportResult> r = import(script);
  client_load(script);
  ASSERT_TRUE(r.ok()) << r.error();
  // The value too long for its column is refused, as the client's strict session does.
  EXPECT_EQ(r->failed, 1u) << log_text(*r);
  // UNIX_TIMESTAMP reads the stored instant, so the zone of the reading session does not matter.
  // 06:13:20 at +08:00 is 22:13:20 UTC the day before, or 1700000000, and row 3 is eight hours
  // (28800 seconds) later. Row 2 is absent because 'abcd' does not fit VARCHAR(3).
  EXPECT_EQ(value("SELECT GROUP_CONCAT(UNIX_TIMESTAMP(ts) ORDER BY id) FROM imp_t.tz"), "1700000000,1700028800");
  // In the default mode an AUTO_INCREMENT column turns 0 into the next number, here 1. Under
  // NO_AUTO_VALUE_ON_ZERO, in force when `az` is filled, the 0 is stored as it is. A mode change
  // that reached the rows too early or too late would show in one of the two lists.
  EXPECT_EQ(value("SELECT GROUP_CONCAT(id ORDER BY id) FROM imp_t.ai"), "1,5");
  EXPECT_EQ(value("SELECT GROUP_CONCAT(id ORDER BY id) FROM imp_t.az"), "0,5");
  for (const char* sql : {"SELECT GROUP_CONCAT(id, ':', UNIX_TIMESTAMP(ts), ':', s ORDER BY id) FROM DB.tz",
                          "SELECT GROUP_CONCAT(id ORDER BY id) FROM DB.ai",
                          "SELECT GROUP_CONCAT(id ORDER BY id) FROM DB.az"}) {
    expect_same_as_client(sql);
  }
}

TEST_F(ImportExecutor, ReplacingStatementsWaitForTheRowsBefore) {
  std::string script = "CREATE TABLE r (id INT PRIMARY KEY, s VARCHAR(20));\nCREATE VIEW rv AS SELECT * FROM r;\n";
  // Enough rows that many are still on their way when the replacing statements are read. A trigger
  // created early would mark some of them, and a snapshot taken early would count fewer than
  // 60000.
  for (int i = 0; i < 60000; ++i) script += "INSERT INTO r VALUES (" + std::to_string(i) + ",'plain');\n";
  script +=
      "CREATE OR REPLACE TRIGGER r_bi BEFORE INSERT ON r FOR EACH ROW SET NEW.s = 'TRIGGERED';\n"
      "CREATE OR REPLACE TABLE snap AS SELECT COUNT(*) AS n FROM r;\n"
      "CREATE OR REPLACE VIEW counted AS SELECT COUNT(*) AS n FROM r;\n";
  // These rows reach r through the view rv, so the trigger on r must mark them. The statement
  // after them leaves rv with a single column, and an INSERT of two values that ran later than
  // that would fail.
  for (int i = 0; i < 100; ++i) script += "INSERT INTO rv VALUES (" + std::to_string(100000 + i) + ",'view');\n";
  script += "CREATE OR REPLACE VIEW rv AS SELECT id FROM r WHERE id < 0;\n";
  Result<ImportResult> r = import(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  // Exactly the 100 rows written after the trigger are marked, none of the 60000 before it.
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.r WHERE s = 'TRIGGERED'"), "100");
  EXPECT_EQ(value("SELECT n FROM imp_t.snap"), "60000");
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.r"), "60100");
}

TEST_F(ImportExecutor, UserVariablesSeeTheScriptsSession) {
  // User variables belong to one session, so every statement that sets or reads one has to see the
  // same values in script order. The rows go 1 and 20, then @m + 1 = 21, then 43, then 5; that
  // makes five rows, so @w is 5 and the last value is 105.
  std::string script =
      "CREATE TABLE r (n INT);\n"
      "INSERT INTO r VALUES (1),(20);\n"
      "SELECT MAX(n) INTO @m FROM r;\n"
      "INSERT INTO r VALUES (@m+1);\n"
      "SELECT @v := 43;\n"
      "INSERT INTO r VALUES (@v);\n"
      "INSERT INTO r VALUES (5);\n"
      "SET @w = (SELECT COUNT(*) FROM r);\n"
      "INSERT INTO r VALUES (@w + 100);\n";
  Result<ImportResult> r = import(script);
  client_load(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  EXPECT_EQ(value("SELECT GROUP_CONCAT(n ORDER BY n) FROM imp_t.r"), "1,5,20,21,43,105");
  expect_same_as_client("SELECT GROUP_CONCAT(n ORDER BY n) FROM DB.r");
}

TEST_F(ImportExecutor, ALostConnectionIsReplacedAndItsBatchRunAgain) {
  // A statement over max_allowed_packet makes the server drop the connection.
  GlobalSetting packet("max_allowed_packet", "65536");
  pool_.emplace(test::open_test_pool());  // connections that see the new limit
  std::string script = "CREATE TABLE big (id INT PRIMARY KEY, s TEXT);\n";
  for (int t = 1; t <= 5; ++t) script += "CREATE TABLE o" + std::to_string(t) + " (id INT, ts TIMESTAMP NULL);\n";
  script += "SET time_zone = '+03:00';\nINSERT INTO big VALUES ";
  // One statement of 100 rows with 1000 characters each comes to about 100 kB and is over the
  // limit, though each of its rows fits. They can only arrive in smaller statements.
  for (int i = 1; i <= 100; ++i) script += (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ",'" + std::string(1000, 'x') + "')";
  // At 70000 characters this row exceeds the limit even when it is sent alone.
  script += ";\nINSERT INTO big VALUES (1000,'" + std::string(70000, 'y') + "');\n";
  for (int t = 1; t <= 5; ++t) {
    script += "INSERT INTO o" + std::to_string(t) + " VALUES (1,'2023-11-14 22:13:20'),(2,NULL);\n";
  }
  Result<ImportResult> r = import(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 1u) << log_text(*r);  // only the row that is too large alone
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.big"), "100");
  // The replacing connection replayed the script's session (its time zone).
  for (int t = 1; t <= 5; ++t) {
    // Both rows are there, and MAX passes over the NULL. 22:13:20 at +03:00 is 19:13:20 UTC, three
    // hours before 1700000000, hence 1699989200. A replacing connection left in the server's own
    // zone would generally store another instant.
    EXPECT_EQ(value("SELECT CONCAT(COUNT(*), ':', MAX(UNIX_TIMESTAMP(ts))) FROM imp_t.o" + std::to_string(t)),
              "2:1699989200");
  }
}

TEST_F(ImportExecutor, CancelEndsStatementsWaitingForALock) {
  test::admin_sql(N("CREATE TABLE imp_t.lk (id INT PRIMARY KEY, v INT); INSERT INTO imp_t.lk VALUES (1, 1);"));
  // One script waits for the lock in an UPDATE, the other in a plain INSERT of rows; a cancel has
  // to end both kinds of wait.
  for (const char* script : {"UPDATE lk SET v = 2;\nDO 1;\n", "INSERT INTO lk VALUES (2, 2);\nDO 1;\n"}) {
    Result<PooledConnection> holder = pool_->acquire();
    ASSERT_TRUE(holder.ok());
    // Taken on a connection of its own and kept until after the import, so the script's first
    // statement cannot finish by itself.
    ASSERT_TRUE(run_plain_text(*holder, N("LOCK TABLES imp_t.lk WRITE")).ok());
    cancel_->store(false);
    // The pause lets the import get as far as waiting for the lock before the flag is set.
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      cancel_->store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    Result<ImportResult> r = import(script);
    const auto took = std::chrono::steady_clock::now() - started;
    // Joined before any assertion can leave the test, since destroying a joinable thread ends the
    // process.
    stopper.join();
    (void)run_plain_text(*holder, "UNLOCK TABLES");
    cancel_->store(false);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->cancelled) << script;
    // The bound leaves room for the 1.5 seconds before the cancel and for a slow server, but not
    // for an import that waits until the 90 second limit.
    EXPECT_LT(took, std::chrono::seconds(8)) << script;
    // Neither the UPDATE nor the INSERT took effect. The lock has to be given up before this
    // query, because a WRITE lock keeps other sessions from reading as well.
    EXPECT_EQ(value("SELECT GROUP_CONCAT(id, ':', v) FROM imp_t.lk"), "1:1") << script;
  }
}

TEST_F(ImportExecutor, SessionStatementsReachEveryConnection) {
  // No target database: the script's USE decides, also for the rows that
  // data connections write; its time zone applies to them as well.
  test::admin_sql(N("CREATE DATABASE imp_u;"));
  // The script goes through N because it names a database and import() passes it on unchanged. The
  // zone is saved in a user variable and restored at the end, so a connection that runs the last
  // SET must also have run the first one.
  Result<ImportResult> r = import(N("/*!40101 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\n"
                                    "/*!40103 SET TIME_ZONE='+05:00' */;\n"
                                    "USE `imp_u`;\n"
                                    "CREATE TABLE z (id INT, ts TIMESTAMP NULL);\n"
                                    "INSERT INTO z VALUES (1,'2020-01-01 10:00:00');\n"
                                    "INSERT INTO z VALUES (2,'2020-01-01 11:00:00');\n"
                                    "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"),
                                  std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  // 10:00 at +05:00 is 05:00 UTC, or 1577854800, and the second row is an hour later. Rows written
  // after the zone was restored, or on a connection that missed the SET, would be off.
  EXPECT_EQ(value("SELECT GROUP_CONCAT(UNIX_TIMESTAMP(ts) ORDER BY id) FROM imp_u.z"), "1577854800,1577858400");
}

TEST_F(ImportExecutor, StatementsThatReadTablesWaitForTheRowsBefore) {
  std::string script = "CREATE TABLE a (id INT PRIMARY KEY);\nCREATE TABLE b (id INT PRIMARY KEY, n INT);\n";
  for (int i = 0; i < 500; ++i) script += "INSERT INTO a VALUES (" + std::to_string(i) + ");\n";
  // Each of these reads table a and must see all 500 rows. The first ON DUPLICATE KEY statement
  // only adds row 1000 with n = 0; the second finds that row and sets n to the count. The last
  // statement copies the table.
  script +=
      "INSERT INTO b SELECT id, 0 FROM a;\n"
      "INSERT INTO b VALUES (1000, 0) ON DUPLICATE KEY UPDATE n = (SELECT COUNT(*) FROM a);\n"
      "INSERT INTO b VALUES (1000, 0) ON DUPLICATE KEY UPDATE n = (SELECT COUNT(*) FROM a);\n"
      "CREATE TABLE c AS SELECT * FROM a;\n";
  Result<ImportResult> r = import(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  // 500 copied rows and the one with id 1000.
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.b"), "501");
  EXPECT_EQ(value("SELECT n FROM imp_t.b WHERE id = 1000"), "500");
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.c"), "500");
}

TEST_F(ImportExecutor, ADeadlockRollbackRunsTheBatchAgain) {
  // The first insert into dl fails as a deadlock would; the sequence is not
  // transactional, so the next attempt passes.
  test::admin_sql(N("CREATE SEQUENCE imp_t.s; CREATE TABLE imp_t.dl (id INT PRIMARY KEY);"
                    "CREATE TRIGGER imp_t.tr BEFORE INSERT ON imp_t.dl FOR EACH ROW "
                    "IF NEXTVAL(imp_t.s) = 1 THEN SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, "
                    "MESSAGE_TEXT = 'Deadlock found when trying to get lock'; END IF;"));
  Result<ImportResult> r = import("\nINSERT INTO dl VALUES (1);\nINSERT INTO dl VALUES (2);\nINSERT INTO dl VALUES (3);\n");
  ASSERT_TRUE(r.ok()) << r.error();
  // A deadlock undoes the whole transaction, so the batch has to run again from its first row.
  // Neither the failed attempt nor any of the three rows may be counted as a failure.
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.dl"), "3");
}

TEST_F(ImportExecutor, TriggersAndProceduresWithDelimiters) {
  // The bodies contain semicolons that must not end the statement while another delimiter is in
  // force. One delimiter follows a space and the other stands right behind END. CALL comes after
  // the delimiter is back to a semicolon and needs table, trigger and procedure all in place.
  Result<ImportResult> r = import(
      "CREATE TABLE tg (id INT, doubled INT);\n"
      "DELIMITER ;;\n"
      "CREATE TRIGGER tg_bi BEFORE INSERT ON tg FOR EACH ROW BEGIN\n  SET NEW.doubled = NEW.id * 2;\nEND ;;\n"
      "DELIMITER $$\n"
      "CREATE PROCEDURE fill(IN n INT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  WHILE i < n DO\n"
      "    INSERT INTO tg (id) VALUES (i);\n    SET i = i + 1;\n  END WHILE;\nEND$$\n"
      "DELIMITER ;\n"
      "CALL fill(4);\n");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  // The procedure inserts 0 to 3 and the trigger doubles each: 0 + 2 + 4 + 6 = 12.
  EXPECT_EQ(value("SELECT SUM(doubled) FROM imp_t.tg"), "12");
}

TEST_F(ImportExecutor, OpensTheScriptBeforeAnythingElse) {
  // The request is built by hand because import() would create the file.
  ImportRequest req;
  req.path = (dir_.path() / "missing.sql").string();
  req.logs_dir = dir_.path() / "logs";
  req.cancel = cancel_;
  Result<ImportResult> r = run_import_executor([&](const ImportProgress& p) { progress_.push_back(p); }, *pool_, req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  // Not even the "start" report is sent when the script cannot be opened.
  EXPECT_TRUE(progress_.empty());
}

// The mariadb-dump output of a database in `path`; fails the test on error.
void mariadb_dump(const std::string& db, const std::string& path, const std::string& extra = "") {
  ConnectionConfig c = test::test_server();
  // --no-defaults has to be the first option, where MariaDB's programs expect it; it keeps option
  // files on the machine from changing the dump. Errors go to a file of their own, so they cannot
  // end up among the SQL and can be shown when the command fails.
  std::string cmd = "mariadb-dump --no-defaults --host=" + c.host + " --port=" + std::to_string(c.port) +
                    " --user=" + c.user + " --password='" + c.password +
                    "' --routines --triggers --skip-ssl-verify-server-cert " + extra + " " + db + " > '" + path +
                    "' 2>" + path + ".err";
  if (std::system(cmd.c_str()) != 0) {
    std::ifstream err(path + ".err");
    ADD_FAILURE() << "mariadb-dump failed: " << std::string(std::istreambuf_iterator<char>(err), {});
  }
}

TEST_F(ImportExecutor, AMariadbDumpImportsCompletelyWithoutHanging) {
  // Everything a plain dump holds: LOCK TABLES around the data, DISABLE KEYS,
  // version-comment SETs (time zone, sql_mode with NO_AUTO_VALUE_ON_ZERO), a
  // trigger and a procedure between DELIMITER lines, a view, a foreign key.
  std::string fixture = N(
      "CREATE TABLE imp_u.parent (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), ts TIMESTAMP NULL, "
      "  amount DECIMAL(10,2), note TEXT);"
      "CREATE TABLE imp_u.child (id INT PRIMARY KEY, parent_id INT, doubled INT, "
      "  FOREIGN KEY (parent_id) REFERENCES imp_u.parent (id));"
      "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO'); SET time_zone = '+03:00';"
      "INSERT INTO imp_u.parent VALUES (0,'zero','2021-06-01 12:00:00',1.50,'semi;colon'),"
      "  (1,'o''ne','2021-06-01 13:00:00',NULL,'line\\nbreak'),(2,'two',NULL,-3.25,'\\'quoted\\'');"
      "USE imp_u;"
      "CREATE TRIGGER child_bi BEFORE INSERT ON child FOR EACH ROW SET NEW.doubled = NEW.id * 2;"
      "CREATE PROCEDURE count_children(OUT n INT) BEGIN SELECT COUNT(*) INTO n FROM child; END;"
      "CREATE VIEW named AS SELECT p.name, c.id FROM parent p JOIN child c ON c.parent_id = p.id;");
  // Child i belongs to parent i % 3, so each parent has 1000 children and the view that joins the
  // two tables has one row per child. The name comes from kOther directly, as this text does not
  // go through N.
  std::string rows = "INSERT INTO " + kOther + ".child (id, parent_id) VALUES ";
  for (int i = 0; i < 3000; ++i) rows += (i ? "," : "") + std::string("(") + std::to_string(i) + "," + std::to_string(i % 3) + ")";
  // `fixture` has been through N already, so only the new text is passed to it here.
  test::admin_sql(N("CREATE DATABASE imp_u;") + fixture + rows + ";");
  std::string dump = (dir_.path() / "dump.sql").string();
  mariadb_dump(kOther, dump);
  std::ifstream in(dump);
  std::string script((std::istreambuf_iterator<char>(in)), {});
  // Guards the premise of the test: a dump without LOCK TABLES would not exercise the case that
  // could hang.
  ASSERT_NE(script.find("LOCK TABLES"), std::string::npos);

  Result<ImportResult> r = import(script);  // into imp_t, a database of another name
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  for (const char* table : {"parent", "child"}) {
    EXPECT_EQ(value(std::string("CHECKSUM TABLE imp_t.") + table + " EXTENDED").empty(), false);
    Result<CatalogRows> a = fetch_all(*pool_, N(std::string("CHECKSUM TABLE imp_u.") + table + " EXTENDED"));
    Result<CatalogRows> b = fetch_all(*pool_, N(std::string("CHECKSUM TABLE imp_t.") + table + " EXTENDED"));
    ASSERT_TRUE(a.ok() && b.ok());
    // The first column of CHECKSUM TABLE is the table's name, which differs between the databases;
    // the second is the checksum of the rows.
    EXPECT_EQ(a->rows[0][1], b->rows[0][1]) << table;
  }
  // Parent 0 keeps its id only if the dump's sql_mode reached the session that wrote the row;
  // otherwise the column would have numbered it itself.
  EXPECT_EQ(value("SELECT GROUP_CONCAT(id ORDER BY id) FROM imp_t.parent"), "0,1,2");
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.named"), "3000");
  EXPECT_EQ(value("SELECT SUM(doubled) FROM imp_t.child"), value("SELECT SUM(doubled) FROM imp_u.child"));
  EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA='imp_t'"), "1");
  EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='imp_t'"), "1");
  // The dump's own time zone applied to the rows the data connections wrote.
  EXPECT_EQ(value("SELECT GROUP_CONCAT(UNIX_TIMESTAMP(ts) ORDER BY id) FROM imp_t.parent"),
            value("SELECT GROUP_CONCAT(UNIX_TIMESTAMP(ts) ORDER BY id) FROM imp_u.parent"));
}

TEST_F(ImportExecutor, MariadbDumpsOfBytesTimesAndLatin1LoadAsWithTheClient) {
  // On a server whose zone is not UTC, so that a dump without its own SET
  // TIME_ZONE (--skip-tz-utc) shows whether sessions start in the server's zone.
  GlobalSetting zone("time_zone", "'+08:00'");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string hex;
  for (unsigned char c : all) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
  test::admin_sql(N(
      "CREATE DATABASE imp_u; CREATE TABLE imp_u.m (id INT PRIMARY KEY, b BLOB, vb VARBINARY(32), ts TIMESTAMP NULL, "
      "  l VARCHAR(20) CHARACTER SET latin1);"
      "INSERT INTO imp_u.m VALUES (1, UNHEX('" + hex + "'), UNHEX('00FF0D0A1A5C27'), FROM_UNIXTIME(1700000000), "
      "  CONVERT(_utf8mb4 'caf\u00e9 \u00a3' USING latin1)),"
      "  (2, REVERSE(UNHEX('" + hex + "')), 0x80, FROM_UNIXTIME(1600000000), 'plain'),"
      "  (3, NULL, '', NULL, NULL);"));
  // Takes a full database name such as kDb and therefore goes to fetch_all directly: value() would
  // add the process number a second time.
  auto checksum = [&](const std::string& db) {
    Result<CatalogRows> rows = fetch_all(*pool_, "CHECKSUM TABLE " + db + ".m EXTENDED");
    if (!rows.ok() || rows->rows.empty() || !rows->rows[0][1]) return std::string("none");
    return *rows->rows[0][1];
  };
  const std::string source = checksum(kOther);
  for (const char* options : {"", "--hex-blob", "--skip-tz-utc", "--hex-blob --skip-tz-utc"}) {
    // Both targets start empty for each set of options, so rows of an earlier round cannot hide a
    // failed load.
    test::admin_sql(N("DROP DATABASE imp_t; CREATE DATABASE imp_t; DROP DATABASE imp_w; CREATE DATABASE imp_w;"));
    std::string dump = (dir_.path() / "dump.sql").string();
    mariadb_dump(kOther, dump, options);
    std::string script = test::slurp(dump);
    Result<ImportResult> r = import(script);
    client_load(script);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->failed, 0u) << options << log_text(*r);
    // One checksum of the source serves every round, since the dump options change how values are
    // written and not what they are.
    EXPECT_EQ(checksum(kDb), source) << options;
    EXPECT_EQ(checksum(kClient), source) << options;
    // GROUP_CONCAT leaves out NULL, so row 3 does not appear.
    EXPECT_EQ(value("SELECT GROUP_CONCAT(UNIX_TIMESTAMP(ts) ORDER BY id) FROM imp_t.m"), "1700000000,1600000000")
        << options;
  }
}

TEST_F(ImportExecutor, BlockRowsOfBytesAndTextLoadAsWithTheClient) {
  // A table block whose INSERTs alternate between rows that may go in a binary
  // session (ASCII text, any bytes into BLOB and VARBINARY) and rows that must
  // not (UTF-8 text for latin1 and utf8mb4 columns, an ENUM value), then a
  // second block after the script turns to latin1: every value is what the
  // mariadb client stores from the same script.
  std::string bytes;
  // Every byte value once, 256 in all, which the length checks below count on.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    switch (c) {  // as mariadb-dump escapes a string
      case '\0': bytes += "\\0"; break;
      case '\n': bytes += "\\n"; break;
      case '\r': bytes += "\\r"; break;
      case '\\': bytes += "\\\\"; break;
      case '\'': bytes += "\\'"; break;
      case '"': bytes += "\\\""; break;
      case '\x1A': bytes += "\\Z"; break;
      default: bytes += c;
    }
  }
  // The table's default character set is latin1 while column u is utf8mb4 and the ENUM has a
  // member outside ASCII, so the same script bytes must be converted differently from column to
  // column, and not at all for the BLOB and VARBINARY ones.
  const std::string block_head =
      "DROP TABLE IF EXISTS `m`;\nCREATE TABLE `m` (\n  `id` int NOT NULL,\n  `b` blob,\n  `l` varchar(20) DEFAULT NULL,\n"
      "  `u` varchar(20) CHARACTER SET utf8mb4 DEFAULT NULL,\n  `e` enum('a','\xC3\xA9') DEFAULT NULL,\n"
      "  `vb` varbinary(300) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=latin1;\n"
      "LOCK TABLES `m` WRITE;\n/*!40000 ALTER TABLE `m` DISABLE KEYS */;\n";
  const std::string block_tail = "/*!40000 ALTER TABLE `m` ENABLE KEYS */;\nUNLOCK TABLES;\n";
  // Each INSERT has a head of its own, so that none is merged with another.
  std::string script = "/*!40101 SET NAMES utf8mb4 */;\n" + block_head +
                       "INSERT INTO `m` VALUES (1,'" + bytes + "','plain','plain','a','" + bytes + "');\n"
                       "INSERT INTO `m` (`id`, `b`, `l`, `u`, `e`) VALUES (2,'x','caf\xC3\xA9','\xF0\x9F\x98\x80',"
                       "'\xC3\xA9');\n"
                       "REPLACE INTO `m` VALUES (3,'" + bytes + "','q','q','a',NULL);\n"
                       "INSERT INTO `m` (`vb`, `id`, `l`) VALUES ('" + bytes + "',4,'\xC2\xA3');\n"
                       "INSERT IGNORE INTO `m` VALUES (5,'\xC3\xA9','a','b','a','\xC3\xA9');\n"
                       // As our own dumps write bytes: _binary literals, here also into text.
                       "INSERT INTO `m` (`id`, `l`, `b`) VALUES (6,_binary 'caf\xE9',_binary '" + bytes + "');\n" +
                       block_tail +
                       "/*!40101 SET NAMES latin1 */;\n"
                       "DROP TABLE IF EXISTS `n`;\nCREATE TABLE `n` (\n  `id` int NOT NULL,\n  `l` varchar(20),\n"
                       "  `u` varchar(20) CHARACTER SET utf8mb4,\n  PRIMARY KEY (`id`)\n) DEFAULT CHARSET=latin1;\n"
                       "INSERT INTO `n` VALUES (1,'caf\xE9','caf\xE9');\nINSERT INTO `n` (`id`, `l`) VALUES (2,'plain');\n"
                       "REPLACE INTO `n` VALUES (3,'x','\xE9');\n";
  Result<ImportResult> r = import(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  client_load(script);
  expect_same_as_client(
      "SELECT GROUP_CONCAT(id, ':', HEX(b), ':', HEX(l), ':', HEX(u), ':', HEX(e), ':', HEX(vb) ORDER BY id) FROM DB.m");
  expect_same_as_client("SELECT GROUP_CONCAT(id, ':', HEX(l), ':', HEX(u) ORDER BY id) FROM DB.n");
  // In row 2 the two-byte letter of the script is stored as the single latin1 byte E9 in l, the
  // emoji keeps its four bytes F09F9880 in u, and the ENUM value reads back as E9. Loading this
  // row as raw bytes would have put C3A9 into l.
  EXPECT_EQ(value("SELECT GROUP_CONCAT(HEX(l), HEX(u), HEX(e) ORDER BY id) FROM imp_t.m WHERE id = 2"),
            "636166E9F09F9880E9");
  // AND binds tighter than OR: the first half finds row 1, whose two byte columns hold the same
  // 256 bytes, the second half row 3. A lost or converted byte would change a length.
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.m WHERE LENGTH(b) = 256 AND b = vb OR id = 3 AND LENGTH(b) = 256"), "2");
  // The script is in latin1 by now, so one and the same byte E9 stays E9 in the latin1 column l
  // and becomes C3A9 in the utf8mb4 column u.
  EXPECT_EQ(value("SELECT GROUP_CONCAT(HEX(l), '/', IFNULL(HEX(u), '-') ORDER BY id) FROM imp_t.n"),
            "636166E9/636166C3A9,706C61696E/-,78/C3A9");
}

TEST_F(ImportExecutor, TableBlocksLoadSideBySideAndKeepScriptOrder) {
  // A dump-shaped script above 4 MiB (several data connections): its table
  // blocks load at once, yet every block sees the script's session, keeps its
  // own character set to its CREATE, writes rows only behind its CREATE, and
  // what follows the blocks sees all of their rows.
  const std::string pad(100, 'p');
  // Builds one table's part of a dump: the CREATE between two settings of character_set_client,
  // then the rows in INSERTs of 100. `default_bytes` must be the letter written in `charset`,
  // since that is how the CREATE will be read.
  auto block = [&](const std::string& t, int rows, const std::string& charset, const std::string& default_bytes) {
    std::string b = "--\n-- Table structure for table `" + t + "`\n--\n\nDROP TABLE IF EXISTS `" + t + "`;\n" +
                    "/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
                    "/*!40101 SET character_set_client = " + charset + " */;\n"
                    "CREATE TABLE `" + t + "` (\n  `id` int NOT NULL PRIMARY KEY,\n  `ts` timestamp NULL,\n"
                    "  `s` varchar(20) CHARACTER SET utf8mb4 DEFAULT '" + default_bytes + "',\n  `pad` char(100)\n"
                    ") ENGINE=InnoDB;\n/*!40101 SET character_set_client = @saved_cs_client */;\n\n"
                    "LOCK TABLES `" + t + "` WRITE;\n/*!40000 ALTER TABLE `" + t + "` DISABLE KEYS */;\n";
    for (int i = 0; i < rows; ++i) {
      // Row i opens a new INSERT when i is a multiple of 100 and closes it when i ends in 99 or is
      // the last row, so any row count gives complete statements.
      b += (i % 100 == 0 ? "INSERT INTO `" + t + "` VALUES " : ",") + std::string("(") + std::to_string(i) +
           ",'2020-01-01 10:00:00','\xC3\xA9','" + pad + "')" + (i % 100 == 99 || i + 1 == rows ? ";\n" : "");
    }
    return b + "/*!40000 ALTER TABLE `" + t + "` ENABLE KEYS */;\nUNLOCK TABLES;\n\n";
  };
  std::string script = "/*!40101 SET NAMES utf8mb4 */;\n/*!40103 SET TIME_ZONE='+05:00' */;\n\n";
  // Odd tables' defaults are latin1 bytes, which their CREATE alone reads as latin1.
  for (int t = 0; t < 6; ++t) {
    // Both forms spell the same letter, E9 in latin1 and C3A9 in UTF-8, so all six tables must end
    // up with the same default. A character set that leaked from one block to another would change
    // it.
    script += t % 2 ? block("t" + std::to_string(t), 6000, "latin1", "\xE9")
                    : block("t" + std::to_string(t), 6000, "utf8mb4", "\xC3\xA9");
  }
  // This block drops t1 and creates it again with 10 rows. If it ran before or beside the first
  // block, t1 would end with another row count.
  script += block("t1", 10, "utf8mb4", "\xC3\xA9");  // the same table again: its second block comes after the first
  // The total must wait for every block, and the trigger must come after the rows of t3 but before
  // the two rows behind it, which are the only ones it may mark.
  script +=
      "CREATE TABLE total AS SELECT (SELECT COUNT(*) FROM t0) + (SELECT COUNT(*) FROM t1) + (SELECT COUNT(*) FROM t2)"
      " + (SELECT COUNT(*) FROM t3) + (SELECT COUNT(*) FROM t4) + (SELECT COUNT(*) FROM t5) AS n;\n"
      "DELIMITER ;;\nCREATE TRIGGER t3_bi BEFORE INSERT ON t3 FOR EACH ROW SET NEW.s = 'TRIGGERED' ;;\nDELIMITER ;\n"
      "INSERT INTO t3 VALUES (-1,NULL,'x',''),(-2,NULL,'x','');\n";
  ASSERT_GT(script.size(), 4'194'304u);
  Result<ImportResult> r = import(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  // Five tables of 6000 rows and t1 with its final 10 make 30010.
  EXPECT_EQ(value("SELECT n FROM imp_t.total"), std::to_string(5 * 6000 + 10));
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.t1"), "10");
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.t3 WHERE s = 'TRIGGERED'"), "2");
  for (int t = 0; t < 6; ++t) {
    const std::string table = "imp_t.t" + std::to_string(t);
    // Counts the rows that came out wrong. The letter must be stored as C3A9, and 10:00 at +05:00
    // is 1577854800. The rows with negative ids are left out because the trigger changed them.
    EXPECT_EQ(value("SELECT COUNT(*) FROM " + table + " WHERE id >= 0 AND (HEX(s) <> 'C3A9' OR "
                    "UNIX_TIMESTAMP(ts) <> 1577854800)"),
              "0")
        << table;
    // The server reports the default as a quoted literal, so the letter's bytes C3A9 stand between
    // two quotes, 27 in hex.
    EXPECT_EQ(value("SELECT HEX(COLUMN_DEFAULT) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='imp_t' AND "
                    "TABLE_NAME='t" + std::to_string(t) + "' AND COLUMN_NAME='s'"),
              "27C3A927")
        << table;
  }
  uint64_t last = 0;
  // Blocks finish in any order, yet the reported position must not go back, and the last report
  // must equal the size of the script.
  for (const ImportProgress& p : progress_) {
    EXPECT_GE(p.bytes_done, last);
    last = p.bytes_done;
  }
  EXPECT_EQ(progress_.back().bytes_done, script.size());
}

TEST_F(ImportExecutor, ManyTableBlocksOfManyBatchesEachLoadWhole) {
  // More blocks than load at once, each of several batches (a small
  // max_allowed_packet makes small batches): a block's batches wait for its
  // table's turn while the others go on, and every row arrives once.
  GlobalSetting packet("max_allowed_packet", "600000");
  pool_.emplace(test::open_test_pool());
  const std::string pad(200, 'p');
  std::string script = "/*!40101 SET NAMES utf8mb4 */;\n";
  // A row takes about 212 bytes, so a table comes to some 1.9 MB, several times the packet limit
  // set above. Eleven such tables make about 21 MB, for which the ImportSizing test expects four
  // data connections.
  const int tables = 11, rows = 9000;
  for (int t = 0; t < tables; ++t) {
    const std::string name = "b" + std::to_string(t);
    script += "DROP TABLE IF EXISTS `" + name + "`;\nCREATE TABLE `" + name +
              "` (`id` int NOT NULL PRIMARY KEY, `t` int NOT NULL, `pad` char(200)) ENGINE=InnoDB;\n"
              "LOCK TABLES `" + name + "` WRITE;\n/*!40000 ALTER TABLE `" + name + "` DISABLE KEYS */;\n";
    for (int i = 0; i < rows; ++i) {
      script += (i % 500 == 0 ? "INSERT INTO `" + name + "` VALUES " : ",") + std::string("(") + std::to_string(i) +
                "," + std::to_string(t) + ",'" + pad + "')" + (i % 500 == 499 || i + 1 == rows ? ";\n" : "");
    }
    script += "/*!40000 ALTER TABLE `" + name + "` ENABLE KEYS */;\nUNLOCK TABLES;\n";
  }
  script += "CREATE TABLE total AS SELECT COUNT(*) AS n FROM b0;\n";
  Result<ImportResult> r = import(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 0u) << log_text(*r);
  // The extra 1 is the single row that CREATE TABLE ... AS SELECT writes into `total`.
  EXPECT_EQ(r->rows_affected, uint64_t{tables} * rows + 1);
  for (int t = 0; t < tables; ++t) {
    // The count and the sum of the ids together show rows lost or repeated, and since each row
    // carries its table's number in t, MIN and MAX show a row that landed in the wrong table.
    EXPECT_EQ(value("SELECT CONCAT(COUNT(*), ':', SUM(id), ':', MIN(t), ':', MAX(t)) FROM imp_t.b" + std::to_string(t)),
              std::to_string(rows) + ":" + std::to_string(rows * (rows - 1) / 2) + ":" + std::to_string(t) + ":" +
                  std::to_string(t));
  }
  EXPECT_EQ(value("SELECT n FROM imp_t.total"), std::to_string(rows));
  EXPECT_EQ(progress_.back().bytes_done, script.size());
}

TEST_F(ImportExecutor, ABlocksRowsOutliveARowErrorAndALostConnection) {
  // A row error, and then a statement that costs the connection, come after
  // several batches of a table block: every good row is stored once and only
  // the two bad rows fail. A second block shares the one data connection, and
  // what follows the blocks sees all rows.
  GlobalSetting packet("max_allowed_packet", "65536");
  pool_.emplace(test::open_test_pool());
  const std::string pad(400, 'p');
  auto rows = [&](int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += (i > from ? "," : "") + std::string("(") + std::to_string(i) + ",'" + pad + "')";
    return out;
  };
  auto block = [&](const std::string& t, const std::string& inserts) {
    return "DROP TABLE IF EXISTS `" + t + "`;\nCREATE TABLE `" + t +
           "` (`id` int NOT NULL PRIMARY KEY, `s` text) ENGINE=InnoDB;\nLOCK TABLES `" + t +
           "` WRITE;\n/*!40000 ALTER TABLE `" + t + "` DISABLE KEYS */;\n" + inserts +
           "/*!40000 ALTER TABLE `" + t + "` ENABLE KEYS */;\nUNLOCK TABLES;\n";
  };
  std::string tb;
  // Ids 0 to 1999 in twenty statements, so much of the table is already loaded when the bad
  // statements arrive.
  for (int b = 0; b < 20; ++b) tb += "INSERT INTO `tb` VALUES " + rows(b * 100, b * 100 + 100) + ";\n";
  // Only id 7 is a duplicate, from the very first INSERT; 5000 and 5001 on either side of it must
  // be kept.
  tb += "INSERT INTO `tb` VALUES (5000,'a'),(7,'duplicate'),(5001,'b');\n";
  // Over the packet limit even alone, so this row fails whatever is tried, and sending it costs
  // the connection.
  tb += "INSERT INTO `tb` VALUES (9000,'" + std::string(70000, 'y') + "');\n";
  // Good rows behind both failures show that the block goes on afterwards.
  tb += "INSERT INTO `tb` VALUES " + rows(6000, 6100) + ";\n";
  std::string tc;
  for (int b = 0; b < 10; ++b) tc += "INSERT INTO `tc` VALUES " + rows(b * 100, b * 100 + 100) + ";\n";
  std::string script = "/*!40101 SET NAMES utf8mb4 */;\n" + block("tb", tb) + block("tc", tc) +
                       "CREATE TABLE total AS SELECT (SELECT COUNT(*) FROM tb) + (SELECT COUNT(*) FROM tc) AS n;\n";
  // Above 1 MiB but below 4 MiB there are several DDL connections and a single data connection,
  // which the two blocks have to share.
  ASSERT_GT(script.size(), 1'048'576u);
  Result<ImportResult> r = import(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 2u) << log_text(*r);
  // 2000 rows, then 5000 and 5001, then the hundred from 6000 on make 2102. The sum adds up the
  // same three groups; the last is 50 pairs of 6000 + 6099. A batch stored twice or dropped would
  // change it.
  EXPECT_EQ(value("SELECT CONCAT(COUNT(*), ':', SUM(id)) FROM imp_t.tb"),
            "2102:" + std::to_string(1999 * 2000 / 2 + 5000 + 5001 + (6000 + 6099) * 50));
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.tb WHERE id = 9000"), "0");
  EXPECT_EQ(value("SELECT COUNT(*) FROM imp_t.tc"), "1000");
  EXPECT_EQ(value("SELECT n FROM imp_t.total"), "3102");
  // Every statement counted in the total ends up either done or failed, also when it was tried
  // more than once.
  EXPECT_EQ(r->done + r->failed, r->total);
}

TEST_F(ImportExecutor, BlocksInOneTransactionKeepEveryRowThroughFailures) {
  // A dump above 32 MiB of 16 tables of several batches each: the tables
  // that load while eight others do run all their batches in one transaction.
  // In some of the last ones, after a few batches, come a duplicate row (which
  // makes InnoDB drop the whole transaction), a duplicate of an earlier batch's
  // row and a statement over max_allowed_packet (which costs the connection):
  // every good row is stored once, exactly the three bad ones fail, and what
  // follows the blocks sees all rows.
  GlobalSetting packet("max_allowed_packet", "1048576");
  pool_.emplace(test::open_test_pool());
  const std::string pad(300, 'p');
  auto rows = [&](int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += (i > from ? "," : "") + std::string("(") + std::to_string(i) + ",'" + pad + "')";
    return out;
  };
  const int tables = 16, per_table = 7000;
  // With both checks off, InnoDB in MariaDB can fill an empty table in bulk, and in that mode a
  // duplicate key undoes the whole transaction instead of the one statement.
  std::string script = "/*!40101 SET NAMES utf8mb4 */;\n/*!40014 SET UNIQUE_CHECKS=0, FOREIGN_KEY_CHECKS=0 */;\n";
  uint64_t want_sum = 0, want_rows = 0;
  for (int t = 0; t < tables; ++t) {
    const std::string name = "b" + std::to_string(t);
    script += "DROP TABLE IF EXISTS `" + name + "`;\nCREATE TABLE `" + name +
              "` (`id` int NOT NULL PRIMARY KEY, `s` text) ENGINE=InnoDB;\nLOCK TABLES `" + name +
              "` WRITE;\n/*!40000 ALTER TABLE `" + name + "` DISABLE KEYS */;\n";
    for (int i = 0; i < per_table; i += 100) {
      script += "INSERT INTO `" + name + "` VALUES " + rows(i, i + 100) + ";\n";
      // By this point ids 0 to 5099 of the table have been sent, so there is earlier work to lose.
      // In table 12 the first 90000 is good and the second is not; in table 13 the 90001 is good
      // and 17 repeats a row of the first INSERT; in table 14 the row is over the limit by itself.
      if (i == 5000 && t == 12) script += "INSERT INTO `" + name + "` VALUES (90000,'a'),(90000,'again');\n";
      if (i == 5000 && t == 13) script += "INSERT INTO `" + name + "` VALUES (90001,'b'),(17,'earlier');\n";
      if (i == 5000 && t == 14) script += "INSERT INTO `" + name + "` VALUES (90002,'" + std::string(1'100'000, 'y') + "');\n";
    }
    script += "/*!40000 ALTER TABLE `" + name + "` ENABLE KEYS */;\nUNLOCK TABLES;\n";
    want_rows += per_table;
    // The ids of one table run from 0 to 6999, and their sum is 7000 * 6999 / 2. The
    // multiplication is done in 64 bits.
    want_sum += uint64_t{per_table} * (per_table - 1) / 2;
  }
  want_rows += 2;  // 90000 and 90001
  want_sum += 90000 + 90001;
  script += "CREATE TABLE total AS SELECT 0";
  for (int t = 0; t < tables; ++t) script += " + (SELECT COUNT(*) FROM b" + std::to_string(t) + ")";
  script += " AS n;\n";
  // Above 32 MiB the import uses eight data connections, which this test needs for its later
  // tables to start while others load.
  ASSERT_GT(script.size(), 33'554'432u);
  Result<ImportResult> r = import(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 3u) << log_text(*r);
  uint64_t count = 0, sum = 0;
  for (int t = 0; t < tables; ++t) {
    const std::string table = "imp_t.b" + std::to_string(t);
    count += std::stoull(value("SELECT COUNT(*) FROM " + table));
    // SUM over an empty table is NULL, which value() returns as the text "NULL" and std::stoull
    // would throw on; COALESCE makes it 0, and the comparison below reports the difference.
    sum += std::stoull(value("SELECT COALESCE(SUM(id), 0) FROM " + table));
    // All regular rows consist of the pad, so one with other text below id 90000 would mean that
    // the duplicate of 17 had replaced the good row.
    EXPECT_EQ(value("SELECT COUNT(*) FROM " + table + " WHERE s NOT LIKE 'pp%' AND id < 90000"), "0") << table;
  }
  EXPECT_EQ(count, want_rows);
  EXPECT_EQ(sum, want_sum);
  EXPECT_EQ(value("SELECT n FROM imp_t.total"), std::to_string(want_rows));
  EXPECT_EQ(r->done + r->failed, r->total);
  // One more than the good rows, for the row of `total`. Rows of a transaction that was undone and
  // run again must count once.
  EXPECT_EQ(r->rows_affected, want_rows + 1);
}

TEST(ImportSizing, ConnectionCountsBatchSizeAndQueue) {
  // File size, data connections, DDL connections. The pairs lie on both sides of a limit: a size
  // of exactly 1 MiB or 4 MiB still belongs to the lower step, and one byte more to the next.
  const std::vector<std::tuple<uint64_t, size_t, size_t>> counts = {
      {0, 1, 1},          {1'048'576, 1, 1},   {1'048'577, 1, 8},    {4'194'304, 1, 8},
      {4'194'305, 4, 8},  {16'777'217, 4, 16}, {33'554'433, 8, 16},  {134'217'729, 8, 16},
  };
  for (auto [size, data, ddl] : counts) {
    EXPECT_EQ(import_connection_counts(size).data, data) << size;
    EXPECT_EQ(import_connection_counts(size).ddl, ddl) << size;
  }
  // Never above what the server accepts: the 512 KiB floor gives way below it.
  const std::vector<std::tuple<std::optional<uint64_t>, uint64_t, size_t>> batches = {
      {std::nullopt, 2'097'152, 16}, {0, 2'097'152, 16},           {500'000, 450'000, 64},
      {582'550, 524'295, 63},        {1'048'576, 943'713, 35},     {2'330'000, 2'097'000, 16},
      {4'194'304, 2'097'152, 16},    {67'108'864, 2'097'152, 16},
  };
  for (auto [v, batch, capacity] : batches) {
    // The expected sizes equal v / 10 * 9 in whole numbers, capped at 2 MiB: 1'048'576 gives
    // 104'857 * 9 = 943'713, while 4'194'304 meets the cap. An unknown limit or a limit of 0 gives
    // the cap as well.
    EXPECT_EQ(import_batch_size(v), batch) << (v ? *v : 0);
    // The expected capacities keep about 32 MiB in the queue, with at most 64 batches: 33'554'432
    // / 943'713 is 35 in whole numbers, and a batch of 450'000 would allow 74 and gets 64.
    EXPECT_EQ(import_queue_capacity(batch), capacity) << batch;
  }
}

TEST(ImportCommands, NotConnectedCancelAndArguments) {
  test::TempDir dir;
  test::RecordingHost host;
  Result<std::unique_ptr<Core>> core = Core::start(dir.path(), host);
  ASSERT_TRUE(core.ok()) << core.error();
  Result<std::string> r = (*core)->run_command("import_sql_file", R"({"path":"/x.sql","toMysql":false})");
  EXPECT_EQ(r.ok() ? "" : r.error(), "not connected");
  // The core is still not connected, yet the error is about the argument: arguments are checked
  // before the connection.
  r = (*core)->run_command("import_sql_file", R"({"path":"/x.sql"})");
  EXPECT_EQ((r.ok() ? "" : r.error()).rfind("invalid args `toMysql` for command `import_sql_file`: ", 0), 0u);
  // With no import running, the command still succeeds and leaves the flag set.
  r = (*core)->run_command("cancel_import", "{}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "null");
  EXPECT_TRUE((*core)->state().import_cancel->load());
}

TEST(ImportCommands, ImportsThroughTheCommandWithEvents) {
  test::TempDir dir;
  test::RecordingHost host;
  Result<std::unique_ptr<Core>> core = Core::start(dir.path(), host);
  ASSERT_TRUE(core.ok()) << core.error();
  ConnectionConfig c = test::test_server();
  Json cfg = {{"name", "t"}, {"host", c.host}, {"port", c.port}, {"user", c.user}, {"password", c.password},
              {"defaultDb", ""}};
  Result<std::string> connected = (*core)->run_command("connect", to_compact(Json{{"cfg", cfg}}));
  ASSERT_TRUE(connected.ok()) << connected.error();
  // This test does not use the fixture, so it creates its database here and drops it at the end.
  test::admin_sql(N("DROP DATABASE IF EXISTS imp_t; CREATE DATABASE imp_t;"));
  std::string path = (dir.path() / "s.sql").string();
  std::ofstream(path) << N("USE imp_t;\nCREATE TABLE k (a INT);\nINSERT INTO k VALUES (1),(2);\n");
  (*core)->state().import_cancel->store(true);  // an earlier cancel does not touch this import
  // A null `db` and an absent one must mean the same: no target database, so the script's own USE
  // decides.
  for (bool with_null : {true, false}) {
    Json args = {{"path", path}, {"toMysql", false}};
    if (with_null) args["db"] = nullptr;
    // The script creates k without IF NOT EXISTS, so the second round would fail if the table were
    // still there.
    test::admin_sql(N("DROP TABLE IF EXISTS imp_t.k"));
    Result<std::string> r = (*core)->run_command("import_sql_file", to_compact(args));
    ASSERT_TRUE(r.ok()) << r.error();
    // USE, CREATE and the INSERT are the three statements; the INSERT counts once though it writes
    // two rows. Comparing the whole text also fixes the names and the order of the fields that
    // callers read.
    EXPECT_EQ(*r, R"({"done":3,"failed":0,"total":3,"rowsAffected":2,"cancelled":false,"logPath":null})");
  }
  std::vector<std::string> calls = host.calls();
  ASSERT_FALSE(calls.empty());
  // The events of both rounds are in one list, so the first belongs to the first import, before
  // any statement was done, and the last to the second.
  EXPECT_EQ(calls.front().rfind("emit:import-progress:{\"done\":0,\"failed\":0,", 0), 0u) << calls.front();
  EXPECT_NE(calls.back().find("\"status\":\"finished\""), std::string::npos) << calls.back();
  test::admin_sql(N("DROP DATABASE IF EXISTS imp_t;"));
}

}  // namespace
}  // namespace vdb
