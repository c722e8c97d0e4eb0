// Shared fixtures of the native tests: the throwaway MariaDB server that
// scripts/testdb starts, temporary data directories, and a recording shell host.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell_host.h"
#include "db/pool.h"
#include "types/records.h"

namespace vdb::test {

// The test server's connection (from VDB_TEST_MYSQL_* variables). A test that
// needs the server stops the test program, rather than skips, when they are not set.
ConnectionConfig test_server();

// The second test server, which offers no TLS (VDB_TEST_MYSQL_PLAIN_PORT).
ConnectionConfig plain_test_server();

// A pool on the test server; aborts the test program when it cannot be opened,
// since every later step of the calling test would fail for the same reason.
Pool open_test_pool(PoolOptions options = {});

// Runs one SQL text (several statements allowed) as the test user on the test
// server (or `server`), outside the code under test. Fails the calling test on error.
void admin_sql(const std::string& sql);
void admin_sql(const std::string& sql, const ConnectionConfig& server);

// The first column of the first row of `sql` on `server`, "NULL" for SQL NULL,
// "<no row>" without a row; fails the calling test on error.
std::string admin_value(const std::string& sql, const ConnectionConfig& server);

// Sets (or with a null value clears) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh empty directory under the system temp dir, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A TCP relay from a free port on 127.0.0.1 to `target_host`:`target_port`.
// freeze() stops relaying both ways while every socket stays open, so each
// side sees a link on which nothing more arrives; thaw() resumes. Connections
// made while frozen are accepted and stay silent too. Given `listen_fd`, a
// socket already listening (on another address or in another network
// namespace), it serves that one instead and owns it. Thread-safe.
class TcpProxy {
 public:
  TcpProxy(std::string target_host, uint16_t target_port, int listen_fd = -1);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  uint16_t port() const { return port_; }
  void freeze() { frozen_ = true; }
  void thaw() { frozen_ = false; }

 private:
  void run();
  std::string target_host_;
  uint16_t target_port_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> frozen_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A shell host that records events and window calls; windows "main" and
// "splashscreen" exist until closed.
class RecordingHost : public ShellHost {
 public:
  void emit(std::string_view name, std::string payload_json) override;
  bool close_window(std::string_view label) override;
  bool show_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;

  std::vector<std::string> calls() const;  // "emit:NAME:PAYLOAD", "close:LABEL", ...

 private:
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  bool splash_open_ = true;
};

}  // namespace vdb::test
