/*
 * Gathers dump bytes in buffer_ and hands them to a file, or keeps a whole part in memory until it
 * outgrows its limit. written_ counts what the file has taken, so written_ plus the buffer is the
 * size that cut_back works against. The first write failure stays in error_ and stops later
 * writes. A private file runs from create_beside, or from spill, to commit_as, whose rename takes
 * away the destructor's duty to delete it.
 */
#include "db/dump/dump_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "types/file_io.h"

namespace vdb {

namespace fs = std::filesystem;

namespace {

std::string file_error(const char* what, const fs::path& path, int err) {
  return std::string(what) + " " + path.string() + ": " + os_error_text(err);
}

// Closes `fd` when it goes out of scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The file a path ends at: writing beside it and renaming over it then
// replaces the file, not the user's link to it.
fs::path resolved(const fs::path& target) {
  std::error_code ec;
  if (!fs::is_symlink(target, ec)) return target;
  fs::path real = fs::weakly_canonical(target, ec);
  return ec ? target : real;
}

// Twelve random hex digits; the exclusive create, not these, is what keeps
// two writers apart, so a weak source only costs retries.
std::string random_suffix() {
  unsigned char bytes[6] = {};
  // The fallback fills only the first four bytes, so its suffix ends in 0000; the counter makes
  // each retry in this process try another name.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned> counter{0};
    unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + counter.fetch_add(1);
    std::memcpy(bytes, &v, sizeof v);
  }
  char out[13];
  // Size 3 is two digits and a terminator; each pair overwrites the terminator before it, and the
  // last one fills out[12].
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
  return std::string(out, 12);
}

}  // namespace

// shown_ is copied from path_, not from the moved-from parameter, which works because path_ is
// declared first.
DumpFile::DumpFile(fs::path path, int fd, bool temporary)
    : path_(std::move(path)), shown_(path_), fd_(fd), temporary_(temporary) {
  // A part of a small table held in memory stays as small as it is.
  if (fd_ >= 0) buffer_.reserve(kDumpBufferSize);
}

DumpFile::~DumpFile() {
  if (fd_ >= 0) ::close(fd_);
  if (temporary_) ::unlink(path_.c_str());
}

Result<std::unique_ptr<DumpFile>> DumpFile::create(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error{file_error("cannot create", path, errno)};
  return std::unique_ptr<DumpFile>(new DumpFile(path, fd, false));
}

Result<std::unique_ptr<DumpFile>> DumpFile::create_beside(const fs::path& target, std::string_view tag) {
  const fs::path real = resolved(target);
  // Renaming over a device or a pipe would replace it, not write to it.
  std::error_code ec;
  fs::file_status st = fs::status(real, ec);
  if (!ec && fs::exists(st) && !fs::is_regular_file(st)) {
    return Error{file_error("cannot create", target, EINVAL)};
  }
  // The same folder means the same file system, which rename needs. Target shop.sql with tag
  // "part" gives a name like .shop.sql.part-0123456789ab.tmp.
  const fs::path dir = real.parent_path();
  const std::string stem = "." + real.filename().string() + "." + std::string(tag) + "-";
  for (int attempt = 0;; ++attempt) {
    fs::path path = dir / (stem + random_suffix() + ".tmp");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      auto file = std::unique_ptr<DumpFile>(new DumpFile(path, fd, true));
      file->shown_ = target;
      return file;
    }
    // Only a name already taken is worth another try, and after 101 tries that fails as well.
    if (errno != EEXIST || attempt == 100) return Error{file_error("cannot create", target, errno)};
  }
}

std::unique_ptr<DumpFile> DumpFile::in_memory(const fs::path& target, std::string_view tag, size_t limit) {
  auto file = std::unique_ptr<DumpFile>(new DumpFile(fs::path(), -1, false));
  file->memory_ = true;
  file->limit_ = limit;
  file->target_ = target;
  file->shown_ = target;
  file->tag_ = std::string(tag);
  return file;
}

Status DumpFile::spill() {
  if (!error_.empty()) return Error{error_};
  if (!memory_) return {};
  Result<std::unique_ptr<DumpFile>> file = create_beside(target_, tag_);
  // Recorded through failed, so later writes report it instead of going on filling memory.
  if (!file.ok()) return failed(file.error());
  // This object takes over the new file, which then forgets it.
  DumpFile& made = **file;
  path_ = made.path_;
  fd_ = made.fd_;
  temporary_ = true;
  // Without these two resets, made's destructor would close and delete the file this object now
  // uses.
  made.fd_ = -1;
  made.temporary_ = false;
  memory_ = false;
  std::string held;
  // Emptying buffer_ first keeps size() from counting the held bytes twice while write_out adds
  // them to written_.
  held.swap(buffer_);
  buffer_.reserve(kDumpBufferSize);
  return write_out(held.data(), held.size());
}

