// connect, connect_saved, test_connection and disconnect through the library
// entry, against the real test server.
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <thread>

#include "app/core.h"
#include "app/stores.h"
#include "db/pool.h"
#include "test_support.h"
#include "types/json.h"

namespace vdb {
namespace {

// The keys must match what the commands read from their cfg argument, including the camel case of
// defaultDb. The password goes in as plain text.
Json cfg_json(const ConnectionConfig& c) {
  Json j = Json::object();
  j["name"] = c.name;
  j["host"] = c.host;
  j["port"] = c.port;
  j["user"] = c.user;
  j["password"] = c.password;
  j["defaultDb"] = c.defaultDb;
  return j;
}

// The settings are nested under "cfg" because that is the argument's name; without that key the
// command answers with a missing required key error.
std::string cfg_payload(const ConnectionConfig& c) {
  Json p = Json::object();
  p["cfg"] = cfg_json(c);
  return to_compact(p);
}

// The default database of a connection taken from `pool`, "NULL" for none.
std::string database_of(const Pool& pool) {
  // The connection is only borrowed: it goes back when this function returns, so asking for the
  // database does not use up the pool.
  Result<PooledConnection> c = pool.acquire();
  // Failures come back as text in place of a database name, so the caller's comparison fails and
  // prints the reason.
  if (!c.ok()) return "acquire failed: " + c.error();
  if (mysql_query(c->mysql(), "SELECT DATABASE()") != 0) return std::string("query failed: ") + mysql_error(c->mysql());
  MYSQL_RES* r = mysql_store_result(c->mysql());
  MYSQL_ROW row = mysql_fetch_row(r);
  // SQL NULL arrives as a null pointer, which must not be used to build a string. The text is
  // copied here because the row's memory goes away with mysql_free_result.
  std::string out = row[0] == nullptr ? "NULL" : row[0];
  mysql_free_result(r);
  return out;
}

// Two databases to tell pools apart; named by process, since several
// worktrees run these tests against the one shared server at the same time.
const std::string kDbA = "pool_cmd_a_" + std::to_string(getpid());
const std::string kDbB = "pool_cmd_b_" + std::to_string(getpid());

// The two databases are made once for the whole suite, while each test gets its own Core and so
// starts with an empty connection slot.
class ConnectionCommands : public ::testing::Test {
 protected:
  // Dropping first clears databases left by an aborted run that had the same process id; CREATE
  // DATABASE would fail on them.
  static void SetUpTestSuite() {
    test::admin_sql("DROP DATABASE IF EXISTS " + kDbA + "; CREATE DATABASE " + kDbA + "; DROP DATABASE IF EXISTS " +
                    kDbB + "; CREATE DATABASE " + kDbB);
  }
  static void TearDownTestSuite() {
    test::admin_sql("DROP DATABASE IF EXISTS " + kDbA + "; DROP DATABASE IF EXISTS " + kDbB);
  }

  void SetUp() override {
    // A failed start ends the test here, before its body can use an empty core_.
    Result<std::unique_ptr<Core>> started = Core::start(dir_.path(), host_, 4);
    ASSERT_TRUE(started.ok()) << started.error();
    core_ = std::move(started).value();
  }

  // Goes through the same entry for every command, with arguments and answers as JSON text. That
  // is why a command with nothing to return is expected to answer "null".
  Result<std::string> run(std::string_view name, const std::string& payload = "{}") {
    return core_->run_command(name, payload);
  }

  ConnectionConfig server(std::string db = "") {
    ConnectionConfig c = test::test_server();
    c.defaultDb = std::move(db);
    return c;
  }

