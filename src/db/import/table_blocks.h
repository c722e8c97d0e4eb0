// Table blocks of a script: the runs of statements in which a dump makes one
// table and fills it (DROP TABLE IF EXISTS t, CREATE TABLE t with the dump's
// character-set SETs around it, LOCK TABLES t WRITE, DISABLE KEYS, INSERTs of
// literal values into t, ENABLE KEYS, UNLOCK TABLES). Such a block touches no
// table but its own, so the importer may load several side by side; every
// other statement keeps its place in script order. A scan finds the blocks'
// byte ranges; statements it cannot prove part of a block stay outside one.
// Pure functions and a finder owned by one thread; the scan blocks its caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vdb {

class ByteSource;

// What a statement is to a table block.
enum class BlockPart {
  Other,           // anything a block may not hold
  DropTable,       // DROP TABLE IF EXISTS t
  SaveCharset,     // SET @saved_cs_client = @@character_set_client
  SetCharset,      // SET character_set_client = name
  CreateTable,     // CREATE TABLE t (...) reading no other table
  RestoreCharset,  // SET character_set_client = @saved_cs_client
  Lock,            // LOCK TABLES t WRITE
  Unlock,          // UNLOCK TABLES
  KeysToggle,      // ALTER TABLE t DISABLE KEYS / ENABLE KEYS
  Insert,          // INSERT/REPLACE [IGNORE] INTO t [(columns)] VALUES of literals only
};

struct BlockStatement {
  BlockPart part = BlockPart::Other;
  std::string table;  // as written, for the parts that name one
};

// The part `statement` (as the splitter gives it: comments before it, a
// version comment around it, no delimiter) plays. Names must stand alone
// (no db.table): a table of another database is no block's own.
BlockStatement classify_block_statement(std::string_view statement);

// Where a block ends, as far as the scan has got: a block is handed on as
// soon as it is sure (its CREATE is behind it), and its reader reads on as
// the scan finds more of it. Safe from any thread.
class BlockEnd {
 public:
  explicit BlockEnd(uint64_t end) : end_(end) {}
  // The block reaches at least `end`.
  void grow(uint64_t end);
  // The block ends where it has got to.
  void settle();
  // Waits until the end lies past `at` or is settled; the end then.
  uint64_t wait_past(uint64_t at) const;
  // Where the end has got to so far, without waiting.
  uint64_t known() const;
  // Waits until the end is settled; the end.
  uint64_t settled() const { return wait_past(UINT64_MAX); }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  uint64_t end_;
  bool settled_ = false;
};

// A byte range of the script: a table block, or statements that keep script order.
struct ScriptSegment {
  uint64_t start = 0;
  uint64_t end = 0;    // a run's end; UINT64_MAX: to the end of the script
  std::string table;   // the block's table; empty for a run in script order
  std::shared_ptr<BlockEnd> block_end;  // a block's end
  bool block() const { return !table.empty(); }
};

// Groups statements into segments. A block must begin and end at a clean
// point: a line end where nothing is pending (no open quote or comment, the
// delimiter ";"), so that a fresh reader started there reads what the whole
// script's reader would. Emits the segments in order (a block before its end
// is known); they tile the script.
class TableBlockFinder {
 public:
  explicit TableBlockFinder(std::function<void(ScriptSegment)> emit) : emit_(std::move(emit)) {}
  // The next statement: the clean point right before it (none when another
  // statement, or part of one, shares its first line) and the one right after
  // it (none when its last line is not clean or holds more).
  void add(const BlockStatement& s, std::optional<uint64_t> clean_before, std::optional<uint64_t> clean_after);
  // The script ended (or was cut short): emits the last segment, which runs to the end.
  void finish();

 private:
  enum class State { None, AfterDrop, AfterSave, AfterSet, AfterCreate, Data };
  void close_candidate();
  std::function<void(ScriptSegment)> emit_;
  uint64_t emitted_to_ = 0;         // where the next segment starts
  bool statements_since_ = false;   // a statement outside any block follows emitted_to_
  State state_ = State::None;
  std::string table_;
  uint64_t start_ = 0;
  std::optional<uint64_t> end_;     // the candidate's last clean point in its data
  bool tail_ = false;               // statements of the candidate follow end_
  std::shared_ptr<BlockEnd> emitted_end_;  // the candidate was emitted as a block
  bool finished_ = false;
};

// Reads `source` (a script from its first byte) with the importer's splitter
// and hands each segment to `emit`, in order, as soon as it is known; always
// ends with a segment running to the end, also after a read error or once
// `cancel` or `stop` is set (the readers of the segments meet the error themselves).
void scan_table_blocks(const std::atomic<bool>& cancel, const std::atomic<bool>& stop, ByteSource& source,
                       const std::function<void(ScriptSegment)>& emit);

}  // namespace vdb