// Closes the file itself, so close must not be called before it: the second close would get
// descriptor -1 and fail. A part still in memory has no path to rename and must be spilled first.
Status DumpFile::commit_as(const fs::path& target) {
  const fs::path real = resolved(target);
  struct stat st {};
  // Done while the descriptor is still open. The result is ignored, so a refused permission change
  // does not stop the commit.
  if (fd_ >= 0 && ::stat(real.c_str(), &st) == 0) (void)::fchmod(fd_, st.st_mode & 07777);
  if (Status s = close(); !s.ok()) return s;
  if (::rename(path_.c_str(), real.c_str()) != 0) return failed(file_error("cannot rename", shown_, errno));
  temporary_ = false;
  return {};
}

Error DumpFile::failed(std::string text) {
  if (error_.empty()) error_ = std::move(text);
  return Error{error_};
}

Status DumpFile::write_out(const char* data, size_t length) {
  // A write may take only part: of 100 bytes it may take 60, and the next round sends the other
  // 40. written_ grows with each piece, so it stays right if a later piece fails.
  while (length > 0) {
    ssize_t n = ::write(fd_, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(file_error("cannot write", shown_, errno));
    }
    data += n;
    length -= static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  return {};
}

Status DumpFile::write(std::string_view bytes) {
  if (!error_.empty()) return Error{error_};
  if (memory_) {
    buffer_.append(bytes);
    // With a limit of 100, a part of exactly 100 bytes stays in memory and one of 101 moves to its
    // file.
    return buffer_.size() > limit_ ? spill() : Status{};
  }
  if (buffer_.size() + bytes.size() <= kDumpBufferSize) {
    buffer_.append(bytes);
    return {};
  }
  // Older bytes must reach the file before the new ones. With 200,000 buffered and 100,000
  // arriving, the buffer is flushed and then holds 100,000.
  if (Status s = flush(); !s.ok()) return s;
  // A statement of half a megabyte goes straight to the file, not through the buffer.
  if (bytes.size() >= kDumpBufferSize) return write_out(bytes.data(), bytes.size());
  buffer_.append(bytes);
  return {};
}

Status DumpFile::flush() {
  if (!error_.empty()) return Error{error_};
  if (memory_) return {};
  Status s = write_out(buffer_.data(), buffer_.size());
  buffer_.clear();
  return s;
}

Status DumpFile::cut_back(uint64_t size) {
  if (!error_.empty()) return Error{error_};
  // With 1000 bytes in the file and 200 buffered, cutting to 1100 only shortens the buffer to 100;
  // cutting to 900 takes the path below. A part in memory has written_ at 0 and always ends here.
  if (size >= written_) {
    buffer_.resize(static_cast<size_t>(size - written_));
    return {};
  }
  buffer_.clear();
  // Truncating does not move the file position; without the seek the next write would leave a gap
  // of zero bytes.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 || ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
    return failed(file_error("cannot write", shown_, errno));
  }
  written_ = size;
  return {};
}

Status DumpFile::append_file(const fs::path& part) {
  // The buffered bytes come before the part's, so they go out first.
  if (Status s = flush(); !s.ok()) return s;
  FdCloser in{::open(part.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return Error{file_error("cannot read", part, errno)};
#ifdef __linux__
  // The kernel copies without bringing the bytes into this process; where it
  // cannot (another file system, an old kernel) the plain copy below takes over.
  for (;;) {
    // Null offsets make the kernel advance both descriptors' own positions, so the plain copy
    // below resumes where this one stopped.
    ssize_t n = ::copy_file_range(in.fd, nullptr, fd_, nullptr, 1 << 30, 0);
    if (n > 0) {
      written_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return failed(file_error("cannot write", shown_, errno));
    // Not recorded in error_: a part that cannot be read leaves this file usable, and the caller
    // can cut back what was already copied.
    return Error{file_error("cannot read", part, errno)};
  }
#endif
  std::string chunk(kDumpBufferSize, '\0');
  for (;;) {
    ssize_t n = ::read(in.fd, chunk.data(), chunk.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{file_error("cannot read", part, errno)};
    }
    if (Status s = write_out(chunk.data(), static_cast<size_t>(n)); !s.ok()) return s;
  }
}

Status DumpFile::append(const DumpFile& part) {
  if (part.memory_) return write(part.buffer_);
  // Reads the part by its path, so bytes still in its buffer would be missed; the part has to be
  // flushed or closed first.
  return append_file(part.path_);
}

Status DumpFile::close() {
  if (Status s = flush(); !s.ok()) return s;
  if (memory_) return {};
  int fd = fd_;
  // Cleared before the call, so that the destructor does not close the same number again, even
  // when closing reports an error.
  fd_ = -1;
  if (::close(fd) != 0) return failed(file_error("cannot close", shown_, errno));
  return {};
}

}  // namespace vdb
