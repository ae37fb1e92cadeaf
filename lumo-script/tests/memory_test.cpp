// The memory report's sentence and limit, and the memory watch's sampler: its cadence, its stop
// and its end when the connection no longer takes lines.
#include "memory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/script/host.hpp"
#include "memory_watch.hpp"
#include "script_driver.hpp"

namespace lumo::script {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each case feeds memory_report_for a byte count and a limit, either of which may be absent. The
// comparison is strict: 100000000 bytes against a limit of 100000000 passes and 100000001 fails,
// though both counts print as 100.00 MB. An absent count fails with or without a limit.
TEST(MemoryReport, SentenceLimitAndData) {
  struct Case {
    std::optional<std::uint64_t> bytes;
    std::optional<std::uint64_t> limit;
    const char* message;
    // nullopt marks a case that must succeed, since the loop derives the expected ok from this
    // field. Otherwise it is the message followed by the reason.
    std::optional<std::string> error;
  };
  const std::string big = "Memory usage: 123.46 MB (123456789 bytes) [resident_set]";
  const std::string limit = "; limit 100.00 MB (100000000 bytes)";
  const Case cases[] = {
      {123456789, std::nullopt, "Memory usage: 123.46 MB (123456789 bytes) [resident_set]",
       std::nullopt},
      {123456789, 100000000,
       "Memory usage: 123.46 MB (123456789 bytes) [resident_set]; limit 100.00 MB (100000000 "
       "bytes)",
       big + limit + "; exceeds limit"},
      {100000000, 100000000,
       "Memory usage: 100.00 MB (100000000 bytes) [resident_set]; limit 100.00 MB (100000000 "
       "bytes)",
       std::nullopt},
      {100000001, 100000000,
       "Memory usage: 100.00 MB (100000001 bytes) [resident_set]; limit 100.00 MB (100000000 "
       "bytes)",
       "Memory usage: 100.00 MB (100000001 bytes) [resident_set]; limit 100.00 MB (100000000 "
       "bytes); exceeds limit"},
      {1500000, std::nullopt, "Memory usage: 1.50 MB (1500000 bytes) [resident_set]", std::nullopt},
      {std::nullopt, std::nullopt, "Memory usage: unavailable [resident_set]",
       "Memory usage: unavailable [resident_set]; cannot measure current app memory"},
      {std::nullopt, 5000, "Memory usage: unavailable [resident_set]; limit 0.01 MB (5000 bytes)",
       "Memory usage: unavailable [resident_set]; limit 0.01 MB (5000 bytes); cannot measure "
       "current app memory"},
  };
  // The data is required in failing replies too. Absent values must appear as JSON null, not as
  // missing keys, and the size check of 4 keeps out further keys.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Reply reply = memory_report_for(c.bytes, c.limit);
    EXPECT_EQ(reply.ok, !c.error.has_value());
    EXPECT_EQ(reply.error, c.error);
    EXPECT_FALSE(reply.retryable);
    ASSERT_TRUE(reply.data);
    const nlohmann::json& data = *reply.data;
    EXPECT_EQ(data.at("bytes"), c.bytes ? nlohmann::json(*c.bytes) : nlohmann::json(nullptr));
    EXPECT_EQ(data.at("limit_bytes"), c.limit ? nlohmann::json(*c.limit) : nlohmann::json(nullptr));
    EXPECT_EQ(data.at("message"), c.message);
    EXPECT_EQ(data.at("metric"), "resident_set");
    EXPECT_EQ(data.size(), 4U);
  }
}

// The two limits make the outcome independent of the machine: 1 << 50 is 1125899906842624 bytes,
// far above what this process holds, and one byte is below it.
TEST(MemoryReport, MeasuresThisProcess) {
  const Reply fits = memory_report(std::uint64_t{1} << 50);
  // Stops here on failure because the next line dereferences the reply's data.
  ASSERT_TRUE(fits.ok) << fits.error.value_or("");
  const std::uint64_t bytes = fits.data->at("bytes").get<std::uint64_t>();
  EXPECT_GT(bytes, 1'000'000U) << "a test program holds more than a megabyte";
  const Reply over = memory_report(1);
  EXPECT_FALSE(over.ok);
  EXPECT_TRUE(over.error->ends_with("; exceeds limit")) << *over.error;
}

