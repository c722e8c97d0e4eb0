// The database sync: its progress throttle and CREATE statement, and whole
// syncs between the two test servers through the library entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/core.h"
#include "db/sync/sync_job.h"
#include "test_support.h"
#include "types/json.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;
using Clock = SyncProgressThrottle::Clock;
using std::chrono::milliseconds;

// Times are offsets from one fixed t0, so nothing sleeps. The listed statuses pass whatever the
// time and leave the window where it was; others pass once the interval since the last of their
// own that passed is over.
TEST(SyncProgressThrottle, ExportAndImportWindows) {
  const Clock::time_point t0 = Clock::now();
  SyncProgressThrottle exp(milliseconds(60), {"start", "error", "merging", "finished", "cancelled"}, t0);
  struct Step {
    int at_ms;
    const char* status;
    bool passes;
  } export_steps[] = {
      {1, "exporting", true},    // the window starts one second back
      {20, "done", false},       // 19 ms after the last that passed
      {61, "done", true},        // exactly the interval after 1
      {91, "exporting", false},  // 30 ms after
      {100, "Error", false},     // case counts
      {126, "error", true},      // always, and the window stays at 61
      {131, "exporting", true},  // 70 ms after 61, the error notwithstanding
      {132, "merging", true},
      {133, "finished", true},
  };
  for (const Step& s : export_steps) {
    // pass() moves the window as it goes, so each result depends on the steps before it.
    EXPECT_EQ(exp.pass(s.status, t0 + milliseconds(s.at_ms)), s.passes) << s.at_ms << " " << s.status;
  }
  // Import has a shorter window and no `merging` in its list. `start` at 0 leaves the window
  // alone, so `executing` passes at 1. `ok` at 40 is 39 ms later and held back, at 41 it is 40 ms
  // later and passes, and `merging` at 42 comes only 1 ms after that.
  SyncProgressThrottle imp(milliseconds(40), {"start", "error", "finished", "cancelled"}, t0);
  Step import_steps[] = {
      {0, "start", true}, {1, "executing", true}, {40, "ok", false}, {41, "ok", true}, {42, "merging", false},
  };
  for (const Step& s : import_steps) {
    EXPECT_EQ(imp.pass(s.status, t0 + milliseconds(s.at_ms)), s.passes) << s.at_ms << " " << s.status;
  }
}

TEST(SyncMessages, MapPhaseRecords) {
  ExportProgress e;
  e.done = 2;
  e.total = 5;
  e.current = "t";
  e.kind = "table";
  e.rows = 9;
  e.status = "done";
  // `rows` is set to 9 above but has no place in the record.
  EXPECT_EQ(to_compact(to_json(sync_export_progress(e))),
            R"({"phase":"export","done":2,"total":5,"current":"t","kind":"table","status":"done","message":""})");
  ImportProgress i;
  i.done = 8;
  i.failed = 2;
  i.status = "finished";
  // The total is derived as done + failed, here 8 + 2 = 10.
  EXPECT_EQ(to_compact(to_json(sync_import_progress(i))),
            R"({"phase":"import","done":8,"total":10,"current":"","kind":"","status":"finished","message":""})");
}

TEST(SyncMessages, CreateTargetStatement) {
  // A backtick inside the name is doubled, or it would end the quoted identifier.
  EXPECT_EQ(create_target_sql("a`b", "utf8mb4", "utf8mb4_general_ci"),
            "CREATE DATABASE IF NOT EXISTS `a``b` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
  // Without a character set the collation is dropped too; without a collation the character set
  // stays.
  EXPECT_EQ(create_target_sql("x", "", "utf8mb4_bin"), "CREATE DATABASE IF NOT EXISTS `x`");
  EXPECT_EQ(create_target_sql("x", "latin1", ""), "CREATE DATABASE IF NOT EXISTS `x` CHARACTER SET latin1");
}

// The process id keeps test programs running at the same time on one server from dropping each
// other's databases.
const std::string kSrc = "sync_src_" + std::to_string(getpid());
const std::string kDst = "sync_dst_" + std::to_string(getpid());

// Temporary dump folders of syncs, left behind or not.
size_t sync_leftovers() {
  size_t n = 0;
  // temp_directory_path() follows TMPDIR, so within the fixture this looks in the test's own
  // folder.
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (e.path().filename().string().rfind("vdb_sync_", 0) == 0) ++n;
  }
  return n;
}

