// Context menus: a fixed popover per widget, menus made by a producer at each press, and the
// popovers of navigation-menu rows.
//
// Replacing a widget's fixed menu also removes the two gestures that opened the old popover, so a
// later press never pops up a popover that has been unparented.

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "lumo/base/int_sizes.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "signal.hpp"

namespace lumo::gtk {
namespace {

// A popover held by a table and by the handlers that open or close it; the last holder drops the
// reference.
using SharedPopover = std::shared_ptr<GtkWidget>;

SharedPopover share_popover(GtkWidget* popover) {
  return shared_ref(Ref<GtkWidget>::ref(popover));
}

// A fixed menu: its popover and the gestures that open it.
struct FixedMenu {
  Ref<GtkWidget> popover;
  Ref<GtkEventController> secondary;
  Ref<GtkEventController> long_press;
  Ref<GtkEventController> keys;
};

void unparent(GtkWidget* popover) {
  if (gtk_widget_get_parent(popover) != nullptr) gtk_widget_unparent(popover);
}

// Takes the popover off its widget and the gestures that open it; the popover and the gestures go
// with the last reference (the menu's own, once the caller drops it).
void drop_fixed_menu(const std::shared_ptr<const FixedMenu>& menu) {
  GtkWidget* popover = menu->popover.get();
  GtkWidget* widget = gtk_widget_get_parent(popover);
  unparent(popover);
  for (GtkEventController* gesture :
       {menu->secondary.get(), menu->long_press.get(), menu->keys.get()}) {
    GtkWidget* owner = gesture != nullptr ? gtk_event_controller_get_widget(gesture) : nullptr;
    if (owner != nullptr && (widget == nullptr || owner == widget)) {
      gtk_widget_remove_controller(owner, gesture);
    }
  }
}

// Each table lets go of what it holds for a widget when the widget is replaced or unmounted: a
// popover left parented to a finalized widget would keep itself and its whole menu alive.
support::StateMap<std::shared_ptr<const FixedMenu>>& context_popovers() {
  thread_local support::StateMap<std::shared_ptr<const FixedMenu>> table(drop_fixed_menu);
  return table;
}
support::StateMap<core::MenuProducer>& context_menu_fns() {
  thread_local support::StateMap<core::MenuProducer> table;
  return table;
}
support::StateMap<std::vector<SharedPopover>>& row_context_popovers() {
  thread_local support::StateMap<std::vector<SharedPopover>> table(
      [](const std::vector<SharedPopover>& popovers) {
        for (const SharedPopover& popover : popovers) unparent(popover.get());
      });
  return table;
}
// The menu made at a press that is open on a widget, until it closes.
support::StateMap<SharedPopover>& point_popovers() {
  thread_local support::StateMap<SharedPopover> table(
      [](const SharedPopover& popover) { unparent(popover.get()); });
  return table;
}

// A popover menu of `entries` parented to `widget`, with a fresh "lumomenu" group on the widget.
GtkWidget* menu_popover(GtkWidget* widget, const std::vector<core::MenuItem>& entries) {
  const auto group = Ref<GSimpleActionGroup>::adopt(g_simple_action_group_new());
  const auto model = Ref<GMenuModel>::adopt(build_menu_model(entries, group.get()));
  gtk_widget_insert_action_group(widget, kMenuActionGroup.data(), G_ACTION_GROUP(group.get()));
  gtk_widget_set_can_target(widget, TRUE);
  GtkWidget* popover = gtk_popover_menu_new_from_model(model.get());
  name_menu_items(popover);
  gtk_widget_set_parent(popover, widget);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  return popover;
}

// Whether the press that a long-press gesture timed is still held. A pointer's button may have
// gone up without the gesture seeing it: a button's own gesture takes the release of a click on
// it, and the choice it makes reshapes the page under the pointer. A plain primary click then
// ended as a long press, opening the context menu. A touch has no button to ask about.
bool still_held(GtkGesture* gesture) {
  GdkDevice* device = gtk_gesture_get_device(gesture);
  if (device == nullptr || gdk_device_get_source(device) == GDK_SOURCE_TOUCHSCREEN) return true;
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
  GtkNative* native = widget != nullptr ? gtk_widget_get_native(widget) : nullptr;
  if (native == nullptr) return false;
  GdkModifierType mask{};
  double x = 0, y = 0;
  gdk_surface_get_device_position(gtk_native_get_surface(native), device, &x, &y, &mask);
  return (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
}

// Adds the secondary-button and long-press gestures that call `on_press` with the press point.
template <class F>
std::pair<GtkEventController*, GtkEventController*> add_press_gestures(GtkWidget* widget,
                                                                       F on_press) {
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
  connect<void(GtkGestureClick*, int, double, double)>(
      click, "pressed", [on_press](GtkGestureClick*, int, double x, double y) { on_press(x, y); });
  GtkGesture* long_press = gtk_gesture_long_press_new();
  connect<void(GtkGestureLongPress*, double, double)>(
      long_press, "pressed", [on_press](GtkGestureLongPress* gesture, double x, double y) {
        if (still_held(GTK_GESTURE(gesture))) on_press(x, y);
      });
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(long_press));
  return {GTK_EVENT_CONTROLLER(click), GTK_EVENT_CONTROLLER(long_press)};
}

// The keys that open a widget's context menu where the focus is, as GTK's own text widgets take
// them: the Menu key and Shift+F10. The menu points at the middle of the widget. Without them a
// menu's entries ("Open in New Window" on a sidebar row) had no way from the keyboard.
template <class F>
GtkEventController* add_menu_keys(GtkWidget* widget, F on_press) {
  GtkEventController* controller = gtk_shortcut_controller_new();
  auto* fn = new F(std::move(on_press));
  GtkShortcutAction* action = gtk_callback_action_new(
      [](GtkWidget* target, GVariant*, gpointer data) -> gboolean {
        lumo::ffi_guard([&] {
          (*static_cast<F*>(data))(gtk_widget_get_width(target) / 2.0,
                                   gtk_widget_get_height(target) / 2.0);
        });
        return TRUE;
      },
      fn, [](gpointer data) { delete static_cast<F*>(data); });
  GtkShortcutTrigger* trigger = gtk_alternative_trigger_new(
      gtk_keyval_trigger_new(GDK_KEY_Menu, static_cast<GdkModifierType>(0)),
      gtk_keyval_trigger_new(GDK_KEY_F10, GDK_SHIFT_MASK));
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller),
                                       gtk_shortcut_new(trigger, action));
  gtk_widget_add_controller(widget, controller);
  return controller;
}

