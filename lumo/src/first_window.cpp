// The first window: it turns the bare main window into the running application.
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launch_internal.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/app/model.hpp"
#include "lumo/core/app/platform.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/first_paint.hpp"
#include "lumo/core/model/autodrive.hpp"
#include "lumo/core/model/documents.hpp"
#include "lumo/core/model/edit_commands.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/shortcuts.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_backend.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/capture.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/shell.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/posters.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo {
namespace {

void store_size_classes(core::NodeId root, double width, double height) {
  const core::SizeClasses classes = core::ambient::classify(width, height);
  core::ambient::set(root, classes.first, classes.second);
}

// The handler of the main window's root: undo/redo and edit commands go to the application's
// handlers, a new content size resizes the root and reclassifies it, and an opened route is a
// deep link.
class RootWindowHandler final : public core::EventHandlerBase {
 public:
  explicit RootWindowHandler(core::NodeId root) : root_(root) {}
  void call(const core::EventPayload& payload) const override {
    if (core::handle_edit_event(payload)) {
      return;
    } else if (const auto* resized = payload.get_if<core::ev::WindowResized>()) {
      core::tree::try_with_backend([&](core::TreeBackend& tree) {
        tree.set_root_size(resized->width, resized->height);
        tree.invalidate_layout();
        tree.layout_if_needed();
      });
      store_size_classes(root_, resized->width, resized->height);
    } else if (const auto* route = payload.get_if<core::ev::OpenRoute>()) {
      core::nav::open_deep_link(route->route);
    }
  }

 private:
  core::NodeId root_;
};

// Lays the tree out at every turn end when something changed.
void layout_hook() {
  core::tree::try_with_backend([](core::TreeBackend& tree) { tree.layout_if_needed(); });
}

// Hands the current route to the tree whenever it changes.
void hand_route_to_tree(const std::string& route) {
  core::tree::try_with_backend([&](core::TreeBackend& tree) { tree.set_route(route); });
}

void install_route_hook(std::string initial) {
  auto last = std::make_shared<std::optional<std::string>>(std::move(initial));
  reactive::Runtime::add_turn_end_hook([last] {
    std::string route = core::nav::current_route().value_or(std::string());
    if (*last && **last == route) return;
    *last = route;
    hand_route_to_tree(route);
  });
}

// How long the script waits for the main window to have a size, in 50 ms turns (10 s).
constexpr int kAutodriveWaitTurns = 200;

// Runs the autodrive script once the main window has been given its size and the content that
// follows its first frame has arrived: on a loaded machine the first frame can come later than the
// script's 800 ms, and a shot of a window without a size fails.
// After the wait the script runs whatever the window's state, and its steps report what failed.
void run_autodrive_when_shown(std::string script, int turns_left) {
  GtkWindow* window = gtk::main_window();
  const bool shown = window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
                     gtk_widget_get_width(GTK_WIDGET(window)) > 0 &&
                     gtk_widget_get_height(GTK_WIDGET(window)) > 0 && !core::first_paint::pending();
  if (!shown && turns_left > 0) {
    reactive::post_delayed(50, [script = std::move(script), turns_left]() mutable {
      run_autodrive_when_shown(std::move(script), turns_left - 1);
    });
    return;
  }
  core::autodrive::run_autodrive(script);
}

// The frames a shot after a scripted change waits for: the tree's changes are drawn in the first,
// and what the widgets do in answer (a list making its rows on its first layout, a chosen
// segment's look) in the next ones.
constexpr int kShotFrames = 3;

// Calls `then` from the after-paint of the main window's `frames`-th frame from now.
void after_frames(int frames, std::function<void()> then) {
  GtkWindow* window = gtk::main_window();
  GtkWidget* widget = window != nullptr ? GTK_WIDGET(window) : nullptr;
  if (frames <= 1) {
    gtk::after_next_frame(widget, std::move(then));
    return;
  }
  gtk::after_next_frame(widget, [frames, then = std::move(then)]() mutable {
    after_frames(frames - 1, std::move(then));
  });
}

// How long content kept for after the first frame waits for it when the window paints none (a
// window that never shows); a first frame that comes later finds it built.
constexpr unsigned kFirstPaintLimitMs = 5000;

// Opens the gate of content kept for after the first frame once the main window has painted that
// frame. Posted from the start-up, so it runs once the window has been presented and has a
// frame clock.
void release_after_first_frame() {
  GtkWindow* window = gtk::main_window();
  gtk::after_next_frame(
      window != nullptr ? GTK_WIDGET(window) : nullptr, [] { core::first_paint::release(); },
      kFirstPaintLimitMs);
}

// Opens the launch deep link (LUMO_DEEPLINK, else a pending link), then follows the route.
void launch_deep_link_job() {
  std::string route = core::nav::run_launch_deep_link().value_or(std::string());
  hand_route_to_tree(route);
  install_route_hook(std::move(route));
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string(value);
}

}  // namespace