Json cfg_json(const ConnectionConfig& c) {
  return Json{{"name", c.name}, {"host", c.host}, {"port", c.port},
              {"user", c.user}, {"password", c.password}, {"defaultDb", c.defaultDb}};
}

// Builds the source database once for the suite, and a fresh core with its saved connections for
// each test. The tests share the source, so none may change it. The core starts unconnected; a
// test calls connect() before a sync that is to get as far as the target.
class SyncCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The data has details a copy could lose: a table whose character set differs from the
    // database's, a non-ASCII name, a NULL, and a blob with a zero byte. Inserting id 0 into the
    // AUTO_INCREMENT column makes the server assign 1 under the default SQL mode, so u holds ids 1
    // and 7.
    test::admin_sql("DROP DATABASE IF EXISTS " + kSrc + "; CREATE DATABASE " + kSrc +
                    " CHARACTER SET latin1 COLLATE latin1_swedish_ci; USE " + kSrc +
                    "; CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20), note TEXT) CHARACTER SET utf8mb4;"
                    "INSERT INTO t VALUES (1,'ä','x'),(2,'b',NULL),(3,'c','z');"
                    "CREATE TABLE u (id INT PRIMARY KEY AUTO_INCREMENT, v BLOB); INSERT INTO u VALUES (0, 0x00ff),(7,'q');"
                    "CREATE VIEW v AS SELECT id, name FROM t;"
                    "CREATE FUNCTION f(x INT) RETURNS INT DETERMINISTIC RETURN x * 2;"
                    "CREATE PROCEDURE p() SELECT COUNT(*) FROM t;");
  }
  static void TearDownTestSuite() {
    test::admin_sql("DROP DATABASE IF EXISTS " + kSrc);
    // One test copies within the first server, so the target may exist on both.
    test::admin_sql("DROP DATABASE IF EXISTS " + kDst, test::plain_test_server());
    test::admin_sql("DROP DATABASE IF EXISTS " + kDst);
  }

  void SetUp() override {
    // The sync's temporary dump goes to a folder of this test's own, where
    // the count of leftovers sees no other test's sync running at the same time.
    fs::create_directories(dir_.path() / "tmp");
    // The folder has to exist by now, because temp_directory_path() throws when TMPDIR names no
    // directory.
    tmpdir_.emplace("TMPDIR", (dir_.path() / "tmp").c_str());
    auto started = Core::start(dir_.path(), host_, 4);
    ASSERT_TRUE(started.ok()) << started.error();
    core_ = std::move(started).value();
    // A target left by an earlier test would hide whether the sync created it.
    test::admin_sql("DROP DATABASE IF EXISTS " + kDst, test::plain_test_server());
    save("other", test::plain_test_server());
    save("same", test::test_server());
    // A wrong password, so that the login itself is refused.
    ConnectionConfig bad = test::plain_test_server();
    bad.password += "x";
    save("refused", bad);
  }

  void save(const std::string& name, ConnectionConfig c) {
    c.name = name;
    // A failed ASSERT returns from save() alone; the caller goes on with the failure recorded.
    ASSERT_TRUE(core_->run_command("save_connection", to_compact(Json{{"cfg", cfg_json(c)}})).ok());
  }

  // Connects the core to the server that holds the source. It is kept apart from SetUp, which lets
  // a test sync without a connection.
  void connect() {
    auto r = core_->run_command("connect", to_compact(Json{{"cfg", cfg_json(test::test_server())}}));
    ASSERT_TRUE(r.ok()) << r.error();
  }

  // Asks for five objects in all: two tables, a view and two routines. `with_data` is inverted
  // into `structureOnly`, and the null `rowLimit` sets no limit.
  static Json request(const std::string& conn, bool with_data = true) {
    return Json{{"sourceDb", kSrc},
                {"targetConn", conn},
                {"targetDb", kDst},
                {"createTarget", true},
                {"tables", {"t", "u"}},
                {"views", {"v"}},
                {"routines", {Json{{"name", "f"}, {"kind", "FUNCTION"}}, Json{{"name", "p"}, {"kind", "PROCEDURE"}}}},
                {"structureOnly", !with_data},
                {"rowLimit", nullptr}};
  }

  // Goes through the command entry as JSON text, so the reading of the arguments is exercised
  // along with the sync.
  Result<std::string> sync(const Json& req) { return core_->run_command("sync_objects", to_compact(Json{{"req", req}})); }

  // Picks the sync's events out of everything the host recorded, in their order; what follows the
  // prefix is the JSON payload.
  std::vector<Json> progress_events() {
    std::vector<Json> out;
    for (const std::string& c : host_.calls()) {
      const std::string prefix = "emit:sync-progress:";
      if (c.rfind(prefix, 0) == 0) out.push_back(Json::parse(c.substr(prefix.size())));
    }
    return out;
  }

  // Members are destroyed in reverse order: the core goes first, while the host and the data
  // directory it was started with still exist.
  test::TempDir dir_;
  test::RecordingHost host_;
  std::optional<test::ScopedEnv> tmpdir_;  // set before the core starts, restored after it ends
  std::unique_ptr<Core> core_;
};

