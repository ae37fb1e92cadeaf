// The stored theme and locale, applied once per thread and followed afterwards.

#include "lumo/core/app/appearance.hpp"

#include "lumo/base/log.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/owner.hpp"
#include "settings_state.hpp"

namespace lumo::settings {
namespace {

// Applies the stored theme and locale to the running thread, then keeps applying later changes of
// the two preferences. An installed element tree takes the theme itself if it supports one, and
// the presenter is asked only when there is no tree.
void apply_appearance(prefs::Appearance appearance) {
  if (core::tree::is_installed()) {
    if (core::tree::capability(core::Cap::Appearance) != core::SupportLevel::Unsupported) {
      // The cast needs both enums to keep the same numeric values.
      core::appearance::set_dark(static_cast<core::Appearance>(appearance));
    }
    return;
  }
  if (auto presenter = state().presenter) presenter->apply_appearance(appearance);
}

// An emptied preference goes back to the locale the thread started with.
void apply_locale(const std::string& locale) {
  const std::string& start = state().start_locale ? *state().start_locale : std::string();
  if (!locale.empty()) {
    l10n::set_locale_tag(locale);
  } else if (!start.empty()) {
    l10n::set_locale_tag(start);
  }
}

}  // namespace

void apply_stored_appearance() {
  SettingsState& s = state();
  if (s.appearance_applied) return;
  s.appearance_applied = true;
  // Recorded before any stored locale is set, or the start locale would be lost.
  if (!s.start_locale) s.start_locale = l10n::current_locale_signal().get_untracked();
  if (!prefs::typed::override_active("LUMO_THEME")) {
    apply_appearance(prefs::APPEARANCE.signal().get_untracked());
  }
  if (!prefs::typed::override_active("LUMO_LOCALE")) {
    const std::string stored = prefs::LOCALE.signal().get_untracked();
    if (!stored.empty()) l10n::set_locale_tag(stored);
  }
  // Under the root owner the subscriptions outlive the caller's own scope.
  reactive::with_owner(reactive::Runtime::root_owner(), [] {
    (void)prefs::APPEARANCE.on_change([](const prefs::Appearance& a) { apply_appearance(a); });
    (void)prefs::LOCALE.on_change([](const std::string& locale) { apply_locale(locale); });
  });
}

}  // namespace lumo::settings
