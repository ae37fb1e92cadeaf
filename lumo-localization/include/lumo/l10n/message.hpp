#pragma once
// Message lookup: ids with named arguments to display text in a locale, along the fallback chain
// application catalog (locale, then its fallback), core catalog (locale, then "en").
//
//   tr("lumo_ok")                                               -> "OK" in "en"
//   format_message("lumo_about_app", "fr", {{"app", "Tickora"}}) -> "À propos de
//   \u2068Tickora\u2069"
//
// A message that no catalog defines reads as its id between U+27E8 and U+27E9. Tags ending in "-XA"
// select the pseudo-locale: the messages of the rest of the tag, with accented vowels and a longer
// tail.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/reactive/signal.hpp"

namespace lumo::l10n {

struct MessageCatalog;

// The value of one named argument: text, a number (written in the bundle's locale), or a text,
// integer or number signal read with tracking when the message is formatted, so a formatting effect
// follows it.
struct MessageArg {
  using Value = std::variant<std::string, double, reactive::Signal<std::string>,
                             reactive::Signal<std::int64_t>, reactive::Signal<double>>;
  Value value;

  MessageArg(std::string text) : value(std::move(text)) {}  // NOLINT: implicit by design
  MessageArg(const char* text) : value(std::string(text)) {}
  MessageArg(std::string_view text) : value(std::string(text)) {}
  MessageArg(double number) : value(number) {}
  MessageArg(int number) : value(static_cast<double>(number)) {}
  MessageArg(long number) : value(static_cast<double>(number)) {}
  MessageArg(long long number) : value(static_cast<double>(number)) {}
  MessageArg(reactive::Signal<std::string> signal) : value(signal) {}
  MessageArg(reactive::Signal<std::int64_t> signal) : value(signal) {}
  MessageArg(reactive::Signal<double> signal) : value(signal) {}
};

using MessageArgs = std::vector<std::pair<std::string, MessageArg>>;

// The text of `id` in `locale` ("catalog::id" names a registered catalog of its own). A signal
// argument that has been disposed panics with the runtime's message for reads of disposed signals.
[[nodiscard]] std::string format_message(std::string_view id, std::string_view locale,
                                         const MessageArgs& args = {});

// The text of `id` from a catalog of its own (registered on first use), in `locale` or its
// fallback.
[[nodiscard]] std::string format_with_catalog(const MessageCatalog& catalog,
                                              std::string_view locale, std::string_view id,
                                              const MessageArgs& args = {});

// The text of `id` without arguments in the current locale.
[[nodiscard]] std::string tr(std::string_view id);

// The same with arguments.
[[nodiscard]] std::string tr(std::string_view id, const MessageArgs& args);

// "⟨id⟩": what a missing message shows.
[[nodiscard]] std::string missing_message_text(std::string_view id);

// Replaces A E I O U Y (either case) by their acute forms and appends " ・ロング".
[[nodiscard]] std::string pseudo_localise(std::string_view text);

// The text without U+2068 and U+2069, for comparing displayed texts.
[[nodiscard]] std::string strip_bidi_isolates(std::string_view text);

}  // namespace lumo::l10n
