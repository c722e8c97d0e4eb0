// The dump writer and the export commands against the real server: list
// order on both paths, the statement size limit, cancelling, failing objects,
// failing files and the failures log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "app/core.h"
#include "db/dump/dump_sql.h"
#include "db/dump/write_dump.h"
#include "db/sql_text.h"
#include "dump_test_support.h"
#include "test_support.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;
using test::admin_sql;
using test::TempDir;

constexpr const char* kDb = "vdb_dump_w";

// Records every progress message; `on` may act on one (set the cancel flag).
struct Recorder {
  std::vector<ExportProgress> got;
  std::function<void(const ExportProgress&)> on;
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

std::string table_name(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "t%02d", i);
  return buf;
}

class DumpWriterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string sql = std::string("DROP DATABASE IF EXISTS ") + kDb + "; CREATE DATABASE " + kDb + "; USE " + kDb + ";";
    for (int i = 0; i < 64; ++i) {
      sql += "CREATE TABLE " + table_name(i) + " (id INT PRIMARY KEY, v VARCHAR(20));";
      sql += "INSERT INTO " + table_name(i) + " VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "');";
    }
    // Large enough to finish after the small tables started beside it.
    sql += "CREATE TABLE big (id INT PRIMARY KEY, pad CHAR(200));"
           "INSERT INTO big SELECT seq, REPEAT('x', 200) FROM seq_1_to_30000;";
    sql += "CREATE TABLE wide (id INT PRIMARY KEY, pad LONGTEXT);"
           "INSERT INTO wide SELECT seq, REPEAT('w', 1000) FROM seq_1_to_1500;"
           "INSERT INTO wide VALUES (2000, REPEAT('L', 600000));"
           "INSERT INTO wide SELECT seq, 'after' FROM seq_2001_to_2005;";
    sql += "CREATE TABLE noselect (id INT);";
    admin_sql(sql);
    admin_sql(std::string("DROP USER IF EXISTS 'vdb_dump_ro'@'%'; CREATE USER 'vdb_dump_ro'@'%' IDENTIFIED BY 'ro-pw';"
                          "GRANT SELECT ON ") + kDb + ".t00 TO 'vdb_dump_ro'@'%';"
              "GRANT SELECT ON " + kDb + ".t01 TO 'vdb_dump_ro'@'%';"
              "GRANT SELECT ON " + kDb + ".t02 TO 'vdb_dump_ro'@'%';"
              "GRANT SELECT ON " + kDb + ".t03 TO 'vdb_dump_ro'@'%';"
              "GRANT INSERT ON " + kDb + ".noselect TO 'vdb_dump_ro'@'%';");
  }
  static void TearDownTestSuite() {
    admin_sql(std::string("DROP DATABASE IF EXISTS ") + kDb + "; DROP DATABASE IF EXISTS vdb_dump_w_load;"
              "DROP USER IF EXISTS 'vdb_dump_ro'@'%';");
  }

  DumpRequest request(std::vector<std::string> tables) {
    DumpRequest r;
    r.database = kDb;
    r.path = (dir_.path() / "d.sql").string();
    r.tables = std::move(tables);
    r.logs_dir = dir_.path() / "logs";
    return r;
  }

  Result<ExportResult> dump(const DumpRequest& req, Recorder& rec, const Pool* pool = nullptr) {
    return write_dump(pool != nullptr ? *pool : pool_, req, cancel_, rec.sink());
  }

  std::string file() { return test::slurp(dir_.path() / "d.sql"); }

  // The tables in the order the dump creates them.
  std::vector<std::string> tables_in_file() {
    std::vector<std::string> names;
    static const std::regex drop("DROP TABLE IF EXISTS `([^`]+)`;");
    const std::string text = file();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), drop); it != std::sregex_iterator(); ++it) {
      names.push_back((*it)[1]);
    }
    return names;
  }

  TempDir dir_;
  Pool pool_ = test::open_test_pool();
  std::atomic<bool> cancel_{false};
};

