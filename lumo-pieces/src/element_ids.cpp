// The element ids the framework's pieces and controls carry (the stepper and colour picker ids
// belong to controls that lumo-toolkit-gtk renders for these pieces).
#include "lumo/core/model/declarations.hpp"

namespace {

using lumo::core::declarations::ElementIdDeclaration;

// Keyed ids (1 in the last column) carry ":" and a key after the declared id.
// An id listed twice is declared by two pieces that both carry it.
constexpr ElementIdDeclaration kElementIds[] = {
    {"sidebar", "lumo-pieces", "0.6.4", "", 0, 1},
    {"sidebar", "lumo-pieces", "0.6.4", "", 0, 1},
    {"lumo_inspector_done", "lumo-pieces", "0.6.4", "", 0, 0},
    {"nav_reorder_list", "lumo-pieces", "0.6.4", "", 0, 0},
    {"nav_menu", "lumo-pieces", "0.6.4", "", 0, 0},
    {"nav_reorder_list", "lumo-pieces", "0.6.4", "", 0, 0},
    {"nav_sections", "lumo-pieces", "0.6.4", "", 0, 0},
    {"lumo::search", "lumo-pieces", "0.6.4", "", 0, 0},
    {"lumo::search", "lumo-pieces", "0.6.4", "", 0, 0},
    {"lumo_menu_item", "lumo-pieces", "0.6.4", "", 0, 1},
    {"document_tab", "lumo-pieces", "0.6.4", "", 0, 1},
    {"document_close", "lumo-pieces", "0.6.4", "", 0, 1},
    {"document_new", "lumo-pieces", "0.6.4", "", 0, 1},
    {"document_strip", "lumo-pieces", "0.6.4", "", 0, 1},
    {"lumo::sidebar_toggle", "lumo-pieces", "0.6.4", "", 0, 0},
    {"lumo_split_divider", "lumo-pieces", "0.6.4", "", 0, 0},
    {"stepper_decrement", "lumo-pieces", "0.6.4", "", 0, 1},
    {"stepper_increment", "lumo-pieces", "0.6.4", "", 0, 1},
    {"stepper", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_presets", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_shade", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_opacity", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_cancel", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_panel", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_done", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_value", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_hue", "lumo-pieces", "0.6.4", "", 0, 0},
};

const lumo::core::declarations::DeclarationRegistrar kRegistered{kElementIds};

}  // namespace
