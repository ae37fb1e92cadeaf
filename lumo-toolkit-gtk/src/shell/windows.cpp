// Windows the tree opens: their shell (title bar, flags, transparency, minimum size), the sheets
// shown as dialogs over a parent window, and the window operations by root widget with the state
// reports that follow GTK's notifications.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>
// After a standard header: __GLIBC__ is defined by the C library's headers, not by the compiler.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "../window_host.hpp"
#include "dialogs/dialogs.hpp"
#include "lumo/base/int_sizes.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/window_description.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "menus/header_bar.hpp"
#include "shell_internal.hpp"
#include "signal.hpp"

namespace lumo::gtk::shell {
namespace {

// A closed window frees its widgets and its renderer's state (with a GL renderer, megabytes of
// driver memory) in the middle of the heap, where glibc keeps the pages: the next window's
// allocations land elsewhere, and over a day of windows opened and closed the process keeps
// growing. Once a window is finalized, on the next idle turn, the free pages go back to the
// system.
void give_back_freed_heap() {
#if defined(__GLIBC__)
  // The callback removes itself after one run. At idle priority it waits for work of higher
  // priority, such as input and redrawing, to finish. Without glibc the whole function is empty.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer) -> gboolean {
        // The argument 0 asks glibc to keep no extra room at the top of the heap.
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
#endif
}

// Stands in for the overlay's height when the header bar measures as zero or less.
constexpr double kFallbackHeaderHeight = 47.0;

GQuark record_quark() {
  static const GQuark quark = g_quark_from_static_string("lumo-shell-window");
  return quark;
}

// Gives the word for the log line in sync_window_state. Normal leaves the switch for the last
// return, which also catches a value outside the enumeration.
const char* state_name(core::WindowState state) {
  switch (state) {
    case core::WindowState::Minimized: return "Minimized";
    case core::WindowState::Maximized: return "Maximized";
    case core::WindowState::Fullscreen: return "Fullscreen";
    case core::WindowState::Normal: break;
  }
  return "Normal";
}

int natural_height(GtkWidget* widget) {
  int minimum = 0;
  int natural = 0;
  // The -1 asks for the height without a given width, so this works for a widget that has not been
  // laid out or is in no window yet.
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
  return natural;
}

void install_transparent_css() {
  // The provider is added once for the display, however many transparent windows open; a second
  // one would just repeat the rules.
  thread_local bool installed = false;
  if (installed) return;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  // Set after the display was found, so a call that came too early does not block a later one from
  // installing the rules.
  installed = true;
  // The new provider comes with a reference of its own, which is dropped at the end of the
  // function; the display holds another and keeps the rules in force.
  const auto css = Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_string(
      css.get(),
      "window.lumo-transparent, window.lumo-transparent > * { background: none; box-shadow: "
      "none; }");
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css.get()), 600);
}

// Two boxes of window buttons laid over the content's top corners, as tall as the header bar would
// be; the window controls are returned for the decoration layout.
GtkWidget* overlay_title_bar(GtkWidget* toolbar_view, int height,
                             std::vector<GtkWidget*>& controls_out) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), toolbar_view);
  // Both corners get controls because the desktop's layout may put buttons on either side; a side
  // without names in the layout stays empty.
  for (GtkPackType side : {GTK_PACK_START, GTK_PACK_END}) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(box, -1, height);
    // Aligned to the top and to its own side, the box covers just its corner. With the default
    // fill it would lie over the whole content and take its clicks.
    gtk_widget_set_valign(box, GTK_ALIGN_START);
    gtk_widget_set_halign(box, side == GTK_PACK_START ? GTK_ALIGN_START : GTK_ALIGN_END);
    GtkWidget* controls = gtk_window_controls_new(side);
    gtk_widget_set_valign(controls, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(controls, 6);
    gtk_widget_set_margin_end(controls, 6);
    gtk_box_append(GTK_BOX(box), controls);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    // Borrowed pointers for WindowRecord::window_controls: the boxes own the controls, and
    // refresh_decoration_layout sets the layout through them.
    controls_out.push_back(controls);
  }
  return overlay;
}

