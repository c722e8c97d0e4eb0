// The connection pool against the real test server.
#include "db/pool.h"

#include <gtest/gtest.h>
#include <mysql.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "db/databases.h"
#include "test_support.h"

namespace vdb {
namespace {

using std::chrono::milliseconds;

// First cell of the first row of a plain query, "NULL" for SQL NULL; fails the
// test on error.
std::string scalar(MYSQL* m, const std::string& sql) {
  // The length is passed along, so the text is sent whole whatever bytes it holds.
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << sql << ": " << mysql_error(m);
    return "";
  }
  // Fetches the complete result to the client, which leaves the connection free for the next
  // statement. A statement that returns no rows, such as an INSERT, gives null here and fails the
  // test.
  MYSQL_RES* res = mysql_store_result(m);
  if (res == nullptr) {
    ADD_FAILURE() << sql << ": no result set";
    return "";
  }
  MYSQL_ROW row = mysql_fetch_row(res);
  // The cell is copied before the result is freed, because the row points into the result's
  // memory. An empty result gives "<no row>", which keeps it apart from a SQL NULL and from an
  // empty string.
  std::string out = row == nullptr ? "<no row>" : row[0] == nullptr ? "NULL" : row[0];
  mysql_free_result(res);
  return out;
}

// Test databases carry the process id: several worktrees run these tests
// against the one shared server at the same time.
std::string own_db(const char* base) { return std::string(base) + "_" + std::to_string(getpid()); }

// `sql` with every "@db" replaced by `db`.
std::string with_db(std::string sql, const std::string& db) {
  // The search goes on behind the inserted name, so a name that contained "@db" itself could not
  // make it loop forever. In "DROP @db; CREATE @db" with "x_7" the first hit is at 5 and the
  // search resumes at 8.
  for (size_t at = sql.find("@db"); at != std::string::npos; at = sql.find("@db", at + db.size())) {
    sql.replace(at, 3, db);
  }
  return sql;
}

// For the places where a connection must be available. With none to return it ends the whole test
// program, so tests that expect a refusal call acquire themselves and look at the error.
PooledConnection take(const Pool& pool) {
  Result<PooledConnection> lease = pool.acquire();
  if (!lease.ok()) {
    ADD_FAILURE() << "acquire: " << lease.error();
    std::abort();
  }
  return std::move(lease).value();
}

// A TCP port on 127.0.0.1 that refuses connections for as long as this object
// lives: bound, so nobody else gets it, but never listening.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 in the zeroed address, which asks the kernel to pick a free one.
    // getsockname then reads back which port it chose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Reads the settings back from a freshly opened session, so it covers what the pool does on
// connecting, not just the text of the setup statement.
TEST(PoolSession, EveryConnectionRunsTheSessionSetup) {
  Pool pool = test::open_test_pool();
  PooledConnection c = take(pool);
  std::string mode = scalar(c.mysql(), "SELECT @@SESSION.sql_mode");
  // sql_mode is a comma-separated list that also holds the server's own modes, so the test looks
  // for single names instead of comparing the whole.
  EXPECT_NE(mode.find("PIPES_AS_CONCAT"), std::string::npos) << mode;
  EXPECT_NE(mode.find("NO_ENGINE_SUBSTITUTION"), std::string::npos) << mode;
  EXPECT_EQ(mode.find("NO_BACKSLASH_ESCAPES"), std::string::npos) << mode;
  EXPECT_EQ(scalar(c.mysql(), "SELECT @@SESSION.time_zone"), "+00:00");
  EXPECT_EQ(scalar(c.mysql(), "SELECT @@character_set_client"), "utf8mb4");
  EXPECT_EQ(scalar(c.mysql(), "SELECT @@character_set_connection"), "utf8mb4");
  EXPECT_EQ(scalar(c.mysql(), "SELECT @@character_set_results"), "utf8mb4");
  // What the page relies on: || concatenates and '\'' is a quote.
  EXPECT_EQ(scalar(c.mysql(), "SELECT 'a' || 'b' || 'it\\'s'"), "abit's");
}

// Ssl_cipher of the session, "" when the connection is plain TCP.
std::string session_cipher(MYSQL* m) {
  const std::string sql = "SHOW SESSION STATUS LIKE 'Ssl_cipher'";
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << mysql_error(m);
    return "";
  }
  MYSQL_RES* res = mysql_store_result(m);
  MYSQL_ROW row = res != nullptr ? mysql_fetch_row(res) : nullptr;
  // A status row is name and then value, so the cipher is in the second cell. Without a result or
  // a row the answer is empty, the same as for plain TCP.
  std::string cipher = row != nullptr && row[1] != nullptr ? row[1] : "";
  if (res != nullptr) mysql_free_result(res);
  return cipher;
}

