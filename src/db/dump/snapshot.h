// Connections that read a database as of one moment: each holds an open
// read-only transaction, and all of them were started while commits were held
// back, so parallel readers see the same committed state. Safe from any
// thread; the returned connections belong to the caller.
#pragma once

#include <string>
#include <vector>

#include "db/pool.h"
#include "types/result.h"

namespace vdb {

struct SnapshotReaders {
  std::vector<PooledConnection> readers;
  // "" when every reader shares one snapshot; otherwise why they do not,
  // as comment lines for the dump's header.
  std::string note;
};

// Takes `count` connections of `pool` and starts a consistent-snapshot
// transaction on each. From two readers on, commits are held back meanwhile
// (MariaDB's BACKUP STAGE BLOCK_COMMIT, else FLUSH TABLES WITH READ LOCK) and
// released as soon as the last reader has started; where the account may do
// neither, each reader gets its own snapshot and `note` says so. Fails with the
// client's error when a connection cannot be had or a transaction cannot start.
Result<SnapshotReaders> open_snapshot_readers(const Pool& pool, size_t count);

// The header note for readers that could not share one snapshot: the reason
// (`error`) and what it means for the dump, as "-- " comment lines. Never fails.
std::string unshared_snapshot_note(const std::string& error);

}  // namespace vdb