  test::TempDir dir_;
  test::RecordingHost host_;
  // Declared last so that it is destroyed first, while the host and the directory it was started
  // with still exist.
  std::unique_ptr<Core> core_;
};

TEST_F(ConnectionCommands, ConnectAnswersTheServersDatabasesAndFillsTheSlot) {
  // The starting state is checked first, so the pool found at the end must come from this connect.
  EXPECT_EQ(current_pool(core_->state()).error(), "not connected");
  Result<std::string> r = run("connect", cfg_payload(server()));
  ASSERT_TRUE(r.ok()) << r.error();
  Result<Json> names = parse_json(*r);
  ASSERT_TRUE(names.ok() && names->is_array()) << *r;
  EXPECT_NE(std::find(names->begin(), names->end(), Json("information_schema")), names->end()) << *r;
  EXPECT_NE(std::find(names->begin(), names->end(), Json(kDbA)), names->end()) << *r;
  ASSERT_TRUE(current_pool(core_->state()).ok());
}

// A new server must be proved before it takes the slot. Both cases fail at login, one on the
// password and one on the database, and the earlier pool must survive each of them.
TEST_F(ConnectionCommands, FailedConnectKeepsTheCurrentServer) {
  ASSERT_TRUE(run("connect", cfg_payload(server(kDbA))).ok());
  struct Case {
    const char* what;
    ConnectionConfig cfg;
    std::string want_prefix;
  } cases[] = {
      {"wrong password", [&] { auto c = server(); c.password += "x"; return c; }(),
       "error returned from database: 1045 (28000): Access denied"},
      {"unknown default database", server("pool_cmd_missing"),
       "error returned from database: 1049 (42000): Unknown database 'pool_cmd_missing'"},
  };
  for (const Case& k : cases) {
    Result<std::string> r = run("connect", cfg_payload(k.cfg));
    ASSERT_FALSE(r.ok()) << k.what;
    // Only the start is compared, because the server's message may go on with details such as the
    // user and host.
    EXPECT_EQ(r.error().substr(0, k.want_prefix.size()), k.want_prefix) << k.what << ": " << r.error();
    Result<Pool> still = current_pool(core_->state());
    ASSERT_TRUE(still.ok()) << k.what;
    // Runs a query rather than only looking at the slot, which shows that the kept pool still
    // works and still belongs to kDbA.
    EXPECT_EQ(database_of(*still), kDbA) << k.what;
  }
}

TEST_F(ConnectionCommands, ConnectReplacesThePoolWithoutClosingTheOld) {
  ASSERT_TRUE(run("connect", cfg_payload(server(kDbA))).ok());
  // Copying a Pool gives another handle on the same pool, as a running command would hold; it
  // stays usable after the slot has moved on.
  Pool old = *current_pool(core_->state());
  ASSERT_TRUE(run("connect", cfg_payload(server(kDbB))).ok());
  EXPECT_EQ(database_of(*current_pool(core_->state())), kDbB);
  EXPECT_FALSE(old.is_closed()) << "a command holding the old pool finishes its work on it";
  EXPECT_EQ(database_of(old), kDbA);
}

TEST_F(ConnectionCommands, DisconnectEmptiesTheSlotAndClosesThePool) {
  ASSERT_TRUE(run("connect", cfg_payload(server())).ok());
  Pool held = *current_pool(core_->state());
  // The second round finds the slot already empty and must succeed just the same.
  for (int i = 0; i < 2; ++i) {
    Result<std::string> r = run("disconnect");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(current_pool(core_->state()).error(), "not connected");
  }
  // The copy taken before the disconnect is refused too, so closing acts on the shared pool and
  // not merely on the slot.
  Result<PooledConnection> late = held.acquire();
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "attempted to acquire a connection on a closed pool");
}

TEST_F(ConnectionCommands, DisconnectLeavesConnectionsInUseToCloseWhenTheirCallEnds) {
  ASSERT_TRUE(run("connect", cfg_payload(server())).ok());
  Pool held = *current_pool(core_->state());
  // Held in an optional so that the test can choose the moment of return with reset().
  std::optional<PooledConnection> busy(std::move(held.acquire()).value());

  Result<std::string> done = run("disconnect");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(held.is_closed());
  EXPECT_EQ(current_pool(core_->state()).error(), "not connected");
  EXPECT_EQ(held.acquire().error(), "attempted to acquire a connection on a closed pool");
  EXPECT_EQ(mysql_query(busy->mysql(), "DO 1"), 0) << "the running command's connection still works";
  // A lent connection still counts towards the size, even though the pool is closed.
  EXPECT_EQ(held.size(), 1u);

  busy.reset();
  EXPECT_EQ(held.size(), 0u) << "given back to a closed pool, the connection is closed";
}

// A server that goes silent in the middle of a call: the page must still be
// able to disconnect and connect elsewhere at once.
TEST_F(ConnectionCommands, SilentServerNeverHoldsUpDisconnectOrConnect) {
  // The proxy sits between client and server, so the link can go silent while the server itself
  // keeps running.
  test::TcpProxy proxy(server().host, server().port);
  ConnectionConfig via_proxy = server(kDbA);
  via_proxy.port = proxy.port();
  ASSERT_TRUE(run("connect", cfg_payload(via_proxy)).ok());
  Pool old = *current_pool(core_->state());

  // Runs on its own thread because the call will block. The future's destructor waits for that
  // thread, so the test cannot end while the call is stuck.
  std::future<Result<std::string>> stuck = std::async(std::launch::async, [this] {
    return run("execute", R"j({"sql":"SELECT SLEEP(1), DATABASE()","db":null})j");
  });
  // Gives the query time to reach the server before the link freezes; otherwise the freeze might
  // catch it on the way out.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  proxy.freeze();
  // The query sleeps for 1 s, but by the end of this wait about 1.8 s have passed since it started
  // (0.3 + 1.5). If it is still pending, the frozen link is holding it and not the sleep.
  EXPECT_NE(stuck.wait_for(std::chrono::milliseconds(1500)), std::future_status::ready) << "the link is frozen";

  // Reports a timeout but returns it as a bool instead of ending the test, so that the caller can
  // thaw the proxy first.
  auto within = [](std::future<Result<std::string>>& f, const char* what) {
    bool ready = f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ready) << what << " waited for the call on the silent server";
    return ready;
  };
  std::future<Result<std::string>> disconnecting = std::async(std::launch::async, [this] { return run("disconnect"); });
  bool disconnected = within(disconnecting, "disconnect");
  std::future<Result<std::string>> connecting =
      std::async(std::launch::async, [this] { return run("connect", cfg_payload(server(kDbB))); });
  bool connected = within(connecting, "connect");
  // Leaving with the link still frozen would hang in the destructors of the pending futures.
  if (!disconnected || !connected) {
    proxy.thaw();  // lets the stuck call and the waiting commands end
    return;
  }
  ASSERT_TRUE(connecting.get().ok());
  // With db null the query runs in the connection's default database, so the answer shows which
  // pool served it.
  Result<std::string> on_new = run("execute", R"j({"sql":"SELECT DATABASE()","db":null})j");
  ASSERT_TRUE(on_new.ok()) << on_new.error();
  EXPECT_NE(on_new->find(kDbB), std::string::npos) << *on_new;
  // A wait of zero only polls. The old call is still pending here, so the new connection was made
  // and used without it.
  EXPECT_NE(stuck.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  EXPECT_EQ(old.size(), 1u) << "the stuck call keeps its connection";

  // The link comes back: the long call finishes on its server, and its
  // connection is closed rather than kept by the pool that left the slot.
  proxy.thaw();
  Result<std::string> late = stuck.get();
  ASSERT_TRUE(late.ok()) << late.error();
  // The answer names kDbA, so the call finished on the connection it started with, not on the new
  // pool.
  EXPECT_NE(late->find(kDbA), std::string::npos) << *late;
  EXPECT_EQ(old.size(), 0u);
}

TEST_F(ConnectionCommands, TestConnectionNeverTouchesTheSlot) {
  ConnectionConfig wrong = server();
  wrong.password += "x";
  // Not connected: stays so.
  EXPECT_EQ(*run("test_connection", cfg_payload(server())), "null");
  EXPECT_EQ(current_pool(core_->state()).error(), "not connected");

  // Connected: the current pool stays, success or failure.
  ASSERT_TRUE(run("connect", cfg_payload(server(kDbA))).ok());
  // Tested against kDbB while kDbA is current, so a pool that slipped into the slot would show in
  // the last check of this test.
  EXPECT_EQ(*run("test_connection", cfg_payload(server(kDbB))), "null");
  Result<std::string> failed = run("test_connection", cfg_payload(wrong));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("error returned from database: 1045 (28000): Access denied", 0), 0u) << failed.error();
  EXPECT_EQ(database_of(*current_pool(core_->state())), kDbA);
}

