/*
 * Builds the settings content as plain data: the languages to choose from and one page of data
 * settings. Rows that edit a value carry a preference's key, and rows that act carry a pointer to
 * one of the two functions here, so building the description neither resets the proxy nor requests
 * a refresh. The catalogs supply the language names.
 */
#include "lib/settings_content.hpp"

#include <utility>

#include "lumo/l10n/catalog.hpp"
#include "quotes/preferences.hpp"
#include "quotes/store.hpp"
#include "res/locales.hpp"

namespace tickora {

// Used as a row's action through a plain function pointer, so it takes no arguments and captures
// nothing.
void reset_proxy() {
  quotes::PROXY_PREF.reset();
}

void refresh_all() {
  quotes::request_refresh();
}

SettingsContent settings_content() {
  SettingsContent content;
  const auto records = res::locales::catalogs();
  const lumo::l10n::BundleMap bundles = lumo::l10n::build_bundles(records);
  for (const lumo::l10n::CatalogRecord& record : records) {
    // The lookup uses the record's own tag, not the current locale, so a language is listed by the
    // name its own catalog gives it.
    std::optional<std::string> name =
        lumo::l10n::lookup_in_bundles(bundles, record.tag, "language_name", {});
    // A lookup without a result falls back to the tag: a record tagged "de" would be listed as
    // "de" under "de".
    content.languages.push_back({std::string(record.tag), name.value_or(std::string(record.tag))});
  }

  // A reference into `content`, so the sections pushed below land in the returned object.
  SettingsPageSpec& page = content.data_page;
  page.id = "data";
  page.title = "settings_data_section";
  page.icon = 8;
  page.sections.push_back(
      SettingsSectionSpec{.title = "settings_proxy_section",
                          .rows = {SettingsRowSpec{.kind = SettingsRowKind::Text,
                                                   .label = "settings_proxy_label",
                                                   .element_id = "proxy_field",
                                                   .preference = quotes::PROXY_PREF.key(),
                                                   .placeholder = PROXY_PLACEHOLDER},
                                   SettingsRowSpec{.kind = SettingsRowKind::Action,
                                                   .label = "settings_proxy_direct",
                                                   .element_id = "proxy_direct",
                                                   .action = &reset_proxy}},
                          .footer = "settings_proxy_hint"});
  // This section sets no title, only a footer.
  page.sections.push_back(
      SettingsSectionSpec{.rows = {SettingsRowSpec{.kind = SettingsRowKind::Switch,
                                                   .label = "settings_demo_label",
                                                   .element_id = "demo_toggle",
                                                   .preference = quotes::DEMO_PREF.key()}},
                          .footer = "settings_demo_hint"});
  page.sections.push_back(
      SettingsSectionSpec{.rows = {SettingsRowSpec{.kind = SettingsRowKind::Action,
                                                   .label = "settings_refresh",
                                                   .element_id = "refresh_all",
                                                   .action = &refresh_all}},
                          .footer = "settings_refresh_hint"});
  return content;
}

}  // namespace tickora
