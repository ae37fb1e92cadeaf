#pragma once
// The interface locale of the calling thread and how it is chosen.
//
// Each thread has its own state, set up on first use: the initial locale is LUMO_LOCALE ("_" read
// as
// "-") or "en". Installing the application catalog negotiates the locale from LUMO_LOCALE or the
// system's preferred locales (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) and falls back to the
// installer's fallback.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::reactive {
template <class T>
class Signal;
}  // namespace lumo::reactive

namespace lumo::l10n {

struct CatalogRecord;

// Sets up this thread's localisation state if needed (core bundles, initial locale).
void ensure_loaded();

// The current locale tag, read with tracking: a running effect re-runs when the locale changes.
[[nodiscard]] std::string current_locale();

// The signal that holds the current locale tag (include lumo/reactive/signal.hpp to use it).
[[nodiscard]] reactive::Signal<std::string> current_locale_signal();

// Writes a tag ("_" becomes "-") as the current locale, without negotiation: lookup falls back as
// needed. This is how a language chosen by the user is applied. Effects that read the locale re-run
// in the next drain.
void set_locale_tag(std::string_view tag);

// Writes the tag as it is.
void set_current_locale(std::string tag);

// The locale tags the user can choose: the application catalog's tags in table order once it is
// installed, the core catalog's before.
[[nodiscard]] std::vector<std::string> available_locales();

// The fallback locale: "en", or the installer's fallback once the application catalog is installed.
[[nodiscard]] std::string fallback_locale();

// The system's preferred locales from LANGUAGE (":"-separated), LC_ALL, LC_MESSAGES and LANG, in
// this order: each cut at its first ".", "_" read as "-", empty values, "C" and "POSIX" skipped,
// duplicates dropped.
[[nodiscard]] std::vector<std::string> read_system_locales();

// The same rules on given values (nullptr for an unset variable).
[[nodiscard]] std::vector<std::string> system_locales_from(const char* language, const char* lc_all,
                                                           const char* lc_messages,
                                                           const char* lang);

// Appends each tag not yet in this thread's preferred list.
void add_system_locales(std::span<const std::string> tags);

// Starts loading, on a thread of its own, the locale data ICU builds once per process when the
// first calendar or date format is made (its likely-subtags tables, the host's time zone and the
// calendar of `tag`), so that the first date a window formats finds it ready instead of loading it
// before that window can paint. The data is the same whichever thread loads it; without a thread
// it is loaded where it is first needed.
void prepare_locale_data(std::string tag);
[[nodiscard]] std::vector<std::string> preferred_locales();

// Builds the application bundles from `records` (replacing earlier ones), stores `fallback`,
// chooses the locale (LUMO_LOCALE when set, else the preferred list; the fallback when nothing is
// accepted) and writes it.
void install_app_catalog(std::span<const CatalogRecord> records, std::string_view fallback);

// The first candidate that the tags accept (exactly, without its "-u-" extension, or by its
// language), or that ends in "-XA"; returned normalised, as the candidate was written.
[[nodiscard]] std::optional<std::string> negotiate_locale(std::span<const std::string> candidates,
                                                          std::span<const std::string> tags);

}  // namespace lumo::l10n
