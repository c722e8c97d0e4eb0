#include "db/import/import_connections.h"

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "db/catalog_reads.h"
#include "db/import/classify.h"
#include "db/run_statement.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

// Every import connection writes with checks off. A script must mean on it
// what it means to the mariadb client, so the session starts from the
// server's own time zone and sql_mode, not the pool's (+00:00 would shift
// every TIMESTAMP of a script that sets no zone; a lax sql_mode would store
// cut values the server refuses). Dumps that need NO_AUTO_VALUE_ON_ZERO set
// it themselves, and the script's SETs reach every connection.
constexpr const char* kImportSessionSetup[] = {
    "SET FOREIGN_KEY_CHECKS=0",
    "SET UNIQUE_CHECKS=0",
    "SET NAMES utf8mb4",
    "SET SESSION sql_mode=@@GLOBAL.sql_mode, time_zone=@@GLOBAL.time_zone",
};

constexpr unsigned kLockWaitTimeout = 1205;
constexpr unsigned kDeadlock = 1213;
constexpr int kRollbackAttempts = 5;
constexpr uint64_t kMiB = 1'048'576;

Result<PooledConnection> take_and_prepare(const Pool& pool, const std::optional<std::string>& db, bool data) {
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn;
  if (db) {
    Result<uint64_t> used = run_plain_text(*conn, "USE `" + escape_ident(*db) + "`");
    if (!used.ok()) return used.take_error();
  }
  for (const char* sql : kImportSessionSetup) (void)run_plain_text(*conn, sql);
  if (data) (void)run_plain_text(*conn, "SET autocommit=0");
  // The session is changed for good (settings, database, the script's own
  // SET and USE statements): the pool must not lend it to anyone else.
  conn->discard();
  return conn;
}

unsigned last_errno(PooledConnection& conn) { return mysql_errno(conn.mysql()); }

void replay(PooledConnection& conn, const std::vector<std::string>& statements) {
  for (const std::string& s : statements) (void)run_plain_text(conn, s);
}

bool plain_name(const std::optional<std::string>& v) {
  if (!v || v->empty()) return false;
  for (char c : *v) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Back to the settings the script left on the connection.
void leave_byte_session(ImportConnection& c) {
  if (!c.bytes.on) return;
  c.bytes.on = false;
  (void)run_plain_text(c.conn, c.bytes.restore);
}

// Into a binary session, unless the script's settings make one read the
// rows differently (then the connection stays as it is).
void enter_byte_session(ImportConnection& c) {
  if (c.bytes.on || c.bytes.refused == c.session) return;
  auto refuse = [&] { c.bytes.refused = c.session; };
  Result<CatalogRows> now = run_catalog_statement(
      c.conn,
      "SELECT @@character_set_client, @@character_set_connection, @@collation_connection, "
      "@@character_set_results, @@sql_mode");
  if (!now.ok() || now->rows.size() != 1 || now->rows[0].size() != 5) return refuse();
  const std::vector<std::optional<std::string>>& v = now->rows[0];
  if (!plain_name(v[0]) || !plain_name(v[1]) || !plain_name(v[2]) || (v[3] && !plain_name(v[3])) ||
      !byte_safe_session(*v[0], *v[1], v[4].value_or(""))) {
    return refuse();
  }
  std::string restore = "SET character_set_client=" + *v[0] + ", character_set_connection=" + *v[1] +
                        ", collation_connection=" + *v[2] + ", character_set_results=" + v[3].value_or("NULL");
  if (!run_plain_text(c.conn, "SET NAMES binary").ok()) return refuse();
  c.bytes.on = true;
  c.bytes.restore = std::move(restore);
}

}  // namespace

std::vector<std::string_view> session_statements(const SessionLog& log, const SessionLog& since) {
  std::vector<std::string_view> out;
  for (const SessionEntry* e = log.get(); e != nullptr && e != since.get(); e = e->prev.get()) out.push_back(e->text);
  std::reverse(out.begin(), out.end());
  return out;
}

bool is_connection_lost(unsigned code) {
  switch (code) {
    case 2006:  // server has gone away
    case 2013:  // lost connection during query
    case 2055:  // lost connection, with system error
    case 1153:  // packet bigger than max_allowed_packet: the server closes
    case 1927:  // connection was killed
      return true;
    default:
      return false;
  }
}

