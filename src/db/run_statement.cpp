#include "db/run_statement.h"

#include <errmsg.h>
#include <mysql.h>

#include <cstring>
#include <memory>

#include "db/cell_render.h"
#include "db/client_error.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

// The client's own errors (lost link, out of sync) leave the connection unfit for reuse.
bool is_client_error(unsigned code) {
  return (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) || (code >= CER_MIN_ERROR && code <= CER_MAX_ERROR);
}

ColumnDesc desc_of(const MYSQL_FIELD& f) {
  return ColumnDesc{static_cast<int>(f.type), f.flags, f.length, f.charsetnr};
}

std::string name_of(const MYSQL_FIELD& f) { return std::string(f.name, f.name_length); }

// Applies the shape rules of a statement's result: the first row fixes the
// column names and the width every later row (of any result set) is written in.
class RowShaper {
 public:
  explicit RowShaper(ResultSink* sink) : sink_(sink) {}

  void begin_result_set(const MYSQL_FIELD* fields, unsigned n) {
    fields_ = fields;
    count_ = n;
    descs_.resize(n);
    for (unsigned k = 0; k < n; ++k) descs_[k] = desc_of(fields[k]);
  }

  void add_row(const CellValue* values) {
    ++rows_;
    if (sink_ == nullptr) return;
    if (!started_) {
      std::vector<std::string> names;
      names.reserve(count_);
      for (unsigned k = 0; k < count_; ++k) names.push_back(name_of(fields_[k]));
      sink_->columns(names);
      width_ = count_;
      scratch_.resize(width_);
      views_.resize(width_);
      started_ = true;
    }
    sink_->row_values(std::span<const ColumnDesc>(descs_.data(), count_), std::span<const CellValue>(values, count_));
    // A later result set of a CALL may be narrower: its missing cells are empty.
    for (size_t k = 0; k < width_; ++k) {
      views_[k] = k < count_ ? render_cell_text(descs_[k], values[k], scratch_[k]) : std::string_view();
    }
    sink_->row(views_);
  }

  bool started() const { return started_; }
  uint64_t rows() const { return rows_; }

 private:
  ResultSink* sink_;
  const MYSQL_FIELD* fields_ = nullptr;
  unsigned count_ = 0;
  std::vector<ColumnDesc> descs_;
  bool started_ = false;
  size_t width_ = 0;
  uint64_t rows_ = 0;
  std::vector<std::string> scratch_;
  std::vector<std::string_view> views_;
};

// Result buffers of one prepared result set, bound by native type so numbers
// and times arrive as values, not as the client library's own text forms.
struct BoundColumn {
  enum class As : uint8_t { Integer, Float, Double, Time, Bytes };
  As as = As::Bytes;
  bool is_unsigned = false;
  long long integer = 0;
  float f = 0;
  double d = 0;
  MYSQL_TIME time{};
  std::vector<char> buffer;
  unsigned long length = 0;
  my_bool is_null = 0;
  my_bool error = 0;
};

constexpr unsigned long kMaxInitialBuffer = 8192;

void setup_bind(const MYSQL_FIELD& f, BoundColumn& c, MYSQL_BIND& b) {
  std::memset(&b, 0, sizeof b);
  b.length = &c.length;
  b.is_null = &c.is_null;
  b.error = &c.error;
  switch (f.type) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24: case MYSQL_TYPE_YEAR:
      c.as = BoundColumn::As::Integer;
      c.is_unsigned = (f.flags & UNSIGNED_FLAG) != 0;
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &c.integer;
      b.is_unsigned = c.is_unsigned;
      return;
    case MYSQL_TYPE_FLOAT:
      c.as = BoundColumn::As::Float;
      b.buffer_type = MYSQL_TYPE_FLOAT;
      b.buffer = &c.f;
      return;
    case MYSQL_TYPE_DOUBLE:
      c.as = BoundColumn::As::Double;
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &c.d;
      return;
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_TIME: case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP:
      c.as = BoundColumn::As::Time;
      b.buffer_type = f.type;
      b.buffer = &c.time;
      b.buffer_length = sizeof c.time;
      return;
    default:
      c.as = BoundColumn::As::Bytes;
      c.buffer.resize(f.length == 0 ? 64 : (f.length < kMaxInitialBuffer ? f.length : kMaxInitialBuffer));
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = c.buffer.data();
      b.buffer_length = c.buffer.size();
      return;
  }
}

CellValue value_of(const BoundColumn& c) {
  if (c.is_null) return CellValue::null();
  switch (c.as) {
    case BoundColumn::As::Integer:
      return c.is_unsigned ? CellValue::of_unsigned(static_cast<unsigned long long>(c.integer))
                           : CellValue::of_signed(c.integer);
    case BoundColumn::As::Float: return CellValue::of_float(c.f);
    case BoundColumn::As::Double: return CellValue::of_double(c.d);
    case BoundColumn::As::Time: {
      CellTime t;
      t.year = c.time.year;
      t.month = c.time.month;
      t.day = c.time.day;
      t.hour = c.time.hour;
      t.minute = c.time.minute;
      t.second = c.time.second;
      t.microsecond = c.time.second_part;
      t.negative = c.time.neg != 0;
      return CellValue::of_time(t);
    }
    case BoundColumn::As::Bytes:
      return CellValue::of_bytes(std::string_view(c.buffer.data(), c.length));
  }
  return CellValue::null();
}

