/*
 * Turns a script's bytes into statements and sends them to a queue. A ByteSource fills the buffer
 * of ScriptLines, which cuts it into lines; split_script_line adds each line to a
 * StatementSplitter that carries open quotes, block comments and the unfinished statement from
 * line to line. read_script_statements drives this, converts finished statements when asked and
 * passes them through an InsertMerger, which has to be flushed at the end of the script.
 * FileSource reads on from the descriptor's own offset, while RangeSource and BlockSource keep an
 * offset of their own and read through read_at.
 */
#include "db/import/script_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "db/import/ascii.h"
#include "db/import/classify.h"
#include "db/import/convert.h"
#include "db/import/table_blocks.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

std::string_view skip_white_space(std::string_view text) {
  size_t i = 0;
  while (size_t w = white_space_length_at(text, i)) i += w;
  return text.substr(i);
}

// A DELIMITER directive's new delimiter, or none when `line` is not one.
std::optional<std::string> delimiter_directive(std::string_view line) {
  std::string_view t = skip_white_space(line);
  if (t.size() < 9 || !nocase_equal(t.substr(0, 9), "delimiter")) return std::nullopt;
  // The keyword has to end here: "DELIMITER ;;" gives ";;", while a word such as "delimiters" is
  // no directive.
  if (t.size() > 9 && white_space_length_at(t, 9) == 0) return std::nullopt;
  std::string_view rest = skip_white_space(t.substr(9));
  size_t end = 0;
  while (end < rest.size() && white_space_length_at(rest, end) == 0) ++end;
  // A bare DELIMITER falls back to ";", so the result is never empty; split_script_line reads its
  // first byte unchecked.
  if (end == 0) return std::string(";");
  return std::string(rest.substr(0, end));
}

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

}  // namespace

StatementSplitter new_statement_splitter() { return StatementSplitter{}; }