// Each sync request gets past the check that stopped the one before it and fails at the next: the
// selection, the open connection, the saved target, the login.
TEST_F(SyncCommand, ErrorsInTheirOrder) {
  Json none = request("other");
  none["tables"] = Json::array();
  none["views"] = Json::array();
  none["routines"] = Json::array();
  EXPECT_EQ(sync(none).error(), "no objects selected");
  EXPECT_EQ(sync(request("other")).error(), "not connected");
  connect();
  EXPECT_EQ(sync(request("nobody")).error(), "connection `nobody` not found");
  auto refused = sync(request("refused"));
  ASSERT_FALSE(refused.ok());
  // Only the start is compared, as the server's text goes on with the user and host.
  EXPECT_EQ(refused.error().rfind("connect target `refused`: error returned from database: 1045", 0), 0u)
      << refused.error();
  auto bad = core_->run_command("sync_objects", R"({"req":{"sourceDb":"s"}})");
  // `sourceDb` is given, so the first field reported missing is `targetConn`.
  EXPECT_EQ(bad.error(), "invalid args `req` for command `sync_objects`: missing field `targetConn`");
}

TEST_F(SyncCommand, CopiesTablesViewsAndRoutinesToTheOtherServer) {
  connect();
  const size_t before = sync_leftovers();
  auto r = sync(request("other"));
  ASSERT_TRUE(r.ok()) << r.error();
  Json res = Json::parse(*r);
  EXPECT_EQ(res["exported"], 5) << *r;
  EXPECT_EQ(res["exportFailed"], 0) << *r;
  EXPECT_EQ(res["importFailed"], 0) << *r;
  EXPECT_GT(res["imported"].get<int>(), 0) << *r;
  EXPECT_EQ(res["cancelled"], false);
  EXPECT_TRUE(res["exportLogPath"].is_null() && res["importLogPath"].is_null()) << *r;
  const ConnectionConfig plain = test::plain_test_server();
  // The new database has to carry the source database's latin1 defaults, although its table t is
  // utf8mb4.
  EXPECT_EQ(test::admin_value("SELECT CONCAT(DEFAULT_CHARACTER_SET_NAME, ' ', DEFAULT_COLLATION_NAME) FROM "
                              "information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + kDst + "'", plain),
            "latin1 latin1_swedish_ci");
  for (const std::string q : {"SELECT GROUP_CONCAT(id, name, IFNULL(note, '-') ORDER BY id) FROM t",
                              "SELECT GROUP_CONCAT(id, HEX(v) ORDER BY id) FROM u", "SELECT COUNT(*) FROM v",
                              "SELECT f(21)"}) {
    EXPECT_EQ(test::admin_value("USE " + kDst + "; " + q, plain), test::admin_value("USE " + kSrc + "; " + q, test::test_server()))
        << q;
  }
  EXPECT_EQ(test::admin_value("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" + kDst + "'",
                              plain),
            "2");
  EXPECT_EQ(sync_leftovers(), before) << "the temporary dump is removed";

  std::vector<Json> events = progress_events();
  // front() and back() below need a list that is not empty, hence the ASSERT.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["status"], "preparing");
  EXPECT_EQ(events.front()["total"], 5);
  bool import_start = false;
  // How many reports arrive in between depends on timing, so only fixed points are checked: the
  // first report, the start of the import and the last report.
  for (const Json& e : events) import_start |= e["phase"] == "import" && e["status"] == "start";
  EXPECT_TRUE(import_start);
  EXPECT_EQ(events.back()["phase"], "import");
  EXPECT_EQ(events.back()["status"], "finished");
}

TEST_F(SyncCommand, StructureOnlyAndRowLimit) {
  connect();
  auto r = sync(request("other", false));
  ASSERT_TRUE(r.ok()) << r.error();
  const ConnectionConfig plain = test::plain_test_server();
  // The table exists on the target but holds none of the source's three rows.
  EXPECT_EQ(test::admin_value("SELECT COUNT(*) FROM " + kDst + ".t", plain), "0");
  Json limited = request("other");
  limited["rowLimit"] = 1;
  r = sync(limited);
  ASSERT_TRUE(r.ok()) << r.error();
  // The limit counts per table: t gives one of its three rows and u one of its two.
  EXPECT_EQ(test::admin_value("SELECT COUNT(*) FROM " + kDst + ".t", plain), "1");
  EXPECT_EQ(test::admin_value("SELECT COUNT(*) FROM " + kDst + ".u", plain), "1");
}

TEST_F(SyncCommand, RefusesToSyncADatabaseOntoItself) {
  connect();
  Json self = request("same");
  // `same` leads to the server the core is connected to, so with the source's name as target both
  // ends are one database.
  self["targetDb"] = kSrc;
  const size_t before = sync_leftovers();
  auto r = sync(self);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("the target is the source itself"), std::string::npos) << r.error();
  EXPECT_EQ(test::admin_value("SELECT COUNT(*) FROM " + kSrc + ".t", test::test_server()), "3") << "nothing dropped";
  EXPECT_EQ(sync_leftovers(), before);
  // Another database on the same server is a copy, not a refusal.
  Json copy = request("same");
  auto ok = sync(copy);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(test::admin_value("SELECT COUNT(*) FROM " + kDst + ".t", test::test_server()), "3");
}