// The same report reached through a parsed step. The limit may be text with a decimal unit, so
// "1T" becomes 1000000000000, or a bare number of bytes, so 1 prints as 0.00 MB.
TEST(MemoryReport, IsTheExecutorsMemoryUsageStep) {
  const auto within = Step::from_json_text(R"({"op":"memory_usage","fail_if_above":"1T"})");
  ASSERT_TRUE(within) << within.error();
  const Reply fits = execute_step(*within, 1);
  EXPECT_TRUE(fits.ok) << fits.error.value_or("");
  EXPECT_EQ(fits.data->at("limit_bytes"), 1'000'000'000'000U);
  const auto tiny = Step::from_json_text(R"({"op":"memory_usage","fail_if_above":1})");
  ASSERT_TRUE(tiny) << tiny.error();
  const Reply over = execute_step(*tiny, 2);
  EXPECT_FALSE(over.ok);
  EXPECT_TRUE(over.error->ends_with("; limit 0.00 MB (1 bytes); exceeds limit")) << *over.error;
}

// A connection writer that keeps its lines with their times and can stop taking them.
class RecordingSink final : public LineSink {
 public:
  // The default of SIZE_MAX means that no line is refused; a smaller value refuses every write
  // once that many lines are kept.
  explicit RecordingSink(std::size_t accepted = SIZE_MAX) : accepted_(accepted) {}

  bool write_line(std::string_view line) override {
    std::lock_guard lock(mutex_);
    // Counted before the refusal check, so that a test can wait for a write that was turned down.
    // With one accepted line, two writes give two attempts and one kept line.
    ++attempts_;
    // Refused lines are not stored, so lines_ stops growing at accepted_ and the refusal is
    // permanent.
    if (lines_.size() >= accepted_) {
      changed_.notify_all();
      return false;
    }
    lines_.emplace_back(line);
    // Taken under the same lock as the line, so times_[i] always belongs to lines_[i].
    times_.push_back(Clock::now());
    changed_.notify_all();
    return true;
  }

  // Waits (at most a generous while, for loaded machines) until `n` writes were attempted.
  bool wait_for_attempts(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate looks at the count itself, so writes made before the wait began are included
    // and spurious wakeups are not mistaken for progress. The result is false if the count is
    // still short after 30 seconds.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return attempts_ >= n; });
  }
  std::size_t attempts() {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while further lines are being
    // added.
    return lines_;
  }
  std::vector<Clock::time_point> times() {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  // Guards attempts_, lines_ and times_, which are written by whichever thread calls write_line
  // and read by the test's thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t accepted_;
  std::size_t attempts_ = 0;
  std::vector<std::string> lines_;
  std::vector<Clock::time_point> times_;
};

// A failed ASSERT only leaves this helper, which avoids parsing a broken line; the calling test
// goes on.
void expect_sample_line(const std::string& line) {
  ASSERT_TRUE(line.ends_with("\n")) << line;
  // Compared as text because the order of the keys is part of the check, and parsing would lose
  // it.
  EXPECT_TRUE(line.starts_with(R"({"ok":true,"retryable":false,"screenshot_unsupported":false,)"
                               R"("memory_sample":{"bytes":)"))
      << line;
  const auto json = nlohmann::json::parse(line);
  EXPECT_GT(json.at("memory_sample").at("bytes").get<std::uint64_t>(), 0U);
  EXPECT_EQ(json.at("memory_sample").at("metric"), "resident_set");
}

TEST(MemoryWatch, FirstSampleAtOnceAndOneMoreWhenStopped) {
  const auto sink = std::make_shared<RecordingSink>();
  // An interval of 60000 ms is far longer than the test takes, so the second line can come only
  // from the stop and not from the cadence.
  MemoryWatchHandle watch = start_memory_watch(sink, 60000);
  EXPECT_EQ(sink->lines().size(), 1U) << "the first sample is written before the start returns";
  watch.stop_and_wait();
  const auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 2U) << "stopping writes exactly one last sample";
  for (const std::string& line : lines) expect_sample_line(line);
}

