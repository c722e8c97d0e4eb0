#include "db/failures_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "types/file_io.h"
#include "types/utf8.h"

namespace vdb {

namespace fs = std::filesystem;

namespace {

// Writes all of `bytes` straight to the file, so that what was appended is on
// disk even when the job ends abnormally. Errors are ignored by design.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

FailureLog::FailureLog(fs::path directory, std::string title, std::string kind, std::function<std::time_t()> clock)
    : directory_(std::move(directory)), title_(std::move(title)), kind_(std::move(kind)), clock_(std::move(clock)) {}

FailureLog::~FailureLog() {
  if (fd_ >= 0) ::close(fd_);
}

void append_failure_log(FailureLog& log, std::string_view entry) {
  if (log.fd_ < 0) {
    const std::string base = log.kind_ + "-failures-" + local_stamp(log.clock_());
    (void)create_private_dirs(log.directory_);
    // Two jobs whose first failures fall in the same second would share a
    // name: create exclusively and move on to the next free name.
    for (int n = 1; n <= 1000 && log.fd_ < 0; ++n) {
      fs::path file = log.directory_ / (n == 1 ? base + ".log" : base + "-" + std::to_string(n) + ".log");
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0600);
      if (fd >= 0) {
        log.fd_ = fd;
        std::string shown;
        append_utf8_lossy(shown, file.string());
        log.path_ = std::move(shown);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (log.fd_ < 0) return;
    write_all(log.fd_, log.title_ + "\n\n");
  }
  std::string block(entry);
  block += '\n';
  write_all(log.fd_, block);
}

std::string export_failure_title(std::string_view database, std::string_view dump_path) {
  return "Export failures \xC2\xB7 database: " + std::string(database) + " \xC2\xB7 file: " + std::string(dump_path) +
         "\n-- only failed objects are recorded below --";
}

std::string import_failure_title(std::string_view script_path) {
  return "Import failures \xC2\xB7 file: " + std::string(script_path) +
         "\n-- only failed statements are recorded below --";
}

}  // namespace vdb
