// Sheets: windows that the core opens over a parent window, shown as AdwDialogs presented on the
// parent on the next idle turn, sized from the sheet's size and raised on request.

#include <adwaita.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/dialogs.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo_cell.hpp"
#include "signal.hpp"

namespace lumo::gtk {
namespace {

// The list holds shared ownership, so a listed sheet stays alive without other holders. Code that
// must not prolong a sheet's life, such as signal handlers and the showing job, uses weak
// pointers.
std::vector<SheetRef>& sheet_list() {
  thread_local std::vector<SheetRef> list;
  return list;
}

// The dialog's "closed": the sheet is closing and leaves the list; its parent becomes active
// again. Unless the sheet was already closing (the tree took its node away), the sheet stops being
// active and asks its node to close. The record (and so the dialog) is let go on the next idle
// turn, after GTK has finished closing the dialog.
void sheet_dialog_closed(const std::weak_ptr<SheetRecord>& weak, AdwDialog* dialog,
                         std::uint64_t node, std::optional<std::uint64_t> parent_node) {
  // Null when the record is already gone. The node ids were therefore passed by value, and the
  // events below can still be sent.
  SheetRef sheet = weak.lock();
  const bool was_closing = sheet != nullptr && sheet->closing;
  // Set before any event goes out, so show, size and raise calls made in response leave this sheet
  // alone.
  if (sheet != nullptr) sheet->closing = true;
  // Matched by dialog pointer, so this works even when the record could not be locked.
  std::erase_if(sheet_list(), [dialog](const SheetRef& s) { return s->dialog.get() == dialog; });
  if (!was_closing) emit_event(node, core::ev::ActiveChanged{.active = false});
  if (parent_node) emit_event(*parent_node, core::ev::ActiveChanged{.active = true});
  if (!was_closing) emit_event(node, core::ev::CloseRequested{});
  // The job's body is empty on purpose: it exists only to carry the last reference to the next
  // turn.
  if (sheet != nullptr) post_idle_job([keep = std::move(sheet)] {});
}

}  // namespace

// The root may be a fresh floating widget, so its reference is sunk; the parent window just gains
// one.
SheetRecord::SheetRecord(std::string title, std::uint64_t node, GtkWidget* root, GtkWindow* parent,
                         double width, double height)
    : title(std::move(title)),
      node(node),
      root(Ref<GtkWidget>::ref_sink(root)),
      parent(Ref<GtkWindow>::ref(parent)),
      width(width),
      height(height) {}

void add_sheet(SheetRef sheet) {
  if (sheet != nullptr) sheet_list().push_back(std::move(sheet));
}

// Compares root widgets by identity and returns null when the widget is not the root of a listed
// sheet.
SheetRef sheet_of_root(GtkWidget* root) {
  for (const SheetRef& sheet : sheet_list()) {
    if (sheet->root.get() == root) return sheet;
  }
  return nullptr;
}

// Returns a copy that shares the records, so callers can go through it while sheets are added or
// removed.
std::vector<SheetRef> open_sheets() {
  return sheet_list();
}

void remove_sheets_of_node(std::uint64_t node) {
  std::erase_if(sheet_list(), [node](const SheetRef& s) { return s->node == node; });
}

void present_sheet_dialog(const SheetRef& sheet) {
  // An existing dialog means the sheet was already built, so repeated calls neither rebuild nor
  // present it again.
  if (sheet == nullptr || sheet->dialog) return;
  // Sinking the floating reference keeps the dialog alive while it is put together.
  // attach_sheet_dialog takes a reference of its own, so this one can go on return.
  const auto owned = Ref<AdwDialog>::ref_sink(adw_dialog_new());
  AdwDialog* dialog = owned.get();
  adw_dialog_set_title(dialog, sheet->title.c_str());
  GtkWidget* bar = adw_header_bar_new();
  GtkWidget* toolbar = adw_toolbar_view_new();
  adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(toolbar), bar);
  GtkWidget* cell = lumo_cell_new_host();
  gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
  if (GtkWidget* root = sheet->root.get()) {
    // A GTK widget can have only one parent, so the root must leave its old one before it enters
    // the cell. The record's reference keeps it alive in between.
    if (gtk_widget_get_parent(root) != nullptr) gtk_widget_unparent(root);
    lumo_cell_add(cell, root);
  }
  lumo_cell_set_host_callback(
      cell, dedup_size_callback([node = sheet->node](int w, int h) {
        emit_event(node, core::ev::WindowResized{.width = static_cast<double>(w),
                                                 .height = static_cast<double>(h)});
      }));
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(toolbar), cell);
  adw_dialog_set_child(dialog, toolbar);
  attach_sheet_dialog(sheet, dialog);
}

void attach_sheet_dialog(const SheetRef& sheet, AdwDialog* dialog) {
  if (sheet == nullptr || dialog == nullptr) return;
  sheet->dialog = Ref<AdwDialog>::ref_sink(dialog);
  // The node ids are copied at this point, so `parent_node` must be set on the record before the
  // dialog is attached; a later change would not reach the handler. The weak pointer avoids a
  // cycle in which the sheet owns the dialog and the dialog's handler owns the sheet.
  connect<void(AdwDialog*)>(dialog, "closed",
                            [weak = std::weak_ptr<SheetRecord>(sheet), node = sheet->node,
                             parent_node = sheet->parent_node](AdwDialog* closed) {
                              sheet_dialog_closed(weak, closed, node, parent_node);
                            });
  post_idle_job([weak = std::weak_ptr<SheetRecord>(sheet)] {
    if (SheetRef alive = weak.lock()) show_sheet_dialog(alive);
  });
}

void show_sheet_dialog(const SheetRef& sheet) {
  if (sheet == nullptr || sheet->closing || sheet->presented) return;
  // Marked before presenting, so a nested call returns early. The sizing below also depends on it,
  // as it skips sheets that are not presented.
  sheet->presented = true;
  if (!sheet->dialog) return;
  adw_dialog_present(sheet->dialog.get(),
                     sheet->parent ? GTK_WIDGET(sheet->parent.get()) : nullptr);
  sheet->presented_at_us = g_get_monotonic_time();
  size_sheet_dialog(sheet);
}

void size_sheet_dialog(const SheetRef& sheet) {
  if (sheet == nullptr || !sheet->presented || sheet->closing || !sheet->dialog) return;
  size_sheet_dialog(sheet->dialog.get(), sheet->width, sheet->height);
}

// Tries sheets, then the secondary windows, then the main window, and stops at the first match.
void raise_window(GtkWidget* widget, std::span<const WindowEntry> windows, GtkWidget* main_root) {
  if (widget == nullptr) return;
  if (SheetRef sheet = sheet_of_root(widget)) {
    if (sheet->presented && !sheet->closing && sheet->dialog) {
      adw_dialog_present(sheet->dialog.get(),
                         sheet->parent ? GTK_WIDGET(sheet->parent.get()) : nullptr);
    }
    // A known sheet ends the search even when it is closing or not yet shown; its root is never
    // looked up among the windows.
    return;
  }
  for (const WindowEntry& entry : windows) {
    if (entry.root == widget) {
      gtk_window_present(entry.window);
      return;
    }
  }
  if (widget == main_root) {
    if (GtkRoot* root = gtk_widget_get_root(widget); root != nullptr && GTK_IS_WINDOW(root)) {
      gtk_window_present(GTK_WINDOW(root));
    }
  }
}

}  // namespace lumo::gtk
