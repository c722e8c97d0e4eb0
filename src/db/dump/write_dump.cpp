#include "db/dump/write_dump.h"

#include <map>
#include <optional>
#include <thread>
#include <unordered_map>

#include "db/catalog_reads.h"
#include "db/client_error.h"
#include "db/dump/dump_sql.h"
#include "db/dump/snapshot.h"
#include "db/failures_log.h"
#include "types/channel.h"

#include <mysql.h>

namespace vdb {

namespace fs = std::filesystem;

namespace {

// OceanBase stops long queries unless told otherwise: its row SELECTs get an
// hour-long timeout hint.
constexpr uint64_t kOceanBaseQueryTimeout = 3'600'000'000;

bool names_oceanbase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text.find("oceanbase") != std::string::npos;
}

// Probe errors only mean the server is not taken for OceanBase.
bool is_oceanbase(const Pool& pool) {
  Result<CatalogRows> comment = fetch_one(pool, "SELECT @@version_comment");
  if (comment.ok() && names_oceanbase(cell_text_at(*comment, 0, 0))) return true;
  Result<std::string> version = select_server_version(pool);
  return version.ok() && names_oceanbase(*version);
}

// For each requested view, the indexes of the requested views its definition
// names. Unknown when information_schema cannot be read: then no order is imposed.
std::vector<std::vector<size_t>> view_dependencies(const Pool& pool, const DumpRequest& req) {
  std::vector<std::vector<size_t>> uses(req.views.size());
  if (req.views.size() < 2) return uses;
  Result<CatalogRows> defs = fetch_all(
      pool, "SELECT TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA=?", {req.database});
  if (!defs.ok()) return uses;
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < req.views.size(); ++i) index.emplace(req.views[i], i);
  for (size_t r = 0; r < defs->rows.size(); ++r) {
    auto self = index.find(cell_text_at(*defs, r, 0));
    if (self == index.end()) continue;
    for (const std::string& name : names_in_definition(cell_text_at(*defs, r, 1), req.database)) {
      auto used = index.find(name);
      if (used != index.end() && used->second != self->second) uses[self->second].push_back(used->second);
    }
  }
  return uses;
}

// TABLE_TYPE of each table and view of the database. Unknown (empty) when
// information_schema cannot be read.
std::unordered_map<std::string, std::string> table_types(const Pool& pool, const DumpRequest& req) {
  std::unordered_map<std::string, std::string> types;
  if (req.tables.empty()) return types;
  Result<CatalogRows> rows = fetch_all(
      pool, "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA=?", {req.database});
  if (!rows.ok()) return types;
  for (size_t r = 0; r < rows->rows.size(); ++r) types.emplace(cell_text_at(*rows, r, 0), cell_text_at(*rows, r, 1));
  return types;
}

// For each requested table, whether `types` calls it a sequence.
std::vector<bool> sequence_flags(const DumpRequest& req, const std::unordered_map<std::string, std::string>& types) {
  std::vector<bool> flags(req.tables.size(), false);
  for (size_t i = 0; i < req.tables.size(); ++i) {
    auto type = types.find(req.tables[i]);
    flags[i] = type != types.end() && type->second == "SEQUENCE";
  }
  return flags;
}

// The failures-log entry of one object.
std::string failure_entry(const DumpObject& object, const std::string& error) {
  return kind_label(object) + " `" + object.name + "`\n-- error: " + error + "\n";
}

// What a finished part job hands back.
struct PartOutcome {
  size_t index = 0;
  size_t reader = 0;                // the snapshot reader it used, now free again
  std::unique_ptr<DumpFile> part;   // the written part; deleted with it
  Result<uint64_t> rows = Error{""};
};

// Bytes of ended parts that may wait in memory for their turn in the dump;
// parts past that go to files.
constexpr uint64_t kPartsInMemory = 16 * 1024 * 1024;

// A part job: the object to dump and the snapshot reader to use.
struct PartJob {
  size_t index = 0;
  size_t reader = 0;
};