TEST(MemoryWatch, SamplesEveryIntervalUntilStopped) {
  const auto sink = std::make_shared<RecordingSink>();
  MemoryWatchHandle watch = start_memory_watch(sink, 100);
  // Four attempts while running plus the last sample from the stop give the minimum of five times
  // checked below.
  ASSERT_TRUE(sink->wait_for_attempts(4));
  watch.stop_and_wait();
  const std::size_t after_stop = sink->attempts();
  const auto times = sink->times();
  ASSERT_GE(times.size(), 5U);
  // Spaced by at least the interval: the wait starts after the previous line was written. The
  // last line came from the stop and may follow sooner.
  for (std::size_t i = 1; i + 1 < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], milliseconds(100))
        << "between samples " << i - 1 << " and " << i;
  }
  for (const std::string& line : sink->lines()) expect_sample_line(line);
  EXPECT_EQ(sink->attempts(), after_stop) << "the sampler has ended";
}

TEST(MemoryWatch, EndsWhenALineCannotBeWritten) {
  // The first sample goes out; the peer is gone for the second.
  const auto sink = std::make_shared<RecordingSink>(1);
  MemoryWatchHandle watch = start_memory_watch(sink, 100);
  // Waits for the refused second write. A sampler still alive at the stop would add its last
  // sample and make the count 3.
  ASSERT_TRUE(sink->wait_for_attempts(2));
  watch.stop_and_wait();
  EXPECT_EQ(sink->attempts(), 2U) << "an ended sampler writes nothing more when stopped";
}

// The attempt count tells how many watches were stopped and started: each start adds one line, and
// each stop of a running watch adds one more.
TEST(MemoryWatch, SlotStopsTheOldWatchBeforeStartingANewOne) {
  const auto sink = std::make_shared<RecordingSink>();
  {
    MemoryWatchSlot slot(sink);
    slot.set_interval(0);
    EXPECT_EQ(sink->attempts(), 0U) << "stopping nothing writes nothing";
    EXPECT_FALSE(slot.running());
    slot.set_interval(60000);
    EXPECT_EQ(sink->attempts(), 1U);
    // Replacing a running watch adds two lines, taking the count from 1 to 3.
    slot.set_interval(30000);
    EXPECT_EQ(sink->attempts(), 3U) << "the old watch's last sample, then the new one's first";
    EXPECT_TRUE(slot.running());
    slot.set_interval(0);
    EXPECT_EQ(sink->attempts(), 4U);
    EXPECT_FALSE(slot.running());
    // This start is the fifth attempt. Destroying the slot at the end of the block stops the watch
    // and makes the sixth.
    slot.set_interval(60000);
  }
  EXPECT_EQ(sink->attempts(), 6U) << "the connection's end stops the watch with a last sample";
}

