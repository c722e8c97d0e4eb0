// Work handed to the main loop from worker threads runs on the main thread, in
// the order it was handed over, whether or not the loop is iterating just then.
#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "shell/main_loop.h"

namespace vdb::shell {
namespace {

// Iterates the default context until `done` or a generous guard against hangs.
template <typename Done>
bool pump(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

TEST(MainLoop, WorkerHandOffRunsOnTheMainThreadInOrder) {
  const std::thread::id main_thread = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;
  std::vector<int> order;
  // The main thread is not iterating while the worker hands work over: the
  // main context is free for the taking, yet nothing may run on the worker.
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      run_on_main_loop([&, i] {
        ran_on.push_back(std::this_thread::get_id());
        order.push_back(i);
      });
    }
  });
  worker.join();
  EXPECT_TRUE(order.empty()) << "ran before the main loop was iterated";
  ASSERT_TRUE(pump([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (const std::thread::id& id : ran_on) EXPECT_EQ(id, main_thread);
}

TEST(MainLoop, InsideTheLoopWorkRunsAtOnce) {
  bool inner_ran = false;
  bool outer_ran = false;
  // Queued from outside, then run by the loop; the nested call runs in place.
  run_on_main_loop([&] {
    run_on_main_loop([&] { inner_ran = true; });
    EXPECT_TRUE(inner_ran);
    outer_ran = true;
  });
  ASSERT_TRUE(pump([&] { return outer_ran; }));
}

}  // namespace
}  // namespace vdb::shell
