// The settings renderers in the link-time renderer table: the native panel and the slot
// placeholders of custom content.

#include "lumo/gtk/renderers.hpp"
#include "panel.hpp"

namespace {

const lumo::gtk::RendererRegistration panel_registration{&lumo::settings::gtk::make_panel_renderer};
const lumo::gtk::RendererRegistration slot_registration{&lumo::settings::gtk::make_slot_renderer};

}  // namespace