// Looks for the window the user is working in, from the surest sign to the weakest: active, last
// active, then merely visible, with opened windows ahead of the main one. Null means there is
// nothing to lie over, and present_window then opens a real window. The host's application must be
// set, which present_window checks first.
GtkWindow* parent_for_sheet(const GtkHost& host) {
  GtkApplication* app = host.application;
  GtkWindow* main = main_window_of(host);
  std::vector<GtkWindow*> others;
  for (GList* l = gtk_application_get_windows(app); l != nullptr; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    // Windows without a record were not built by this shell and are not candidates; the main
    // window is kept apart to be tried on its own.
    if (w != main && window_record(w) != nullptr) others.push_back(w);
  }
  for (GtkWindow* w : others) {
    if (gtk_window_is_active(w)) return w;
  }
  if (main != nullptr && gtk_window_is_active(main)) return main;
  // None of the windows is active when the user is in another application. The last active one
  // counts just while visible, since a sheet over a hidden window would not be seen.
  if (GtkWindow* last = last_active_window();
      last != nullptr && gtk_widget_get_visible(GTK_WIDGET(last))) {
    return last;
  }
  // gtk_application_get_windows lists the most recently focused first; any visible one will do.
  for (GtkWindow* w : others) {
    if (gtk_widget_get_visible(GTK_WIDGET(w))) return w;
  }
  if (main != nullptr && gtk_widget_get_visible(GTK_WIDGET(main))) return main;
  return nullptr;
}

// When the tree takes a window's root widget away (its root node was removed), the window has
// nothing left to show: it goes too, on the next idle turn.
void close_with_root(GtkWidget* root, GtkWindow* surface) {
  // Both references are weak because the job below runs later, when the window or the root may
  // already be gone.
  auto weak_surface = std::make_shared<WeakObject>(surface);
  auto weak_root = std::make_shared<WeakObject>(root);
  connect<void(GtkWidget*, GParamSpec*)>(
      root, "notify::parent", [weak_surface, weak_root](GtkWidget* widget, GParamSpec*) {
        // The notification also comes when the root gains a parent; losing it is the case of
        // interest.
        if (gtk_widget_get_parent(widget) != nullptr) return;
        post_idle_job([weak_surface, weak_root] {
          auto* w = static_cast<GtkWidget*>(weak_root->get());
          gpointer s = weak_surface->get();
          // Looked at again in the idle turn: a root that was moved and has a parent by now keeps
          // its window. A root that no longer exists counts as taken away.
          if (s == nullptr || (w != nullptr && gtk_widget_get_parent(w) != nullptr)) return;
          gtk_window_destroy(GTK_WINDOW(s));
        });
      });
}

}  // namespace

// AdwApplicationWindow > [GtkOverlay >] AdwToolbarView ([AdwHeaderBar]) > host > GtkFixed (root).
BuiltWindow build_window_shell(GtkApplication* app, const core::WindowSpec& spec,
                               std::uint64_t node) {
  GtkWidget* window = adw_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), truncate_i32(spec.width),
                              truncate_i32(spec.height));
  // The handler below captures the node by value, so its size reports do not depend on the record,
  // which is attached to the window much later.
  GtkWidget* root = gtk_fixed_new();
  // Reported inside the host's allocation, before its child is allocated: the tree's answer moves
  // and resizes widgets that this same layout pass then places, so the next painted frame shows
  // the tree at the content's size.
  GtkWidget* host = window_host_new(root, [node](int width, int height) {
    emit_event(node,
               core::ev::WindowResized{static_cast<double>(width), static_cast<double>(height)});
  });
  gtk_widget_set_overflow(host, GTK_OVERFLOW_HIDDEN);
  // A new widget has a floating reference that someone must take. The first mode gives the bar to
  // the toolbar view; the other two sink it and let it go, so it does not leak.
  GtkWidget* header_bar = adw_header_bar_new();
  GtkWidget* toolbar_view = adw_toolbar_view_new();
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(toolbar_view), host);

  WindowRecord record{.node = node, .root = root};
  switch (spec.title_bar_mode) {
    // The one mode that fills record.header_bar. Where it stays null, header_height gives 0 and
    // sizes are taken as the window's own.
    case core::TitleBarMode::HeaderBar:
      adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(toolbar_view), header_bar);
      adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), toolbar_view);
      record.header_bar = header_bar;
      break;
    case core::TitleBarMode::Overlay: {
      // The bar is measured only, never shown: the overlay's boxes are as tall as it would be.
      int height = natural_height(Ref<GtkWidget>::ref_sink(header_bar).get());
      // An inset of 0 would let the content run under the buttons, so a bar that cannot be
      // measured counts as 47 high.
      if (height <= 0) height = static_cast<int>(kFallbackHeaderHeight);
      adw_application_window_set_content(
          ADW_APPLICATION_WINDOW(window),
          overlay_title_bar(toolbar_view, height, record.window_controls));
      // The same height as the two boxes; present_window passes it on as the safe area.
      record.overlay_inset = static_cast<double>(height);
      break;
    }
    default:
      adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), toolbar_view);
      Ref<GtkWidget>::ref_sink(header_bar).reset();  // not shown: it goes now
      break;
  }
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  if (!spec.decorated) {
    gtk_window_set_decorated(GTK_WINDOW(window), false);
    // Without decorations the window has lost the frame that GTK lets the user pull at, so the
    // edges get handles of their own.
    add_border_resizing(GTK_WINDOW(window));
  }
  if (spec.style == core::WindowMaterial::Transparent) {
    install_transparent_css();
    gtk_widget_add_css_class(window, "lumo-transparent");
  }
  if (spec.minimum_size) {
    // The minimum is meant for the content: 300 by 200 under a bar 47 high asks for 300 by 247.
    // The bar is measured directly because header_height goes by the attached record, and there is
    // none before register_window.
    const double extra = record.header_bar ? std::max(0, natural_height(record.header_bar)) : 0;
    gtk_widget_set_size_request(window, round_i32(spec.minimum_size->first),
                                round_i32(spec.minimum_size->second + extra));
  }
  // Kept aside because the record is moved away on the next line and is not read after that.
  GtkWidget* shown_bar = record.header_bar;
  register_window(GTK_WINDOW(window), std::move(record));
  if (shown_bar != nullptr) set_window_header_bar(GTK_WINDOW(window), ADW_HEADER_BAR(shown_bar));
  return {GTK_WINDOW(window), root, shown_bar};
}

