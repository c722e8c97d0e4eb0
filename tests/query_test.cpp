// The single-statement runner and the query commands against the real test server.
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/core.h"
#include "db/cell_render.h"
#include "db/client_error.h"
#include "db/execute.h"
#include "db/pool.h"
#include "db/result_json.h"
#include "db/run_statement.h"
#include "test_support.h"
#include "types/json.h"

namespace vdb {
namespace {

// Named by process: several worktrees run these tests on the one shared server.
const std::string kDb = "query_t_" + std::to_string(getpid());

// `text` with every "query_t" turned into this process's database name.
std::string Q(std::string text) {
  // The search resumes after the inserted name because kDb itself begins with "query_t"; starting
  // again at `at` would find the same place for ever. For process 42, "query_t.nums" becomes
  // "query_t_42.nums" and "query_t_missing" becomes "query_t_42_missing". Apply Q once per text: a
  // second pass would turn "query_t_42" into "query_t_42_42".
  for (size_t at = text.find("query_t"); at != std::string::npos; at = text.find("query_t", at + kDb.size())) {
    text.replace(at, 7, kDb);
  }
  return text;
}

// `sql` may hold several statements split by semicolons, as the set-up scripts below do. Callers
// write plain query_t and leave the renaming to Q here.
void admin(const std::string& sql) { test::admin_sql(Q(sql)); }
// The UTF-8 bytes of the em dash (U+2014) that stands in summaries such as "OK — 3 row(s)
// affected".
const std::string kDash = "\xE2\x80\x94";

// A failure here is recorded but does not stop the test, so the caller gets a null Json back and
// goes on. Tests that index into an answer therefore often assert its size first.
Json parsed(const Result<std::string>& r) {
  if (!r.ok()) {
    ADD_FAILURE() << "unexpected error: " << r.error();
    return Json();
  }
  Result<Json> j = parse_json(*r);
  if (!j.ok()) {
    ADD_FAILURE() << "answer is not JSON: " << j.error() << "\n" << *r;
    return Json();
  }
  return *j;
}

// Rows of the first result of a plain text query, rendered by the same renderer.
std::vector<std::vector<std::string>> text_protocol_rows(const std::string& sql) {
  // Opens a connection of its own, apart from any pool, and runs kSessionSetupSql on it before the
  // query so that the session settings do not differ for want of that set-up. The caller must have
  // passed `sql` through Q already, and `sql` must be a statement that yields a result set.
  ConnectionConfig c = test::test_server();
  MYSQL* m = mysql_init(nullptr);
  std::vector<std::vector<std::string>> out;
  // The checks are chained so that a query is sent only after the connect and the set-up have both
  // succeeded. On failure the error text is read before the handle is closed, as the text belongs
  // to the handle.
  if (mysql_real_connect(m, c.host.c_str(), c.user.c_str(), c.password.c_str(), nullptr, c.port, nullptr, 0) ==
          nullptr ||
      mysql_query(m, kSessionSetupSql) != 0 || mysql_real_query(m, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << mysql_error(m);
    mysql_close(m);
    return out;
  }
  // The whole result is buffered on the client, so the field descriptions and the row pointers
  // stay valid until mysql_free_result.
  MYSQL_RES* res = mysql_store_result(m);
  const unsigned n = mysql_num_fields(res);
  const MYSQL_FIELD* f = mysql_fetch_fields(res);
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    // Lengths have to come from the library and belong to the row just fetched. A binary value
    // such as 0x00FF starts with a zero byte, and measuring it as a C string would give an empty
    // cell.
    const unsigned long* len = mysql_fetch_lengths(res);
    std::vector<std::string> cells;
    for (unsigned k = 0; k < n; ++k) {
      // The type code alone does not tell columns apart: BLOB and TEXT share one and differ in
      // charsetnr, and TINYINT(1) differs from TINYINT(4) in its display length. So the renderer
      // gets all four values.
      ColumnDesc d{static_cast<int>(f[k].type), f[k].flags, f[k].length, f[k].charsetnr};
      // A null pointer in the row is SQL NULL, while an empty string is a valid pointer with
      // length 0. Keeping the two apart here is what lets the renderer write "NULL" for one and
      // nothing for the other.
      CellValue v = row[k] == nullptr ? CellValue::null() : CellValue::of_bytes(std::string_view(row[k], len[k]));
      cells.push_back(render_cell_text(d, v));
    }
    out.push_back(cells);
  }
  mysql_free_result(res);
  mysql_close(m);
  return out;
}

// The databases are made once for the suite, while each test gets a fresh Core and a fresh pool.
// Tests share the table nums, so one that updates it must also undo the update: others count on
// the values 10, 20, 30 and 40. Tables a test creates stay until the suite ends unless it drops
// them, so their names must not clash.
class QueryTest : public ::testing::Test {
 protected:
  // Dropping first clears what an earlier process with the same number may have left. The second
  // database is named query_t`b, with its backtick doubled inside the quotes, and holds a table
  // we`ird, so that quoting of names is tested. The procedure two_sets returns two results of
  // different width, two columns and then one.
  static void SetUpTestSuite() {
    admin(
        "DROP DATABASE IF EXISTS query_t; CREATE DATABASE query_t;"
        "CREATE TABLE query_t.nums (id INT PRIMARY KEY, v INT);"
        "INSERT INTO query_t.nums VALUES (1,10),(2,20),(3,30),(4,40);"
        "CREATE TABLE query_t.empty_t (a INT, `b c` VARCHAR(5));"
        "CREATE PROCEDURE query_t.two_sets() BEGIN SELECT id, v FROM query_t.nums WHERE id <= 2 ORDER BY id;"
        "  SELECT 'x' AS only_one; END;"
        "DROP DATABASE IF EXISTS `query_t``b`; CREATE DATABASE `query_t``b`;"
        "CREATE TABLE `query_t``b`.`we``ird` (n INT); INSERT INTO `query_t``b`.`we``ird` VALUES (7);");
  }
  static void TearDownTestSuite() { admin("DROP DATABASE IF EXISTS query_t; DROP DATABASE IF EXISTS `query_t``b`"); }

  void SetUp() override {
    Result<std::unique_ptr<Core>> core = Core::start(dir_.path(), host_, 4);
    ASSERT_TRUE(core.ok()) << core.error();
    core_ = std::move(core).value();
    pool_ = test::open_test_pool();
    // Commands take their pool from the slot, so it is filled under its mutex as the Core is
    // already running. The slot gets a copy of the Pool; copies share the same connections and the
    // same closed state, which the tests that close a pool rely on.
    std::lock_guard<std::mutex> lock(core_->state().slot_mu);
    core_->state().slot = *pool_;
  }
  void TearDown() override {
    // The Core goes first, so that the pool is closed only after the object whose slot refers to
    // it is gone. pool_ is still empty when SetUp stopped at its assertion, hence the check.
    core_.reset();
    if (pool_) pool_->close();
  }

  // Q works on the JSON text as a whole, so query_t is renamed in the SQL, in `db` and in a filter
  // alike. The answer is not changed back: an expected text that contains the database name has to
  // go through Q itself.
  Result<std::string> run(const std::string& name, const Json& payload) {
    return core_->run_command(name, Q(to_compact(payload)));
  }
  Json ok(const std::string& name, const Json& payload) { return parsed(run(name, payload)); }
  // An unexpected success is recorded as a failure and gives "", so a comparison with the expected
  // error text fails as well instead of stopping the test.
  std::string err(const std::string& name, const Json& payload) {
    Result<std::string> r = run(name, payload);
    if (r.ok()) {
      ADD_FAILURE() << name << " succeeded: " << *r;
      return "";
    }
    return r.error();
  }

