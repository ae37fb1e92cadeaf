#pragma once
// Localisable texts: a catalog message id with named arguments, resolved in the current locale
// every time it is shown, so that whatever shows it follows the locale (and its signal arguments).
//
//   Label::plain(Text::message("watchlist_title").into_shared())
//   Text::message("detail_error").arg("error", error_signal).into_shared()
//
// Resolving reads the current-locale signal with tracking; a message that no catalog holds shows
// the localisation's missing-message placeholder and nothing stops.

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "lumo/l10n/catalog.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/pieces/text_value.hpp"

namespace lumo::l10n_ui {

using l10n::MessageArg;

class Text {
 public:
  [[nodiscard]] static Text message(std::string_view id) { return Text(std::string(id)); }
  // A message looked up in a catalog of its own instead of the installed ones.
  [[nodiscard]] static Text in_catalog(const l10n::MessageCatalog& catalog, std::string_view id) {
    Text text{std::string(id)};
    text.catalog_ = &catalog;
    return text;
  }

  // Appends a named argument; a name added twice is passed twice, in order.
  Text arg(std::string_view name, MessageArg value) && {
    args_.emplace_back(std::string(name), std::move(value));
    return std::move(*this);
  }

  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] const l10n::MessageArgs& args() const { return args_; }

  // The message in the current locale (the locale read with tracking).
  [[nodiscard]] std::string resolve() const;
  // A computed text value that resolves this text on every evaluation.
  [[nodiscard]] pieces::TextValue into_shared() &&;

 private:
  explicit Text(std::string id) : id_(std::move(id)) {}
  std::string id_;
  l10n::MessageArgs args_;
  const l10n::MessageCatalog* catalog_ = nullptr;
};

// Installs the application's catalogs, chooses the locale (LUMO_LOCALE, the system's preferred
// locales, then `fallback`) and records whether it is written right to left.
void install_catalogs(std::string_view fallback, std::span<const l10n::CatalogRecord> catalogs);

// The thread's cached right-to-left flag of the installed locale.
[[nodiscard]] bool locale_is_rtl();
void set_locale_is_rtl(bool rtl);

}  // namespace lumo::l10n_ui
