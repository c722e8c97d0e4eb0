// Saving an object's definition under its own sql_mode and time zone, through
// the library entry, against the real server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "app/core.h"
#include "db/definition.h"
#include "db/sql_text.h"
#include "test_support.h"

namespace vdb {
namespace {

using test::admin_sql;

// The process id keeps two runs against the same server from sharing a database. The quote and the
// backtick make each test show that the name is quoted on the way; quote_ident doubles the
// backtick.
const std::string kDb = "def_" + std::to_string(getpid()) + "_q'u`o";

// The database is made once for the suite, while each test gets its own core and pool. Objects
// created by one test stay for the later ones, so every test uses object names of its own.
class DefinitionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    admin_sql("DROP DATABASE IF EXISTS " + quote_ident(kDb) + "; CREATE DATABASE " + quote_ident(kDb) + ";");
  }
  static void TearDownTestSuite() { admin_sql("DROP DATABASE IF EXISTS " + quote_ident(kDb) + ";"); }

  void SetUp() override {
    auto core = Core::start(dir_.path(), host_, 4);
    ASSERT_TRUE(core.ok()) << core.error();
    core_ = std::move(core).value();
    Result<Pool> pool = Pool::create(test::test_server());
    ASSERT_TRUE(pool.ok()) << pool.error();
    // The pool goes straight into the core's connection slot, under the mutex that guards it, so
    // that the commands find a connection without a connect command being run first.
    std::lock_guard<std::mutex> lock(core_->state().slot_mu);
    core_->state().slot = *pool;
  }
  void TearDown() override {
    std::optional<Pool> pool;
    {
      std::lock_guard<std::mutex> lock(core_->state().slot_mu);
      // Swapping takes the pool out under the lock and leaves the slot empty. The close then
      // happens after the lock is released, so nothing waits for slot_mu while connections shut
      // down.
      pool.swap(core_->state().slot);
    }
    if (pool) pool->close();
  }

  // "ok:<compact JSON>" or "err:<error text>".
  std::string run(const std::string& name, const Json& payload) {
    Result<std::string> r = core_->run_command(name, to_compact(payload));
    return r.ok() ? "ok:" + *r : "err:" + r.error();
  }

  // The first cell of the first row `sql` returns, run with execute in kDb.
  std::string cell(const std::string& sql, size_t column) {
    Result<std::string> r = core_->run_command("execute", to_compact(Json{{"sql", sql}, {"db", kDb}}));
    if (!r.ok()) return "err:" + r.error();
    Json j = Json::parse(*r);
    // The answer is an array of results and the last one is read. Cells arrive as JSON strings,
    // numbers included, which is why the tests compare with "1" and not 1.
    return j.back()["rows"][0][column].get<std::string>();
  }

  test::TempDir dir_;
  test::RecordingHost host_;
  std::unique_ptr<Core> core_;
};

TEST_F(DefinitionTest, RunsUnderTheGivenSqlModeAndKeepsThePoolsForOthers) {
  // Written under an empty sql_mode, `||` is OR; under the pool's PIPES_AS_CONCAT it would concatenate.
  std::string r = run("execute_definition",
                      {{"sql", "CREATE FUNCTION f_or(a INT, b INT) RETURNS INT DETERMINISTIC BEGIN RETURN a || b; END"},
                       {"db", kDb},
                       {"sqlMode", ""},
                       {"timeZone", nullptr}});
  ASSERT_EQ(r.rfind("ok:", 0), 0u) << r;
  // As OR, 0 || 2 is 1. As concatenation it would be '02', returned as the INT 2, so this one
  // value tells the two modes apart.
  EXPECT_EQ(cell("SELECT f_or(0, 2)", 0), "1");
  // Column 1 of SHOW CREATE FUNCTION is the sql_mode the server stored with the function.
  EXPECT_EQ(cell("SHOW CREATE FUNCTION f_or", 1), "");
  // The changed session went away with its connection: later calls see the pool's mode.
  for (int i = 0; i < 6; ++i) EXPECT_NE(cell("SELECT @@SESSION.sql_mode", 0).find("PIPES_AS_CONCAT"), std::string::npos);
}