  // dir_ and host_ are declared before core_, which is started with them, so they are destroyed
  // after it.
  test::TempDir dir_;
  test::RecordingHost host_;
  std::unique_ptr<Core> core_;
  std::optional<Pool> pool_;
};

// ---- run_statement -------------------------------------------------------

QueryResult run_one(const Pool& pool, const std::string& sql) {
  // The connection is held by `conn` and goes back to the pool when the function returns. Q is
  // applied below, so callers pass plain query_t. On any failure the caller gets an empty
  // QueryResult and the test goes on.
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) {
    ADD_FAILURE() << conn.error();
    return {};
  }
  Result<QueryResult> r = run_statement(*conn, Q(sql));
  if (!r.ok()) {
    ADD_FAILURE() << sql << ": " << r.error();
    return {};
  }
  return *r;
}

TEST_F(QueryTest, RunStatementChoosesHowByTheFirstWord) {
  struct Case {
    const char* sql;
    std::vector<std::string> columns;
    size_t rows;
    // Empty for a statement that answered with rows, even when there were none, and a number for
    // the others. This is how a SELECT without rows differs from an UPDATE that changed nothing.
    std::optional<uint64_t> affected;
    std::string message;
  } cases[] = {
      {"SELECT 1", {"1"}, 1, std::nullopt, "1 row(s) returned"},
      {"select * from query_t.empty_t", {"a", "b c"}, 0, std::nullopt, "0 row(s) returned"},
      {"SELECT * FROM query_t.empty_t WHERE a > 1", {"a", "b c"}, 0, std::nullopt, "0 row(s) returned"},
      {"UPDATE query_t.nums SET v = v + 1 WHERE id <= 3", {}, 0, 3, "OK " + kDash + " 3 row(s) affected"},
      {"UPDATE query_t.nums SET v = v - 1 WHERE id <= 3", {}, 0, 3, "OK " + kDash + " 3 row(s) affected"},
      // Affected means changed: a row set to the value it has does not count.
      {"UPDATE query_t.nums SET v = v WHERE id = 1", {}, 0, 0, "OK " + kDash + " 0 row(s) affected"},
      {"CREATE TABLE query_t.made (x INT)", {}, 0, 0, "OK " + kDash + " 0 row(s) affected"},
      {"ANALYZE TABLE query_t.nums", {"Table", "Op", "Msg_type", "Msg_text"}, 1, std::nullopt, "1 row(s) returned"},
      {"analyze table query_t.nums", {"Table", "Op", "Msg_type", "Msg_text"}, 1, std::nullopt, "1 row(s) returned"},
      {"(SELECT 1)", {}, 0, 0, "OK " + kDash + " 0 row(s) affected"},
      {"/* c */ SELECT 1", {}, 0, 0, "OK " + kDash + " 0 row(s) affected"},
      // A CALL yields the rows of every result set under the first set's names.
      {"CALL query_t.two_sets()", {"id", "v"}, 3, std::nullopt, "3 row(s) returned"},
  };
  for (const auto& c : cases) {
    QueryResult r = run_one(*pool_, c.sql);
    EXPECT_EQ(r.columns, c.columns) << c.sql;
    EXPECT_EQ(r.rows.size(), c.rows) << c.sql;
    EXPECT_EQ(r.rowsAffected, c.affected) << c.sql;
    EXPECT_EQ(r.message, c.message) << c.sql;
    // run_statement leaves the time at 0. The commands above it measure the whole call and put the
    // time into the last record.
    EXPECT_EQ(r.elapsedMs, 0u) << c.sql;
  }
}

TEST_F(QueryTest, CallRowsOfTheSecondSetAreWrittenInTheFirstSetsWidth) {
  QueryResult r = run_one(*pool_, "CALL query_t.two_sets()");
  // The first set has two columns, so the single cell "x" of the second set is filled up with an
  // empty cell to keep the rows equally wide.
  std::vector<std::vector<std::string>> want = {{"1", "10"}, {"2", "20"}, {"x", ""}};
  EXPECT_EQ(r.rows, want);
  // The connection is still in step: the next statement on it answers.
  Result<PooledConnection> conn = pool_->acquire();
  ASSERT_TRUE(conn.ok());
  // The same connection is held through the loop. If any part of the CALL's results, including its
  // closing status, were left unread, the client library would refuse the next statement as out of
  // sync.
  for (int i = 0; i < 3; ++i) {
    Result<QueryResult> again = run_statement(*conn, Q("CALL query_t.two_sets()"));
    ASSERT_TRUE(again.ok()) << again.error();
    Result<QueryResult> next = run_statement(*conn, "SELECT 2");
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next->rows, std::vector<std::vector<std::string>>{{"2"}});
  }
}

TEST_F(QueryTest, ErrorsAreTheServersTextAndLeaveTheConnectionUsable) {
  Result<PooledConnection> conn = pool_->acquire();
  ASSERT_TRUE(conn.ok());
  // A null want_prefix marks a statement that must succeed. The others compare only the start of
  // the error, since the rest of the text contains the database name or wording of the server.
  struct {
    const char* sql;
    const char* want_prefix;
  } cases[] = {
      {"SELECT * FROM query_t.nope", "error returned from database: 1146 (42S02): Table 'query_t"},
      {"UPDATE query_t.nope SET a = 1", "error returned from database: 1146 (42S02)"},
      {"SELECT (SELECT id FROM query_t.nums)", "error returned from database: 1242 (21000)"},  // fails mid-fetch
      {"CHECK TABLE query_t.nope", nullptr},  // the server answers with a status row, not an error
  };
  for (const auto& c : cases) {
    Result<QueryResult> r = run_statement(*conn, Q(c.sql));
    if (c.want_prefix == nullptr) {
      EXPECT_TRUE(r.ok()) << c.sql;
    } else {
      ASSERT_FALSE(r.ok()) << c.sql;
      EXPECT_EQ(r.error().rfind(c.want_prefix, 0), 0u) << r.error();
    }
    // Run on the same connection after each case, so it fails if an error left part of a result
    // unread. The 1242 case matters most here: the subquery finds 4 rows where one is allowed, and
    // the error comes when execution has already begun.
    Result<QueryResult> next = run_statement(*conn, "SELECT 5");
    ASSERT_TRUE(next.ok()) << "after " << c.sql << ": " << next.error();
    EXPECT_EQ(next->rows[0][0], "5");
  }
}

// A TLS link the server dropped after it was established (KILL, a network
// fault) once read "error occurred while attempting to establish a TLS
// connection", as if the handshake had failed.
TEST_F(QueryTest, ALinkLostAfterConnectingReadsAsACommunicationError) {
  for (const char* sql : {"SELECT 1", "DO 1"}) {  // the prepared and the text protocol
    // Taken anew on each pass, as the previous pass had its connection killed.
    Result<PooledConnection> conn = pool_->acquire();
    ASSERT_TRUE(conn.ok()) << conn.error();
    Result<QueryResult> id = run_statement(*conn, "SELECT CONNECTION_ID()");
    ASSERT_TRUE(id.ok()) << id.error();
    // The link is cut from outside by its id while this test still holds the connection, so the
    // statement after it is the first to notice. The id is plain digits and passes through Q
    // unchanged.
    admin("KILL CONNECTION " + id->rows[0][0]);
    Result<QueryResult> r = run_statement(*conn, sql);
    ASSERT_FALSE(r.ok()) << sql;
    EXPECT_EQ(r.error().rfind("error communicating with database: ", 0), 0u) << sql << ": " << r.error();
  }
  // The same client error, 2026, has two readings, chosen by the last argument: with true it is a
  // failure while connecting, and without it a failure on a link that was already up.
  EXPECT_EQ(client_error_text(2026, "HY000", "TLS/SSL error: bad record", true),
            "error occurred while attempting to establish a TLS connection: TLS/SSL error: bad record");
  EXPECT_EQ(client_error_text(2026, "HY000", "TLS/SSL error: bad record"),
            "error communicating with database: TLS/SSL error: bad record");
}

TEST_F(QueryTest, BothProtocolsRenderTheSameValuesAlike) {
  // The empty sql_mode lets the zero dates in, whatever the server's default is. The values stand
  // in the order of the columns, and `want` below follows the same order, so a new column needs an
  // entry in the same position in all three lists.
  admin(
      "SET SESSION sql_mode = '';"
      "CREATE TABLE query_t.types ("
      " t_bool TINYINT(1), t_tiny TINYINT(4), t_utiny TINYINT UNSIGNED, t_small SMALLINT,"
      " t_umed MEDIUMINT UNSIGNED, t_int INT, t_ubig BIGINT UNSIGNED, t_big BIGINT, t_year YEAR,"
      " t_float FLOAT, t_double DOUBLE, t_dbl2 DOUBLE,"
      " t_dec DECIMAL(10,2), t_dec0 DECIMAL(10,2), t_decneg DECIMAL(10,2), t_dece DECIMAL(20,10),"
      " t_dece2 DECIMAL(20,8), t_dec5 DECIMAL(20,6),"
      " t_date DATE, t_zdate DATE, t_time TIME, t_ntime TIME(3), t_dt3 DATETIME(3), t_dt6 DATETIME(6),"
      " t_dt6b DATETIME(6), t_zdt DATETIME, t_ts TIMESTAMP NULL,"
      " t_json JSON, t_vb VARBINARY(10), t_vb2 VARBINARY(10), t_b63 BLOB, t_b64 BLOB, t_b65 BLOB, t_b100 BLOB,"
      " t_eblob BLOB, t_bit8 BIT(8), t_bit12 BIT(12), t_set SET('a','b','c'), t_enum ENUM('red','green'),"
      " t_nullword VARCHAR(10), t_null INT, t_bincoll VARCHAR(10) COLLATE utf8mb4_bin, t_cjk VARCHAR(10),"
      " t_text TEXT, t_char CHAR(5))"
      " CHARACTER SET utf8mb4;"
      "INSERT INTO query_t.types VALUES ("
      " 5, -5, 255, -300, 16777215, -5, 18446744073709551615, -9223372036854775808, 2024,"
      " 0.1, 1e20, 2,"
      " 12.30, 0.00, -0.50, 0.0000001, 0.00000012, 0.000001,"
      " '2024-01-05', '0000-00-00', '838:59:59', '-01:02:03.500', '2024-01-05 10:20:30.123',"
      " '2024-01-05 10:20:30.000000', '2024-01-05 10:20:30.120000', '0000-00-00 00:00:00', NULL,"
      " '{\"b\": 1, \"a\": 2}', 'abc', 0x00FF, REPEAT(0xFF, 63), REPEAT(0xFF, 64), REPEAT(0xFF, 65),"
      " REPEAT(0xFF, 100), '', b'101', 4095, 'a,b', 'red',"
      " 'NULL', NULL, 'x', '\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x80', 'long text', 'ab')");
  const std::string ell = "\xE2\x80\xA6";
  // Some entries mark a border. DECIMAL 0.000001 stays plain while 0.0000001 becomes 1E-7, and
  // 0.00 shrinks to 0 although 12.30 keeps its last zero. Blobs are shown up to 64 bytes: 63 bytes
  // give 126 hex digits, 64 give 128, and 65 or 100 give the same 128 digits followed by an
  // ellipsis. BIT(12) takes two bytes, so 4095 reads 0x0fff.
  const std::vector<std::string> want = {
      "5", "-5", "255", "-300", "16777215", "-5", "18446744073709551615", "-9223372036854775808", "2024",
      "0.1", "100000000000000000000", "2",
      "12.30", "0", "-0.50", "1E-7", "1.2E-7", "0.000001",
      "2024-01-05", "0000-00-00", "838:59:59", "-01:02:03.500", "2024-01-05 10:20:30.123",
      "2024-01-05 10:20:30", "2024-01-05 10:20:30.120", "0000-00-00 00:00:00", "NULL",
      // MariaDB stores JSON as LONGTEXT and reports it so: the text comes back as stored.
      "{\"b\": 1, \"a\": 2}", "abc", "0x00ff", "0x" + std::string(126, 'f'), "0x" + std::string(128, 'f'),
      "0x" + std::string(128, 'f') + ell, "0x" + std::string(128, 'f') + ell, "", "0x05", "0x0fff", "a,b", "red",
      "NULL", "NULL", "x", "\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x80", "long text", "ab"};
  // A SELECT sent by run_statement takes the prepared protocol, where values arrive in binary
  // form, while text_protocol_rows gets them as text made by the server. Both are compared with
  // `want`, not just with each other, so a mistake they share is still found.
  QueryResult prepared = run_one(*pool_, "SELECT * FROM query_t.types");
  ASSERT_EQ(prepared.rows.size(), 1u);
  std::vector<std::vector<std::string>> text = text_protocol_rows(Q("SELECT * FROM query_t.types"));
  ASSERT_EQ(text.size(), 1u);
  ASSERT_EQ(prepared.rows[0].size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(prepared.rows[0][k], want[k]) << "prepared " << prepared.columns[k];
    EXPECT_EQ(text[0][k], want[k]) << "text " << prepared.columns[k];
  }
}

