// Whole-file reads and crash-safe whole-file writes for the data directory
// (key file and the two stores). Stateless; safe from any thread, but two
// writers of one file must be ordered by the caller.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "types/result.h"

namespace vdb {

// The system's description of error number `err`: "<message> (os error N)".
std::string os_error_text(int err);

// Creates `dir` and every missing parent, each new one readable by the owner
// only (0700). Existing directories keep their mode. Fails with the system's
// text for the first folder that could not be made; callers that go on
// regardless may ignore it, since the reads and writes that follow report
// their own errors.
Status create_private_dirs(const std::filesystem::path& dir);

// The outcome of reading a whole file: missing, or its bytes.
struct FileRead {
  bool missing = false;
  std::string bytes;
};

// Reads the whole file at `path`. A missing file (or a missing directory on
// the way to it) is not an error; any other
// failure gives os_error_text.
Result<FileRead> read_whole_file(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes` so that a reader sees either the
// old or the new content, never a part: writes a temporary file (mode 0600)
// in the same directory, flushes it to disk and renames it over `path`.
// On failure the old file is untouched and the error is os_error_text.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// The process id in `file_name` when it is the name of a temporary file
// that replace_file or create_file_once made for a file named `target`
// (".TARGET.tmp-PID-N"); nothing for any other name.
std::optional<pid_t> temp_file_writer(std::string_view file_name, std::string_view target);

// Creates the file at `path` holding `bytes` (mode 0600) only if no file is
// there, atomically: true when created, false when a file already existed
// (which is left untouched). Fails with os_error_text.
Result<bool> create_file_once(const std::filesystem::path& path, std::string_view bytes);

// The local time of `when` as "%Y%m%d_%H%M%S", the stamp in the names of
// set-aside data files and failure logs.
std::string local_stamp(std::time_t when);

// Renames the file at `path` to "<path>.corrupt-<local time %Y%m%d_%H%M%S>"
// (with "-N" added when that name is taken), never replacing another file.
// Returns the new path or os_error_text.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path);

}  // namespace vdb
