// What the benchmark drivers read from the environment: the test server that
// scripts/testdb starts, and a plain way to run setup SQL on it outside the
// program. Each call reads the environment afresh; safe from any thread that
// does not change the environment meanwhile.
#pragma once

#include <string>

#include "types/records.h"

namespace vdb::bench {

// The value of the environment variable `name`; exits with status 2 and a hint when it is unset.
std::string required_env(const char* name);

// The test server as a connection named `name`, its port read from `port_var`.
ConnectionConfig test_server(const std::string& name = "bench", const char* port_var = "VDB_TEST_MYSQL_PORT");

// Runs `sql` (several statements allowed) on the test server with the client
// library directly; exits with status 1 and the server's message on failure.
void admin_sql(const std::string& sql);

}  // namespace vdb::bench
