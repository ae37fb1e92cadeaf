#include "app/app_state.hpp"

#include "lumo/base/panic.hpp"
#include "lumo/core/app/image_answers.hpp"
#include "lumo/core/app/model.hpp"
#include "lumo/core/app/present.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/model/documents.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/tasks.hpp"

namespace lumo::core::app_detail {
namespace {

// The holder's flag outlives its state: it tells later calls during thread teardown that the
// state is gone.
struct Holder {
  std::unique_ptr<AppThreadState> state;
  bool destroyed = false;
  ~Holder() {
    destroyed = true;
    state.reset();
  }
};

thread_local Holder t_holder;

}  // namespace

AppThreadState* try_app_state() {
  if (t_holder.destroyed) return nullptr;
  if (!t_holder.state) t_holder.state = std::make_unique<AppThreadState>();
  return t_holder.state.get();
}

AppThreadState& app_state() {
  AppThreadState* state = try_app_state();
  if (state == nullptr) {
    panic("cannot access a Thread Local Storage value during or after destruction");
  }
  return *state;
}

}  // namespace lumo::core::app_detail

namespace lumo::core {

void install_application_model() {
  lifecycle::install_event_hook();
  present::install_event_hook();
  image::install_event_hook();
  set_open_url_handler([](std::string url) { documents::open_url(url); });
  set_layout_environment(LayoutEnvironment{
      .right_to_left = [] { return direction::env_locale_is_rtl(); },
      .reduce_motion = [] { return motion::reduce_motion(); },
      .current_animation = [] { return motion::current_animation(); },
  });
  ModuleHooks& hooks = thread_state().hooks;
  hooks.reduce_motion = [] { return motion::reduce_motion(); };
  hooks.current_animation = [] { return motion::current_animation(); };
  // Menu commands come from the menu bar, context menus, the tray and the header bar's entries;
  // toolbar values from the header bar's controls.
  hooks.menu_command = [](const EventPayload& payload) {
    if (const auto* command = payload.get_if<ev::Command>()) menu::dispatch_command(command->id);
  };
  hooks.toolbar_input = [](const EventPayload& payload) {
    if (const auto* input = payload.get_if<ev::ToolbarInput>()) {
      toolbar::apply_item_value(input->item, input->value);
    }
  };
  hooks.route_change_check = [] { nav::route_change_check(); };
}

}  // namespace lumo::core
