// The two data files: `connections.json` (saved connections, passwords
// sealed) and `settings.json` (settings, AI key sealed). Nothing is cached:
// every call reads or writes the whole file. Safe from any thread: writes
// replace the file atomically, so a reader sees the old or the new list, and
// the saving calls hold a StoreLock, which orders them within the process and
// across copies of the program.
#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "types/records.h"
#include "types/result.h"

namespace vdb {

// The saved connections in file order; empty when the file is missing,
// unreadable, not JSON, or holds any record that does not read.
std::vector<StoredConnection> load_connections(const std::filesystem::path& data_dir);

// Writes the whole list (pretty form). A file that is there but unusable is
// first kept aside as "connections.json.corrupt-<time>". Fails with the
// system's error text; the old file is then untouched.
Status save_connections(const std::filesystem::path& data_dir, const std::vector<StoredConnection>& list);

// The settings; all nine defaults when the file is missing, unreadable, not
// JSON, or any member has the wrong type.
AppSettings load_settings(const std::filesystem::path& data_dir);

// Writes the settings (pretty form), keeping an unusable old file aside as
// save_connections does. Fails with the system's error text.
Status save_settings(const std::filesystem::path& data_dir, const AppSettings& settings);

// The first saved connection named exactly `name`, its password opened (empty
// when it cannot be opened). Fails only with "connection `NAME` not found".
Result<ConnectionConfig> find_saved_connection(const AppState& state, std::string_view name);

// Holds both data files for one read-change-write, against the other
// commands of this process and against other copies of the program on the
// same data directory: a mutex, then an exclusive flock on ".stores.lock"
// beside the files (made when missing). Without a lock file (the directory
// cannot be made) only the mutex is held; the save then fails on its own.
class StoreLock {
 public:
  explicit StoreLock(const std::filesystem::path& data_dir);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  std::unique_lock<std::mutex> in_process_;
  int fd_ = -1;
};

// At start: removes the temporary files that a save or the key file's
// creation left behind when the program was killed mid-way. Only the
// program's own names (".connections.json.tmp-PID-N" and the like) go, and
// only those whose writer process is gone or that are over an hour old;
// taken under the StoreLock, so no save of another copy is under way.
void remove_stale_temp_files(const std::filesystem::path& data_dir);

}  // namespace vdb
