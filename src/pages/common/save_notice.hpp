#pragma once
// The window's notice for settings the preference store refuses to keep.
//
// The first save the store refuses shows a notice at the head of the watchlist and symbols pages
// and of each settings page that says what cannot be kept and where ("Settings cannot be saved:
// /home/me/.config/tickora is read-only."), and says it to assistive technology once, however many
// pages show it. The values stay in effect for the session and the next change tries the store
// again; a save that succeeds takes the notice away, and a later refusal shows it again.

#include <optional>
#include <string>

#include "lumo/pieces/piece.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/reactive/signal.hpp"

namespace tickora {

// The refusal the window shows (none: no notice); a signal under the root owner of the UI thread.
[[nodiscard]] lumo::reactive::Signal<std::optional<lumo::prefs::file::SaveProblem>>
unsaved_settings();

// The notice's text for `problem` in the current locale.
[[nodiscard]] std::string unsaved_settings_text(const lumo::prefs::file::SaveProblem& problem);

// Has the store's refusals and recoveries, on whatever thread they happen, set unsaved_settings()
// on the UI thread (announcing a new notice). Call once on the UI thread, with a main poster
// installed.
void watch_refused_saves();

// The notice (id "settings_unsaved_notice"), bold on an amber rounded background, inside a
// conditional that shows it while unsaved_settings() holds a refusal.
[[nodiscard]] lumo::pieces::PiecePtr unsaved_settings_section();

}  // namespace tickora
