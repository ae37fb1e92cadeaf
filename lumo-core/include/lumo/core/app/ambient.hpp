#pragma once
// Ambient values: per-window size classes and safe-area insets as signals that pieces read
// reactively, plus the process's motion and direction facts.
//
//   auto [vertical, horizontal] = ambient::read_current();   // re-runs the reader on a change

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/core/transition.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::core {

// A window's size class along one axis, from narrow to wide: horizontal classes use all five,
// vertical ones stop at Expanded. Unset: not classified yet.
enum class SizeClass : std::uint8_t {
  Compact = 0,
  Medium = 1,
  Expanded = 2,
  Large = 3,
  ExtraLarge = 4,
  Unset = 255,
};
// (vertical, horizontal); Unset in the first means not classified yet.
using SizeClasses = std::pair<SizeClass, SizeClass>;
inline constexpr SizeClasses kUnsetClasses{SizeClass::Unset, SizeClass::Unset};
// Insets in points: top, then the other three sides (0 everywhere in this system).
using SafeArea = std::array<double, 4>;

struct AmbientRecord {
  reactive::Signal<SizeClasses> size_class;
  reactive::Signal<SizeClasses> measured_size_class;
  reactive::Signal<bool> size_class_override;
  reactive::Signal<SafeArea> safe_area;
};

}  // namespace lumo::core

namespace lumo::core::ambient {

// Compact (< 600), Medium, Expanded (>= 840), Large (>= 1200), ExtraLarge (>= 1600).
[[nodiscard]] SizeClass horizontal_class(double width);
// Compact (< 480), Medium, Expanded (>= 900).
[[nodiscard]] SizeClass vertical_class(double height);
[[nodiscard]] SizeClasses classify(double width, double height);

// The record of a window root, created (under the runtime's root owner) on first use.
[[nodiscard]] AmbientRecord values_for(NodeId root);
// Forgets a torn-down window's record.
void remove(NodeId root);
[[nodiscard]] SizeClasses read(NodeId root);
[[nodiscard]] SizeClasses read_untracked(NodeId root);
// The current window's classes; unset without an installed tree.
[[nodiscard]] SizeClasses read_current();
// A measured change: shown unless the classes are pinned; a change lays the tree out again.
void set(NodeId root, SizeClass vertical, SizeClass horizontal);
// Pins the main window's classes (for the automation host) and releases them again.
void override_size_class(SizeClass vertical, SizeClass horizontal);
void clear_size_class_override();
void set_safe_area_insets(NodeId root, SafeArea insets);
void set_pending_safe_area(SafeArea insets);
// The pending insets (taken), else LUMO_SAFE_AREA_TOP as the top inset, else zeros.
[[nodiscard]] SafeArea initial_safe_area();

}  // namespace lumo::core::ambient

namespace lumo::core::motion {

// True when LUMO_TEST_FAST or else LUMO_REDUCE_MOTION is exactly "1" (read once per process),
// otherwise the desktop's animation setting as last reported.
[[nodiscard]] bool reduce_motion();
// The process-wide override from the values of LUMO_TEST_FAST and LUMO_REDUCE_MOTION (nullptr when
// unset): each counts only when it is exactly "1".
[[nodiscard]] bool override_from(const char* test_fast, const char* reduce_motion);
// Reads the desktop's setting from the tree (nothing when the tree is absent or busy).
void set_platform_reduce_motion();

// The transition of the animated update in progress on this thread, or null outside one.
[[nodiscard]] TransitionRef current_animation();

// An animated update: while the scope lives, changes the tree animates (opacity, transforms, props
// and placement) run with `transition`, unless motion is reduced. Scopes nest; the inner one wins
// and the outer one is in force again when it ends.
class AnimatedUpdate {
 public:
  explicit AnimatedUpdate(const Transition& transition);
  ~AnimatedUpdate();
  AnimatedUpdate(const AnimatedUpdate&) = delete;
  AnimatedUpdate& operator=(const AnimatedUpdate&) = delete;

 private:
  TransitionRef previous_;
};

}  // namespace lumo::core::motion

namespace lumo::core::direction {

// Whether a language tag's primary subtag is a right-to-left language (ar he iw fa ur ps sd ug yi
// dv ku), compared without ASCII case.
[[nodiscard]] bool is_rtl_language(std::string_view tag);
void set_layout_rtl(bool rtl);
// The stored direction; when unknown, computed once from LUMO_LOCALE.
[[nodiscard]] bool env_locale_is_rtl();

}  // namespace lumo::core::direction
