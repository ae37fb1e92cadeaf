// Focus, gestures, cursors and entry configuration of node widgets.
//
// Handlers copy what they need (the node id, the shared start or last point) and call emit_event
// with no table borrowed, so a core handler may call back into the back end.

#include "input/input.hpp"

#include <gtk/gtk.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "input/motion.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/key_events.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/l10n/graphemes.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "signal.hpp"
#include "structure/entry_points.hpp"
#include "structure/structure.hpp"

namespace lumo::gtk {
namespace {

// A position in widget coordinates. The pan and hover handlers share one through a shared_ptr,
// because they outlive the function that connects them.
struct Point {
  double x = 0, y = 0;
};

// Marks the widgets that set_focusable has already given its handlers. Only the presence of an
// entry matters; the stored 1 has no meaning. The table is separate for each thread.
support::StateMap<std::uint8_t>& focus_controllers() {
  thread_local support::StateMap<std::uint8_t> table;
  return table;
}
// The gesture kinds installed per widget (a set per widget, so unmounting costs one lookup).
support::StateMap<std::set<std::uint8_t>>& installed_gestures() {
  thread_local support::StateMap<std::set<std::uint8_t>> table;
  return table;
}

// Indexed by the numeric cursor code in set_cursor, so the order must match the codes of
// core::CursorShape. Inserting a name in the middle shifts every later cursor.
constexpr std::array<const char*, 25> kCursorNames{
    "default",   "pointer",     "text",         "vertical-text", "crosshair",
    "move",      "grab",        "grabbing",     "not-allowed",   "wait",
    "progress",  "help",        "context-menu", "copy",          "alias",
    "cell",      "zoom-in",     "zoom-out",     "none",          "ns-resize",
    "ew-resize", "nesw-resize", "nwse-resize",  "col-resize",    "row-resize"};

// Pairs the purpose with its hint bits, kept as a plain number that configure_entry casts to
// GtkInputHints.
struct Purpose {
  GtkInputPurpose purpose;
  unsigned hints;
};
// Entry 0 also serves input kinds beyond the end of the table, so it must stay the plain free-form
// one.
constexpr std::array<Purpose, 12> kContentTypes{{
    {GTK_INPUT_PURPOSE_FREE_FORM, 0},
    {GTK_INPUT_PURPOSE_NAME, 34},
    {GTK_INPUT_PURPOSE_EMAIL, 1034},
    {GTK_INPUT_PURPOSE_URL, 1034},
    {GTK_INPUT_PURPOSE_PHONE, 1026},
    {GTK_INPUT_PURPOSE_DIGITS, 1026},
    {GTK_INPUT_PURPOSE_NUMBER, 1026},
    {GTK_INPUT_PURPOSE_FREE_FORM, 1026},
    {GTK_INPUT_PURPOSE_PASSWORD, 3074},
    {GTK_INPUT_PURPOSE_PASSWORD, 3074},
    {GTK_INPUT_PURPOSE_FREE_FORM, 1026},
    {GTK_INPUT_PURPOSE_FREE_FORM, 0},
}};

// Maps the four modifiers the core knows; other state bits, such as Caps Lock or pressed mouse
// buttons, are dropped.
core::KeyModifiers key_modifiers(GdkModifierType state) {
  core::KeyModifiers m = core::KeyModifiers::None;
  if (state & GDK_SHIFT_MASK) m |= core::KeyModifiers::Shift;
  if (state & GDK_CONTROL_MASK) m |= core::KeyModifiers::Control;
  if (state & GDK_ALT_MASK) m |= core::KeyModifiers::Alt;
  if (state & GDK_SUPER_MASK) m |= core::KeyModifiers::Super;
  return m;
}

// GTK reports a drag as a start point followed by offsets from it. The start is remembered so that
// later events can carry both the current position and the total offset.
void add_pan(GtkWidget* widget, std::uint64_t node) {
  GtkGesture* drag = gtk_gesture_drag_new();
  auto start = std::make_shared<Point>();
  connect<void(GtkGestureDrag*, double, double)>(
      drag, "drag-begin", [node, start](GtkGestureDrag*, double x, double y) {
        *start = {x, y};
        emit_event(node, core::ev::Dragged{
                             .x = x, .y = y, .dx = 0, .dy = 0, .phase = core::GesturePhase::Began});
      });
  // Builds the handler for one phase, since update and end differ only in that. With a start of
  // (10, 20) and an offset of (5, -3) the event holds position (15, 17) and the same offset; dx
  // and dy count from the start, not from the previous event.
  auto moved = [node, start](core::GesturePhase phase) {
    return [node, start, phase](GtkGestureDrag*, double dx, double dy) {
      emit_event(node,
                 core::ev::Dragged{
                     .x = start->x + dx, .y = start->y + dy, .dx = dx, .dy = dy, .phase = phase});
    };
  };
  connect<void(GtkGestureDrag*, double, double)>(drag, "drag-update",
                                                 moved(core::GesturePhase::Changed));
  connect<void(GtkGestureDrag*, double, double)>(drag, "drag-end",
                                                 moved(core::GesturePhase::Ended));
  // The widget takes ownership of the controller, so nothing is released here and the handlers
  // live as long as the controller does.
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(drag));
}

void add_hover(GtkWidget* widget, std::uint64_t node) {
  GtkEventController* motion = gtk_event_controller_motion_new();
  // The "leave" signal brings no coordinates, so the last position seen by "enter" or "motion" is
  // kept for the closing event.
  auto last = std::make_shared<Point>();
  auto moved = [node, last](core::GesturePhase phase) {
    return [node, last, phase](GtkEventControllerMotion*, double x, double y) {
      *last = {x, y};
      emit_event(node, core::ev::Hovered{.x = x, .y = y, .phase = phase});
    };
  };
  connect<void(GtkEventControllerMotion*, double, double)>(motion, "enter",
                                                           moved(core::GesturePhase::Began));
  connect<void(GtkEventControllerMotion*, double, double)>(motion, "motion",
                                                           moved(core::GesturePhase::Changed));
  connect<void(GtkEventControllerMotion*)>(
      motion, "leave", [node, last](GtkEventControllerMotion*) {
        emit_event(node, core::ev::Hovered{
                             .x = last->x, .y = last->y, .phase = core::GesturePhase::Ended});
      });
  gtk_widget_add_controller(widget, motion);
}

void add_pinch(GtkWidget* widget, std::uint64_t node) {
  GtkGesture* zoom = gtk_gesture_zoom_new();
  auto centre = [](GtkGesture* g) {
    double x = 0, y = 0;
    // The centre is unavailable when the gesture has no active points; the event then reports (0,
    // 0) instead of unset values.
    if (!gtk_gesture_get_bounding_box_center(g, &x, &y)) x = y = 0;
    return Point{x, y};
  };
  connect<void(GtkGesture*, GdkEventSequence*)>(
      zoom, "begin", [node, centre](GtkGesture* g, GdkEventSequence*) {
        const Point c = centre(g);
        emit_event(node, core::ev::Pinched{
                             .scale = 1.0, .x = c.x, .y = c.y, .phase = core::GesturePhase::Began});
      });
  // The scale is relative to the start of the gesture, not to the previous event, which is why the
  // opening event reports 1.0.
  connect<void(GtkGestureZoom*, double)>(
      zoom, "scale-changed", [node, centre](GtkGestureZoom* g, double scale) {
        const Point c = centre(GTK_GESTURE(g));
        emit_event(node,
                   core::ev::Pinched{
                       .scale = scale, .x = c.x, .y = c.y, .phase = core::GesturePhase::Changed});
      });
  connect<void(GtkGesture*, GdkEventSequence*)>(
      zoom, "end", [node, centre](GtkGesture* g, GdkEventSequence*) {
        const Point c = centre(g);
        // The "end" signal carries no scale, so the final one is read from the gesture itself.
        emit_event(node,
                   core::ev::Pinched{.scale = gtk_gesture_zoom_get_scale_delta(GTK_GESTURE_ZOOM(g)),
                                     .x = c.x,
                                     .y = c.y,
                                     .phase = core::GesturePhase::Ended});
      });
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(zoom));
}