TEST_F(DumpWriterTest, ObjectsStandInListOrderOnBothPaths) {
  for (int n : {3, 4, 16, 64}) {
    SCOPED_TRACE("objects: " + std::to_string(n));
    // A slow table first and the rest reversed: finishing order is not list order.
    std::vector<std::string> tables{"big"};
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
      ASSERT_EQ(statuses.size(), 2u * n + 1);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(statuses[2 * i], "exporting");
        EXPECT_EQ(statuses[2 * i + 1], "done");
        EXPECT_EQ(rec.got[2 * i].current, tables[i]);
      }
    } else {
      for (size_t i = 0; i < jobs; ++i) EXPECT_EQ(statuses[i], "exporting") << i;
      EXPECT_EQ(statuses[jobs], "done");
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
  const std::string head = "INSERT INTO `wide` (`id`, `pad`) VALUES\n";
  std::vector<std::string> statements;
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    size_t end = text.find(");\n", at);
    statements.push_back(text.substr(at, end + 1 - at));  // up to and with the last ")"
  }
  ASSERT_GE(statements.size(), 4u);
  size_t rows = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string& s = statements[i];
    size_t last_tuple = s.rfind(",\n(");
    rows += 1;
    for (size_t p = s.find(",\n("); p != std::string::npos; p = s.find(",\n(", p + 1)) ++rows;
    if (i + 1 < statements.size()) {
      EXPECT_GE(s.size(), kDumpStatementLimit) << "statement " << i << " closed early";
      if (last_tuple != std::string::npos) {
        EXPECT_LT(last_tuple, kDumpStatementLimit) << "statement " << i << " went on past the limit";
      }
    }
  }
  EXPECT_EQ(rows, 1506u);
  // The 600,000-byte row closes the statement it ends; the next row opens a new one.
  size_t long_row = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    if (statements[i].find("('2000', '") != std::string::npos) long_row = i;
  }
  EXPECT_TRUE(statements[long_row].ends_with("LLL')")) << "the long row ends its statement";
  EXPECT_TRUE(statements[long_row + 1].starts_with(head + "('2001', 'after')"));
  EXPECT_EQ(rec.got[1].rows, 1506u);
}

