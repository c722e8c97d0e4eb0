#include "db/import/executor.h"

#include <mysql.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/catalog.h"
#include "db/catalog_reads.h"
#include "db/failures_log.h"
#include "db/import/channels.h"
#include "db/import/classify.h"
#include "db/import/import_connections.h"
#include "db/import/routing.h"
#include "db/import/script_reader.h"
#include "db/import/table_blocks.h"
#include "db/run_statement.h"
#include "db/sql_text.h"

namespace vdb {

Json to_json(const ImportProgress& p) {
  Json j = Json::object();
  j["done"] = p.done;
  j["failed"] = p.failed;
  j["bytesDone"] = p.bytes_done;
  j["bytesTotal"] = p.bytes_total;
  j["current"] = p.current;
  j["status"] = p.status;
  j["rows"] = p.rows;
  j["message"] = p.message;
  return j;
}

Json to_json(const ImportResult& r) {
  Json j = Json::object();
  j["done"] = r.done;
  j["failed"] = r.failed;
  j["total"] = r.total;
  j["rowsAffected"] = r.rows_affected;
  j["cancelled"] = r.cancelled;
  j["logPath"] = r.log_path ? Json(*r.log_path) : Json();
  return j;
}

namespace {

// Worker threads for the tasks of one run. Each task holds a connection of
// its own, so with one thread per connection no task ever waits for a thread.
class Workers {
 public:
  explicit Workers(size_t n) {
    for (size_t i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void submit(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Executor {
 public:
  Executor(const ImportProgressSink& sink, const Pool& pool, const ImportRequest& req)
      : sink_(sink), pool_(pool), req_(req), log_(req.logs_dir, import_failure_title(req.path), "import") {}

  Result<ImportResult> run();

 private:
  void send(const char* status, std::string current = {}, uint64_t rows = 0, std::string message = {}) {
    ImportProgress p;
    p.done = done_;
    p.failed = failed_;
    p.bytes_done = bytes_done_;
    p.bytes_total = file_size_;
    p.current = std::move(current);
    p.status = status;
    p.rows = rows;
    p.message = std::move(message);
    sink_(p);
  }

  void fail(const std::string& preview, const std::string& error, uint64_t count = 1) {
    failed_ += count;
    append_failure_log(log_, preview + "\n-- error: " + error + "\n");
    send("error", preview, 0, error);
  }

  // The session statements a connection has not replayed yet; marks them replayed.
  std::vector<std::string> catch_up(ImportConnection& c) {
    std::vector<std::string> out;
    for (std::string_view s : session_statements(session_log_, c.session)) out.emplace_back(s);
    c.session = session_log_;
    return out;
  }

  // Joins `c` to the run: its statements can be ended by a cancel.
  ImportConnection adopt(PooledConnection c) {
    killer_->watch(c);
    return ImportConnection{std::move(c), nullptr, {}};
  }

  void take_in(DdlResult r) {
    --ddl_in_flight_;
    free_ddl_.push_back(std::move(*r.connection));
    auto count = [&](const std::string& preview, const Result<uint64_t>& outcome) {
      if (outcome.ok()) {
        ++done_;
        rows_affected_ += *outcome;
        send("ok", preview, *outcome);
      } else {
        fail(preview, outcome.error());
      }
    };
    for (const SideOutcome& s : r.before) count(s.preview, s.outcome);
    count(r.preview, r.outcome);
    for (const SideOutcome& s : r.after) count(s.preview, s.outcome);
  }

  void take_in(BatchResult r) {
    --batches_in_flight_;
    if (auto b = bulk_batch_.find(r.id); b != bulk_batch_.end()) {
      const size_t source = b->second;
      bulk_batch_.erase(b);
      BulkTransaction& t = bulk_.at(source);
      t.in_flight = false;
      if (r.open) {
        // Counted once committed.
        t.held = std::move(*r.connection);
        t.ok += r.ok;
        t.rows += r.rows;
        r.ok = 0;
        r.rows = 0;
      } else {
        // The server dropped the transaction; what it held ran again alone,
        // and the block's other batches commit one by one.
        free_data_.push_back(std::move(*r.connection));
        bulk_.erase(source);
        if (auto s = sources_.find(source); s != sources_.end()) s->second.bulk = Bulk::Off;
      }
    } else {
      --returning_;
      free_data_.push_back(std::move(*r.connection));
    }
    if (auto block = batch_block_.find(r.id); block != batch_block_.end()) {
      if (auto n = block_batches_.find(block->second); n != block_batches_.end() && --n->second == 0) {
        block_batches_.erase(n);
      }
      batch_block_.erase(block);
    }
    if (auto tables = batch_tables_.find(r.id); tables != batch_tables_.end()) {
      for (const std::string& table : tables->second) {
        auto& list = table_batches_[table];
        std::erase_if(list, [&](const std::pair<uint64_t, CompletionSignal>& b) { return b.first == r.id; });
        if (list.empty()) table_batches_.erase(table);
      }
      batch_tables_.erase(tables);
    }
    if (r.ok != 0) {
      done_ += r.ok;
      rows_affected_ += r.rows;
      send("ok", r.preview, r.rows);
    }
    for (const FailedStatement& f : r.failures) fail(f.preview, f.error, f.count);
  }

  // Connections opened in the background since the last look join the free lists.
  void collect_late_connections() {
    if (!late_) return;
    std::vector<PooledConnection> data, ddl;
    late_->take(data, ddl);
    for (PooledConnection& c : data) free_data_.push_back(adopt(std::move(c)));
    for (PooledConnection& c : ddl) free_ddl_.push_back(adopt(std::move(c)));
  }

  void wait_all_ddl() {
    while (ddl_in_flight_ != 0) take_in(ddl_results_.receive());
  }
  void wait_all_batches() {
    while (batches_in_flight_ != 0) take_in(batch_results_.receive());
  }

  // `before` and `after`: session statements that wrap this statement alone.
  void ddl_route(const std::string& text, std::string_view body, const std::string& target,
                 std::vector<std::string> before = {}, std::vector<std::string> after = {});
  // Takes `text` over (a batch can be 16 MiB: no copies); `body` is a view into it.
  void insert_route(std::string&& text, std::string_view body);
  // Hands a batch to the workers; its result wakes the run loop.
  void submit_batch(BatchJob job, ImportConnection conn);
  // A free data connection, once there is one.
  ImportConnection take_free_data();
  // Ends the open transaction of the block read by `source`, if any, with a
  // COMMIT job (after its batch in flight); the block's later batches commit alone.
  void end_block_transaction(size_t source);
  // True when a block's first batch of `bytes` would load in one transaction.
  bool block_transaction_fits(uint64_t bytes) const;
  // Data connections still opening.
  size_t late_data_pending() const { return late_ ? late_->data_pending() : 0; }
  void main_route(const std::string& text, std::string_view body, bool session, bool barrier);
  // `plain_insert`: the reader found `text` a mergeable INSERT reading no user variable.
  void handle(std::string text, bool plain_insert, size_t source);
  enum class Bulk { Undecided, On, Off };
  // One reader of a part of the script: a table block or a run in script order.
  struct Source {
    ScriptSegment segment;
    uint64_t last = 0;  // the position of its last item
    std::thread thread;
    std::vector<std::string> charset_sets;  // the block's SETs before its CREATE
    std::optional<std::string> create;      // its CREATE, held for the SET after it
    bool unwrapped = false;                 // what it held goes the ordinary way
    std::deque<ScriptItem> waiting;         // its items held back while its table is busy, in order
    std::shared_ptr<Credits> credits;       // a block's statements its reader may have ahead
    std::string table_key;                  // a block's table, lower-cased
    Bulk bulk = Bulk::Undecided;            // a block's rows in one transaction
  };
  // A table block's rows loading in one transaction on one connection, from
  // its first batch until its next statement that is not one, or its end.
  struct BulkTransaction {
    std::optional<ImportConnection> held;  // its connection between batches
    bool in_flight = false;
    uint64_t batches = 0;
    uint64_t ok = 0;
    uint64_t rows = 0;
    std::vector<std::string> tables;  // as its batches name the table
    std::string preview;              // of its first batch
    uint64_t start = 0;
    std::shared_ptr<BlockEnd> end;
  };
  // The next step of `t`: its next batch, or its COMMIT.
  BlockTransaction block_transaction(const BulkTransaction& t, bool commit) const {
    BlockTransaction step;
    step.commit = commit;
    step.before = t.batches;
    step.ok = t.ok;
    step.rows = t.rows;
    step.file = file_;
    step.start = t.start;
    step.end = t.end;
    step.batch_size = batch_size_;
    step.cancel = req_.cancel;
    return step;
  }

  // An item of a source was used: its reader may send another.
  void used(const ScriptItem& item) {
    if (item.kind != ScriptItem::Kind::Statement) return;
    if (auto it = sources_.find(item.source); it != sources_.end() && it->second.credits) {
      it->second.credits->give_back();
    }
  }
  // The character-set SETs a table block wraps its CREATE TABLE in, which must
  // not reach the blocks loading beside it: they go with the CREATE to its DDL
  // connection. True when `text` was taken.
  bool wrap_block_create(Source& block, std::string& text);

  // True when a statement of `bytes` from `from` may join another's batch.
  bool may_join(const Source& from, uint64_t bytes) const {
    return !from.segment.block() || from.bulk == Bulk::Off ||
           (from.bulk == Bulk::Undecided && !block_transaction_fits(bytes));
  }
  // Starts reading `segment` into the statement queue.
  void start_source(ScriptSegment segment);
  // Counts the bytes an item of a source moved its reader on.
  void advance(const ScriptItem& item);
  // The session the blocks loaded since the last run in script order left on
  // the main connection had they run there (their SETs restore themselves).
  void settle_block_session();
  // True when `text` would take the INSERT route.
  bool insert_route_fits(const std::string& text) const;
  // Batches of one block's table that may be in flight at once: the block
  // slots shared by the blocks loading now.
  size_t block_batch_limit() const;
  // True when `item` must wait behind its source's held-back items or for a
  // batch of its block's table to end.
  bool must_wait(const ScriptItem& item);
  // True when `item` is an INSERT batch of a block whose table has its share
  // of batches in flight.
  bool table_busy(const ScriptItem& item) const;
  // Runs one item of a source. False when the run must stop (a read error).
  bool process(ScriptItem item);
  // Runs the held-back items that no longer need to wait. False as process().
  bool run_waiting();
  // A source's reader ended: what its block held is run, and the source goes.
  void end_source(size_t source);

  // A run of small INSERTs shares one batch up to these bounds.
  static constexpr size_t kGroupBytes = 1'048'576;
  static constexpr size_t kGroupStatements = 1000;
  StatementQueue* queue_ = nullptr;
  std::optional<ScriptItem> held_;  // taken from the queue while grouping, handled next
  std::optional<std::string> reader_error_;  // a reader's error, which ends the run
  // Table blocks loading side by side at most; each holds a reader's buffers.
  static constexpr size_t kConcurrentBlocks = 8;
  // Batches of table blocks in flight at once, shared among the blocks. Rows
  // of one table sent over several connections at once fight over the same
  // index pages (the server spends more CPU on the latches than on the rows);
  // one table per connection loads fastest, and a block alone gets several.
  static constexpr size_t kBlockBatchSlots = 8;
  // Statements a block's reader may have sent and not yet seen used.
  static constexpr size_t kBlockItemsAhead = 2;
  Wakeup wakeup_;  // bumped when a reader sends or a batch ends
  size_t waiting_ = 0;                                      // items held back, all sources
  std::string batch_block_table_;                           // the block of the batch being routed
  size_t batch_source_id_ = 0;                              // its source
  bool batch_same_in_binary_ = false;
  std::unordered_map<size_t, BulkTransaction> bulk_;        // by source
  std::unordered_map<uint64_t, size_t> bulk_batch_;         // batch id -> its source
  size_t returning_ = 0;  // batches in flight whose connection comes back free
  bool bulk_allowed_ = false;  // a data connection for each block loading at once
  std::unordered_map<std::string, size_t> block_batches_;   // block table -> its batches in flight
  std::unordered_map<uint64_t, std::string> batch_block_;   // batch id -> its block's table
  const FileSource* file_ = nullptr;
  uint64_t batch_size_ = 0;
  std::unordered_map<size_t, Source> sources_;
  size_t next_source_ = 0;
  size_t active_blocks_ = 0;
  bool ordered_active_ = false;
  std::optional<std::string> block_session_;  // the last wrapped block's first SET

  const ImportProgressSink& sink_;
  const Pool& pool_;
  const ImportRequest& req_;
  FailureLog log_;
  uint64_t file_size_ = 0;

  std::optional<PooledConnection> main_;
  std::vector<ImportConnection> free_data_;
  std::vector<ImportConnection> free_ddl_;
  bool parallel_ddl_ = false;
  size_t ddl_in_flight_ = 0;
  size_t batches_in_flight_ = 0;
  // Before the workers: their tasks use it until the workers are gone.
  std::unique_ptr<QueryKiller> killer_;
  std::unique_ptr<Workers> workers_;
  std::unique_ptr<LateConnections> late_;

  std::unordered_map<std::string, CompletionSignal> table_signals_;
  // Batches in flight per table (by id, with their commit signals), so that
  // DDL of a table waits until its earlier data is written and committed.
  std::unordered_map<std::string, std::vector<std::pair<uint64_t, CompletionSignal>>> table_batches_;
  std::unordered_map<uint64_t, std::vector<std::string>> batch_tables_;
  uint64_t next_batch_id_ = 0;
  std::optional<std::unordered_set<std::string>> existing_;
  SessionLog session_log_;
  std::shared_ptr<const Reconnector> reconnect_;

  Channel<DdlResult> ddl_results_;
  Channel<BatchResult> batch_results_;

  uint64_t done_ = 0;
  uint64_t failed_ = 0;
  uint64_t rows_affected_ = 0;
  uint64_t bytes_done_ = 0;
};

void Executor::ddl_route(const std::string& text, std::string_view body, const std::string& target,
                         std::vector<std::string> before, std::vector<std::string> after) {
  collect_late_connections();
  while (std::optional<DdlResult> r = ddl_results_.try_receive()) take_in(std::move(*r));
  if (free_ddl_.empty()) take_in(ddl_results_.receive());
  const std::string key = lowercase_name(target);
  if (is_drop_table(body) && existing_) {
    // Several names in one DROP: run it, the others may exist.
    if (existing_->count(key) == 0 && !has_top_level_comma(body)) {
      ++done_;
      return;
    }
    existing_->erase(key);
  } else if (existing_ && is_create_or_drop_table(body)) {
    existing_->insert(key);
  }
  ImportConnection conn = std::move(free_ddl_.back());
  free_ddl_.pop_back();
  DdlJob job;
  job.text = text;
  job.preview = statement_preview(trim_white_space(text));
  job.before = std::move(before);
  job.after = std::move(after);
  job.session_catch_up = catch_up(conn);
  job.session = session_log_;
  job.reconnect = reconnect_;
  if (auto prev = table_signals_.find(target); prev != table_signals_.end()) job.wait_for.push_back(prev->second);
  // Earlier batches of the table first: DDL must not overtake the rows before
  // it, nor wait on a lock that one of our own open transactions holds.
  if (auto batches = table_batches_.find(target); batches != table_batches_.end()) {
    for (const auto& b : batches->second) job.wait_for.push_back(b.second);
  }
  table_signals_[target] = job.done;
  ++ddl_in_flight_;
  auto state = std::make_shared<std::pair<DdlJob, ImportConnection>>(std::move(job), std::move(conn));
  workers_->submit([state, this] { run_ddl_statement_task(std::move(state->first), std::move(state->second), ddl_results_); });
}

void Executor::insert_route(std::string&& text, std::string_view body) {
  collect_late_connections();
  while (std::optional<BatchResult> r = batch_results_.try_receive()) take_in(std::move(*r));
  const size_t block_id = batch_source_id_;
  Source* block = batch_block_table_.empty() ? nullptr : &sources_.at(block_id);
  if (block != nullptr && block->bulk == Bulk::Undecided) {
    // Only a first batch can start one: the table must be empty at its start.
    const bool fits = block_transaction_fits(text.size()) && !free_data_.empty();
    block->bulk = fits ? Bulk::On : Bulk::Off;
    if (fits) {
      BulkTransaction& t = bulk_[block_id];
      t.start = block->segment.start;
      t.end = block->segment.block_end;
    }
  }
  BulkTransaction* bulk = nullptr;
  if (block != nullptr && block->bulk == Bulk::On) {
    bulk = &bulk_.at(block_id);
    // A session statement since its start could end it on the server's side;
    // and a table that is a large part of the script loads faster over the
    // connections that have nothing else to do.
    if (bulk->held && (bulk->held->session != session_log_ ||
                       (!free_data_.empty() && bulk->end->known() - bulk->start > file_size_ / 3))) {
      end_block_transaction(block_id);
      bulk = nullptr;
    }
  }
  ImportConnection conn = bulk != nullptr && bulk->held ? std::move(*std::exchange(bulk->held, std::nullopt))
                                                         : take_free_data();
  BatchJob job;
  job.id = next_batch_id_++;
  job.preview = statement_preview(trim_white_space(text));
  job.session_catch_up = catch_up(conn);
  job.session = session_log_;
  job.reconnect = reconnect_;
  std::vector<std::string>& tables = batch_tables_[job.id];
  auto add_table = [&](std::string_view statement_body) {
    std::optional<std::string> target = insert_target_table(statement_body);
    if (!target) return;
    if (auto sig = table_signals_.find(*target); sig != table_signals_.end()) job.ddl_signals.push_back(sig->second);
    auto& running = table_batches_[*target];
    if (running.empty() || running.back().first != job.id) running.emplace_back(job.id, job.committed);
    tables.push_back(std::move(*target));
  };
  add_table(body);
  size_t bytes = text.size();
  if (!batch_block_table_.empty()) {
    ++block_batches_[batch_block_table_];
    batch_block_.emplace(job.id, batch_block_table_);
    job.byte_session = batch_same_in_binary_;
  }
  if (bulk != nullptr) {
    if (bulk->batches == 0) {
      bulk->tables = tables;
      bulk->preview = job.preview;
    }
    job.transaction = block_transaction(*bulk, false);
    ++bulk->batches;
    bulk->in_flight = true;
    bulk_batch_.emplace(job.id, block_id);
  } else {
    ++returning_;
  }
  job.text = std::move(text);
  // Small statements that follow at once, already queued, join this one
  // (never a block transaction's: it runs alone, and no row of a block that
  // may still start one may load outside it).
  while (bulk == nullptr && bytes < kGroupBytes && job.more.size() + 1 < kGroupStatements && !held_) {
    std::optional<ScriptItem> next = queue_->try_receive();
    if (!next) break;
    if (next->kind != ScriptItem::Kind::Statement || next->text.size() >= kGroupBytes - bytes ||
        !sources_.at(next->source).waiting.empty() || !may_join(sources_.at(next->source), next->text.size()) ||
        !(next->plain_insert || insert_route_fits(next->text))) {
      held_ = std::move(next);
      break;
    }
    if (Source& from = sources_.at(next->source); from.segment.block()) from.bulk = Bulk::Off;
    advance(*next);
    used(*next);
    bytes += next->text.size();
    add_table(statement_body(trim_white_space(next->text)));
    job.more_previews.push_back(statement_preview(trim_white_space(next->text)));
    job.more.push_back(std::move(next->text));
  }
  submit_batch(std::move(job), std::move(conn));
}

void Executor::submit_batch(BatchJob job, ImportConnection conn) {
  ++batches_in_flight_;
  auto state = std::make_shared<std::pair<BatchJob, ImportConnection>>(std::move(job), std::move(conn));
  workers_->submit([state, this] {
    run_insert_batch_task(std::move(state->first), std::move(state->second), batch_results_);
    wakeup_.bump();
  });
}

bool Executor::block_transaction_fits(uint64_t bytes) const {
  // A small first batch is a small table, whose one batch commits as well alone.
  return bulk_allowed_ && bytes >= batch_size_ / 2;
}

ImportConnection Executor::take_free_data() {
  for (;;) {
    collect_late_connections();
    if (!free_data_.empty()) {
      ImportConnection conn = std::move(free_data_.back());
      free_data_.pop_back();
      return conn;
    }
    const uint64_t seen = wakeup_.seen();
    if (std::optional<BatchResult> r = batch_results_.try_receive()) {
      take_in(std::move(*r));
      continue;
    }
    if (returning_ == 0 && late_data_pending() == 0) {
      // Every connection is with a block's transaction: an idle one gives way.
      std::optional<size_t> idle;
      for (const auto& [id, t] : bulk_) {
        if (!t.in_flight && t.held) idle = id;
      }
      if (idle) {
        end_block_transaction(*idle);
        continue;
      }
    }
    wakeup_.wait_past(seen);
  }
}

void Executor::end_block_transaction(size_t source) {
  auto it = bulk_.find(source);
  if (it == bulk_.end()) return;
  if (auto s = sources_.find(source); s != sources_.end()) s->second.bulk = Bulk::Off;
  while (it != bulk_.end() && it->second.in_flight) {
    take_in(batch_results_.receive());
    it = bulk_.find(source);
  }
  if (it == bulk_.end()) return;  // its batch failed and ran again alone
  BulkTransaction t = std::move(it->second);
  bulk_.erase(it);
  if (!t.held) return;  // no batch yet
  BatchJob job;
  job.id = next_batch_id_++;
  job.preview = std::move(t.preview);
  job.session = t.held->session;
  job.reconnect = reconnect_;
  job.transaction = block_transaction(t, true);
  // The table's DDL and the statements that read it wait for the COMMIT.
  for (const std::string& table : t.tables) {
    table_batches_[table].emplace_back(job.id, job.committed);
    batch_tables_[job.id].push_back(table);
  }
  ++returning_;
  submit_batch(std::move(job), std::move(*t.held));
}

bool Executor::insert_route_fits(const std::string& text) const {
  std::string_view body = statement_body(trim_white_space(text));
  if (body.empty() || is_table_lock_statement(body)) return false;
  if (parallel_ddl_ && (is_create_or_drop_table(body) || keys_toggle_table(body))) return false;
  return is_insert_statement(body) && split_insert_values(body).has_value() && !uses_user_variable(body);
}

void Executor::main_route(const std::string& text, std::string_view body, bool session, bool barrier) {
  // A session statement changes no table: it neither waits for DDL nor for
  // data, and reaches the other connections by replay before their next task.
  if (!session || barrier) wait_all_ddl();
  if (barrier) {
    wait_all_batches();
  } else {
    while (std::optional<BatchResult> r = batch_results_.try_receive()) take_in(std::move(*r));
  }
  std::string_view trimmed = trim_white_space(text);
  std::string preview = statement_preview(trimmed);
  send("executing", preview);
  Result<uint64_t> r = run_plain_text(*main_, trimmed);
  if (r.ok()) {
    ++done_;
    rows_affected_ += *r;
    send("ok", preview, *r);
    if (session) {
      session_log_ = std::make_shared<const SessionEntry>(SessionEntry{std::string(trimmed), session_log_});
      if (std::optional<std::string> used = use_database(body); used && existing_ && used != req_.db) {
        // The known tables were those of the target database.
        existing_.reset();
      }
    }
  } else {
    fail(preview, r.error());
    if (is_connection_lost(mysql_errno(main_->mysql()))) {
      // The statement is not run again (it may have been done); the ones
      // after it get a live connection with the session as it was.
      if (Result<PooledConnection> fresh = prepare_main_connection(pool_, req_.db); fresh.ok()) {
        main_.emplace(std::move(fresh).value());
        for (std::string_view s : session_statements(session_log_)) (void)run_plain_text(*main_, s);
        killer_->watch(*main_);
      }
    }
  }
}

bool Executor::wrap_block_create(Source& block, std::string& text) {
  if (block.unwrapped) return false;
  BlockStatement b = classify_block_statement(text);
  switch (b.part) {
    case BlockPart::SaveCharset:
    case BlockPart::SetCharset:
      if (block.create) return false;
      block.charset_sets.push_back(std::move(text));
      return true;
    case BlockPart::CreateTable:
      if (block.charset_sets.empty()) return false;
      block.create = std::move(text);
      return true;
    case BlockPart::RestoreCharset: {
      if (!block.create) return false;
      std::string create = std::move(*block.create);
      block.create.reset();
      std::string_view body = statement_body(trim_white_space(create));
      std::optional<std::string> target = statement_target_table(body);
      if (!target) return false;
      block_session_ = block.charset_sets.front();
      ddl_route(create, body, *target, std::move(block.charset_sets), {std::move(text)});
      block.charset_sets.clear();
      return true;
    }
    default:
      return false;
  }
}

void Executor::start_source(ScriptSegment segment) {
  const size_t id = next_source_++;
  Source& s = sources_[id];
  s.segment = std::move(segment);
  s.last = s.segment.start;
  if (s.segment.block()) {
    s.table_key = lowercase_name(s.segment.table);
    ++active_blocks_;
  } else {
    ordered_active_ = true;
  }
  const ScriptSegment range = s.segment;
  // Only runs in script order are converted: a block is never read when converting.
  // A block's reader may run only a little ahead of its table's batches, so
  // that a busy table cannot fill the queue the other blocks share.
  if (s.segment.block()) s.credits = std::make_shared<Credits>(kBlockItemsAhead);
  s.thread = std::thread([this, id, range, credits = s.credits] {
    class Tagged : public ScriptQueue {
     public:
      Tagged(StatementQueue& q, size_t id, Credits* credits, Wakeup& wakeup, bool block)
          : q_(q), id_(id), credits_(credits), wakeup_(wakeup), block_(block) {}
      bool send(ScriptItem item) override {
        item.source = id_;
        // Here, ahead of the batch's turn, rather than on its connection's time.
        if (block_ && item.kind == ScriptItem::Kind::Statement) note_binary_session(item, columns_);
        if (credits_ != nullptr && item.kind == ScriptItem::Kind::Statement && !credits_->take()) return false;
        const bool sent = q_.send(std::move(item));
        wakeup_.bump();
        return sent;
      }

     private:
      StatementQueue& q_;
      size_t id_;
      Credits* credits_;
      Wakeup& wakeup_;
      bool block_;
      std::optional<std::vector<ByteColumn>> columns_;
    };
    Tagged tagged(*queue_, id, credits.get(), wakeup_, range.block_end != nullptr);
    std::unique_ptr<ByteSource> bytes;
    if (range.block_end) {
      bytes = std::make_unique<BlockSource>(*file_, range.start, *range.block_end);
    } else {
      bytes = std::make_unique<RangeSource>(*file_, range.start, range.end);
    }
    read_script_statements(*req_.cancel, *bytes, tagged, batch_size_, req_.to_mysql, kScriptReadBuffer, range.start);
    tagged.send(ScriptItem{ScriptItem::Kind::End, {}, 0});
  });
}

void Executor::advance(const ScriptItem& item) {
  Source& s = sources_.at(item.source);
  if (item.position > s.last) {
    bytes_done_ += item.position - s.last;
    s.last = item.position;
  }
}

void Executor::settle_block_session() {
  if (!block_session_) return;
  // Each block's SETs save the character set, change it and restore it: once
  // they are all done, the session differs from before only by the saved value.
  std::string text = std::move(*block_session_);
  block_session_.reset();
  std::string_view trimmed = trim_white_space(text);
  (void)run_plain_text(*main_, trimmed);
  session_log_ = std::make_shared<const SessionEntry>(SessionEntry{std::string(trimmed), session_log_});
}

void Executor::handle(std::string text, bool plain_insert, size_t source) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return;
  std::string_view body = statement_body(trimmed);
  if (plain_insert) {
    // No table lock, table DDL or user variable: the checks below would walk
    // the whole batch (megabytes) only to send it the same way.
    insert_route(std::move(text), body);
    return;
  }
  if (Source& from = sources_.at(source); from.segment.block() && wrap_block_create(from, text)) return;
  if (is_table_lock_statement(body)) {
    // Our own connections load the tables side by side; a lock taken on the
    // main connection would only make them wait for it for good.
    ++done_;
    return;
  }
  const bool create_select = is_create_table_select(body);
  if (parallel_ddl_) {
    std::optional<std::string> target;
    if (is_create_or_drop_table(body) && !create_select) {
      target = statement_target_table(body);
    } else {
      target = keys_toggle_table(body);
    }
    if (target) {
      ddl_route(text, body, *target);
      return;
    }
  }
  const bool insert = is_insert_statement(body);
  // An INSERT that reads a user variable must run where the script set it:
  // on the main connection, in script order.
  if (insert && split_insert_values(body) && !uses_user_variable(body)) {
    insert_route(std::move(text), body);
    return;
  }
  const bool session = is_session_statement(body);
  // INSERT ... SELECT, ... ON DUPLICATE KEY UPDATE and CREATE TABLE ... SELECT
  // read tables whose rows may still be on their way; table DDL that has no
  // DDL connection must not overtake the rows before it either.
  const bool table_ddl = !parallel_ddl_ && (is_create_or_drop_table(body) || keys_toggle_table(body));
  const bool barrier = session ? has_select_word(body)
                               : needs_import_barrier(body) || insert ||
                                     create_select || table_ddl;
  main_route(text, body, session, barrier);
}

size_t Executor::block_batch_limit() const {
  return std::max<size_t>(1, kBlockBatchSlots / std::max<size_t>(active_blocks_, 1));
}

bool Executor::must_wait(const ScriptItem& item) {
  return !sources_.at(item.source).waiting.empty() || table_busy(item);
}

bool Executor::table_busy(const ScriptItem& item) const {
  const Source& s = sources_.at(item.source);
  if (!s.segment.block() || item.kind != ScriptItem::Kind::Statement || !item.plain_insert) return false;
  auto n = block_batches_.find(s.table_key);
  const size_t running = n == block_batches_.end() ? 0 : n->second;
  // A block transaction runs one batch at a time on its own connection.
  if (s.bulk == Bulk::On) return running != 0;
  // A first batch that could start one waits for a connection that is on its way.
  if (s.bulk == Bulk::Undecided && free_data_.empty() && block_transaction_fits(item.text.size()) &&
      (returning_ != 0 || late_data_pending() != 0)) {
    return true;
  }
  return running >= block_batch_limit();
}

bool Executor::process(ScriptItem item) {
  switch (item.kind) {
    case ScriptItem::Kind::End:
      end_source(item.source);
      return true;
    case ScriptItem::Kind::ReadError:
      reader_error_ = std::move(item.text);
      return false;
    case ScriptItem::Kind::Statement:
      break;
  }
  advance(item);
  used(item);
  Source& from = sources_.at(item.source);
  if (from.segment.block() && item.plain_insert) {
    batch_block_table_ = from.table_key;
    batch_source_id_ = item.source;
    batch_same_in_binary_ = item.same_in_binary;
  } else if (from.bulk == Bulk::On) {
    // Whatever else the block holds (ENABLE KEYS, UNLOCK) comes after its rows.
    end_block_transaction(item.source);
  }
  handle(std::move(item.text), item.plain_insert, item.source);
  batch_block_table_.clear();
  return true;
}

bool Executor::run_waiting() {
  collect_late_connections();
  bool ran = true;
  while (ran && waiting_ != 0) {
    ran = false;
    std::vector<size_t> ids;
    for (const auto& [id, s] : sources_) {
      if (!s.waiting.empty()) ids.push_back(id);
    }
    for (size_t id : ids) {
      for (;;) {
        auto it = sources_.find(id);
        if (it == sources_.end() || it->second.waiting.empty()) break;
        if (table_busy(it->second.waiting.front())) break;
        ScriptItem item = std::move(it->second.waiting.front());
        it->second.waiting.pop_front();
        --waiting_;
        ran = true;
        if (!process(std::move(item))) return false;
        if (req_.cancel->load()) return true;
      }
    }
  }
  return true;
}

void Executor::end_source(size_t source) {
  end_block_transaction(source);
  auto it = sources_.find(source);
  Source& ended = it->second;
  if (ended.create || !ended.charset_sets.empty()) {
    // A block that ended inside its wrapped CREATE (a scan would not
    // have made it one): what it held runs as any statement would.
    ended.unwrapped = true;
    std::vector<std::string> held = std::move(ended.charset_sets);
    if (ended.create) held.push_back(std::move(*ended.create));
    for (std::string& text : held) handle(std::move(text), false, source);
  }
  it->second.thread.join();
  if (it->second.segment.block()) {
    --active_blocks_;
  } else {
    ordered_active_ = false;
  }
  sources_.erase(it);
}

Result<ImportResult> Executor::run() {
  Result<std::unique_ptr<FileSource>> file = open_script_file(req_.path);
  if (!file.ok()) return file.take_error();
  file_size_ = (*file)->size();
  std::unique_ptr<FileSource> file_source = std::move(file).value();
  file_ = file_source.get();
  const std::atomic<bool>& cancel = *req_.cancel;

  // A scan ahead of the readers finds the table blocks, which load side by
  // side; without DDL connections (or when converting) the script is one run.
  // It starts at once: a block starts once the scan has read all before it,
  // and the connections below take tens of milliseconds each.
  Channel<ScriptSegment> segments;
  std::atomic<bool> stop_scan{false};
  std::thread scanner;
  struct ScanStop {
    std::atomic<bool>& stop;
    std::thread& thread;
    void now() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
    ~ScanStop() { now(); }
  } scan_stop{stop_scan, scanner};
  if (!req_.to_mysql) {
    scanner = std::thread([&] {
      RangeSource all(*file_, 0, UINT64_MAX);
      scan_table_blocks(cancel, stop_scan, all, [&](ScriptSegment s) { segments.send(std::move(s)); });
    });
  }

  Result<PooledConnection> main = prepare_main_connection(pool_, req_.db);
  if (!main.ok()) return main.take_error();
  main_.emplace(std::move(main).value());
  killer_ = std::make_unique<QueryKiller>(pool_, *req_.cancel);
  killer_->watch(*main_);
  reconnect_ = std::make_shared<const Reconnector>(Reconnector{pool_, req_.db, killer_.get()});
  // Functions and triggers in a dump would otherwise fail on a server that
  // writes a binary log. Needs SUPER; without it the run goes on all the same.
  (void)run_plain_text(*main_, "SET GLOBAL log_bin_trust_function_creators = 1");

  // One of each kind before the first statement; the others join while the
  // script runs (see LateConnections).
  const ImportConnectionCounts counts = import_connection_counts(file_size_);
  std::vector<PooledConnection> data = prepare_import_connections(pool_, req_.db, 1);
  const bool late_data = !data.empty();  // a failed preparation stops the asking
  if (data.empty()) {
    Result<PooledConnection> plain = pool_.acquire();
    if (!plain.ok()) return plain.take_error();
    plain->discard();
    data.push_back(std::move(plain).value());
  }
  std::vector<PooledConnection> ddl = prepare_import_connections(pool_, req_.db, 1);
  for (PooledConnection& c : data) free_data_.push_back(adopt(std::move(c)));
  for (PooledConnection& c : ddl) free_ddl_.push_back(adopt(std::move(c)));
  parallel_ddl_ = !free_ddl_.empty();
  const size_t more_data = late_data ? counts.data - 1 : 0;
  const size_t more_ddl = parallel_ddl_ ? counts.ddl - 1 : 0;
  workers_ = std::make_unique<Workers>(1 + more_data + (parallel_ddl_ ? 1 + more_ddl : 0));
  if (more_data + more_ddl > 0) {
    late_ = std::make_unique<LateConnections>(pool_, req_.db, more_data, more_ddl, [this] { wakeup_.bump(); });
  }
  bulk_allowed_ = late_data && counts.data >= kConcurrentBlocks;

  // On the main connection: a fresh one from the pool would queue behind the
  // late connections' TLS set-ups and hold the first statement back by all of them.
  if (req_.db) {
    Result<std::vector<std::string>> tables = list_base_tables(*main_, *req_.db);
    if (tables.ok()) {
      existing_.emplace();
      insert_lowercased_names(std::move(tables).value(), *existing_);
    }
  }
  send("start");

  std::optional<uint64_t> packet;
  if (Result<CatalogRows> v = run_catalog_statement(*main_, "SELECT @@max_allowed_packet"); v.ok() && !v->rows.empty()) {
    if (std::optional<int64_t> n = any_int_at(*v, 0, 0); n && *n > 0) packet = static_cast<uint64_t>(*n);
  }
  batch_size_ = import_batch_size(packet);
  StatementQueue queue(import_queue_capacity(batch_size_));
  queue_ = &queue;
  if (!parallel_ddl_ && scanner.joinable()) {
    // No DDL connection: what the scan found is dropped, unused.
    scan_stop.now();
    while (segments.try_receive()) {
    }
  }
  if (!scanner.joinable()) segments.send(ScriptSegment{0, UINT64_MAX, {}, nullptr});

  bool all_started = false;  // the last segment, which runs to the end, has started
  std::optional<ScriptSegment> next;
  auto blocked_by_same_table = [&](const std::string& table) {
    const std::string key = lowercase_name(table);
    for (const auto& [id, s] : sources_) {
      if (s.segment.block() && s.table_key == key) return true;
    }
    return false;
  };
  while (!cancel.load()) {
    // Blocks start while there is room and no run in script order is under
    // way; such a run starts only once every block before it is read.
    while (!all_started && !ordered_active_) {
      if (!next) {
        next = active_blocks_ == 0 ? std::optional<ScriptSegment>(segments.receive()) : segments.try_receive();
        if (!next) break;
      }
      if (next->block()) {
        if (active_blocks_ >= kConcurrentBlocks || blocked_by_same_table(next->table)) break;
      } else {
        if (active_blocks_ != 0) break;
        settle_block_session();
        all_started = next->end == UINT64_MAX;
      }
      start_source(std::move(*next));
      next.reset();
    }
    if (sources_.empty()) break;
    if (waiting_ != 0 && !run_waiting()) break;
    // A held-back end may have ended the last source: the next segment starts above.
    if (sources_.empty()) continue;
    std::optional<ScriptItem> item;
    if (held_) {
      item = std::move(held_);
      held_.reset();
    } else if (waiting_ != 0) {
      // Something waits for a batch to end: whichever comes first, a new
      // item or an ended batch, is taken in.
      const uint64_t seen = wakeup_.seen();
      item = queue.try_receive();
      if (!item) {
        if (std::optional<BatchResult> r = batch_results_.try_receive()) {
          take_in(std::move(*r));
        } else {
          wakeup_.wait_past(seen);
        }
        continue;
      }
    } else {
      item = queue.receive();
    }
    if (!item) break;
    collect_late_connections();
    if (must_wait(*item)) {
      sources_.at(item->source).waiting.push_back(std::move(*item));
      ++waiting_;
      continue;
    }
    if (!process(std::move(*item))) break;
    if (cancel.load()) break;
  }

  queue.close_receiver();
  scan_stop.now();
  // What the open block transactions ran is kept, as any batch that ran is.
  while (!bulk_.empty()) end_block_transaction(bulk_.begin()->first);
  late_.reset();
  wait_all_ddl();
  wait_all_batches();
  for (auto& [id, s] : sources_) {
    if (s.credits) s.credits->close();
    s.thread.join();
  }
  sources_.clear();
  const bool cancelled = cancel.load();
  workers_.reset();
  if (reader_error_) return Error{*reader_error_};

  bytes_done_ = file_size_;
  send(cancelled ? "cancelled" : "finished", {}, rows_affected_);
  ImportResult result;
  result.done = done_;
  result.failed = failed_;
  result.total = done_ + failed_;
  result.rows_affected = rows_affected_;
  result.cancelled = cancelled;
  result.log_path = log_.path();
  return result;
}

}  // namespace

Result<ImportResult> run_import_executor(const ImportProgressSink& sink, const Pool& pool, const ImportRequest& req) {
  Executor executor(sink, pool, req);
  return executor.run();
}

}  // namespace vdb
