// The per-thread localisation state and the choice of the interface locale.

#include "lumo/l10n/locale.hpp"

#include <algorithm>
#include <cstdlib>

#include "locale_state.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::l10n {
namespace detail {

namespace {

// Holds a thread's interface locale, its catalogs and its formatter caches, and picks the locale
// to show. The catalogs and the current locale are set up on first use by loaded_state(), while
// the preferred tags and formatter caches sit beside them and need no loading.
// add_system_locales() gathers the preferred tags and install_app_catalog() negotiates among them
// at that moment, so tags added later do not change the choice. Since the state is thread_local,
// setting a locale on one thread leaves the others as they were.
std::vector<std::string> tags_of(std::span<const CatalogRecord> records) {
  std::vector<std::string> tags;
  for (const auto& record : records) {
    if (std::ranges::find(tags, record.tag) == tags.end()) tags.emplace_back(record.tag);
  }
  return tags;
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !utf8::valid(value)) return std::nullopt;
  return std::string(value);
}

LocaleState& locale_state() {
  thread_local LocaleState state;
  return state;
}

LoadedState& loaded_state() {
  LocaleState& state = locale_state();
  if (!state.loaded) {
    auto initial = env_text("LUMO_LOCALE");
    // An unset variable, or one that is not valid UTF-8, starts the thread in "en". The tag is not
    // checked against the catalogs here; that happens when the application catalog is installed.
    LoadedState loaded(initial ? normalise_locale_tag(*initial) : std::string("en"));
    loaded.core = build_bundles(core_catalog());
    loaded.core_tags = tags_of(core_catalog());
    // Built in a local and moved in last, so an exception while the bundles are built leaves the
    // state unloaded and the next call starts again.
    state.loaded.emplace(std::move(loaded));
  }
  return *state.loaded;
}

DecimalFormatter* decimal_formatter(std::string_view tag, bool grouping) {
  auto& cache = grouping ? locale_state().decimal_grouped : locale_state().decimal_plain;
  auto it = cache.find(tag);
  if (it == cache.end()) {
    // A null result is stored as well, so a tag that failed is not tried again on the next call.
    // The returned pointer survives a rehash, because the map holds the formatter through a
    // unique_ptr.
    it = cache.emplace(std::string(tag), DecimalFormatter::create(tag, grouping)).first;
  }
  return it->second.get();
}

}  // namespace detail

void ensure_loaded() {
  (void)detail::loaded_state();
}

std::string current_locale() {
  return detail::loaded_state().locale.get();
}

reactive::Signal<std::string> current_locale_signal() {
  return detail::loaded_state().locale.signal();
}

void set_current_locale(std::string tag) {
  detail::loaded_state().locale.set(std::move(tag));
}

void set_locale_tag(std::string_view tag) {
  set_current_locale(normalise_locale_tag(tag));
}

std::vector<std::string> available_locales() {
  const auto& loaded = detail::loaded_state();
  return loaded.app.empty() ? loaded.core_tags : loaded.app_tags;
}

std::string fallback_locale() {
  return detail::loaded_state().fallback;
}

std::vector<std::string> system_locales_from(const char* language, const char* lc_all,
                                             const char* lc_messages, const char* lang) {
  std::vector<std::string> tags;
  auto push = [&tags](std::string_view value) {
    // Drops the encoding: "fr_FR.UTF-8" becomes "fr_FR", and a value without a dot stays whole.
    // The cut precedes the test for "C", so that "C.UTF-8" is treated like "C".
    value = value.substr(0, value.find('.'));
    if (value.empty()) return;
    std::string tag = normalise_locale_tag(value);
    if (tag == "C" || tag == "POSIX") return;
    if (std::ranges::find(tags, tag) != tags.end()) return;
    tags.push_back(std::move(tag));
  };
  if (language) {
    std::string_view rest = language;
    // Splits a colon-separated list: "fr::en" pushes "fr", an empty piece that push ignores, and
    // "en". The break has to come before remove_prefix, since npos + 1 wraps to 0 and the loop
    // would not end.
    for (;;) {
      const auto colon = rest.find(':');
      push(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* value : {lc_all, lc_messages, lang}) {
    if (value) push(value);
  }
  return tags;
}

std::vector<std::string> read_system_locales() {
  auto value = [](const char* name) { return detail::env_text(name); };
  const auto language = value("LANGUAGE");
  const auto lc_all = value("LC_ALL");
  const auto lc_messages = value("LC_MESSAGES");
  const auto lang = value("LANG");
  auto c_str = [](const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
  };
  // The pointers refer to text owned by the four optionals above, which live until this call has
  // returned.
  return system_locales_from(c_str(language), c_str(lc_all), c_str(lc_messages), c_str(lang));
}

void add_system_locales(std::span<const std::string> tags) {
  auto& preferred = detail::locale_state().preferred;
  for (const auto& tag : tags) {
    // Tags from earlier calls keep their place ahead of new ones, and that place is their rank in
    // the negotiation.
    if (std::ranges::find(preferred, tag) == preferred.end()) preferred.push_back(tag);
  }
}

std::vector<std::string> preferred_locales() {
  return detail::locale_state().preferred;
}

std::optional<std::string> negotiate_locale(std::span<const std::string> candidates,
                                            std::span<const std::string> tags) {
  auto known = [&tags](std::string_view key) { return std::ranges::find(tags, key) != tags.end(); };
  for (const auto& candidate : candidates) {
    std::string tag = normalise_locale_tag(candidate);
    const std::string_view view = tag;
    const std::string_view without_extension = view.substr(0, view.find("-u-"));
    const std::string_view language = view.substr(0, view.find('-'));
    if (known(view) || known(without_extension) || known(language) || view.ends_with("-XA")) {
      // Returns the wanted tag, not the catalog tag it matched: "fr-CH" against a catalog with
      // only "fr" gives "fr-CH", so numbers and dates can still follow the region. A "-XA" tag is
      // accepted even when its language is unknown.
      return tag;
    }
  }
  return std::nullopt;
}

void install_app_catalog(std::span<const CatalogRecord> records, std::string_view fallback) {
  auto& loaded = detail::loaded_state();
  loaded.app = build_bundles(records);
  loaded.app_tags = detail::tags_of(records);
  loaded.fallback = std::string(fallback);
  std::vector<std::string> candidates;
  // A forced locale replaces the preferred list instead of heading it. If it matches no tag, the
  // result is the fallback, not the next system locale.
  if (auto forced = detail::env_text("LUMO_LOCALE")) {
    candidates.push_back(std::move(*forced));
  } else {
    candidates = detail::locale_state().preferred;
  }
  const auto& tags = loaded.app.empty() ? loaded.core_tags : loaded.app_tags;
  auto chosen = negotiate_locale(candidates, tags);
  // Set after the catalogs and the fallback are in place, so that code reacting to the change
  // finds the new messages.
  loaded.locale.set(chosen ? std::move(*chosen) : loaded.fallback);
}

}  // namespace lumo::l10n
