// The dispatcher's answering rules and the runtime under it, with commands
// made up for the test so that each rule is seen on its own.
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/core.h"
#include "app/thread_pool.h"
#include "test_support.h"

namespace vdb {
namespace {

// Upper bound on waiting for something that should happen at once; reached
// only when the code under test is broken, so the test fails instead of hanging.
constexpr std::chrono::seconds kStuck(30);

// Jobs that hold their thread until the gate opens, counting how many are
// inside at once.
class Gate {
 public:
  // The wait releases mu_, so further jobs can come in while earlier ones are held. Once the gate
  // is open, a late job finds open_ set and passes without blocking.
  void enter() {
    std::unique_lock<std::mutex> lock(mu_);
    ++inside_;
    ++entered_;
    // Taken before the wait, so the peak counts jobs that are being held as well as those passing
    // through.
    most_ = std::max(most_, inside_);
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
    --inside_;
    ++left_;
    cv_.notify_all();
  }
  // True once `n` jobs have entered.
  bool wait_entered(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    // entered_ only grows, unlike inside_, so the condition still holds if some jobs have already
    // left by the time it is checked.
    return cv_.wait_for(lock, kStuck, [&] { return entered_ >= n; });
  }
  bool wait_left(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kStuck, [&] { return left_ >= n; });
  }
  // The gate never closes again: one call lets through the held jobs and all that come later.
  void open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  int most() {
    std::lock_guard<std::mutex> lock(mu_);
    return most_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0, entered_ = 0, left_ = 0, most_ = 0;
  bool open_ = false;
};

TEST(ThreadPoolTest, BlockedJobsDoNotHoldBackTheOthers) {
  // More than a fixed handful of workers: every job runs at once.
  constexpr int kJobs = 40;
  // Declared outside the pool's scope, so the gate outlives the pool whose jobs hold a reference
  // to it.
  Gate gate;
  {
    ThreadPool pool(64);
    for (int i = 0; i < kJobs; ++i) pool.submit([&] { gate.enter(); });
    // EXPECT and not ASSERT, so that a failure still reaches open() and the held jobs are let go.
    EXPECT_TRUE(gate.wait_entered(kJobs)) << "blocked jobs kept the others queued";
    gate.open();
  }
  // No job can leave before the gate opens, so a peak of 40 means that all 40 were inside
  // together.
  EXPECT_EQ(gate.most(), kJobs);
}

TEST(ThreadPoolTest, NoMoreThanTheCapRunAtOnceAndTheRestFollow) {
  Gate gate;
  {
    ThreadPool pool(3);
    for (int i = 0; i < 7; ++i) pool.submit([&] { gate.enter(); });
    // Three of the seven jobs fill the cap and are held. The other four can enter only as those
    // leave, so wait_left(7) shows that queued jobs are picked up later.
    ASSERT_TRUE(gate.wait_entered(3));
    gate.open();
    EXPECT_TRUE(gate.wait_left(7));
    // The thread count is checked as well as the peak, so a pool that starts extra idle threads
    // would fail too.
    EXPECT_EQ(pool.threads(), 3u);
  }
  EXPECT_EQ(gate.most(), 3);
}

// Every answer a dispatch produced, with the thread it came from.
class Replies {
 public:
  // The returned function holds a plain pointer to this object, so a Replies must live until every
  // dispatch it was given to has answered.
  Reply sink() {
    return [this](bool ok, std::string body) {
      std::lock_guard<std::mutex> lock(mu_);
      // The answer and its thread id are added under one lock, so index i means the same answer in
      // got_ and threads_.
      got_.push_back((ok ? "ok:" : "error:") + body);
      threads_.push_back(std::this_thread::get_id());
      cv_.notify_all();
    };
  }
  bool wait_for(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kStuck, [&] { return got_.size() >= n; });
  }
  std::vector<std::string> got() {
    std::lock_guard<std::mutex> lock(mu_);
    return got_;
  }
  std::thread::id thread(size_t i) {
    std::lock_guard<std::mutex> lock(mu_);
    // at() throws for an answer that has not arrived, so wait for it before asking.
    return threads_.at(i);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> got_;
  std::vector<std::thread::id> threads_;
};

// Members are built in the order they are declared. dispatcher_ comes last because it is given
// state_, host_ and runtime_, and state_ needs the directory of tmp_.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : state_(tmp_.path(), std::move(SecretCipher::from_key(std::string(32, 'k'))).value()),
        runtime_(4),
        dispatcher_(state_, host_, runtime_) {
    dispatcher_.add("echo_quick", RunKind::Quick, [](const Args& a, CallContext&) -> Result<std::string> {
      VDB_TRY(text, a.text("text"));
      return json_answer(text);
    });
    // The arguments are read in the order db, whereClause, limit, and the first bad one ends the
    // handler. With {"db":7,"limit":"x"} the error therefore names db and says nothing of limit.
    dispatcher_.add("page_task", RunKind::Task, [](const Args& a, CallContext&) -> Result<std::string> {
      VDB_TRY(db, a.text("db"));
      VDB_TRY(filter, a.opt_text("whereClause"));
      VDB_TRY(limit, a.integer("limit"));
      // A missing or null whereClause becomes null in the answer, while an empty string stays an
      // empty string.
      return json_answer(Json{db, filter ? Json(*filter) : Json(), limit});
    });
    dispatcher_.add("throws", RunKind::Quick, [](const Args&, CallContext&) -> Result<std::string> {
      throw std::runtime_error("boom");
    });
    dispatcher_.add("throws_task", RunKind::Task, [](const Args&, CallContext&) -> Result<std::string> {
      // An int carries no message, unlike a std::exception, so the answer is the bare "internal
      // error" with no text after it.
      throw 42;
    });
    dispatcher_.add("fails", RunKind::Task, [](const Args&, CallContext&) -> Result<std::string> {
      return Error{"not connected"};
    });
  }