// TLS whenever the server offers it, without the user asking; plain TCP with a
// server that offers none (scripts/testdb runs one of each).
TEST(PoolSession, UsesTlsWhenOfferedAndPlainTcpOtherwise) {
  {
    Pool pool = test::open_test_pool();
    PooledConnection c = take(pool);
    // TLS is asked for on both sides: the server's status variable here and the client library's
    // own view in the next check.
    EXPECT_NE(session_cipher(c.mysql()), "") << "the connection to the TLS server is not encrypted";
    EXPECT_NE(mysql_get_ssl_cipher(c.mysql()), nullptr);
  }
  // Created without any options about encryption, like the pool above, so that the server alone
  // makes the difference.
  Result<Pool> plain = Pool::create(test::plain_test_server());
  ASSERT_TRUE(plain.ok()) << plain.error();
  Result<PooledConnection> c = plain->acquire();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(session_cipher(c->mysql()), "");
  EXPECT_EQ(mysql_get_ssl_cipher(c->mysql()), nullptr);
}

// A server that asks for a local file (LOAD DATA LOCAL) gets none: the
// library would otherwise read whatever path the server names.
TEST(PoolSession, ServerCannotPullLocalFiles) {
  const std::string db = own_db("pool_infile");
  test::admin_sql(with_db("DROP DATABASE IF EXISTS @db; CREATE DATABASE @db; CREATE TABLE @db.t (line TEXT);", db));
  Pool pool = test::open_test_pool();
  {
    PooledConnection c = take(pool);
    // The path names a file that normally exists and can be read on Linux, so that a missing file
    // is not what makes the statement fail.
    const std::string sql = with_db("LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE @db.t", db);
    EXPECT_NE(mysql_real_query(c.mysql(), sql.data(), sql.size()), 0);
    // Beyond the error, no row may have arrived. The query also shows that the connection still
    // works after the refused transfer.
    EXPECT_EQ(scalar(c.mysql(), with_db("SELECT COUNT(*) FROM @db.t", db)), "0");
  }
  test::admin_sql(with_db("DROP DATABASE @db", db));
}

// The setup only adds to or removes from whatever the server starts with.
TEST(PoolSession, SetupKeepsServerModesAndDropsBackslashMode) {
  // The wanted lists follow the order in which the server prints its modes, not the order in which
  // they were set. Starting from NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES, the first is removed and
  // two are added, and STRICT_ALL_TABLES is printed between those two.
  struct Case {
    const char* start;
    const char* want;
  } cases[] = {
      {"", "PIPES_AS_CONCAT,NO_ENGINE_SUBSTITUTION"},
      {"NO_BACKSLASH_ESCAPES", "PIPES_AS_CONCAT,NO_ENGINE_SUBSTITUTION"},
      {"NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES", "PIPES_AS_CONCAT,STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION"},
      {"ANSI_QUOTES,NO_BACKSLASH_ESCAPES,ONLY_FULL_GROUP_BY",
       "PIPES_AS_CONCAT,ANSI_QUOTES,ONLY_FULL_GROUP_BY,NO_ENGINE_SUBSTITUTION"},
      {"PIPES_AS_CONCAT,NO_ENGINE_SUBSTITUTION", "PIPES_AS_CONCAT,NO_ENGINE_SUBSTITUTION"},
  };
  Pool pool = test::open_test_pool();
  PooledConnection c = take(pool);
  for (const Case& k : cases) {
    // One connection serves all the cases. Each SET replaces the whole mode list, so nothing is
    // left from the case before, and it turns autocommit off again so that the last check of every
    // round has something to prove.
    std::string set = std::string("SET SESSION sql_mode = '") + k.start + "', autocommit = 0";
    ASSERT_EQ(mysql_real_query(c.mysql(), set.data(), set.size()), 0) << mysql_error(c.mysql());
    ASSERT_EQ(mysql_query(c.mysql(), kSessionSetupSql), 0) << mysql_error(c.mysql());
    EXPECT_EQ(scalar(c.mysql(), "SELECT @@SESSION.sql_mode"), k.want) << "starting from '" << k.start << "'";
    EXPECT_EQ(scalar(c.mysql(), "SELECT @@SESSION.autocommit"), "1") << "a server that starts sessions without it";
  }
}

