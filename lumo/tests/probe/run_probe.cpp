// A small application for the launch-path tests: it runs through the real run entry and writes
// what it observes, one line each, to standard output ("phase DidLaunch", "route settings",
// "files file:///...", "command app-menu", ...). PROBE_MODE chooses what it does once launched:
//
//   watch     only observes (deep links, opened URLs and files, autodrive);
//   interact  activates an application-menu item and a tray-menu item as GTK and the tray's D-Bus
//             reader do, toggles a header-bar toggle, activates a markdown label's "#route" link
//             and reports the label's markup;
//   window    opens a second window with a header-bar entry and an animation, closes it and reports
//             what the toolbar state and the frame registry keep of it;
//   primary   starts a second instance of itself with the file PROBE_FILE, which hands the file
//             to this one and exits.
//
// It writes the locale the launch chose ("locale fr"), the system locales it was given
// ("preferred fr de") and the main window's title ("title Sonde"): its descriptor carries an
// English and a French catalog, and its title provider resolves the title from them.
//
// With PROBE_ASSET set, it also reads that asset once its root view is built and writes
// "asset <name> <size in bytes>" (or "asset <name> missing").
//
// It quits once every "|"-separated part of PROBE_UNTIL was written (checked every 50 ms), and
// writes "timeout" and quits after 30 s without one.
#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/app/platform.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/first_paint.hpp"
#include "lumo/core/layout/frame.hpp"
#include "lumo/core/model/assets.hpp"
#include "lumo/core/model/documents.hpp"
#include "lumo/core/model/edit_commands.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/gtk/tray.hpp"
#include "lumo/l10n/catalog.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/run.hpp"

namespace {

using lumo::core::NodeId;

std::string g_written;  // everything written, for the PROBE_UNTIL check

void say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  g_written.append(line).push_back('\n');
}

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : fallback;
}

// One navigation level whose pages are the application's top-level routes.
void register_routes() {
  auto current = std::make_shared<std::string>("watchlist");
  lumo::core::nav::RouteHandler handler;
  handler.navigate = [current](const std::string& segment) {
    if (segment.empty()) {
      *current = "watchlist";
      return true;
    }
    if (segment != "watchlist" && segment != "settings" && segment != "manage") return false;
    *current = segment;
    return true;
  };
  handler.back = [] { return false; };
  handler.top_key = [current] { return *current; };
  handler.accept_pending = [](const std::string&) { return false; };
  handler.segments = [current] { return std::vector<std::string>{*current}; };
  handler.activation = [] { return std::uint64_t{1}; };
  handler.is_active = [] { return true; };
  (void)lumo::core::nav::register_route_handler(std::move(handler));
  lumo::core::nav::set_route_observer(std::make_shared<const std::function<void(
                                          const std::string&, const std::optional<std::string>&)>>(
      [](const std::string& route, const std::optional<std::string>&) { say("route " + route); }));
}

GtkWidget* find_widget(GtkWidget* widget, const std::function<bool(GtkWidget*)>& match) {
  if (match(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = find_widget(child, match)) return found;
  }
  return nullptr;
}

// The detailed action of the menu item labelled `label`, searched through sections and submenus.
std::optional<std::string> menu_action(GMenuModel* model, std::string_view label) {
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    char* item_label = nullptr;
    char* action = nullptr;
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &item_label);
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
    const bool hit = item_label != nullptr && action != nullptr && label == item_label;
    std::optional<std::string> found;
    if (hit) found = action;
    g_free(item_label);
    g_free(action);
    if (found) return found;
    for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
      if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
        found = menu_action(inner, label);
        g_object_unref(inner);
        if (found) return found;
      }
    }
  }
  return std::nullopt;
}

// Counts its steps and writes the third; finishes after `steps`.
class CountedAnimation final : public lumo::core::frame::Animation {
 public:
  explicit CountedAnimation(int steps = 3) : steps_(steps) {}
  bool step(const lumo::core::frame::FrameTiming&) override {
    if (++count_ == 3) say("animation stepped 3");
    return count_ >= steps_;
  }

