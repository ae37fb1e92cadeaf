// A window's frame after it is built: the title-bar buttons it allows, the requests that change its
// sizes, flags and visibility, and drag regions, widgets that move their window as a title bar does
// (with the desktop's double click and window menu).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogs/dialogs.hpp"
#include "lumo/base/int_sizes.hpp"
#include "lumo/base/log.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/renderers.hpp"
#include "shell_internal.hpp"
#include "signal.hpp"

namespace lumo::gtk::shell {
namespace {

// A colon parts the left side from the right and commas part the names on a side, the form that
// filter_decoration_layout takes apart.
constexpr const char* kDefaultDecorationLayout = "menu:minimize,maximize,close";

// The desktop's title-bar layout, or the usual one when it has none.
std::string desktop_decoration_layout() {
  // Settings belong to a display, so without a default display there are none to ask and the
  // constant stands in.
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return kDefaultDecorationLayout;
  char* layout = nullptr;
  g_object_get(settings, "gtk-decoration-layout", &layout, nullptr);
  // g_object_get hands over a newly allocated string, so it gets an owner before the function can
  // return. The result is a copy that outlives that owner.
  const OwnedStr owned{layout};
  if (owned == nullptr) return kDefaultDecorationLayout;
  return owned.get();
}

// A drag region's two controllers, kept on the widget so that they go with it.
struct DragRegion {
  // Both pointers are borrowed: the widget owns its controllers once they are added, and this
  // record just remembers which two to take off again.
  GtkEventController* drag;
  GtkEventController* click;
};

GQuark drag_region_quark() {
  static const GQuark quark = g_quark_from_static_string("lumo-drag-region");
  return quark;
}

// Starts the desktop's interactive move of the widget's window from the point (in the widget's
// coordinates) where the drag began.
void start_window_move(GtkWidget* widget, GtkGesture* gesture, guint button, double x, double y) {
  // The point passes through two changes of coordinates, from the widget to its native and then to
  // the surface, because GDK counts from the surface's corner. With the widget at (100, 0) in the
  // window and a surface offset of (14, 12), a drag begun at (10, 5) is passed on as (124, 17).
  GtkNative* native = gtk_widget_get_native(widget);
  if (native == nullptr) return;
  const graphene_point_t from = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t at;
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &from, &at)) return;
  double surface_x = 0, surface_y = 0;
  gtk_native_get_surface_transform(native, &surface_x, &surface_y);
  GdkSurface* surface = gtk_native_get_surface(native);
  GdkDevice* device = gtk_gesture_get_device(gesture);
  // An interactive move needs a toplevel surface and the device that holds the button; a region
  // inside a popover, for instance, has a popup surface and is left alone.
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface) || device == nullptr) return;
  log::debug(kTarget, "gtk: drag region starts a window move");
  gdk_toplevel_begin_move(
      GDK_TOPLEVEL(surface), device, static_cast<int>(button), at.x + surface_x, at.y + surface_y,
      gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture)));
}

void show_window_menu(GtkWindow* window, GtkGesture* gesture) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  // The current event exists just while the gesture's handler runs, so this has to be called from
  // inside one; otherwise the event is null and no menu opens.
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture));
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface) || event == nullptr) return;
  gdk_toplevel_show_window_menu(GDK_TOPLEVEL(surface), event);
}

void on_region_drag_update(GtkGestureDrag* drag, double offset_x, double offset_y) {
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(drag));
  double start_x = 0, start_y = 0;
  if (!gtk_gesture_drag_get_start_point(drag, &start_x, &start_y)) return;
  // Below the desktop's drag threshold the press may still become a click, so a small tremble of
  // the hand neither moves the window nor spoils a double click.
  if (!gtk_drag_check_threshold(widget, static_cast<int>(start_x), static_cast<int>(start_y),
                                static_cast<int>(start_x + offset_x),
                                static_cast<int>(start_y + offset_y))) {
    return;
  }
  // The button is read before the reset below, which makes the gesture forget its press.
  const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(drag));
  start_window_move(widget, GTK_GESTURE(drag), button, start_x, start_y);
  // The desktop drives the pointer from here on and the release may not reach the widget. The
  // reset ends the gesture, so further motion does not start a second move for the same press.
  gtk_event_controller_reset(GTK_EVENT_CONTROLLER(drag));
}

