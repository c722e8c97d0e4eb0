/*
 * Runs a CREATE text on a leased connection after switching the session to the given database,
 * sql_mode and time zone. Both settings are checked before a connection is taken, because they are
 * spliced into quoted SQL. The setup goes out as its own query, so the definition is not sent if
 * the setup reports an error.
 */
#include "db/definition.h"

#include <chrono>

#include "db/result_json.h"
#include "db/run_statement.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

bool all_of(std::string_view text, bool (*allowed)(char)) {
  for (char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}

bool ascii_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A connection that must not go back to the pool once the lease ends.
struct DiscardOnExit {
  PooledConnection& conn;
  ~DiscardOnExit() { conn.discard(); }
};

}  // namespace

bool is_sql_mode_text(std::string_view mode) {
  return all_of(mode, [](char c) { return ascii_word_char(c) || c == ','; });
}

bool is_time_zone_text(std::string_view zone) {
  // "+05:30" and "Europe/Berlin" pass; the empty text and anything with a quote, backslash or
  // space do not.
  return !zone.empty() && all_of(zone, [](char c) {
    return ascii_word_char(c) || c == '/' || c == '+' || c == '-' || c == ':' || c == '.';
  });
}

Result<std::string> execute_definition(const Pool& pool, std::string_view sql, const std::string& db,
                                       const std::optional<std::string>& sql_mode,
                                       const std::optional<std::string>& time_zone, const SteadyNow& now) {
  if (sql_mode.has_value() && !is_sql_mode_text(*sql_mode)) return Error{"invalid sql_mode: " + *sql_mode};
  if (time_zone.has_value() && !is_time_zone_text(*time_zone)) return Error{"invalid time zone: " + *time_zone};
  // Taken before the lease, so the reported time includes any wait for a connection.
  const auto start = now();
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn.take_error();
  // Declared after conn, so it is destroyed first, while the lease still exists. It also covers
  // the error returns below.
  DiscardOnExit discard{*conn};

  // The checks above leave nothing in either value that could end the quotes.
  std::string setup = "USE " + quote_ident(db);
  if (sql_mode.has_value()) setup += "; SET SESSION sql_mode = '" + *sql_mode + "'";
  if (time_zone.has_value()) setup += "; SET SESSION time_zone = '" + *time_zone + "'";
  // Needed because setup joins up to three statements with semicolons, and sql may hold several
  // too.
  Status multi = conn->set_multi_statements(true);
  if (!multi.ok()) return multi.take_error();
  Result<uint64_t> ready = run_plain_text(*conn, setup);
  if (!ready.ok()) return ready.take_error();
  Result<uint64_t> affected = run_plain_text(*conn, sql);
  if (!affected.ok()) return affected.take_error();

  std::string answer = "{\"columns\":[],\"rows\":[]";
  auto d = now() - start;
  // A clock that steps back gives 0 instead of a huge unsigned number; 1.9 ms is cut to 1.
  const uint64_t ms =
      d.count() < 0 ? 0 : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  append_result_tail(answer, *affected, ms, "OK");
  return answer;
}

}  // namespace vdb