// One export run: its counters, its log and where progress goes.
class DumpRun {
 public:
  DumpRun(const Pool& pool, const DumpRequest& req, const std::atomic<bool>& cancel, const ExportSink& sink)
      : pool_(pool),
        req_(req),
        cancel_(cancel),
        sink_(sink),
        log_(req.logs_dir, export_failure_title(req.database, req.path), "export") {}

  Result<ExportResult> run() {
    // The file is written privately and put in place only once it is
    // complete: a cancel or a failure leaves whatever was at the path as it was.
    Result<std::unique_ptr<DumpFile>> created = DumpFile::create_beside(req_.path, "export");
    if (!created.ok()) return created.take_error();
    main_ = std::move(created).value();

    total_ = req_.tables.size() + req_.routines.size() + req_.views.size();
    const size_t jobs = part_jobs_for(total_);
    // The catalog reads take a round trip or two each, and so does readying
    // every reader: they go side by side.
    std::unordered_map<std::string, std::string> types;
    std::thread catalog([this, &types] {
      types = table_types(pool_, req_);
      objects_ = export_list(req_, view_dependencies(pool_, req_), sequence_flags(req_, types));
      oceanbase_ = is_oceanbase(pool_);
    });
    // The tables' columns are read once nothing can change them before the
    // snapshot any more, so that they are the columns the snapshot has.
    std::thread shapes;
    auto read_shapes = [this, &shapes] {
      shapes = std::thread([this] { shapes_ = read_table_shapes(pool_, req_.database); });
    };
    Result<SnapshotReaders> snap = SnapshotReaders{};
    if (!req_.tables.empty() && !req_.structure_only) {
      snap = open_snapshot_readers(
          pool_, std::max<size_t>(jobs, 1),
          [this](PooledConnection& r) -> Status {
            if (mysql_select_db(r.mysql(), req_.database.c_str()) != 0) return Error{mysql_error_text(r.mysql())};
            r.note_selected_database(req_.database);
            // A table's CREATE text and its rows are asked for in one query.
            return r.set_multi_statements(true);
          },
          read_shapes);
    }
    if (!shapes.joinable() && !req_.tables.empty() && snap.ok()) read_shapes();
    catalog.join();
    if (shapes.joinable()) shapes.join();
    if (!snap.ok()) return snap.take_error();
    readers_ = std::move(snap->readers);
    const std::string note = std::move(snap->note);
    if (oceanbase_) options_.query_hint = kOceanBaseQueryTimeout;
    options_.row_limit = req_.row_limit;
    options_.structure_only = req_.structure_only;
    // Without the shapes each table has its own read as it is dumped.
    if (shapes_.ok()) {
      for (const auto& [name, type] : types) {
        if (type == "VIEW") shapes_->erase(name);
      }
      options_.shapes = &*shapes_;
    }

    (void)main_->write(dump_header(req_.database, total_, note));

    Status body = jobs == 0 ? sequential() : parallel(jobs);
    readers_.clear();  // ends the snapshot transactions
    if (!body.ok()) return body.take_error();

    uint64_t size = 0;
    if (!cancelled_) {
      if (Status s = main_->write(dump_trailer()); !s.ok()) return s.take_error();
      if (Status s = main_->commit_as(req_.path); !s.ok()) return s.take_error();
      size = main_->size();
    }
    main_.reset();

    send(cancelled_ ? "cancelled" : "finished");
    ExportResult r;
    r.size = size;
    r.done = done_;
    r.failed = failed_;
    r.total = total_;
    r.cancelled = cancelled_;
    r.logPath = log_.path();
    return r;
  }

 private:
  void send(const char* status, const DumpObject* object = nullptr, uint64_t rows = 0, std::string message = {}) {
    ExportProgress p;
    p.done = done_;
    p.total = total_;
    if (object != nullptr) {
      p.current = object->name;
      p.kind = kind_label(*object);
    }
    p.rows = rows;
    p.status = status;
    p.message = std::move(message);
    sink_(p);
  }

