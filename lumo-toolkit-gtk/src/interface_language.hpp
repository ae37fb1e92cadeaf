#pragma once
// The interface language as GTK sees it: the widgets' default text direction and the language of
// the toolkit's own texts, kept in step with the current locale.

#include <string>
#include <string_view>

namespace lumo::gtk {

// Applies the current locale now and again on every change of it: the default text direction of
// every widget (open windows are laid out again), the element tree's mirroring, and the language
// GTK and libadwaita translate their own texts into. Called once at start-up.
void follow_interface_language();

// The gettext language list for a locale tag: "zh-CN" -> "zh_CN:zh", "fr" -> "fr"; empty for an
// empty tag.
[[nodiscard]] std::string gettext_languages(std::string_view tag);

}  // namespace lumo::gtk
