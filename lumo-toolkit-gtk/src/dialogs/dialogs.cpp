// Alerts, prompts and file choosers, answered through one DialogAnswered event per request.

#include "dialogs/dialogs.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "input/input.hpp"
#include "input/motion.hpp"
#include "lumo/base/int_sizes.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "signal.hpp"

namespace lumo::gtk {
namespace {

// An alert or prompt on screen, until its answer.
struct OpenDialog {
  // Owned reference, taken with ref_sink in show_dialog, so the dialog stays valid while its
  // request waits, whatever GTK does with the widget.
  Ref<AdwDialog> dialog;
  // Set to true by the dialog's "closed" signal. It is shared because the signal handler and the
  // repeated closing can both outlive this entry, which is destroyed as soon as finish_dialog
  // returns.
  std::shared_ptr<bool> closed = std::make_shared<bool>(false);
  // Id of the "response" handler. finish_dialog needs it to disconnect the handler, which is what
  // keeps a request from being answered twice.
  gulong response_handler = 0;
};

// What still waits for an outcome, keyed by the core's dialog id: alerts and prompts in `open`,
// file choosers in `pending_files`. Being in a table is what makes a request live; taking the
// entry out is how it is settled or given up.
struct DialogTables {
  std::map<std::uint64_t, OpenDialog> open;
  std::map<std::uint64_t, Ref<GCancellable>> pending_files;
};

// The tables are per thread, so a dialog is found only from the thread that presented it. They are
// created on first use.
DialogTables& tables() {
  thread_local DialogTables t;
  return t;
}

// Both kinds of request end here: the response handler of alerts and prompts, and
// deliver_file_dialog_result for files. Callers take the id out of its table first.
void emit_answer(std::uint64_t id, core::DialogResponse response) {
  emit_event(core::kNoNodeBits,
             core::ev::DialogAnswered{.dialog = id, .response = std::move(response)});
}

// A response id that is a signed decimal number within 64 bits (an optional sign, then digits).
std::optional<std::int64_t> parse_position(std::string_view text) {
  // std::from_chars accepts a minus sign but no plus sign, so a leading plus is dropped first:
  // "+7" gives 7.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12" gives 12, while "12x" stops at the x and gives none, as
  // does a number too large for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes the dialog out of the table. An alert closes itself after its response; a dialog taken
// away without one is closed here, again at each frame until it has closed.
enum class Close : std::uint8_t { No, Yes };
// Extracting the map node, instead of erasing it, keeps the dialog reference and the flag alive to
// the end of this function while the id already counts as free. An unknown id does nothing, so a
// second call is harmless.
void finish_dialog(std::uint64_t id, Close close) {
  auto node = tables().open.extract(id);
  if (node.empty()) return;
  OpenDialog& entry = node.mapped();
  // This must come before the close below: closing an AdwAlertDialog emits its close response,
  // which would otherwise reach the handler and answer a request that is being taken away
  // silently.
  g_signal_handler_disconnect(entry.dialog.get(), entry.response_handler);
  if (close == Close::Yes) {
    adw_dialog_close(entry.dialog.get());
    // The flag is still false when the close has not completed during the call. The shared flag is
    // passed along because this entry is about to go away.
    if (!*entry.closed) close_dialog_when_ready(entry.dialog.get(), entry.closed);
  }
}

// Common last step of alerts and prompts: connects the signals, records the dialog under its id
// and presents it. `prompt_entry` is null for an alert; for a prompt it is the entry whose text
// becomes the answer, and that choice decides how response ids are read.
void show_dialog(std::uint64_t id, AdwDialog* dialog, GtkWidget* parent, GtkWidget* prompt_entry) {
  OpenDialog entry{.dialog = Ref<AdwDialog>::ref_sink(dialog)};
  // The handler holds its own share of the flag, not the entry, since the entry is moved into the
  // table below and may be gone when the signal arrives.
  connect<void(AdwDialog*)>(dialog, "closed",
                            [closed = entry.closed](AdwDialog*) { *closed = true; });
  entry.response_handler = connect<void(AdwAlertDialog*, const char*)>(
      dialog, "response", [id, prompt_entry](AdwAlertDialog*, const char* response) {
        // A string_view must not be built from a null pointer, so a null response is read as empty
        // text, which ends as Dismissed.
        const std::string_view answer = response == nullptr ? "" : response;
        // Dismissed is the starting value, so a response id that matches neither branch, such as
        // "cancel" in a prompt, needs no case of its own.
        core::DialogResponse value{core::DialogResponse::Dismissed{}};
        if (prompt_entry != nullptr) {
          if (answer == "ok") {
            value.value = core::DialogResponse::TextEntered{
                gtk_editable_get_text(GTK_EDITABLE(prompt_entry))};
          }
        } else if (auto position = parse_position(answer)) {
          value.value = core::DialogResponse::ButtonPressed{static_cast<std::uint64_t>(*position)};
        }
        // The entry's text was copied above, before this call drops the table's reference to the
        // dialog. The id is freed before the answer goes out, so code reacting to the answer can
        // use the same id for a new dialog without it being treated as a replacement.
        finish_dialog(id, Close::No);
        emit_answer(id, std::move(value));
      });
  // The old entry has to leave first: emplace does not overwrite an existing key, so the new
  // dialog would otherwise go unrecorded.
  if (auto previous = tables().open.find(id); previous != tables().open.end()) {
    finish_dialog(id, Close::Yes);  // replaced without an answer
  }
  // Recorded before it is presented, so open_dialog and dismiss_dialog already know the dialog
  // once it is on screen.
  tables().open.emplace(id, std::move(entry));
  adw_dialog_present(dialog, parent);
}

// Turns each button into a response whose id is its position in the list, which the response
// handler parses back. With the buttons Delete and Cancel the ids are "0" and "1", and choosing
// Cancel answers ButtonPressed{1}.
void present_alert(std::uint64_t id, const core::DialogSpec::Alert& alert, GtkWidget* parent) {
  AdwDialog* dialog =
      adw_alert_dialog_new(alert.title.c_str(), alert.message ? alert.message->c_str() : nullptr);
  AdwAlertDialog* ad = ADW_ALERT_DIALOG(dialog);
  for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
    const std::string response = std::to_string(i);
    const core::AlertButton& button = alert.buttons[i];
    adw_alert_dialog_add_response(ad, response.c_str(), button.label.c_str());
    if (button.role == core::AlertRole::Destructive) {
      adw_alert_dialog_set_response_appearance(ad, response.c_str(), ADW_RESPONSE_DESTRUCTIVE);
    } else if (button.role == core::AlertRole::Cancel) {
      // Closing the dialog, for example with Escape, then emits this button's id and is answered
      // as if the button had been pressed. Without a Cancel button the close response keeps
      // libadwaita's default "close", which is not a number and so answers Dismissed.
      adw_alert_dialog_set_close_response(ad, response.c_str());
    } else if (button.role == core::AlertRole::Default) {
      adw_alert_dialog_set_response_appearance(ad, response.c_str(), ADW_RESPONSE_SUGGESTED);
      adw_alert_dialog_set_default_response(ad, response.c_str());
    }
  }
  show_dialog(id, dialog, parent, nullptr);
}

// A prompt is an alert dialog with an entry as its extra child and two fixed responses. Only "ok"
// is read as an answer with text, so the ids here must match the check in show_dialog.
void present_prompt(std::uint64_t id, const core::DialogSpec::Prompt& prompt, GtkWidget* parent) {
  AdwDialog* dialog = adw_alert_dialog_new(prompt.title.c_str(),
                                           prompt.message ? prompt.message->c_str() : nullptr);
  AdwAlertDialog* ad = ADW_ALERT_DIALOG(dialog);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), prompt.placeholder.c_str());
  gtk_editable_set_text(GTK_EDITABLE(entry), prompt.initial_text.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  limit_entry(GTK_ENTRY(entry), prompt.max_chars);
  // The field is named by the dialog's title and described by its message, which a reader would
  // not otherwise connect with it.
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 prompt.title.c_str(), -1);
  if (prompt.message) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   prompt.message->c_str(), -1);
  }
  adw_alert_dialog_set_extra_child(ad, entry);
  adw_alert_dialog_add_response(ad, "cancel", prompt.cancel_label.c_str());
  // Closing the dialog without a button counts as "cancel" and is answered with Dismissed.
  adw_alert_dialog_set_close_response(ad, "cancel");
  adw_alert_dialog_add_response(ad, "ok", prompt.confirm_label.c_str());
  adw_alert_dialog_set_response_appearance(ad, "ok", ADW_RESPONSE_SUGGESTED);
  adw_alert_dialog_set_default_response(ad, "ok");
  // The dialog floats inside its parent window, whose default widget is not its OK button: Enter
  // in the entry answers OK itself.
  connect<void(GtkEntry*)>(entry, "activate", [dialog](GtkEntry*) {
    // Emitting the signal runs the show_dialog handler, which reads the entry, disconnects itself
    // and answers. The dialog does not close on its own after an emitted response, hence the close
    // that follows; with the handler gone it cannot answer again.
    g_signal_emit_by_name(dialog, "response", "ok");
    adw_dialog_close(dialog);
  });
  show_dialog(id, dialog, parent, entry);
  // The alert focuses its default response as it opens; what a person types goes to the entry.
  adw_dialog_set_focus(dialog, entry);
}