  void succeeded(const DumpObject& object, uint64_t rows) {
    ++done_;
    send("done", &object, rows);
  }

  void failed(const DumpObject& object, const std::string& error) {
    ++failed_;
    append_failure_log(log_, failure_entry(object, error));
    send("error", &object, 0, error);
  }

  PooledConnection* reader(size_t i) { return i < readers_.size() ? &readers_[i] : nullptr; }

  Status sequential() {
    for (const DumpObject& object : objects_) {
      if (cancel_.load()) {
        cancelled_ = true;
        break;
      }
      send("exporting", &object);
      Result<uint64_t> rows = dump_object(pool_, req_.database, object, *main_, options_, reader(0));
      // A dump that cannot be written is no dump: that ends the export.
      if (!main_->error().empty()) return Error{main_->error()};
      if (rows.ok()) {
        succeeded(object, *rows);
      } else {
        failed(object, rows.error());
      }
    }
    return {};
  }

  void start_part(size_t index, size_t reader_slot, Channel<PartJob>& jobs) {
    send("exporting", &objects_[index]);
    jobs.send({index, reader_slot});
  }

  // True when `bytes` more may wait in memory for their turn in the dump.
  bool hold_in_memory(uint64_t bytes) {
    if (held_in_memory_.fetch_add(bytes) + bytes <= kPartsInMemory) return true;
    held_in_memory_.fetch_sub(bytes);
    return false;
  }

  // Drops a part that is in the dump or will never be.
  void let_go(std::unique_ptr<DumpFile>& part) {
    if (part && part->in_memory()) held_in_memory_.fetch_sub(part->size());
    part.reset();
  }

  PartOutcome write_part(size_t index, size_t reader_slot) {
    PartOutcome o;
    o.index = index;
    o.reader = reader_slot;
    // Most objects are small: their parts stay in memory, which spares a
    // file's creation, copy and deletion per object.
    o.part = DumpFile::in_memory(req_.path, "part", kDumpBufferSize);
    o.rows = dump_object(pool_, req_.database, objects_[index], *o.part, options_, reader(reader_slot));
    if (o.rows.ok() && o.part->in_memory() && !hold_in_memory(o.part->size())) {
      if (Status s = o.part->spill(); !s.ok()) o.rows = s.take_error();
    }
    if (o.rows.ok() && !o.part->in_memory()) {
      if (Status s = o.part->close(); !s.ok()) o.rows = s.take_error();
    }
    if (!o.rows.ok()) o.part.reset();
    return o;
  }

  // Parts are appended in list order as soon as every earlier object has
  // ended, while later objects are still being dumped, so that little copying
  // is left once the last part job ends.
  Status parallel(size_t jobs) {
    Channel<PartOutcome> outcomes;  // finished part jobs, in the order they finish
    Channel<PartJob> todo;          // part jobs waiting for a worker
    // One worker per reader: a part job is started only with a free reader,
    // so it never waits for a worker.
    std::vector<std::thread> workers;
    for (size_t i = 0; i < jobs; ++i) {
      workers.emplace_back([this, &todo, &outcomes] {
        while (std::optional<PartJob> job = todo.next()) outcomes.send(write_part(job->index, job->reader));
      });
    }
    std::map<size_t, std::unique_ptr<DumpFile>> ended;  // index -> its part, or null when it failed
    std::vector<size_t> free_readers;
    for (size_t i = jobs; i > 0; --i) free_readers.push_back(i - 1);
    size_t next = 0;
    size_t running = 0;
    size_t merged_up_to = 0;  // objects before this index are in the dump or failed
    Status merged;
    auto fill = [&] {
      while (next < total_ && running < jobs) {
        if (cancel_.load()) {
          cancelled_ = true;
          return;
        }
        const size_t slot = free_readers.back();
        free_readers.pop_back();
        start_part(next++, slot, todo);
        ++running;
      }
    };
    auto merge_ready = [&] {
      for (auto it = ended.find(merged_up_to); it != ended.end(); it = ended.find(merged_up_to)) {
        if (it->second && merged.ok() && !cancelled_) merged = main_->append(*it->second);
        let_go(it->second);
        ended.erase(it);
        ++merged_up_to;
      }
    };
    fill();
    while (running > 0) {
      PartOutcome o = outcomes.receive();
      --running;
      free_readers.push_back(o.reader);
      const DumpObject& object = objects_[o.index];
      if (o.rows.ok()) {
        succeeded(object, *o.rows);
      } else {
        failed(object, o.rows.error());
      }
      ended.emplace(o.index, std::move(o.part));
      // Nothing new starts once the dump cannot be written.
      if (cancel_.load()) {
        cancelled_ = true;
      } else if (merged.ok()) {
        fill();
      }
      merge_ready();
    }
    todo.close();
    for (std::thread& t : workers) t.join();

    send("merging");
    // A cancelled dump is thrown away, so its parts need not be copied.
    // Otherwise objects never started leave a gap; what was dumped after it
    // still goes in, in order.
    for (auto& [index, part] : ended) {
      if (part && merged.ok() && !cancelled_) merged = main_->append(*part);
      let_go(part);
    }
    ended.clear();
    return merged;
  }

