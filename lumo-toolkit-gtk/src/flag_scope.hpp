#pragma once
// Re-entrancy flags of the hosts ("syncing", "updating", "muted"): set while the host itself
// changes a widget, so the widget's own notifications stay silent.

#include <memory>
#include <utility>

namespace lumo::gtk {

// Raises a flag for the scope and puts back its earlier value when the scope ends, however it ends:
// a panic contained further up cannot leave the flag raised and the host deaf to its widget, and a
// nested scope does not lower the flag under an outer one.
class [[nodiscard]] FlagScope {
 public:
  explicit FlagScope(bool& flag) noexcept : flag_(&flag), saved_(std::exchange(flag, true)) {}
  // For flags shared with signal handlers; the scope keeps the cell alive.
  explicit FlagScope(std::shared_ptr<bool> flag) noexcept
      : cell_(std::move(flag)), flag_(cell_.get()), saved_(std::exchange(*flag_, true)) {}
  ~FlagScope() { *flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  std::shared_ptr<bool> cell_;
  bool* flag_;
  bool saved_;
};

}  // namespace lumo::gtk
