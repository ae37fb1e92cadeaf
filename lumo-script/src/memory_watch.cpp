// The memory watch's sampler thread and its stop channel.
#include "memory_watch.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "lumo/core/app/lifecycle.hpp"
#include "lumo/script/host.hpp"
#include "memory.hpp"

namespace lumo::script {

// Carries nothing but "stop"; the sampler's wait on it is also its timer. Closing the sending end
// without a message (a handle dropped) counts as a stop as well.
struct StopChannel {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopped = false;

  void send() {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    wake.notify_all();
  }

  // True when the wait ended with the stop message, false when the interval passed.
  bool wait(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex);
    return wake.wait_for(lock, interval, [&] { return stopped; });
  }
};

namespace {

void memory_watch_loop(std::shared_ptr<StopChannel> stop, std::shared_ptr<LineSink> writer,
                       std::uint64_t interval_ms) {
  const std::chrono::milliseconds interval(interval_ms);
  for (;;) {
    const bool stopped = stop->wait(interval);
    if (!sample_resident_set(*writer) || stopped) return;
  }
}

}  // namespace

bool sample_resident_set(LineSink& writer) {
  const Reply reply = Reply::sample(protocol::MemorySample{
      .bytes = core::memory_profile::resident_bytes(), .metric = kResidentSetMetric});
  return writer.write_line(reply.to_line());
}

MemoryWatchHandle::MemoryWatchHandle(std::shared_ptr<StopChannel> stop, std::thread sampler)
    : stop_(std::move(stop)), sampler_(std::move(sampler)) {}

MemoryWatchHandle::MemoryWatchHandle(MemoryWatchHandle&&) noexcept = default;

MemoryWatchHandle& MemoryWatchHandle::operator=(MemoryWatchHandle&& other) noexcept {
  if (this != &other) {
    stop_and_wait();
    stop_ = std::move(other.stop_);
    sampler_ = std::move(other.sampler_);
  }
  return *this;
}

MemoryWatchHandle::~MemoryWatchHandle() {
  stop_and_wait();
}

void MemoryWatchHandle::stop_and_wait() {
  if (stop_) stop_->send();
  if (sampler_.joinable()) sampler_.join();
  stop_.reset();
}

MemoryWatchHandle start_memory_watch(std::shared_ptr<LineSink> writer, std::uint64_t interval_ms) {
  auto stop = std::make_shared<StopChannel>();
  (void)sample_resident_set(*writer);
  std::thread sampler(&memory_watch_loop, stop, std::move(writer), interval_ms);
  return MemoryWatchHandle(std::move(stop), std::move(sampler));
}

MemoryWatchSlot::MemoryWatchSlot(std::shared_ptr<LineSink> writer) : writer_(std::move(writer)) {}

MemoryWatchSlot::~MemoryWatchSlot() {
  set_interval(0);
}

void MemoryWatchSlot::set_interval(std::uint64_t interval_ms) {
  if (watch_) {
    watch_->stop_and_wait();
    watch_.reset();
  }
  if (interval_ms != 0) {
    watch_ = std::make_unique<MemoryWatchHandle>(start_memory_watch(writer_, interval_ms));
  }
}

}  // namespace lumo::script