  // The answers of one dispatch, waiting for the first.
  std::vector<std::string> answers(std::string_view name, const char* payload) {
    Replies replies;
    // replies is local and the sink points to it, so the function waits for the answer before it
    // returns. A name that is not registered makes dispatch return false, and there is then
    // nothing to wait for.
    bool handled = dispatcher_.dispatch(name, Json::parse(payload), replies.sink());
    if (!handled) return {"unhandled"};
    EXPECT_TRUE(replies.wait_for(1)) << name;
    // The whole list is returned and not just its first entry, so a second answer that is already
    // there makes the comparison fail.
    return replies.got();
  }

  test::TempDir tmp_;
  test::RecordingHost host_;
  AppState state_;
  ThreadPool runtime_;
  Dispatcher dispatcher_;
};

TEST_F(DispatcherTest, EveryCallIsAnsweredOnceWithJsonOrOneText) {
  struct Case {
    const char* name;
    const char* payload;
    std::vector<std::string> want;
  };
  // The rows also settle how input is read: unknown keys are ignored, the last of two equal keys
  // wins even if the first had the wrong type, and command names match whole and by case, so
  // neither Echo_quick nor echo finds echo_quick.
  const Case cases[] = {
      {"echo_quick", R"({"text":"a\"b","unused":1})", {"ok:\"a\\\"b\""}},
      {"echo_quick", "{}", {"error:invalid args `text` for command `echo_quick`: command echo_quick missing required key text"}},
      {"echo_quick", R"({"text":1,"text":"last"})", {"ok:\"last\""}},
      {"page_task", R"({"db":"d","limit":5})", {"ok:[\"d\",null,5]"}},
      {"page_task", R"({"db":"d","whereClause":null,"limit":5})", {"ok:[\"d\",null,5]"}},
      {"page_task", R"({"db":"","whereClause":"","limit":5})", {"ok:[\"\",\"\",5]"}},
      {"page_task", R"({"db":"d"})",
       {"error:invalid args `limit` for command `page_task`: command page_task missing required key limit"}},
      {"page_task", R"({"db":7,"limit":"x"})",
       {"error:invalid args `db` for command `page_task`: invalid type: integer `7`, expected a string"}},
      {"fails", "{}", {"error:not connected"}},
      {"throws", "{}", {"error:internal error: boom"}},
      {"throws_task", "{}", {"error:internal error"}},
      {"Echo_quick", "{}", {"unhandled"}},
      {"echo", "{}", {"unhandled"}},
  };
  for (const Case& c : cases) EXPECT_EQ(answers(c.name, c.payload), c.want) << c.name << " " << c.payload;
}

