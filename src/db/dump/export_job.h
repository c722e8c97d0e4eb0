// An export as the page starts it: the dump writer on the caller's thread, its
// progress handed over a channel to a forwarding thread that thins ordinary
// messages out to one per 80 ms before they reach the page. The throttle is a
// plain value owned by one thread; the channel is safe between threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "db/dump/write_dump.h"

namespace vdb {

// The shortest gap between two ordinary progress messages of an export.
inline constexpr std::chrono::milliseconds kExportProgressInterval{80};

// Decides which progress messages go out: those with a status that always
// passes at once, any other only when `interval` has passed since the last one
// that went out. The first message always passes.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  ProgressThrottle(std::chrono::milliseconds interval, Clock::time_point start)
      : interval_(interval), last_(start - std::chrono::seconds(1)) {}

  // True when the message is to be sent (its time then becomes the last one).
  bool admit(std::string_view status, Clock::time_point now);

 private:
  std::chrono::milliseconds interval_;
  Clock::time_point last_;
};

// True for the statuses an export always lets through: start, error, merging,
// finished and cancelled.
bool export_status_always_passes(std::string_view status);

// Unbounded queue of progress messages from one writer to one reader.
class ExportChannel {
 public:
  void send(const ExportProgress& p);  // never blocks; dropped after close
  void close();
  // The next message, waiting for it; nothing once closed and drained.
  std::optional<ExportProgress> receive();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ExportProgress> queue_;
  bool closed_ = false;
};

// Emits every message of `channel` that the export throttle admits, reading
// the time from `now`, until the channel is closed and drained.
void forward_export_progress(ExportChannel& channel, const std::function<void(const ExportProgress&)>& emit,
                             const std::function<ProgressThrottle::Clock::time_point()>& now);

// Clears `cancel`, runs write_dump with `req`, and returns once every progress
// message has been emitted or dropped. Returns write_dump's result or error.
Result<ExportResult> run_export(const Pool& pool, const DumpRequest& req, std::atomic<bool>& cancel,
                                const std::function<void(const ExportProgress&)>& emit);

}  // namespace vdb