// TINYINT(1) holding anything but 0 or 1 once showed "true" (signed) or
// "<unreadable>" (unsigned above 127), hiding the value the server sent.
TEST_F(QueryTest, TinyintOneShowsNumbersOtherThanZeroAndOne) {
  admin("CREATE TABLE query_t.flags (n INT, s TINYINT(1), u TINYINT(1) UNSIGNED);"
        "INSERT INTO query_t.flags VALUES (1,0,0),(2,1,1),(3,5,200),(4,-1,255),(5,-128,127),(6,NULL,NULL)");
  // Only 0 and 1 turn into words. The signed column goes down to -128 and the unsigned one up to
  // 255, so a value read with the wrong sign would show, for example 200 as -56. Column n is a
  // plain INT and keeps its 1 as a number.
  const std::vector<std::vector<std::string>> want = {{"1", "false", "false"}, {"2", "true", "true"},
                                                      {"3", "5", "200"},       {"4", "-1", "255"},
                                                      {"5", "-128", "127"},    {"6", "NULL", "NULL"}};
  const std::string sql = "SELECT n, s, u FROM query_t.flags ORDER BY n";
  EXPECT_EQ(run_one(*pool_, sql).rows, want);
  EXPECT_EQ(text_protocol_rows(Q(sql)), want);
}

TEST_F(QueryTest, LongValuesArriveWholeThroughThePreparedPath) {
  // The first row is far longer than the second in both columns, 100000 bytes against 20000 and 3
  // against 1. A length or a tail carried over from the row before would break the comparison.
  QueryResult r = run_one(*pool_, "SELECT REPEAT('a', 100000) AS big, REPEAT('b', 3) AS small UNION ALL "
                                  "SELECT REPEAT('c', 20000), 'd'");
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0][0], std::string(100000, 'a'));
  EXPECT_EQ(r.rows[0][1], "bbb");
  EXPECT_EQ(r.rows[1][0], std::string(20000, 'c'));
  EXPECT_EQ(r.rows[1][1], "d");
}

TEST_F(QueryTest, TextBytesThatAreNotUtf8GetReplacementCharacters) {
  admin("CREATE TABLE query_t.latin (s VARCHAR(10) CHARACTER SET latin1);"
                  "INSERT INTO query_t.latin VALUES (CONCAT('a', CHAR(255), 'b'))");
  // With latin1 results the byte FF reaches the client as it is, in a text column.
  Json out = ok("execute", {{"sql", "SET character_set_results = latin1; SELECT s FROM query_t.latin; "
                                    "SET character_set_results = utf8mb4"}});
  // The rows of the SELECT are the first record, and the second is the summary of the two SET
  // statements.
  ASSERT_EQ(out.size(), 2u);
  // The byte FF can't occur in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD. The literal
  // is cut before "b" because a hex escape takes in all hex digits that follow, and b is one.
  EXPECT_EQ(out[0]["rows"][0][0], "a\xEF\xBF\xBD" "b");
}

// ---- execute, execute_write, execute_raw --------------------------------

TEST_F(QueryTest, ExecuteAnswersOneRecordPerResultThenTheSummary) {
  // The semicolon at the end does not add an empty statement, and a null `db` counts as none
  // given.
  Json out = ok("execute", {{"sql", "SELECT 1 AS a; UPDATE query_t.nums SET v = v + 1 WHERE id = 1; SELECT 2 AS b;"},
                            {"db", nullptr}});
  ASSERT_EQ(out.size(), 3u) << out.dump();
  EXPECT_EQ(out[0]["columns"], Json::array({"a"}));
  EXPECT_EQ(out[0]["rows"], Json::parse(R"([["1"]])"));
  EXPECT_EQ(out[0]["elapsedMs"], 0);
  EXPECT_EQ(out[0]["rowsAffected"], nullptr);
  EXPECT_EQ(out[0]["message"], "1 row(s) returned");
  EXPECT_EQ(out[1]["columns"], Json::array({"b"}));
  EXPECT_EQ(out[1]["elapsedMs"], 0);
  EXPECT_EQ(out[2]["columns"], Json::array());
  EXPECT_EQ(out[2]["rows"], Json::array());
  // The summary covers only the statement that returned no rows, hence 1 statement although the
  // text has 3.
  EXPECT_EQ(out[2]["rowsAffected"], 1);
  EXPECT_EQ(out[2]["message"], "OK " + kDash + " 1 statement(s), 1 row(s) affected");

  // execute_write answers with a single record, that of the last result with rows. The UPDATE in
  // the middle is carried out but its count is not reported, and it takes back the 1 that the text
  // above added to row 1.
  Json w = ok("execute_write", {{"sql", "SELECT 1 AS a; UPDATE query_t.nums SET v = v - 1 WHERE id = 1; SELECT 2 AS b"}});
  EXPECT_EQ(w["columns"], Json::array({"b"}));
  EXPECT_EQ(w["rows"], Json::parse(R"([["2"]])"));
  EXPECT_EQ(w["rowsAffected"], nullptr);
  EXPECT_EQ(w["message"], "1 row(s) returned");

  Json two = ok("execute", {{"sql", "UPDATE query_t.nums SET v = v + 1 WHERE id <= 2;\n"
                                    "DELETE FROM query_t.nums WHERE id = 99; UPDATE query_t.nums SET v = v - 1"
                                    " WHERE id <= 2"}});
  ASSERT_EQ(two.size(), 1u);
  // The counts are 2, 0 and 2. The DELETE that found nothing adds no rows but still counts as a
  // statement.
  EXPECT_EQ(two[0]["rowsAffected"], 4);
  EXPECT_EQ(two[0]["message"], "OK " + kDash + " 3 statement(s), 4 row(s) affected");

  // Two counts that are both above 0 are added up, not the last one kept.
  admin("CREATE TABLE query_t.sums (n INT); INSERT INTO query_t.sums VALUES (1),(2),(3),(4),(5)");
  // The UPDATE turns 1, 2 and 3 into 11, 12 and 13, so the DELETE finds just 4 and 5 below 10.
  // That gives 3 + 2 = 5.
  Json sum = ok("execute", {{"sql", "UPDATE query_t.sums SET n = n + 10 WHERE n <= 3; DELETE FROM query_t.sums WHERE n < 10"}});
  ASSERT_EQ(sum.size(), 1u);
  EXPECT_EQ(sum[0]["columns"], Json::array());
  EXPECT_EQ(sum[0]["rows"], Json::array());
  EXPECT_EQ(sum[0]["rowsAffected"], 5);
  EXPECT_EQ(sum[0]["message"], "OK " + kDash + " 2 statement(s), 5 row(s) affected");
}

