/*
 * Reads and writes the two JSON data files whole and guards changes to them. Loading turns every
 * failure into an empty list or default settings; saving therefore first moves an unusable file
 * aside, then replaces it. The load and save functions take no lock themselves: a caller that
 * changes data holds one StoreLock across both. Start-up cleanup takes the same lock.
 */
#include "app/stores.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>

#include "types/file_io.h"

namespace vdb {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConnectionsFile = "connections.json";
constexpr const char* kSettingsFile = "settings.json";

// Before a data file is replaced: a file that is there but does not read
// (damaged, or edited by hand into something invalid) is moved aside, so the
// user's saved content survives the save that would otherwise overwrite it.
template <typename T>
Status keep_unusable_aside(const fs::path& path, Result<T> (*read_text)(std::string_view)) {
  // A missing file or one that reads well needs nothing. Both a failed read and content that does
  // not parse fall through to the move.
  Result<FileRead> current = read_whole_file(path);
  if (current.ok()) {
    if (current->missing) return {};
    if (read_text(current->bytes).ok()) return {};
  }
  Result<fs::path> moved = keep_aside(path);
  // A failed move ends the save, so the old content is not overwritten.
  if (!moved.ok()) return moved.take_error();
  return {};
}

Status save_file(const fs::path& data_dir, const char* name, const std::string& text,
                 Status (*keep_aside_if_unusable)(const fs::path&)) {
  (void)create_private_dirs(data_dir);  // the write below reports the failure
  const fs::path path = data_dir / name;
  if (Status s = keep_aside_if_unusable(path); !s.ok()) return s;
  return replace_file(path, text);
}

}  // namespace

namespace {

// One mutex for the whole process, whatever the data directory. It is not recursive: a thread that
// already holds a StoreLock must not make another.
std::mutex& store_mutex() {
  static std::mutex mu;
  return mu;
}

constexpr const char* kLockFile = ".stores.lock";

}  // namespace

StoreLock::StoreLock(const fs::path& data_dir) : in_process_(store_mutex()) {
  (void)create_private_dirs(data_dir);
  // O_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise hold the
  // flock after this process closed its copy.
  fd_ = ::open((data_dir / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    // A signal only interrupts the wait, so it is retried. Any other error gives up the file lock
    // and leaves just the mutex.
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

StoreLock::~StoreLock() {
  // Closing the descriptor releases the flock.
  if (fd_ >= 0) ::close(fd_);
}

void remove_stale_temp_files(const fs::path& data_dir) {
  StoreLock lock(data_dir);
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::error_code ec;
  // With the error code overload, a directory that cannot be opened gives an empty loop instead of
  // an exception.
  for (const fs::directory_entry& e : fs::directory_iterator(data_dir, ec)) {
    const std::string name = e.path().filename().string();
    std::optional<pid_t> writer;
    // Stops at the first target whose temporary name pattern fits; a name that fits none leaves
    // `writer` empty and the file is skipped.
    for (const char* target : {kConnectionsFile, kSettingsFile, "key.bin"}) {
      if (!writer) writer = temp_file_writer(name, target);
    }
    if (!writer || !e.is_regular_file(ec)) continue;
    // Signal 0 sends nothing and only tests for the process. Only ESRCH counts as gone; a process
    // of another user gives EPERM and counts as running.
    const bool writer_gone = ::kill(*writer, 0) != 0 && errno == ESRCH;
    const auto written = e.last_write_time(ec);
    // The age rule covers a process number taken over by another program: with that number in use,
    // a file 61 minutes old goes and one of 59 minutes stays.
    if (writer_gone || (!ec && written < hour_ago)) fs::remove(e.path(), ec);
  }
}

std::vector<StoredConnection> load_connections(const fs::path& data_dir) {
  Result<FileRead> file = read_whole_file(data_dir / kConnectionsFile);
  if (!file.ok() || file->missing) return {};
  Result<std::vector<StoredConnection>> list = read_stored_connections_text(file->bytes);
  if (!list.ok()) return {};
  return std::move(list).value();
}

Status save_connections(const fs::path& data_dir, const std::vector<StoredConnection>& list) {
  // The lambda captures nothing, so it converts to the plain function pointer save_file takes
  // while fixing the record type and its reader.
  return save_file(data_dir, kConnectionsFile, to_pretty(to_json(list)), [](const fs::path& p) {
    return keep_unusable_aside<std::vector<StoredConnection>>(p, &read_stored_connections_text);
  });
}

AppSettings load_settings(const fs::path& data_dir) {
  Result<FileRead> file = read_whole_file(data_dir / kSettingsFile);
  if (!file.ok() || file->missing) return AppSettings{};
  Result<AppSettings> settings = read_app_settings_text(file->bytes);
  if (!settings.ok()) return AppSettings{};
  return std::move(settings).value();
}

Status save_settings(const fs::path& data_dir, const AppSettings& settings) {
  return save_file(data_dir, kSettingsFile, to_pretty(to_json(settings)), [](const fs::path& p) {
    return keep_unusable_aside<AppSettings>(p, &read_app_settings_text);
  });
}

Result<ConnectionConfig> find_saved_connection(const AppState& state, std::string_view name) {
  for (const StoredConnection& s : load_connections(state.data_dir)) {
    if (s.name != name) continue;
    // Unlike the AI key in get_settings, a password that does not open is not passed on as stored;
    // it becomes empty.
    Result<std::string> password = state.cipher.decrypt_secret(s.passwordEnc);
    return ConnectionConfig{s.name, s.host, s.port, s.user, password.ok() ? std::move(password).value() : "",
                            s.defaultDb};
  }
  return Error{"connection `" + std::string(name) + "` not found"};
}

}  // namespace vdb