void add_scroll(GtkWidget* widget, std::uint64_t node) {
  GtkEventController* scroll =
      gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  const bool canvas = GTK_IS_DRAWING_AREA(widget);
  // Capture phase shows the scroll to this controller before the widget's children and their own
  // scrolling. A canvas keeps the default phase.
  if (!canvas) gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
  connect<void(GtkEventControllerScroll*)>(
      scroll, "scroll-begin", [node](GtkEventControllerScroll*) {
        emit_event(node, core::ev::Scrolled{.phase = core::GesturePhase::Began});
      });
  connect<gboolean(GtkEventControllerScroll*, double, double)>(
      scroll, "scroll",
      [node, canvas](GtkEventControllerScroll* c, double dx, double dy) -> gboolean {
        // A mostly vertical scroll over a widget goes on to its scrollable ancestor.
        if (!canvas && std::abs(dy) >= std::abs(dx)) return FALSE;
        // Wheel steps are turned into distances of 40 units, while surface units pass unchanged.
        // One wheel step to the right, dx = 1, becomes -40 in the event, because the signs are
        // reversed as well.
        const double f =
            gtk_event_controller_scroll_get_unit(c) == GDK_SCROLL_UNIT_WHEEL ? 40.0 : 1.0;
        emit_event(node, core::ev::Scrolled{
                             .dx = -dx * f, .dy = -dy * f, .phase = core::GesturePhase::Changed});
        // Stops the event here. For a widget other than a canvas this happens only when the
        // horizontal part is strictly larger, so an exact diagonal goes to the ancestor.
        return TRUE;
      });
  connect<void(GtkEventControllerScroll*)>(scroll, "scroll-end", [node](GtkEventControllerScroll*) {
    emit_event(node, core::ev::Scrolled{.phase = core::GesturePhase::Ended});
  });
  gtk_widget_add_controller(widget, scroll);
}

