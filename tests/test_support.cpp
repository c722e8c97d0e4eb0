/*
 * Gives tests their database servers, a direct client connection to them, scratch directories, a
 * TCP relay that can go silent, and a shell host that records calls. Server settings come from
 * environment variables, and each admin call opens and closes a connection of its own. The relay's
 * constructor starts a thread that does all the relaying; freeze, thaw and the destructor reach it
 * only through atomic flags. The recording host guards its list and window state with one mutex,
 * so calls may come from several threads.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <mysql.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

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
  // A variable set to an empty text counts as set and is returned as "".
  return v;
}
}  // namespace

ConnectionConfig test_server() {
  ConnectionConfig c;
  c.name = "test";
  c.host = env_or_fail("VDB_TEST_MYSQL_HOST");
  std::string port = env_or_fail("VDB_TEST_MYSQL_PORT");
  // std::stoi throws on an empty text, so an empty port is turned into 0 first.
  c.port = port.empty() ? 0 : static_cast<uint16_t>(std::stoi(port));
  c.user = env_or_fail("VDB_TEST_MYSQL_USER");
  c.password = env_or_fail("VDB_TEST_MYSQL_PASSWORD");
  return c;
}

// Differs from test_server() in the port alone; host, user and password are shared.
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

// The caller closes the returned handle. Null means the failure is already recorded, so callers
// just return. The multi-statement flag lets one text hold several statements separated by
// semicolons.
MYSQL* admin_connect(const ConnectionConfig& c) {
  MYSQL* m = mysql_init(nullptr);
  if (mysql_real_connect(m, c.host.c_str(), c.user.c_str(), c.password.c_str(), nullptr, c.port, nullptr,
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    // The message lives in the handle, so it is read before mysql_close.
    ADD_FAILURE() << "admin connect: " << mysql_error(m);
    mysql_close(m);
    return nullptr;
  }
  // Makes non-ASCII text in the tests' SQL and in the results UTF-8, whatever the client's default
  // is.
  mysql_set_character_set(m, "utf8mb4");
  return m;
}

}  // namespace

// Reads the result of the first statement in `sql` only. A statement that yields no result set
// gives "<no row>", just as an empty result does.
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
  // This reports an error of the first statement only; errors of later ones appear in
  // mysql_next_result.
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << "admin_sql failed: " << mysql_error(m) << "\n  in: " << sql;
  } else {
    // Each result has to be fetched and freed before the next, or the client library refuses
    // further commands as out of sync.
    do {
      MYSQL_RES* r = mysql_store_result(m);
      if (r != nullptr) mysql_free_result(r);
    } while (mysql_next_result(m) == 0);
    // The loop ends both after the last statement and at a failed one; the error number tells
    // which.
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
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

TcpProxy::TcpProxy(std::string target_host, uint16_t target_port, int listen_fd)
    : target_host_(std::move(target_host)), target_port_(target_port), listen_fd_(listen_fd) {
  // The zeroed address leaves port 0, so bind picks a free port, and getsockname below reads back
  // which one.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bool listening = listen_fd_ >= 0;
  if (!listening) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    listening = listen_fd_ >= 0 && ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                ::listen(listen_fd_, 64) == 0;
  }
  if (!listening || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // After a failure port_ stays 0 and no thread runs; the destructor allows for that with
    // joinable().
    ADD_FAILURE() << "proxy: cannot listen";
    return;
  }
  port_ = ntohs(a.sin_port);
  // Started last, because run() uses the members set above.
  thread_ = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy() {
  // The loop sees the flag after at most one 20 ms poll wait once it is back at its top. The
  // listening socket is closed only after the join, since the thread still polls it until then.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

namespace {

// Tries each address the name resolves to, IPv4 or IPv6, until one connects. Returns a socket the
// caller must close, or -1.
int connect_to(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(list);
  return fd;
}

bool send_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test program.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

void TcpProxy::run() {
  std::vector<std::pair<int, int>> links;  // client, server
  while (!stop_) {
    // Entry 0 is the listener; link i has its client at 1 + 2i and its server at 2 + 2i, so link 1
    // sits at 3 and 4.
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    // Read once per round: a freeze() or thaw() in the middle must not change how the entries
    // built here are read further down.
    const bool frozen = frozen_;
    if (!frozen) {
      for (auto& l : links) {
        fds.push_back({l.first, POLLIN, 0});
        fds.push_back({l.second, POLLIN, 0});
      }
    }
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        // This happens while frozen too, so the new link is complete and starts relaying after
        // thaw().
        int server = connect_to(target_host_, target_port_);
        if (server < 0) {
          ::close(client);
        } else {
          links.emplace_back(client, server);
        }
      }
    }
    if (frozen) continue;
    std::vector<std::pair<int, int>> kept;
    // The second bound leaves out links accepted in this round: with two polled links there are 5
    // entries, and for i = 2 the index 5 is past the end.
    for (size_t i = 0; i < links.size() && 1 + 2 * i < fds.size(); ++i) {
      bool alive = true;
      for (int side = 0; side < 2 && alive; ++side) {
        // A hang-up or error may come without POLLIN; recv then returns 0 or less, which ends the
        // link.
        if ((fds[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const int from = side == 0 ? links[i].first : links[i].second;
        const int to = side == 0 ? links[i].second : links[i].first;
        char buf[65536];
        ssize_t n = ::recv(from, buf, sizeof buf, 0);
        // An end of stream from either side closes both sockets; half-closed links are not kept.
        alive = n > 0 && send_all(to, buf, static_cast<size_t>(n));
      }
      if (alive) {
        kept.push_back(links[i]);
      } else {
        ::close(links[i].first);
        ::close(links[i].second);
      }
    }
    // Links accepted in this round have no poll entry yet.
    for (size_t i = (fds.size() - 1) / 2; i < links.size(); ++i) kept.push_back(links[i]);
    links.swap(kept);
  }
  for (auto& l : links) {
    ::close(l.first);
    ::close(l.second);
  }
}

void RecordingHost::emit(std::string_view name, std::string payload_json) {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back("emit:" + std::string(name) + ":" + payload_json);
}

bool RecordingHost::close_window(std::string_view label) {
  std::lock_guard<std::mutex> lock(mu_);
  // Recorded before the answer is known, so calls that return false are in the list too. The
  // splash screen can be closed once; "main" answers true each time.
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
  // Returns a copy made under the lock, so a test can walk it while other threads still add calls.
  return calls_;
}

}  // namespace vdb::test