// An empty list leaves the chooser without filters instead of giving it an empty filter model.
void set_file_filters(GtkFileDialog* dialog, const std::vector<core::FileFilter>& filters) {
  if (filters.empty()) return;
  const auto store = Ref<GListStore>::adopt(g_list_store_new(GTK_TYPE_FILE_FILTER));
  for (const core::FileFilter& filter : filters) {
    const auto f = Ref<GtkFileFilter>::adopt(gtk_file_filter_new());
    gtk_file_filter_set_name(f.get(), filter.name.c_str());
    for (const std::string& extension : filter.patterns) {
      // The patterns are bare extensions without a dot: "png" becomes "*.png".
      gtk_file_filter_add_pattern(f.get(), ("*." + extension).c_str());
    }
    // The store takes its own reference, so the local one can go at the end of each round.
    g_list_store_append(store.get(), f.get());
  }
  gtk_file_dialog_set_filters(dialog, G_LIST_MODEL(store.get()));
}

// The local path of one chosen file as a list; empty when it has none.
std::vector<std::string> single_path(const Ref<GFile>& file) {
  std::vector<std::string> paths;
  if (const OwnedStr path{g_file_get_path(file.get())}) paths.emplace_back(path.get());
  return paths;
}

// Remembers which GTK call was started, because each has its own finish function and the
// completion must use the matching one.
enum class FileCall : std::uint8_t { Open, OpenMultiple, Folder, Save };