void add_tap(GtkWidget* widget, std::uint64_t node) {
  GtkGesture* click = gtk_gesture_click_new();
  // Reported on release, at the release position. The press count is ignored, so a double click
  // gives two events.
  connect<void(GtkGestureClick*, int, double, double)>(
      click, "released", [node](GtkGestureClick*, int, double x, double y) {
        emit_event(node, core::ev::TappedAt{x, y});
      });
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
}

// Whether the focus is on the widget itself, or on the text delegate through which an entry takes
// its keys; a focused node widget inside it has keys of its own.
bool focus_is_on(GtkWidget* widget) {
  if (gtk_widget_is_focus(widget)) return true;
  if (!GTK_IS_EDITABLE(widget)) return false;
  // A GtkEntry hands its typing to an inner text widget, and that widget, not the entry, is the
  // one that holds the focus.
  GtkEditable* delegate = gtk_editable_get_delegate(GTK_EDITABLE(widget));
  return delegate != nullptr && GTK_WIDGET(delegate) != widget &&
         gtk_widget_is_focus(GTK_WIDGET(delegate));
}

}  // namespace

// Filters each key press in three steps: the focus must be on this widget, the key must have a
// name for the core, and the core must want that name for this node. Only then is the event
// emitted and the key consumed; otherwise it continues to the widget as usual.
void add_node_key_controller(GtkWidget* widget, std::uint64_t node) {
  GtkEventController* keys = gtk_event_controller_key_new();
  // Capture phase: the node sees the key before the widget's own handling (an entry's typing, a
  // button's activation), so a key the node takes never reaches it.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
      keys, "key-pressed",
      [node](GtkEventControllerKey* controller, guint keyval, guint,
             GdkModifierType state) -> gboolean {
        GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
        // In the capture phase an ancestor sees keys meant for its descendants. Without this test
        // a focusable container would take the keys of a focused node inside it.
        if (w == nullptr || !focus_is_on(w)) return FALSE;
        auto name = structure::key_event_name(keyval, state);
        // Asked before the name is moved into the event below.
        if (!name || !core::key_events::wanted(node, *name)) return FALSE;
        emit_event(
            node, core::ev::KeyPressed{.key = std::move(*name), .modifiers = key_modifiers(state)});
        return TRUE;
      });
  gtk_widget_add_controller(widget, keys);
}

void show_focus_ring(GtkWidget* widget) {
  // Shared by all calls on this thread and handed to the helper by reference, so it keeps its
  // value from one widget to the next.
  thread_local bool installed = false;
  structure::install_display_css(
      installed,
      ".lumo-focus-stop:focus-visible { outline: 2px solid alpha(@accent_color, 0.5); "
      "outline-offset: -2px; }");
  gtk_widget_add_css_class(widget, "lumo-focus-stop");
}