TEST_F(DefinitionTest, AnEventKeepsItsScheduleInItsOwnTimeZone) {
  // The server reads STARTS in the session's time zone and stores that zone with the event.
  // DISABLE keeps the event from ever running during the test.
  std::string r = run("execute_definition",
                      {{"sql", "CREATE EVENT ev_tz ON SCHEDULE EVERY 1 DAY STARTS '2031-01-01 10:00:00' DISABLE DO DO 1"},
                       {"db", kDb},
                       {"sqlMode", "STRICT_TRANS_TABLES"},
                       {"timeZone", "+05:00"}});
  ASSERT_EQ(r.rfind("ok:", 0), 0u) << r;
  EXPECT_EQ(cell("SHOW CREATE EVENT ev_tz", 2), "+05:00");
  EXPECT_EQ(cell("SHOW CREATE EVENT ev_tz", 1), "STRICT_TRANS_TABLES");
  EXPECT_NE(cell("SHOW CREATE EVENT ev_tz", 3).find("STARTS '2031-01-01 10:00:00'"), std::string::npos);
  // Repeated reads give the pool several chances to hand out a session that still has the event's
  // zone.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cell("SELECT @@SESSION.time_zone", 0), "+00:00");
}

TEST_F(DefinitionTest, ARoutineBodyGoesAsOneTextAndMissingSettingsKeepThePools) {
  // Cut at its first semicolon, this text would end after DECLARE x INT and fail to parse. The
  // sqlMode and timeZone keys are left out altogether here, not sent as null.
  std::string r = run("execute_definition",
                      {{"sql", "CREATE PROCEDURE p_body() BEGIN DECLARE x INT; SET x = 1; SELECT x; END"}, {"db", kDb}});
  ASSERT_EQ(r.rfind("ok:", 0), 0u) << r;
  EXPECT_NE(cell("SHOW CREATE PROCEDURE p_body", 1).find("PIPES_AS_CONCAT"), std::string::npos);
}

TEST_F(DefinitionTest, RefusesSettingsThatCouldLeaveTheirQuotesBeforeSending) {
  struct Case {
    Json mode, zone;
    std::string want;
  };
  const Case cases[] = {
      {"ANSI'; DROP DATABASE x; --", nullptr, "err:invalid sql_mode: ANSI'; DROP DATABASE x; --"},
      {"", "+01:00' OR '1", "err:invalid time zone: +01:00' OR '1"},
      {nullptr, "", "err:invalid time zone: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run("execute_definition",
                  {{"sql", "CREATE VIEW v_never AS SELECT 1"}, {"db", kDb}, {"sqlMode", c.mode}, {"timeZone", c.zone}}),
              c.want);
  }
  // The view's absence shows that each refusal came before the CREATE was sent, not after it.
  EXPECT_EQ(cell("SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_NAME = 'v_never'", 0), "0");
}

TEST_F(DefinitionTest, AServerErrorIsAnsweredUnchanged) {
  std::string r = run("execute_definition", {{"sql", "CREATE PROCEDURE p_bad() BEGIN SELEC 1; END"}, {"db", kDb}});
  // 1064 is the server's syntax error. A routine's body is parsed when it is created, so SELEC
  // fails here and not at the first call.
  EXPECT_NE(r.find("err:error returned from database: 1064"), std::string::npos) << r;
}

TEST(DefinitionSettings, AllowedTexts) {
  EXPECT_TRUE(is_sql_mode_text(""));
  EXPECT_TRUE(is_sql_mode_text("PIPES_AS_CONCAT,NO_ENGINE_SUBSTITUTION"));
  EXPECT_FALSE(is_sql_mode_text("A B"));
  EXPECT_FALSE(is_sql_mode_text("A\\'"));
  EXPECT_TRUE(is_time_zone_text("SYSTEM"));
  EXPECT_TRUE(is_time_zone_text("Europe/Berlin"));
  EXPECT_TRUE(is_time_zone_text("-03:30"));
  EXPECT_FALSE(is_time_zone_text(""));
  EXPECT_FALSE(is_time_zone_text("UTC'"));
}

}  // namespace
}  // namespace vdb