WindowRecord* window_record(GtkWindow* window) {
  // Null is accepted, so a caller can pass the result of window_of_root straight in and check
  // once.
  if (window == nullptr) return nullptr;
  return static_cast<WindowRecord*>(g_object_get_qdata(G_OBJECT(window), record_quark()));
}

void register_window(GtkWindow* window, WindowRecord record) {
  // A second registration keeps the first record. Replacing it would delete the one callers may
  // hold, and the handlers below would be connected twice, each change then running them twice.
  if (window_record(window) != nullptr) return;
  // The window owns the copy: the destroy function deletes it together with the window, so a
  // WindowRecord pointer must not be kept longer than the window.
  g_object_set_qdata_full(G_OBJECT(window), record_quark(), new WindowRecord(std::move(record)),
                          [](gpointer data) { delete static_cast<WindowRecord*>(data); });
  auto sync = [](GtkWindow* w, GParamSpec*) { sync_window_state(w, false); };
  connect<void(GtkWindow*, GParamSpec*)>(window, "notify::maximized", sync);
  connect<void(GtkWindow*, GParamSpec*)>(window, "notify::fullscreened", sync);
  connect<void(GtkWindow*, GParamSpec*)>(window, "notify::is-active",
                                         [](GtkWindow* w, GParamSpec*) {
                                           if (gtk_window_is_active(w)) {
                                             // An active window cannot be minimized, so the flag
                                             // set for Wayland ends here. It has to go before the
                                             // sync, or window_state would still answer Minimized.
                                             if (WindowRecord* r = window_record(w))
                                               r->minimize_requested = false;
                                           }
                                           sync_window_state(w, false);
                                         });
  // Minimizing shows in the state of the GDK surface and not in a property of the window, hence a
  // third source of notifications besides the window's own.
  auto watch_surface = [](GtkWindow* w) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
    if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return;
    // The surface may be held by others and outlive the window, so its handler must not rely on
    // the window being there.
    auto weak = std::make_shared<WeakObject>(w);
    connect<void(GdkSurface*, GParamSpec*)>(surface, "notify::state",
                                            [weak](GdkSurface*, GParamSpec*) {
                                              if (gpointer o = weak->get()) {
                                                sync_window_state(GTK_WINDOW(o), false);
                                              }
                                            });
  };
  // The surface exists only while the window is realized. A window that is realized already is
  // watched now, and each later realize brings a new surface that needs its own handler.
  if (gtk_widget_get_realized(GTK_WIDGET(window))) watch_surface(window);
  connect<void(GtkWindow*)>(window, "realize", watch_surface);
}

