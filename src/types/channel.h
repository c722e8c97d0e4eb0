// An unbounded queue between threads: any number of senders and receivers,
// closed once by a sender to say no more values come. Every member is safe
// from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace vdb {

template <typename T>
class Channel {
 public:
  // Hands `value` to a receiver.
  void send(T value) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      items_.push_back(std::move(value));
    }
    cv_.notify_one();
  }

  // No more values come; receivers waiting on an empty channel get nothing.
  void close() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  // The next value if one waits, without waiting.
  std::optional<T> try_receive() {
    std::lock_guard<std::mutex> lock(mu_);
    return take();
  }

  // Waits for the next value. Only for a channel that is never closed empty.
  T receive() { return *next(); }

  // Waits for the next value; nothing once the channel is closed and empty.
  std::optional<T> next() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return take();
  }

 private:
  std::optional<T> take() {
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace vdb
