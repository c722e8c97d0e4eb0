/*
 * Builds a connection description from the VDB_TEST_MYSQL_* variables and runs SQL on that server
 * over a raw client-library connection. admin_sql gets its settings from test_server, which reads
 * each value through required_env, so an unset variable ends the process with status 2 before a
 * connection is tried. Nothing is kept between calls: each admin_sql opens and closes its own
 * connection.
 */
#include "bench/bench_env.h"

#include <mysql.h>

#include <cstdio>
#include <cstdlib>

namespace vdb::bench {

std::string required_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) {
    std::fprintf(stderr, "%s is not set (eval \"$(scripts/testdb env)\")\n", name);
    std::exit(2);
  }
  return v;
}

ConnectionConfig test_server(const std::string& name, const char* port_var) {
  ConnectionConfig c;
  c.name = name;
  c.host = required_env("VDB_TEST_MYSQL_HOST");
  c.port = static_cast<uint16_t>(std::stoi(required_env(port_var)));
  c.user = required_env("VDB_TEST_MYSQL_USER");
  c.password = required_env("VDB_TEST_MYSQL_PASSWORD");
  return c;
}

void admin_sql(const std::string& sql) {
  const ConnectionConfig c = test_server();
  MYSQL* m = mysql_init(nullptr);
  if (mysql_real_connect(m, c.host.c_str(), c.user.c_str(), c.password.c_str(), nullptr, c.port, nullptr,
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    std::fprintf(stderr, "connect: %s\n", mysql_error(m));
    std::exit(1);
  }
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    std::fprintf(stderr, "%s\n  in: %.200s\n", mysql_error(m), sql.c_str());
    std::exit(1);
  }
  // Each statement's result must be taken before the next is asked for. mysql_next_result gives 0
  // while more follow, -1 at the end and a positive value on an error; mysql_errno below tells the
  // last two apart.
  do {
    MYSQL_RES* r = mysql_store_result(m);
    if (r != nullptr) mysql_free_result(r);
  } while (mysql_next_result(m) == 0);
  if (mysql_errno(m) != 0) {
    std::fprintf(stderr, "%s\n  in: %.200s\n", mysql_error(m), sql.c_str());
    std::exit(1);
  }
  mysql_close(m);
}

}  // namespace vdb::bench