TEST_F(QueryTest, OnlyTheLastRecordCarriesTheTimeOfTheCall) {
  // Every reading of the clock moves it on by 7 ms: start, then end.
  auto fake = [t = std::chrono::steady_clock::time_point()]() mutable {
    t += std::chrono::milliseconds(7);
    return t;
  };
  // The functions are called directly, not through run_command, so that the clock can be handed
  // in. The 7 ms also show how often it is read: a third reading before the end would give 14.
  Json a = parsed(execute(*pool_, "SELECT 1; SELECT 2", std::nullopt, fake));
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0]["elapsedMs"], 0);
  EXPECT_EQ(a[1]["elapsedMs"], 7);
  EXPECT_EQ(a[1]["message"], "1 row(s) returned");
  // DO returns no rows, so the last record is the summary here, and the time goes there and not to
  // the row of the SELECT.
  Json b = parsed(execute(*pool_, "SELECT 1; DO 1", std::nullopt, fake));
  EXPECT_EQ(b[0]["elapsedMs"], 0);
  EXPECT_EQ(b[1]["elapsedMs"], 7);
  // The rows of the SELECT are still the answer although DO ran after them, and the time covers
  // the whole text.
  Json c = parsed(execute_write(*pool_, "SELECT 1 AS x; DO 1", std::nullopt, fake));
  EXPECT_EQ(c["columns"], Json::array({"x"}));
  EXPECT_EQ(c["elapsedMs"], 7);
  Json d = parsed(execute_raw(*pool_, "DO 1", std::nullopt, fake));
  EXPECT_EQ(d["elapsedMs"], 7);
}

TEST_F(QueryTest, TextsWithoutStatements) {
  // The second text ends in the ideographic space U+3000, which counts as white space like the
  // ASCII ones. For such texts execute answers one record without a count, whereas execute_write
  // answers its usual summary with zeros.
  for (const char* sql : {"", "  \n\t\xE3\x80\x80", ";;; ;"}) {
    Json e = ok("execute", {{"sql", sql}});
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]["message"], "OK");
    EXPECT_EQ(e[0]["rowsAffected"], nullptr);
    EXPECT_EQ(e[0]["columns"], Json::array());
    Json w = ok("execute_write", {{"sql", sql}});
    EXPECT_EQ(w["message"], "OK " + kDash + " 0 statement(s), 0 row(s) affected");
    EXPECT_EQ(w["rowsAffected"], 0);
  }
  // execute_raw sends white space as it is, and the server finds no statement in it.
  for (const char* sql : {"", "  \n\t"}) {
    EXPECT_EQ(err("execute_raw", {{"sql", sql}}), "error returned from database: 1065 (42000): Query was empty")
        << "[" << sql << "]";
  }
}

TEST_F(QueryTest, AFailingSecondStatementAnswersOnlyItsErrorAndKeepsTheFirstChange) {
  // The default of committing after each statement is what keeps the first INSERT of each text.
  // The syntax error stops the rest, so the value 3 is never written.
  admin("CREATE TABLE query_t.log (n INT)");
  for (const char* cmd : {"execute", "execute_write"}) {
    std::string e = err(cmd, {{"sql", "INSERT INTO query_t.log VALUES (1); SELEC 2; INSERT INTO query_t.log VALUES (3)"}});
    EXPECT_EQ(e.rfind("error returned from database: 1064 (42000): You have an error in your SQL syntax", 0), 0u) << e;
  }
  std::string e = err("execute_raw", {{"sql", "INSERT INTO query_t.log VALUES (1); SELEC 2; INSERT INTO query_t.log VALUES (3)"}});
  EXPECT_EQ(e.rfind("error returned from database: 1064 (42000)", 0), 0u) << e;
  Json n = ok("execute", {{"sql", "SELECT n, COUNT(*) FROM query_t.log GROUP BY n ORDER BY n"}});
  // One row for each of the three commands, all with the value 1. A 3 in the first column would
  // mean that a command went on after the error.
  EXPECT_EQ(n[0]["rows"], Json::parse(R"([["1","3"]])"));
  // The failed raw text did not leave its connection out of step.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ok("execute_raw", {{"sql", "DO 1; DO 2"}})["message"], "OK");
}

TEST_F(QueryTest, ATransactionLeftOpenByAFailedTextDoesNotReachTheNextCall) {
  admin("CREATE TABLE query_t.txn (n INT) ENGINE=InnoDB");
  PoolOptions one;
  one.max_connections = 1;  // the next call gets the very same connection
  Pool single = test::open_test_pool(one);
  {
    std::lock_guard<std::mutex> lock(core_->state().slot_mu);
    core_->state().slot = single;
  }
  EXPECT_FALSE(run("execute_write", {{"sql", "START TRANSACTION; INSERT INTO query_t.txn VALUES (5); SELEC 1"}}).ok());
  // Asked on the very connection that failed. Had the transaction stayed open, that connection
  // would see its own row 5 and answer 1 and 1 instead of 0 and 0.
  Json after = ok("execute", {{"sql", "SELECT @@in_transaction AS t, (SELECT COUNT(*) FROM query_t.txn) AS n"}});
  EXPECT_EQ(after[0]["rows"], Json::parse(R"([["0","0"]])"));
  // TearDown closes only pool_, so a pool a test made for itself is closed here.
  single.close();
}

// One pool of one connection in the slot, so every call meets the connection
// the call before it used.
Pool use_single_connection(Core& core) {
  // The caller gets a Pool that shares its connection with the copy in the slot and must close it
  // at the end. While a test holds that one connection, commands can't get it, so it has to be
  // given back before the next call.
  PoolOptions one;
  one.max_connections = 1;
  Pool single = test::open_test_pool(one);
  std::lock_guard<std::mutex> lock(core.state().slot_mu);
  core.state().slot = single;
  return single;
}

