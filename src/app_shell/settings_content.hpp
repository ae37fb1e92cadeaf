#pragma once
// What the application puts into the framework's settings, as data: the language list of the
// general page and the "data" page (network proxy template, cached demo switch, refresh). The root
// view turns it into the settings package's pages (`settings_pages`) and installs them; the two
// action rows call `reset_proxy` and `refresh_all`.
//
//   const SettingsContent content = settings_content();
//   for (lumo::settings::Page& page : settings_pages(content)) preferences = ...page(page);

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::settings {
class Page;
}  // namespace lumo::settings

namespace tickora {

// The row kinds the content uses, with the settings' kind numbers.
enum class SettingsRowKind : std::uint8_t { Action = 0, Switch = 2, Text = 6 };

struct SettingsRowSpec {
  SettingsRowKind kind = SettingsRowKind::Action;
  std::string_view label;                       // application message id
  std::string_view element_id;                  // replaces the preference row's default id
  std::optional<std::string_view> preference;   // Switch and Text rows: the key bound
  std::optional<std::string_view> placeholder;  // Text rows only
  std::function<void()> action;                 // Action rows only
};

struct SettingsSectionSpec {
  std::optional<std::string_view> title;  // message id
  std::vector<SettingsRowSpec> rows;
  std::optional<std::string_view> footer;  // message id
  // Message id shown in place of the footer while the proxy template cannot form a URL.
  std::optional<std::string_view> invalid_proxy_footer;
};

struct SettingsPageSpec {
  std::string_view id;
  std::string_view title;  // message id
  std::uint32_t icon = 0;
  std::vector<SettingsSectionSpec> sections;
};

struct LanguageChoice {
  std::string code;
  std::string name;  // the locale's own `language_name`
};

struct SettingsContent {
  // The general page's languages, after its follow-the-environment entry.
  std::vector<LanguageChoice> languages;
  SettingsPageSpec data_page;
};

// The proxy field's placeholder: a sample template on a host reserved for documentation.
inline constexpr std::string_view PROXY_PLACEHOLDER = "https://proxy.example.com/raw?url=%u";

// Empties the proxy template: the preference's signal takes its default (the empty text) and the
// key leaves the store, so no template survives a relaunch. The write counts as an edit, so the
// proxy watch refreshes 800 ms later.
void reset_proxy();
// Every quote reloads.
void refresh_all();

// The content, with every locale folder's own name for itself in tag order.
[[nodiscard]] SettingsContent settings_content();

// The content as the settings package's pages, in order: the framework's general page over the
// language list, then the data page. Preference rows are bound to their preferences' signals and
// carry the content's element ids; section footers become the groups' descriptions.
[[nodiscard]] std::vector<lumo::settings::Page> settings_pages(const SettingsContent& content);

}  // namespace tickora
