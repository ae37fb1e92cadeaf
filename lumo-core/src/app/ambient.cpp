// Ambient size classes and safe areas per window; motion and direction facts.
#include "lumo/core/app/ambient.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core::ambient {
namespace {

// The records and the pending insets live in the thread's application state, so they belong to the
// calling thread, and access panics once that state is destroyed.
app_detail::AmbientState& state() {
  return app_detail::app_state().ambient;
}

void relayout_and_flush() {
  tree::relayout();
}

}  // namespace

// Each limit belongs to the larger class: 840 is Expanded, 839.5 is Medium. The tests run from the
// widest down, so their order matters.
SizeClass horizontal_class(double width) {
  if (width >= 1600) return SizeClass::ExtraLarge;
  if (width >= 1200) return SizeClass::Large;
  if (width >= 840) return SizeClass::Expanded;
  if (width >= 600) return SizeClass::Medium;
  return SizeClass::Compact;
}

SizeClass vertical_class(double height) {
  if (height >= 900) return SizeClass::Expanded;
  if (height >= 480) return SizeClass::Medium;
  return SizeClass::Compact;
}

// The pair is vertical first although the arguments are width first: classify(1280, 720) gives
// {Medium, Large}.
SizeClasses classify(double width, double height) {
  return {vertical_class(height), horizontal_class(width)};
}

// Finds the root's record or creates it, so even a plain read adds an entry for an unknown root.
// The search's borrow ends with its block, because adding the new entry borrows the same list
// mutably.
AmbientRecord values_for(NodeId root) {
  {
    auto list = state().list.borrow();
    for (const app_detail::AmbientEntry& entry : *list) {
      if (entry.root == root) return entry.record;
    }
  }
  // An owner of the record's own, so that forgetting the window frees its signals: under the
  // root owner itself they would stay until the application ends, four for every window opened.
  const OwnerKey owner = reactive::Owner::new_child_of(reactive::Runtime::root_owner());
  AmbientRecord record = reactive::with_owner(owner, [&] {
    return AmbientRecord{reactive::Signal<SizeClasses>::create_in(owner, kUnsetClasses),
                         reactive::Signal<SizeClasses>::create_in(owner, kUnsetClasses),
                         reactive::Signal<bool>::create_in(owner, false),
                         reactive::Signal<SafeArea>::create_in(owner, initial_safe_area())};
  });
  state().list.borrow_mut()->push_back({root, record, owner});
  return record;
}

// Asking for the same root afterwards creates a new record with unset classes, so nothing should
// read a window's values once it is removed.
void remove(NodeId root) {
  std::vector<OwnerKey> owners;
  std::erase_if(*state().list.borrow_mut(), [&](const app_detail::AmbientEntry& e) {
    if (e.root != root) return false;
    owners.push_back(e.owner);
    return true;
  });
  // Disposed with the list's guard released: disposal runs cleanups.
  for (const OwnerKey owner : owners) reactive::Owner::dispose(owner);
}

SizeClasses read(NodeId root) {
  return values_for(root).size_class.get();
}

SizeClasses read_untracked(NodeId root) {
  return values_for(root).size_class.get_untracked();
}

SizeClasses read_current() {
  if (!tree::is_installed()) return kUnsetClasses;
  return read(windows::current_window());
}

// The measurement is stored even while an override is on, so that clear_size_class_override can go
// back to the latest one. Unchanged classes cause no relayout.
void set(NodeId root, SizeClass vertical, SizeClass horizontal) {
  const AmbientRecord record = values_for(root);
  const SizeClasses classes{vertical, horizontal};
  record.measured_size_class.set(classes);
  if (record.size_class_override.get_untracked()) return;
  if (record.size_class.get_untracked() == classes) return;
  record.size_class.set(classes);
  relayout_and_flush();
}

void override_size_class(SizeClass vertical, SizeClass horizontal) {
  const NodeId root = tree::first_root();
  const AmbientRecord record = values_for(root);
  // Set before the equality test: an override equal to the current classes must still hold off
  // later measurements.
  record.size_class_override.set(true);
  const SizeClasses classes{vertical, horizontal};
  if (record.size_class.get_untracked() == classes) return;
  record.size_class.set(classes);
  relayout_and_flush();
}