// The two GTK flags are set on every call, but the handlers are connected once per widget and keep
// the node id of that first call. Clearing the flag leaves them connected, so switching it on
// again adds no second set.
void set_focusable(GtkWidget* widget, std::uint64_t node, bool flag) {
  gtk_widget_set_focusable(widget, flag);
  gtk_widget_set_can_focus(widget, flag);
  // A container or a canvas that takes the focus draws no focus ring of its own.
  if (flag && !GTK_IS_BUTTON(widget) && !GTK_IS_EDITABLE(widget)) show_focus_ring(widget);
  // A drawing area gets the flags and the ring but none of the handlers below.
  if (!flag || GTK_IS_DRAWING_AREA(widget) || focus_controllers().contains(widget)) return;
  focus_controllers().insert(widget, 1);
  // Covers both directions: the handler asks the widget for its present state, so one connection
  // reports gaining and losing the focus.
  connect<void(GtkWidget*, GParamSpec*)>(
      widget, "notify::has-focus", [node](GtkWidget* w, GParamSpec*) {
        emit_event(node, core::ev::FocusChanged{gtk_widget_has_focus(w) != FALSE});
      });
  add_node_key_controller(widget, node);
  // Lets a pointer press give the focus to widgets that do not take it on a click by themselves,
  // such as containers.
  GtkGesture* click = gtk_gesture_click_new();
  connect<void(GtkGestureClick*, int, double, double)>(
      click, "pressed", [](GtkGestureClick* g, int, double, double) {
        if (GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g))) {
          gtk_widget_grab_focus(w);
        }
      });
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
}

void add_gesture(GtkWidget* widget, std::uint64_t node, std::uint8_t kind) {
  // Works on a copy of the set, which has to be written back below for the new kind to be
  // remembered.
  std::set<std::uint8_t> kinds =
      installed_gestures().get(widget).value_or(std::set<std::uint8_t>{});
  // The kind is already installed. A second controller would report every gesture twice.
  if (!kinds.insert(kind).second) return;
  installed_gestures().insert(widget, std::move(kinds));
  switch (kind) {
    case 2: add_pan(widget, node); break;
    case 3: add_hover(widget, node); break;
    case 4: add_pinch(widget, node); break;
    case 5: add_scroll(widget, node); break;
    // Every code outside 2 to 5 is treated as a tap.
    default: add_tap(widget, node); break;
  }
}

void focus_widget(GtkWidget* widget, bool focus) {
  if (focus) {
    // An unmapped widget is not on screen yet, so its request is handed to focus_when_mapped
    // instead.
    if (gtk_widget_get_mapped(widget)) {
      gtk_widget_grab_focus(widget);
    } else {
      focus_when_mapped(widget);
    }
    return;
  }
  // Without a root the widget is in no window and cannot hold the focus.
  GtkRoot* root = gtk_widget_get_root(widget);
  if (root == nullptr) return;
  GtkWidget* focused = gtk_root_get_focus(root);
  // Clears the focus only when it lies on the widget or inside it, such as on an entry's inner
  // text widget. Focus held elsewhere in the window is left alone.
  if (focused != nullptr && (focused == widget || gtk_widget_is_ancestor(focused, widget))) {
    gtk_root_set_focus(root, nullptr);
  }
}

void set_cursor(GtkWidget* widget, const core::Cursor& cursor) {
  const std::size_t code = std::to_underlying(cursor.code);
  // A custom name wins over the code. Without one, the default shape and codes beyond the table
  // unset the cursor, and the widget then shows its parent's. This return also keeps the index
  // into kCursorNames below in range.
  if (cursor.custom.empty() &&
      (cursor.code == core::CursorShape::Default || code >= kCursorNames.size())) {
    gtk_widget_set_cursor(widget, nullptr);
    return;
  }
  // Stands in when the requested name cannot be loaded, which matters most for custom names.
  const auto fallback = Ref<GdkCursor>::adopt(gdk_cursor_new_from_name("default", nullptr));
  const char* name = cursor.custom.empty() ? kCursorNames[code] : cursor.custom.c_str();
  const auto shown = Ref<GdkCursor>::adopt(gdk_cursor_new_from_name(name, fallback.get()));
  gtk_widget_set_cursor(widget, shown.get());
}