 private:
  int steps_;
  int count_ = 0;
};

struct Interact {
  NodeId markdown;
  std::shared_ptr<lumo::gtk::Tray> tray;
  std::uint64_t tray_command = 0;
};
Interact& interact() {
  static Interact state;
  return state;
}

void build_interact(NodeId root) {
  using namespace lumo;
  core::MenuItem ping;
  ping.label = "Ping";
  ping.command = core::menu::register_command([] { say("command app-menu"); });
  core::MenuItem probe;
  probe.kind = core::MenuItem::Kind::Submenu;
  probe.label = "Probe";
  probe.children.push_back(ping);
  core::menu::build_app_menu({probe});

  interact().tray_command = core::menu::register_command([] { say("command tray"); });

  const std::uint64_t action = core::toolbar::register_action(
      std::make_shared<const std::function<void(const core::ToolbarValue&)>>(
          [](const core::ToolbarValue& value) {
            if (const auto* flag = std::get_if<core::ToolbarValue::Flag>(&value.value)) {
              say("toolbar on=" + std::to_string(flag->on));
            }
          }));
  core::ToolbarEntry toggle;
  toggle.id = "probe_toggle";
  toggle.label = "Probe toggle";
  toggle.control = core::ToolbarToggle{};
  toggle.command = action;
  toggle.placement = core::ToolbarPlacement::End;
  (void)core::toolbar::declare(root, {toggle});

  interact().markdown =
      pieces::Label::plain("**Bold** then [Settings](#settings)").markdown_text().build(root);
}

void run_interactions() {
  using namespace lumo;
  GtkWindow* window = gtk::main_window();
  // The application menu, as a click on its item in the menu bar activates it.
  if (GtkWidget* bar = gtk::installed_menu_bar()) {
    GMenuModel* model = gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(bar));
    if (auto action = menu_action(model, "Ping")) {
      say("menu action " + *action);
      gtk_widget_activate_action(GTK_WIDGET(window), action->c_str(), nullptr);
    }
  } else {
    say("no menu bar");
  }

  // The tray: its menu is exported on the bus; a click arrives from the reader thread.
  Interact& state = interact();
  state.tray = gtk::Tray::create(gtk::command_tray_actions([] {}));
  gtk::TrayMenuEntry entry;
  entry.label = "Tray ping";
  entry.command = state.tray_command;
  state.tray->start_tray({gtk::StatusItem{.id = "probe", .title = "Probe", .menu = {entry}}});
  if (const gtk::Tray::Entry* item = state.tray->entry("probe")) {
    for (const auto& [menu_id, command] : item->commands) {
      if (command.command == state.tray_command) {
        item->service.state()->post_event(platform::tray_event::MenuItemClicked{menu_id});
      }
    }
  } else {
    say("no tray");
  }

  // The header bar's toggle, clicked.
  GtkWidget* toggle = find_widget(GTK_WIDGET(window), [](GtkWidget* w) {
    const char* tip = gtk_widget_get_tooltip_text(w);
    return GTK_IS_TOGGLE_BUTTON(w) && tip != nullptr && std::string_view(tip) == "Probe toggle";
  });
  if (toggle != nullptr) {
    gtk_widget_activate(toggle);
  } else {
    say("no toggle");
  }

  // The markdown label: what GTK shows, then its link activated as a click on it does.
  if (auto ref = core::tree::native_widget(state.markdown)) {
    GtkWidget* label = gtk::gtk_widget_of(*ref);
    if (label != nullptr && GTK_IS_LABEL(label)) {
      say(std::string("markdown text ") + gtk_label_get_text(GTK_LABEL(label)));
      say(std::string("markdown markup ") + gtk_label_get_label(GTK_LABEL(label)));
      gboolean handled = FALSE;
      g_signal_emit_by_name(label, "activate-link", "#settings", &handled);
    }
  }

  // The main window's root takes undo/redo, edit commands and opened routes.
  const NodeId root = core::tree::first_root();
  gtk::emit_event(root.bits(), core::ev::UndoRedo{.redo = true});
  gtk::emit_event(root.bits(), core::ev::EditCommand{.command = core::EditKind::Paste});
  gtk::emit_event(root.bits(), core::ev::OpenRoute{"manage"});

  // An animation on the label advances once per displayed frame.
  (void)core::frame::start_animation(state.markdown, std::make_shared<CountedAnimation>());
  core::frame::request_frame(state.markdown);
}

