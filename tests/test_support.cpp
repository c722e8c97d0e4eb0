#include "test_support.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace vdb::test {

namespace {
// Without the server's variables every database test would wait out the
// pool's two-minute connect deadline; stop at once with the remedy instead.
std::string env_or_fail(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) {
    std::fprintf(stderr,
                 "%s is not set: start the test server with scripts/testdb start and export what it "
                 "prints (scripts/test does both)\n",
                 name);
    std::exit(1);
  }
  return v;
}
}  // namespace

ConnectionConfig test_server() {
  ConnectionConfig c;
  c.name = "test";
  c.host = env_or_fail("VDB_TEST_MYSQL_HOST");
  std::string port = env_or_fail("VDB_TEST_MYSQL_PORT");
  c.port = port.empty() ? 0 : static_cast<uint16_t>(std::stoi(port));
  c.user = env_or_fail("VDB_TEST_MYSQL_USER");
  c.password = env_or_fail("VDB_TEST_MYSQL_PASSWORD");
  return c;
}

ConnectionConfig plain_test_server() {
  ConnectionConfig c = test_server();
  c.port = static_cast<uint16_t>(std::stoi(env_or_fail("VDB_TEST_MYSQL_PLAIN_PORT")));
  return c;
}

Pool open_test_pool(PoolOptions options) {
  Result<Pool> pool = Pool::create(test_server(), options);
  if (!pool.ok()) {
    ADD_FAILURE() << "Pool::create: " << pool.error();
    std::abort();
  }
  return *pool;
}

void admin_sql(const std::string& sql) { admin_sql(sql, test_server()); }

namespace {

MYSQL* admin_connect(const ConnectionConfig& c) {
  MYSQL* m = mysql_init(nullptr);
  if (mysql_real_connect(m, c.host.c_str(), c.user.c_str(), c.password.c_str(), nullptr, c.port, nullptr,
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    ADD_FAILURE() << "admin connect: " << mysql_error(m);
    mysql_close(m);
    return nullptr;
  }
  mysql_set_character_set(m, "utf8mb4");
  return m;
}

}  // namespace

std::string admin_value(const std::string& sql, const ConnectionConfig& server) {
  MYSQL* m = admin_connect(server);
  if (m == nullptr) return "<no connection>";
  std::string out = "<no row>";
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << "admin_value failed: " << mysql_error(m) << "\n  in: " << sql;
  } else if (MYSQL_RES* r = mysql_store_result(m)) {
    if (MYSQL_ROW row = mysql_fetch_row(r)) out = row[0] == nullptr ? "NULL" : row[0];
    mysql_free_result(r);
  }
  mysql_close(m);
  return out;
}

void admin_sql(const std::string& sql, const ConnectionConfig& c) {
  MYSQL* m = admin_connect(c);
  if (m == nullptr) return;
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << "admin_sql failed: " << mysql_error(m) << "\n  in: " << sql;
  } else {
    do {
      MYSQL_RES* r = mysql_store_result(m);
      if (r != nullptr) mysql_free_result(r);
    } while (mysql_next_result(m) == 0);
    if (mysql_errno(m) != 0) ADD_FAILURE() << "admin_sql failed: " << mysql_error(m) << "\n  in: " << sql;
  }
  mysql_close(m);
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("vdb-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void RecordingHost::emit(std::string_view name, std::string payload_json) {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back("emit:" + std::string(name) + ":" + payload_json);
}

bool RecordingHost::close_window(std::string_view label) {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back("close:" + std::string(label));
  if (label == "splashscreen" && splash_open_) {
    splash_open_ = false;
    return true;
  }
  return label == "main";
}

bool RecordingHost::show_window(std::string_view label) {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back("show:" + std::string(label));
  return label == "main" || (label == "splashscreen" && splash_open_);
}

bool RecordingHost::focus_window(std::string_view label) {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back("focus:" + std::string(label));
  return label == "main" || (label == "splashscreen" && splash_open_);
}

std::vector<std::string> RecordingHost::calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

}  // namespace vdb::test