TEST_F(DumpWriterTest, CancelLeavesAWellFormedLoadableFile) {
  const std::string header_and_trailer = dump_header(kDb, 5) + dump_trailer();
  {
    SCOPED_TRACE("before the first object, parallel");
    cancel_ = true;
    Recorder rec;
    Result<ExportResult> r = dump(request({"t00", "t01", "t02", "t03", "t04"}), rec);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"merging", "cancelled"}));
    EXPECT_EQ(file(), header_and_trailer);
    EXPECT_TRUE(r->cancelled);
    EXPECT_EQ(r->done, 0u);
  }
  {
    SCOPED_TRACE("before the first object, sequential");
    cancel_ = true;
    Recorder rec;
    ASSERT_TRUE(dump(request({"t00", "t01"}), rec).ok());
    EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"cancelled"}));
  }
  {
    SCOPED_TRACE("mid-run: 8 part jobs running, 8 objects left");
    cancel_ = false;
    std::vector<std::string> tables;
    for (int i = 0; i < 16; ++i) tables.push_back(table_name(i));
    Recorder rec;
    bool seen_done = false;
    size_t exporting_after = 0;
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
    EXPECT_EQ(r->done + r->failed, 8u);
    EXPECT_EQ(rec.statuses().back(), "cancelled");
    EXPECT_EQ(rec.statuses()[rec.got.size() - 2], "merging");
    EXPECT_EQ(tables_in_file(), std::vector<std::string>(tables.begin(), tables.begin() + 8));
    EXPECT_TRUE(file().ends_with(dump_trailer()));
    EXPECT_EQ(test::dir_names(dir_.path()), std::vector<std::string>{"d.sql"});
    admin_sql("DROP DATABASE IF EXISTS vdb_dump_w_load; CREATE DATABASE vdb_dump_w_load;");
    auto [status, out] = test::load_with_client(test::test_server(), "vdb_dump_w_load", dir_.path() / "d.sql");
    EXPECT_EQ(status, 0) << out;
    Pool pool = test::open_test_pool();
    EXPECT_EQ(test::text_rows(pool, "vdb_dump_w_load", "SELECT COUNT(*) FROM information_schema.TABLES "
                                                      "WHERE TABLE_SCHEMA='vdb_dump_w_load'")[0][0],
              "8");
  }
  {
    SCOPED_TRACE("in the last parts: everything is written, yet cancelled");
    cancel_ = false;
    Recorder rec;
    rec.on = [&](const ExportProgress& p) {
      if (p.status == "done") cancel_ = true;
    };
    Result<ExportResult> r = dump(request({"t00", "t01", "t02", "t03"}), rec);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->cancelled);
    EXPECT_EQ(r->done, 4u);
    EXPECT_EQ(tables_in_file(), (std::vector<std::string>{"t00", "t01", "t02", "t03"}));
  }
  {
    SCOPED_TRACE("sequential: a cancel during the last object is not seen");
    cancel_ = false;
    Recorder rec;
    rec.on = [&](const ExportProgress& p) {
      if (p.status == "exporting" && p.current == "t02") cancel_ = true;
    };
    Result<ExportResult> r = dump(request({"t00", "t01", "t02"}), rec);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->cancelled);
    EXPECT_EQ(rec.statuses().back(), "finished");
  }
  {
    SCOPED_TRACE("sequential: a cancel after the first object stops before the second");
    cancel_ = false;
    Recorder rec;
    rec.on = [&](const ExportProgress& p) {
      if (p.status == "done") cancel_ = true;
    };
    Result<ExportResult> r = dump(request({"t00", "t01", "t02"}), rec);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->cancelled);
    EXPECT_EQ(tables_in_file(), std::vector<std::string>{"t00"});
  }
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
    TempDir dir;
    DumpRequest req = request(tables);
    req.path = (dir.path() / "d.sql").string();
    req.logs_dir = dir.path() / "logs";
    Recorder rec;
    Result<ExportResult> r = write_dump(*limited, req, cancel_, rec.sink());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->failed, 2u);
    EXPECT_EQ(r->done, tables.size() - 2);
    const std::string text = test::slurp(req.path);
    EXPECT_EQ(text.find("noselect"), std::string::npos) << text;
    EXPECT_EQ(text.find("missing"), std::string::npos);
    EXPECT_EQ(test::dir_names(dir.path()), (std::vector<std::string>{"d.sql", "logs"}));

    std::vector<std::string> errors;
    for (const auto& p : rec.got) {
      if (p.status == "error") errors.push_back(p.current + ": " + p.message);
    }
    const std::string denied =
        "error returned from database: 1142 (42000): SELECT command denied to user 'vdb_dump_ro'@'127.0.0.1' for "
        "table `vdb_dump_w`.`noselect`";
    // Part jobs end in any order; so do their failures.
    std::sort(errors.begin(), errors.end());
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
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string title = "Export failures \xC2\xB7 database: vdb_dump_w \xC2\xB7 file: " + req.path +
                              "\n-- only failed objects are recorded below --\n\n";
    const std::string noselect_entry = "table `noselect`\n-- error: " + denied + "\n\n";
    const std::string missing_entry = "table `missing`\n-- error: " + missing_error + "\n\n";
    const std::string logged = test::slurp(log);
    EXPECT_TRUE(logged == title + noselect_entry + missing_entry || logged == title + missing_entry + noselect_entry)
        << logged;
  }
  limited->close();
}

TEST_F(DumpWriterTest, AFailedWriteOrMergeFailsTheExport) {
  for (const auto& tables : std::vector<std::vector<std::string>>{{"t00", "wide"}, {"t00", "t01", "t02", "t03"}}) {
    SCOPED_TRACE(tables.size() < 4 ? "sequential" : "parallel (merge)");
    TempDir dir;
    fs::create_symlink("/dev/full", dir.path() / "d.sql");
    DumpRequest req = request(tables);
    req.path = (dir.path() / "d.sql").string();
    Recorder rec;
    Result<ExportResult> r = write_dump(pool_, req, cancel_, rec.sink());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cannot write " + req.path + ": No space left on device (os error 28)");
    EXPECT_EQ(rec.count("finished"), 0u);
    EXPECT_EQ(test::dir_names(dir.path()), std::vector<std::string>{"d.sql"}) << "part files removed";
  }
  {
    SCOPED_TRACE("the dump cannot be created");
    DumpRequest req = request({"t00"});
    req.path = (dir_.path() / "no" / "d.sql").string();
    Recorder rec;
    Result<ExportResult> r = dump(req, rec);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cannot create " + req.path + ": No such file or directory (os error 2)");
    EXPECT_TRUE(rec.got.empty());
  }
}

