// Connection pool over libmariadb. A Pool is a shared handle: copies are cheap
// and refer to one set of connections. Every member is safe from any thread;
// a PooledConnection (a lease) belongs to one thread at a time.
//
// Every connection is TCP, uses TLS when the server offers it (without
// certificate checks, plain TCP otherwise), and runs one SET right after it
// opens: sql_mode gains PIPES_AS_CONCAT and NO_ENGINE_SUBSTITUTION and loses
// NO_BACKSLASH_ESCAPES, time_zone '+00:00', autocommit on, NAMES utf8mb4.
//
// Multi-statement texts: connections open without CLIENT_MULTI_STATEMENTS; a
// lease that needs it calls set_multi_statements(true), and the pool turns it
// off again when the connection comes back.
//
// Error texts are those of db/client_error.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "db/client_error.h"
#include "types/records.h"
#include "types/result.h"

namespace vdb {

struct PoolOptions {
  size_t max_connections = 48;
  // Longest wait for a connection, opening a new one included (also the
  // deadline of the first connection that create() opens).
  std::chrono::milliseconds acquire_timeout{120'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  std::chrono::milliseconds idle_timeout{600'000};
  size_t statement_cache = 100;  // prepared statements kept per connection (at least 1)
  unsigned long client_flags = 0;  // extra CLIENT_* flags for mysql_real_connect
  // TCP keepalive on every connection: probes start after this much silence,
  // repeat at the interval, and the link is declared dead after that many go
  // unanswered. A server that still runs a long query answers the probes from
  // its kernel, so nothing here limits how long a statement may take.
  std::chrono::seconds keepalive_idle{30};
  std::chrono::seconds keepalive_interval{10};
  int keepalive_probes = 3;
};

// The one SET statement every connection runs right after it opens.
extern const char* const kSessionSetupSql;

class PoolImpl;
class Connection;

// A connection on loan from a pool; given back when destroyed. A connection
// given back inside an open transaction is rolled back first, one that ran the
// user's text has its session reset (see mark_user_text), and one given back
// with autocommit off has it switched on again; one with unread results or a
// lost link is closed instead of reused.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept;
  PooledConnection& operator=(PooledConnection&&) noexcept;
  ~PooledConnection();

  // The raw handle, for plain (text protocol) statements.
  MYSQL* mysql();

  // A prepared statement for `sql` under the database this program selected on
  // the connection, from this connection's cache (prepared and cached on a miss; the least
  // recently used one is closed past the limit).
  // The statement stays owned by the cache: never close it yourself. Returns
  // the statement or the client's error text.
  Result<MYSQL_STMT*> prepare_cached(const std::string& sql);

  // Closes and forgets the cached statement for `sql` under the selected
  // database (after metadata changed).
  void evict(const std::string& sql);

  // Number of statements in this connection's cache.
  size_t cached_statements() const;

  // Lets the next text hold several statements (on) or only one (off).
  // Returns the client's error text on failure.
  Status set_multi_statements(bool on);

  // Marks the connection broken: it is closed instead of going back to the pool.
  void discard();

  // After this lease selected `db` with USE: later statements are cached under
  // it, and those cached before are dropped.
  void note_selected_database(std::string db);

  // After a text that may have selected another database: the cached statements
  // are dropped, and the next prepare asks the server which one is selected.
  void forget_selected_database();

  // This lease ran text the user wrote. Before the connection is lent again its
  // session is reset (mysql_reset_connection: variables, character set, table
  // locks, temporary tables) and the pool's session SET runs once more.
  void mark_user_text();

  // True while the server reports a transaction open on this connection.
  bool in_transaction() const;

  // The connection's socket descriptor, for looking at its options.
  int socket_fd() const;

 private:
  friend class PoolImpl;
  PooledConnection(std::shared_ptr<PoolImpl> pool, std::unique_ptr<Connection> conn);
  void give_back();
  std::shared_ptr<PoolImpl> pool_;
  std::unique_ptr<Connection> conn_;
};

class Pool {
 public:
  // Opens a pool for `cfg` and proves it with one connection. Returns the pool
  // or the client's error text ("error returned from database: ...", ...).
  static Result<Pool> create(const ConnectionConfig& cfg, PoolOptions options = {});

  // Takes a connection (waiting first come, first served up to the acquire
  // time-out). Fails with "pool timed out while waiting for an open connection",
  // "attempted to acquire a connection on a closed pool" or the error of
  // opening a new connection.
  Result<PooledConnection> acquire() const;

  // Stops lending, closes idle connections and waits until every lent one is
  // back (and closed). Never call it while this thread holds a lease of this pool.
  void close() const;

  // Stops lending and closes idle connections, without waiting: each lent one
  // is closed when its holder gives it back, however long that takes (a call
  // on a link that went silent may hold it until the link is found dead).
  void shut() const;

  bool is_closed() const;

  // Open connections, lent and idle.
  size_t size() const;

  // Idle connections.
  size_t idle() const;

  // Callers waiting in acquire().
  size_t waiting() const;

 private:
  explicit Pool(std::shared_ptr<PoolImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<PoolImpl> impl_;
};

// A new pool for `cfg` with the standard limits and its first connection
// opened; the client's error text otherwise.
Result<Pool> create_pool(const ConnectionConfig& cfg);

}  // namespace vdb
