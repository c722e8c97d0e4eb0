#include "db/dump/dump_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

DumpFile::DumpFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) { buffer_.reserve(kDumpBufferSize); }

DumpFile::~DumpFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<DumpFile>> DumpFile::create(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error{file_error("cannot create", path, errno)};
  return std::unique_ptr<DumpFile>(new DumpFile(path, fd));
}

Error DumpFile::failed(std::string text) {
  if (error_.empty()) error_ = std::move(text);
  return Error{error_};
}

Status DumpFile::write_out(const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd_, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(file_error("cannot write", path_, errno));
    }
    data += n;
    length -= static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  return {};
}

Status DumpFile::write(std::string_view bytes) {
  if (!error_.empty()) return Error{error_};
  if (buffer_.size() + bytes.size() <= kDumpBufferSize) {
    buffer_.append(bytes);
    return {};
  }
  if (Status s = flush(); !s.ok()) return s;
  // A statement of half a megabyte goes straight to the file, not through the buffer.
  if (bytes.size() >= kDumpBufferSize) return write_out(bytes.data(), bytes.size());
  buffer_.append(bytes);
  return {};
}

Status DumpFile::flush() {
  if (!error_.empty()) return Error{error_};
  Status s = write_out(buffer_.data(), buffer_.size());
  buffer_.clear();
  return s;
}

Status DumpFile::cut_back(uint64_t size) {
  if (!error_.empty()) return Error{error_};
  if (size >= written_) {
    buffer_.resize(static_cast<size_t>(size - written_));
    return {};
  }
  buffer_.clear();
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 || ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
    return failed(file_error("cannot write", path_, errno));
  }
  written_ = size;
  return {};
}

Status DumpFile::append_file(const fs::path& part) {
  if (Status s = flush(); !s.ok()) return s;
  FdCloser in{::open(part.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return Error{file_error("cannot read", part, errno)};
#ifdef __linux__
  // The kernel copies without bringing the bytes into this process; where it
  // cannot (another file system, an old kernel) the plain copy below takes over.
  for (;;) {
    ssize_t n = ::copy_file_range(in.fd, nullptr, fd_, nullptr, 1 << 30, 0);
    if (n > 0) {
      written_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return failed(file_error("cannot write", path_, errno));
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

Status DumpFile::close() {
  if (Status s = flush(); !s.ok()) return s;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return failed(file_error("cannot close", path_, errno));
  return {};
}

}  // namespace vdb
