// The element ids the settings rows and views carry.
#include "lumo/core/model/declarations.hpp"

namespace {

using lumo::core::declarations::ElementIdDeclaration;

// Keyed ids (1 in the last column) carry ":" and a key after the declared id.
constexpr ElementIdDeclaration kElementIds[] = {
    {"pref_value", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"about_name", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_tagline", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_privacy", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_copyright", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_page", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_version", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"settings_about", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"pref_value", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"language_picker", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"theme_picker", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"pref_decrement", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"pref_increment", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"settings_done", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"settings_stack", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"settings_root", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"prefs_group", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"prefs_nav", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_link", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"prefs_group", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"about_done", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"pref", "lumo-piece-settings", "0.6.4", "", 0, 1},
};

// Hands the table to the declaration registry from its constructor while static objects are
// initialised, so no code has to call anything here. The table is constexpr and therefore ready
// before this object is built. Everything in this namespace is local to the file, so a static
// library link can drop the object file unless it is told to keep it. An id set in the views and
// its row in the table must be changed together: `about_link`, for example, is marked keyed
// because the about page adds each link's position.
const lumo::core::declarations::DeclarationRegistrar kRegistered{kElementIds};

}  // namespace
