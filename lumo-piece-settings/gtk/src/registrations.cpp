// The settings renderers in the link-time renderer table: the native panel, the slot
// placeholders of custom content and the libadwaita rows laid out by the element tree.

#include "lumo/gtk/renderers.hpp"
#include "panel.hpp"
#include "row_piece.hpp"

namespace {

const lumo::gtk::RendererRegistration panel_registration{&lumo::settings::gtk::make_panel_renderer};
const lumo::gtk::RendererRegistration slot_registration{&lumo::settings::gtk::make_slot_renderer};
const lumo::gtk::RendererRegistration row_registration{&lumo::settings::gtk::make_row_renderer};

}  // namespace
