#pragma once
// The one way tests isolate per-thread state: run the body on a thread of its own. Everything
// per-thread (the reactive runtime, the core state with its tree, the locale, the quote store) is
// created fresh on first use there and destroyed when the thread ends, so nothing leaks from one
// test body into the next, even inside one process.
//
//   testing::on_fresh_thread([] {
//     testing::TreeHarness h;   // a tree, a manual loop and an owner, on the fresh thread
//     ...
//   });
//
// An exception escaping the body (a failed ASSERT's early return is not one) is rethrown on the
// calling thread after the fresh thread has ended.

#include <functional>

namespace lumo::core::testing {

void on_fresh_thread(const std::function<void()>& body);

}  // namespace lumo::core::testing
