// Focus, size-class and resize steps. They run once on the UI thread; the checks
// of a state (focus, a window's size class) fail retryably until it holds.
#include <array>
#include <cmath>
#include <string_view>

#include "lumo/base/format.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/runtime.hpp"
#include "operations.hpp"
#include "steps.hpp"

namespace lumo::script::steps_impl {
namespace {

using ops::quote_text;

}  // namespace

// The enum's numeric value is the index into the table, so the names must stay in the order of the
// enumerators. Any value past the fifth name, whatever it is, reads as "Unset" instead of indexing
// out of bounds.
std::string_view size_class_name(core::SizeClass size_class) {
  constexpr std::array<std::string_view, 5> kNames = {"Compact", "Medium", "Expanded", "Large",
                                                      "ExtraLarge"};
  const auto index = static_cast<std::size_t>(size_class);
  return index < kNames.size() ? kNames[index] : std::string_view("Unset");
}

// The pair holds the height class first and the width class second, while the text names width
// first. One Unset half is enough to make the whole reading "None".
std::string size_classes_text(const core::SizeClasses& classes) {
  if (classes.first == core::SizeClass::Unset || classes.second == core::SizeClass::Unset) {
    return "None";
  }
  return lumo::format("Some(SizeClass {{ width: {}, height: {} }})",
                      size_class_name(classes.second), size_class_name(classes.first));
}

// An omitted `focused` means true. The flush and the drain run before the reply, but the outcome
// is not checked here; that is left to the AssertFocused step.
Reply run(const s::Focus& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  core::tree::focus(*node, step.focused.value_or(true) ? 1 : 0);
  core::run_pending_flush();
  reactive::Runtime::drain();
  return Reply::success();
}

Reply run(const s::AssertFocused& step) {
  const bool expected = step.focused.value_or(true);
  auto value = ops::element_value(step.id);
  if (!value) return std::move(value.error());
  const bool actual = value->focused != 0;
  if (actual == expected) return Reply::success();
  return ops::fail(lumo::format("{}: expected focused={}, found focused={}", quote_text(step.id),
                                ops::bool_text(expected), ops::bool_text(actual)),
                   true);
}

// "auto" drops the override and ignores any height. Otherwise both words are parsed before the
// override is touched, so a misspelt one leaves the previous override standing.
Reply run(const s::SizeClass& step) {
  if (step.width == "auto") {
    core::ambient::clear_size_class_override();
    reactive::Runtime::drain();
    return Reply::success();
  }
  const std::optional<std::uint8_t> width = ops::parse_size_class_width(step.width);
  if (!width) {
    return ops::fail(
        lumo::format(
            "size_class: unknown width {} (auto|compact|medium|expanded|large|extra-large)",
            quote_text(step.width)),
        false);
  }
  // Without a height the step uses 2, which size_class_name prints as "Expanded".
  std::uint8_t height = 2;
  if (step.height) {
    const std::optional<std::uint8_t> parsed = ops::parse_size_class_height(*step.height);
    if (!parsed) {
      return ops::fail(lumo::format("size_class: unknown height {} (compact|medium|expanded)",
                                    quote_text(*step.height)),
                       false);
    }
    height = *parsed;
  }
  // Height goes first, as in the pair that size_classes_text reads; swapping the arguments would
  // compile unnoticed.
  core::ambient::override_size_class(static_cast<core::SizeClass>(height),
                                     static_cast<core::SizeClass>(*width));
  reactive::Runtime::drain();
  return Reply::success();
}

Reply run(const s::Resize& step) {
  // Read before the flush, so it describes the state the step found; the flush still runs when the
  // step then fails.
  const bool settled = core::tree::transitions_settled();
  core::run_pending_flush();
  if (!settled) return ops::fail("ui transitions still settling", true);
  // An override left by a SizeClass step is dropped before the window's classes are read below.
  core::ambient::clear_size_class_override();
  reactive::Runtime::drain();
  if (!step.width || !step.height) return Reply::success();
  const core::SizeClass wanted = core::ambient::horizontal_class(*step.width);
  const core::SizeClasses current = core::ambient::read_current();
  // Only the width class is compared; the requested height serves the message alone. An Unset
  // height class counts as no match even when the widths agree.
  if (current.first != core::SizeClass::Unset && current.second == wanted) {
    return Reply::success();
  }
  return ops::fail(
      lumo::format("resize to {}x{} wants width {}, window reports {} (a width within a few points "
                   "of a breakpoint can fall the other side of it once safe-area insets come out "
                   "\xE2\x80\x94 aim for mid-bucket)",
                   ops::number_text(*step.width), ops::number_text(*step.height),
                   size_class_name(wanted), size_classes_text(current)),
      true);
}

}  // namespace lumo::script::steps_impl