void on_region_pressed(GtkGestureClick* click, int presses, double, double) {
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(click));
  GtkRoot* root = gtk_widget_get_root(widget);
  // A widget that is not in a window yet, or no longer, has no title bar to act for.
  if (root == nullptr || !GTK_IS_WINDOW(root)) return;
  const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(click));
  // Exactly two presses: a third quick one does not run the action again. A single primary press
  // stays unclaimed, which leaves it to the drag gesture on the same widget.
  if (button == GDK_BUTTON_PRIMARY && presses == 2) {
    title_bar_double_click(GTK_WINDOW(root), GTK_GESTURE(click));
    gtk_gesture_set_state(GTK_GESTURE(click), GTK_EVENT_SEQUENCE_CLAIMED);
  } else if (button == GDK_BUTTON_SECONDARY) {
    show_window_menu(GTK_WINDOW(root), GTK_GESTURE(click));
    // Claiming the sequence makes other gestures, such as those of a parent, let go of this press,
    // so it has one effect.
    gtk_gesture_set_state(GTK_GESTURE(click), GTK_EVENT_SEQUENCE_CLAIMED);
  }
}

void remove_drag_region(GtkWidget* widget) {
  auto* region =
      static_cast<DragRegion*>(g_object_get_qdata(G_OBJECT(widget), drag_region_quark()));
  if (region == nullptr) return;
  // The controllers come off first, while the record still holds their pointers. Clearing the
  // qdata afterwards runs the destroy function given in set_drag_region, which deletes the record.
  gtk_widget_remove_controller(widget, region->drag);
  gtk_widget_remove_controller(widget, region->click);
  g_object_set_qdata(G_OBJECT(widget), drag_region_quark(), nullptr);
}

constexpr double kResizeBorder = 6.0;

// The edge or corner a point near the window's border resizes, or none inside it.
std::optional<GdkSurfaceEdge> resize_edge(double x, double y, double width, double height) {
  // Both comparisons are strict. In a window 800 wide, x = 5.9 is west and 6 is not; x = 794 is
  // inside and 794.1 is east.
  const bool west = x < kResizeBorder;
  const bool east = x > width - kResizeBorder;
  // The top and bottom bands are tested before the sides because they hold the corners: in an 800
  // by 600 window (3, 3) gives north-west, (400, 3) north and (3, 300) west. In a window too small
  // for separate bands, north wins over south and west over east.
  if (y < kResizeBorder) {
    return west   ? GDK_SURFACE_EDGE_NORTH_WEST
           : east ? GDK_SURFACE_EDGE_NORTH_EAST
                  : GDK_SURFACE_EDGE_NORTH;
  }
  if (y > height - kResizeBorder) {
    return west   ? GDK_SURFACE_EDGE_SOUTH_WEST
           : east ? GDK_SURFACE_EDGE_SOUTH_EAST
                  : GDK_SURFACE_EDGE_SOUTH;
  }
  if (west) return GDK_SURFACE_EDGE_WEST;
  if (east) return GDK_SURFACE_EDGE_EAST;
  return std::nullopt;
}

// The names are the CSS cursor names that GTK looks up; the return after the switch covers a value
// outside the enumeration.
const char* resize_cursor(GdkSurfaceEdge edge) {
  switch (edge) {
    case GDK_SURFACE_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_SURFACE_EDGE_NORTH: return "n-resize";
    case GDK_SURFACE_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_SURFACE_EDGE_WEST: return "w-resize";
    case GDK_SURFACE_EDGE_EAST: return "e-resize";
    case GDK_SURFACE_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_SURFACE_EDGE_SOUTH: return "s-resize";
    case GDK_SURFACE_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

// A press near the border of a window that can be resized starts the desktop's resize there.
void on_border_pressed(GtkGestureClick* click, int, double x, double y) {
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(click));
  GtkWindow* window = GTK_WINDOW(widget);
  // The desktop sets the size of a maximized or fullscreen window, so its edges are no handles.
  // The unclaimed press goes on to the content there.
  if (!gtk_window_get_resizable(window) || gtk_window_is_maximized(window) ||
      gtk_window_is_fullscreen(window)) {
    return;
  }
  const std::optional<GdkSurfaceEdge> edge =
      resize_edge(x, y, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  GdkDevice* device = gtk_gesture_get_device(GTK_GESTURE(click));
  // Everything that can fail is checked before the claim below, so a press that starts no resize
  // still reaches the widget under it.
  if (!edge || surface == nullptr || !GDK_IS_TOPLEVEL(surface) || device == nullptr) return;
  // The gesture sits on the window itself, so x and y are already window coordinates and the
  // surface offset alone has to be added.
  double surface_x = 0, surface_y = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &surface_x, &surface_y);
  // The press is the resize's: claimed before the desktop (or GDK) takes the pointer.
  gtk_gesture_set_state(GTK_GESTURE(click), GTK_EVENT_SEQUENCE_CLAIMED);
  gdk_toplevel_begin_resize(
      GDK_TOPLEVEL(surface), *edge, device,
      static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(click))),
      x + surface_x, y + surface_y,
      gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(click)));
}

}  // namespace