// Each case spoils one field of a working configuration and compares the start of the error. The
// three failures that have a definite cause must be reported as such, and only the refused port
// may end in the pool's timeout.
TEST(PoolCreate, FailuresAnswerTheClientsText) {
  // Has to outlive the loop, because the port refuses connections only while this object holds it.
  RefusingPort refusing;
  struct Case {
    const char* what;
    // The lambdas capture nothing, which lets them convert to a plain function pointer. The port
    // comes in as an argument for that reason, though only the last case uses it.
    void (*edit)(ConnectionConfig&, uint16_t refused_port);
    // A prefix is enough, and needed: after "Access denied for user '" the server goes on with a
    // user and host that depend on the setup.
    std::string want_prefix;
  } cases[] = {
      {"wrong password", [](ConnectionConfig& c, uint16_t) { c.password += "-wrong"; },
       "error returned from database: 1045 (28000): Access denied for user '"},
      {"unknown default database", [](ConnectionConfig& c, uint16_t) { c.defaultDb = "pool_no_such_db"; },
       "error returned from database: 1049 (42000): Unknown database 'pool_no_such_db'"},
      {"unknown host", [](ConnectionConfig& c, uint16_t) { c.host = "pool-no-such-host.invalid"; },
       "error communicating with database: Unknown server host 'pool-no-such-host.invalid'"},
      {"nothing listens", [](ConnectionConfig& c, uint16_t port) { c.port = port; },
       "pool timed out while waiting for an open connection"},
  };
  PoolOptions fast;
  // The case where nothing listens lasts until this timeout runs out, so a short one keeps the
  // test quick.
  fast.acquire_timeout = milliseconds(300);
  for (const Case& k : cases) {
    ConnectionConfig cfg = test::test_server();
    k.edit(cfg, refusing.port());
    Result<Pool> pool = Pool::create(cfg, fast);
    ASSERT_FALSE(pool.ok()) << k.what;
    EXPECT_EQ(pool.error().substr(0, k.want_prefix.size()), k.want_prefix) << k.what << ": got " << pool.error();
  }
}

// An empty name must not be treated as a database called "". SELECT DATABASE() gives SQL NULL when
// none is selected, which scalar turns into "NULL".
TEST(PoolCreate, EmptyDefaultDatabaseMeansNone) {
  ConnectionConfig cfg = test::test_server();
  cfg.defaultDb = "";
  Result<Pool> made = Pool::create(cfg);
  ASSERT_TRUE(made.ok()) << made.error();
  Pool pool = *made;
  // The lease is a temporary that lives to the end of the full expression, so the connection stays
  // borrowed while scalar runs and goes back right afterwards.
  EXPECT_EQ(scalar(take(pool).mysql(), "SELECT DATABASE()"), "NULL");
}

// The connection that create opens to test the configuration is kept for the first borrower.
TEST(PoolCreate, LeavesItsFirstConnectionIdle) {
  Pool pool = test::open_test_pool();
  EXPECT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool.idle(), 1u);
}

TEST(PoolAcquire, WaitsForAFreeConnectionUpToTheTimeout) {
  PoolOptions one;
  one.max_connections = 1;
  one.acquire_timeout = milliseconds(200);
  Pool pool = test::open_test_pool(one);
  {
    // The inner scope decides when the connection goes back: acquire has to time out inside it and
    // succeed after it.
    PooledConnection held = take(pool);
    Result<PooledConnection> second = pool.acquire();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "pool timed out while waiting for an open connection");
  }
  EXPECT_TRUE(pool.acquire().ok());
}

