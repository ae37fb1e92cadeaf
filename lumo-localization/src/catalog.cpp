// Bundles from catalog tables, catalogs of their own, and the choice of one bundle for a tag.

#include <algorithm>
#include <array>

#include "locale_state.hpp"
#include "lumo/base/log.hpp"
#include "lumo/l10n/functions.hpp"

namespace lumo::l10n {
namespace {

// Turns catalog records into maps of bundles and answers message lookups from them. build_bundles
// parses each record and ties its bundle to the number, plural and date formatting of its locale;
// register_catalog keeps such a map for a catalog of its own. lookup_in_bundles settles on one
// bundle for a tag, picks the message or attribute in it and formats it, returning nothing when a
// step finds no match. BundleLocaleData, set as the context of each bundle, makes its ICU helpers
// on first use and keeps them.
bool all_of(std::string_view s, bool (*test)(char)) {
  return std::ranges::all_of(s, test);
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
  return is_alpha(c) || is_digit(c);
}

// The end of the text closes a part too, so there is at least one: an empty tag gives one empty
// part, and a caller may read the first without a check.
std::vector<std::string_view> subtags(std::string_view tag) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= tag.size(); ++i) {
    if (i == tag.size() || tag[i] == '-' || tag[i] == '_') {
      parts.push_back(tag.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string_view chinese_alias(std::string_view tag) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kAliases{{
      {"zh-SG", "zh-CN"},
      {"zh-Hans", "zh-CN"},
      {"zh-Hans-CN", "zh-CN"},
      {"zh-Hant", "zh-TW"},
      {"zh-Hant-TW", "zh-TW"},
  }};
  for (const auto& [from, to] : kAliases) {
    if (from == tag) return to;
  }
  return {};
}

}  // namespace

std::string normalise_locale_tag(std::string_view tag) {
  std::string out(tag);
  std::ranges::replace(out, '_', '-');
  return out;
}

// Reads the parts strictly in order: language, optional script, optional region, then variants.
// "zh-Hans-CN" and "es-419" pass; "en-u-nu-latn" does not, because "u" is too short for a variant.
bool is_language_identifier(std::string_view tag) {
  const auto parts = subtags(tag);
  std::size_t i = 0;
  const auto language = parts[i];
  if (!all_of(language, is_alpha) || !((language.size() >= 2 && language.size() <= 3) ||
                                       (language.size() >= 5 && language.size() <= 8))) {
    return false;
  }
  ++i;
  if (i < parts.size() && parts[i].size() == 4 && all_of(parts[i], is_alpha)) ++i;  // script
  if (i < parts.size() && ((parts[i].size() == 2 && all_of(parts[i], is_alpha)) ||
                           (parts[i].size() == 3 && all_of(parts[i], is_digit)))) {
    ++i;  // region
  }
  for (; i < parts.size(); ++i) {  // variants
    const auto v = parts[i];
    const bool long_form = v.size() >= 5 && v.size() <= 8 && all_of(v, is_alnum);
    const bool digit_form = v.size() == 4 && is_digit(v[0]) && all_of(v, is_alnum);
    if (!long_form && !digit_form) return false;
  }
  return true;
}

BundleMap build_bundles(std::span<const CatalogRecord> records) {
  BundleMap map;
  for (const auto& record : records) {
    // A tag that is no plain identifier still gets a bundle, formatted by the rules of "en".
    std::string locale =
        is_language_identifier(record.tag) ? normalise_locale_tag(record.tag) : std::string("en");
    ftl::Bundle bundle(locale);
    bundle.set_context(std::make_shared<detail::BundleLocaleData>(locale));
    bundle.set_number_formatter(format_fluent_number);
    bundle.set_plural_selector(fluent_plural_category);
    bundle.add_function("NUMBER", fluent_number);
    bundle.add_function("DATETIME", fluent_datetime);
    auto parsed = ftl::parse(record.ftl);
    if (!parsed.errors.empty()) {
      log::warn("lumo_localization", "lumo-localization: {}: {} syntax error(s)", record.tag,
                parsed.errors.size());
    }
    (void)bundle.add_resource(std::move(parsed.resource));
    // The key is the tag as the record writes it, not the normalised locale, so lookups must use
    // the same spelling. A later record with the same tag replaces the earlier bundle.
    map.insert_or_assign(std::string(record.tag), std::move(bundle));
  }
  return map;
}

void register_catalog(const MessageCatalog& catalog) {
  auto& loaded = detail::loaded_state();
  for (const auto& own : loaded.own) {
    // Catalogs are told apart by address, not content, and the pointer is kept, so a descriptor
    // has to stay in place while it is registered.
    if (own.descriptor == &catalog) return;
  }
  loaded.own.push_back({&catalog, build_bundles(catalog.records)});
}

std::optional<std::string> lookup_in_bundles(const BundleMap& bundles, std::string_view tag,
                                             std::string_view id, const ftl::Arguments& arguments) {
  if (bundles.empty()) return std::nullopt;
  const std::string_view without_extension = tag.substr(0, tag.find("-u-"));
  const std::string_view language = tag.substr(0, tag.find('-'));
  const ftl::Bundle* bundle = nullptr;
  // The first key with a bundle wins. "zh-Hant-u-nu-latn" tries itself, "zh-Hant", "zh" and last
  // "zh-TW", so a plain "zh" bundle goes before the alias.
  for (const std::string_view key :
       {tag, without_extension, language, chinese_alias(without_extension)}) {
    // chinese_alias gives an empty key when it has no match; that must not pick a bundle stored
    // under an empty tag.
    if (key.empty() && !tag.empty()) continue;
    if (auto it = bundles.find(key); it != bundles.end()) {
      bundle = &it->second;
      break;
    }
  }
  if (!bundle) return std::nullopt;
  const auto dot = id.find('.');
  const ftl::Message* message = bundle->message(id.substr(0, dot));
  // The other keys are not tried for an id this bundle lacks.
  if (!message) return std::nullopt;
  const ftl::Pattern* pattern = message->value.get();
  // "save.tooltip" asks for the attribute "tooltip" of the message "save"; clearing the pattern
  // first keeps the message's own value from standing in for an unknown attribute.
  if (dot != std::string_view::npos) {
    const std::string_view name = id.substr(dot + 1);
    pattern = nullptr;
    for (const auto& attribute : message->attributes) {
      if (attribute.id == name) {
        pattern = &attribute.value;
        break;
      }
    }
  }
  if (!pattern) return std::nullopt;
  std::vector<ftl::ResolveError> errors;
  return bundle->format_pattern(*pattern, arguments, errors);
}

namespace detail {

DecimalFormatter* BundleLocaleData::decimal(bool grouping) {
  auto& slot = grouping ? grouped_ : plain_;
  if (!slot) slot = DecimalFormatter::create(tag_, grouping);
  return slot->get();
}

const icu::PluralRules* BundleLocaleData::plural_rules() {
  if (!plural_) {
    std::unique_ptr<icu::PluralRules> rules;
    if (auto locale = icu_locale(tag_)) {
      UErrorCode status = U_ZERO_ERROR;
      rules.reset(icu::PluralRules::forLocale(*locale, status));
      if (U_FAILURE(status)) rules.reset();
    }
    // Stored even when null, so a locale without rules is not tried again at each call; callers
    // must expect null.
    plural_ = std::move(rules);
  }
  return plural_->get();
}

}  // namespace detail
}  // namespace lumo::l10n
