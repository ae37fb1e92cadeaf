// The bridge between the server thread and the UI thread, with a UI thread of the test's own: a
// job queue installed as the main poster, with no element tree (so the application is "still
// starting"), which a test can hold busy.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "lumo/reactive/posters.hpp"
#include "lumo/script/host.hpp"

namespace lumo::script {
namespace {

namespace steps = protocol::steps;

// The process's one UI thread for these tests: runs posted jobs in order, for the whole process.
class TestUiThread {
 public:
  static TestUiThread& get() {
    static auto* ui = new TestUiThread();
    return *ui;
  }

  void post(reactive::Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      ++posted_;
    }
    changed_.notify_all();
  }
  [[nodiscard]] int posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  // Holds the thread inside a job until release().
  void hold() {
    post([this] {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.wait(lock, [this] { return !held_; });
    });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Waits until every job posted so far has run.
  void settle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !running_; });
  }

 private:
  TestUiThread() {
    std::thread([this] {
      for (;;) {
        reactive::Job job;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [this] { return !jobs_.empty(); });
          job = std::move(jobs_.front());
          jobs_.pop_front();
          running_ = true;
        }
        job();
        {
          std::lock_guard lock(mutex_);
          running_ = false;
        }
        changed_.notify_all();
      }
    }).detach();
    reactive::install_main_poster([this](reactive::Job job) { post(std::move(job)); });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<reactive::Job> jobs_;
  int posted_ = 0;
  bool held_ = false;
  bool running_ = false;
};

BridgeTiming short_timing() {
  BridgeTiming timing;
  timing.default_step_timeout = std::chrono::milliseconds(300);
  timing.main_timeout = std::chrono::milliseconds(300);
  timing.retry_pause = std::chrono::milliseconds(20);
  return timing;
}

TEST(Bridge, MainTimeoutReadsOnlyPositiveFiniteNumbers) {
  struct Case {
    const char* text;
    std::optional<double> secs;
  };
  const Case cases[] = {{nullptr, {}}, {"0", {}},   {"-5", {}},    {"abc", {}},
                        {"inf", {}},   {"nan", {}}, {"1e1", 10.0}, {"2.5", 2.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    EXPECT_EQ(parse_main_timeout(c.text), c.secs);
  }
}

TEST(Bridge, NotReadyIsRetriedUntilTheStepDeadline) {
  TestUiThread& ui = TestUiThread::get();
  ui.settle();
  const int before = ui.posted();
  const Reply reply = run_on_main_thread(steps::WaitIdle{}, short_timing());
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "the app is still starting");
  EXPECT_TRUE(reply.retryable);
  EXPECT_FALSE(reply.main_thread_stalled);
  // Several attempts, each its own job.
  EXPECT_GE(ui.posted() - before, 3);
}

TEST(Bridge, WaitingStepsUseTheirOwnTimeout) {
  TestUiThread& ui = TestUiThread::get();
  ui.settle();
  const auto start = std::chrono::steady_clock::now();
  steps::WaitFor wait{.id = "x", .timeout_secs = 0.6};
  const Reply reply = run_on_main_thread(wait, short_timing());
  EXPECT_EQ(reply.error, "the app is still starting");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
}

TEST(Bridge, StalledUiThreadAnswersAtOnceWithoutRetries) {
  TestUiThread& ui = TestUiThread::get();
  ui.settle();
  ui.hold();
  BridgeTiming timing = short_timing();
  timing.main_timeout = std::chrono::milliseconds(1000);
  const int before = ui.posted();
  const Reply reply = run_on_main_thread(steps::WaitIdle{}, timing);
  EXPECT_FALSE(reply.ok);
  EXPECT_FALSE(reply.retryable);
  EXPECT_TRUE(reply.main_thread_stalled);
  EXPECT_EQ(reply.error,
            "main thread did not respond within 1s — raise LUMO_SCRIPT_MAIN_TIMEOUT_SECS if this "
            "machine is just slow");
  EXPECT_EQ(ui.posted() - before, 1);
  ui.release();
  ui.settle();
}

TEST(Bridge, EachCallTakesOneRequestNumberWhateverItsRetries) {
  TestUiThread::get().settle();
  const std::uint32_t first = next_request_number();
  (void)run_on_main_thread(steps::WaitIdle{}, short_timing());
  EXPECT_EQ(next_request_number(), first + 2);
}

}  // namespace
}  // namespace lumo::script
