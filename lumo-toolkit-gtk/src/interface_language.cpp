// The widgets' text direction and the toolkit's own texts follow the current locale.

#include "interface_language.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "lumo/base/text.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_access.hpp"
#include "lumo/core/tree_backend.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::gtk {
namespace {

bool c_locale(std::string_view name) {
  return name == "C" || name == "POSIX" || name.starts_with("C.");
}

// GTK and libadwaita translate through gettext, which reads LANGUAGE on every lookup but ignores
// it under a C message locale (C.UTF-8 included). Under one, the message locale moves to a UTF-8
// locale the system has (the language's own first, else a common English one); where none is
// installed the toolkit's texts stay untranslated. setlocale also makes gettext drop the
// translations it has cached.
void apply_toolkit_language(const std::string& tag) {
  const std::string languages = gettext_languages(tag);
  if (languages.empty()) return;
  ::setenv("LANGUAGE", languages.c_str(), 1);
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  const std::string messages = current != nullptr ? current : "C";
  if (!c_locale(messages)) {
    // Through another locale and back: glibc drops its cached translations only when the message
    // locale's name changes, and the new LANGUAGE would otherwise go unseen ("Maj+Ctrl+Z" stayed
    // beside English menu items).
    std::setlocale(LC_MESSAGES, "C");
    std::setlocale(LC_MESSAGES, messages.c_str());
    return;
  }
  const std::string own = languages.substr(0, languages.find(':'));
  const std::string language = own.substr(0, own.find('_'));
  const std::string doubled = lumo::text::ascii_upper(language);
  for (const std::string& candidate :
       {own + ".UTF-8", language + "_" + doubled + ".UTF-8", std::string("en_US.UTF-8"),
        std::string("en_GB.UTF-8"), messages}) {
    if (std::setlocale(LC_MESSAGES, candidate.c_str()) != nullptr) return;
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

// Texts of another language have other sizes, and not every widget tells the tree that its own
// text changed (a button's, a picker's, the toolkit's own): once the new texts are in, the menu bar
// is made again, every node is measured again and the windows are laid out anew, so no text or
// size of the previous language stays behind.
void remeasure_everything() {
  post_main_idle([] {
    if (!core::tree::is_installed()) return;
    // The menu bar again, now that GTK's own texts are in the new language: the accelerator
    // labels beside its items are GTK's, fixed when an item is made.
    core::tree::set_menu_bar(core::menu::app_menu_entries());
    core::tree::with_backend([](core::TreeBackend& tree) {
      tree.invalidate_all();
      tree.layout_if_needed();
    });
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
    auto first = std::make_shared<bool>(true);
    (void)reactive::Effect::create([first] {
      const std::string locale = l10n::current_locale();
      reactive::untrack([&] {
        apply_direction(core::is_rtl_language(locale));
        apply_toolkit_language(locale);
        if (!std::exchange(*first, false)) remeasure_everything();
      });
    });
  });
}

}  // namespace lumo::gtk