struct ResultDeleter {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

// The column descriptions of the result set just read. When the server sent
// metadata with this execution it is on the connection: a cached statement
// whose table was altered without a change in column count keeps its old names
// (the client library refreshes only types and flags), so the connection's
// copy wins. Without fresh metadata (the server skipped it as unchanged) the
// statement's own is current.
const MYSQL_FIELD* current_fields(MYSQL_STMT* stmt, MYSQL_RES* meta, unsigned n) {
  MYSQL* m = stmt->mysql;
  if (m != nullptr && m->fields != nullptr && m->field_count == n) return m->fields;
  return mysql_fetch_fields(meta);
}

// Fetches every row of the statement's current result set into `shaper`.
Status fetch_binary_result_set(MYSQL_STMT* stmt, RowShaper& shaper) {
  ResultPtr meta(mysql_stmt_result_metadata(stmt));
  if (!meta) return Error{stmt_failure_text(stmt)};
  const unsigned n = mysql_num_fields(meta.get());
  const MYSQL_FIELD* fields = current_fields(stmt, meta.get(), n);
  std::vector<BoundColumn> cols(n);
  std::vector<MYSQL_BIND> binds(n);
  for (unsigned k = 0; k < n; ++k) setup_bind(fields[k], cols[k], binds[k]);
  if (mysql_stmt_bind_result(stmt, binds.data()) != 0) return Error{stmt_error_text(stmt)};
  shaper.begin_result_set(fields, n);
  std::vector<CellValue> values(n);
  for (;;) {
    int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) return Error{stmt_failure_text(stmt)};
    bool rebind = false;
    for (unsigned k = 0; k < n; ++k) {
      BoundColumn& c = cols[k];
      if (c.as == BoundColumn::As::Bytes && !c.is_null && c.length > c.buffer.size()) {
        // A value longer than the buffer: take the whole of it, and keep the
        // larger buffer for the rows that follow.
        c.buffer.resize(c.length);
        binds[k].buffer = c.buffer.data();
        binds[k].buffer_length = c.buffer.size();
        if (mysql_stmt_fetch_column(stmt, &binds[k], k, 0) != 0) return Error{stmt_error_text(stmt)};
        rebind = true;
      }
      values[k] = value_of(c);
    }
    shaper.add_row(values.data());
    if (rebind && mysql_stmt_bind_result(stmt, binds.data()) != 0) return Error{stmt_error_text(stmt)};
  }
  return {};
}

// Every result set of an executed statement, a CALL's included.
Status fetch_binary_results(MYSQL_STMT* stmt, RowShaper& shaper) {
  for (;;) {
    if (mysql_stmt_field_count(stmt) > 0) {
      Status st = fetch_binary_result_set(stmt, shaper);
      if (!st.ok()) return st;
    }
    int rc = mysql_stmt_next_result(stmt);
    if (rc > 0) return Error{stmt_failure_text(stmt)};
    if (rc < 0) return {};
  }
}

// After a failure part-way through a result, brings the connection back in
// step, or marks it for closing when that is not possible.
void settle_after_failure(PooledConnection& conn, MYSQL_STMT* stmt) {
  const unsigned code = stmt != nullptr ? stmt_failure_code(stmt) : mysql_errno(conn.mysql());
  if (is_client_error(code)) {
    conn.discard();
    return;
  }
  if (stmt != nullptr) {
    mysql_stmt_free_result(stmt);
    if (mysql_stmt_reset(stmt) != 0) conn.discard();
    return;
  }
  MYSQL* m = conn.mysql();
  while (mysql_more_results(m)) {
    if (mysql_next_result(m) > 0) break;
    MYSQL_RES* r = mysql_use_result(m);
    if (r != nullptr) mysql_free_result(r);
  }
  if (mysql_errno(m) != 0 && is_client_error(mysql_errno(m))) conn.discard();
}

// The result column names that preparing `sql` reports; empty when preparing fails.
std::vector<std::string> prepared_column_names(MYSQL* m, const std::string& sql) {
  std::vector<std::string> names;
  MYSQL_STMT* s = mysql_stmt_init(m);
  if (s == nullptr) return names;
  if (mysql_stmt_prepare(s, sql.data(), sql.size()) == 0) {
    ResultPtr meta(mysql_stmt_result_metadata(s));
    if (meta) {
      const unsigned n = mysql_num_fields(meta.get());
      const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
      for (unsigned k = 0; k < n; ++k) names.push_back(name_of(fields[k]));
    }
  }
  mysql_stmt_close(s);
  return names;
}

