#pragma once
// The per-thread localisation state, shared by the files of this package.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "current_locale.hpp"
#include "icu_support.hpp"
#include "lumo/l10n/catalog.hpp"

namespace lumo::l10n::detail {

struct OwnCatalog {
  const MessageCatalog* descriptor;  // identity of the catalog; static storage
  BundleMap bundles;
};

// What the first use sets up.
struct LoadedState {
  explicit LoadedState(std::string initial_locale) : locale(std::move(initial_locale)) {}

  std::string fallback = "en";
  std::vector<OwnCatalog> own;        // never shrinks
  BundleMap app;                      // empty until the application catalog is installed
  std::vector<std::string> app_tags;  // table order
  BundleMap core;
  std::vector<std::string> core_tags;
  CurrentLocale locale;
};

// Formatters by locale tag; a null entry marks a tag that the locale data cannot serve.
template <class Formatter>
using FormatterCache =
    std::unordered_map<std::string, std::unique_ptr<Formatter>, ftl::TextHash, std::equal_to<>>;

struct LocaleState {
  std::optional<LoadedState> loaded;
  std::vector<std::string> preferred;
  FormatterCache<DecimalFormatter> decimal_grouped;
  FormatterCache<DecimalFormatter> decimal_plain;
  // By style code; every code above 6 shows the year alone and shares the last slot.
  std::array<FormatterCache<DateFormatter>, 8> datetime;
};

// This thread's state (created on first access, without the loaded part).
[[nodiscard]] LocaleState& locale_state();
// This thread's loaded state, set up first when needed.
[[nodiscard]] LoadedState& loaded_state();

// The cached decimal formatter of a tag, or null when none can be built.
[[nodiscard]] DecimalFormatter* decimal_formatter(std::string_view tag, bool grouping);

// The value of an environment variable when it is set and valid UTF-8.
[[nodiscard]] std::optional<std::string> env_text(const char* name);

// Locale data of one bundle, built on first use.
class BundleLocaleData final : public ftl::BundleContext {
 public:
  explicit BundleLocaleData(std::string tag) : tag_(std::move(tag)) {}

  [[nodiscard]] const std::string& tag() const { return tag_; }
  [[nodiscard]] DecimalFormatter* decimal(bool grouping);
  [[nodiscard]] const icu::PluralRules* plural_rules();
  // By (date length or 3 for none, time length or 3 for none).
  [[nodiscard]] DateFormatter* date_formatter(int date_style, int time_style);

 private:
  std::string tag_;
  std::optional<std::unique_ptr<DecimalFormatter>> grouped_;
  std::optional<std::unique_ptr<DecimalFormatter>> plain_;
  std::optional<std::unique_ptr<icu::PluralRules>> plural_;
  std::map<std::pair<int, int>, std::unique_ptr<DateFormatter>> dates_;
};

}  // namespace lumo::l10n::detail
