#include "db/dump/snapshot.h"

#include <optional>
#include <thread>
#include <vector>

#include "db/run_statement.h"

namespace vdb {

namespace {

Status run(PooledConnection& conn, std::string_view sql) {
  Result<uint64_t> r = run_plain_text(conn, sql);
  if (!r.ok()) return r.take_error();
  return {};
}

// Readies a reader for its transaction: `setup`, then the isolation level, set
// for the next transaction only, so the pooled session keeps its own
// afterwards. Nothing may run on the connection between this and start_reader.
Status ready_reader(PooledConnection& conn, const ReaderSetup& setup) {
  if (setup) {
    if (Status s = setup(conn); !s.ok()) return s;
  }
  return run(conn, "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
}

// Starts the reader's transaction: one round trip, all that has to happen
// while commits are held back.
Status start_reader(PooledConnection& conn) { return run(conn, "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"); }

// What holds commits back while the readers start, and how it is let go.
struct CommitBlock {
  const char* release = nullptr;  // nullptr when nothing is held
  std::string error;              // why nothing could be held
};

// BACKUP STAGE blocks only commits and DDL, and needs no table flush behind
// long queries; servers without it (MySQL) take the global read lock instead.
CommitBlock block_commits(PooledConnection& conn) {
  CommitBlock b;
  if (run(conn, "BACKUP STAGE START").ok()) {
    if (run(conn, "BACKUP STAGE BLOCK_COMMIT").ok()) {
      b.release = "BACKUP STAGE END";
      return b;
    }
    (void)run(conn, "BACKUP STAGE END");
  }
  Status lock = run(conn, "FLUSH TABLES WITH READ LOCK");
  if (lock.ok()) {
    b.release = "UNLOCK TABLES";
  } else {
    b.error = lock.error();
  }
  return b;
}

}  // namespace

std::string unshared_snapshot_note(const std::string& error) {
  std::string reason = error;
  for (char& c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return "-- Note: the tables were read in separate transactions, not one snapshot: commits could not be held\n"
         "-- back while they started (" +
         reason +
         "; BACKUP STAGE or FLUSH TABLES WITH READ LOCK needs the RELOAD privilege).\n"
         "-- Rows changed by transactions during the export may be inconsistent between tables.\n";
}

Result<SnapshotReaders> open_snapshot_readers(const Pool& pool, size_t count, const ReaderSetup& setup,
                                              const std::function<void()>& held) {
  SnapshotReaders out;
  out.readers.reserve(count);
  // Opening a TLS connection takes a round trip or three: the readers (and
  // the connection that holds commits back) are opened and readied side by
  // side, not one after the other, and before commits are held back.
  std::vector<std::optional<Result<PooledConnection>>> opened(count < 2 ? count : count + 1);
  std::vector<Status> readied(count);
  {
    std::vector<std::thread> openers;
    for (size_t i = 0; i < opened.size(); ++i) {
      openers.emplace_back([&pool, &opened, &readied, &setup, count, i] {
        opened[i].emplace(pool.acquire());
        if (i < count && opened[i]->ok()) readied[i] = ready_reader(**opened[i], setup);
      });
    }
    for (std::thread& t : openers) t.join();
  }
  for (size_t i = 0; i < count; ++i) {
    if (!opened[i]->ok()) return opened[i]->take_error();
    if (!readied[i].ok()) return readied[i].take_error();
    out.readers.push_back(std::move(*opened[i]).value());
  }
  if (count < 2) {
    for (PooledConnection& r : out.readers) {
      if (Status s = start_reader(r); !s.ok()) return s.take_error();
    }
    if (held) held();
    return out;
  }
  Result<PooledConnection>& locker = *opened[count];
  if (!locker.ok()) return locker.take_error();
  CommitBlock block = block_commits(*locker);
  if (held && block.release != nullptr) held();
  // Commits wait while the readers start, so they start side by side too.
  std::vector<Status> starts(count);
  {
    std::vector<std::thread> starters;
    for (size_t i = 0; i < count; ++i) {
      starters.emplace_back([&out, &starts, i] { starts[i] = start_reader(out.readers[i]); });
    }
    for (std::thread& t : starters) t.join();
  }
  Status started;
  for (Status& s : starts) {
    if (!s.ok()) {
      started = s;
      break;
    }
  }
  // A connection that still holds the lock must never go back to the pool.
  if (block.release != nullptr && !run(*locker, block.release).ok()) locker->discard();
  if (block.release == nullptr && held) held();
  if (!started.ok()) return started.take_error();
  if (block.release == nullptr) out.note = unshared_snapshot_note(block.error);
  return out;
}

}  // namespace vdb