TEST(PoolAcquire, WaitersAreServedFirstComeFirstServed) {
  PoolOptions one;
  one.max_connections = 1;
  // Long enough that no waiter times out on a slow machine, which would spoil the order.
  one.acquire_timeout = milliseconds(60'000);
  Pool pool = test::open_test_pool(one);
  // Held in an optional so that reset can return it at a chosen moment, once all four waiters are
  // queued.
  std::optional<PooledConnection> held(take(pool));

  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop changes it while the thread runs; everything
    // else is shared by reference.
    waiters.emplace_back([&, i] {
      PooledConnection c = take(pool);
      // The lock is declared after the lease and so is released before it. A waiter therefore
      // records its number while it still holds the only connection, and the next one cannot be
      // served until that is done, so the list shows the true order.
      std::lock_guard<std::mutex> lock(mu);
      order.push_back(i);
    });
    // Each waiter is queued before the next one starts.
    while (pool.waiting() != static_cast<size_t>(i + 1)) std::this_thread::yield();
  }
  held.reset();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(PoolAcquire, PingReplacesAConnectionTheServerDropped) {
  Pool pool = test::open_test_pool();
  // The lease ends with this statement, so the connection is idle in the pool when the server
  // kills it.
  std::string id = scalar(take(pool).mysql(), "SELECT CONNECTION_ID()");
  test::admin_sql("KILL CONNECTION " + id);
  PooledConnection c = take(pool);
  EXPECT_NE(scalar(c.mysql(), "SELECT CONNECTION_ID()"), id);
  // The dead connection must no longer count once its replacement is open.
  EXPECT_EQ(pool.size(), 1u);
}

TEST(PoolAcquire, ExpiredConnectionsAreNotReused) {
  PoolOptions quick;
  // With a lifetime of zero even the connection opened by create is too old when it is handed
  // back, so the new pool is empty.
  quick.max_lifetime = milliseconds(0);
  Pool pool = test::open_test_pool(quick);
  EXPECT_EQ(pool.size(), 0u) << "a connection past its lifetime is closed when it comes back";

  PoolOptions idle;
  idle.idle_timeout = milliseconds(1);
  Pool pool2 = test::open_test_pool(idle);
  std::string id = scalar(take(pool2).mysql(), "SELECT CONNECTION_ID()");
  // Five milliseconds is past the idle timeout of one, so the next acquire must open a new
  // connection, which shows in a different id.
  std::this_thread::sleep_for(milliseconds(5));
  EXPECT_NE(scalar(take(pool2).mysql(), "SELECT CONNECTION_ID()"), id);
}

// Gives each test a fresh table and a pool of one connection, to see what a borrower leaves behind
// for the next.
class PoolReturn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first DROP clears what an aborted run with the same process id may have left. InnoDB
    // matters because the rollback test needs a table that takes part in transactions.
    test::admin_sql(sql("DROP DATABASE IF EXISTS @db; CREATE DATABASE @db; "
                        "CREATE TABLE @db.t (id INT PRIMARY KEY) ENGINE=InnoDB"));
  }
  void TearDown() override { test::admin_sql(sql("DROP DATABASE IF EXISTS @db")); }

  std::string sql(const char* text) const { return with_db(text, db_); }
  const std::string db_ = own_db("pool_return");

  // With a single slot the next borrower gets the connection just returned, or a new one if that
  // was closed, and never an unrelated idle one.
  Pool one_connection_pool() {
    PoolOptions one;
    one.max_connections = 1;
    return test::open_test_pool(one);
  }
};

TEST_F(PoolReturn, OpenTransactionIsRolledBack) {
  Pool pool = one_connection_pool();
  std::string id;
  {
    // The lease ends with the transaction still open, so the rollback has to come from its return
    // to the pool.
    PooledConnection c = take(pool);
    id = scalar(c.mysql(), "SELECT CONNECTION_ID()");
    ASSERT_EQ(mysql_query(c.mysql(), "START TRANSACTION"), 0);
    ASSERT_EQ(mysql_query(c.mysql(), sql("INSERT INTO @db.t VALUES (1)").c_str()), 0) << mysql_error(c.mysql());
  }
  PooledConnection c = take(pool);
  // The same id shows that the row went by a rollback and not because the connection was closed.
  EXPECT_EQ(scalar(c.mysql(), "SELECT CONNECTION_ID()"), id) << "the connection itself is kept";
  EXPECT_EQ(scalar(c.mysql(), "SELECT @@in_transaction"), "0");
  EXPECT_EQ(scalar(c.mysql(), sql("SELECT COUNT(*) FROM @db.t")), "0");
}

// Without this the next borrower's INSERT would be reported done and then
// rolled back when its connection came back.
TEST_F(PoolReturn, AutocommitLeftOffIsSwitchedBackOn) {
  Pool pool = one_connection_pool();
  {
    PooledConnection c = take(pool);
    ASSERT_EQ(mysql_query(c.mysql(), "SET autocommit = 0"), 0) << mysql_error(c.mysql());
  }
  {
    PooledConnection c = take(pool);
    EXPECT_EQ(scalar(c.mysql(), "SELECT @@autocommit"), "1");
    ASSERT_EQ(mysql_query(c.mysql(), sql("INSERT INTO @db.t VALUES (1)").c_str()), 0) << mysql_error(c.mysql());
  }
  // The count needs a third lease. The second borrower would see its own row even if it were
  // uncommitted, and it is the return in between that would roll it back.
  PooledConnection c = take(pool);
  EXPECT_EQ(scalar(c.mysql(), sql("SELECT COUNT(*) FROM @db.t")), "1");
}