// Allocated when the chooser starts and passed through GTK as the callback's user data; the
// completion takes ownership and frees it.
struct FileRequest {
  std::uint64_t id;
  FileCall call;
};

// Shared completion of all four chooser calls. It takes back the request and the dialog reference
// first, so both are released however it ends, then reduces the outcome to paths or nullopt and
// hands it on.
void file_dialog_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FileRequest> request(static_cast<FileRequest*>(data));
  const auto held = Ref<GObject>::adopt(source);  // the reference the start handed over
  ffi_guard([&] {
    GtkFileDialog* dialog = GTK_FILE_DIALOG(source);
    GError* error = nullptr;
    // Stays empty after an error or a cancel, since the finish functions then return null.
    std::optional<std::vector<std::string>> paths;
    if (request->call == FileCall::OpenMultiple) {
      if (const auto files = Ref<GListModel>::adopt(
              gtk_file_dialog_open_multiple_finish(dialog, result, &error))) {
        paths = file_paths_of(files.get());
      }
    } else {
      Ref<GFile> file;
      switch (request->call) {
        case FileCall::Open:
          file = Ref<GFile>::adopt(gtk_file_dialog_open_finish(dialog, result, &error));
          break;
        case FileCall::Folder:
          file = Ref<GFile>::adopt(gtk_file_dialog_select_folder_finish(dialog, result, &error));
          break;
        // Stands for Save: OpenMultiple was handled above, and the other two have their own cases.
        default:
          file = Ref<GFile>::adopt(gtk_file_dialog_save_finish(dialog, result, &error));
          break;
      }
      if (file) paths = single_path(file);
    }
    // Cancelling is reported as an error too. The error is freed without being inspected, as every
    // failure ends as the same Dismissed answer.
    if (error != nullptr) g_error_free(error);
    deliver_file_dialog_result(request->id, std::move(paths));
  });
}

