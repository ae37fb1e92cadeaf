// The resident-size sampler: one sample a second on a detached thread, summarised at exit.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <format>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/app/lifecycle.hpp"

namespace lumo::core::memory_profile {
namespace {

// Gathers statistics on the process's resident size when LUMO_MEMORY_PROFILE is "1". start takes
// the first sample and launches a thread that adds one after each second's sleep; report adds the
// last one and marks the profile finished, which makes the thread return when it next wakes. Both
// sides reach the profile only under the slot's mutex. Sizes come from /proc/self/statm, and one
// that cannot be read is reported as unknown.
struct Profile {
  std::optional<std::uint64_t> min;
  std::optional<std::uint64_t> max;
  std::optional<std::uint64_t> last;
  unsigned __int128 sum = 0;
  std::uint64_t count = 0;
  bool finished = false;

  // A failed reading still overwrites last, so the report's end value becomes unknown, but it
  // leaves the count, sum, min and max untouched.
  void add(std::optional<std::uint64_t> sample) {
    last = sample;
    if (!sample) return;
    ++count;
    sum += *sample;
    min = min ? std::min(*min, *sample) : *sample;
    max = max ? std::max(*max, *sample) : *sample;
  }
};

// Process-wide and never destroyed: the sampler thread may outlive main's statics.
struct ProfileSlot {
  std::mutex mutex;
  std::optional<Profile> profile;
};
ProfileSlot& slot() {
  static ProfileSlot* s = new ProfileSlot();
  return *s;
}

void sample_loop() {
  for (;;) {
    // The sleep comes before the lock is taken, so report and start are not held up for the whole
    // interval.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::lock_guard lock(slot().mutex);
    if (!slot().profile || slot().profile->finished) return;
    slot().profile->add(resident_bytes());
  }
}

}  // namespace

// The second field is the resident size in pages: "5000 1200 300" with 4096-byte pages gives
// 4915200 bytes.
std::optional<std::uint64_t> parse_statm(std::string_view text, std::uint64_t page_size) {
  std::istringstream in{std::string(text)};
  std::string first, second;
  if (!(in >> first >> second)) return std::nullopt;
  std::string_view digits = second;
  // from_chars does not accept a leading plus, so it is removed first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t pages = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pages);
  // The whole field must be a number in range; "12x" is rejected and not read as 12.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return pages * page_size;
}

std::optional<std::uint64_t> resident_bytes() {
  std::ifstream file("/proc/self/statm");
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  const long page = ::sysconf(_SC_PAGESIZE);
  // sysconf answers -1 on failure, and 4096 is then assumed.
  return parse_statm(text, page < 0 ? 4096u : static_cast<std::uint64_t>(page));
}

// Megabytes are decimal, not 1048576 bytes: 4915200 gives "4.92".
std::string megabytes(std::optional<std::uint64_t> bytes) {
  if (!bytes) return "unknown";
  return lumo::format("{:.2f}", static_cast<double>(*bytes) / 1000000.0);
}

void start() {
  const char* value = std::getenv("LUMO_MEMORY_PROFILE");
  if (value == nullptr || std::string_view(value) != "1") return;
  std::lock_guard lock(slot().mutex);
  // An existing profile, even a finished one, makes a further call do nothing, so only one sampler
  // thread is ever started.
  if (slot().profile) return;
  Profile profile;
  profile.add(resident_bytes());
  slot().profile = profile;
  try {
    std::thread(sample_loop).detach();
  } catch (const std::system_error&) {
    panic("failed to spawn thread");
  }
}

// Answers nullopt when profiling was never started. Only the first call adds its sample; later
// ones repeat the same figures.
std::optional<std::string> report(std::optional<std::uint64_t> final_sample) {
  std::lock_guard lock(slot().mutex);
  if (!slot().profile) return std::nullopt;
  Profile& p = *slot().profile;
  if (!p.finished) {
    p.add(final_sample);
    p.finished = true;
  }
  // With no successful sample there is nothing to divide by. Samples of 10000000 and 20000000
  // bytes average to "15.00".
  const std::string average =
      p.count == 0 ? std::string("unknown")
                   : lumo::format("{:.2f}", static_cast<double>(p.sum) /
                                                static_cast<double>(p.count) / 1000000.0);
  return lumo::format(
      "Memory profile: min {} MB, max {} MB, avg {} MB, end {} MB ({} samples; 1s "
      "interval)",
      megabytes(p.min), megabytes(p.max), average, megabytes(p.last), p.count);
}

}  // namespace lumo::core::memory_profile