void on_first_window(std::shared_ptr<gtk::GtkHost> host, GtkWidget* root_widget, double width,
                     double height, RootView root_view) {
  // Events for no node go to the first root.
  gtk::set_event_sink([](std::uint64_t node, core::EventPayload payload) {
    core::dispatch_event(node, std::move(payload));
  });

  // The application model answers lifecycle events, menu commands, toolbar values, dialog and
  // image answers and the layout's questions before the first event can reach it.
  core::install_application_model();
  // Standard menus and the commands they hold read their titles in the current locale.
  core::menu::set_text_lookup([](std::string_view id) { return l10n::tr(id); });

  // The shell opens the tree's windows and carries its menus, toolbars and desktop requests.
  auto tree = std::make_unique<core::NodeTree>(gtk::make_gtk_renderer(host),
                                               gtk::wrap_widget(root_widget), width, height);
  tree->set_shell(gtk::make_gtk_shell(std::move(host)));
  core::tree::install(std::move(tree));
  // The dark-style flag starts from the desktop's style now, while the tree is free to answer;
  // "notify::dark" keeps it current from here on.
  if (!core::thread_state().dark_style) (void)core::tree::appearance_signal_init();
  core::motion::set_platform_reduce_motion();
  const core::NodeId root = core::tree::first_root();
  store_size_classes(root, width, height);
  core::lifecycle::check_registered_phases();

  core::tree::add_event_handler(root, std::make_shared<RootWindowHandler>(root));
  core::run_pending_flush();

  // The first frame shows what the first screen needs: content built with AfterFirstPaint follows
  // it, in the frame after.
  core::first_paint::hold();
  reactive::post_to_main(&release_after_first_frame);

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

  core::tree::relayout();
  reactive::Runtime::add_turn_end_hook(layout_hook);

  core::autodrive::set_capture([]() -> std::expected<std::vector<std::uint8_t>, std::string> {
    GtkWindow* window = gtk::main_window();
    if (window == nullptr) return std::unexpected(std::string("no window"));
    return gtk::capture_main_window(GTK_WIDGET(window));
  });
  // A shot after a scripted change shows the window once it has drawn that change.
  core::autodrive::set_frame_wait(
      [](std::function<void()> then) { after_frames(kShotFrames, std::move(then)); });

  core::shortcuts::install_launcher_menu();
  core::menu::install_app_menu();
  core::status::sync_app_hold();

  core::documents::enqueue_open_requests(core::documents::launch_arguments());
  reactive::post_to_main([] { core::documents::drain_open_files(); });
  if (std::optional<std::string> url = env_text("LUMO_OPEN_URL")) {
    core::queue_open_url(std::move(*url));
  }
  reactive::post_to_main([] { core::documents::drain_open_urls(); });

  core::lifecycle::dispatch(core::LifecyclePhase::DidLaunch);

  reactive::post_to_main(&launch_deep_link_job);
  if (std::optional<std::string> script = env_text("LUMO_AUTODRIVE")) {
    reactive::post_delayed(800, [script = std::move(*script)]() mutable {
      run_autodrive_when_shown(std::move(script), kAutodriveWaitTurns);
    });
  }
}

}  // namespace lumo