TEST_F(ConnectionCommands, ConnectSavedUsesTheStoredConnection) {
  // The stored connection names kDbB while the live one uses kDbA, so the database shows whether
  // the stored settings were used.
  ConnectionConfig saved = server(kDbB);
  saved.name = "pool saved";
  Json save = Json::object();
  save["cfg"] = cfg_json(saved);
  ASSERT_TRUE(run("save_connection", to_compact(save)).ok());
  ASSERT_TRUE(run("connect", cfg_payload(server(kDbA))).ok());

  Result<std::string> missing = run("connect_saved", R"({"name":"pool nope"})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "connection `pool nope` not found");
  // An unknown name is refused without giving up the current connection.
  EXPECT_EQ(database_of(*current_pool(core_->state())), kDbA);

  Result<std::string> r = run("connect_saved", R"({"name":"pool saved"})");
  ASSERT_TRUE(r.ok()) << r.error();
  // The quotes make this match a whole name in the JSON list rather than part of a longer one.
  EXPECT_NE(r->find("\"" + kDbB + "\""), std::string::npos) << *r;
  EXPECT_EQ(database_of(*current_pool(core_->state())), kDbB);
}

TEST_F(ConnectionCommands, ConnectSavedTriesAnEmptyPasswordWhenItCannotBeOpened) {
  StoredConnection broken;
  broken.name = "pool sealed elsewhere";
  ConnectionConfig s = server();
  broken.host = s.host;
  broken.port = s.port;
  broken.user = s.user;
  broken.passwordEnc = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";  // sealed with another key
  // Written straight to the store, because save_connection takes a plain password and would not
  // leave a sealed one that cannot be opened.
  ASSERT_TRUE(save_connections(dir_.path(), {broken}).ok());
  Result<std::string> r = run("connect_saved", R"({"name":"pool sealed elsewhere"})");
  ASSERT_FALSE(r.ok());
  // This wording comes from the server itself, so the login was really attempted, and without a
  // password, rather than stopped earlier by the failed opening.
  EXPECT_NE(r.error().find("(using password: NO)"), std::string::npos) << r.error();
  EXPECT_EQ(current_pool(core_->state()).error(), "not connected");
}

// Covers a missing argument, a null one and one of the wrong type. Each message must name both the
// argument and the command.
TEST_F(ConnectionCommands, ArgumentErrors) {
  struct Case {
    const char* command;
    std::string payload;
    std::string want;
  } cases[] = {
      {"connect", "{}", "invalid args `cfg` for command `connect`: command connect missing required key cfg"},
      {"test_connection", "{\"cfg\":null}", "invalid args `cfg` for command `test_connection`: "},
      {"connect_saved", "{\"name\":7}", "invalid args `name` for command `connect_saved`: invalid type: integer `7`"},
  };
  for (const Case& k : cases) {
    Result<std::string> r = run(k.command, k.payload);
    ASSERT_FALSE(r.ok()) << k.command;
    // Compared as a prefix because the null case leaves open how the message ends.
    EXPECT_EQ(r.error().substr(0, k.want.size()), k.want) << k.command << ": " << r.error();
  }
  // None of the rejected calls may have put a pool in the slot.
  EXPECT_EQ(current_pool(core_->state()).error(), "not connected");
}

}  // namespace
}  // namespace vdb
