#pragma once
// The files of the GTK shell share these: the per-window record and the window operations by
// root widget (a sheet, a window shown as a dialog, is the sheet code's SheetRecord).

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/app/window_description.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/gtk/object_ref.hpp"

namespace lumo::gtk {
struct GtkHost;
}

namespace lumo::gtk::shell {

inline constexpr const char* kTarget = "lumo_toolkit_gtk::shell";

// A weak reference to a GObject that says when the object is gone.
class WeakObject {
 public:
  explicit WeakObject(gpointer object = nullptr) : ref_(static_cast<GObject*>(object)) {}
  // The object while it lives (borrowed: whoever keeps it alive keeps it so), or null.
  [[nodiscard]] gpointer get() const { return ref_.get().get(); }

 private:
  WeakRef<GObject> ref_;
};

// What the shell keeps for each native window it shows, attached to the window itself so that it
// goes with the window.
struct WindowRecord {
  std::uint64_t node = 0;           // the root node's packed id, kNoNodeBits for the main window
  GtkWidget* root = nullptr;        // the root GtkFixed (the window's hierarchy owns it)
  GtkWidget* header_bar = nullptr;  // owned by the window's toolbar view, null without one
  core::WindowState state = core::WindowState::Normal;
  bool minimize_requested = false;  // minimized by us on Wayland, where GTK does not report it
  // The overlay title bar: the height kept free at the top of the content, and its two
  // GtkWindowControls (owned by the window's hierarchy).
  std::optional<double> overlay_inset;
  std::vector<GtkWidget*> window_controls;
  // Which title-bar buttons the window allows besides close (the window's deletable flag).
  bool minimizable = true;
  bool maximizable = true;
};

[[nodiscard]] WindowRecord* window_record(GtkWindow* window);
// Attaches the record (and the state notifications) to a window.
void register_window(GtkWindow* window, WindowRecord record);

// A window as every window of the application is built: an AdwApplicationWindow whose content
// (chosen by the title-bar style) holds an AdwToolbarView over the content host and the root
// GtkFixed; flags, transparency and minimum size from its WindowSpec. The window is registered with
// its record (node `node`; kNoNodeBits for the main window) and, with a standard title bar, its
// header bar takes the toolbar items.
struct BuiltWindow {
  GtkWindow* window;
  GtkWidget* root;
  GtkWidget* header_bar;  // null unless the window shows it
};
[[nodiscard]] BuiltWindow build_window_shell(GtkApplication* app, const core::WindowSpec& spec,
                                             std::uint64_t node);

// Sizes, flags and visibility of a window (requests of kinds 2, 3 and 7 to 11; others are left).
void apply_window_request(GtkWindow* window, const core::WindowRequest& request);
// Sets the title-bar buttons: the desktop's layout without those the window does not allow.
void refresh_decoration_layout(GtkWindow* window);
// The desktop's layout with the buttons the flags do not allow taken out of it.
[[nodiscard]] std::string filter_decoration_layout(std::string_view layout, bool deletable,
                                                   bool minimizable, bool maximizable);
// Makes the widget move its window when dragged with the primary button, with the desktop's
// title-bar double click and window menu; with `flag` false, takes that away again.
void set_drag_region(GtkWidget* widget, bool flag);
// Lets a window without decorations be resized at its edges: a press within 6 pixels of the border
// starts the desktop's resize toward that edge or corner, and the pointer shows the resize cursor
// there.
void add_border_resizing(GtkWindow* window);
// What the desktop's title-bar double click does to the window ("gtk-titlebar-double-click").
void title_bar_double_click(GtkWindow* window, GtkGesture* gesture);

// A request for the window (or sheet) that shows `root`; a state request goes to set_window_state.
void apply_window_request(const GtkHost& host, GtkWidget* root, const core::WindowRequest& request);

// The outcome of presenting a window: the root widget, or none without an application.
[[nodiscard]] GtkWidget* present_window(GtkHost& host, const core::WindowSpec& spec,
                                        std::uint64_t node, core::WindowPresentation mode);
// The native window shown for a root widget (a window's own, or the main window's), or null.
[[nodiscard]] GtkWindow* window_of_root(const GtkHost& host, GtkWidget* root);
[[nodiscard]] GtkWindow* main_window_of(const GtkHost& host);
// A sheet opened to be shown once it has content is presented when its root widget receives its
// first child; nothing for other widgets or a sheet already shown.
void present_sheet_for_content(GtkWidget* parent);
void show_window(const GtkHost& host, GtkWidget* root);
void set_default_size(const GtkHost& host, GtkWidget* root, double width, double height);
void close_window(const GtkHost& host, GtkWidget* root);
void set_window_title(const GtkHost& host, GtkWidget* root, const std::string& title);
void set_window_state(const GtkHost& host, GtkWidget* root, core::WindowState target);
// The tree removed a root node: a window opened for it (not the main window) forgets the widget
// state of its whole hierarchy and is destroyed; a sheet's dialog is closed without asking. True
// when the widget was such a root.
bool forget_window_root(GtkWidget* root);

// The state GTK shows for the window now.
[[nodiscard]] core::WindowState window_state(GtkWindow* window, bool minimize_requested);
// Reports the window's state to the tree when it changed (or always, when forced).
void sync_window_state(GtkWindow* window, bool forced);

// The height the window's header bar adds above the content: its current height, or its natural
// height while it has none; 0 without a header bar.
[[nodiscard]] double header_height(GtkWindow* window);

// The window that dialogs and alerts go over: the active one, else the last active one, else the
// main window.
[[nodiscard]] GtkWindow* dialog_parent(const GtkHost& host);

// Opens a checked URI with the desktop (see checked_open_uri); the refusal otherwise.
[[nodiscard]] core::Status open_uri(GtkWindow* parent, const std::string& url);

}  // namespace lumo::gtk::shell
