// Localisable texts and the installation of the application's catalogs.

#include "lumo/localization_ui/text.hpp"

#include <memory>

#include "lumo/core/layout/environment.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::l10n_ui {
namespace {

// Kept per thread, so installing catalogs on one thread leaves the flag of the others unchanged.
thread_local bool t_rtl = false;

}  // namespace

std::string Text::resolve() const {
  const std::string locale = l10n::current_locale_signal().get();
  // The locale is read before this branch, so texts with their own catalog follow it too. The
  // catalog is held by pointer and must outlive the text.
  if (catalog_ != nullptr) return l10n::format_with_catalog(*catalog_, locale, id_, args_);
  return l10n::format_message(id_, locale, args_);
}

pieces::TextValue Text::into_shared() && {
  auto text = std::make_shared<const Text>(std::move(*this));
  return pieces::TextValue(pieces::SharedFn<std::string()>([text] { return text->resolve(); }));
}

void install_catalogs(std::string_view fallback, std::span<const l10n::CatalogRecord> catalogs) {
  l10n::install_app_catalog(catalogs, fallback);
  // Read after the install, which chooses the locale, and untracked so that an observer calling
  // this does not rerun on locale changes.
  const std::string locale = reactive::untrack([] { return l10n::current_locale(); });
  set_locale_is_rtl(core::is_rtl_language(locale));
}

bool locale_is_rtl() {
  return t_rtl;
}
void set_locale_is_rtl(bool rtl) {
  t_rtl = rtl;
}

}  // namespace lumo::l10n_ui
