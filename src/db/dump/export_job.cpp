/*
 * Runs the dump on the calling thread while a second thread drains its progress queue and calls
 * emit. Closing the channel is what ends that second thread: it takes what is still queued, then
 * receives nothing and returns, so the join can finish. One mutex guards the queue and the closed
 * flag.
 */
#include "db/dump/export_job.h"

#include <thread>

namespace vdb {

bool ProgressThrottle::admit(std::string_view status, Clock::time_point now) {
  // Any admitted message restarts the interval: after a start at 0 ms, an ordinary one at 79 ms is
  // dropped and one at 80 ms passes.
  if (!export_status_always_passes(status) && now - last_ < interval_) return false;
  last_ = now;
  return true;
}

bool export_status_always_passes(std::string_view status) {
  return status == "start" || status == "error" || status == "merging" || status == "finished" ||
         status == "cancelled";
}

void ExportChannel::send(const ExportProgress& p) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    queue_.push_back(p);
  }
  cv_.notify_one();
}

void ExportChannel::close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::optional<ExportProgress> ExportChannel::receive() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  // Woken with an empty queue means closed; messages queued before the close are still handed out
  // first.
  if (queue_.empty()) return std::nullopt;
  ExportProgress p = std::move(queue_.front());
  queue_.pop_front();
  return p;
}

void forward_export_progress(ExportChannel& channel, const std::function<void(const ExportProgress&)>& emit,
                             const std::function<ProgressThrottle::Clock::time_point()>& now) {
  ProgressThrottle throttle(kExportProgressInterval, now());
  while (std::optional<ExportProgress> p = channel.receive()) {
    if (throttle.admit(p->status, now())) emit(*p);
  }
}

Result<ExportResult> run_export(const Pool& pool, const DumpRequest& req, std::atomic<bool>& cancel,
                                const std::function<void(const ExportProgress&)>& emit) {
  cancel.store(false);
  ExportChannel channel;
  // Emitting runs apart from the writer, so a slow page never holds the dump up.
  std::thread forwarder([&] { forward_export_progress(channel, emit, ProgressThrottle::Clock::now); });
  Result<ExportResult> result = Error{"internal error"};
  try {
    result = write_dump(pool, req, cancel, [&](const ExportProgress& p) { channel.send(p); });
  } catch (...) {
    // Unwinding past a joinable thread would call std::terminate, and joining before the close
    // would wait forever.
    channel.close();
    forwarder.join();
    throw;
  }
  channel.close();
  forwarder.join();
  return result;
}

}  // namespace vdb