// An open popover holds the keyboard focus in one of its items, a descendant of the widget it is
// parented to. A viewport that scrolls to the focus would scroll to where that item seems to be
// in the page, at the top of the popover's widget (the popover lies on a surface of its own), and
// move the page under the pointer as the menu opens. The viewports around the widget leave the
// focus alone while the popover is open and follow it again once it has closed.
void keep_viewports_still(GtkPopover* popover) {
  std::vector<std::shared_ptr<GtkWidget>> held;
  for (GtkWidget* up = gtk_widget_get_parent(GTK_WIDGET(popover)); up != nullptr;
       up = gtk_widget_get_parent(up)) {
    if (GTK_IS_VIEWPORT(up) && gtk_viewport_get_scroll_to_focus(GTK_VIEWPORT(up))) {
      gtk_viewport_set_scroll_to_focus(GTK_VIEWPORT(up), FALSE);
      held.push_back(shared_ref(Ref<GtkWidget>::ref(up)));
    }
  }
  if (held.empty()) return;
  auto handler = std::make_shared<gulong>(0);
  *handler = connect<void(GtkPopover*)>(
      popover, "closed", [held = std::move(held), handler](GtkPopover* closed) {
        // Taken out before the handler (and what it holds) is let go.
        std::vector<std::shared_ptr<GtkWidget>> viewports = held;
        g_signal_handler_disconnect(closed, *handler);
        // After GTK has given the focus back to the widget it came from.
        post_idle_job([viewports = std::move(viewports)] {
          for (const std::shared_ptr<GtkWidget>& viewport : viewports) {
            gtk_viewport_set_scroll_to_focus(GTK_VIEWPORT(viewport.get()), TRUE);
          }
        });
      });
}