QueryKiller::QueryKiller(const Pool& pool, const std::atomic<bool>& cancel)
    : pool_(pool), cancel_(cancel), thread_([this] { loop(); }) {}

QueryKiller::~QueryKiller() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void QueryKiller::watch(PooledConnection& conn) {
  const unsigned long id = mysql_thread_id(conn.mysql());
  std::lock_guard<std::mutex> lock(mu_);
  ids_.push_back(id);
}

void QueryKiller::loop() {
  std::optional<PooledConnection> killer;
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    cv_.wait_for(lock, std::chrono::milliseconds(cancel_.load() ? 250 : 50));
    if (stopping_ || !cancel_.load()) continue;
    std::vector<unsigned long> ids = ids_;
    lock.unlock();
    if (!killer) {
      Result<PooledConnection> c = pool_.acquire();
      if (c.ok()) {
        c->discard();
        killer.emplace(std::move(c).value());
      }
    }
    // An idle connection's KILL QUERY is a no-op; a closed one's an error.
    if (killer) {
      for (unsigned long id : ids) (void)run_plain_text(*killer, "KILL QUERY " + std::to_string(id));
    }
    lock.lock();
  }
}

Result<PooledConnection> Reconnector::open(const SessionLog& session) const {
  Result<PooledConnection> conn = take_and_prepare(pool, db, true);
  if (!conn.ok()) return conn;
  for (std::string_view s : session_statements(session)) (void)run_plain_text(*conn, s);
  if (killer != nullptr) killer->watch(*conn);
  return conn;
}

ImportConnectionCounts import_connection_counts(uint64_t size) {
  size_t data = size <= 4 * kMiB ? 1 : size <= 32 * kMiB ? 4 : 8;
  size_t ddl = size <= kMiB ? 1 : size <= 16 * kMiB ? 8 : 16;
  return {data, ddl};
}

uint64_t import_batch_size(std::optional<uint64_t> v) {
  if (!v || *v == 0) return 2 * kMiB;
  const uint64_t ninety = *v / 10 * 9;
  uint64_t size = std::clamp<uint64_t>(ninety, 512 * 1024, 2 * kMiB);
  // The lower bound must not push a batch past what the server accepts.
  return std::max<uint64_t>(std::min(size, ninety), 1);
}

size_t import_queue_capacity(uint64_t batch_size) {
  return static_cast<size_t>(std::clamp<uint64_t>(32 * kMiB / std::max<uint64_t>(batch_size, 1), 1, 64));
}

Result<PooledConnection> prepare_main_connection(const Pool& pool, const std::optional<std::string>& db) {
  return take_and_prepare(pool, db, false);
}

Result<PooledConnection> prepare_import_connection(const Pool& pool, const std::optional<std::string>& db) {
  return take_and_prepare(pool, db, true);
}

std::vector<PooledConnection> prepare_import_connections(const Pool& pool, const std::optional<std::string>& db,
                                                         size_t count) {
  std::vector<std::optional<PooledConnection>> slots(count);
  std::vector<std::thread> openers;
  openers.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    openers.emplace_back([&, i] {
      Result<PooledConnection> c = prepare_import_connection(pool, db);
      if (c.ok()) slots[i].emplace(std::move(c).value());
    });
  }
  for (std::thread& t : openers) t.join();
  std::vector<PooledConnection> out;
  for (std::optional<PooledConnection>& s : slots) {
    if (s) out.push_back(std::move(*s));
  }
  return out;
}

LateConnections::LateConnections(const Pool& pool, const std::optional<std::string>& db, size_t data, size_t ddl,
                                 std::function<void()> arrived) {
  data_pending_ = data;
  for (size_t i = 0; i < data + ddl; ++i) {
    const bool is_data = i < data;
    openers_.emplace_back([this, pool, db, is_data, arrived] {
      std::optional<PooledConnection> opened;
      bool stopped;
      {
        std::lock_guard<std::mutex> lock(mu_);
        stopped = stopped_;
      }
      if (!stopped) {
        Result<PooledConnection> c = is_data ? prepare_import_connection(pool, db) : take_and_prepare(pool, db, true);
        if (c.ok()) opened.emplace(std::move(c).value());
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (opened && !stopped_) (is_data ? data_ : ddl_).push_back(std::move(*opened));
        if (is_data) --data_pending_;
      }
      if (arrived) arrived();
    });
  }
}