TEST_F(DumpWriterTest, RowLimitAndRoutineKinds) {
  DumpRequest req = request({"t00", "big"});
  req.routines = {{"nope", "EVENT"}};
  for (std::optional<int64_t> limit : {std::optional<int64_t>(), std::optional<int64_t>(0), std::optional<int64_t>(-3),
                                       std::optional<int64_t>(7)}) {
    req.row_limit = limit;
    Recorder rec;
    Result<ExportResult> r = dump(req, rec);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(rec.got[3].rows, limit && *limit > 0 ? 7u : 30000u);
    // The kind is spliced into SQL: only PROCEDURE and FUNCTION get there.
    EXPECT_EQ(rec.got[5].message, "unsupported object kind: EVENT");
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
  admin_sql(std::string("USE ") + kDb + "; CREATE OR REPLACE VIEW vv AS SELECT 2 AS two;"
            "DROP TRIGGER tt; CREATE TRIGGER tt BEFORE INSERT ON t00 FOR EACH ROW SET NEW.v = 'second';");
  // The same pool, so likely the same connections as the first dump.
  Recorder second;
  ASSERT_TRUE(dump(req, second).ok());
  const std::string text = file();
  EXPECT_NE(text.find("AS `two`"), std::string::npos) << text;
  EXPECT_NE(text.find("'second'"), std::string::npos) << text;
  admin_sql(std::string("USE ") + kDb + "; DROP VIEW vv; DROP TRIGGER tt;");
}

// One Core connected to the test server, as the page drives it.
class ExportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto core = Core::start(dir_.path(), host_, 4);
    ASSERT_TRUE(core.ok()) << core.error();
    core_ = std::move(core).value();
  }
  void TearDown() override {
    std::optional<Pool> pool;
    {
      std::lock_guard<std::mutex> lock(core_->state().slot_mu);
      pool.swap(core_->state().slot);
    }
    if (pool) pool->close();
  }
  void connect() {
    std::lock_guard<std::mutex> lock(core_->state().slot_mu);
    core_->state().slot = test::open_test_pool();
  }
  std::string run(const std::string& name, const Json& payload) {
    Result<std::string> r = core_->run_command(name, to_compact(payload));
    return r.ok() ? "ok:" + *r : "err:" + r.error();
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const std::string& c : host_.calls()) {
      if (c.starts_with("emit:export-progress:")) out.push_back(c.substr(21));
    }
    return out;
  }

  TempDir dir_;
  TempDir out_;
  test::RecordingHost host_;
  std::unique_ptr<Core> core_;
};

TEST_F(ExportCommandTest, EmptyExportAndNotConnected) {
  const std::string path = (out_.path() / "e.sql").string();
  Json args{{"db", "any"}, {"path", path}, {"tables", Json::array()}, {"views", Json::array()},
            {"routines", Json::array()}};
  EXPECT_EQ(run("export_dump", args), "err:not connected");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(events().empty());

  connect();
  EXPECT_EQ(run("cancel_export", Json::object()), "ok:null");
  const std::string body = dump_header("any", 0) + dump_trailer();
  args["rowLimit"] = nullptr;
  EXPECT_EQ(run("export_dump", args),
            "ok:{\"size\":" + std::to_string(body.size()) +
                ",\"done\":0,\"failed\":0,\"total\":0,\"cancelled\":false,\"logPath\":null}")
      << "a cancel before the export started does not stop it";
  EXPECT_EQ(test::slurp(path), body);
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