// Walks the sides between colons and the names between commas, and copies what is not dropped. For
// "menu:minimize,maximize,close" with maximizable false the result is "menu:minimize,close"; with
// all three flags false it is "menu:". Unknown names such as "menu" or "icon" pass through
// unchanged.
std::string filter_decoration_layout(std::string_view layout, bool deletable, bool minimizable,
                                     bool maximizable) {
  std::string out;
  std::size_t side_start = 0;
  while (true) {
    const std::size_t side_end = layout.find(':', side_start);
    // For the last side side_end is npos and the length is huge, which substr cuts at the end of
    // the text. The same holds for the last name of a side below.
    const std::string_view side = layout.substr(side_start, side_end - side_start);
    std::string kept;
    bool first = true;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = side.find(',', start);
      const std::string_view name = side.substr(start, end - start);
      const bool dropped = (name == "close" && !deletable) ||
                           (name == "minimize" && !minimizable) ||
                           (name == "maximize" && !maximizable);
      if (!dropped) {
        // The comma goes before a name that follows a kept one, so dropping the first or last name
        // leaves no stray comma.
        if (!first) kept += ',';
        kept += name;
        first = false;
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    out += kept;
    if (side_end == std::string_view::npos) break;
    // The colon is copied even when a side came out empty, because it decides on which side the
    // remaining buttons stand.
    out += ':';
    side_start = side_end + 1;
  }
  return out;
}

void refresh_decoration_layout(GtkWindow* window) {
  const std::string base = desktop_decoration_layout();
  WindowRecord* record = window_record(window);
  if (record == nullptr) return;
  // Filtered afresh from the desktop's full layout each time, not from the last result, so a
  // button that was taken out returns when its flag is set again.
  const std::string layout = filter_decoration_layout(base, gtk_window_get_deletable(window) != 0,
                                                      record->minimizable, record->maximizable);
  if (record->header_bar != nullptr) {
    adw_header_bar_set_decoration_layout(ADW_HEADER_BAR(record->header_bar), layout.c_str());
  }
  // The overlay title bar has no header bar; its two controls get the same text, and each picks
  // out its own side.
  for (GtkWidget* controls : record->window_controls) {
    gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(controls), layout.c_str());
  }
}

void apply_window_request(GtkWindow* window, const core::WindowRequest& request) {
  using Kind = core::WindowRequest::Kind;
  WindowRecord* record = window_record(window);
  switch (request.kind) {
    case Kind::DefaultSize:
      if (request.size) {
        // The request speaks of the content, while GTK sizes the window with its header bar: 400
        // by 300 under a bar 47 high becomes 400 by 347. A request without a size changes nothing.
        gtk_window_set_default_size(window, round_i32(request.size->first),
                                    round_i32(request.size->second + header_height(window)));
      }
      break;
    case Kind::MinimumSize:
      if (request.size) {
        gtk_widget_set_size_request(GTK_WIDGET(window), round_i32(request.size->first),
                                    round_i32(request.size->second + header_height(window)));
      } else {
        // -1 takes the size request away, so the window's natural minimum counts again.
        gtk_widget_set_size_request(GTK_WIDGET(window), -1, -1);
      }
      break;
    case Kind::Resizable: gtk_window_set_resizable(window, request.flag); break;
    case Kind::Minimizable:
      if (record != nullptr) record->minimizable = request.flag;
      refresh_decoration_layout(window);
      break;
    case Kind::Maximizable:
      if (record != nullptr) record->maximizable = request.flag;
      refresh_decoration_layout(window);
      break;
    case Kind::Closable:
      // The flag is set first because refresh_decoration_layout reads it back from the window;
      // minimizable and maximizable have no GTK property and live in the record.
      gtk_window_set_deletable(window, request.flag);
      refresh_decoration_layout(window);
      break;
    case Kind::Visible:
      if (request.flag) {
        gtk_window_present(window);
      } else {
        gtk_widget_set_visible(GTK_WIDGET(window), false);
      }
      break;
    case Kind::State: break;  // set_window_state's
    default: break;           // kinds without meaning on this desktop
  }
}

