// The runtime of the task commands and the long jobs: queued jobs run on
// worker threads. Task bodies block (on a pooled connection, on a server that
// is slow to answer, on a long job), so a fixed handful of workers would let a
// few slow tasks hold every other task back; instead a new worker starts
// whenever a job arrives and none is free, up to a cap, and workers stay for
// reuse. Submit from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vdb {

class ThreadPool {
 public:
  // At most `max_threads` jobs run at once (at least 1); more wait in order.
  explicit ThreadPool(size_t max_threads);
  ~ThreadPool();  // finishes queued jobs, then joins
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `job`; it runs on a free worker, or on a new one while fewer than
  // the cap exist. Never fails: when no thread can be started the job waits
  // for a running worker.
  void submit(std::function<void()> job);

  // Workers started so far.
  size_t threads() const;

 private:
  void work();
  const size_t max_threads_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  size_t idle_ = 0;  // workers waiting for a job
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vdb
