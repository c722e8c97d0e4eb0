/*
 * Runs SQL on pooled MySQL or MariaDB connections and reads the fetched cells as text or integers.
 * run_catalog_statement does the main work: it prepares, binds, executes and copies all rows into
 * a CatalogRows, which no longer depends on the connection. fetch_all and fetch_one acquire a
 * connection around it, and run_plain_statement sends SQL without preparing it. The readers use
 * the column type, flags and character set kept with the rows to decide whether a cell may be
 * read, and give no value or "" when it may not.
 */
#include "db/catalog_reads.h"

#include <mysql.h>

#include <cctype>
#include <charconv>
#include <limits>
#include <memory>

#include "db/client_error.h"
#include "types/utf8.h"

namespace vdb {

namespace {

constexpr unsigned kBinaryCharset = 63;

// A failure of the client or the network rather than a refusal by the server:
// the connection cannot be trusted afterwards.
bool is_client_error(unsigned code) { return (code >= 2000 && code < 3000) || (code >= 5000 && code < 6000); }

// Protocol types whose cells can be read as bytes: CHAR, VARCHAR, BINARY,
// VARBINARY, ENUM, SET and the TEXT and BLOB kinds (and the NULL type).
bool is_bytes_kind(int type) {
  // The range relies on the numbering in mysql.h, where ENUM, SET, the BLOB kinds, VAR_STRING and
  // STRING follow one another. JSON and NEWDECIMAL lie just below it and do not count as bytes.
  return type == MYSQL_TYPE_VARCHAR || type == MYSQL_TYPE_NULL ||
         (type >= MYSQL_TYPE_ENUM && type <= MYSQL_TYPE_STRING);
}

bool is_integer_kind(int type) {
  return type == MYSQL_TYPE_TINY || type == MYSQL_TYPE_SHORT || type == MYSQL_TYPE_LONG ||
         type == MYSQL_TYPE_INT24 || type == MYSQL_TYPE_LONGLONG;
}

// Bytes as UTF-8, each ill-formed subpart replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  append_utf8_lossy(text, bytes);
  return text;
}

// Gives null for a row or column outside the result, including the -1 of column_index, and
// otherwise a pointer into `rows` whose optional is empty for SQL NULL. Readers must test both
// before they use the text.
const std::optional<std::string>* cell(const CatalogRows& rows, size_t row, int col) {
  if (row >= rows.rows.size() || col < 0) return nullptr;
  const auto& r = rows.rows[row];
  if (static_cast<size_t>(col) >= r.size() || static_cast<size_t>(col) >= rows.columns.size()) return nullptr;
  return &r[col];
}

// Takes one optional sign and then digits only: "+7" is 7, while "", "-", "+-7" and "7 " give no
// value.
std::optional<int64_t> parse_i64_exact(std::string_view t) {
  if (t.empty()) return std::nullopt;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse the magnitude unsigned so that the most negative value fits.
  uint64_t mag = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), mag);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  if (neg) {
    // The negative side reaches one further: for "-9223372036854775808" the magnitude is exactly
    // max + 1 and passes. 0 - mag wraps in unsigned arithmetic, so the cast gives the smallest
    // int64_t without a signed negation that would overflow.
    if (mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
    return static_cast<int64_t>(0 - mag);
  }
  if (mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(mag);
}

}  // namespace

// Names must match exactly, letter case included; the first match wins when a heading occurs
// twice.
int CatalogRows::column_index(std::string_view name) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

namespace {

struct StmtCloser {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};

// A statement prepared for this one run, closed when the run ends.
Result<std::unique_ptr<MYSQL_STMT, StmtCloser>> prepare_fresh(PooledConnection& conn, const std::string& sql) {
  std::unique_ptr<MYSQL_STMT, StmtCloser> stmt(mysql_stmt_init(conn.mysql()));
  if (!stmt) return Error{mysql_error_text(conn.mysql())};
  if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0) {
    // The text is copied before the discard and before the statement that holds it is closed on
    // return.
    std::string text = stmt_error_text(stmt.get());
    if (is_client_error(mysql_stmt_errno(stmt.get()))) conn.discard();
    return Error{std::move(text)};
  }
  return stmt;
}

}  // namespace