size_t LateConnections::data_pending() {
  std::lock_guard<std::mutex> lock(mu_);
  return data_pending_;
}

LateConnections::~LateConnections() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
  }
  for (std::thread& t : openers_) t.join();
}

void LateConnections::take(std::vector<PooledConnection>& data, std::vector<PooledConnection>& ddl) {
  std::lock_guard<std::mutex> lock(mu_);
  for (PooledConnection& c : data_) data.push_back(std::move(c));
  for (PooledConnection& c : ddl_) ddl.push_back(std::move(c));
  data_.clear();
  ddl_.clear();
}

bool is_row_level_error(unsigned code) {
  switch (code) {
    case 1048:  // column cannot be null
    case 1062:  // duplicate entry
    case 1136:  // value count does not match at row
    case 1216: case 1217: case 1451: case 1452:  // foreign key
    case 1263: case 1264: case 1265:  // null to not null, out of range, truncated
    case 1292: case 1300: case 1364: case 1366: case 1367:  // bad or missing values
    case 1406:  // data too long
    case 1411: case 1416:  // bad value for type, geometry
    case 1526:  // no partition for the value
    case 1557: case 1586: case 1761: case 1762: case 1859:  // duplicates by other names
    case 1690:  // value out of range
    case 3819: case 4025:  // check constraint
      return true;
    default:
      return false;
  }
}

namespace {

// 1180 "Got error ... during COMMIT": a load into an empty table with unique
// and foreign-key checks off is buffered by InnoDB, which finds duplicates
// only when the statement ends and then drops the whole transaction.
constexpr unsigned kBulkLoadFailed = 1180;

bool deadlock_or_lock_wait(unsigned code) { return code == kDeadlock || code == kLockWaitTimeout; }

// Runs the tuples one by one. Until the first row is committed each row has
// a transaction of its own (an empty table's first rows load in that
// all-or-nothing mode); the rest share one that the caller commits. A
// deadlock or lock wait rolls back to the first row's commit and carries on
// from there, a few times at most.
BatchOutcome retry_row_by_row(const InsertValues& parts, const std::vector<std::string_view>& tuples,
                              const std::string& preview, PooledConnection& conn, const Reopen& reopen,
                              bool commit_each) {
  BatchOutcome out;
  bool committed_one = false;
  size_t resume = 0;           // first tuple after the committed one
  size_t failures_at_commit = 0;
  int rollbacks = 0;
  std::string row;
  row.reserve(parts.prefix.size() + 32);
  for (size_t i = 0; i < tuples.size();) {
    row.assign(parts.prefix);
    row += ' ';
    row += tuples[i];
    Result<uint64_t> one = run_plain_text(conn, row);
    if (one.ok()) {
      if (!committed_one || commit_each) {
        Result<uint64_t> commit = run_plain_text(conn, "COMMIT");
        if (!commit.ok()) {
          (void)run_plain_text(conn, "ROLLBACK");
          out.failures.push_back({statement_preview(row), commit.error()});
          ++i;
          continue;
        }
        committed_one = true;
        out.committed_ok += 1;
        out.committed_rows += *one;
        resume = i + 1;
        failures_at_commit = out.failures.size();
      }
      ++out.ok;
      out.rows += *one;
      ++i;
      continue;
    }
    const unsigned code = last_errno(conn);
    if (is_connection_lost(code)) {
      // What was not committed went with the connection. From here on every
      // row commits alone, so the row that lost it fails by itself.
      const bool lost_shared = committed_one && !commit_each && i > resume;
      commit_each = true;
      if (!reopen || !reopen(conn)) {
        out.ok = out.committed_ok;
        out.rows = out.committed_rows;
        out.failures.resize(failures_at_commit);
        out.failures.push_back({preview, one.error(), tuples.size() - resume});
        return out;
      }
      if (lost_shared) {
        out.ok = out.committed_ok;
        out.rows = out.committed_rows;
        out.failures.resize(failures_at_commit);
        i = resume;
        continue;
      }
      out.failures.push_back({statement_preview(row), one.error()});
      ++i;
      resume = i;
      failures_at_commit = out.failures.size();
      continue;
    }
    // Before the first commit the row had a transaction of its own; after it
    // a failed row undoes only itself, unless the server dropped everything.
    if (!committed_one || commit_each || deadlock_or_lock_wait(code)) (void)run_plain_text(conn, "ROLLBACK");
    if (!deadlock_or_lock_wait(code)) {
      out.failures.push_back({statement_preview(row), one.error()});
      ++i;
      continue;
    }
    // Everything since the committed row is gone.
    out.ok = out.committed_ok;
    out.rows = out.committed_rows;
    out.failures.resize(failures_at_commit);
    if (++rollbacks == kRollbackAttempts) {
      out.failures.push_back({preview, one.error(), tuples.size() - resume});
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * rollbacks));
    i = resume;
  }
  return out;
}

}  // namespace