TEST(MemoryWatch, ServerChecksTheIntervalAndDrivesTheSlot) {
  ServerConfig config;
  config.token = "tok";
  const auto sink = std::make_shared<RecordingSink>();
  MemoryWatchSlot slot(sink);
  const auto request = [](std::uint64_t interval) {
    // Doubled braces are literal braces in the format string; only the inner pair takes the
    // interval.
    return lumo::format(R"({{"token":"tok","step":{{"op":"memory_watch","interval_ms":{}}}}})",
                        interval);
  };
  bool ran = false;
  const StepRunner runner = [&](const Step&) {
    ran = true;
    return Reply::success();
  };
  struct Case {
    std::uint64_t interval;
    bool ok;
    // Counted from the start of the test, not per case, because all cases share one slot and one
    // sink. Their order therefore matters.
    std::size_t lines_after;
  };
  const Case cases[] = {
      {99, false, 0},   {60001, false, 0}, {1, false, 0}, {100, true, 1},
      {60000, true, 3}, {0, true, 4},      {0, true, 4},  {1000000, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    const Reply reply = answer_line(request(c.interval), config, runner, &slot);
    EXPECT_EQ(reply.ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(reply.error, "memory_watch interval must be 0 or 100..60000 ms");
    }
    EXPECT_EQ(sink->attempts(), c.lines_after);
  }
  EXPECT_FALSE(ran) << "memory_watch never reaches the step runner";
  // The interval is a valid one, so only the token can cause the refusal. The cases above left the
  // slot stopped, so running() would reveal a watch started in spite of it.
  const Reply wrong_token = answer_line(
      R"({"token":"nope","step":{"op":"memory_watch","interval_ms":100}})", config, runner, &slot);
  EXPECT_EQ(wrong_token.error, "bad token");
  EXPECT_FALSE(slot.running());
}

// A server on its own thread at a port the system picks; it runs for the rest of the process.
std::uint16_t start_watch_server() {
  ServerConfig config;
  config.token = "tok";
  config.first_bind_delay = milliseconds(0);
  // Shared because the detached thread goes on holding it after this function has returned.
  auto bound = std::make_shared<std::promise<std::uint16_t>>();
  std::future<std::uint16_t> port = bound->get_future();
  std::thread([config = std::move(config), bound] {
    // The callback fulfils the promise, which can be done only once, so it must report a single
    // port.
    serve_script_connections(
        config, [](const Step&) { return Reply::success(); },
        [bound](std::uint16_t p) { bound->set_value(p); });
  }).detach();
  // Blocks until the server has reported its port; before that there is no number to connect to.
  return port.get();
}

bool is_sample(const std::optional<std::string>& line) {
  // No line at all counts as no sample, which ends the draining loop below when the connection
  // goes quiet or closes.
  return line && line->find(R"("memory_sample":{"bytes":)") != std::string::npos;
}

TEST(MemoryWatch, SamplesArriveOverTheConnectionBetweenReplies) {
  const std::uint16_t port = start_watch_server();
  const auto watch = [](std::uint64_t interval) {
    return lumo::format(R"({{"token":"tok","step":{{"op":"memory_watch","interval_ms":{}}}}})",
                        interval) +
           "\n";
  };
  const std::string ok = R"({"ok":true,"retryable":false,"screenshot_unsupported":false})";
  {
    // Lives in its own block so that the connection closes at the closing brace, before the next
    // client connects.
    std::optional<testing::LineClient> client = testing::LineClient::connect(port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send_raw(watch(100)));
    EXPECT_TRUE(is_sample(client->read_line())) << "the first sample comes before the reply";
    EXPECT_EQ(client->read_line(), ok);
    EXPECT_TRUE(is_sample(client->read_line()));
    EXPECT_TRUE(is_sample(client->read_line()));
    // Stopping: whatever samples were on their way, then the reply, then nothing more.
    ASSERT_TRUE(client->send_raw(watch(0)));
    std::optional<std::string> line = client->read_line();
    int samples = 0;
    // How many samples cross the stop request on the way is a matter of timing, so they are
    // counted and not fixed. The first other line must be the reply.
    while (is_sample(line)) {
      ++samples;
      line = client->read_line();
    }
    EXPECT_GE(samples, 1) << "the stopped watch writes its last sample";
    EXPECT_EQ(line, ok);
    // 300 ms covers three intervals of the stopped watch, long enough for a surviving one to show
    // itself.
    EXPECT_FALSE(client->read_line(milliseconds(300))) << "no sample after the stop's reply";
    // A watch left running when the client goes away ends with the connection.
    ASSERT_TRUE(client->send_raw(watch(100)));
    EXPECT_TRUE(is_sample(client->read_line()));
    EXPECT_EQ(client->read_line(), ok);
  }
  std::optional<testing::LineClient> next = testing::LineClient::connect(port);
  ASSERT_TRUE(next);
  ASSERT_TRUE(next->send_raw(R"({"token":"tok","step":{"op":"wait_idle"}})" + std::string("\n")));
  EXPECT_EQ(next->read_line(), ok) << "the next client is served once the first has gone";
}

}  // namespace
}  // namespace lumo::script