void apply_window_request(const GtkHost& host, GtkWidget* root,
                          const core::WindowRequest& request) {
  // State goes first: it needs the host and root to find the window, and set_window_state does its
  // own check for sheets.
  if (request.kind == core::WindowRequest::Kind::State) {
    set_window_state(host, root, request.state);
    return;
  }
  if (sheet_of_root(root)) return;  // a sheet has no window of its own
  if (GtkWindow* window = window_of_root(host, root)) apply_window_request(window, request);
}

void set_drag_region(GtkWidget* widget, bool flag) {
  // Taking the old pair away first makes the call repeatable: setting the flag twice still leaves
  // one drag and one click controller, not two moves for one drag.
  remove_drag_region(widget);
  if (!flag) return;
  GtkGesture* drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
  connect<void(GtkGestureDrag*, double, double)>(drag, "drag-update", on_region_drag_update);
  GtkGesture* click = gtk_gesture_click_new();
  // 0 listens to all buttons, since the handler needs the primary one for the double click and the
  // secondary one for the menu.
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  connect<void(GtkGestureClick*, int, double, double)>(click, "pressed", on_region_pressed);
  // The widget takes over the references to both gestures here, so the record made next needs to
  // free nothing but itself.
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(drag));
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
  g_object_set_qdata_full(G_OBJECT(widget), drag_region_quark(),
                          new DragRegion{GTK_EVENT_CONTROLLER(drag), GTK_EVENT_CONTROLLER(click)},
                          [](gpointer data) { delete static_cast<DragRegion*>(data); });
}

void add_border_resizing(GtkWindow* window) {
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  // In the capture phase the window sees the press before its children, so a button or list that
  // reaches to the border does not swallow it.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  connect<void(GtkGestureClick*, int, double, double)>(click, "pressed", on_border_pressed);
  gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(click));

  // The resize cursors near the border; the window's own cursor again once the pointer leaves it.
  GtkEventController* motion = gtk_event_controller_motion_new();
  // Remembers whether the present cursor was set here, so that motion inside the window does not
  // clear a cursor someone else gave it. The handler's closure keeps the flag alive.
  auto edge_cursor_set = std::make_shared<bool>(false);
  connect<void(GtkEventControllerMotion*, double, double)>(
      motion, "motion", [edge_cursor_set](GtkEventControllerMotion* m, double x, double y) {
        GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(m));
        GtkWindow* w = GTK_WINDOW(widget);
        std::optional<GdkSurfaceEdge> edge;
        // When the window is maximized or made fixed, the edge stays empty, and the next motion
        // clears a resize cursor left from before.
        if (gtk_window_get_resizable(w) && !gtk_window_is_maximized(w)) {
          edge = resize_edge(x, y, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
        }
        if (edge) {
          gtk_widget_set_cursor_from_name(widget, resize_cursor(*edge));
          *edge_cursor_set = true;
        } else if (*edge_cursor_set) {
          gtk_widget_set_cursor(widget, nullptr);
          *edge_cursor_set = false;
        }
      });
  gtk_widget_add_controller(GTK_WIDGET(window), motion);
}

void title_bar_double_click(GtkWindow* window, GtkGesture* gesture) {
  // This default holds when there are no settings or the value is null. A value that matches none
  // of the branches below, such as "none", does nothing.
  std::string action = "toggle-maximize";
  if (GtkSettings* settings = gtk_settings_get_default()) {
    char* value = nullptr;
    g_object_get(settings, "gtk-titlebar-double-click", &value, nullptr);
    if (const OwnedStr owned{value}; owned != nullptr) action = owned.get();
  }
  if (action == "toggle-maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  } else if (action == "minimize") {
    gtk_window_minimize(window);
  } else if (action == "menu") {
    show_window_menu(window, gesture);
  }
}

}  // namespace lumo::gtk::shell
