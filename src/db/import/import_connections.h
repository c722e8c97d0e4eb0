// The import's connections and worker tasks: preparing the main, data and DDL
// connections, sizing a run, and the two task bodies that run one INSERT batch
// or one DDL statement on a lent connection and report back. A connection
// belongs to one task at a time; the task bodies run on worker threads and
// share only their result channel and completion signals.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/import/byte_session.h"
#include "db/import/channels.h"
#include "db/import/script_reader.h"
#include "db/import/table_blocks.h"
#include "db/pool.h"
#include "types/result.h"

namespace vdb {

// How many data and DDL connections a script of `file_size` bytes asks for.
// Eight data connections at most: a dump's tables load one per connection
// (see the executor), and more connections only make the server spend more on
// page latches for the same rows.
struct ImportConnectionCounts {
  size_t data;
  size_t ddl;
};
ImportConnectionCounts import_connection_counts(uint64_t file_size);

// The merge limit for a server whose max_allowed_packet is `v` (none when it
// could not be read): 90 % of v within 512 KiB..2 MiB, never above 90 % of v;
// 2 MiB when v is unknown or 0. Every batch in flight is held twice (its text
// and the client library's send buffer, which keeps its largest size), on up
// to 8 data connections: larger batches load no faster but cost hundreds of MB.
uint64_t import_batch_size(std::optional<uint64_t> max_allowed_packet);

// Statement queue slots: 32 MiB of batches, at most 64.
size_t import_queue_capacity(uint64_t batch_size);

// One statement of the run's session log (SET, USE) with the ones before it.
// Entries never change once made, so tasks read a log while the run adds to it.
struct SessionEntry {
  std::string text;
  std::shared_ptr<const SessionEntry> prev;
};
using SessionLog = std::shared_ptr<const SessionEntry>;

// The statements of `log`, oldest first, back to (not including) `since`.
std::vector<std::string_view> session_statements(const SessionLog& log, const SessionLog& since = nullptr);

// A data connection's turn to a binary session for rows that load the same
// in one (see byte_session.h), and the way back to the script's settings.
struct ByteSessionState {
  bool on = false;
  std::string restore;   // the SET that brings back the settings left
  std::optional<SessionLog> refused;  // the session last found unfit for it
};

// A connection of the run with the session log it has replayed.
struct ImportConnection {
  PooledConnection conn;
  SessionLog session;
  ByteSessionState bytes;
};

// True for errors after which the connection is gone (server gone away, lost
// connection, a packet over max_allowed_packet, killed connection).
bool is_connection_lost(unsigned code);

// Ends the statements of a run's connections once the cancel flag is set
// (KILL QUERY from a connection of its own, every few tenths of a second until
// destroyed), so that a cancel is not held up by a lock wait. Safe from any thread.
class QueryKiller {
 public:
  QueryKiller(const Pool& pool, const std::atomic<bool>& cancel);
  ~QueryKiller();
  QueryKiller(const QueryKiller&) = delete;
  QueryKiller& operator=(const QueryKiller&) = delete;
  // Counts `conn` among the run's connections.
  void watch(PooledConnection& conn);

 private:
  void loop();
  Pool pool_;
  const std::atomic<bool>& cancel_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<unsigned long> ids_;
  bool stopping_ = false;
  std::thread thread_;
};

// What a task needs to replace a connection the server dropped.
struct Reconnector {
  Pool pool;
  std::optional<std::string> db;
  QueryKiller* killer = nullptr;
  // A data connection prepared as at the start, with `session` replayed.
  Result<PooledConnection> open(const SessionLog& session) const;
};

// The run's own connection: USE `db` when given (its failure fails), then the
// import session settings. The run fails with the pool's or the server's error.
Result<PooledConnection> prepare_main_connection(const Pool& pool, const std::optional<std::string>& db);

// A data or DDL connection: as the main one, with autocommit off.
Result<PooledConnection> prepare_import_connection(const Pool& pool, const std::optional<std::string>& db);

// Up to `count` prepared connections, opened side by side (each TLS handshake
// costs tens of milliseconds of CPU, so one after the other would cost seconds
// before the first row). Connections that fail are left out.
std::vector<PooledConnection> prepare_import_connections(const Pool& pool, const std::optional<std::string>& db,
                                                         size_t count);

// Data and DDL connections that open in the background while a run goes on.
// Each TLS connection costs libmariadb tens of milliseconds of CPU (it loads
// the system CA bundle into a fresh context under a process-wide lock, even
// with verification off), so a large import's 40 connections take seconds
// however they are opened; the run starts with one of each and takes the
// rest in as they come. Members are safe from any thread.
class LateConnections {
 public:
  // Starts opening `data` data and `ddl` DDL connections side by side;
  // `arrived` is called (from an opener's thread) each time one is done.
  LateConnections(const Pool& pool, const std::optional<std::string>& db, size_t data, size_t ddl,
                  std::function<void()> arrived = {});
  // Stops asking, waits for the openings under way and drops what is left.
  ~LateConnections();
  LateConnections(const LateConnections&) = delete;
  LateConnections& operator=(const LateConnections&) = delete;

  // Moves the connections opened so far into `data` and `ddl`.
  void take(std::vector<PooledConnection>& data, std::vector<PooledConnection>& ddl);
  // Data connections still being opened.
  size_t data_pending();