// Sets up the GtkFileDialog from the spec, registers the id as pending and leaves the actual
// opening to an idle job. The caller therefore returns before any chooser is shown, yet can
// already dismiss the request.
void present_file_dialog(std::uint64_t id, const core::DialogSpec& spec, GtkWidget* parent) {
  auto owned_dialog = Ref<GtkFileDialog>::adopt(gtk_file_dialog_new());
  GtkFileDialog* dialog = owned_dialog.get();
  FileCall call = FileCall::Open;
  if (const auto* open = std::get_if<core::DialogSpec::OpenFiles>(&spec.value)) {
    gtk_file_dialog_set_title(dialog, open->title.c_str());
    set_file_filters(dialog, open->filters);
    call = open->allow_several ? FileCall::OpenMultiple : FileCall::Open;
  } else if (const auto* folder = std::get_if<core::DialogSpec::ChooseFolder>(&spec.value)) {
    gtk_file_dialog_set_title(dialog, folder->title.c_str());
    call = FileCall::Folder;
  } else if (const auto* save = std::get_if<core::DialogSpec::SaveFile>(&spec.value)) {
    gtk_file_dialog_set_title(dialog, save->title.c_str());
    gtk_file_dialog_set_initial_name(dialog, save->initial_name.c_str());
    set_file_filters(dialog, save->filters);
    call = FileCall::Save;
  }
  auto cancellable = Ref<GCancellable>::adopt(g_cancellable_new());
  if (auto old = tables().pending_files.find(id); old != tables().pending_files.end()) {
    g_cancellable_cancel(old->second.get());
    tables().pending_files.erase(old);
  }
  // The table shares the cancellable with the idle job, so dismiss_dialog can reach the chooser
  // both before and after it has opened.
  tables().pending_files.emplace(id, cancellable.share());
  Ref<GtkWindow> window;
  if (parent != nullptr) {
    // `parent` may be any widget inside the window, so its root is looked up. If that root is not
    // a window, the chooser opens without a parent.
    if (GtkRoot* root = gtk_widget_get_root(parent); root != nullptr && GTK_IS_WINDOW(root)) {
      // A counted reference, because the idle job runs later and must still find the window
      // object.
      window = Ref<GtkWindow>::ref(GTK_WINDOW(root));
    }
  }
  // Started on the next idle turn, only while the request still waits.
  post_idle_job([id, owned_dialog = std::move(owned_dialog), window = std::move(window), call,
                 cancellable = std::move(cancellable)]() mutable {
    // A request dismissed before this turn has left the table; returning here releases the
    // captured references and no chooser appears.
    if (!file_dialog_pending(id)) return;
    auto* request = new FileRequest{id, call};
    // The completion takes the dialog's reference.
    GtkFileDialog* dialog = owned_dialog.release();
    switch (call) {
      case FileCall::Open:
        gtk_file_dialog_open(dialog, window.get(), cancellable.get(), &file_dialog_finished,
                             request);
        break;
      case FileCall::OpenMultiple:
        gtk_file_dialog_open_multiple(dialog, window.get(), cancellable.get(),
                                      &file_dialog_finished, request);
        break;
      case FileCall::Folder:
        gtk_file_dialog_select_folder(dialog, window.get(), cancellable.get(),
                                      &file_dialog_finished, request);
        break;
      case FileCall::Save:
        gtk_file_dialog_save(dialog, window.get(), cancellable.get(), &file_dialog_finished,
                             request);
        break;
    }
  });
}

}  // namespace

void present_dialog(std::uint64_t dialog_id, const core::DialogSpec& spec, GtkWidget* parent) {
  if (const auto* alert = std::get_if<core::DialogSpec::Alert>(&spec.value)) {
    present_alert(dialog_id, *alert, parent);
  } else if (const auto* prompt = std::get_if<core::DialogSpec::Prompt>(&spec.value)) {
    present_prompt(dialog_id, *prompt, parent);
  } else {
    present_file_dialog(dialog_id, spec, parent);
  }
}

// Looks among alerts and prompts first, then among file choosers. Neither path emits an answer:
// the first disconnects the response handler, the second removes the id before the completion can
// look for it.
core::Status dismiss_dialog(std::uint64_t dialog_id) {
  if (tables().open.contains(dialog_id)) {
    finish_dialog(dialog_id, Close::Yes);
    return {};
  }
  if (auto it = tables().pending_files.find(dialog_id); it != tables().pending_files.end()) {
    // Moved out and erased before cancelling, so a completion caused by the cancel finds no
    // pending id and is dropped. The local reference keeps the object alive through the call.
    const Ref<GCancellable> cancellable = std::move(it->second);
    tables().pending_files.erase(it);
    g_cancellable_cancel(cancellable.get());
    return {};
  }
  return std::unexpected(std::string("dialog not presented"));
}

