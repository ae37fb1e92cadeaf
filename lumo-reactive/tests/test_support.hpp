#pragma once
// Helpers for the runtime's tests: each case runs on a fresh thread, so it starts with a fresh
// runtime.

#include <exception>
#include <string>
#include <thread>

#include "lumo/base/panic.hpp"

namespace lumo::reactive::testing {

// Runs `f` on a new thread (a new, empty runtime) and rethrows what it threw.
template <class F>
void isolated(F f) {
  std::exception_ptr error;
  std::thread thread([&] {
    try {
      f();
    } catch (...) {
      error = std::current_exception();
    }
  });
  thread.join();
  if (error) std::rethrow_exception(error);
}

// The message of the panic `f` raises, or "<no panic>".
template <class F>
std::string panic_text(F&& f) {
  try {
    f();
  } catch (const lumo::Panic& p) {
    return p.message();
  }
  return "<no panic>";
}

}  // namespace lumo::reactive::testing