// A cancel in each phase, raised from the progress the phase reports.
TEST_F(SyncCommand, CancelInEachPhaseLeavesNothingBehind) {
  // run_sync is called directly instead of through the command, because the test has to hold the
  // cancel flag and the progress callback itself. The context takes the core's current pool, so
  // connect() must come first.
  connect();
  Result<SyncRequest> req = read_sync_request(request("other"));
  ASSERT_TRUE(req.ok());
  ConnectionConfig target = test::plain_test_server();
  for (const std::string phase : {"export", "import"}) {
    // The database must be gone before each pass, or the check after a cancelled export could not
    // tell that none was created.
    test::admin_sql("DROP DATABASE IF EXISTS " + kDst, target);
    // If the old cancel survived, the import pass would already stop in the export, and its checks
    // on the last phase and the exported count would fail.
    auto cancel = std::make_shared<std::atomic<bool>>(true);  // a cancel from before the run is wiped out
    std::vector<SyncProgress> seen;
    // The callback keeps every report, and the first one of the phase under test that is not
    // `preparing` raises the cancel from within the run.
    SyncContext ctx{*current_pool(core_->state()), target, dir_.path() / "logs", cancel, [&](const SyncProgress& p) {
                      seen.push_back(p);
                      if (p.phase == phase && p.status != "preparing") cancel->store(true);
                    }};
    const size_t before = sync_leftovers();
    auto r = run_sync(*req, ctx);
    // A cancelled run still returns a result and no error; the `cancelled` field tells it apart.
    ASSERT_TRUE(r.ok()) << phase << ": " << r.error();
    EXPECT_TRUE(r->cancelled) << phase;
    EXPECT_EQ(sync_leftovers(), before) << phase;
    EXPECT_EQ(seen.back().status, "cancelled") << phase;
    EXPECT_EQ(seen.back().phase, phase);
    if (phase == "export") {
      EXPECT_EQ(r->imported, 0u);
      EXPECT_FALSE(r->importLogPath.has_value());
      EXPECT_EQ(test::admin_value("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + kDst + "'",
                                  target),
                "0")
          << "no target database is created after a cancelled export";
    } else {
      // The cancel came after the export, so all five objects count as exported.
      EXPECT_EQ(r->exported, 5u);
    }
  }
}

}  // namespace
}  // namespace vdb