double header_height(GtkWindow* window) {
  WindowRecord* record = window_record(window);
  if (record == nullptr || record->header_bar == nullptr) return 0;
  int height = gtk_widget_get_height(record->header_bar);
  // Before the first layout the height is 0 and the natural height is the best answer, so a size
  // requested before the window is shown already includes the bar.
  if (height <= 0) height = natural_height(record->header_bar);
  return height < 1 ? 0.0 : static_cast<double>(height);
}

// The order ranks the states, since several can hold at once: a maximized window that is minimized
// reports Minimized, and one that is also fullscreen reports Fullscreen. The flag comes first
// because on Wayland the surface does not tell.
core::WindowState window_state(GtkWindow* window, bool minimize_requested) {
  if (minimize_requested) return core::WindowState::Minimized;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface != nullptr && GDK_IS_TOPLEVEL(surface) &&
      (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0) {
    return core::WindowState::Minimized;
  }
  if (gtk_window_is_fullscreen(window)) return core::WindowState::Fullscreen;
  if (gtk_window_is_maximized(window)) return core::WindowState::Maximized;
  return core::WindowState::Normal;
}

void sync_window_state(GtkWindow* window, bool forced) {
  WindowRecord* record = window_record(window);
  if (record == nullptr) return;
  const core::WindowState now = window_state(window, record->minimize_requested);
  const bool changed = now != record->state;
  // Stored before the event goes out, so that a sync set off by the tree's answer compares with
  // the new state and does not report it again.
  record->state = now;
  // Several notifications can follow one change; the first reports it and the others find nothing
  // new. A forced call reports regardless.
  if (!changed && !forced) return;
  log::debug("lumo_toolkit_gtk", "gtk: window state {} {}", changed ? "now" : "settled at",
             state_name(now));
  emit_event(record->node, core::ev::WindowStateChanged{now});
}

