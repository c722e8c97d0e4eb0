#include "db/pool.h"

#include <errmsg.h>
#include <mysql.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "types/file_io.h"

namespace vdb {

using Clock = std::chrono::steady_clock;

// Added to, rather than replacing, the server's sql_mode so the user's server
// settings otherwise stay in force. NO_BACKSLASH_ESCAPES goes because the page
// writes its string literals with backslash escapes. autocommit is forced on:
// the program opens no transaction of its own, and on a server that starts
// sessions with autocommit off every write would sit in a transaction that
// the rollback on return then undoes, after it was reported done.
const char* const kSessionSetupSql =
    "SET sql_mode = CONCAT_WS(',', "
    "NULLIF(TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@sql_mode, ','), ',NO_BACKSLASH_ESCAPES,', ',')), ''), "
    "'PIPES_AS_CONCAT', 'NO_ENGINE_SUBSTITUTION'), "
    "time_zone = '+00:00', autocommit = 1, NAMES utf8mb4";

namespace {

std::once_flag g_library_once;

void init_client_library() {
  // mysql_init() would do this lazily, but not safely from several threads at
  // once. mysql_thread_init/end are no-ops in libmariadb 3, so workers skip them.
  std::call_once(g_library_once, [] { mysql_library_init(0, nullptr, nullptr); });
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

// libmariadb reports a failed TCP connect with the errno of its non-blocking
// connect (EINPROGRESS), which hides whether the peer refused. A connect of our
// own tells: true when some address of host:port actively refused and none
// answered.
bool tcp_refused(const std::string& host, unsigned port, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.empty() ? "localhost" : host.c_str(), service.c_str(), &hints, &list) != 0) return false;
  bool refused = false;
  bool answered = false;
  for (addrinfo* a = list; a != nullptr && !answered; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int err = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int wait_ms = static_cast<int>(std::min<int64_t>(left_until(deadline).count(), 2000));
        if (poll(&p, 1, wait_ms) == 1) {
          socklen_t len = sizeof(err);
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        } else {
          err = ETIMEDOUT;
        }
      }
    }
    close(fd);
    if (err == 0) answered = true;
    if (err == ECONNREFUSED) refused = true;
  }
  freeaddrinfo(list);
  return refused && !answered;
}

}  // namespace

// One open connection with its prepared-statement cache (most recent first).
class Connection {
 public:
  Connection(MYSQL* m, size_t cache_limit, std::string db)
      : mysql(m),
        created(Clock::now()),
        last_used(created),
        selected_db(std::move(db)),
        cache_limit_(std::max<size_t>(cache_limit, 1)) {}

  ~Connection() {
    // Closing the link first detaches the statements from it, so the server
    // frees them with the session and no COM_STMT_CLOSE goes to a dead link.
    mysql_close(mysql);
    for (auto& entry : lru_) mysql_stmt_close(entry.second);
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result<MYSQL_STMT*> prepare_cached(const std::string& sql) {
    Result<std::string> key_or = cache_key(sql);
    if (!key_or.ok()) return key_or.take_error();
    std::string key = std::move(key_or).value();
    auto found = index_.find(key);
    if (found != index_.end()) {
      lru_.splice(lru_.begin(), lru_, found->second);
      return found->second->second;
    }
    MYSQL_STMT* stmt = mysql_stmt_init(mysql);
    if (stmt == nullptr) return Error{mysql_error_text(mysql)};
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
      std::string text = stmt_error_text(stmt);
      mysql_stmt_close(stmt);
      return Error{std::move(text)};
    }
    lru_.emplace_front(std::move(key), stmt);
    index_[lru_.front().first] = lru_.begin();
    while (lru_.size() > cache_limit_) {
      // The server keeps every prepared statement until it is closed, up to
      // max_prepared_stmt_count for the whole server: evicting must close.
      mysql_stmt_close(lru_.back().second);
      index_.erase(lru_.back().first);
      lru_.pop_back();
    }
    return stmt;
  }

  void evict(const std::string& sql) {
    if (!selected_db.has_value()) return;  // nothing was cached under an unknown database
    auto found = index_.find(key_under(*selected_db, sql));
    if (found == index_.end()) return;
    mysql_stmt_close(found->second->second);
    lru_.erase(found->second);
    index_.erase(found);
  }

  // Closes every cached statement.
  void clear_cache() {
    for (auto& entry : lru_) mysql_stmt_close(entry.second);
    lru_.clear();
    index_.clear();
  }

  size_t cached() const { return lru_.size(); }