// Goes through the visible toplevel windows and returns the first visible dialog that belongs
// neither to the open table nor to the sheets.
AdwDialog* unawaited_dialog() {
  GListModel* toplevels = gtk_window_get_toplevels();
  const guint n = g_list_model_get_n_items(toplevels);
  for (guint i = 0; i < n; ++i) {
    // g_list_model_get_item returns a new reference, which is adopted here so that each round
    // releases it.
    const auto window = Ref<GObject>::adopt(G_OBJECT(g_list_model_get_item(toplevels, i)));
    if (!GTK_IS_WIDGET(window.get()) || !gtk_widget_get_visible(GTK_WIDGET(window.get()))) continue;
    AdwDialog* dialog = nullptr;
    if (ADW_IS_APPLICATION_WINDOW(window.get())) {
      dialog = adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(window.get()));
    } else if (ADW_IS_WINDOW(window.get())) {
      dialog = adw_window_get_visible_dialog(ADW_WINDOW(window.get()));
    }
    // Also the way out for plain GTK windows, which are neither of the two libadwaita window types
    // and leave the dialog null.
    if (dialog == nullptr) continue;
    const bool awaited = std::ranges::any_of(
        tables().open, [&](const auto& entry) { return entry.second.dialog.get() == dialog; });
    const std::vector<SheetRef> sheets = open_sheets();
    const bool sheet = std::ranges::any_of(
        sheets, [&](const SheetRef& s) { return s && s->dialog.get() == dialog; });
    if (!awaited && !sheet) return dialog;
  }
  return nullptr;
}

// An empty title is treated like a missing one, and the result is never built from a null pointer.
std::string dialog_title(AdwDialog* dialog) {
  const char* title = adw_dialog_get_title(dialog);
  if ((title == nullptr || *title == 0) && ADW_IS_ABOUT_DIALOG(dialog)) {
    title = adw_about_dialog_get_application_name(ADW_ABOUT_DIALOG(dialog));
  }
  return title != nullptr ? title : "";
}

AdwDialog* open_dialog(std::uint64_t dialog_id) {
  auto it = tables().open.find(dialog_id);
  return it == tables().open.end() ? nullptr : it->second.dialog.get();
}

// True from the moment of the request, even before the idle job has opened the chooser, until the
// result is delivered or the request dismissed.
bool file_dialog_pending(std::uint64_t dialog_id) {
  return tables().pending_files.contains(dialog_id);
}

void deliver_file_dialog_result(std::uint64_t dialog_id,
                                std::optional<std::vector<std::string>> paths) {
  auto it = tables().pending_files.find(dialog_id);
  if (it == tables().pending_files.end()) return;  // dismissed meanwhile: a late result is dropped
  tables().pending_files.erase(it);
  core::DialogResponse response{core::DialogResponse::Dismissed{}};
  // Success with an empty list, for example when only files without a local path were chosen, also
  // stays Dismissed.
  if (paths && !paths->empty())
    response.value = core::DialogResponse::FilesChosen{std::move(*paths)};
  emit_answer(dialog_id, std::move(response));
}

std::vector<std::string> file_paths_of(GListModel* files) {
  std::vector<std::string> paths;
  const guint n = g_list_model_get_n_items(files);
  for (guint i = 0; i < n; ++i) {
    // The item comes with its own reference, adopted so that it is released each round, including
    // when the item is skipped.
    const auto item = Ref<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(files, i)));
    if (!item || !G_IS_FILE(item.get())) continue;
    if (const OwnedStr path{g_file_get_path(G_FILE(item.get()))}) paths.emplace_back(path.get());
  }
  return paths;
}

// Checks the widget itself before its children, and each child's whole subtree before the next
// sibling, so the first bar in tree order wins.
GtkWidget* find_header_bar(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  if (ADW_IS_HEADER_BAR(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = find_header_bar(child)) return found;
  }
  return nullptr;
}

SheetContentSize sheet_content_size(double width, double height, bool has_header,
                                    int header_height) {
  // With a header, a measured 50 and a sheet height of 400 give 450; a measured 0 counts as 47 and
  // gives 447. Without a header the height stays 400.
  const int header = !has_header ? 0 : (header_height <= 0 ? 47 : header_height);
  // The test for NaN is needed because std::max(NaN, 640.0) returns NaN: its comparison is false,
  // so the first argument is kept.
  const double w = std::isnan(width) ? 640.0 : std::max(width, 640.0);
  if (std::isnan(height)) return {round_i32(w), -1};
  // The sum is made in double, so a very large height cannot overflow an int before round_i32
  // limits it.
  return {round_i32(w), round_i32(static_cast<double>(header) + height)};
}

// Measures the natural height of the header bar with no width constraint (-1). Without a bar
// `natural` stays 0 and is ignored, since has_header is false.
void size_sheet_dialog(AdwDialog* dialog, double width, double height) {
  GtkWidget* bar = find_header_bar(GTK_WIDGET(dialog));
  int natural = 0;
  if (bar != nullptr) {
    gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
  }
  const SheetContentSize size = sheet_content_size(width, height, bar != nullptr, natural);
  adw_dialog_set_content_width(dialog, size.width);
  adw_dialog_set_content_height(dialog, size.height);
}

}  // namespace lumo::gtk
