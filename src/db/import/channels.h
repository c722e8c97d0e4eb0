// The import's plumbing between threads: the bounded statement queue from the
// reader, the unbounded result channels (Channel) from the worker tasks, a
// wake-up for waiting on several of them, per-sender credits, and one-time
// completion signals. Every member is safe from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "db/import/script_item.h"
#include "types/channel.h"

namespace vdb {

// The statement queue: one sending thread (the reader), one receiver.
class StatementQueue : public ScriptQueue {
 public:
  explicit StatementQueue(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Waits while full; false once the receiver has closed (the item is dropped).
  bool send(ScriptItem item) override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return receiver_closed_ || items_.size() < capacity_; });
    if (receiver_closed_) return false;
    items_.push_back(std::move(item));
    cv_.notify_all();
    return true;
  }

  // The sender is done: receive() answers none once the queue is empty.
  void close_sender() {
    std::lock_guard<std::mutex> lock(mu_);
    sender_closed_ = true;
    cv_.notify_all();
  }

  // The receiver is done: queued items are dropped and every send fails.
  void close_receiver() {
    std::lock_guard<std::mutex> lock(mu_);
    receiver_closed_ = true;
    items_.clear();
    cv_.notify_all();
  }

  // The next item if one is queued, without waiting.
  std::optional<ScriptItem> try_receive() {
    std::lock_guard<std::mutex> lock(mu_);
    if (items_.empty()) return std::nullopt;
    ScriptItem item = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return item;
  }

  // The next item, waiting for one; none when the sender has closed and nothing is left.
  std::optional<ScriptItem> receive() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !items_.empty() || sender_closed_; });
    if (items_.empty()) return std::nullopt;
    ScriptItem item = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return item;
  }

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ScriptItem> items_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

// A change counter that a waiting thread sleeps on: senders of any kind bump
// it after handing something over, so one thread can wait for whichever of
// several channels gets something first.
class Wakeup {
 public:
  // The count now; pass it to wait_past after finding every channel empty.
  uint64_t seen() const {
    std::lock_guard<std::mutex> lock(mu_);
    return count_;
  }
  void bump() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++count_;
    }
    cv_.notify_all();
  }
  // Waits until something was handed over since `seen`.
  void wait_past(uint64_t seen) const {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return count_ != seen; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  uint64_t count_ = 0;
};

// How many items one sender may have handed over and not yet seen used: the
// sender takes one before each item and waits while none is left; the
// receiver gives it back once the item is used. After close() nothing waits.
class Credits {
 public:
  explicit Credits(size_t n) : left_(n) {}
  // False once closed.
  bool take() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return closed_ || left_ > 0; });
    if (closed_) return false;
    --left_;
    return true;
  }
  void give_back() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++left_;
    }
    cv_.notify_all();
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t left_;
  bool closed_ = false;
};

// A one-time signal: completed once, awaited by any number of copies before or after.
class CompletionSignal {
 public:
  CompletionSignal() : state_(std::make_shared<State>()) {}
  void complete() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->done = true;
    state_->cv.notify_all();
  }
  void wait() const {
    std::unique_lock<std::mutex> lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->done; });
  }
  bool done() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->done;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vdb
