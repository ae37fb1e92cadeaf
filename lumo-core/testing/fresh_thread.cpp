/*
 * Runs a callable on a new thread, waits for it to finish, and rethrows its exception on the
 * calling thread.
 */
#include "lumo/core/testing/fresh_thread.hpp"

#include <exception>
#include <thread>

namespace lumo::core::testing {

void on_fresh_thread(const std::function<void()>& body) {
  std::exception_ptr failure;
  std::thread([&] {
    try {
      body();
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lumo::core::testing
