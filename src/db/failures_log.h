// The failures log of one long job (export, import, or a phase of the sync): a
// text file in the data directory's logs folder that lists what failed. It is
// created on the first entry, so a job without failures leaves no file. One
// log belongs to one task; not safe to share between threads.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vdb {

class FailureLog {
 public:
  // A log of `kind` ("export" or "import") under `directory`, headed by
  // `title`. `clock` gives the time that names the file (tests inject one).
  FailureLog(std::filesystem::path directory, std::string title, std::string kind,
             std::function<std::time_t()> clock = [] { return std::time(nullptr); });
  ~FailureLog();
  FailureLog(const FailureLog&) = delete;
  FailureLog& operator=(const FailureLog&) = delete;

  // The full path of the file once it exists (UTF-8, ill-formed bytes as
  // U+FFFD); absent while nothing has been written.
  const std::optional<std::string>& path() const { return path_; }

 private:
  friend void append_failure_log(FailureLog& log, std::string_view entry);

  std::filesystem::path directory_;
  std::string title_;
  std::string kind_;
  std::function<std::time_t()> clock_;
  int fd_ = -1;
  std::optional<std::string> path_;
};

// Appends `entry` and a line feed to `log`, first creating the file (mode
// 0600, never replacing an existing file: a name taken in the same second gets
// "-2", "-3", ...) with the title and a blank line. When the file cannot be
// created the entry is dropped and the next entry tries again. Never fails
// towards the caller.
void append_failure_log(FailureLog& log, std::string_view entry);

// The title of an export job's log.
std::string export_failure_title(std::string_view database, std::string_view dump_path);

// The title of an import job's log.
std::string import_failure_title(std::string_view script_path);

}  // namespace vdb