namespace {

// GtkEntryBuffer cuts an insertion at the maximum length by code points, which can split a
// grapheme cluster (an emoji sequence joined by zero-width joiners leaves a dangling joiner). The
// insertion is cut here first, at the last cluster boundary that fits, so the buffer never has to.
void keep_clusters_whole(GtkEntry* entry) {
  // The inner text widget is where the insertion happens and where "insert-text" has to be caught.
  GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(entry));
  static const GQuark kConnected = g_quark_from_static_string("lumo-entry-cluster-cut");
  // The mark on the text widget makes repeated calls connect one handler only. A second handler
  // would cut the text again.
  if (text == nullptr || g_object_get_qdata(G_OBJECT(text), kConnected) != nullptr) return;
  g_object_set_qdata(G_OBJECT(text), kConnected, GINT_TO_POINTER(1));
  // The handler lives as long as the entry's own text widget, a child of the entry.
  auto handler = std::make_shared<gulong>(0);
  *handler = connect<void(GtkEditable*, const char*, int, int*)>(
      text, "insert-text",
      [entry, handler](GtkEditable* editable, const char* inserted, int length, int* position) {
        // Read at each insertion, so a later change of the limit applies without reconnecting.
        // Zero means no limit, and the insertion goes on untouched.
        const int max = gtk_entry_get_max_length(entry);
        if (max <= 0 || inserted == nullptr) return;
        // A negative length means that the text ends at its NUL; otherwise it is a byte count.
        const std::string_view typed(
            inserted, length < 0 ? std::strlen(inserted) : static_cast<std::size_t>(length));
        // Counted in characters, like the maximum, and not in bytes. With a maximum of 10 and 8
        // characters present, room for 2 is left.
        const auto used =
            static_cast<int>(gtk_entry_buffer_get_length(gtk_entry_get_buffer(entry)));
        const std::optional<std::string> fits =
            l10n::cut_to_code_points(typed, static_cast<std::uint32_t>(std::max(0, max - used)));
        // No value lets the original insertion proceed as it is. An empty string is different: not
        // even the first cluster fits, so the insertion is stopped and nothing replaces it.
        if (!fits) return;
        // Must come before the shortened insertion: it keeps the default handler from also adding
        // the full text.
        g_signal_stop_emission_by_name(editable, "insert-text");
        if (fits->empty()) return;
        // The insertion below emits "insert-text" again; blocking this handler keeps it from
        // running inside itself. Its own id is known here through the shared value, which is
        // filled in once connect has returned.
        g_signal_handler_block(editable, *handler);
        // Passing on the caller's position pointer lets GTK advance it past the text really
        // inserted, so the cursor lands in the right place.
        gtk_editable_insert_text(editable, fits->c_str(), static_cast<int>(fits->size()), position);
        g_signal_handler_unblock(editable, *handler);
      });
}

}  // namespace

// Does nothing for widgets that are not a GtkEntry, so callers may pass any widget. Every property
// is set on each call, so options from an earlier call do not linger.
void configure_entry(GtkWidget* widget, const core::TextFieldOptions& options) {
  if (!GTK_IS_ENTRY(widget)) return;
  GtkEntry* entry = GTK_ENTRY(widget);
  // The table is in the order of the kinds' codes; an unknown code is free form.
  const auto code = static_cast<std::size_t>(options.input_kind);
  const std::size_t type = code < kContentTypes.size() ? code : 0;
  gtk_entry_set_visibility(entry, !options.secure);
  if (options.secure) {
    // A secure entry overrides the table: digits ask for a PIN and everything else for a password,
    // whatever the input kind.
    gtk_entry_set_input_purpose(entry, options.input_kind == core::TextContent::Digits
                                           ? GTK_INPUT_PURPOSE_PIN
                                           : GTK_INPUT_PURPOSE_PASSWORD);
    gtk_entry_set_input_hints(entry, static_cast<GtkInputHints>(3074));
  } else {
    gtk_entry_set_input_purpose(entry, kContentTypes[type].purpose);
    gtk_entry_set_input_hints(entry, static_cast<GtkInputHints>(kContentTypes[type].hints));
  }
  gtk_editable_set_editable(GTK_EDITABLE(entry), !options.read_only);
  limit_entry(entry, options.max_length);
}

void limit_entry(GtkEntry* entry, std::optional<std::uint32_t> max_chars) {
  // GTK's entry buffer holds at most 65535 characters, so a larger limit, say 100000, is lowered
  // to that before the cast to int. No limit is passed as 0.
  gtk_entry_set_max_length(
      entry, max_chars ? static_cast<int>(std::min<std::uint32_t>(*max_chars, 65535)) : 0);
  // Connected only once a limit exists. If the limit is removed later the handler stays, but finds
  // a maximum of 0 and returns at once.
  if (max_chars) keep_clusters_whole(entry);
}

}  // namespace lumo::gtk
