#pragma once
// Per-thread state (the reactive runtime, the element tree, the locale, the quote store) is created
// on first use on each thread. A test that needs all of it fresh runs its body with `isolated`: the
// body runs on a new thread, which starts with none of that state, and whatever it throws is
// rethrown on the test's thread (so gtest assertions inside it still count and panics still fail
// the test).

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "lumo/base/panic.hpp"

namespace lumo::testing {

// Runs `body` on a thread of its own and rethrows what it threw.
template <class F>
void isolated(F&& body) {
  std::exception_ptr error;
  std::thread thread([&] {
    try {
      std::forward<F>(body)();
    } catch (...) {
      error = std::current_exception();
    }
  });
  thread.join();
  if (error) std::rethrow_exception(error);
}

// The message of the panic `body` raises, or "<no panic>". Other exceptions pass through.
template <class F>
[[nodiscard]] std::string panic_text(F&& body) {
  try {
    std::forward<F>(body)();
  } catch (const lumo::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

}  // namespace lumo::testing
