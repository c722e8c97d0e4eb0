#include "app/thread_pool.h"

#include <system_error>

namespace vdb {

ThreadPool::ThreadPool(size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {
  // One worker from the start, so a job always has a thread to run it even
  // when the system refuses to start more later.
  workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void ThreadPool::submit(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mu_);
  jobs_.push_back(std::move(job));
  if (!stopping_ && jobs_.size() > idle_ && workers_.size() < max_threads_) {
    try {
      workers_.emplace_back([this] { work(); });
      return;
    } catch (const std::system_error&) {
      // Out of threads: the job waits for one of the running workers.
    }
  }
  cv_.notify_one();
}

size_t ThreadPool::threads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return workers_.size();
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace vdb
