/*
 * Reads and writes whole files with plain POSIX calls, so that a crash or another reader does not
 * meet half-written content. Both writers put the bytes into a temporary file beside the target,
 * flush it, give it the final name by a rename and then flush the directory; replace_file renames
 * over an old file, create_file_once refuses to. keep_aside uses the same refusing rename to move
 * a file away. Internal helpers pass raw errno values, which the exported functions turn into
 * text.
 */
#include "types/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace vdb {

namespace fs = std::filesystem;

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

Status create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  // Parents come first, since mkdir makes a single level. The root is its own parent, so the
  // second test ends the recursion there. With a trailing slash, "a/b/" has the parent "a/b"; the
  // later mkdir then gets EEXIST and the directory check accepts it.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (Status parent = create_private_dirs(dir.parent_path()); !parent.ok()) return parent;
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  const int err = errno;
  if (err != EEXIST) return Error{os_error_text(err)};
  // Another process may have made the same folder at the same moment; a file
  // of that name is no folder.
  if (!fs::is_directory(dir, ec)) return Error{os_error_text(ENOTDIR)};
  return {};
}

namespace {

// Closes a descriptor on every path out of a function.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take fewer bytes than it was offered, so the loop goes on from the first byte
    // not yet taken.
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Makes a new file with a fresh name beside `path`, writes and flushes
// `bytes`. Returns the temporary path, or sets `err`.
fs::path write_temp_beside(const fs::path& path, std::string_view bytes, int& err) {
  static std::atomic<unsigned> counter{0};
  fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The same directory keeps the later rename within one file system. For "keys" in process 412
    // the name is ".keys.tmp-412-0"; the counter moves on with each attempt, so a leftover of an
    // earlier process with the same id is stepped over. temp_file_writer parses this form, so
    // change both together.
    fs::path tmp = dir / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                          std::to_string(counter.fetch_add(1)));
    Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (f.fd < 0) {
      if (errno == EEXIST) continue;
      err = errno;
      return {};
    }
    err = write_all(f.fd, bytes);
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (err == 0 && ::fsync(f.fd) != 0) err = errno;
    if (err == 0 && ::close(f.fd) != 0) err = errno;
    f.fd = -1;
    if (err != 0) {
      ::unlink(tmp.c_str());
      return {};
    }
    return tmp;
  }
  err = EEXIST;
  return {};
}

// The directory entry of a rename reaches the disk only with the directory.
void sync_dir_of(const fs::path& path) {
  fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

// Renames `from` to `to` unless `to` exists: 0, EEXIST, or another errno.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Just these three errors mean the flag is unsupported; others, EEXIST among them, are the real
  // answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

Result<FileRead> read_whole_file(const fs::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileRead{true, {}};
    return Error{os_error_text(errno)};
  }
  FileRead out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    if (n == 0) break;
    out.bytes.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Status replace_file(const fs::path& path, std::string_view bytes) {
  int err = 0;
  fs::path tmp = write_temp_beside(path, bytes, err);
  if (err != 0) return Error{os_error_text(err)};
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    err = errno;
    ::unlink(tmp.c_str());
    return Error{os_error_text(err)};
  }
  sync_dir_of(path);
  return {};
}

std::optional<pid_t> temp_file_writer(std::string_view file_name, std::string_view target) {
  const std::string prefix = "." + std::string(target) + ".tmp-";
  if (file_name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = file_name.substr(prefix.size());
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto all_digits = [](std::string_view s) {
    // Nine digits at most keep the number within pid_t and stol from throwing. ".keys.tmp-412-3"
    // gives 412 for target "keys"; ".keys.tmp-412" has no second dash and gives nothing.
    return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::string_view pid = rest.substr(0, dash);
  if (!all_digits(pid) || !all_digits(rest.substr(dash + 1))) return std::nullopt;
  const pid_t n = static_cast<pid_t>(std::stol(std::string(pid)));
  if (n <= 0) return std::nullopt;
  return n;
}

Result<bool> create_file_once(const fs::path& path, std::string_view bytes) {
  int err = 0;
  fs::path tmp = write_temp_beside(path, bytes, err);
  // EEXIST here means that a hundred temporary names were taken, not that `path` exists, so it is
  // an error and not `false`.
  if (err != 0) return Error{os_error_text(err)};
  err = rename_no_replace(tmp, path);
  if (err != 0) {
    ::unlink(tmp.c_str());
    if (err == EEXIST) return false;
    return Error{os_error_text(err)};
  }
  sync_dir_of(path);
  return true;
}

std::string local_stamp(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return stamp;
}

Result<fs::path> keep_aside(const fs::path& path) {
  const std::string base = path.string() + ".corrupt-" + local_stamp(std::time(nullptr));
  // Tries the bare stamp, then "-1" to "-999", for files set aside within the same second. Errors
  // other than a taken name, such as a missing source, end the search at once.
  for (int n = 0; n < 1000; ++n) {
    fs::path to = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
    int err = rename_no_replace(path, to);
    if (err == 0) {
      sync_dir_of(path);
      return to;
    }
    if (err != EEXIST) return Error{os_error_text(err)};
  }
  return Error{os_error_text(EEXIST)};
}

}  // namespace vdb
