#include "db/execute.h"

#include <mysql.h>

#include <charconv>

#include "db/client_error.h"
#include "db/result_json.h"
#include "db/row_locators.h"
#include "db/run_statement.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

constexpr const char* kNoRow = "no rows returned by a query that expected to return at least one row";

uint64_t elapsed_ms(const SteadyNow& now, std::chrono::steady_clock::time_point start) {
  auto d = now() - start;
  if (d.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::string summary_message(uint64_t statements, uint64_t affected) {
  return "OK \xE2\x80\x94 " + std::to_string(statements) + " statement(s), " + std::to_string(affected) +
         " row(s) affected";
}

// Leases a connection for the user's text and selects `db` on it when given
// (an empty name is given, and the server refuses it).
Result<PooledConnection> open_session(const Pool& pool, const std::optional<std::string>& db) {
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn;
  conn->mark_user_text();
  if (db.has_value()) {
    std::string use = "USE " + quote_ident(*db);
    Result<uint64_t> r = run_plain_text(*conn, use);
    if (!r.ok()) return r.take_error();
    conn->note_selected_database(*db);
  }
  return conn;
}

// The pool rolls back a transaction that a lease leaves open, so a text that
// opened one without its COMMIT must not be answered as done.
Status refuse_open_transaction(PooledConnection& conn) {
  if (!conn.in_transaction()) return {};
  if (mysql_rollback(conn.mysql()) != 0) conn.discard();  // closing rolls back too
  return Error{kTransactionLeftOpen};
}

// The statements of `sql`, trimmed, blank ones left out.
std::vector<std::string> statements_of(std::string_view sql) {
  std::vector<std::string> out;
  for (std::string_view piece : split_statements(sql)) {
    std::string_view s = trim_white_space(piece);
    if (!s.empty()) out.emplace_back(s);
  }
  return out;
}

}  // namespace

Result<std::string> execute(const Pool& pool, std::string_view sql, const std::optional<std::string>& db,
                            const SteadyNow& now) {
  const auto start = now();
  Result<PooledConnection> conn = open_session(pool, db);
  if (!conn.ok()) return conn.take_error();

  std::string answer = "[";
  bool any_record = false;
  size_t last_tail = 0;  // where the last result set's closing members start
  std::string last_message;
  uint64_t affected = 0;
  uint64_t without_result = 0;
  for (const std::string& statement : statements_of(sql)) {
    const size_t mark = answer.size();
    if (any_record) answer += ',';
    QueryResultJsonWriter writer(answer);
    Result<StatementOutcome> r = run_statement(*conn, statement, writer);
    if (!r.ok()) return r.take_error();
    if (!r->returned_rows) conn->forget_selected_database();  // it may have been a USE
    if (writer.has_columns()) {
      last_message = rows_returned_message(r->row_count);
      last_tail = writer.finish(std::nullopt, 0, last_message);
      any_record = true;
    } else {
      answer.resize(mark);
      affected += r->affected.value_or(0);
      ++without_result;
    }
  }
  Status closed = refuse_open_transaction(*conn);
  if (!closed.ok()) return closed.take_error();
  const uint64_t ms = elapsed_ms(now, start);
  if (without_result > 0) {
    if (any_record) answer += ',';
    answer += "{\"columns\":[],\"rows\":[]";
    append_result_tail(answer, affected, ms, summary_message(without_result, affected));
  } else if (!any_record) {
    answer += "{\"columns\":[],\"rows\":[]";
    append_result_tail(answer, std::nullopt, ms, "OK");
  } else {
    // The last result set is the last record: it carries the time of the call.
    answer.resize(last_tail);
    append_result_tail(answer, std::nullopt, ms, last_message);
  }
  answer += ']';
  return answer;
}

Result<std::string> execute_write(const Pool& pool, std::string_view sql, const std::optional<std::string>& db,
                                  const SteadyNow& now) {
  const auto start = now();
  Result<PooledConnection> conn = open_session(pool, db);
  if (!conn.ok()) return conn.take_error();

  std::string last;  // the last result set, without its closing members
  uint64_t last_rows = 0;
  uint64_t affected = 0;
  uint64_t count = 0;
  for (const std::string& statement : statements_of(sql)) {
    ++count;
    std::string current;
    QueryResultJsonWriter writer(current);
    Result<StatementOutcome> r = run_statement(*conn, statement, writer);
    if (!r.ok()) return r.take_error();
    if (!r->returned_rows) conn->forget_selected_database();  // it may have been a USE
    if (writer.has_columns()) {
      current += ']';
      last = std::move(current);
      last_rows = r->row_count;
    } else {
      affected += r->affected.value_or(0);
    }
  }
  Status closed = refuse_open_transaction(*conn);
  if (!closed.ok()) return closed.take_error();
  const uint64_t ms = elapsed_ms(now, start);
  if (!last.empty()) {
    append_result_tail(last, std::nullopt, ms, rows_returned_message(last_rows));
    return last;
  }
  std::string answer = "{\"columns\":[],\"rows\":[]";
  append_result_tail(answer, affected, ms, summary_message(count, affected));
  return answer;
}

Result<std::string> execute_raw(const Pool& pool, std::string_view sql, const std::optional<std::string>& db,
                                const SteadyNow& now) {
  const auto start = now();
  Result<PooledConnection> conn = open_session(pool, db);
  if (!conn.ok()) return conn.take_error();
  // Routine bodies hold semicolons, so the server must take several statements
  // in one text here; the pool switches this off again when the lease ends.
  Status multi = conn->set_multi_statements(true);
  if (!multi.ok()) return multi.take_error();
  Result<uint64_t> affected = run_plain_text(*conn, sql);
  conn->forget_selected_database();  // the text may hold a USE
  if (!affected.ok()) return affected.take_error();
  Status closed = refuse_open_transaction(*conn);
  if (!closed.ok()) return closed.take_error();
  std::string answer = "{\"columns\":[],\"rows\":[]";
  append_result_tail(answer, *affected, elapsed_ms(now, start), "OK");
  return answer;
}

std::string browse_sql(std::string_view db, std::string_view table, const std::optional<std::string>& where,
                       const std::optional<std::string>& order_by, int64_t limit, int64_t offset) {
  std::string sql = "SELECT * FROM " + quote_ident(db) + "." + quote_ident(table);
  // The user's texts may end in a line comment ("id > 10 -- big ones"), which
  // would swallow whatever followed on its line: the LIMIT above all.
  if (where.has_value() && has_non_white_space(*where)) sql += " WHERE " + *where;
  if (order_by.has_value() && has_non_white_space(*order_by)) sql += "\nORDER BY " + *order_by;
  sql += "\nLIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
  return sql;
}

std::string count_rows_sql(std::string_view db, std::string_view table, const std::optional<std::string>& where) {
  std::string sql = "SELECT COUNT(*) FROM " + quote_ident(db) + "." + quote_ident(table);
  if (where.has_value() && has_non_white_space(*where)) sql += " WHERE " + *where;
  return sql;
}

Result<std::string> browse(const Pool& pool, std::string_view db, std::string_view table,
                           const std::optional<std::string>& where, const std::optional<std::string>& order_by,
                           int64_t limit, int64_t offset) {
  const std::string sql = browse_sql(db, table, where, order_by, limit, offset);
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn.take_error();
  std::string answer;
  QueryResultJsonWriter writer(answer);
  RowLocatorSink locators(writer);
  Result<StatementOutcome> r = run_statement(*conn, sql, locators);
  if (!r.ok()) return r.take_error();
  writer.finish(std::nullopt, 0, rows_returned_message(r->row_count));
  answer.pop_back();  // the record's closing brace: the locators join it
  locators.append_members(answer);
  answer += '}';
  return answer;
}

Result<int64_t> count_rows(const Pool& pool, std::string_view db, std::string_view table,
                           const std::optional<std::string>& where) {
  const std::string sql = count_rows_sql(db, table, where);
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn.take_error();
  // The count is the first cell of the one row; reading it with the shared
  // runner keeps the statement cache and the metadata retry in one place.
  struct FirstCell : ResultSink {
    std::optional<std::string> cell;
    void columns(const std::vector<std::string>&) override {}
    void row(std::span<const std::string_view> cells) override {
      if (!cell.has_value() && !cells.empty()) cell = std::string(cells[0]);
    }
  } sink;
  Result<StatementOutcome> r = run_statement(*conn, sql, sink);
  if (!r.ok()) return r.take_error();
  if (!sink.cell.has_value()) return Error{kNoRow};
  int64_t n = 0;
  const std::string& s = *sink.cell;
  auto parsed = std::from_chars(s.data(), s.data() + s.size(), n);
  if (parsed.ec != std::errc() || parsed.ptr != s.data() + s.size()) return int64_t{0};
  return n;
}

}  // namespace vdb