  const Pool& pool_;
  const DumpRequest& req_;
  const std::atomic<bool>& cancel_;
  const ExportSink& sink_;
  FailureLog log_;
  std::vector<DumpObject> objects_;
  Result<TableShapes> shapes_ = Error{"not read"};
  bool oceanbase_ = false;
  DumpOptions options_;
  std::unique_ptr<DumpFile> main_;
  std::vector<PooledConnection> readers_;  // inside one snapshot; a table's rows are read on one of them
  std::atomic<uint64_t> held_in_memory_{0};  // bytes of ended parts held in memory
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  uint64_t failed_ = 0;
  bool cancelled_ = false;
};

}  // namespace

Json to_json(const ExportProgress& p) {
  return Json{{"done", p.done},       {"total", p.total},   {"current", p.current}, {"kind", p.kind},
              {"rows", p.rows},       {"status", p.status}, {"message", p.message}};
}

Json to_json(const ExportResult& r) {
  Json j{{"size", r.size}, {"done", r.done}, {"failed", r.failed}, {"total", r.total}, {"cancelled", r.cancelled}};
  j["logPath"] = r.logPath ? Json(*r.logPath) : Json(nullptr);
  return j;
}

std::vector<DumpObject> export_list(const DumpRequest& req, const std::vector<std::vector<size_t>>& view_uses,
                                    const std::vector<bool>& table_is_sequence) {
  std::vector<DumpObject> list;
  list.reserve(req.tables.size() + req.routines.size() + req.views.size());
  // Sequences first: a table's DEFAULT NEXTVAL(seq) needs its sequence to exist.
  auto sequence = [&](size_t i) { return i < table_is_sequence.size() && table_is_sequence[i]; };
  for (size_t i = 0; i < req.tables.size(); ++i) {
    if (sequence(i)) list.push_back({DumpObject::Kind::Table, req.tables[i], ""});
  }
  for (size_t i = 0; i < req.tables.size(); ++i) {
    if (!sequence(i)) list.push_back({DumpObject::Kind::Table, req.tables[i], ""});
  }
  // Routines before views: a view may call a function.
  for (const Routine& r : req.routines) list.push_back({DumpObject::Kind::Routine, r.name, r.kind});
  for (size_t i : view_creation_order(req.views.size(), view_uses)) {
    list.push_back({DumpObject::Kind::View, req.views[i], ""});
  }
  return list;
}

size_t part_jobs_for(size_t total) {
  if (total < 4) return 0;
  if (total < 16) return 4;
  if (total < 64) return 8;
  return 12;
}

Result<ExportResult> write_dump(const Pool& pool, const DumpRequest& req, const std::atomic<bool>& cancel,
                                const ExportSink& sink) {
  DumpRun run(pool, req, cancel, sink);
  return run.run();
}

}  // namespace vdb