BatchOutcome run_insert_batch(std::string_view statement, const std::string& preview, PooledConnection& conn,
                              const Reopen& reopen) {
  BatchOutcome out;
  Result<uint64_t> whole = run_plain_text(conn, statement);
  if (whole.ok()) {
    Result<uint64_t> commit = run_plain_text(conn, "COMMIT");
    if (commit.ok()) {
      out.rows = *whole;
      out.ok = 1;
      return out;
    }
    whole = commit.take_error();
  }
  const unsigned code = last_errno(conn);
  if (is_connection_lost(code)) {
    // Only this batch was uncommitted, so it is all that was lost. Too large
    // a statement also ends here: row by row, each row gets its own chance.
    std::optional<InsertValues> parts = split_insert_values(statement);
    std::vector<std::string_view> tuples;
    if (parts) tuples = split_value_tuples(parts->values);
    if (!reopen || !reopen(conn)) {
      out.failures.push_back({preview, whole.error(), std::max<uint64_t>(tuples.size(), 1)});
      return out;
    }
    if (tuples.empty()) {
      Result<uint64_t> again = run_plain_text(conn, statement);
      if (again.ok()) {
        Result<uint64_t> commit = run_plain_text(conn, "COMMIT");
        if (commit.ok()) {
          out.rows = *again;
          out.ok = 1;
          return out;
        }
        again = commit.take_error();
      }
      if (is_connection_lost(last_errno(conn))) {
        (void)reopen(conn);
      } else {
        (void)run_plain_text(conn, "ROLLBACK");
      }
      out.failures.push_back({preview, again.error()});
      return out;
    }
    return retry_row_by_row(*parts, tuples, preview, conn, reopen, true);
  }
  // Only this batch is uncommitted: every batch commits before it reports.
  (void)run_plain_text(conn, "ROLLBACK");
  if (deadlock_or_lock_wait(code)) {
    out.rolled_back = true;
    out.failures.push_back({preview, whole.error()});
    return out;
  }
  std::optional<InsertValues> parts;
  std::vector<std::string_view> tuples;
  if (is_row_level_error(code) || code == kBulkLoadFailed) {
    parts = split_insert_values(statement);
    if (parts) tuples = split_value_tuples(parts->values);
  }
  if (tuples.size() <= 1) {
    out.failures.push_back({preview, whole.error()});
    return out;
  }
  BatchOutcome rows = retry_row_by_row(*parts, tuples, preview, conn, reopen, false);
  if (rows.ok > rows.committed_ok) {
    Result<uint64_t> commit = run_plain_text(conn, "COMMIT");
    if (!commit.ok()) {
      (void)run_plain_text(conn, "ROLLBACK");
      rows.failures.push_back({preview, commit.error(), rows.ok - rows.committed_ok});
      rows.ok = rows.committed_ok;
      rows.rows = rows.committed_rows;
    }
  }
  return rows;
}