Result<CatalogRows> run_catalog_statement(PooledConnection& conn, const std::string& sql,
                                          const std::vector<std::string>& params, Prepare prepare) {
  // Holds only a fresh statement and closes it on every return path. For a cached one `owned`
  // stays empty and `stmt` merely borrows.
  std::unique_ptr<MYSQL_STMT, StmtCloser> owned;
  MYSQL_STMT* stmt = nullptr;
  if (prepare == Prepare::kFresh) {
    auto fresh = prepare_fresh(conn, sql);
    if (!fresh.ok()) return fresh.take_error();
    owned = std::move(fresh).value();
    stmt = owned.get();
  } else {
    Result<MYSQL_STMT*> prepared = conn.prepare_cached(sql);
    if (!prepared.ok()) return prepared.take_error();
    stmt = *prepared;
  }

  // The error text is passed as an argument, so it is built before the free and reset here can
  // clear the statement's error. A client error discards the whole connection; otherwise the reset
  // lets a cached statement run again.
  auto fail = [&](std::string text) -> Result<CatalogRows> {
    if (is_client_error(stmt_failure_code(stmt))) {
      conn.discard();
    } else {
      mysql_stmt_free_result(stmt);
      mysql_stmt_reset(stmt);
    }
    return Error{std::move(text)};
  };

  // mysql_stmt_bind_param reads one bind per placeholder without knowing the array's length, so a
  // shorter `params` would make it read past the end.
  if (mysql_stmt_param_count(stmt) != params.size()) {
    return fail("statement expects " + std::to_string(mysql_stmt_param_count(stmt)) + " parameters, got " +
                std::to_string(params.size()));
  }
  std::vector<MYSQL_BIND> in(params.size());
  // Must not be resized once bound: the binds keep pointers to these lengths and to the caller's
  // strings until the statement has executed.
  std::vector<unsigned long> in_len(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    in_len[i] = params[i].size();
    in[i] = MYSQL_BIND{};
    in[i].buffer_type = MYSQL_TYPE_STRING;
    in[i].buffer = const_cast<char*>(params[i].data());
    in[i].buffer_length = params[i].size();
    in[i].length = &in_len[i];
  }
  if (!params.empty() && mysql_stmt_bind_param(stmt, in.data()) != 0) return fail(stmt_error_text(stmt));
  if (mysql_stmt_execute(stmt) != 0) return fail(stmt_failure_text(stmt));

  CatalogRows out;
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  if (meta == nullptr) {
    mysql_stmt_free_result(stmt);
    return out;
  }
  unsigned n = mysql_num_fields(meta);
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  out.columns.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    // Copied now, because `fields` belongs to `meta` and goes away with it.
    out.columns.push_back(CatalogColumn{std::string(fields[i].name, fields[i].name_length),
                                        static_cast<int>(fields[i].type), fields[i].flags, fields[i].charsetnr});
  }
  mysql_free_result(meta);

  constexpr size_t kInitial = 256;
  // One buffer per column serves all rows. Each fetch overwrites buffers, lengths and null flags,
  // so a row is copied out before the next fetch.
  std::vector<std::vector<char>> bufs(n, std::vector<char>(kInitial));
  std::vector<unsigned long> lens(n);
  std::vector<my_bool> nulls(n), errs(n);
  std::vector<MYSQL_BIND> res(n);
  for (unsigned i = 0; i < n; ++i) {
    res[i] = MYSQL_BIND{};
    res[i].buffer_type = MYSQL_TYPE_STRING;  // every cell as its text form
    res[i].buffer = bufs[i].data();
    res[i].buffer_length = kInitial;
    res[i].length = &lens[i];
    res[i].is_null = &nulls[i];
    res[i].error = &errs[i];
  }
  if (n > 0 && mysql_stmt_bind_result(stmt, res.data()) != 0) return fail(stmt_error_text(stmt));

  for (;;) {
    int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    // MYSQL_DATA_TRUNCATED, which reports a cell longer than its buffer, is not a failure and
    // falls through to the length test below.
    if (rc == 1) return fail(stmt_failure_text(stmt));
    std::vector<std::optional<std::string>> row(n);
    for (unsigned i = 0; i < n; ++i) {
      if (nulls[i]) continue;
      // `lens` holds the full length even when the cell was cut: 256 bytes fit the buffer exactly,
      // while 257 need the second read.
      if (lens[i] <= kInitial) {
        row[i] = std::string(bufs[i].data(), lens[i]);
        continue;
      }
      // The cell did not fit: read it again whole.
      std::string whole(lens[i], '\0');
      MYSQL_BIND one{};
      unsigned long got = 0;
      one.buffer_type = MYSQL_TYPE_STRING;
      one.buffer = whole.data();
      one.buffer_length = whole.size();
      one.length = &got;
      if (mysql_stmt_fetch_column(stmt, &one, i, 0) != 0) return fail(stmt_error_text(stmt));
      whole.resize(std::min<unsigned long>(got, whole.size()));
      row[i] = std::move(whole);
    }
    out.rows.push_back(std::move(row));
  }
  // Leave the cached statement ready for its next run.
  while (mysql_stmt_more_results(stmt) && mysql_stmt_next_result(stmt) == 0) {
    mysql_stmt_free_result(stmt);
  }
  mysql_stmt_free_result(stmt);
  return out;
}

Status run_plain_statement(const Pool& pool, const std::string& sql) {
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn.take_error();
  MYSQL* m = conn->mysql();
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    unsigned code = mysql_errno(m);
    std::string text = mysql_error_text(m);
    if (is_client_error(code)) conn->discard();
    return Error{text};
  }
  do {
    // Pending results are fetched and freed because MySQL refuses a new command before that. A
    // null result is normal for a statement such as CREATE DATABASE, which returns no rows.
    MYSQL_RES* r = mysql_store_result(m);
    if (r != nullptr) mysql_free_result(r);
  } while (mysql_next_result(m) == 0);
  return {};
}