 private:
  std::mutex mu_;
  size_t data_pending_ = 0;
  std::vector<PooledConnection> data_;
  std::vector<PooledConnection> ddl_;
  bool stopped_ = false;
  std::vector<std::thread> openers_;
};

// A failed statement (or row) as the executor counts and logs it.
struct FailedStatement {
  std::string preview;
  std::string error;
  uint64_t count = 1;  // statements this failure stands for (a failed COMMIT: the rows it lost)
};

// True for errors that concern single rows (duplicate key, data too long, out
// of range, bad value, foreign key, check constraint, ...), which a row-by-row
// retry can narrow down.
bool is_row_level_error(unsigned code);

// What one run of a batch gave.
struct BatchOutcome {
  std::vector<FailedStatement> failures;
  uint64_t rows = 0;
  uint64_t ok = 0;
  // The server rolled the transaction back (deadlock, lock wait): nothing of
  // this batch is written and the batch may be run again.
  bool rolled_back = false;
  // Of ok and rows, what a row-by-row retry had already committed.
  uint64_t committed_ok = 0;
  uint64_t committed_rows = 0;
};

// Replaces a lost connection in place; false when no new one could be had.
using Reopen = std::function<bool(PooledConnection&)>;

// Runs one INSERT batch on `conn` and commits it; on a row-level error of a
// multi-tuple INSERT ... VALUES rolls back and retries it row by row. When the
// connection is lost, replaces it with `reopen` (if given) and runs the batch
// again row by row, each row committed alone. Counts only committed rows as ok.
BatchOutcome run_insert_batch(std::string_view statement, const std::string& preview, PooledConnection& conn,
                              const Reopen& reopen = {});

// For the statements of a table block, in order: keeps the block's columns
// from its CREATE TABLE in `columns`, and marks an INSERT that loads the same
// in a binary session.
void note_binary_session(ScriptItem& item, std::optional<std::vector<ByteColumn>>& columns);

// A batch of a table block that loads in one transaction (an empty table's
// rows, given to InnoDB in one transaction, are sorted into its indexes at the
// COMMIT instead of one by one): run without a COMMIT, or the COMMIT that
// ends it. When the server drops the transaction (any error in it does), its
// earlier batches are read again from the block and run one commit each.
struct BlockTransaction {
  bool commit = false;        // the COMMIT that ends it; the job has no statement
  uint64_t before = 0;        // batches of the transaction before this job
  uint64_t ok = 0;            // what they ran
  uint64_t rows = 0;
  const FileSource* file = nullptr;
  uint64_t start = 0;                // where the block starts in the script
  std::shared_ptr<BlockEnd> end;     // and ends
  uint64_t batch_size = 0;           // the merge limit the block was read with
  std::shared_ptr<std::atomic<bool>> cancel;
};

// One INSERT batch for a data connection: one statement, or a run of small
// ones (of different tables, which the reader cannot merge) that share one
// transaction, so that a script of such statements does not pay one COMMIT each.
struct BatchJob {
  uint64_t id = 0;
  std::vector<CompletionSignal> ddl_signals;  // the tables' latest DDL before it
  std::string text;
  std::string preview;
  std::vector<std::string> more;           // the statements after `text` in the run
  std::vector<std::string> more_previews;
  std::vector<std::string> session_catch_up;  // session statements to replay first, in order
  SessionLog session;                         // the log once they are replayed
  std::shared_ptr<const Reconnector> reconnect;
  CompletionSignal committed;                 // completed once the batch is committed or given up
  // A table block's rows that load the same in a binary session.
  bool byte_session = false;
  std::optional<BlockTransaction> transaction;
};

struct BatchResult {
  uint64_t id = 0;
  std::string preview;
  std::optional<ImportConnection> connection;  // always set; handed back to the executor
  uint64_t ok = 0;
  uint64_t rows = 0;
  std::vector<FailedStatement> failures;
  // The batch ran in a block transaction that is still open: ok and rows
  // count once it is committed.
  bool open = false;
};

// Waits for the tables' DDL, replays the session, runs the batch (again after
// a deadlock or lock-wait rollback, a few times), commits, completes
// `committed` and reports. A run of statements is tried in one transaction;
// when anything in it fails, it is rolled back and each statement runs alone. Rows count as done only once committed; a failed
// COMMIT turns them into one failure.
void run_insert_batch_task(BatchJob job, ImportConnection connection, Channel<BatchResult>& results);

// One DDL statement for a DDL connection, with the session statements the
// script wraps it in (which apply to it alone).
struct DdlJob {
  std::vector<CompletionSignal> wait_for;  // the table's previous DDL and its batches in flight
  std::string text;
  std::string preview;
  std::vector<std::string> before;  // run first, in order
  std::vector<std::string> after;   // run last, whatever the statement gave
  std::vector<std::string> session_catch_up;
  SessionLog session;
  std::shared_ptr<const Reconnector> reconnect;
  CompletionSignal done;
};

// What one statement run beside the job's own gave.
struct SideOutcome {
  std::string preview;
  Result<uint64_t> outcome = uint64_t{0};
};

struct DdlResult {
  std::string preview;
  std::optional<ImportConnection> connection;  // always set; handed back to the executor
  Result<uint64_t> outcome = uint64_t{0};
  std::vector<SideOutcome> before;  // one per statement of the job's `before`
  std::vector<SideOutcome> after;
};

// Waits for what the job names, replays the session, runs the `before`
// statements, the statement and the `after` ones, completes `done` whatever
// the outcome, and reports. A connection the
// statement lost is replaced for the next task; the statement is not run again.
void run_ddl_statement_task(DdlJob job, ImportConnection connection, Channel<DdlResult>& results);

}  // namespace vdb