// GTK hands the focus of a closing menu to the widget the menu is parented to, or the nearest
// one above it that takes the focus: a page's scroller, when the menu is the page's. The focus
// goes back to the control that had it when the menu opened, unless the chosen item has taken it
// elsewhere.
void return_focus_on_close(GtkPopover* popover) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(popover));
  GtkWidget* had = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  if (had == nullptr) return;
  auto before = std::make_shared<WeakRef<GtkWidget>>(had);
  auto handler = std::make_shared<gulong>(0);
  *handler = connect<void(GtkPopover*)>(popover, "closed", [before, handler](GtkPopover* closed) {
    const std::shared_ptr<WeakRef<GtkWidget>> keep = before;
    g_signal_handler_disconnect(closed, *handler);
    post_idle_job([keep, menu = std::make_shared<WeakRef<GtkWidget>>(GTK_WIDGET(closed))] {
      const auto widget = keep->get();
      if (!widget || !gtk_widget_get_mapped(widget.get())) return;
      GtkRoot* root = gtk_widget_get_root(widget.get());
      GtkWidget* now = root != nullptr ? gtk_root_get_focus(root) : nullptr;
      const auto popover = menu->get();
      const bool in_menu = now != nullptr && popover &&
                           (now == popover.get() || gtk_widget_is_ancestor(now, popover.get()));
      if (now == nullptr || in_menu || gtk_widget_is_ancestor(widget.get(), now)) {
        gtk_widget_grab_focus(widget.get());
      }
    });
  });
}

}  // namespace

void point_popover(GtkPopover* popover, double x, double y) {
  const GdkRectangle rect{truncate_i32(x), truncate_i32(y), 1, 1};
  gtk_popover_set_pointing_to(popover, &rect);
  keep_viewports_still(popover);
  return_focus_on_close(popover);
  gtk_popover_popup(popover);
}

void show_context_menu(GtkWidget* widget, const std::vector<core::MenuItem>& entries) {
  (void)context_popovers().remove(widget);  // the table's removal drops the old menu
  if (entries.empty()) return;
  GtkWidget* popover = menu_popover(widget, entries);
  auto menu = std::make_shared<FixedMenu>();
  menu->popover = Ref<GtkWidget>::ref(popover);
  // The handlers share a reference to the popover.
  auto [secondary, long_press] =
      add_press_gestures(widget, [held = share_popover(popover)](double x, double y) {
        point_popover(GTK_POPOVER(held.get()), x, y);
      });
  menu->secondary = Ref<GtkEventController>::ref(secondary);
  menu->long_press = Ref<GtkEventController>::ref(long_press);
  menu->keys = Ref<GtkEventController>::ref(
      add_menu_keys(widget, [held = share_popover(popover)](double x, double y) {
        point_popover(GTK_POPOVER(held.get()), x, y);
      }));
  context_popovers().insert(widget, std::move(menu));
}

GtkPopover* context_popover_of(GtkWidget* widget) {
  std::optional<std::shared_ptr<const FixedMenu>> menu = context_popovers().get(widget);
  return menu ? GTK_POPOVER((*menu)->popover.get()) : nullptr;
}

void set_context_menu_producer(GtkWidget* widget, core::MenuProducer producer) {
  const bool first = !context_menu_fns().insert(widget, std::move(producer)).has_value();
  if (!first) return;
  const auto open = [widget](double x, double y) {
    // The widget owns the gesture, so it is alive while the gesture runs.
    std::optional<core::MenuProducer> fn = context_menu_fns().get(widget);
    if (!fn || !*fn || !**fn) return;
    const std::vector<core::MenuItem> entries = (**fn)();
    show_point_context_menu(widget, entries, x, y);
  };
  add_press_gestures(widget, open);
  add_menu_keys(widget, open);
}

GtkPopover* show_point_context_menu(GtkWidget* widget, const std::vector<core::MenuItem>& entries,
                                    double x, double y) {
  if (entries.empty()) return nullptr;
  GtkWidget* popover = menu_popover(widget, entries);
  // A menu still open from an earlier press goes; so does this one if the widget is unmounted
  // while it is open.
  (void)point_popovers().remove(widget);
  point_popovers().insert(widget, share_popover(popover));
  connect<void(GtkPopover*)>(popover, "closed", [widget](GtkPopover* closed) {
    // Released on the next idle turn, after GTK has finished with the closing popover.
    post_idle_job([widget, held = Ref<GtkWidget>::ref(GTK_WIDGET(closed))] {
      if (std::optional<SharedPopover> open = point_popovers().get(widget);
          open && open->get() == held.get()) {
        (void)point_popovers().remove(widget);
      }
      unparent(held.get());
    });
  });
  point_popover(GTK_POPOVER(popover), x, y);
  return GTK_POPOVER(popover);
}

void record_row_popover(GtkWidget* host, GtkPopover* popover) {
  std::vector<SharedPopover> list =
      row_context_popovers().get(host).value_or(std::vector<SharedPopover>{});
  list.push_back(share_popover(GTK_WIDGET(popover)));
  row_context_popovers().insert(host, std::move(list));
}

void forget_row_popovers(GtkWidget* host) {
  (void)row_context_popovers().remove(host);  // the table's removal unparents them
}

}  // namespace lumo::gtk