TEST_F(PoolReturn, UnreadResultsCloseTheConnection) {
  Pool pool = one_connection_pool();
  {
    PooledConnection c = take(pool);
    // The rows are deliberately not fetched. The client library refuses further statements on a
    // connection with a pending result, so it cannot be lent again as it is.
    ASSERT_EQ(mysql_query(c.mysql(), "SELECT 1"), 0);
  }
  // Zero means that the connection was closed on return and its slot given up; the next line needs
  // that slot to open a new one.
  EXPECT_EQ(pool.size(), 0u);
  EXPECT_EQ(scalar(take(pool).mysql(), "SELECT 2"), "2");
}

TEST_F(PoolReturn, MultiStatementsAreSwitchedOffAgain) {
  Pool pool = one_connection_pool();
  {
    PooledConnection c = take(pool);
    ASSERT_TRUE(c.set_multi_statements(true).ok());
    ASSERT_EQ(mysql_query(c.mysql(), sql("INSERT INTO @db.t VALUES (1); INSERT INTO @db.t VALUES (2)").c_str()),
              0)
        << mysql_error(c.mysql());
    // Steps through the remaining results until there are no more. An INSERT has no rows to store,
    // so an empty body is enough. Left unread, they would get the connection closed on return, and
    // the next lease would be a new one that proves nothing about the switch.
    while (mysql_next_result(c.mysql()) == 0) {
    }
  }
  PooledConnection c = take(pool);
  // With the switch off, the server parses the text as one statement and stops at the second
  // INSERT with a syntax error, 1064.
  EXPECT_NE(mysql_query(c.mysql(), sql("INSERT INTO @db.t VALUES (3); INSERT INTO @db.t VALUES (4)").c_str()), 0);
  EXPECT_EQ(mysql_errno(c.mysql()), 1064u);
  c.discard();
}

TEST(PoolStatements, CacheReusesAndClosesWhatItEvicts) {
  PoolOptions small;
  small.statement_cache = 3;
  Pool pool = test::open_test_pool(small);
  PooledConnection c = take(pool);
  // Counts the statements closed in this session. It has to run on the leased connection, because
  // the counter belongs to the session, and it uses a plain query so that it does not enter the
  // cache it measures.
  auto com_stmt_close = [&] {
    MYSQL* m = c.mysql();
    if (mysql_query(m, "SHOW SESSION STATUS LIKE 'Com_stmt_close'") != 0) return std::string("error");
    MYSQL_RES* r = mysql_store_result(m);
    MYSQL_ROW row = mysql_fetch_row(r);
    std::string v = row[1];
    mysql_free_result(r);
    return v;
  };

  Result<MYSQL_STMT*> first = c.prepare_cached("SELECT 1");
  ASSERT_TRUE(first.ok()) << first.error();
  Result<MYSQL_STMT*> again = c.prepare_cached("SELECT 1");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*first, *again) << "a cached statement is handed out again";

  // The cache holds 3 and already has SELECT 1. Numbers 2 and 3 fill it, 4 pushes out 1 and 5
  // pushes out 2, which leaves 3, 4 and 5 and makes two closes.
  for (const char* sql : {"SELECT 2", "SELECT 3", "SELECT 4", "SELECT 5"}) {
    ASSERT_TRUE(c.prepare_cached(sql).ok()) << sql;
  }
  EXPECT_EQ(c.cached_statements(), 3u);
  EXPECT_EQ(com_stmt_close(), "2") << "the two least recently used were closed on the server";

  // An explicit evict must close the statement on the server as well, so the counter goes from 2
  // to 3.
  c.evict("SELECT 5");
  EXPECT_EQ(c.cached_statements(), 2u);
  EXPECT_EQ(com_stmt_close(), "3");
  c.evict("SELECT 5");  // already gone: nothing happens
  EXPECT_EQ(com_stmt_close(), "3");
}

TEST(PoolStatements, PrepareErrorIsTheServersText) {
  Pool pool = test::open_test_pool();
  PooledConnection c = take(pool);
  Result<MYSQL_STMT*> bad = c.prepare_cached("SELEC 1");
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 can match only at the very start, so this is a test for the prefix.
  EXPECT_EQ(bad.error().rfind("error returned from database: 1064 (42000): You have an error in your SQL syntax", 0), 0u)
      << bad.error();
  // A failed prepare must not take up a place in the cache.
  EXPECT_EQ(c.cached_statements(), 0u);
}

