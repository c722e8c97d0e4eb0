// Helpers of the end-to-end scenarios. Test-thread only.
#pragma once

#include <cstdlib>
#include <string>

#include "types/json.h"

namespace vdb::test {

// The test MariaDB (scripts/testdb) as a ConnectionConfig JSON object, as the
// page sends it. Empty members when the VDB_TEST_MYSQL_* variables are unset.
inline Json test_server_config(const std::string& name = "e2e") {
  auto env = [](const char* key) {
    const char* v = std::getenv(key);
    return std::string(v != nullptr ? v : "");
  };
  const std::string port = env("VDB_TEST_MYSQL_PORT");
  return Json{{"name", name},
              {"host", env("VDB_TEST_MYSQL_HOST")},
              {"port", port.empty() ? 0 : std::stoi(port)},
              {"user", env("VDB_TEST_MYSQL_USER")},
              {"password", env("VDB_TEST_MYSQL_PASSWORD")},
              {"defaultDb", ""}};
}

// The same, as a JS object literal to paste into a script step.
inline std::string test_server_js(const std::string& name = "e2e") { return to_compact(test_server_config(name)); }

}  // namespace vdb::test
