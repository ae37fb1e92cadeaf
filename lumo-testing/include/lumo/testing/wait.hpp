#pragma once
// Waiting on a condition from a test thread, for work that another thread or process completes. The
// result is decided by the condition, never by the time waited: the deadline only bounds a failure.

#include <chrono>
#include <functional>

namespace lumo::testing {

// Generous on purpose: CI machines may have two cores and heavy load.
inline constexpr std::chrono::seconds kDefaultDeadline{30};

// Checks `predicate` until it holds (true) or `deadline` passes (false, after one last check).
[[nodiscard]] bool eventually(const std::function<bool()>& predicate,
                              std::chrono::milliseconds deadline = kDefaultDeadline);

}  // namespace lumo::testing
