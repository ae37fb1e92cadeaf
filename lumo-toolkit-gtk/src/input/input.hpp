#pragma once
// How a person acts on a node's widget: keyboard focus, the five gesture kinds, pointer cursors,
// selectable labels and entry hints. Every event goes to the node through emit_event.
//
// Gesture codes (core::GestureKind): 2 drag (pan, GtkGestureDrag), 3 hover, 4 pinch, 5 scroll;
// any other code is a tap (GtkGestureClick, released).

#include <cstdint>
#include <optional>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/props.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

// Switches focusability; the first call with `flag` set adds a focus notification
// (ev::FocusChanged), the node's key controller and a click that takes the focus. A drawing area
// gets none (the canvas has its own).
void set_focusable(GtkWidget* widget, std::uint64_t node, bool flag);
// Gives a widget that has no focus ring of its own (a container, a canvas) the theme's ring while
// it has the keyboard focus.
void show_focus_ring(GtkWidget* widget);
// The key controller of a node's widget: while the focus is on the widget (or on an entry's text
// inside it), a key that has a key name and a node that takes key presses
// (core::key_events::wanted) give ev::KeyPressed, and the key stops there; any other key goes on
// to GTK's own handling.
void add_node_key_controller(GtkWidget* widget, std::uint64_t node);
// Installs a gesture kind once per widget; a later widget at the same address can get it again.
void add_gesture(GtkWidget* widget, std::uint64_t node, std::uint8_t kind);
// Focuses the widget now when it is mapped, else once at its first mapping. With `focus` false,
// clears the window's focus when it is on the widget or inside it.
void focus_widget(GtkWidget* widget, bool focus);
// Takes the focus at the widget's first mapping only.
void focus_when_mapped(GtkWidget* widget);
// Shows the cursor over the widget: code 0 inherits the parent's, codes 1..24 the named cursors, a
// custom name when set; "default" is the fallback.
void set_cursor(GtkWidget* widget, const core::Cursor& cursor);
// Input purpose, hints, visibility, editability and maximum length of a GtkEntry (others are left
// alone). A secure entry hides its text and gets the PIN purpose for content type 5, PASSWORD else.
void configure_entry(GtkWidget* widget, const core::TextFieldOptions& options);
// The most code points the entry takes (none: no limit); a longer insertion is cut at the last
// grapheme cluster boundary that fits.
void limit_entry(GtkEntry* entry, std::optional<std::uint32_t> max_chars);

}  // namespace lumo::gtk
