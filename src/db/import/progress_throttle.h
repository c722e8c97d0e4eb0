// The throttle of import-progress: start, error, finished and cancelled always
// pass; any other status passes only when 40 ms have gone by since the last
// message that passed. Safe from any thread (one lock, held only to compare
// and set the time).
#pragma once

#include <chrono>
#include <mutex>
#include <string_view>

namespace vdb {

class ImportProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::nanoseconds kInterval{40'000'000};

  // The first message always passes: the last pass lies one second back.
  explicit ImportProgressThrottle(Clock::time_point now) : last_(now - std::chrono::seconds(1)) {}

  // True when a message of `status` at `now` is to be emitted (and records it).
  bool pass(std::string_view status, Clock::time_point now) {
    const bool always = status == "start" || status == "error" || status == "finished" || status == "cancelled";
    std::lock_guard<std::mutex> lock(mu_);
    if (!always && now - last_ < kInterval) return false;
    last_ = now;
    return true;
  }

 private:
  std::mutex mu_;
  Clock::time_point last_;
};

}  // namespace vdb