Result<CatalogRows> fetch_all(const Pool& pool, const std::string& sql, const std::vector<std::string>& params,
                              Prepare prepare) {
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn.take_error();
  return run_catalog_statement(*conn, sql, params, prepare);
}

Result<CatalogRows> fetch_one(const Pool& pool, const std::string& sql, const std::vector<std::string>& params,
                              Prepare prepare) {
  Result<CatalogRows> rows = fetch_all(pool, sql, params, prepare);
  // Further rows are not refused; they stay in the result.
  if (rows.ok() && rows->rows.empty()) return Error{kNoRowsText};
  return rows;
}

std::optional<std::string> strict_text_at(const CatalogRows& rows, size_t row, int col) {
  const std::optional<std::string>* c = cell(rows, row, col);
  if (c == nullptr || !c->has_value()) return std::nullopt;
  const CatalogColumn& meta = rows.columns[col];
  // Type and character set are checked before the content, so a BINARY or BLOB cell is refused
  // even when its bytes happen to be valid UTF-8.
  if (!is_bytes_kind(meta.type) || meta.type == MYSQL_TYPE_NULL || meta.charsetnr == kBinaryCharset) {
    return std::nullopt;
  }
  if (!is_valid_utf8(**c)) return std::nullopt;
  return **c;
}

std::optional<std::string> strict_text_by_name(const CatalogRows& rows, size_t row, std::string_view name) {
  return strict_text_at(rows, row, rows.column_index(name));
}

// Wider than strict_text_at: binary columns are read too, and ill-formed bytes become U+FFFD.
// Number and date columns give "" although their text was fetched, so a query must cast them to
// CHAR.
std::string cell_text_at(const CatalogRows& rows, size_t row, int col) {
  if (std::optional<std::string> t = strict_text_at(rows, row, col)) return std::move(*t);
  const std::optional<std::string>* c = cell(rows, row, col);
  if (c == nullptr || !c->has_value()) return "";
  if (!is_bytes_kind(rows.columns[col].type)) return "";
  return lossy_utf8(**c);
}

std::string cell_text_by_name(const CatalogRows& rows, size_t row, std::string_view name) {
  return cell_text_at(rows, row, rows.column_index(name));
}

// Unlike cell_text_by_name, this keeps NULL, a missing column and unreadable types apart from an
// empty cell, which gives "".
std::optional<std::string> cell_optional_text_by_name(const CatalogRows& rows, size_t row, std::string_view name) {
  int col = rows.column_index(name);
  const std::optional<std::string>* c = cell(rows, row, col);
  if (c == nullptr || !c->has_value()) return std::nullopt;
  if (std::optional<std::string> t = strict_text_at(rows, row, col)) return t;
  if (!is_bytes_kind(rows.columns[col].type)) return std::nullopt;
  return lossy_utf8(**c);
}

std::optional<int64_t> signed_i64_by_name(const CatalogRows& rows, size_t row, std::string_view name) {
  int col = rows.column_index(name);
  const std::optional<std::string>* c = cell(rows, row, col);
  if (c == nullptr || !c->has_value()) return std::nullopt;
  const CatalogColumn& meta = rows.columns[col];
  // An unsigned column is refused whatever its value; any_int_at accepts both kinds.
  if (!is_integer_kind(meta.type) || (meta.flags & UNSIGNED_FLAG) != 0) return std::nullopt;
  return parse_i64_exact(**c);
}

std::optional<int64_t> any_int_at(const CatalogRows& rows, size_t row, int col) {
  const std::optional<std::string>* c = cell(rows, row, col);
  if (c == nullptr || !c->has_value()) return std::nullopt;
  if (!is_integer_kind(rows.columns[col].type)) return std::nullopt;
  // A value above 9223372036854775807 from an unsigned column gives none, because the parser keeps
  // to the int64_t range.
  return parse_i64_exact(**c);
}

std::optional<int64_t> parse_trimmed_i64(std::string_view text) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  // White space inside the number still fails: " 42 " gives 42, "4 2" gives no value.
  return parse_i64_exact(text);
}

std::vector<std::string> collect_first_column_strings(const CatalogRows& rows) {
  std::vector<std::string> out;
  out.reserve(rows.rows.size());
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    if (std::optional<std::string> t = strict_text_at(rows, i, 0)) out.push_back(std::move(*t));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> collect_text_pairs(const CatalogRows& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(rows.rows.size());
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    std::string first = cell_text_at(rows, i, 0);
    // Only an empty first text drops the pair. A NULL second cell is kept as "", which
    // charset_catalog needs for collations without a character set.
    if (first.empty()) continue;
    out.emplace_back(std::move(first), cell_text_at(rows, i, 1));
  }
  return out;
}

Result<std::string> select_server_version(const Pool& pool) {
  Result<CatalogRows> rows = fetch_one(pool, "SELECT VERSION()");
  if (!rows.ok()) return rows.take_error();
  // The server names the column after the expression as written, so this heading must repeat the
  // query's text exactly.
  return cell_text_by_name(*rows, 0, "VERSION()");
}

}  // namespace vdb
