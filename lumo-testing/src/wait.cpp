#include "lumo/testing/wait.hpp"

#include <thread>

namespace lumo::testing {

bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  // Short pauses between checks keep a busy two-core machine free for the thread being waited on;
  // the pause never decides the result, the predicate does.
  auto pause = std::chrono::microseconds(100);
  while (std::chrono::steady_clock::now() < until) {
    if (predicate()) return true;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20'000));
  }
  return predicate();
}

}  // namespace lumo::testing
