/*
 * Answers three questions for layout code: whether to mirror for right-to-left, whether motion is
 * reduced, and which animation is in progress. A hook set in this thread's LayoutEnvironment is
 * asked on every query. Without one, the first two fall back to environment variables read once
 * and kept, and the animation is null.
 */
#include "lumo/core/layout/environment.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "lumo/base/text.hpp"

namespace lumo::core {
namespace {

bool env_is_one(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == "1";
}

bool default_reduce_motion() {
  static const bool reduced = env_is_one("LUMO_TEST_FAST") || env_is_one("LUMO_REDUCE_MOTION");
  return reduced;
}

bool default_right_to_left() {
  // Decided at the first query on each thread, so a later change of LUMO_LOCALE has no effect
  // there.
  thread_local std::optional<bool> decided;
  if (!decided) {
    const char* locale = std::getenv("LUMO_LOCALE");
    decided = locale != nullptr && is_rtl_language(locale);
  }
  return *decided;
}

LayoutEnvironment& current() {
  thread_local LayoutEnvironment environment;
  return environment;
}

}  // namespace

void set_layout_environment(LayoutEnvironment environment) {
  current() = std::move(environment);
}

bool layout_right_to_left() {
  const LayoutEnvironment& e = current();
  return e.right_to_left ? e.right_to_left() : default_right_to_left();
}

bool layout_reduce_motion() {
  const LayoutEnvironment& e = current();
  return e.reduce_motion ? e.reduce_motion() : default_reduce_motion();
}

TransitionRef layout_current_animation() {
  const LayoutEnvironment& e = current();
  return e.current_animation ? e.current_animation() : nullptr;
}

bool is_rtl_language(std::string_view tag) {
  // "ar_EG" and "ar-EG" are both cut to "ar". Without a separator the whole tag is kept, and
  // anything but two characters is refused before the table is searched.
  const std::string_view language = tag.substr(0, tag.find_first_of("_-"));
  if (language.size() != 2) return false;
  const std::string lower = lumo::text::ascii_lower(language);
  constexpr std::array<std::string_view, 11> kCodes = {"ar", "he", "iw", "fa", "ur", "ps",
                                                       "sd", "ug", "yi", "dv", "ku"};
  return std::ranges::find(kCodes, lower) != kCodes.end();
}

}  // namespace lumo::core