// What the user's text set on a pooled connection once stayed there for the
// next command: a SET NAMES latin1 turned a later write into mojibake.
TEST_F(QueryTest, SessionStateOfTheUsersTextDoesNotReachTheNextCall) {
  admin("CREATE TABLE query_t.words (w VARCHAR(20)) CHARACTER SET utf8mb4;"
        "CREATE TABLE query_t.locked (n INT)");
  Pool single = use_single_connection(*core_);
  const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87";
  // If latin1 were still set at the INSERT, the server would take the six bytes of the two
  // characters for six latin1 characters and encode each again. HEX then would be longer than
  // E4B8ADE69687, while a plain SELECT might hide it.
  ok("execute", {{"sql", "SET NAMES latin1"}});
  ok("execute_write", {{"sql", "INSERT INTO query_t.words VALUES ('" + cjk + "')"}});
  EXPECT_EQ(ok("execute", {{"sql", "SELECT HEX(w) FROM query_t.words"}})[0]["rows"][0][0], "E4B8ADE69687");

  ok("execute_raw", {{"sql", "SET time_zone = '+05:00'; SET sql_mode = 'NO_BACKSLASH_ESCAPES'; SET @left = 1"}});
  Json session = ok("execute", {{"sql", "SELECT @@time_zone, @@sql_mode LIKE '%NO_BACKSLASH_ESCAPES%', "
                                        "@@sql_mode LIKE '%PIPES_AS_CONCAT%', @left IS NULL, 'a\\'b'"}});
  // In order: the time zone is back at +00:00, the NO_BACKSLASH_ESCAPES mode is gone,
  // PIPES_AS_CONCAT is on again, the user variable is unset, and a backslash escapes a quote once
  // more. The user's SET sql_mode had replaced the whole mode, so dropping the added word alone
  // would not be enough.
  EXPECT_EQ(session[0]["rows"], Json::parse(R"([["+00:00","0","1","1","a'b"]])"));

  // A table lock without UNLOCK once made every other table unreadable to the
  // next command ("was not locked with LOCK TABLES").
  ok("execute", {{"sql", "LOCK TABLES query_t.locked WRITE"}});
  EXPECT_EQ(ok("browse", {{"db", "query_t"}, {"table", "nums"}, {"limit", 1}, {"offset", 0}})["rows"],
            Json::parse(R"([["1","10"]])"));
  EXPECT_EQ(ok("count_rows", {{"db", "query_t"}, {"table", "nums"}}), 4);
  single.close();
}

// The pool rolled back such a transaction when the connection came back, after
// the text had been answered as done.
TEST_F(QueryTest, ATextThatLeavesATransactionOpenIsAnsweredAsRolledBack) {
  admin("CREATE TABLE query_t.acct (id INT PRIMARY KEY, v INT) ENGINE=InnoDB; INSERT INTO query_t.acct VALUES (1,1)");
  // Three ways to leave a transaction open, the last of which ends in a SELECT that has rows to
  // show. Even then the answer must be the error, and v must still be 1 when it is read
  // afterwards.
  for (const char* cmd : {"execute", "execute_write", "execute_raw"}) {
    for (const char* sql : {"START TRANSACTION; UPDATE query_t.acct SET v=2 WHERE id=1",
                            "SET autocommit = 0; UPDATE query_t.acct SET v=2 WHERE id=1",
                            "BEGIN; UPDATE query_t.acct SET v=2 WHERE id=1; SELECT 1"}) {
      EXPECT_EQ(err(cmd, {{"sql", sql}}), kTransactionLeftOpen) << cmd << ": " << sql;
      EXPECT_EQ(ok("execute", {{"sql", "SELECT v FROM query_t.acct"}})[0]["rows"][0][0], "1") << cmd << ": " << sql;
    }
  }
  for (const char* cmd : {"execute", "execute_write", "execute_raw"}) {
    std::string sql = std::string("START TRANSACTION; UPDATE query_t.acct SET v=v+1 WHERE id=1; COMMIT");
    EXPECT_TRUE(run(cmd, {{"sql", sql}}).ok()) << cmd;
  }
  // The three commands each added 1 and committed, so v went from 1 to 4. A transaction that the
  // text itself closes is not touched.
  EXPECT_EQ(ok("execute", {{"sql", "SELECT v FROM query_t.acct"}})[0]["rows"][0][0], "4");
}

// The statement cache once took the database from the client library, which
// follows a USE only while the server tracks the session schema.
TEST_F(QueryTest, CachedStatementsFollowTheDatabaseWithoutSchemaTracking) {
  admin("CREATE TABLE query_t.twin (n INT); INSERT INTO query_t.twin VALUES (1);"
        "CREATE TABLE `query_t``b`.twin (n INT); INSERT INTO `query_t``b`.twin VALUES (2)");
  Pool single = use_single_connection(*core_);
  {
    // The inner block gives the pool's only connection back before the commands below need it.
    Result<PooledConnection> c = single.acquire();
    ASSERT_TRUE(c.ok());
    // Sent past run_statement, straight to the client library. With tracking off the server no
    // longer reports a change of database, so the library's own idea of it can be out of date.
    ASSERT_EQ(mysql_query(c->mysql(), "SET session_track_schema = OFF"), 0) << mysql_error(c->mysql());
  }
  EXPECT_EQ(ok("execute", {{"sql", "SELECT n FROM twin"}, {"db", "query_t"}})[0]["rows"][0][0], "1");
  EXPECT_EQ(ok("execute", {{"sql", "SELECT n FROM twin"}, {"db", "query_t`b"}})[0]["rows"][0][0], "2");
  // The setting is made again inside the text, so it holds for the USE statements that follow in
  // the same call. The same SELECT text must read 1, 2 and 1 as the database changes, and the
  // third USE has a comment before it that must not hide it.
  Json both = ok("execute", {{"sql", "SET session_track_schema = OFF; USE query_t; SELECT n FROM twin; "
                                     "USE `query_t``b`; SELECT n FROM twin; /* c */ USE query_t; SELECT n FROM twin"}});
  EXPECT_EQ(both[0]["rows"][0][0], "1");
  EXPECT_EQ(both[1]["rows"][0][0], "2");
  EXPECT_EQ(both[2]["rows"][0][0], "1");
  single.close();
}

TEST_F(QueryTest, CommandsRunOnThePoolThatConnectPutsInTheSlot) {
  {
    // Emptied so that the pool used below can only have come from the connect command.
    std::lock_guard<std::mutex> lock(core_->state().slot_mu);
    core_->state().slot.reset();
  }
  ConnectionConfig cfg = test::test_server();
  // kDb already contains the process number. That is why the payload goes to run_command directly:
  // run would apply Q and append the number a second time.
  cfg.defaultDb = kDb;
  Json payload = {{"cfg", {{"name", "t"}, {"host", cfg.host}, {"port", cfg.port}, {"user", cfg.user},
                           {"password", cfg.password}, {"defaultDb", cfg.defaultDb}}}};
  ASSERT_TRUE(core_->run_command("connect", to_compact(payload)).ok());
  // Without `db` the statements run in the connection's default database.
  EXPECT_EQ(ok("execute", {{"sql", "SELECT COUNT(*) FROM nums"}})[0]["rows"][0][0], "4");
  EXPECT_EQ(ok("count_rows", {{"db", "query_t"}, {"table", "nums"}}), 4);
  ASSERT_TRUE(core_->run_command("disconnect", "{}").ok());
  EXPECT_EQ(err("browse", {{"db", "query_t"}, {"table", "nums"}, {"limit", 1}, {"offset", 0}}), "not connected");
}

TEST_F(QueryTest, DatabaseArgument) {
  // nums is named without its database, so the query works only if `db` was selected before it
  // ran. The next line does the same with a name that has a backtick in it and must be quoted on
  // the way.
  EXPECT_EQ(ok("execute", {{"sql", "SELECT COUNT(*) AS n FROM nums"}, {"db", "query_t"}})[0]["rows"][0][0], "4");
  EXPECT_EQ(ok("execute", {{"sql", "SELECT n FROM `we``ird`"}, {"db", "query_t`b"}})[0]["rows"][0][0], "7");
  EXPECT_EQ(ok("execute_write", {{"sql", "SELECT DATABASE() AS d"}, {"db", "query_t`b"}})["rows"][0][0], Q("query_t`b"));
  // An empty `db` is not the same as a missing or null one: it is taken as a database name and
  // refused, even though SELECT 1 needs no database.
  for (const char* cmd : {"execute", "execute_write", "execute_raw"}) {
    std::string e = err(cmd, {{"sql", "SELECT 1"}, {"db", ""}});
    EXPECT_NE(e.find("1046"), std::string::npos) << cmd << ": " << e;  // no database selected
  }
  EXPECT_EQ(err("execute", {{"sql", "SELECT 1"}, {"db", "query_t_missing"}}),
            Q("error returned from database: 1049 (42000): Unknown database 'query_t_missing'"));
  EXPECT_EQ(err("execute", {{"db", "query_t"}}),
            "invalid args `sql` for command `execute`: command execute missing required key sql");
  EXPECT_EQ(err("execute", {{"sql", "SELECT 1"}, {"db", 5}}),
            "invalid args `db` for command `execute`: invalid type: integer `5`, expected a string");
}

TEST_F(QueryTest, OneTextUnderAnotherDatabaseReadsThatDatabase) {
  admin("CREATE TABLE query_t.same_name (n INT); INSERT INTO query_t.same_name VALUES (1);"
        "CREATE TABLE `query_t``b`.same_name (n INT); INSERT INTO `query_t``b`.same_name VALUES (2)");
  PoolOptions one;
  one.max_connections = 1;  // the second call meets the statement the first one prepared
  Pool single = test::open_test_pool(one);
  {
    std::lock_guard<std::mutex> lock(core_->state().slot_mu);
    core_->state().slot = single;
  }
  const std::string sql = "SELECT n FROM same_name";
  // The server ties a prepared statement to the database that was current when it was prepared. If
  // the cache went by the SQL text alone, the second call would reuse the first one's statement
  // and read 1 again instead of 2.
  EXPECT_EQ(ok("execute", {{"sql", sql}, {"db", "query_t"}})[0]["rows"][0][0], "1");
  EXPECT_EQ(ok("execute", {{"sql", sql}, {"db", "query_t`b"}})[0]["rows"][0][0], "2");
  EXPECT_EQ(ok("execute_write", {{"sql", "USE query_t; " + sql}})["rows"][0][0], "1");
  EXPECT_EQ(ok("execute", {{"sql", sql}})[0]["rows"][0][0], "1");  // the USE above stays on the connection
  single.close();
}

TEST_F(QueryTest, ExecuteRawSendsRoutineBodiesWhole) {
  Json r = ok("execute_raw", {{"sql", "CREATE PROCEDURE p_raw() BEGIN DECLARE x INT; SET x = 1; SELECT x; END"},
                              {"db", "query_t"}});
  EXPECT_EQ(r["message"], "OK");
  EXPECT_EQ(r["rowsAffected"], 0);
  EXPECT_EQ(ok("execute", {{"sql", "CALL p_raw()"}, {"db", "query_t"}})[0]["rows"][0][0], "1");
  // Cut at each semicolon, the same body cannot be created.
  EXPECT_FALSE(run("execute", {{"sql", "CREATE PROCEDURE p_cut() BEGIN DECLARE x INT; SET x = 1; END"},
                               {"db", "query_t"}}).ok());
  // Both updates change the 4 rows of nums, and 4 + 4 = 8 is reported. The SELECT between them
  // adds nothing, and the second update restores the values.
  Json sum = ok("execute_raw", {{"sql", "UPDATE query_t.nums SET v = v + 1; SELECT 1; UPDATE query_t.nums SET v = v - 1"}});
  EXPECT_EQ(sum["rowsAffected"], 8);
  // Several statements in one text stay refused outside execute_raw.
  EXPECT_FALSE(run("execute", {{"sql", "CREATE PROCEDURE p_cut2() BEGIN SELECT 1; END"}, {"db", "query_t"}}).ok());
  // execute_write cuts the body the same way: the first piece alone is no complete routine.
  std::string cut = err("execute_write", {{"sql", "CREATE PROCEDURE p_cut3() BEGIN DECLARE x INT; SET x = 1; END"},
                                          {"db", "query_t"}});
  EXPECT_EQ(cut.rfind("error returned from database: 1064 (42000)", 0), 0u) << cut;
  // Counts routines whose names begin with p_cut and finds none, so no piece of the refused bodies
  // was run as a shorter routine.
  EXPECT_EQ(ok("execute", {{"sql", "SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = "
                                   "'query_t' AND ROUTINE_NAME LIKE 'p_cut%'"}})[0]["rows"][0][0], "0");
}

TEST_F(QueryTest, PoolFailuresAreAnsweredWithThePoolsText) {
  PoolOptions tight;
  tight.max_connections = 1;
  // Short because five calls below have to wait it out one after the other.
  tight.acquire_timeout = std::chrono::milliseconds(50);
  Pool small = test::open_test_pool(tight);
  {
    std::lock_guard<std::mutex> lock(core_->state().slot_mu);
    core_->state().slot = small;
  }
  {
    // Keeps the pool's only connection for the length of this block. The test then goes through
    // three states with an error text for each: no free connection, pool closed, and slot empty.
    Result<PooledConnection> held = small.acquire();
    ASSERT_TRUE(held.ok());
    for (const char* cmd : {"execute", "execute_write", "execute_raw"}) {
      EXPECT_EQ(err(cmd, {{"sql", "SELECT 1"}}), kPoolTimedOut) << cmd;
    }
    EXPECT_EQ(err("browse", {{"db", "query_t"}, {"table", "nums"}, {"limit", 1}, {"offset", 0}}), kPoolTimedOut);
    EXPECT_EQ(err("count_rows", {{"db", "query_t"}, {"table", "nums"}}), kPoolTimedOut);
  }
  small.close();  // as a disconnect does while a command still holds its copy
  for (const char* cmd : {"execute", "execute_write", "execute_raw"}) {
    EXPECT_EQ(err(cmd, {{"sql", "SELECT 1"}}), kPoolClosed) << cmd;
  }
  EXPECT_EQ(err("browse", {{"db", "query_t"}, {"table", "nums"}, {"limit", 1}, {"offset", 0}}), kPoolClosed);
  {
    std::lock_guard<std::mutex> lock(core_->state().slot_mu);
    core_->state().slot.reset();
  }
  EXPECT_EQ(err("execute", {{"sql", "SELECT 1"}}), "not connected");
  EXPECT_EQ(err("count_rows", {{"db", "query_t"}, {"table", "nums"}}), "not connected");
}

// ---- browse and count_rows ---------------------------------------------

TEST(BrowseSqlTest, FilterAndOrderCountOnlyWhenNotBlank) {
  using O = std::optional<std::string>;
  // Filter and order are put in unchanged: " a > 1" keeps its leading space and so follows WHERE
  // after two. Blank ones, the ideographic space included, are left out with their keyword. The
  // newline before ORDER BY and LIMIT ends a line comment in the user's text, and negative numbers
  // are passed on for the server to judge.
  struct {
    const char* db;
    const char* table;
    O where, order;
    int64_t limit, offset;
    const char* want;
  } cases[] = {
      {"d", "t", std::nullopt, std::nullopt, 100, 0, "SELECT * FROM `d`.`t`\nLIMIT 100 OFFSET 0"},
      {"d", "t", O("  \t"), O("\xE3\x80\x80"), 10, 20, "SELECT * FROM `d`.`t`\nLIMIT 10 OFFSET 20"},
      {"d", "t", O(" a > 1"), std::nullopt, 5, 0, "SELECT * FROM `d`.`t` WHERE  a > 1\nLIMIT 5 OFFSET 0"},
      {"d", "t", O("a=1"), O("b DESC "), 5, 0, "SELECT * FROM `d`.`t` WHERE a=1\nORDER BY b DESC \nLIMIT 5 OFFSET 0"},
      {"d", "t", std::nullopt, O("b"), -1, -5, "SELECT * FROM `d`.`t`\nORDER BY b\nLIMIT -1 OFFSET -5"},
      {"a`b", "c``d", std::nullopt, std::nullopt, 1, 0, "SELECT * FROM `a``b`.`c````d`\nLIMIT 1 OFFSET 0"},
      {"d", "t", O("id > 1 -- big"), O("id -- newest"), 2, 0,
       "SELECT * FROM `d`.`t` WHERE id > 1 -- big\nORDER BY id -- newest\nLIMIT 2 OFFSET 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browse_sql(c.db, c.table, c.where, c.order, c.limit, c.offset), c.want);
  }
  EXPECT_EQ(count_rows_sql("d", "t", std::nullopt), "SELECT COUNT(*) FROM `d`.`t`");
  EXPECT_EQ(count_rows_sql("d", "t", O(" ")), "SELECT COUNT(*) FROM `d`.`t`");
  // The backtick in "d`" is doubled and then followed by the closing quote, which makes three in a
  // row.
  EXPECT_EQ(count_rows_sql("d`", "t", O("v > 15")), "SELECT COUNT(*) FROM `d```.`t` WHERE v > 15");
}

TEST_F(QueryTest, BrowseAndCountRows) {
  Json page = ok("browse", {{"db", "query_t"}, {"table", "nums"}, {"whereClause", "v > 15"}, {"orderBy", "id DESC"},
                            {"limit", 2}, {"offset", 1}});
  EXPECT_EQ(page["columns"], Json::array({"id", "v"}));
  // v > 15 leaves ids 2, 3 and 4. In descending order that is 4, 3, 2, and after skipping one and
  // taking two, 3 and 2 remain.
  EXPECT_EQ(page["rows"], Json::parse(R"([["3","30"],["2","20"]])"));
  EXPECT_EQ(page["rowsAffected"], nullptr);
  EXPECT_EQ(page["elapsedMs"], 0);
  EXPECT_EQ(page["message"], "2 row(s) returned");

  Json none = ok("browse", {{"db", "query_t"}, {"table", "nums"}, {"whereClause", nullptr}, {"limit", 0}, {"offset", 0}});
  EXPECT_EQ(none["columns"], Json::array({"id", "v"}));
  // LIMIT 0 gives no rows, yet the column names are still there, so a page can draw its header.
  EXPECT_EQ(none["rows"], Json::array());
  EXPECT_EQ(none["message"], "0 row(s) returned");

  EXPECT_EQ(ok("browse", {{"db", "query_t`b"}, {"table", "we`ird"}, {"limit", 5}, {"offset", 0}})["rows"],
            Json::parse(R"([["7"]])"));
  // A negative offset has the right type, so the command lets it through and the server rejects it
  // as a syntax error. A wrong type, such as 1.5 or "0" below, is turned down before anything is
  // sent.
  EXPECT_EQ(err("browse", {{"db", "query_t"}, {"table", "nums"}, {"limit", 5}, {"offset", -1}}).rfind(
                "error returned from database: 1064", 0),
            0u);
  EXPECT_EQ(err("browse", {{"db", "query_t"}, {"table", "nums"}, {"offset", 0}}),
            "invalid args `limit` for command `browse`: command browse missing required key limit");
  EXPECT_EQ(err("browse", {{"db", "query_t"}, {"table", "nums"}, {"limit", -1}, {"offset", 0}}).rfind(
                "error returned from database: 1064", 0),
            0u);
  EXPECT_EQ(err("browse", {{"db", "query_t"}, {"table", "nums"}, {"limit", 1.5}, {"offset", 0}}).rfind(
                "invalid args `limit` for command `browse`: invalid type: floating point", 0),
            0u);
  EXPECT_EQ(err("browse", {{"db", "query_t"}, {"table", "nums"}, {"limit", 1}, {"offset", "0"}}),
            "invalid args `offset` for command `browse`: invalid type: string \"0\", expected i64");

  EXPECT_EQ(ok("count_rows", {{"db", "query_t"}, {"table", "nums"}}), 4);
  EXPECT_EQ(ok("count_rows", {{"db", "query_t"}, {"table", "nums"}, {"whereClause", "v > 15"}}), 3);
  EXPECT_EQ(ok("count_rows", {{"db", "query_t"}, {"table", "empty_t"}, {"whereClause", "  "}}), 0);
  // count_rows gets `limit` and `offset` as well here and pays them no heed: the error it answers
  // is the server's about the broken filter.
  for (const char* cmd : {"browse", "count_rows"}) {
    std::string e = err(cmd, {{"db", "query_t"}, {"table", "nums"}, {"whereClause", "v >"}, {"limit", 1}, {"offset", 0}});
    EXPECT_EQ(e.rfind("error returned from database: 1064 (42000)", 0), 0u) << cmd << ": " << e;
  }
  EXPECT_EQ(err("count_rows", {{"db", 5}, {"table", "nums"}}),
            "invalid args `db` for command `count_rows`: invalid type: integer `5`, expected a string");
}

// The text "NULL" and SQL NULL, and bytes and their hex preview, once reached
// the page as the same text, so the data tab changed the wrong row; FLOAT values
// shown in their shortest form matched no row at all. Each exact form, written
// back into a condition, must find exactly its own row.
TEST_F(QueryTest, BrowseMarksNullsAndGivesExactValues) {
  // The two rows are made to look alike on purpose: SQL NULL beside the text 'NULL', and the bytes
  // 00 ff beside the six characters 0x00ff. The blob of 2000 bytes is there for the form that
  // carries a hash instead of the bytes.
  admin(
      "CREATE TABLE query_t.locate (id INT PRIMARY KEY, v VARCHAR(8), b VARBINARY(8), f FLOAT, d DOUBLE,"
      " big BLOB, bits BIT(12));"
      "INSERT INTO query_t.locate VALUES (1, NULL, 0x00ff, 0.1, 0.1, REPEAT(0xff, 2000), 4095),"
      " (2, 'NULL', '0x00ff', 3.4028234e38, 1e-300, 'abc', NULL)");
  Json page = ok("browse", {{"db", "query_t"}, {"table", "locate"}, {"orderBy", "id"}, {"limit", 10}, {"offset", 0}});
  EXPECT_EQ(page["rows"][0][1], "NULL");
  EXPECT_EQ(page["rows"][1][1], "NULL");
  EXPECT_EQ(page["rows"][0][2], page["rows"][1][2]) << "the fixture must show the two previews alike";
  // One list per row with the indexes of its NULL columns: v, index 1, in the first row and bits,
  // index 6, in the second. The text 'NULL' is not listed.
  EXPECT_EQ(page["nulls"], Json::parse("[[1],[6]]"));
  // `exact` has an object per row, keyed by the column index as a string. These are references
  // into `page`, which must live as long as they are used.
  const Json& e0 = page["exact"][0];
  const Json& e1 = page["exact"][1];
  EXPECT_EQ(e0["2"], "x:00ff");
  // The text 0x00ff written byte by byte: 30 is "0", 78 is "x", 66 is "f". The same preview in row
  // 1 comes from two bytes and has the exact form x:00ff.
  EXPECT_EQ(e1["2"], "x:307830306666");
  // 0.1 has no exact FLOAT form. The digits are those of the stored value widened to a double,
  // since a comparison with plain 0.1 would be made in double and find nothing. For the DOUBLE
  // column below, 1e-01 is enough.
  EXPECT_EQ(e0["3"], "f:1.0000000149011612e-01");
  EXPECT_EQ(e0["4"], "f:1e-01");
  EXPECT_EQ(e0["6"], "x:0fff");
  EXPECT_EQ(e1["5"], "x:616263");
  EXPECT_FALSE(e0.contains("0") || e0.contains("1") || e1.contains("1")) << "texts and integers are exact already";
  const std::string h = e0["5"].get<std::string>();
  ASSERT_EQ(h.rfind("h:2000:", 0), 0u) << h;

  struct {
    const char* condition;
  } finds_row_1[] = {
      {"b = 0x00ff"},
      {"f = 1.0000000149011612e-01"},
      {"d = 1e-01"},
      {"bits = 0x0fff"},
  };
  for (const auto& c : finds_row_1) {
    Json r = ok("execute_write", {{"sql", std::string("SELECT id FROM query_t.locate WHERE ") + c.condition}});
    EXPECT_EQ(r["rows"], Json::parse(R"([["1"]])")) << c.condition;
  }
  // The exact form of a long value is "h:", the length, ":" and a hash. The prefix "h:2000:" has 7
  // characters, so substr(7) leaves the hash, which must equal the server's own SHA2 of the
  // column.
  Json hashed = ok("execute_write", {{"sql", "SELECT id FROM query_t.locate WHERE LENGTH(big) = 2000 AND SHA2(big, 256) = '" +
                                                 h.substr(7) + "'"}});
  EXPECT_EQ(hashed["rows"], Json::parse(R"([["1"]])"));
  // substr(2) removes the "f:" mark. The value lies at the upper end of the FLOAT range, where
  // digits rounded up could leave the range and match no row.
  Json max_float = ok("execute_write", {{"sql", "SELECT id FROM query_t.locate WHERE f = " +
                                                    e1["3"].get<std::string>().substr(2)}});
  EXPECT_EQ(max_float["rows"], Json::parse(R"([["2"]])"));
  admin("DROP TABLE query_t.locate");
}

// A commit whose statement found no row once reported success with nothing
// written: every check must count a row, or nothing of the batch stays.
TEST_F(QueryTest, WriteCheckedCommitsOnlyWhenEveryCheckFindsARow) {
  // InnoDB is required, as the batch has to be rolled back when a check finds nothing.
  admin("CREATE TABLE query_t.checked (id INT PRIMARY KEY, a INT) ENGINE=InnoDB;"
        "INSERT INTO query_t.checked VALUES (1, 10), (2, 20)");
  const std::string count = "SELECT COUNT(*) FROM checked WHERE ";
  // Builds one step from its SQL and the conditions of its checks. Each condition becomes a COUNT
  // with FOR UPDATE, which locks the rows it counts until the transaction ends, so nobody can
  // change them between the check and the write. The table has no database in front and depends on
  // `db`.
  auto step = [&](const std::string& sql, std::vector<std::string> checks) {
    Json c = Json::array();
    for (auto& k : checks) c.push_back(count + k + " FOR UPDATE");
    return Json{{"sql", sql}, {"checks", c}};
  };
  // The cases build on each other: each starts from the table that the one before left. `counts`
  // has a list per step and a number per check, and a step without checks gives an empty list.
  struct {
    const char* name;
    Json steps;
    const char* answer;
    const char* table_after;
  } cases[] = {
      {"every row found",
       Json::array({step("UPDATE checked SET a = 11 WHERE id = 1 AND a = 10 LIMIT 1", {"id = 1", "id = 1 AND a = 10"}),
                    step("INSERT INTO checked VALUES (3, 30)", {})}),
       R"({"committed":true,"counts":[[1,1],[]]})", R"([["1","11"],["2","20"],["3","30"]])"},
      {"an update to the same value still counts as found",
       Json::array({step("UPDATE checked SET a = 11 WHERE id = 1 LIMIT 1", {"id = 1"})}),
       R"({"committed":true,"counts":[[1]]})", R"([["1","11"],["2","20"],["3","30"]])"},
      {"a changed row rolls back the rows before it and is still named with the rest",
       Json::array({step("DELETE FROM checked WHERE id = 3 LIMIT 1", {"id = 3"}),
                    step("UPDATE checked SET a = 5 WHERE id = 2 AND a = 200 LIMIT 1", {"id = 2", "id = 2 AND a = 200"}),
                    step("UPDATE checked SET a = 5 WHERE id = 9 LIMIT 1", {"id = 9"})}),
       R"({"committed":false,"counts":[[1],[1,0],[0]]})", R"([["1","11"],["2","20"],["3","30"]])"},
  };
  for (const auto& c : cases) {
    // Checks see the table before their own step writes: "id = 1 AND a = 10" counts 1 although
    // that step sets a to 11. In the last case the counts 1 and 0 say that row 2 exists but its
    // value is not 200, and the step after it is still counted. Row 3, deleted first, is back
    // afterwards.
    EXPECT_EQ(ok("write_checked", {{"db", "query_t"}, {"steps", c.steps}}), Json::parse(c.answer)) << c.name;
    EXPECT_EQ(ok("execute", {{"sql", "SELECT * FROM query_t.checked ORDER BY id"}})[0]["rows"],
              Json::parse(c.table_after))
        << c.name;
  }
  // The check finds row 1, but the second step inserts an id that is already there. An error of
  // the server must undo the DELETE just as a failed check does.
  EXPECT_EQ(err("write_checked", {{"db", "query_t"},
                                  {"steps", Json::array({step("DELETE FROM checked WHERE id = 1", {"id = 1"}),
                                                         step("INSERT INTO checked VALUES (2, 0)", {})})}})
                .rfind("error returned from database: 1062", 0),
            0u);
  EXPECT_EQ(ok("count_rows", {{"db", "query_t"}, {"table", "checked"}}), 3) << "the failed batch left its delete";
  EXPECT_EQ(err("write_checked", {{"steps", Json::array({Json{{"checks", Json::array()}}})}}),
            "invalid args `steps` for command `write_checked`: missing field `sql`");
  admin("DROP TABLE query_t.checked");
}

// A line comment at the end of the filter or the order once hid the LIMIT, and
// the whole table came back.
TEST_F(QueryTest, BrowseKeepsThePageSizeAfterALineComment) {
  // A null `rows` means the server must refuse the text. Without a working LIMIT, the first case
  // would return 3 rows and the second 4, so a page of 2 is enough to notice it.
  struct {
    Json where, order;
    const char* rows;
  } cases[] = {
      {"v > 15 -- big ones", nullptr, R"([["2","20"],["3","30"]])"},
      {nullptr, "id DESC -- newest", R"([["4","40"],["3","30"]])"},
      {"v > 15 # big ones", "id DESC # newest", R"([["4","40"],["3","30"]])"},
      {"v > 15 /* big", "id DESC", nullptr},  // an unclosed block swallows all; the server says so
  };
  for (const auto& c : cases) {
    Json payload = {{"db", "query_t"}, {"table", "nums"}, {"whereClause", c.where}, {"orderBy", c.order},
                    {"limit", 2}, {"offset", 0}};
    if (c.rows == nullptr) {
      EXPECT_EQ(err("browse", payload).rfind("error returned from database: 1064", 0), 0u);
      continue;
    }
    EXPECT_EQ(ok("browse", payload)["rows"], Json::parse(c.rows)) << payload.dump();
  }
  // count_rows has no page size, so the same filter with its comment counts all three rows above
  // 15.
  EXPECT_EQ(ok("count_rows", {{"db", "query_t"}, {"table", "nums"}, {"whereClause", "v > 15 -- big ones"}}), 3);
}

// A semicolon inside a comment once cut "UPDATE ... -- note;\nWHERE ..." in two,
// and the first piece alone updated every row.
TEST_F(QueryTest, CommentsInTheTextDoNotCutAStatement) {
  admin("CREATE TABLE query_t.cmt (id INT PRIMARY KEY, a INT); INSERT INTO query_t.cmt VALUES (1,0),(5,0),(9,0)");
  for (const char* cmd : {"execute", "execute_write"}) {
    Json r = ok(cmd, {{"sql", "UPDATE cmt SET a=a+1 -- only row 5; the rest stay\nWHERE id = 5;\n"
                              "UPDATE cmt SET a=a+1 # it's row 9; no quote opens\nWHERE id = 9;"
                              "UPDATE cmt /* row 1; 'not' all */ SET a=a+1 WHERE id = 1; -- done;"},
                      {"db", "query_t"}});
    // execute answers an array with the summary last, and execute_write answers the summary
    // itself.
    const Json& summary = r.is_array() ? r.back() : r;
    // Three statements that change one row each. A cut at a semicolon in a comment would give
    // another number of statements, and an UPDATE without its WHERE would change all three rows.
    EXPECT_EQ(summary["message"], "OK " + kDash + " 3 statement(s), 3 row(s) affected") << cmd;
  }
  EXPECT_EQ(ok("execute", {{"sql", "SELECT id, a FROM query_t.cmt ORDER BY id"}})[0]["rows"],
            Json::parse(R"([["1","2"],["5","2"],["9","2"]])"));
  // Executable comments are statements the server runs.
  Json set = ok("execute", {{"sql", "/*!40101 SET @mends_x = 7 */; SELECT @mends_x AS x"}});
  // Were the first text skipped as a comment, the variable would be unset and the answer NULL.
  EXPECT_EQ(set[0]["rows"], Json::parse(R"([["7"]])"));
}

TEST_F(QueryTest, TwoBrowseCallsSentTogetherBothAnswer) {
  std::promise<std::string> first, second;
  // The callback keeps a reference to its promise, so the promise has to outlive the answer. The
  // "ok " or "error " put before the body carries the outcome along with it through one string.
  auto reply_to = [](std::promise<std::string>& p) {
    return [&p](bool ok, std::string body) { p.set_value((ok ? "ok " : "error ") + body); };
  };
  // dispatch is called directly here, so Q has to be applied by hand.
  const std::string a = Q(R"({"db":"query_t","table":"nums","limit":1,"offset":0,"orderBy":"id"})");
  const std::string b = Q(R"({"db":"query_t","table":"nums","limit":1,"offset":3,"orderBy":"id"})");
  ASSERT_TRUE(core_->dispatch("browse", a, reply_to(first)));
  // Sent before the first answer is awaited. The two ask for different rows, offset 0 and offset
  // 3, so swapped or mixed answers would show.
  ASSERT_TRUE(core_->dispatch("browse", b, reply_to(second)));
  std::string one = first.get_future().get(), two = second.get_future().get();
  ASSERT_EQ(one.rfind("ok ", 0), 0u) << one;
  ASSERT_EQ(two.rfind("ok ", 0), 0u) << two;
  EXPECT_EQ(parse_json(one.substr(3))->at("rows"), Json::parse(R"([["1","10"]])"));
  EXPECT_EQ(parse_json(two.substr(3))->at("rows"), Json::parse(R"([["4","40"]])"));
}

TEST_F(QueryTest, BrowseAfterAlterTableSeesTheNewShape) {
  admin("CREATE TABLE query_t.shape (a INT); INSERT INTO query_t.shape VALUES (1)");
  // One connection in the pool, so the second browse meets the cached statement.
  PoolOptions one;
  one.max_connections = 1;
  Pool single = test::open_test_pool(one);
  {
    std::lock_guard<std::mutex> lock(core_->state().slot_mu);
    core_->state().slot = single;
  }
  Json payload = {{"db", "query_t"}, {"table", "shape"}, {"limit", 10}, {"offset", 0}};
  EXPECT_EQ(ok("browse", payload)["columns"], Json::array({"a"}));
  // The table changes on the server while the pool's connection still holds the statement prepared
  // for one column. The second browse must fetch names and values for two.
  admin("ALTER TABLE query_t.shape ADD COLUMN b VARCHAR(5) DEFAULT 'x'");
  Json after = ok("browse", payload);
  EXPECT_EQ(after["columns"], Json::array({"a", "b"}));
  EXPECT_EQ(after["rows"], Json::parse(R"([["1","x"]])"));
  admin("ALTER TABLE query_t.shape DROP COLUMN a");
  // Back to one column, but a different one from the first browse, so the old name and type would
  // not fit either.
  EXPECT_EQ(ok("browse", payload)["rows"], Json::parse(R"([["x"]])"));
  single.close();
}

TEST_F(QueryTest, ACachedStatementKeepsItsNamesAfterOtherResultsOnItsConnection) {
  Result<PooledConnection> conn = pool_->acquire();
  ASSERT_TRUE(conn.ok());
  // The first statement is cached, then results of other shapes pass over the same connection,
  // some of them by the text protocol, and it is run again twice. Its column name must be "fresh"
  // each time and not one taken from a result in between.
  for (const char* sql : {"SELECT 1 AS fresh", "(SELECT 9 AS stale)", "ANALYZE TABLE query_t.nums", "SELECT 1 AS fresh",
                          "SELECT 2 AS other", "SELECT 1 AS fresh"}) {
    Result<QueryResult> r = run_statement(*conn, Q(sql));
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error();
    if (std::string(sql) == "SELECT 1 AS fresh") EXPECT_EQ(r->columns, std::vector<std::string>{"fresh"});
  }
}

TEST_F(QueryTest, AnAlterThatKeepsTheColumnCountStillRenamesAndRetypes) {
  admin("CREATE TABLE query_t.same_width (a INT, b INT); INSERT INTO query_t.same_width VALUES (1, 20240105)");
  PoolOptions one;
  one.max_connections = 1;  // every call below meets the statement cached by the first
  Pool single = test::open_test_pool(one);
  {
    std::lock_guard<std::mutex> lock(core_->state().slot_mu);
    core_->state().slot = single;
  }
  Json page = {{"db", "query_t"}, {"table", "same_width"}, {"limit", 10}, {"offset", 0}};
  Json select = {{"sql", "SELECT * FROM query_t.same_width"}};
  EXPECT_EQ(ok("browse", page)["columns"], Json::array({"a", "b"}));
  EXPECT_EQ(ok("execute", select)[0]["columns"], Json::array({"a", "b"}));
  // Still two columns, so comparing their number would not reveal the change. The stored values
  // are converted too: the integer 20240105 becomes the date 2024-01-05, which can be read
  // properly only with the new column type.
  admin("ALTER TABLE query_t.same_width CHANGE a renamed VARCHAR(10), CHANGE b day DATE");
  Json after = ok("browse", page);
  EXPECT_EQ(after["columns"], Json::array({"renamed", "day"}));
  EXPECT_EQ(after["rows"], Json::parse(R"([["1","2024-01-05"]])"));
  // The same check for a statement cached by execute, as the first part covered just the one of
  // browse.
  Json again = ok("execute", select);
  EXPECT_EQ(again[0]["columns"], Json::array({"renamed", "day"}));
  EXPECT_EQ(again[0]["rows"], Json::parse(R"([["1","2024-01-05"]])"));
  single.close();
}

TEST(QueryResultJsonTest, StreamedRecordMatchesTheRecordWriter) {
  QueryResult r;
  // The quote in a name, the line break in a cell and the Chinese character are there because the
  // streamed form must escape them exactly as the ordinary writer does.
  r.columns = {"a", "b\"q"};
  r.rows = {{"1", "x\ny"}, {"NULL", "\xE4\xB8\xAD"}};
  r.message = "2 row(s) returned";
  r.elapsedMs = 12;
  std::string streamed;
  // The writer appends to `streamed` as it goes, so the calls must come in the order of the JSON:
  // columns, then the rows, then finish with the count, the time and the message.
  QueryResultJsonWriter w(streamed);
  w.columns(r.columns);
  for (const auto& row : r.rows) {
    // The views point into r.rows and are used up within the same pass, so nothing is copied.
    std::vector<std::string_view> cells(row.begin(), row.end());
    w.row(cells);
  }
  w.finish(std::nullopt, 12, r.message);
  EXPECT_EQ(streamed, to_compact(to_json(r)));
  std::string whole;
  append_query_result(whole, r);
  EXPECT_EQ(whole, streamed);
  r.rowsAffected = 3;
  // append_query_result adds to the end of the string, so the earlier record has to be removed
  // first. The second round covers a count that is a number, where the first had none.
  whole.clear();
  append_query_result(whole, r);
  EXPECT_EQ(whole, to_compact(to_json(r)));
}

}  // namespace
}  // namespace vdb
