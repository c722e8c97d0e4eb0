/*
 * Each step's counting statements run first on one leased connection, and its change runs only if
 * they all found a row. The loop builds the JSON text of the counts as it goes, and all_found
 * picks COMMIT or rollback at the end. Once the transaction is open, every error path goes through
 * roll_back before it returns.
 */
#include "db/checked_write.h"

#include <mysql.h>

#include <charconv>

#include "db/run_statement.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

// The first cell of the first row, kept as text.
class FirstCellSink : public ResultSink {
 public:
  void columns(const std::vector<std::string>&) override {}
  void row(std::span<const std::string_view> cells) override {
    if (!seen_ && !cells.empty()) cell_ = std::string(cells[0]);
    // Set even for a row without cells, so a later row never supplies the count.
    seen_ = true;
  }
  bool seen() const { return seen_; }
  const std::string& cell() const { return cell_; }

 private:
  bool seen_ = false;
  std::string cell_;
};

Result<int64_t> run_count(PooledConnection& conn, const std::string& sql) {
  FirstCellSink sink;
  Result<StatementOutcome> r = run_statement(conn, sql, sink);
  if (!r.ok()) return r.take_error();
  int64_t n = 0;
  const std::string& c = sink.cell();
  auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), n);
  // from_chars stops at the first character that is no digit, so "3x" parses as 3 but leaves end
  // short and is refused. An empty cell fails through ec.
  if (!sink.seen() || ec != std::errc() || end != c.data() + c.size()) {
    return Error{"a row check did not answer a count: " + sql};
  }
  return n;
}

// Ends the transaction the batch opened; a connection that cannot roll back
// is closed, which rolls back too.
void roll_back(PooledConnection& conn) {
  if (mysql_rollback(conn.mysql()) != 0) conn.discard();
}

}  // namespace

Result<std::string> write_checked(const Pool& pool, const std::vector<CheckedStep>& steps,
                                  const std::optional<std::string>& db) {
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn.take_error();
  conn->mark_user_text();
  if (db.has_value()) {
    Result<uint64_t> use = run_plain_text(*conn, "USE " + quote_ident(*db));
    if (!use.ok()) return use.take_error();
    conn->note_selected_database(*db);
  }
  Result<uint64_t> begun = run_plain_text(*conn, "START TRANSACTION");
  if (!begun.ok()) return begun.take_error();

  // With counts 1,0 for the first step and 2 for the second, only the second change runs, is
  // rolled back, and the answer is {"committed":false,"counts":[[1,0],[2]]}. A step without checks
  // runs and adds [].
  bool all_found = true;
  std::string counts = "[";
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) counts += ',';
    counts += '[';
    bool found = true;
    for (size_t k = 0; k < steps[i].checks.size(); ++k) {
      Result<int64_t> n = run_count(*conn, steps[i].checks[k]);
      if (!n.ok()) {
        roll_back(*conn);
        return n.take_error();
      }
      if (k > 0) counts += ',';
      counts += std::to_string(*n);
      if (*n < 1) found = false;
    }
    counts += ']';
    if (!found) {
      all_found = false;
      // Going on, rather than stopping, lets the caller see the counts of the later steps too.
      continue;
    }
    Result<uint64_t> r = run_plain_text(*conn, steps[i].sql);
    if (!r.ok()) {
      roll_back(*conn);
      return r.take_error();
    }
  }
  counts += ']';
  if (!all_found) {
    roll_back(*conn);
  } else {
    Result<uint64_t> done = run_plain_text(*conn, "COMMIT");
    if (!done.ok()) {
      roll_back(*conn);
      return done.take_error();
    }
  }
  return std::string("{\"committed\":") + (all_found ? "true" : "false") + ",\"counts\":" + counts + "}";
}

}  // namespace vdb