Result<StatementOutcome> run_prepared(PooledConnection& conn, const std::string& sql, ResultSink& sink) {
  MYSQL_STMT* stmt = nullptr;
  for (int attempt = 0;; ++attempt) {
    Result<MYSQL_STMT*> prepared = conn.prepare_cached(sql);
    if (!prepared.ok()) return prepared.take_error();
    stmt = *prepared;
    if (mysql_stmt_execute(stmt) == 0) break;
    // The table changed shape since the statement was cached (ALTER TABLE):
    // prepare it afresh, once.
    if (mysql_stmt_errno(stmt) == CR_NEW_STMT_METADATA && attempt == 0) {
      conn.evict(sql);
      continue;
    }
    std::string err = stmt_error_text(stmt);
    settle_after_failure(conn, stmt);
    return Error{err};
  }
  RowShaper shaper(&sink);
  Status st = fetch_binary_results(stmt, shaper);
  if (!st.ok()) {
    settle_after_failure(conn, stmt);
    return st.take_error();
  }
  mysql_stmt_free_result(stmt);
  if (!shaper.started()) sink.columns(prepared_column_names(conn.mysql(), sql));
  StatementOutcome out;
  out.returned_rows = true;
  out.row_count = shaper.rows();
  return out;
}

// Runs `sql` as one text query and reads every result it yields: rows go to
// `shaper` (or nowhere), affected-row counts are summed.
Result<uint64_t> run_text(PooledConnection& conn, std::string_view sql, RowShaper& shaper) {
  MYSQL* m = conn.mysql();
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    std::string err = mysql_error_text(m);
    if (is_client_error(mysql_errno(m))) conn.discard();
    return Error{err};
  }
  uint64_t affected = 0;
  std::vector<CellValue> values;
  for (;;) {
    if (mysql_field_count(m) > 0) {
      ResultPtr res(mysql_use_result(m));
      if (!res) {
        std::string err = mysql_error_text(m);
        settle_after_failure(conn, nullptr);
        return Error{err};
      }
      const unsigned n = mysql_num_fields(res.get());
      const MYSQL_FIELD* fields = mysql_fetch_fields(res.get());
      shaper.begin_result_set(fields, n);
      values.resize(n);
      while (MYSQL_ROW row = mysql_fetch_row(res.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(res.get());
        for (unsigned k = 0; k < n; ++k) {
          values[k] = row[k] == nullptr ? CellValue::null() : CellValue::of_bytes(std::string_view(row[k], lengths[k]));
        }
        shaper.add_row(values.data());
      }
      if (mysql_errno(m) != 0) {
        std::string err = mysql_error_text(m);
        res.reset();
        settle_after_failure(conn, nullptr);
        return Error{err};
      }
    } else {
      affected += mysql_affected_rows(m);
    }
    int rc = mysql_next_result(m);
    if (rc > 0) {
      std::string err = mysql_error_text(m);
      settle_after_failure(conn, nullptr);
      return Error{err};
    }
    if (rc < 0) return affected;
  }
}

class QueryResultSink : public ResultSink {
 public:
  explicit QueryResultSink(QueryResult& r) : r_(r) {}
  void columns(const std::vector<std::string>& names) override { r_.columns = names; }
  void row(std::span<const std::string_view> cells) override { r_.rows.emplace_back(cells.begin(), cells.end()); }

 private:
  QueryResult& r_;
};

}  // namespace

std::string rows_returned_message(uint64_t rows) { return std::to_string(rows) + " row(s) returned"; }

std::string rows_affected_message(uint64_t rows) {
  return "OK \xE2\x80\x94 " + std::to_string(rows) + " row(s) affected";
}

Result<uint64_t> run_plain_text(PooledConnection& conn, std::string_view sql) {
  RowShaper drop(nullptr);
  return run_text(conn, sql, drop);
}

Result<StatementOutcome> run_statement(PooledConnection& conn, const std::string& sql, ResultSink& sink) {
  if (returns_rows(sql)) return run_prepared(conn, sql, sink);
  StatementOutcome out;
  if (is_maintenance_statement(sql)) {
    RowShaper shaper(&sink);
    Result<uint64_t> r = run_text(conn, sql, shaper);
    if (!r.ok()) return r.take_error();
    if (!shaper.started()) sink.columns({});
    out.returned_rows = true;
    out.row_count = shaper.rows();
    return out;
  }
  RowShaper drop(nullptr);
  Result<uint64_t> r = run_text(conn, sql, drop);
  if (!r.ok()) return r.take_error();
  out.affected = *r;
  return out;
}

Result<QueryResult> run_statement(PooledConnection& conn, const std::string& sql) {
  QueryResult result;
  QueryResultSink sink(result);
  Result<StatementOutcome> r = run_statement(conn, sql, sink);
  if (!r.ok()) return r.take_error();
  if (r->returned_rows) {
    result.message = rows_returned_message(r->row_count);
  } else {
    result.rowsAffected = r->affected.value_or(0);
    result.message = rows_affected_message(*result.rowsAffected);
  }
  return result;
}

}  // namespace vdb
