// The query runner's commands: execute, execute_write, execute_raw, browse,
// count_rows and write_checked. All are tasks; each takes its arguments, then a copy of the
// current pool, and leaves the work to db/execute.
#include <string>

#include "app/commands/commands.h"
#include "db/checked_write.h"
#include "db/execute.h"

namespace vdb {

namespace {

using ExecuteFn = Result<std::string> (*)(const Pool&, std::string_view, const std::optional<std::string>&,
                                          const SteadyNow&);

// Builds the handler shared by the three execute commands, which differ only in the function they
// call. `run` is a plain function pointer captured by value, so the handler stays valid after this
// returns.
Handler execute_command(ExecuteFn run) {
  return [run](const Args& a, CallContext& ctx) -> Result<std::string> {
    VDB_TRY(sql, a.text("sql"));
    VDB_TRY(db, a.opt_text("db"));
    VDB_TRY(pool, current_pool(ctx.state));
    // Hands over the clock function itself, not a reading, so the callee decides when to take the
    // time.
    return run(pool, sql, db, std::chrono::steady_clock::now);
  };
}

Result<std::string> browse_command(const Args& a, CallContext& ctx) {
  VDB_TRY(db, a.text("db"));
  VDB_TRY(table, a.text("table"));
  VDB_TRY(where, a.opt_text("whereClause"));
  VDB_TRY(order_by, a.opt_text("orderBy"));
  VDB_TRY(limit, a.integer("limit"));
  VDB_TRY(offset, a.integer("offset"));
  VDB_TRY(pool, current_pool(ctx.state));
  return browse(pool, db, table, where, order_by, limit, offset);
}

// The count goes out as bare digits, which are already valid JSON, so json_answer is not needed.
Result<std::string> count_rows_command(const Args& a, CallContext& ctx) {
  VDB_TRY(db, a.text("db"));
  VDB_TRY(table, a.text("table"));
  VDB_TRY(where, a.opt_text("whereClause"));
  VDB_TRY(pool, current_pool(ctx.state));
  VDB_TRY(n, count_rows(pool, db, table, where));
  return std::to_string(n);
}

// Reads one element of `steps`. `sql` is required, while an absent `checks` leaves the list empty:
// {"sql":"X"} gives a step without checks, but {"checks":[]} fails with the missing-field error. A
// `checks` that is present must read as a text list, or the step is refused.
Result<CheckedStep> read_checked_step(const Json& v) {
  if (!v.is_object()) return Error{invalid_type(v, "struct CheckedStep")};
  auto sql = v.find("sql");
  if (sql == v.end()) return Error{"missing field `sql`"};
  VDB_TRY(text, read_text_value(*sql));
  CheckedStep step{std::move(text), {}};
  if (auto checks = v.find("checks"); checks != v.end()) {
    VDB_TRY(list, read_text_list_value(*checks));
    step.checks = std::move(list);
  }
  return step;
}

Result<std::string> write_checked_command(const Args& a, CallContext& ctx) {
  // Every step is read before the pool is taken, so one malformed step refuses the whole call
  // before any SQL runs.
  VDB_TRY(steps, a.record_list("steps", &read_checked_step));
  VDB_TRY(db, a.opt_text("db"));
  VDB_TRY(pool, current_pool(ctx.state));
  return write_checked(pool, steps, db);
}

}  // namespace

void register_query_commands(Dispatcher& d) {
  d.add("execute", RunKind::Task, execute_command(&execute));
  d.add("execute_write", RunKind::Task, execute_command(&execute_write));
  d.add("execute_raw", RunKind::Task, execute_command(&execute_raw));
  d.add("browse", RunKind::Task, browse_command);
  d.add("count_rows", RunKind::Task, count_rows_command);
  d.add("write_checked", RunKind::Task, write_checked_command);
}

}  // namespace vdb