namespace {

// One statement with its own commit, run again after a deadlock or lock wait.
BatchOutcome run_with_retries(std::string_view text, const std::string& preview, PooledConnection& conn,
                              const Reopen& reopen) {
  BatchOutcome outcome;
  for (int attempt = 1;; ++attempt) {
    outcome = run_insert_batch(text, preview, conn, reopen);
    if (!outcome.rolled_back || attempt == kRollbackAttempts) return outcome;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
  }
}

// The whole run in one transaction: the ok count and rows when every
// statement and the COMMIT succeeded; none (rolled back) otherwise.
std::optional<BatchOutcome> run_together(const std::vector<std::string_view>& texts, PooledConnection& conn) {
  BatchOutcome out;
  for (std::string_view t : texts) {
    Result<uint64_t> r = run_plain_text(conn, t);
    if (!r.ok()) {
      (void)run_plain_text(conn, "ROLLBACK");
      return std::nullopt;
    }
    ++out.ok;
    out.rows += *r;
  }
  if (!run_plain_text(conn, "COMMIT").ok()) {
    (void)run_plain_text(conn, "ROLLBACK");
    return std::nullopt;
  }
  return out;
}

}  // namespace

void note_binary_session(ScriptItem& item, std::optional<std::vector<ByteColumn>>& columns) {
  if (item.plain_insert) {
    item.same_in_binary =
        loads_same_in_binary_session(trim_white_space(item.text), columns ? &*columns : nullptr);
  } else if (!columns && classify_block_statement(item.text).part == BlockPart::CreateTable) {
    columns = create_table_columns(item.text);
  }
}

namespace {

// The session a batch runs in: binary when its rows load the same in one.
void choose_session(ImportConnection& c, bool binary) {
  if (binary) {
    enter_byte_session(c);
  } else {
    leave_byte_session(c);
  }
}

void add_outcome(BatchOutcome& to, BatchOutcome one) {
  to.ok += one.ok;
  to.rows += one.rows;
  for (FailedStatement& f : one.failures) to.failures.push_back(std::move(f));
}

// The first `count` batches of a block whose transaction was lost, read again
// from the script as the block's reader read them, each run and committed alone.
BatchOutcome replay_block_batches(const BatchJob& job, uint64_t count, ImportConnection& conn,
                                  const Reopen& reopen) {
  const BlockTransaction& t = *job.transaction;
  BatchOutcome total;
  if (count == 0) return total;
  class Replay : public ScriptQueue {
   public:
    Replay(uint64_t count, ImportConnection& conn, const Reopen& reopen, BatchOutcome& total)
        : left_(count), conn_(conn), reopen_(reopen), total_(total) {}
    bool send(ScriptItem item) override {
      if (item.kind != ScriptItem::Kind::Statement) return true;
      note_binary_session(item, columns_);
      if (!item.plain_insert) return true;
      std::string_view text = trim_white_space(item.text);
      choose_session(conn_, item.same_in_binary);
      add_outcome(total_, run_with_retries(text, statement_preview(text), conn_.conn, reopen_));
      return --left_ != 0;
    }

   private:
    std::optional<std::vector<ByteColumn>> columns_;
    uint64_t left_;
    ImportConnection& conn_;
    const Reopen& reopen_;
    BatchOutcome& total_;
  };
  Replay queue(count, conn, reopen, total);
  BlockSource source(*t.file, t.start, *t.end);
  read_script_statements(*t.cancel, source, queue, t.batch_size, false, kScriptReadBuffer, t.start);
  return total;
}

// After a failure inside a block transaction: the server has dropped it (or
// the connection), so what it held runs again one commit each, `text` last.
BatchOutcome rerun_block_transaction(const BatchJob& job, std::string_view text, const std::string& error,
                                     ImportConnection& conn, const Reopen& reopen) {
  const BlockTransaction& t = *job.transaction;
  if (is_connection_lost(last_errno(conn.conn))) {
    if (!reopen || !reopen(conn.conn)) {
      BatchOutcome lost;
      lost.failures.push_back({job.preview, error, t.ok + (text.empty() ? 0 : 1)});
      return lost;
    }
  } else {
    (void)run_plain_text(conn.conn, "ROLLBACK");
  }
  BatchOutcome out = replay_block_batches(job, t.before, conn, reopen);
  if (!text.empty()) {
    choose_session(conn, job.byte_session);
    add_outcome(out, run_with_retries(text, job.preview, conn.conn, reopen));
  }
  return out;
}

// One step of a block transaction; `open` tells whether it is still open.
BatchOutcome run_block_transaction_step(const BatchJob& job, ImportConnection& conn, const Reopen& reopen,
                                        bool& open) {
  const BlockTransaction& t = *job.transaction;
  open = false;
  if (t.commit) {
    Result<uint64_t> commit = run_plain_text(conn.conn, "COMMIT");
    if (commit.ok()) {
      BatchOutcome out;
      out.ok = t.ok;
      out.rows = t.rows;
      return out;
    }
    return rerun_block_transaction(job, {}, commit.error(), conn, reopen);
  }
  std::string_view text = trim_white_space(job.text);
  Result<uint64_t> r = run_plain_text(conn.conn, text);
  if (r.ok()) {
    open = true;
    BatchOutcome out;
    out.ok = 1;
    out.rows = *r;
    return out;
  }
  return rerun_block_transaction(job, text, r.error(), conn, reopen);
}

}  // namespace

