#pragma once
// Dialogs on GTK: alerts and prompts (AdwAlertDialog), file choosers (GtkFileDialog), sheets
// (windows shown as AdwDialogs over their parent) and the per-window settings dialog.
// Every alert, prompt or file request carries a dialog id chosen by the core; its one answer is
// ev::DialogAnswered{id, response} emitted for no node:
//   alert   -> ButtonPressed{position}, or Dismissed when closed without a button response;
//   prompt  -> TextEntered{text} for "ok" (also an empty text), Dismissed otherwise;
//   files   -> FilesChosen{paths} (local paths in order), Dismissed when cancelled or failed or
//              when nothing with a local path was chosen.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lumo/core/app/dialog.hpp"
#include "lumo/core/app/window_description.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/gtk/forward.hpp"
#include "lumo/gtk/object_ref.hpp"

namespace lumo::gtk {

// Shows the dialog for `spec` over `parent` (any widget of the parent window; null: no parent)
// and returns at once. A second request with a live id replaces the first without answering it.
void present_dialog(std::uint64_t dialog_id, const core::DialogSpec& spec, GtkWidget* parent);

// Closes an open alert or prompt, or cancels a pending file chooser, without answering.
// Fails with "dialog not presented" for an unknown id.
core::Status dismiss_dialog(std::uint64_t dialog_id);

// A dialog shown over a visible window that is neither an awaited alert or prompt nor a sheet (an
// about dialog the application presents itself), borrowed; null when none is shown.
[[nodiscard]] AdwDialog* unawaited_dialog();
// Its title; an about dialog without one is named by its application name.
[[nodiscard]] std::string dialog_title(AdwDialog* dialog);

// The alert or prompt dialog shown for the id (borrowed), or null. File choosers have none.
[[nodiscard]] AdwDialog* open_dialog(std::uint64_t dialog_id);
// Whether a file chooser for the id is still waiting for its outcome.
[[nodiscard]] bool file_dialog_pending(std::uint64_t dialog_id);

// The completion of a file chooser: `paths` on success, or nullopt after an error or cancel.
// Emits the answer once, only while the id is still pending.
void deliver_file_dialog_result(std::uint64_t dialog_id,
                                std::optional<std::vector<std::string>> paths);

// The local paths of the GFiles of a list model, in order; items without a path are skipped.
[[nodiscard]] std::vector<std::string> file_paths_of(GListModel* files);

// Sheets: the first AdwHeaderBar under `widget` (itself first), depth first, or null.
[[nodiscard]] GtkWidget* find_header_bar(GtkWidget* widget);
// The content size of a sheet of `width` x `height` whose header bar measures `header_height`
// (0 or less counts 47; pass has_header = false when the dialog has none): the width at least 640,
// the height the header plus the sheet's height, each rounded half away from zero and saturated to
// 32 bits. A width that is not a number counts as 640 and a height that is not a number asks for
// the content's natural height (-1), so that such a sheet still shows.
struct SheetContentSize {
  int width = 0;
  int height = 0;
};
[[nodiscard]] SheetContentSize sheet_content_size(double width, double height, bool has_header,
                                                  int header_height);
// Sets the dialog's content size for a sheet of `width` x `height`, measuring its header bar.
void size_sheet_dialog(AdwDialog* dialog, double width, double height);

// A window that the core opens as a sheet over a parent window. It is shown as an AdwDialog on the
// parent: a header bar over a clipping cell that holds the sheet's root widget and reports the
// cell's size to the sheet's node as its window size.
struct SheetRecord {
  SheetRecord(std::string title, std::uint64_t node, GtkWidget* root, GtkWindow* parent,
              double width, double height);
  SheetRecord(const SheetRecord&) = delete;
  SheetRecord& operator=(const SheetRecord&) = delete;

  std::string title;
  std::uint64_t node;     // the sheet's root node
  Ref<GtkWidget> root;    // the sheet's root widget
  Ref<GtkWindow> parent;  // the window it is shown on
  double width;           // the content size the core asks for
  double height;
  std::optional<std::uint64_t> parent_node;  // the parent window's node, when it has a record
  Ref<AdwDialog> dialog;                     // none until built
  bool presented = false;
  bool closing = false;
  std::optional<std::int64_t> presented_at_us;  // monotonic time of the first presentation
  // Dialog: built and shown once its root receives its first content; DialogNow: at once.
  core::WindowPresentation mode = core::WindowPresentation::DialogNow;
};
using SheetRef = std::shared_ptr<SheetRecord>;

// The thread's sheets on screen, in the order they were added.
void add_sheet(SheetRef sheet);
[[nodiscard]] SheetRef sheet_of_root(GtkWidget* root);
[[nodiscard]] std::vector<SheetRef> open_sheets();
// Takes every sheet of `node` off the list.
void remove_sheets_of_node(std::uint64_t node);

// Builds the sheet's dialog (nothing when it has one) and presents it on the next idle turn.
void present_sheet_dialog(const SheetRef& sheet);
// Stores `dialog` in the sheet (releasing an earlier one), follows its "closed" signal and posts
// show_sheet_dialog to an idle job that does nothing once the sheet is gone. Takes a reference.
void attach_sheet_dialog(const SheetRef& sheet, AdwDialog* dialog);
// Presents the dialog once on the parent window, unless the sheet is closing or was presented.
void show_sheet_dialog(const SheetRef& sheet);
// Sizes a presented, open sheet's dialog from the sheet's size (see sheet_content_size).
void size_sheet_dialog(const SheetRef& sheet);

// A secondary window and the root widget of its content.
struct WindowEntry {
  GtkWindow* window;
  GtkWidget* root;
};
// Brings the window or sheet showing `widget` to the front: a presented open sheet whose root it
// is is presented again on its parent; else the window in `windows` whose root it is; else, when
// it is `main_root`, the window it sits in. Anything else: nothing.
void raise_window(GtkWidget* widget, std::span<const WindowEntry> windows, GtkWidget* main_root);

// The settings dialog of a window: created on first use with the window's title and kept with the
// window, so that asking twice gives the same dialog. Null for a widget that is not a window.
[[nodiscard]] AdwPreferencesDialog* window_settings_dialog(GtkWidget* window);
// Presents the window's settings dialog on the window and answers it (null as above).
AdwPreferencesDialog* present_settings_dialog(GtkWidget* window);

}  // namespace lumo::gtk