  // A statement resolves unqualified table names in the database selected when
  // it was prepared, so one text under another database is another statement.
  // The key holds the database as this program selected it: the client's own
  // idea (mysql->db) follows a USE only when the server tracks the session
  // schema, and session_track_schema may be off or missing. When a text of the
  // user's may have changed it, the server is asked.
  Result<std::string> cache_key(const std::string& sql) {
    if (!selected_db.has_value()) {
      Result<std::string> db = ask_selected_database();
      if (!db.ok()) return db;
      selected_db = std::move(db).value();
    }
    return key_under(*selected_db, sql);
  }

  MYSQL* const mysql;
  const Clock::time_point created;
  Clock::time_point last_used;
  bool broken = false;
  bool multi_statements = false;
  bool ran_user_text = false;  // the session must be reset before the next lease
  // The database selected on the server ("" for none), or nothing when unknown.
  std::optional<std::string> selected_db;

 private:
  static std::string key_under(const std::string& db, const std::string& sql) {
    std::string key = db;
    key += '\0';
    key += sql;
    return key;
  }

  Result<std::string> ask_selected_database() {
    static constexpr std::string_view kAsk = "SELECT DATABASE()";
    if (mysql_real_query(mysql, kAsk.data(), kAsk.size()) != 0) return Error{mysql_error_text(mysql)};
    MYSQL_RES* res = mysql_store_result(mysql);
    if (res == nullptr) return Error{mysql_error_text(mysql)};
    std::string db;
    if (MYSQL_ROW row = mysql_fetch_row(res); row != nullptr && row[0] != nullptr) {
      db.assign(row[0], mysql_fetch_lengths(res)[0]);
    }
    mysql_free_result(res);
    return db;
  }

  using Lru = std::list<std::pair<std::string, MYSQL_STMT*>>;
  size_t cache_limit_;
  Lru lru_;
  std::unordered_map<std::string, Lru::iterator> index_;
};

class PoolImpl : public std::enable_shared_from_this<PoolImpl> {
 public:
  PoolImpl(ConnectionConfig cfg, PoolOptions options) : cfg_(std::move(cfg)), opts_(options) {
    opts_.max_connections = std::max<size_t>(opts_.max_connections, 1);
    reaper_ = std::thread([this] { reap(); });
  }

