// The script reader: turns an SQL script of any size into a stream of
// statements for the import executor. A StatementSplitter cuts lines into
// statements (DELIMITER lines, quotes, comments); read_script_statements reads
// a byte source line by line on the calling (blocking) thread, converts when
// asked, merges INSERTs and sends everything to a queue. A splitter and a
// source belong to one thread; the cancel flag may be set from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/import/script_item.h"
#include "types/result.h"

namespace vdb {

inline constexpr size_t kScriptReadBuffer = 1'048'576;

// State kept from line to line.
struct StatementSplitter {
  std::string pending;          // the statement being collected
  std::string delimiter = ";";  // the current statement delimiter
  char open_quote = 0;          // ', " or ` while inside one, else 0
  bool escape_pending = false;  // a backslash inside ' or " was just seen
  bool in_block_comment = false;
};

// A splitter in its initial state (delimiter ";").
StatementSplitter new_statement_splitter();

// Takes one line without its line break (any bytes: a script's text is sent
// as it stands, whatever its encoding) and appends to `out` the statements it
// completed, in order, each the exact collected text without its delimiter.
// A DELIMITER line between statements sets the delimiter and yields nothing.
void split_script_line(StatementSplitter& splitter, std::string_view line, std::vector<std::string>& out);

// Where the reader's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `n` bytes into `buf`: the count (0 at the end), or the error text.
  virtual Result<size_t> read(char* buf, size_t n) = 0;
};

// A script file opened for reading.
class FileSource : public ByteSource {
 public:
  ~FileSource() override;
  Result<size_t> read(char* buf, size_t n) override;
  // Reads up to `n` bytes from `offset` without moving the file position, so
  // that several threads read one file at once: the count, or the error text.
  Result<size_t> read_at(char* buf, size_t n, uint64_t offset) const;
  // The file's size in bytes when it was opened; 0 when it could not be read.
  uint64_t size() const { return size_; }

 private:
  friend Result<std::unique_ptr<FileSource>> open_script_file(const std::filesystem::path& path);
  explicit FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

// The bytes [start, end) of a script file (end may lie past its end).
class RangeSource : public ByteSource {
 public:
  RangeSource(const FileSource& file, uint64_t start, uint64_t end) : file_(file), at_(start), end_(end) {}
  Result<size_t> read(char* buf, size_t n) override;

 private:
  const FileSource& file_;
  uint64_t at_;
  uint64_t end_;
};

// The bytes of a script file from `start` to where `end` has got, waiting
// for it to move on before reporting the end.
class BlockEnd;
class BlockSource : public ByteSource {
 public:
  BlockSource(const FileSource& file, uint64_t start, const BlockEnd& end) : file_(file), at_(start), end_(end) {}
  Result<size_t> read(char* buf, size_t n) override;

 private:
  const FileSource& file_;
  uint64_t at_;
  const BlockEnd& end_;
};

// A byte source read line by line as the mariadb client reads a script.
class ScriptLines {
 public:
  // `at_file_start`: the source begins at the script's first byte, where a
  // UTF-8 byte order mark is dropped.
  ScriptLines(ByteSource& source, size_t buffer_size, bool at_file_start);
  // Sets `text` to the next line without its line feed and the one carriage
  // return before it (valid until the next call): 1, or 0 at the end, or -1
  // after a read error (see error()).
  int next(std::string_view& text);
  // The bytes consumed through the last line returned.
  uint64_t position() const { return position_; }
  const std::string& error() const { return error_; }

 private:
  ByteSource& source_;
  std::vector<char> buffer_;
  size_t buf_pos_ = 0;
  size_t buf_end_ = 0;
  bool at_end_ = false;
  bool strip_bom_;
  std::string line_;
  uint64_t position_ = 0;
  std::string error_;
};

// Opens `path` for reading, or fails with the system's error text
// ("No such file or directory (os error 2)").
Result<std::unique_ptr<FileSource>> open_script_file(const std::filesystem::path& path);

// The reader's body. Reads `source` line by line until its end, a read error
// (one ReadError item), the cancel flag (checked before every line; nothing
// pending is sent) or a closed queue. Each statement is passed through
// convert_to_mysql when `to_mysql` is set, then merged or queued with the
// position of the line it ended on. `start` is where `source` begins in the
// script (positions count from the script's start; only a source that starts
// at 0 may begin with a byte order mark). The stream ends when this returns;
// the caller closes the queue's sending side.
void read_script_statements(const std::atomic<bool>& cancel, ByteSource& source, ScriptQueue& queue,
                            uint64_t batch_size, bool to_mysql, size_t buffer_size = kScriptReadBuffer,
                            uint64_t start = 0);

}  // namespace vdb
