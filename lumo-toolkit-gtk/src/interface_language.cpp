// The widgets' text direction and the toolkit's own texts follow the current locale.

#include "interface_language.hpp"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::gtk {
namespace {

// GTK and libadwaita translate through gettext, which reads LANGUAGE on every lookup but ignores
// it under the "C" message locale; C.UTF-8 is always present and lets it through. setlocale also
// tells gettext to drop the translations it has cached.
void apply_toolkit_language(const std::string& tag) {
  const std::string languages = gettext_languages(tag);
  if (languages.empty()) return;
  ::setenv("LANGUAGE", languages.c_str(), 1);
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr || std::strcmp(messages, "C") == 0 ||
      std::strcmp(messages, "POSIX") == 0) {
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  } else {
    std::setlocale(LC_MESSAGES, messages);
  }
}

void apply_direction(bool rtl) {
  core::direction::set_layout_rtl(rtl);
  const GtkTextDirection direction = rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
  if (gtk_widget_get_default_direction() == direction) return;
  // Every widget that has no direction of its own turns with the default; the element tree
  // places its children again, mirrored or not.
  gtk_widget_set_default_direction(direction);
  post_main_idle([] {
    if (core::tree::is_installed()) core::tree::relayout();
  });
}

}  // namespace

std::string gettext_languages(std::string_view tag) {
  if (tag.empty()) return {};
  std::string name(tag);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  const std::size_t cut = name.find('_');
  if (cut == std::string::npos) return name;
  return name + ":" + name.substr(0, cut);
}

void follow_interface_language() {
  reactive::with_owner(reactive::Runtime::root_owner(), [] {
    (void)reactive::Effect::create([] {
      const std::string locale = l10n::current_locale();
      reactive::untrack([&] {
        apply_direction(core::is_rtl_language(locale));
        apply_toolkit_language(locale);
      });
    });
  });
}

}  // namespace lumo::gtk