void run_insert_batch_task(BatchJob job, ImportConnection connection, Channel<BatchResult>& results) {
  for (const CompletionSignal& s : job.ddl_signals) s.wait();
  PooledConnection& conn = connection.conn;
  if (!job.session_catch_up.empty()) leave_byte_session(connection);
  replay(conn, job.session_catch_up);
  connection.session = job.session;
  // A COMMIT reads no rows: the session stays as it is.
  if (!job.transaction || !job.transaction->commit) choose_session(connection, job.byte_session && job.more.empty());
  Reopen reopen = [&](PooledConnection& c) {
    if (!job.reconnect) return false;
    Result<PooledConnection> fresh = job.reconnect->open(connection.session);
    if (!fresh.ok()) return false;
    c = std::move(fresh).value();
    connection.bytes = ByteSessionState{};
    return true;
  };
  BatchOutcome outcome;
  bool open = false;
  if (job.transaction) {
    outcome = run_block_transaction_step(job, connection, reopen, open);
  } else if (job.more.empty()) {
    outcome = run_with_retries(trim_white_space(job.text), job.preview, conn, reopen);
  } else {
    std::vector<std::string_view> texts{trim_white_space(job.text)};
    for (const std::string& t : job.more) texts.push_back(trim_white_space(t));
    std::optional<BatchOutcome> together = run_together(texts, conn);
    if (together) {
      outcome = std::move(*together);
    } else {
      for (size_t i = 0; i < texts.size(); ++i) {
        add_outcome(outcome,
                    run_with_retries(texts[i], i == 0 ? job.preview : job.more_previews[i - 1], conn, reopen));
      }
    }
  }
  job.committed.complete();
  BatchResult result;
  result.id = job.id;
  result.preview = std::move(job.preview);
  result.ok = outcome.ok;
  result.rows = outcome.rows;
  result.failures = std::move(outcome.failures);
  result.open = open;
  result.connection = std::move(connection);
  results.send(std::move(result));
}

void run_ddl_statement_task(DdlJob job, ImportConnection connection, Channel<DdlResult>& results) {
  for (const CompletionSignal& s : job.wait_for) s.wait();
  replay(connection.conn, job.session_catch_up);
  connection.session = job.session;
  DdlResult result;
  auto run_side = [&](const std::vector<std::string>& texts, std::vector<SideOutcome>& out) {
    for (const std::string& t : texts) {
      std::string_view trimmed = trim_white_space(t);
      out.push_back(SideOutcome{statement_preview(trimmed), run_plain_text(connection.conn, trimmed)});
    }
  };
  run_side(job.before, result.before);
  Result<uint64_t> outcome = run_plain_text(connection.conn, trim_white_space(job.text));
  if (!outcome.ok() && is_connection_lost(last_errno(connection.conn)) && job.reconnect) {
    if (Result<PooledConnection> fresh = job.reconnect->open(connection.session); fresh.ok()) {
      connection.conn = std::move(fresh).value();
    }
  }
  run_side(job.after, result.after);
  job.done.complete();
  result.preview = std::move(job.preview);
  result.outcome = std::move(outcome);
  result.connection = std::move(connection);
  results.send(std::move(result));
}

}  // namespace vdb
