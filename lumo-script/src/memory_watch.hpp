#pragma once
// The `memory_watch` step: a sampler thread that writes one resident-size sample line onto the
// automation connection every interval until it is stopped.
//
// The server thread owns at most one watch per connection (MemoryWatchSlot). The sampler shares
// the connection's writer, which writes each line whole under the connection's lock, so samples
// and replies never interleave.

#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

namespace lumo::script {

// The connection's line writer as the server and the sampler share it.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Writes one whole line (ending in a line feed) under the connection's write lock; false when
  // the connection did not take it.
  [[nodiscard]] virtual bool write_line(std::string_view line) = 0;
};

// Measures once and writes one sample line; true when the whole line was written.
bool sample_resident_set(LineSink& writer);

struct StopChannel;

// A running watch: the sending end of its stop channel and its sampler thread.
class MemoryWatchHandle {
 public:
  MemoryWatchHandle(std::shared_ptr<StopChannel> stop, std::thread sampler);
  MemoryWatchHandle(MemoryWatchHandle&&) noexcept;
  MemoryWatchHandle& operator=(MemoryWatchHandle&&) noexcept;
  MemoryWatchHandle(const MemoryWatchHandle&) = delete;
  MemoryWatchHandle& operator=(const MemoryWatchHandle&) = delete;
  // A handle released without stop_and_wait stops its sampler the same way.
  ~MemoryWatchHandle();

  // Sends the stop message and waits until the sampler has written its last line and ended.
  void stop_and_wait();

 private:
  std::shared_ptr<StopChannel> stop_;
  std::thread sampler_;
};

// Writes the first sample at once, on the calling thread, then starts the sampler thread, which
// samples every `interval_ms` (no catch-up) and once more when stopped, and ends early when a
// line cannot be written.
[[nodiscard]] MemoryWatchHandle start_memory_watch(std::shared_ptr<LineSink> writer,
                                                   std::uint64_t interval_ms);

// The intervals the server accepts: 0 (stop) or 100..60000 ms.
[[nodiscard]] constexpr bool memory_watch_interval_valid(std::uint64_t interval_ms) {
  return interval_ms == 0 || (interval_ms >= 100 && interval_ms <= 60000);
}

// One connection's watch: absent or running.
class MemoryWatchSlot {
 public:
  explicit MemoryWatchSlot(std::shared_ptr<LineSink> writer);
  MemoryWatchSlot(const MemoryWatchSlot&) = delete;
  MemoryWatchSlot& operator=(const MemoryWatchSlot&) = delete;
  // The connection's end stops the running watch (its last sample goes out if the peer takes it).
  ~MemoryWatchSlot();

  // Stops the running watch, if any, then starts one at `interval_ms` unless it is 0. The caller
  // has checked the interval.
  void set_interval(std::uint64_t interval_ms);
  [[nodiscard]] bool running() const { return watch_ != nullptr; }

 private:
  std::shared_ptr<LineSink> writer_;
  std::unique_ptr<MemoryWatchHandle> watch_;
};

}  // namespace lumo::script
