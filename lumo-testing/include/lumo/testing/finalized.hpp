#pragma once
// Leak checks for GObjects in tests: whether a widget, popover, model or window that a test made
// and let go is really finalized, once the main loop has run the work that releases it.
//
//   lumo::testing::FinalizeWatch popover_watch(popover);  // while the popover is alive
//   ... close it, destroy the window ...
//   lumo::testing::expect_finalized(popover_watch);        // fails naming "GtkPopoverMenu"
//
// The watch holds a weak reference only, so watching never keeps the object alive.

#include <chrono>
#include <source_location>
#include <string>

namespace lumo::testing {

class FinalizeWatch {
 public:
  // Starts watching a live GObject (any GObject pointer; null panics).
  explicit FinalizeWatch(void* object);
  ~FinalizeWatch();
  FinalizeWatch(const FinalizeWatch&) = delete;
  FinalizeWatch& operator=(const FinalizeWatch&) = delete;

  [[nodiscard]] bool finalized() const { return *gone_; }
  // The watched object's type name, read when the watch started.
  [[nodiscard]] const std::string& type_name() const { return type_name_; }

 private:
  void* object_;
  bool* gone_;  // set by the weak notification; owned by the watch
  std::string type_name_;
};

// Runs the thread-default main context until the watched object is finalized, and fails the test
// (at the caller's line, naming the object's type) when `limit` passes first. The limit only bounds
// a failure: a released object ends the wait at once. Answers whether it was finalized.
bool expect_finalized(const FinalizeWatch& watch,
                      std::chrono::milliseconds limit = std::chrono::seconds(10),
                      std::source_location where = std::source_location::current());

}  // namespace lumo::testing
