// The first window: it turns the bare main window into the running application.
#include <glib.h>

#include <cstdlib>
#include <utility>

#include "launch_internal.hpp"
#include "lumo/core/app/model.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/shortcuts.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_backend.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/shell.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/run.hpp"

namespace lumo {
namespace {

SizeClasses& stored_classes() {
  thread_local SizeClasses classes;
  return classes;
}

// Runs one step on the installed tree, then the pending flush; nothing without a free tree.
template <class F>
void with_tree(F&& step) {
  core::CoreState* state = core::try_thread_state();
  if (state == nullptr) return;
  {
    auto slot = state->tree.try_borrow_mut();
    if (!slot || !**slot) return;
    step(***slot);
  }
  core::run_pending_flush();
}

// The handler of the main window's root: a new content size resizes the root and recomputes the
// size classes.
class RootWindowHandler final : public core::EventHandlerBase {
 public:
  explicit RootWindowHandler(core::NodeId root) : root_(root) {}
  void call(const core::EventPayload& payload) const override {
    if (const auto* resized = payload.get_if<core::ev::WindowResized>()) {
      with_tree([&](core::TreeBackend& tree) {
        tree.set_root_size(resized->width, resized->height);
        tree.invalidate_layout();
        tree.layout_if_needed();
      });
      stored_classes() = size_classes(resized->width, resized->height);
    }
  }

 private:
  core::NodeId root_;
};

// Lays the tree out at every turn end when something changed.
void layout_hook() {
  with_tree([](core::TreeBackend& tree) { tree.layout_if_needed(); });
}

}  // namespace

SizeClasses size_classes(double width, double height) {
  SizeClasses c;
  c.horizontal = width >= 1600 ? 4 : width >= 1200 ? 3 : width >= 840 ? 2 : width >= 600 ? 1 : 0;
  c.vertical = height >= 900 ? 2 : height >= 480 ? 1 : 0;
  return c;
}

SizeClasses current_size_classes() {
  return stored_classes();
}

void on_first_window(std::shared_ptr<gtk::GtkHost> host, GtkWidget* root_widget, double width,
                     double height, RootView root_view) {
  // Events for no node go to the first root.
  gtk::set_event_sink([](std::uint64_t node, core::EventPayload payload) {
    core::dispatch_event(node, std::move(payload));
  });

  // The application model answers lifecycle events, dialog and image answers and the layout's
  // questions before the first event can reach it.
  core::install_application_model();

  // The shell opens the tree's windows and carries its menus, toolbars and desktop requests.
  auto tree = std::make_unique<core::NodeTree>(gtk::make_gtk_renderer(host),
                                               gtk::wrap_widget(root_widget), width, height);
  tree->set_shell(gtk::make_gtk_shell(std::move(host)));
  core::tree::install(std::move(tree));
  const core::NodeId root = core::tree::first_root();
  stored_classes() = size_classes(width, height);

  core::tree::add_event_handler(root, std::make_shared<RootWindowHandler>(root));

  const reactive::OwnerKey saved = reactive::Runtime::current_owner();
  reactive::Runtime::set_current_owner(reactive::Runtime::root_owner());
  const reactive::OwnerKey window_owner = reactive::Owner::create();
  {
    reactive::detail::OwnerRestore restore(saved);
    reactive::Runtime::set_current_owner(window_owner);
    // The model's main-window operations address this window.
    core::windows::register_launch_window(root, window_owner);
    if (root_view) root_view(root);
  }
  core::shortcuts::install_launcher_menu();

  core::tree::relayout();
  reactive::Runtime::add_turn_end_hook(layout_hook);

  if (const char* url = std::getenv("LUMO_OPEN_URL");
      url != nullptr && g_utf8_validate(url, -1, nullptr)) {
    core::queue_open_url(url);
  }
}

}  // namespace lumo
