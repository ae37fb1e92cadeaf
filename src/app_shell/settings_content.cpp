/*
 * Describes the settings pages as plain data first and turns that data into the framework's pages
 * second. `install_settings` runs both steps in one go: `settings_content` fills in the language
 * list and the data page, then `settings_pages` walks them section by section and hands each row
 * to `settings_row`. Labels, titles and footers stay message ids in the data and become text only
 * in the second step. Preferences are likewise named by key in the data, and the second step
 * accepts only the keys it knows.
 */
#include "app_shell/settings_content.hpp"

#include <string>
#include <utility>

#include "lumo/base/panic.hpp"
#include "lumo/l10n/catalog.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/settings/settings.hpp"
#include "pages/common/pages.hpp"
#include "pages/common/save_notice.hpp"
#include "quotes/preferences.hpp"
#include "quotes/request.hpp"
#include "quotes/store.hpp"
#include "res/locales.hpp"

namespace tickora {

// A plain function, so that a row can hold its address as its action; it drops the stored proxy
// value instead of writing a new one.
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
    // Looked up under the record's own tag, so the name does not depend on the locale the window
    // runs in.
    std::optional<std::string> name =
        lumo::l10n::lookup_in_bundles(bundles, record.tag, "language_name", {});
    // A catalog without a "language_name" message is still offered, under its tag: "en" would be
    // listed as "en".
    content.languages.push_back({std::string(record.tag), name.value_or(std::string(record.tag))});
  }

  SettingsPageSpec& page = content.data_page;
  page.id = "data";
  page.title = "settings_data_section";
  page.icon = 8;
  // This section sets both footers, which is what makes `settings_pages` switch between them as
  // the proxy value changes.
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
                          .footer = "settings_proxy_hint",
                          .invalid_proxy_footer = "settings_proxy_invalid"});
  // Without a title the section becomes an anonymous group.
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

namespace {

using lumo::settings::Group;
using lumo::settings::Page;
using lumo::settings::Row;
using lumo::settings::TextValue;

TextValue text(std::string_view id) {
  return lumo::l10n_ui::Text::message(id).into_shared();
}

// The settings row of one content row. The preference rows take the content's id in place of
// the default keyed one.
Row settings_row(const SettingsRowSpec& spec) {
  // Text and switch rows return from their case; an action row leaves the switch and is built by
  // the last return.
  switch (spec.kind) {
    case SettingsRowKind::Text: {
      // The key only confirms the binding: the row below is always built on `PROXY_PREF`. Another
      // text preference needs a branch of its own here, otherwise the panic stops the set-up while
      // the pages are being built.
      if (spec.preference != quotes::PROXY_PREF.key()) {
        lumo::panic("tickora: a text row is bound to an unknown preference");
      }
      Row row = lumo::settings::text_row(text(spec.label), quotes::PROXY_PREF);
      // An address, read left to right in a right-to-left window too.
      if (spec.placeholder) {
        // The closure owns a copy of the placeholder, because the content that `install_settings`
        // passes in is a temporary and the pages outlive it.
        row = std::move(row).placeholder(TextValue(
            lumo::pieces::SharedFn<std::string()>([placeholder = std::string(*spec.placeholder)] {
              return pages::ltr_figure(placeholder);
            })));
      }
      return std::move(row).id(std::string(spec.element_id));
    }
    case SettingsRowKind::Switch: {
      if (spec.preference != quotes::DEMO_PREF.key()) {
        lumo::panic("tickora: a switch row is bound to an unknown preference");
      }
      return lumo::settings::bool_row(text(spec.label), quotes::DEMO_PREF)
          .id(std::string(spec.element_id));
    }
    case SettingsRowKind::Action: break;
  }
  return Row::action(text(spec.label), lumo::settings::SharedFn<void()>(spec.action))
      .id(std::string(spec.element_id));
}

}  // namespace

// The general page comes first and the data page second, and `install_settings` adds them in that
// order.
std::vector<Page> settings_pages(const SettingsContent& content) {
  std::vector<std::pair<std::string, std::string>> languages;
  for (const LanguageChoice& language : content.languages) {
    languages.emplace_back(language.code, language.name);
  }
  // Both pages change stored settings: while the store refuses saves, the notice heads each.
  const lumo::settings::PieceFn notice([] { return unsaved_settings_section(); });
  std::vector<Page> pages;
  pages.push_back(lumo::settings::general_page(std::move(languages)).header(notice));

  const SettingsPageSpec& spec = content.data_page;
  Page data = Page::create(std::string(spec.id), text(spec.title)).icon(spec.icon).header(notice);
  for (const SettingsSectionSpec& section : spec.sections) {
    Group group = section.title ? Group::titled(text(*section.title)) : Group::anonymous();
    if (section.footer && section.invalid_proxy_footer) {
      // The footer follows the template as it is typed: a template that cannot form a URL says so.
      const TextValue hint = text(*section.footer);
      const TextValue invalid = text(*section.invalid_proxy_footer);
      // The preference is read inside the function, not once while the page is built, so each
      // evaluation judges the current template. Both texts are captured by value because they are
      // locals of this loop pass.
      group = std::move(group).description(lumo::pieces::SharedFn<std::string()>([hint, invalid] {
        return quotes::proxy_template_usable(quotes::PROXY_PREF.signal().get()) ? hint.get()
                                                                                : invalid.get();
      }));
    } else if (section.footer) {
      group = std::move(group).description(text(*section.footer));
    }
    // Each builder call consumes the group and returns it, so the result must be assigned back
    // before the next row is added.
    for (const SettingsRowSpec& row : section.rows) group = std::move(group).row(settings_row(row));
    data = std::move(data).group(std::move(group));
  }
  pages.push_back(std::move(data));
  return pages;
}

}  // namespace tickora