TEST_F(DispatcherTest, QuickCommandsAnswerOnTheCallersThreadBeforeReturning) {
  Replies replies;
  ASSERT_TRUE(dispatcher_.dispatch("echo_quick", Json::parse(R"({"text":"x"})"), replies.sink()));
  // There is deliberately no wait before this check. Waiting would also accept an answer given
  // later from another thread.
  ASSERT_EQ(replies.got().size(), 1u) << "answered before dispatch returned";
  EXPECT_EQ(replies.thread(0), std::this_thread::get_id());

  ASSERT_TRUE(dispatcher_.dispatch("page_task", Json::parse(R"({"db":"d","limit":1})"), replies.sink()));
  ASSERT_TRUE(replies.wait_for(2));
  EXPECT_NE(replies.thread(1), std::this_thread::get_id()) << "a task runs on the runtime";
}

TEST_F(DispatcherTest, TasksSentTogetherRunTogetherAndAnswerInAnyOrder) {
  // The first task waits until the second has answered: with tasks run one
  // after another this never finishes.
  std::mutex mu;
  std::condition_variable cv;
  bool second_done = false;
  // The handler refers to this test's local variables, so the test must not end before "first" has
  // answered.
  dispatcher_.add("first", RunKind::Task, [&](const Args&, CallContext&) -> Result<std::string> {
    std::unique_lock<std::mutex> lock(mu);
    // If tasks ran one after another, this wait would run out after kStuck and the answer would be
    // an error, so the test fails instead of hanging.
    if (!cv.wait_for(lock, kStuck, [&] { return second_done; })) return Error{"second never ran"};
    return json_answer("first");
  });
  Replies replies;
  ASSERT_TRUE(dispatcher_.dispatch("first", Json::object(), replies.sink()));
  // "fails" is sent for its answer alone: its sink sets the flag that "first" is waiting for.
  ASSERT_TRUE(dispatcher_.dispatch("fails", Json::object(), [&](bool, std::string) {
    std::lock_guard<std::mutex> lock(mu);
    second_done = true;
    cv.notify_all();
  }));
  ASSERT_TRUE(replies.wait_for(1));
  EXPECT_EQ(replies.got(), std::vector<std::string>{"ok:\"first\""});
}

// Tasks stuck behind the connection slot (as behind a disconnect that waits
// for a long statement) must not keep an unrelated task from running.
TEST(CoreRuntimeTest, ManyBlockedTasksLeaveRoomForOthers) {
  test::TempDir tmp;
  test::RecordingHost host;
  Result<std::unique_ptr<Core>> started = Core::start(tmp.path(), host);
  ASSERT_TRUE(started.ok()) << started.error();
  std::unique_ptr<Core> core = std::move(started).value();

  constexpr size_t kBlocked = 24;
  Replies blocked;
  // Held before the first disconnect is sent. Disconnect needs this mutex, so every one of those
  // tasks stays blocked until the unlock below.
  std::unique_lock<std::mutex> slot(core->state().slot_mu);
  for (size_t i = 0; i < kBlocked; ++i) ASSERT_TRUE(core->dispatch("disconnect", "{}", blocked.sink()));

  Replies other;
  // Only the arrival of an answer counts here, so the null cfg need not lead to a successful
  // connection.
  ASSERT_TRUE(core->dispatch("test_connection", R"({"cfg":null})", other.sink()));
  EXPECT_TRUE(other.wait_for(1)) << "an unrelated task waited for the blocked ones";
  // No disconnect has answered yet, which shows that the 24 tasks really were blocked while the
  // other one ran.
  EXPECT_EQ(blocked.got().size(), 0u);

  // Must come before the wait: as long as this thread holds the mutex, none of the blocked tasks
  // can finish.
  slot.unlock();
  ASSERT_TRUE(blocked.wait_for(kBlocked));
  EXPECT_EQ(blocked.got(), std::vector<std::string>(kBlocked, "ok:null"));
}

}  // namespace
}  // namespace vdb