void clear_size_class_override() {
  const NodeId root = tree::first_root();
  const AmbientRecord record = values_for(root);
  record.size_class_override.set(false);
  const SizeClasses measured = record.measured_size_class.get_untracked();
  // Without a measurement there is nothing to go back to, so the overridden classes stay until
  // set() brings one.
  if (measured.first == SizeClass::Unset) return;
  if (record.size_class.get_untracked() == measured) return;
  record.size_class.set(measured);
  relayout_and_flush();
}

void set_safe_area_insets(NodeId root, SafeArea insets) {
  values_for(root).safe_area.set(insets);
}

// Held for the next record created, whichever root that is for; a second call before then replaces
// the first.
void set_pending_safe_area(SafeArea insets) {
  state().pending_safe_area = insets;
}

// Taking the pending insets clears them, so they serve one record only. Otherwise the variable
// gives the top inset, and it must parse as a whole: "+44" gives 44, "44px" gives zero insets.
SafeArea initial_safe_area() {
  if (std::optional<SafeArea> pending = std::exchange(state().pending_safe_area, std::nullopt)) {
    return *pending;
  }
  const char* top = std::getenv("LUMO_SAFE_AREA_TOP");
  if (top != nullptr && *top != '\0') {
    std::string_view text = top;
    // from_chars accepts no leading plus sign.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) {
      return {value, 0, 0, 0};
    }
  }
  return {0, 0, 0, 0};
}

}  // namespace lumo::core::ambient

namespace lumo::core::motion {
namespace {

bool exactly_one(const char* value) {
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

bool override_from(const char* test_fast, const char* reduce_motion) {
  return exactly_one(test_fast) || exactly_one(reduce_motion);
}

bool reduce_motion() {
  // The environment is read once, at the first call; later changes to it have no effect, while the
  // platform's answer is looked up again when no override is on.
  static const bool override_on =
      override_from(std::getenv("LUMO_TEST_FAST"), std::getenv("LUMO_REDUCE_MOTION"));
  return override_on || app_detail::app_state().facts.platform_reduce_motion;
}

void set_platform_reduce_motion() {
  // Without an answer the earlier value stays.
  if (const std::optional<bool> reduce = tree::try_reduce_motion()) {
    app_detail::app_state().facts.platform_reduce_motion = *reduce;
  }
}

TransitionRef current_animation() {
  return app_detail::app_state().facts.current_animation;
}

// Installs a copy of the transition and keeps the one it replaces, so updates nest: with B inside
// A, B's end brings A back. They must therefore end in reverse order, on the thread that began
// them.
AnimatedUpdate::AnimatedUpdate(const Transition& transition)
    : previous_(std::exchange(app_detail::app_state().facts.current_animation,
                              std::make_shared<const Transition>(transition))) {}

AnimatedUpdate::~AnimatedUpdate() {
  app_detail::app_state().facts.current_animation = std::move(previous_);
}

}  // namespace lumo::core::motion

namespace lumo::core::direction {

bool is_rtl_language(std::string_view tag) {
  // The qualifier is needed: an unqualified call would find this function and recurse.
  return core::is_rtl_language(tag);
}

void set_layout_rtl(bool rtl) {
  app_detail::app_state().facts.layout_rtl = rtl ? 1 : 0;
}

// A stored 2 means undecided. The first call then settles it from the locale, with an unset
// variable counting as left to right; a direction given earlier through set_layout_rtl wins.
bool env_locale_is_rtl() {
  std::uint8_t& stored = app_detail::app_state().facts.layout_rtl;
  if (stored != 2) return stored == 1;
  const char* locale = std::getenv("LUMO_LOCALE");
  const bool rtl = locale != nullptr && is_rtl_language(locale);
  stored = rtl ? 1 : 0;
  return rtl;
}

}  // namespace lumo::core::direction
