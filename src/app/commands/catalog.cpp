// The catalog commands: databases and server facts, creating and dropping
// databases, table facts, object lists and object definitions. Each is a task
// that takes its arguments, then a copy of the current pool, then asks src/db.
#include "app/commands/commands.h"

#include <string>
#include <type_traits>
#include <vector>

#include "app/stores.h"
#include "db/catalog.h"
#include "db/catalog_reads.h"
#include "db/databases.h"
#include "db/definition.h"
#include "db/show_create.h"

namespace vdb {

namespace {

// Turns a database result into the command's reply: the error passes through as it is, the value
// becomes JSON text.
template <typename T>
Result<std::string> answer(const Result<T>& r) {
  if (!r.ok()) return r.take_error();
  // Strings and string lists convert to Json directly; other types need a to_json overload. The
  // choice must be made at compile time, because the branch not taken might not compile for T.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>) {
    return json_answer(Json(*r));
  } else {
    return json_answer(to_json(*r));
  }
}

// The pool is this command's own copy, so a connect that swaps the slot meanwhile leaves it on the
// server it started with.
Result<std::string> list_databases_cmd(const Args&, CallContext& ctx) {
  VDB_TRY(pool, current_pool(ctx.state));
  return answer(show_databases(pool));
}

// Works without a current connection, since the server comes from the saved connection called
// `name`. An unknown name or a failed create_pool returns before there is a pool to close.
Result<std::string> list_remote_databases_cmd(const Args& args, CallContext& ctx) {
  VDB_TRY(name, args.text("name"));
  VDB_TRY(cfg, find_saved_connection(ctx.state, name));
  // A pool of its own, built as connect builds one; the connected server's
  // pool is neither read nor replaced.
  VDB_TRY(pool, create_pool(cfg));
  // Kept in a variable instead of going through VDB_TRY, whose early return on an error would skip
  // the close below. The names are held by value, so they remain usable once the pool is closed.
  Result<std::vector<std::string>> names = show_databases(pool);
  pool.close();
  return answer(names);
}

Result<std::string> server_version_cmd(const Args&, CallContext& ctx) {
  VDB_TRY(pool, current_pool(ctx.state));
  return answer(select_server_version(pool));
}

// Arguments are read before the pool, so a call without `db` gets the argument error even when no
// server is connected.
Result<std::string> database_info_cmd(const Args& args, CallContext& ctx) {
  VDB_TRY(db, args.text("db"));
  VDB_TRY(pool, current_pool(ctx.state));
  return answer(database_info(pool, db));
}

Result<std::string> charset_catalog_cmd(const Args&, CallContext& ctx) {
  VDB_TRY(pool, current_pool(ctx.state));
  return answer(charset_catalog(pool));
}

// All three texts are required: a null or missing charset or collation is refused here, before any
// SQL is built.
Result<std::string> create_database_cmd(const Args& args, CallContext& ctx) {
  VDB_TRY(name, args.text("name"));
  VDB_TRY(charset, args.text("charset"));
  VDB_TRY(collation, args.text("collation"));
  VDB_TRY(pool, current_pool(ctx.state));
  // Building the statement can fail, and then nothing is sent to the server.
  VDB_TRY(sql, create_database_sql(name, charset, collation));
  Status done = run_plain_statement(pool, sql);
  if (!done.ok()) return done.take_error();
  // There is no value to report, so success is answered with JSON null.
  return json_answer(Json());
}

Result<std::string> drop_database_cmd(const Args& args, CallContext& ctx) {
  VDB_TRY(name, args.text("name"));
  VDB_TRY(pool, current_pool(ctx.state));
  VDB_TRY(sql, drop_database_sql(name));
  // A failed drop is returned as an error, so the null answer below means that the statement
  // succeeded.
  Status done = run_plain_statement(pool, sql);
  if (!done.ok()) return done.take_error();
  return json_answer(Json());
}

// The commands whose only argument is `db`.
template <typename T>
Handler db_command(Result<T> (*op)(const Pool&, const std::string&)) {
  // The lambda captures the function pointer by value, because the handler is called long after
  // db_command has returned. The pool is fetched inside it, on each call; fetched outside, it
  // would be fixed at registration, before any server is connected.
  return [op](const Args& args, CallContext& ctx) -> Result<std::string> {
    VDB_TRY(db, args.text("db"));
    VDB_TRY(pool, current_pool(ctx.state));
    return answer(op(pool, db));
  };
}

// The commands whose arguments are `db` and `table`.
template <typename T>
Handler table_command(Result<T> (*op)(const Pool&, const std::string&, const std::string&)) {
  // Same scheme as db_command. `db` is read before `table`, so when both are missing the error
  // names `db`.
  return [op](const Args& args, CallContext& ctx) -> Result<std::string> {
    VDB_TRY(db, args.text("db"));
    VDB_TRY(table, args.text("table"));
    VDB_TRY(pool, current_pool(ctx.state));
    return answer(op(pool, db, table));
  };
}

Result<std::string> show_create_cmd(const Args& args, CallContext& ctx) {
  VDB_TRY(db, args.text("db"));
  VDB_TRY(kind, args.text("kind"));
  VDB_TRY(name, args.text("name"));
  VDB_TRY(pool, current_pool(ctx.state));
  // `kind` is passed on as the page sent it; this handler does not check it against a list.
  return answer(show_create_object(pool, db, kind, name));
}

// Saving an object definition: the text runs under the object's own sql_mode
// and time zone (optional; null or missing keeps the pool's).
Result<std::string> execute_definition_cmd(const Args& args, CallContext& ctx) {
  VDB_TRY(sql, args.text("sql"));
  VDB_TRY(db, args.text("db"));
  VDB_TRY(sql_mode, args.opt_text("sqlMode"));
  VDB_TRY(time_zone, args.opt_text("timeZone"));
  VDB_TRY(pool, current_pool(ctx.state));
  // Returned without answer(), so no JSON encoding is added here to what execute_definition gives.
  return execute_definition(pool, sql, db, sql_mode, time_zone);
}

}  // namespace

// The names are the strings a call is dispatched by, so renaming one breaks its callers.
void register_catalog_commands(Dispatcher& d) {
  d.add("list_databases", RunKind::Task, list_databases_cmd);
  d.add("list_remote_databases", RunKind::Task, list_remote_databases_cmd);
  d.add("server_version", RunKind::Task, server_version_cmd);
  d.add("database_info", RunKind::Task, database_info_cmd);
  d.add("charset_catalog", RunKind::Task, charset_catalog_cmd);
  d.add("create_database", RunKind::Task, create_database_cmd);
  d.add("drop_database", RunKind::Task, drop_database_cmd);
  // T is deduced from the function's return type, so one template serves different results. The
  // parameters must match the pointer type exactly; an operation with others, such as
  // show_create_object with its `kind`, needs a handler of its own.
  d.add("list_tables", RunKind::Task, db_command(&list_tables));
  d.add("list_objects", RunKind::Task, db_command(&list_objects));
  d.add("table_meta", RunKind::Task, db_command(&table_meta));
  d.add("table_structure", RunKind::Task, table_command(&table_structure));
  d.add("primary_key", RunKind::Task, table_command(&primary_key));
  d.add("table_indexes", RunKind::Task, table_command(&table_indexes));
  d.add("table_options", RunKind::Task, table_command(&table_options));
  d.add("table_foreign_keys", RunKind::Task, table_command(&table_foreign_keys));
  d.add("show_create", RunKind::Task, show_create_cmd);
  d.add("execute_definition", RunKind::Task, execute_definition_cmd);
}

}  // namespace vdb