GtkWindow* main_window_of(const GtkHost& host) {
  if (host.root_widget == nullptr) return nullptr;
  // Looked up from the root widget at each call and not stored, so the answer is null before the
  // widget is in a window and after it has left it.
  GtkRoot* root = gtk_widget_get_root(host.root_widget);
  return root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

GtkWindow* window_of_root(const GtkHost& host, GtkWidget* root) {
  if (root == nullptr) return nullptr;
  GtkRoot* top = gtk_widget_get_root(root);
  if (top == nullptr || !GTK_IS_WINDOW(top)) return nullptr;
  WindowRecord* record = window_record(GTK_WINDOW(top));
  // The top window alone is not enough: a button inside has the same one. The widget must be the
  // recorded root, or the host's root for a main window whose record does not name it.
  if (record != nullptr && record->root == root) return GTK_WINDOW(top);
  return root == host.root_widget ? GTK_WINDOW(top) : nullptr;
}

GtkWindow* dialog_parent(const GtkHost& host) {
  // Unlike parent_for_sheet, this does not ask whether the window is visible, and it gives null
  // when all three sources fail.
  if (host.application != nullptr) {
    if (GtkWindow* active = gtk_application_get_active_window(host.application)) return active;
  }
  if (GtkWindow* last = last_active_window()) return last;
  return main_window_of(host);
}

GtkWidget* present_window(GtkHost& host, const core::WindowSpec& spec, std::uint64_t node,
                          core::WindowPresentation mode) {
  if (host.application == nullptr) return nullptr;
  const bool dialog =
      mode == core::WindowPresentation::Dialog || mode == core::WindowPresentation::DialogNow;
  // Null for an ordinary window, but also for a dialog that finds no parent; such a dialog falls
  // through to a window of its own, made fixed in size below.
  GtkWindow* parent = dialog ? parent_for_sheet(host) : nullptr;
  if (parent != nullptr) {
    // No window of its own: a sheet over the parent, shown as a dialog by the sheet code.
    auto sheet = std::make_shared<SheetRecord>(spec.title, node, gtk_fixed_new(), parent,
                                               spec.width, spec.height);
    sheet->mode = mode;
    if (const WindowRecord* record = window_record(parent);
        record != nullptr && record->node != core::kNoNodeBits) {
      sheet->parent_node = record->node;
    }
    add_sheet(sheet);
    // With the other dialog mode the sheet is just recorded here and waits for
    // present_sheet_for_content or show_window.
    if (mode == core::WindowPresentation::DialogNow) present_sheet_dialog(sheet);
    return sheet->root.get();
  }
  BuiltWindow built = build_window_shell(host.application, spec, node);
  if (const WindowRecord* record = window_record(built.window); record && record->overlay_inset) {
    log::debug(kTarget, "gtk: overlay title bar inset {}", *record->overlay_inset);
    // With a bar 47 high the first inset is 47 and the others 0, so the content can keep clear of
    // the buttons lying over it.
    core::ambient::set_safe_area_insets(core::NodeId::from_bits(node),
                                        {*record->overlay_inset, 0, 0, 0});
  }
  if (dialog) gtk_window_set_resizable(built.window, false);

  // The weak reference fires while the window is being disposed of, before its memory is free,
  // which is why the trim is left to an idle turn.
  g_object_weak_ref(
      G_OBJECT(built.window), [](gpointer, GObject*) { give_back_freed_heap(); }, nullptr);
  connect<gboolean(GtkWindow*)>(built.window, "close-request", [node](GtkWindow*) -> gboolean {
    emit_event(node, core::ev::CloseRequested{});
    // FALSE lets GTK go on and destroy the window; the event tells the tree of it but does not
    // hold it up.
    return FALSE;
  });
  connect<void(GtkWindow*, GParamSpec*)>(
      built.window, "notify::is-active", [node](GtkWindow* window, GParamSpec*) {
        const bool active = gtk_window_is_active(window);
        // Recorded on activation alone. When focus leaves the application the value stays, and
        // parent_for_sheet and dialog_parent fall back on it.
        if (active) set_last_active_window(window);
        emit_event(node, core::ev::ActiveChanged{active});
        GApplication* app = G_APPLICATION(gtk_window_get_application(window));
        // When focus passes from one window to another, there can be a moment with neither active.
        // The idle turn lets both notifications come through first.
        post_idle_job([app] { update_application_activity(app); });
      });
  if (GSimpleActionGroup* actions = installed_menu_actions()) {
    // The name is the prefix under which widgets in this window reach the shared menu actions.
    gtk_widget_insert_action_group(GTK_WIDGET(built.window), "lumomenu", G_ACTION_GROUP(actions));
    install_window_roles(built.window);
  }
  close_with_root(built.root, built.window);
  // A window held back here is shown later through show_window.
  if (!spec.present_later) gtk_window_present(built.window);
  return built.root;
}

void present_sheet_for_content(GtkWidget* parent) {
  if (parent == nullptr) return;
  SheetRef sheet = sheet_of_root(parent);
  // A sheet with a dialog has been built already, so a later child does not present it again; one
  // that is closing must not come back. The DialogNow mode was presented on opening.
  if (!sheet || sheet->dialog || sheet->closing ||
      sheet->mode != core::WindowPresentation::Dialog) {
    return;
  }
  present_sheet_dialog(sheet);
}

void show_window(const GtkHost& host, GtkWidget* root) {
  if (SheetRef sheet = sheet_of_root(root)) {
    // A sheet kept for later is built and shown now; a shown one comes to the front.
    if (!sheet->dialog && !sheet->closing) {
      present_sheet_dialog(sheet);
      return;
    }
    raise_window(root, {}, nullptr);
    return;
  }
  GtkWindow* window = window_of_root(host, root);
  if (window == nullptr) return;
  // The main window is named by the host's root in the last argument, so the list stays empty for
  // it and otherwise holds the one window to raise.
  const std::vector<WindowEntry> windows = root == host.root_widget
                                               ? std::vector<WindowEntry>{}
                                               : std::vector<WindowEntry>{{window, root}};
  raise_window(root, windows, host.root_widget);
}

void set_default_size(const GtkHost& host, GtkWidget* root, double width, double height) {
  if (SheetRef sheet = sheet_of_root(root)) {
    // Stored in the sheet even while it has no dialog, so a size set before it is shown is not
    // lost.
    sheet->width = width;
    sheet->height = height;
    size_sheet_dialog(sheet);
    return;
  }
  GtkWindow* window = window_of_root(host, root);
  if (window == nullptr) return;
  // As for a size request, the header bar comes on top: content of 640 by 480 under a bar 47 high
  // makes a window of 640 by 527.
  gtk_window_set_default_size(window, round_i32(width), round_i32(height + header_height(window)));
}

void close_window(const GtkHost& host, GtkWidget* root) {
  if (SheetRef sheet = sheet_of_root(root)) {
    // A second close while the first is under way is dropped, so the tree is not asked twice.
    if (sheet->closing) return;
    if (sheet->dialog && sheet->presented) {
      // The dialog's closing handler tells the tree.
      adw_dialog_close(sheet->dialog.get());
      return;
    }
    // A sheet that was not presented has no closing handler that would run, so the steps are done
    // here: mark it, forget it, tell the tree. The node is copied out because the job runs after
    // the sheet may be gone.
    sheet->closing = true;
    const std::uint64_t node = sheet->node;
    remove_sheets_of_node(node);
    post_idle_job([node] { emit_event(node, core::ev::CloseRequested{}); });
    return;
  }
  // This raises close-request, whose handler from present_window sends CloseRequested to the tree.
  if (GtkWindow* window = window_of_root(host, root)) gtk_window_close(window);
}

bool forget_window_root(GtkWidget* root) {
  if (root == nullptr) return false;
  if (SheetRef sheet = sheet_of_root(root)) {
    // The tree has let go of the node: nothing is asked of it any more.
    sheet->closing = true;
    if (sheet->dialog && sheet->presented) {
      // A reference of its own: the closing handler lets go of the sheet.
      const Ref<AdwDialog> dialog = sheet->dialog.share();
      adw_dialog_force_close(dialog.get());
    }
    remove_sheets_of_node(sheet->node);
    return true;
  }
  GtkRoot* top = gtk_widget_get_root(root);
  if (top == nullptr || !GTK_IS_WINDOW(top)) return false;
  WindowRecord* record = window_record(GTK_WINDOW(top));
  // A widget deeper in the window fails the root test, and the main window fails the node test, so
  // neither can destroy a window from here.
  if (record == nullptr || record->root != root || record->node == core::kNoNodeBits) return false;
  // The hooks run while the hierarchy is still whole; after the destroy there would be no children
  // left to walk.
  support::run_widget_hooks(GTK_WIDGET(top));
  // Destroying does not raise close-request, so the tree gets no CloseRequested for a node it has
  // already removed.
  gtk_window_destroy(GTK_WINDOW(top));
  return true;
}

void set_window_title(const GtkHost& host, GtkWidget* root, const std::string& title) {
  if (SheetRef sheet = sheet_of_root(root)) {
    // Kept for a dialog that is built later; one that exists is changed at once.
    sheet->title = title;
    if (sheet->dialog) adw_dialog_set_title(sheet->dialog.get(), title.c_str());
    return;
  }
  if (GtkWindow* window = window_of_root(host, root)) gtk_window_set_title(window, title.c_str());
}

void set_window_state(const GtkHost& host, GtkWidget* root, core::WindowState target) {
  if (sheet_of_root(root)) return;
  GtkWindow* window = window_of_root(host, root);
  WindowRecord* record = window_record(window);
  // Covers a root without a window as well, because window_record gives null for null.
  if (record == nullptr) return;
  const core::WindowState current = window_state(window, record->minimize_requested);
  const bool minimized = current == core::WindowState::Minimized;
  switch (target) {
    case core::WindowState::Minimized: {
      gtk_window_minimize(window);
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
      // Compared by type name, which needs no Wayland header of GDK and is simply false on other
      // displays.
      if (std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkWaylandDisplay") {
        // From now on window_state answers Minimized whatever GTK says, until the window becomes
        // active again.
        record->minimize_requested = true;
        sync_window_state(window, false);
      }
      break;
    }
    case core::WindowState::Maximized:
      // Fullscreen ranks above maximized in window_state, so it has to end first or the window
      // would go on reporting Fullscreen.
      if (gtk_window_is_fullscreen(window)) gtk_window_unfullscreen(window);
      if (minimized) gtk_window_present(window);
      gtk_window_maximize(window);
      break;
    case core::WindowState::Fullscreen:
      // A minimized window is presented first, or the new state would not be seen. Maximized is
      // left as it is, so the window can return to it after fullscreen.
      if (minimized) gtk_window_present(window);
      gtk_window_fullscreen(window);
      break;
    case core::WindowState::Normal:
      // A window can be fullscreen and maximized at once, so both are undone and not just the
      // state that window_state named.
      if (gtk_window_is_fullscreen(window)) gtk_window_unfullscreen(window);
      if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
      if (minimized) gtk_window_present(window);
      break;
  }
  // Whatever state GTK settles on is reported once more.
  auto weak = std::make_shared<WeakObject>(window);
  // The weak reference covers a window closed before the job runs. The sync is forced because a
  // request can change nothing, such as Normal for a normal window or one the desktop refuses, and
  // the tree still gets an answer.
  post_timeout_job(1, 0, [weak] {
    if (gpointer w = weak->get()) sync_window_state(GTK_WINDOW(w), true);
  });
}

}  // namespace lumo::gtk::shell
