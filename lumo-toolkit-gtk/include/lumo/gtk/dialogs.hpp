#pragma once
// Dialogs on GTK: alerts and prompts (AdwAlertDialog), file choosers (GtkFileDialog), and the
// sizing of sheet dialogs. Every request carries a dialog id chosen by the core; its one answer is
// ev::DialogAnswered{id, response} emitted for no node:
//   alert   -> ButtonPressed{position}, or Dismissed when closed without a button response;
//   prompt  -> TextEntered{text} for "ok" (also an empty text), Dismissed otherwise;
//   files   -> FilesChosen{paths} (local paths in order), Dismissed when cancelled or failed or
//              when nothing with a local path was chosen.

#include <cstdint>
#include <string>
#include <vector>

#include "lumo/core/app/dialog.hpp"
#include "lumo/core/backend_types.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GListModel GListModel;
typedef struct _AdwDialog AdwDialog;

namespace lumo::gtk {

// Shows the dialog for `spec` over `parent` (any widget of the parent window; null: no parent)
// and returns at once. A second request with a live id replaces the first without answering it.
void present_dialog(std::uint64_t dialog_id, const core::DialogSpec& spec, GtkWidget* parent);

// Closes an open alert or prompt, or cancels a pending file chooser, without answering.
// Fails with "dialog not presented" for an unknown id.
core::Status dismiss_dialog(std::uint64_t dialog_id);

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
// 32 bits (NaN as 0).
struct SheetContentSize {
  int width = 0;
  int height = 0;
};
[[nodiscard]] SheetContentSize sheet_content_size(double width, double height, bool has_header,
                                                  int header_height);
// Sets the dialog's content size for a sheet of `width` x `height`, measuring its header bar.
void size_sheet_dialog(AdwDialog* dialog, double width, double height);

}  // namespace lumo::gtk