// "window" mode: a second window with a header-bar entry and a running animation, closed as its
// close button would; what is left of it is reported once its teardown ran.
void open_and_close_window() {
  using namespace lumo;
  core::WindowSpec spec;
  spec.title = "Second";
  spec.width = 300;
  spec.height = 200;
  static NodeId page;
  const NodeId second = core::windows::open_window(spec, [](NodeId root) {
    page = pieces::Label::plain("Second window").build(root);
    const std::uint64_t action = core::toolbar::register_action(
        std::make_shared<const std::function<void(const core::ToolbarValue&)>>(
            [](const core::ToolbarValue&) {}));
    core::toolbar::with_scope(page, root, nullptr, core::ToolbarScopeItem::SidebarPage, [&] {
      (void)core::toolbar::register_items(
          std::nullopt, {core::ToolbarEntry{.id = "second", .label = "Second", .command = action}});
    });
    (void)core::frame::start_animation(page, std::make_shared<CountedAnimation>(1'000'000));
    core::frame::request_frame(page);
  });
  auto report = [second] {
    say("window open bars " + std::to_string(core::toolbar::bars().size()) + " frames " +
        std::to_string(core::frame::registered_nodes().size()));
    core::windows::close_window(second);
  };
  // Closed once its bar was collected and its animation ticks. The step goes with its source.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      [](gpointer data) -> gboolean {
        auto* step = static_cast<std::function<void()>*>(data);
        if (core::toolbar::bars().empty() || !core::frame::tick_pending(page)) {
          return G_SOURCE_CONTINUE;
        }
        (*step)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(report),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_timeout_add(
      50,
      [](gpointer) -> gboolean {
        if (core::windows::window_roots().size() != 1) return G_SOURCE_CONTINUE;
        std::size_t owners = 0;
        for (const core::toolbar::OwnerBar& bar : core::toolbar::bars())
          owners += bar.owner != core::tree::first_root();
        say("window closed bars " + std::to_string(owners) + " frames " +
            std::to_string(core::frame::registered_nodes().size()));
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void start_second_instance() {
  const std::string file = env_or("PROBE_FILE", "");
  const std::string self = env_or("PROBE_SELF", "");
  const char* argv[] = {self.c_str(), file.c_str(), nullptr};
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  g_subprocess_launcher_setenv(launcher, "PROBE_MODE", "secondary", TRUE);
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv, &error);
  g_object_unref(launcher);
  if (child == nullptr) {
    say(std::string("spawn failed ") + (error != nullptr ? error->message : ""));
    g_clear_error(&error);
    return;
  }
  g_subprocess_wait_async(
      child, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
        say("second instance exited " +
            std::to_string(g_subprocess_get_exit_status(G_SUBPROCESS(source))));
        g_object_unref(source);
      },
      nullptr);
}

// Whether every "|"-separated part of PROBE_UNTIL was written.
bool all_written(std::string_view until) {
  if (until.empty()) return false;
  for (std::size_t start = 0; start <= until.size();) {
    std::size_t end = until.find('|', start);
    if (end == std::string_view::npos) end = until.size();
    if (g_written.find(until.substr(start, end - start)) == std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

void quit_when_done() {
  static const std::string until = env_or("PROBE_UNTIL", "");
  static int ticks = 0;
  g_timeout_add(
      50,
      [](gpointer) -> gboolean {
        const bool done = all_written(until);
        if (!done && ++ticks < 600) return G_SOURCE_CONTINUE;
        if (!done) say("timeout");
        lumo::gtk::quit_application();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// The probe's catalogs: its title in English and in French.
constexpr lumo::l10n::CatalogRecord kCatalogs[] = {
    {"en", "probe-title = Probe\n"},
    {"fr", "probe-title = Sonde\n"},
};

void root_view(NodeId root) {
  using namespace lumo;
  const std::string mode = env_or("PROBE_MODE", "watch");
  std::string preferred = "preferred";
  for (const std::string& tag : l10n::preferred_locales()) preferred += " " + tag;
  say(preferred);
  say("locale " + l10n::current_locale());
  say("title " + std::string(gtk_window_get_title(gtk::main_window())));
  register_routes();
  core::documents::set_open_files_handler(
      std::make_shared<const std::function<void(std::vector<std::string>)>>(
          [](std::vector<std::string> batch) {
            std::string line = "files";
            for (const std::string& f : batch) line += " " + f;
            say(line);
          }));
  // An element for autodrive: a press reaches its handler, and the label turns red from the first
  // press on. Presses after the first are counted ("pressed 2").
  const auto presses = reactive::Signal<int>::create(0);
  pieces::Label label = pieces::Label::plain("Press PRESS Press");
  label.color = pieces::SharedFn<core::Color()>(
      [presses] { return presses.get() > 0 ? core::Color{1, 0, 0, 1} : core::Color{0, 0, 0, 1}; });
  const NodeId button = pieces::piece(std::move(label)).element_id("probe_button").build(root);
  core::tree::add_event_handler(
      button, core::make_event_handler([presses](const core::EventPayload& p) {
        if (p.get_if<core::ev::Clicked>() == nullptr) return;
        presses.set(presses.get_untracked() + 1);
        const int n = presses.get_untracked();
        say(n == 1 ? std::string("pressed") : "pressed " + std::to_string(n));
      }));
  if (mode == "interact") build_interact(root);
  if (mode == "interact") {
    // The launch test reads the kinds as their numbers: "undo 1" is a redo, "edit 2" a paste.
    core::set_undo_handler(std::make_shared<const std::function<void(core::UndoKind)>>(
        [](core::UndoKind kind) { say("undo " + std::to_string(std::to_underlying(kind))); }));
    core::set_edit_handler(std::make_shared<const std::function<void(core::EditKind)>>(
        [](core::EditKind kind) { say("edit " + std::to_string(std::to_underlying(kind))); }));
  }
  if (const char* asset = std::getenv("PROBE_ASSET")) {
    const auto bytes = core::assets::read_asset(asset);
    say("asset " + std::string(asset) + " " +
        (bytes ? std::to_string(bytes->size()) : std::string("missing")));
  }
  if (mode == "secondary") return;
  quit_when_done();
}

}  // namespace

int main() {
  using lumo::core::LifecyclePhase;
  for (LifecyclePhase phase : {LifecyclePhase::WillLaunch, LifecyclePhase::DidLaunch,
                               LifecyclePhase::WillTerminate, LifecyclePhase::DidExit}) {
    lumo::core::lifecycle::on_lifecycle(phase, [](LifecyclePhase p) {
      say("phase " + std::string(lumo::core::phase_name(p)));
      if (p != LifecyclePhase::DidLaunch) return;
      const std::string mode = env_or("PROBE_MODE", "watch");
      // The menu bar's menus, which the interactions look up, come with the first frame.
      if (mode == "interact") {
        lumo::core::first_paint::after(
            [] { lumo::gtk::post_main_idle([] { run_interactions(); }); });
      }
      if (mode == "primary") lumo::gtk::post_main_idle([] { start_second_instance(); });
      if (mode == "window") lumo::gtk::post_main_idle([] { open_and_close_window(); });
    });
  }
  lumo::WindowSpec spec;
  spec.title = "Probe";
  spec.version = "0.1.7";
  spec.width = 700;
  spec.height = 500;
  spec.catalogs = lumo::WindowSpec::Catalogs{kCatalogs, "en"};
  spec.title_provider = [] { return lumo::l10n::tr("probe-title"); };
  lumo::run_app(std::move(spec), &root_view);
  return 0;
}