TEST(PoolClose, WaitsForLentConnectionsAndRefusesNewLoans) {
  Pool pool = test::open_test_pool();
  // Held in an optional so that the test can return it later, while close is waiting for it.
  std::optional<PooledConnection> lent(take(pool));
  {
    PooledConnection second = take(pool);  // two open: one idle, one lent
  }
  ASSERT_EQ(pool.size(), 2u);

  // close blocks while a connection is lent, so it runs in a thread of its own. The lambda
  // captures a copy of the pool; copies share one state, which is why the loop below sees the
  // original become closed.
  std::future<void> closing = std::async(std::launch::async, [pool] { pool.close(); });
  while (!pool.is_closed()) std::this_thread::yield();

  Result<PooledConnection> refused = pool.acquire();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "attempted to acquire a connection on a closed pool");
  // A wait of zero only asks for the state. The lease is still out, so close cannot have finished.
  EXPECT_NE(closing.wait_for(milliseconds(0)), std::future_status::ready) << "close must wait for the lent one";
  EXPECT_EQ(scalar(lent->mysql(), "SELECT 7"), "7") << "the lent connection still works";

  // Returning the last lease is what lets close finish, so this must come before the get on the
  // next line.
  lent.reset();
  closing.get();
  EXPECT_EQ(pool.size(), 0u);
}

TEST(PoolClose, WakesWaitersWithTheClosedText) {
  PoolOptions one;
  one.max_connections = 1;
  // So long that an error within the test can only come from closing the pool, not from the
  // timeout.
  one.acquire_timeout = milliseconds(60'000);
  Pool pool = test::open_test_pool(one);
  std::optional<PooledConnection> lent(take(pool));
  std::future<Result<PooledConnection>> waiter = std::async(std::launch::async, [pool] { return pool.acquire(); });
  while (pool.waiting() != 1) std::this_thread::yield();
  std::future<void> closing = std::async(std::launch::async, [pool] { pool.close(); });
  // The waiter is collected while the only connection is still lent, so nothing but the close can
  // have woken it.
  Result<PooledConnection> r = waiter.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "attempted to acquire a connection on a closed pool");
  lent.reset();
  closing.get();
}

// Reads the options back from the socket itself, once with the defaults and once with values of
// its own.
TEST(PoolKeepalive, EveryConnectionProbesItsLinkAsConfigured) {
  PoolOptions quick;
  quick.keepalive_idle = std::chrono::seconds(1);
  quick.keepalive_interval = std::chrono::seconds(2);
  quick.keepalive_probes = 4;
  struct Case {
    const char* what;
    PoolOptions options;
    int idle, interval, probes;
  } cases[] = {{"standard", PoolOptions{}, 30, 10, 3}, {"injected", quick, 1, 2, 4}};
  for (const Case& c : cases) {
    Pool pool = test::open_test_pool(c.options);
    PooledConnection first = take(pool);
    PooledConnection second = take(pool);  // a connection opened by acquire, not by create
    for (PooledConnection* lease : {&first, &second}) {
      // Starts from -1, so a failed getsockopt cannot pass for one of the expected values.
      auto option = [&](int level, int name) {
        int value = -1;
        socklen_t len = sizeof value;
        EXPECT_EQ(getsockopt(lease->socket_fd(), level, name, &value, &len), 0);
        return value;
      };
      EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1) << c.what;
      EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), c.idle) << c.what;
      EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), c.interval) << c.what;
      EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), c.probes) << c.what;
      // Keepalive probes cover a link with nothing under way; this limit covers data that was sent
      // and not acknowledged. It equals the time the probes take, in milliseconds: (30 + 10 * 3) *
      // 1000 = 60000 for the defaults and (1 + 2 * 4) * 1000 = 9000 for the others.
      EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), (c.idle + c.interval * c.probes) * 1000) << c.what;
    }
  }
}

// The smallest whole seconds: a silent link counts as dead after 1 + 1 * 2 = 3 seconds, which
// keeps the tests below short.
PoolOptions quick_keepalive() {
  PoolOptions o;
  o.keepalive_idle = std::chrono::seconds(1);
  o.keepalive_interval = std::chrono::seconds(1);
  o.keepalive_probes = 2;
  return o;
}

TEST(PoolKeepalive, LongQueryOnALiveServerOutlastsTheProbes) {
  Pool pool = test::open_test_pool(quick_keepalive());
  PooledConnection c = take(pool);
  // Six seconds is twice the limit for a silent link. SLEEP gives 0 when it runs to its end and 1
  // when it is interrupted, so 7 also shows that it was not cut short.
  EXPECT_EQ(scalar(c.mysql(), "SELECT SLEEP(6) + 7"), "7") << "the server's kernel answers every probe";
}