void split_script_line(StatementSplitter& sp, std::string_view line, std::vector<std::string>& out) {
  // A directive counts only between statements. Inside a quote, a block comment or a begun
  // statement, a line that starts with "delimiter" is ordinary text.
  if (sp.open_quote == 0 && !sp.in_block_comment && !has_non_white_space(sp.pending)) {
    if (std::optional<std::string> d = delimiter_directive(line)) {
      sp.delimiter = std::move(*d);
      sp.pending.clear();
      return;
    }
  }
  // Bytes that may change the state outside quotes and comments. Every one is
  // ASCII and no byte of a multi-byte character is, so walking bytes never
  // cuts a character; the delimiter is matched byte for byte.
  std::array<bool, 256> special{};
  for (unsigned char c : std::string_view("'\"`#-/")) special[c] = true;
  // The delimiter's first byte must stop the plain-run scan below, or the scan would copy the
  // delimiter into the statement.
  special[static_cast<unsigned char>(sp.delimiter[0])] = true;

  const std::string_view delim = sp.delimiter;
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    // Comment text stays in the statement, and a delimiter inside it ends nothing.
    if (sp.in_block_comment) {
      size_t close = line.find("*/", i);
      if (close == std::string_view::npos) {
        sp.pending.append(line.substr(i));
        i = n;
      } else {
        sp.pending.append(line.substr(i, close + 2 - i));
        sp.in_block_comment = false;
        i = close + 2;
      }
      continue;
    }
    if (sp.open_quote != 0) {
      if (sp.escape_pending) {
        sp.pending += line[i++];
        sp.escape_pending = false;
        continue;
      }
      // The whole quoted run is found first and copied at once: a binary
      // value escapes a byte every few dozen.
      const char q = sp.open_quote;
      // Between backticks a backslash is an ordinary byte, so only a backtick can end the name.
      const bool escapes = q != '`';
      const char* p = line.data();
      size_t j = i;
      for (;;) {
        while (j < n && p[j] != q && !(escapes && p[j] == '\\')) ++j;
        if (j >= n) break;
        // With 'a''b'; the scan stops at the second quote, sees a third next to it and jumps over
        // both, then ends at the quote before the semicolon. A backslash as the last byte takes j
        // to n + 1, which is why the checks use j >= n.
        if (p[j] == '\\' || (j + 1 < n && p[j + 1] == q)) {
          j += 2;  // an escaped byte or a doubled quote stays inside
          continue;
        }
        break;
      }
      if (j >= n) {
        // A backslash that ends the line escapes the line break, which the
        // quote then keeps as any other byte.
        sp.pending.append(line.substr(i));
        i = n;
        continue;
      }
      sp.pending.append(line.substr(i, j + 1 - i));
      sp.open_quote = 0;
      i = j + 1;
      continue;
    }
    // Outside quotes and comments: copy the plain run at once.
    size_t j = i;
    while (j < n && !special[static_cast<unsigned char>(line[j])]) ++j;
    sp.pending.append(line.substr(i, j - i));
    i = j;
    if (i == n) break;
    const char c = line[i];
    if (c == '\'' || c == '"' || c == '`') {
      sp.pending += c;
      sp.open_quote = c;
      ++i;
      continue;
    }
    if (c == '#') {
      sp.pending.append(line.substr(i));
      break;
    }
    // Two dashes open a comment only before white space or the line's end, so 5--3 stays an
    // expression.
    if (c == '-' && i + 1 < n && line[i + 1] == '-' && (i + 2 == n || white_space_length_at(line, i + 2) != 0)) {
      sp.pending.append(line.substr(i));
      break;
    }
    if (c == '/' && i + 1 < n && line[i + 1] == '*') {
      sp.pending.append("/*");
      sp.in_block_comment = true;
      i += 2;
      continue;
    }
    // A first byte without the rest of the delimiter falls through and is copied: with "$$", the
    // "$" of "$1" stays in the statement. The delimiter itself is dropped.
    if (line.compare(i, delim.size(), delim) == 0) {
      std::string stmt = std::move(sp.pending);
      sp.pending = std::string();
      if (has_non_white_space(stmt)) out.push_back(std::move(stmt));
      i += delim.size();
      continue;
    }
    sp.pending += c;
    ++i;
  }
  // A backslash at the end of a line escapes the line break itself.
  sp.escape_pending = false;
  // Puts back the line feed that ScriptLines removed. It ends a "#" or "--" comment and keeps line
  // breaks inside quoted values.
  sp.pending += '\n';
}

FileSource::~FileSource() { ::close(fd_); }

Result<size_t> FileSource::read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    // A read interrupted by a signal is tried again; any other error is returned.
    if (errno != EINTR) return Error{os_error_text(errno)};
  }
}

Result<std::unique_ptr<FileSource>> open_script_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{os_error_text(errno)};
  struct stat st {};
  // Stays 0 for anything but a regular file, such as a pipe.
  uint64_t size = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    size = static_cast<uint64_t>(st.st_size);
  } else if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    // Opening a directory read-only succeeds, so it is turned down here. No FileSource owns the
    // descriptor yet, hence the explicit close.
    return Error{os_error_text(EISDIR)};
  }
  return std::unique_ptr<FileSource>(new FileSource(fd, size));
}

Result<size_t> FileSource::read_at(char* buf, size_t n, uint64_t offset) const {
  for (;;) {
    // pread leaves the descriptor's offset alone, so readers at different places can share one
    // FileSource.
    ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return Error{os_error_text(errno)};
  }
}

Result<size_t> RangeSource::read(char* buf, size_t n) {
  if (at_ >= end_) return size_t{0};
  // With at_ 90, end_ 100 and n 64 this asks for 10 bytes. at_ then moves by what was read, which
  // may be less.
  Result<size_t> got = file_.read_at(buf, static_cast<size_t>(std::min<uint64_t>(n, end_ - at_)), at_);
  if (got.ok()) at_ += *got;
  return got;
}