  ~PoolImpl() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    reaper_cv_.notify_all();
    reaper_.join();
    // Lent connections hold a reference to this pool, so only idle ones are left.
  }

  Result<PooledConnection> acquire() {
    const Clock::time_point deadline = Clock::now() + opts_.acquire_timeout;
    std::unique_lock<std::mutex> lock(mu_);
    if (closed_) return Error{kPoolClosed};
    const uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    for (;;) {
      if (closed_) {
        leave_queue(ticket);
        return Error{kPoolClosed};
      }
      if (queue_.front() == ticket) {
        if (!idle_.empty()) {
          std::unique_ptr<Connection> conn = std::move(idle_.back());
          idle_.pop_back();
          queue_.pop_front();
          cv_.notify_all();
          lock.unlock();
          if (still_good(*conn)) return PooledConnection(shared_from_this(), std::move(conn));
          conn.reset();
          lock.lock();
          --open_;
          // Keep our turn: the broken connection was no fault of ours.
          queue_.push_front(ticket);
          continue;
        }
        if (open_ < opts_.max_connections) {
          ++open_;
          queue_.pop_front();
          cv_.notify_all();
          lock.unlock();
          Result<std::unique_ptr<Connection>> opened = open(deadline);
          if (!opened.ok()) {
            lock.lock();
            --open_;
            cv_.notify_all();
            return opened.take_error();
          }
          return PooledConnection(shared_from_this(), std::move(opened).value());
        }
      }
      if (Clock::now() >= deadline) {
        leave_queue(ticket);
        return Error{kPoolTimedOut};
      }
      cv_.wait_until(lock, deadline);
    }
  }

  void release(std::unique_ptr<Connection> conn) {
    if (!conn->broken && !is_closed() && !too_old(*conn, Clock::now()) && reset_session(*conn)) {
      std::lock_guard<std::mutex> lock(mu_);
      if (!closed_) {
        conn->last_used = Clock::now();
        idle_.push_back(std::move(conn));
        cv_.notify_all();
        return;
      }
    }
    conn.reset();
    std::lock_guard<std::mutex> lock(mu_);
    --open_;
    cv_.notify_all();
  }

  void close() {
    shut();
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return open_ == 0; });
  }

  void shut() {
    std::deque<std::unique_ptr<Connection>> idle;
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
      idle.swap(idle_);
      cv_.notify_all();
    }
    size_t closing = idle.size();
    idle.clear();
    std::lock_guard<std::mutex> lock(mu_);
    open_ -= closing;
    cv_.notify_all();
  }

  bool is_closed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }

  size_t size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return open_;
  }

  size_t idle() const {
    std::lock_guard<std::mutex> lock(mu_);
    return idle_.size();
  }

  size_t waiting() const {
    std::lock_guard<std::mutex> lock(mu_);
    return queue_.size();
  }

 private:
  void leave_queue(uint64_t ticket) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    cv_.notify_all();
  }

  bool too_old(const Connection& c, Clock::time_point now) const { return now - c.created >= opts_.max_lifetime; }

  bool expired(const Connection& c, Clock::time_point now) const {
    return too_old(c, now) || now - c.last_used >= opts_.idle_timeout;
  }

  bool still_good(Connection& c) const { return !expired(c, Clock::now()) && mysql_ping(c.mysql) == 0; }

  // Makes a returned connection fit for the next borrower, or says it is not.
  static bool reset_session(Connection& c) {
    MYSQL* m = c.mysql;
    // Unread rows or results would make the next statement fail out of sync.
    if (m->status != MYSQL_STATUS_READY || mysql_more_results(m)) return false;
    // A transaction left open would hold its locks and leak its uncommitted
    // work into the next borrower's statements.
    if ((m->server_status & SERVER_STATUS_IN_TRANS) != 0 && mysql_rollback(m) != 0) return false;
    if (c.ran_user_text) {
      // The user's text may have changed what every later command relies on:
      // SET NAMES latin1 would store the next write as mojibake, a sql_mode of
      // NO_BACKSLASH_ESCAPES would misread the page's literals, a LOCK TABLES
      // would hold its locks. The reset puts the server's defaults back (the
      // selected database stays) and drops the session's prepared statements,
      // then the pool's own settings go on top again.
      if (mysql_reset_connection(m) != 0) return false;
      c.clear_cache();
      if (mysql_real_query(m, kSessionSetupSql, std::char_traits<char>::length(kSessionSetupSql)) != 0) return false;
      c.ran_user_text = false;
    }
    // A statement that switched autocommit off would otherwise wrap the next
    // borrower's writes in a transaction that is rolled back when they return.
    if ((m->server_status & SERVER_STATUS_AUTOCOMMIT) == 0 && mysql_autocommit(m, 1) != 0) return false;
    if (c.multi_statements) {
      if (mysql_set_server_option(m, MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0) return false;
      c.multi_statements = false;
    }
    return true;
  }

  // Opens one connection before `deadline`, retrying while the server refuses.
  Result<std::unique_ptr<Connection>> open(Clock::time_point deadline) {
    std::chrono::milliseconds pause(10);
    for (;;) {
      const std::chrono::milliseconds left = left_until(deadline);
      if (left.count() == 0) return Error{kPoolTimedOut};
      MYSQL* m = mysql_init(nullptr);
      if (m == nullptr) return Error{"error communicating with database: out of memory"};
      configure(m, left);
      const char* db = cfg_.defaultDb.empty() ? nullptr : cfg_.defaultDb.c_str();
      if (mysql_real_connect(m, cfg_.host.c_str(), cfg_.user.c_str(), cfg_.password.c_str(), db, cfg_.port,
                             nullptr, opts_.client_flags) == nullptr) {
        const unsigned int code = mysql_errno(m);
        std::string text = connect_error_text(m);
        mysql_close(m);
        const bool tcp_failed = code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR;
        if (!tcp_failed) return Error{std::move(text)};
        if (Clock::now() >= deadline) return Error{kPoolTimedOut};
        if (!tcp_refused(cfg_.host, cfg_.port, deadline)) return Error{std::move(text)};
        std::this_thread::sleep_for(std::min(pause, left / 5));
        pause *= 2;
        continue;
      }
      if (Status alive = watch_link(m); !alive.ok()) {
        mysql_close(m);
        return alive.take_error();
      }
      if (mysql_real_query(m, kSessionSetupSql, std::char_traits<char>::length(kSessionSetupSql)) != 0) {
        std::string text = mysql_error_text(m);
        mysql_close(m);
        return Error{std::move(text)};
      }
      return std::make_unique<Connection>(m, opts_.statement_cache, cfg_.defaultDb);
    }
  }

  // A link that goes silent (a dropped VPN, a laptop that slept) would
  // otherwise leave a call waiting for an answer forever, since no read
  // time-out may cut a long query short. Keepalive probes find a silent peer
  // while the connection waits for an answer; the user time-out finds it
  // while data sent to it goes unacknowledged, where the kernel sends no probes.
  Status watch_link(MYSQL* m) const {
    const int fd = static_cast<int>(mysql_get_socket(m));
    const int on = 1;
    const int idle = static_cast<int>(opts_.keepalive_idle.count());
    const int interval = static_cast<int>(opts_.keepalive_interval.count());
    const int probes = opts_.keepalive_probes;
    const unsigned int user_timeout_ms = static_cast<unsigned int>((idle + interval * probes) * 1000);
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms) != 0) {
      return Error{"error communicating with database: " + os_error_text(errno)};
    }
    return {};
  }

  void configure(MYSQL* m, std::chrono::milliseconds left) const {
    // Always TCP: libmariadb would take "localhost" to mean its Unix socket.
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
    unsigned int connect_seconds = static_cast<unsigned int>((left.count() + 999) / 1000);
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &connect_seconds);
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // The library would otherwise send any local file a server asks for in
    // answer to LOAD DATA LOCAL; nothing of ours loads files that way.
    unsigned int no_local_infile = 0;
    mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &no_local_infile);
    // TLS when the server offers it, plain TCP when it does not: with
    // certificate verification off, libmariadb 3.3 falls back instead of failing.
    my_bool on = 1;
    my_bool off = 0;
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
  }

  // Closes idle connections past their idle time-out or lifetime, so that an
  // unused pool shrinks to nothing.
  void reap() {
    const auto period =
        std::clamp(std::min(opts_.idle_timeout, opts_.max_lifetime), std::chrono::milliseconds(100),
                   std::chrono::milliseconds(60'000));
    std::unique_lock<std::mutex> lock(mu_);
    while (!stopping_) {
      reaper_cv_.wait_for(lock, period, [this] { return stopping_; });
      if (stopping_) break;
      std::vector<std::unique_ptr<Connection>> stale;
      const Clock::time_point now = Clock::now();
      for (auto it = idle_.begin(); it != idle_.end();) {
        if (expired(**it, now)) {
          stale.push_back(std::move(*it));
          it = idle_.erase(it);
        } else {
          ++it;
        }
      }
      if (stale.empty()) continue;
      lock.unlock();
      size_t n = stale.size();
      stale.clear();
      lock.lock();
      open_ -= n;
      cv_.notify_all();
    }
  }

  const ConnectionConfig cfg_;
  PoolOptions opts_;

  mutable std::mutex mu_;
  std::condition_variable cv_;  // a connection came back, a slot freed, or the pool closed
  std::deque<std::unique_ptr<Connection>> idle_;  // most recently used last
  size_t open_ = 0;  // connections open or being opened, lent or idle
  bool closed_ = false;
  std::deque<uint64_t> queue_;  // waiting acquirers, first come first served
  uint64_t next_ticket_ = 0;

  bool stopping_ = false;
  std::condition_variable reaper_cv_;
  std::thread reaper_;
};

PooledConnection::PooledConnection(std::shared_ptr<PoolImpl> pool, std::unique_ptr<Connection> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept = default;

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
  }
  return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() {
  if (conn_ != nullptr) pool_->release(std::move(conn_));
  pool_.reset();
}

MYSQL* PooledConnection::mysql() { return conn_->mysql; }

Result<MYSQL_STMT*> PooledConnection::prepare_cached(const std::string& sql) { return conn_->prepare_cached(sql); }

void PooledConnection::evict(const std::string& sql) { conn_->evict(sql); }

size_t PooledConnection::cached_statements() const { return conn_->cached(); }

Status PooledConnection::set_multi_statements(bool on) {
  if (conn_->multi_statements == on) return {};
  if (mysql_set_server_option(conn_->mysql, on ? MYSQL_OPTION_MULTI_STATEMENTS_ON : MYSQL_OPTION_MULTI_STATEMENTS_OFF) !=
      0) {
    return Error{mysql_error_text(conn_->mysql)};
  }
  conn_->multi_statements = on;
  return {};
}

void PooledConnection::discard() { conn_->broken = true; }

void PooledConnection::note_selected_database(std::string db) {
  conn_->clear_cache();
  conn_->selected_db = std::move(db);
}

void PooledConnection::forget_selected_database() {
  conn_->clear_cache();
  conn_->selected_db.reset();
}

void PooledConnection::mark_user_text() { conn_->ran_user_text = true; }

int PooledConnection::socket_fd() const { return static_cast<int>(mysql_get_socket(conn_->mysql)); }

bool PooledConnection::in_transaction() const { return (conn_->mysql->server_status & SERVER_STATUS_IN_TRANS) != 0; }

Result<Pool> Pool::create(const ConnectionConfig& cfg, PoolOptions options) {
  init_client_library();
  Pool pool(std::make_shared<PoolImpl>(cfg, options));
  Result<PooledConnection> first = pool.acquire();
  if (!first.ok()) return first.take_error();
  return pool;
}

Result<Pool> create_pool(const ConnectionConfig& cfg) { return Pool::create(cfg); }

Result<PooledConnection> Pool::acquire() const { return impl_->acquire(); }

void Pool::close() const { impl_->close(); }

void Pool::shut() const { impl_->shut(); }

bool Pool::is_closed() const { return impl_->is_closed(); }

size_t Pool::size() const { return impl_->size(); }

size_t Pool::idle() const { return impl_->idle(); }

size_t Pool::waiting() const { return impl_->waiting(); }

}  // namespace vdb