// A path to a server through a network namespace of its own, joined to this
// one by a veth pair, that can be cut without a sound: once the far end is
// down, packets across the pair vanish, keepalive probes included, the way
// they do behind a dropped VPN. A relay on loopback could not stand in: its
// kernel would answer the probes. Needs root and the ip tool.
class CuttableLink {
 public:
  // Builds the link step by step and stops at the first failure with the reason in why_not_. It
  // returns normally even then, so the destructor still runs and removes what was already made.
  explicit CuttableLink(const ConnectionConfig& target) {
    const int id = getpid() & 0xffff;
    ns_ = "vdbt" + std::to_string(id);
    near_ = "vdbn" + std::to_string(id);
    far_ = "vdbf" + std::to_string(id);
    const std::string net = "10.213." + std::to_string(id >> 8) + "." + std::to_string((id & 0x3f) * 4);
    const std::string near_ip = net.substr(0, net.rfind('.') + 1) + std::to_string((id & 0x3f) * 4 + 1);
    host_ = net.substr(0, net.rfind('.') + 1) + std::to_string((id & 0x3f) * 4 + 2);
    // Fixed addresses, because the permanent neighbour entries below have to name the hardware
    // address of the other end.
    const std::string near_mac = "02:00:00:00:00:01", far_mac = "02:00:00:00:00:02";
    if (geteuid() != 0 || std::system("ip -V >/dev/null 2>&1") != 0) {
      why_not_ = "needs root and the ip tool to cut a link silently";
      return;
    }
    // The order matters. The namespace must exist before the far end can move into it, and the far
    // end gets its address only after the move, since an interface loses its addresses when it
    // changes namespace.
    const std::string steps[] = {
        "ip netns add " + ns_,
        "ip link add " + near_ + " address " + near_mac + " type veth peer name " + far_ + " address " + far_mac,
        "ip link set " + far_ + " netns " + ns_,
        "ip addr add " + near_ip + "/30 dev " + near_,
        "ip link set " + near_ + " up",
        "ip -n " + ns_ + " addr add " + host_ + "/30 dev " + far_,
        "ip -n " + ns_ + " link set " + far_ + " up",
        "ip -n " + ns_ + " link set lo up",
        // Fixed neighbours: no address resolution to fail once the link is cut.
        "ip neigh replace " + host_ + " lladdr " + far_mac + " dev " + near_ + " nud permanent",
        "ip -n " + ns_ + " neigh replace " + near_ip + " lladdr " + near_mac + " dev " + far_ + " nud permanent",
    };
    for (const std::string& step : steps) {
      if (std::system((step + " >/dev/null 2>&1").c_str()) != 0) {
        why_not_ = "cannot set up a network namespace (" + step + ")";
        return;
      }
    }
    int listen_fd = listen_in_namespace();
    if (listen_fd < 0) {
      why_not_ = "cannot listen inside the network namespace";
      return;
    }
    // Only the listening socket belongs to the namespace; the thread that makes the relay never
    // entered it. Until this point relay_ is null.
    relay_ = std::make_unique<test::TcpProxy>(target.host, target.port, listen_fd);
  }

  ~CuttableLink() {
    // The relay goes first, while the network it listens on still exists. Removing one end of a
    // veth pair removes the other too. Errors are ignored, because after a failed setup there may
    // be nothing to delete.
    relay_.reset();
    std::system(("ip link del " + near_ + " >/dev/null 2>&1").c_str());
    std::system(("ip netns del " + ns_ + " >/dev/null 2>&1").c_str());
  }

  // Empty when the link is ready, else why it could not be made.
  const std::string& why_not() const { return why_not_; }

  // Changes just the host and port of its copy, so the user, password and other settings stay
  // those of the real server. Call it only when why_not() is empty, because it needs the relay.
  ConnectionConfig route(ConnectionConfig cfg) const {
    cfg.host = host_;
    cfg.port = relay_->port();
    return cfg;
  }

  // Takes down the far end inside the namespace. The near end keeps its address and its neighbour
  // entry, so this side goes on sending and hears nothing back.
  void cut() { EXPECT_EQ(std::system(("ip -n " + ns_ + " link set " + far_ + " down").c_str()), 0); }