Result<size_t> BlockSource::read(char* buf, size_t n) {
  // The end is asked for at every read, not once, because the answer may change as at_ advances.
  const uint64_t end = end_.wait_past(at_);
  if (at_ >= end) return size_t{0};
  Result<size_t> got = file_.read_at(buf, static_cast<size_t>(std::min<uint64_t>(n, end - at_)), at_);
  if (got.ok()) at_ += *got;
  return got;
}

// The buffer holds at least one byte: a read of zero bytes would look like the end of the source.
ScriptLines::ScriptLines(ByteSource& source, size_t buffer_size, bool at_file_start)
    : source_(source), buffer_(std::max<size_t>(buffer_size, 1)), strip_bom_(at_file_start) {}

// Returns 1 with a line, 0 at the end and -1 on a read error. `text` points into line_ and holds
// only until the next call. A last line without a line feed is still returned, and the call after
// it gives 0.
int ScriptLines::next(std::string_view& text) {
  line_.clear();
  for (;;) {
    if (buf_pos_ == buf_end_) {
      if (at_end_) {
        if (line_.empty()) return 0;
        break;
      }
      Result<size_t> got = source_.read(buffer_.data(), buffer_.size());
      if (!got.ok()) {
        error_ = got.error();
        return -1;
      }
      if (*got == 0) {
        at_end_ = true;
        continue;
      }
      buf_pos_ = 0;
      buf_end_ = *got;
    }
    const char* start = buffer_.data() + buf_pos_;
    const void* lf = std::memchr(start, '\n', buf_end_ - buf_pos_);
    if (lf != nullptr) {
      size_t len = static_cast<const char*>(lf) - start + 1;
      line_.append(start, len);
      buf_pos_ += len;
      break;
    }
    line_.append(start, buf_end_ - buf_pos_);
    buf_pos_ = buf_end_;
  }
  // Counted before anything is trimmed, so positions match the source's bytes: "a\r\n" adds 3
  // though one byte is returned.
  position_ += line_.size();
  text = line_;
  if (strip_bom_) {
    strip_bom_ = false;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  }
  // One carriage return before the line feed goes with it, as the mariadb
  // client reads lines (also inside a string); any other stays.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return 1;
}

void read_script_statements(const std::atomic<bool>& cancel, ByteSource& source, ScriptQueue& queue,
                            uint64_t batch_size, bool to_mysql, size_t buffer_size, uint64_t start) {
  StatementSplitter splitter = new_statement_splitter();
  InsertMerger merger(batch_size);
  // Only a reader that starts at byte 0 can meet the file's byte order mark.
  ScriptLines lines(source, buffer_size, start == 0);
  std::vector<std::string> done;

  // Conversion comes before merging, so the merger sees the final text. The position is that of
  // the line just read, so statements ending on one line share it. False ends the reader.
  auto hand_on = [&](std::string stmt) -> bool {
    if (to_mysql) stmt = convert_to_mysql(stmt);
    return merge_or_queue_statement(merger, std::move(stmt), start + lines.position(), queue);
  };

  // The flag is looked at once per line; a cancelled reader leaves without flushing the merger.
  while (!cancel.load(std::memory_order_relaxed)) {
    std::string_view text;
    const int got = lines.next(text);
    if (got < 0) {
      queue.send(ScriptItem{ScriptItem::Kind::ReadError, lines.error(), 0});
      return;
    }
    if (got == 0) {
      // The last statement needs no delimiter: whatever is pending at the end is handed on unless
      // it is only white space.
      std::string rest = std::move(splitter.pending);
      splitter.pending = std::string();
      if (!has_non_white_space(rest)) {
        flush_merged_insert(merger, queue);
        return;
      }
      if (hand_on(std::move(rest))) flush_merged_insert(merger, queue);
      return;
    }
    done.clear();
    split_script_line(splitter, text, done);
    for (std::string& stmt : done) {
      if (!hand_on(std::move(stmt))) return;
    }
  }
}

}  // namespace vdb
