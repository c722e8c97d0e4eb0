// Connections that read a database as of one moment: each holds an open
// read-only transaction, and all of them were started while commits were held
// back, so parallel readers see the same committed state. Safe from any
// thread; the returned connections belong to the caller.
#pragma once

#include <functional>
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

// Readies one reader before commits are held back (selects its database, say).
using ReaderSetup = std::function<Status(PooledConnection&)>;

// Takes `count` connections of `pool`, runs `setup` (when given) on each, and
// starts a consistent-snapshot transaction on each. From two readers on,
// commits are held back meanwhile (MariaDB's BACKUP STAGE BLOCK_COMMIT, else
// FLUSH TABLES WITH READ LOCK) and released as soon as the last reader has
// started; where the account may do neither, each reader gets its own snapshot
// and `note` says so. `held` (when given) is called once on the caller's
// thread as soon as no change of the database's structure can come before the
// snapshot any more: once commits (and with them DDL) are held back, or once
// the readers have started where they are not; it must not block. Fails with
// the client's error when a connection cannot be had, `setup` fails or a
// transaction cannot start; `held` may have been called then.
Result<SnapshotReaders> open_snapshot_readers(const Pool& pool, size_t count, const ReaderSetup& setup = {},
                                              const std::function<void()>& held = {});

// The header note for readers that could not share one snapshot: the reason
// (`error`) and what it means for the dump, as "-- " comment lines. Never fails.
std::string unshared_snapshot_note(const std::string& error);

}  // namespace vdb