 private:
  // A socket made by a thread that entered the namespace belongs to it for good.
  int listen_in_namespace() const {
    int fd = -1;
    // setns changes the network of the calling thread alone, so a short-lived thread enters the
    // namespace and the test's own thread stays outside. It is joined before the function returns,
    // because it writes to a local variable.
    std::thread([&] {
      int ns = open(("/var/run/netns/" + ns_).c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) return;
      close(ns);
      int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
      // No port is set, so the kernel picks one, and route asks the relay for it. On failure fd
      // stays -1, which the constructor reports.
      if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 16) == 0) {
        fd = s;
      } else {
        close(s);
      }
    }).join();
    return fd;
  }

  std::string ns_, near_, far_, host_, why_not_;
  std::unique_ptr<test::TcpProxy> relay_;
};

// Runs both cases against the TLS server and the plain one. A waiting call is ended by the
// keepalive probes; a statement stuck on its way out is ended by the limit on unacknowledged data,
// which is also 3 seconds with these options.
TEST(PoolKeepalive, SilentServerEndsTheCallWithAClearError) {
  struct Case {
    const char* what;
    const char* sql;
    bool cut_before;  // the statement goes out into the cut link, unacknowledged
  } cases[] = {
      {"waiting for a long query's answer", "SELECT SLEEP(60)", false},
      {"sending a statement", "SELECT 1", true},
  };
  for (const Case& c : cases) {
    for (const ConnectionConfig& server : {test::test_server(), test::plain_test_server()}) {
      // Declared before the pool and the lease and therefore destroyed after them. A new link is
      // made each round under the same names, so the old one has to be gone by then.
      CuttableLink link(server);
      if (!link.why_not().empty()) GTEST_SKIP() << link.why_not();
      Result<Pool> pool = Pool::create(link.route(server), quick_keepalive());
      ASSERT_TRUE(pool.ok()) << pool.error();
      PooledConnection lease = take(*pool);
      if (c.cut_before) link.cut();
      // The blocking call runs in a thread of its own so that the test can cut the link and watch
      // the clock meanwhile. It uses the lease by reference, so the lease must stay untouched
      // until the result has been collected.
      std::future<std::string> call = std::async(std::launch::async, [&] {
        if (mysql_query(lease.mysql(), c.sql) == 0) return std::string("answered");
        return mysql_error_text(lease.mysql());
      });
      if (!c.cut_before) {
        // Gives the statement time to reach the server. Cut too early, this case would turn into
        // the other one, with the statement still unacknowledged.
        std::this_thread::sleep_for(milliseconds(500));
        link.cut();
      }
      // Probes after 1 s of silence, 2 unanswered 1 s apart: dead after about 3 s.
      if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << c.what << ": the call still waits on the silent link";
        // Shutting the socket down wakes the blocked call, so that the get below returns and the
        // test fails instead of hanging.
        shutdown(lease.socket_fd(), SHUT_RDWR);
      }
      std::string got = call.get();
      // The client's own words: the TLS layer reports the timed-out read, the
      // plain protocol a lost connection.
      const std::string want = server.port == test::test_server().port
                                   ? "error communicating with database: TLS/SSL error: Connection timed out (110)"
                                   : "error communicating with database: Lost connection to server during query";
      EXPECT_EQ(got, want) << c.what;
      lease.discard();
    }
  }
}

// Compares the function with a SHOW DATABASES read by hand, order included.
TEST(ShowDatabases, ListsWhatTheServerListsInItsOrder) {
  const std::string db = own_db("pool_zz_list");
  test::admin_sql(with_db("DROP DATABASE IF EXISTS @db; CREATE DATABASE @db", db));
  Pool pool = test::open_test_pool();
  Result<std::vector<std::string>> names = show_databases(pool);
  ASSERT_TRUE(names.ok()) << names.error();

  std::vector<std::string> want;
  {
    PooledConnection c = take(pool);
    ASSERT_EQ(mysql_query(c.mysql(), "SHOW DATABASES"), 0);
    MYSQL_RES* r = mysql_store_result(c.mysql());
    while (MYSQL_ROW row = mysql_fetch_row(r)) want.push_back(row[0]);
    mysql_free_result(r);
  }
  EXPECT_EQ(*names, want);
  // Two equal lists could both lack something, so the test also looks for a schema that every
  // server has and for the database it has just created.
  EXPECT_NE(std::find(names->begin(), names->end(), "information_schema"), names->end());
  EXPECT_NE(std::find(names->begin(), names->end(), db), names->end());
  test::admin_sql(with_db("DROP DATABASE @db", db));
}

}  // namespace
}  // namespace vdb
