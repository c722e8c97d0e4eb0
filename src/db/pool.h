// Connection pool over libmariadb. A Pool is a shared handle: copies are cheap
// and refer to one set of connections. Every member is safe from any thread;
// a PooledConnection (a lease) belongs to one thread at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "types/records.h"
#include "types/result.h"

typedef struct st_mysql MYSQL;
typedef struct st_mysql_stmt MYSQL_STMT;

namespace vdb {

struct PoolOptions {
  int max_connections = 48;
  std::chrono::milliseconds acquire_timeout{120'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  std::chrono::milliseconds idle_timeout{600'000};
  size_t statement_cache = 100;
};

class PoolImpl;
class Connection;

// A connection on loan from a pool; given back when destroyed.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept;
  PooledConnection& operator=(PooledConnection&&) noexcept;
  ~PooledConnection();

  // The raw handle, for plain (text protocol) statements.
  MYSQL* mysql();

  // A prepared statement for `sql` from this connection's cache (prepared and
  // cached on a miss; the least recently used one is closed past the limit).
  // Returns the statement or the server's error text.
  Result<MYSQL_STMT*> prepare_cached(const std::string& sql);

  // Closes and forgets the cached statement for `sql` (after metadata changed).
  void evict(const std::string& sql);

  // Marks the connection broken: it is closed instead of going back to the pool.
  void discard();

 private:
  friend class PoolImpl;
  PooledConnection(std::shared_ptr<PoolImpl> pool, std::unique_ptr<Connection> conn);
  std::shared_ptr<PoolImpl> pool_;
  std::unique_ptr<Connection> conn_;
};

class Pool {
 public:
  // Opens a pool for `cfg` and proves it with one connection. Returns the pool
  // or the client's error text ("error returned from database: ...", ...).
  static Result<Pool> create(const ConnectionConfig& cfg, PoolOptions options = {});

  // Takes a connection (waiting first come, first served up to the acquire
  // time-out). Fails with "pool timed out while waiting for an open connection"
  // or "attempted to acquire a connection on a closed pool".
  Result<PooledConnection> acquire() const;

  // Stops lending, closes idle connections and waits until every lent one is back.
  void close() const;

  bool is_closed() const;

 private:
  explicit Pool(std::shared_ptr<PoolImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<PoolImpl> impl_;
};

}  // namespace vdb
