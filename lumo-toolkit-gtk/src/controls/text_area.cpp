// The text area widget: a text view in a scrolled window under an overlay with a placeholder.

#include "controls/text_area.hpp"

#include <gtk/gtk.h>

#include <limits>
#include <memory>

#include "flag_scope.hpp"
#include "lumo/base/int_sizes.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "signal.hpp"

namespace lumo::gtk {
namespace {

// Builds and drives a multi-line text input whose root is an overlay: the scrolled text view is
// its main child and a placeholder label lies on top. Building stores a record under the overlay's
// pointer, and the update, measuring and reading functions find the view and buffer through that
// record, so they must be given the overlay and not the inner view. Edits reach the node through
// the buffer's "changed" handler. Updates from the core go through the same handler with the
// shared `muted` flag raised, so the placeholder follows the text but no event is emitted.
struct TextAreaRecord {
  std::shared_ptr<GtkWidget> view;
  GtkTextBuffer* buffer = nullptr;  // owned by the view
  // Shared with the "changed" handler, which holds its own reference and so sees the flag change
  // while an update runs.
  std::shared_ptr<bool> muted = std::make_shared<bool>(false);
  double line_height = 0;
  std::uint32_t min_lines = 1;
  // 0 means no maximum; otherwise it is at least min_lines.
  std::uint32_t max_lines = 0;
};

// Keyed by the overlay; a later widget at the same address starts without a record.
support::StateMap<std::shared_ptr<TextAreaRecord>>& text_areas() {
  // One table per thread: a lookup from another thread than the one that built the widget finds no
  // record.
  thread_local support::StateMap<std::shared_ptr<TextAreaRecord>> table;
  return table;
}

}  // namespace

std::string text_buffer_text(GtkTextBuffer* buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // GTK returns a newly allocated string, which OwnedStr frees after the copy into the result.
  const OwnedStr text{gtk_text_buffer_get_text(buffer, &start, &end, FALSE)};
  return text == nullptr ? "" : text.get();
}

GtkWidget* build_text_area(const core::Props& props, std::uint64_t node) {
  TextAreaSpec spec;
  if (const auto* full = std::any_cast<TextAreaSpec>(&props)) {
    spec = *full;
  } else if (const auto* core_props = std::any_cast<core::TextAreaProps>(&props)) {
    // Core props carry over only the text; the other settings keep the defaults of TextAreaSpec.
    spec.text = core_props->text;
  } else {
    // This label gets no record, so later updates on it do nothing and its text reads as none.
    support::placeholder("lumo.text_area", "gtk");
    return gtk_label_new("\u27e8lumo.text_area\u27e9");
  }
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), spec.editable);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 4);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), 4);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 6);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 6);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  if (!spec.text.empty()) gtk_text_buffer_set_text(buffer, spec.text.c_str(), -1);

  // Measures one line in the view's own font; measure_text_area turns line counts into pixels with
  // it.
  const auto layout = Ref<PangoLayout>::adopt(pango_layout_new(gtk_widget_get_pango_context(view)));
  pango_layout_set_text(layout.get(), "Ag", -1);
  int line_height = 0;
  pango_layout_get_pixel_size(layout.get(), nullptr, &line_height);

  if (spec.submit_on_enter) {
    GtkEventController* keys = gtk_event_controller_key_new();
    // The capture phase runs before the view's own key handling, so a handled Enter adds no
    // newline.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [node](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state) -> gboolean {
          const bool enter = keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter;
          // Shift+Enter passes through and still starts a new line.
          if (!enter || (state & GDK_SHIFT_MASK) != 0) return FALSE;
          emit_event(node, core::ev::Submitted{});
          return TRUE;
        });
    gtk_widget_add_controller(view, keys);
  }

  GtkWidget* scrolled = gtk_scrolled_window_new();
  // Without horizontal scrolling the text has to wrap to the width given; only the height can
  // overflow into a scroll bar.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_hexpand(scrolled, TRUE);
  gtk_widget_set_vexpand(scrolled, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), scrolled);

  GtkWidget* placeholder = gtk_label_new(spec.placeholder.c_str());
  gtk_widget_add_css_class(placeholder, "dim-label");
  gtk_widget_set_halign(placeholder, GTK_ALIGN_START);
  gtk_widget_set_valign(placeholder, GTK_ALIGN_START);
  // The same offsets as the view's left and top margins, so the hint sits where the first typed
  // character will appear.
  gtk_widget_set_margin_start(placeholder, 6);
  gtk_widget_set_margin_top(placeholder, 4);
  // Clicks on the hint go through to the text view beneath it.
  gtk_widget_set_can_target(placeholder, FALSE);
  // Set by hand because the initial text went in before the "changed" handler was connected; for
  // the same reason building emits no TextChanged.
  gtk_widget_set_visible(placeholder, spec.text.empty());
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), placeholder);

  auto record = std::make_shared<TextAreaRecord>();
  // This reference keeps the view, and with it the buffer, valid for as long as the record lives.
  record->view = shared_ref(Ref<GtkWidget>::ref(view));
  record->buffer = buffer;
  record->line_height = line_height;
  record->min_lines = spec.min_lines;
  // A maximum below the minimum would leave no height to clamp into: it counts as the minimum.
  record->max_lines =
      spec.max_lines != 0 && spec.max_lines < spec.min_lines ? spec.min_lines : spec.max_lines;
  connect<void(GtkTextBuffer*)>(buffer, "changed",
                                [placeholder, muted = record->muted, node](GtkTextBuffer* b) {
                                  // The visibility is set before the event, which moves the text
                                  // away, and also when muted.
                                  std::string text = text_buffer_text(b);
                                  gtk_widget_set_visible(placeholder, text.empty());
                                  if (!*muted)
                                    emit_event(node, core::ev::TextChanged{std::move(text)});
                                });
  text_areas().insert(overlay, std::move(record));
  return overlay;
}

void update_text_area(GtkWidget* widget, const core::Props& update) {
  std::shared_ptr<TextAreaRecord> r = text_areas().get(widget).value_or(nullptr);
  if (!r) return;
  // The whole props on a live area are the automation's typing: the area shows the text as if
  // typed, and the caller reports the change itself.
  if (const auto* typed = std::any_cast<core::TextAreaProps>(&update)) {
    // Setting equal text would still replace the whole content and disturb the cursor and
    // selection.
    if (text_buffer_text(r->buffer) == typed->text) return;
    const FlagScope muted(r->muted);
    gtk_text_buffer_set_text(r->buffer, typed->text.c_str(), static_cast<int>(typed->text.size()));
    return;
  }
  const auto* u = std::any_cast<core::TextAreaUpdate>(&update);
  if (u == nullptr) return;
  if (const auto* text = std::get_if<core::TextAreaUpdate::Text>(&u->value)) {
    // An update that only echoes what the user just typed leaves the buffer and cursor alone.
    if (text_buffer_text(r->buffer) == text->text) return;
    const FlagScope muted(r->muted);
    gtk_text_buffer_set_text(r->buffer, text->text.c_str(), static_cast<int>(text->text.size()));
  } else if (const auto* editable = std::get_if<core::TextAreaUpdate::Editable>(&u->value)) {
    gtk_text_view_set_editable(GTK_TEXT_VIEW(r->view.get()), editable->editable);
  }
}

std::pair<double, double> measure_text_area(GtkWidget* widget, std::optional<double> width) {
  std::shared_ptr<TextAreaRecord> r = text_areas().get(widget).value_or(nullptr);
  // Measures the view rather than the overlay, so the scrolled window and the hint do not affect
  // the size.
  GtkWidget* measured = r ? r->view.get() : widget;
  int natural_w = 0;
  gtk_widget_measure(measured, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_w, nullptr,
                     nullptr);
  // A width below 120 is raised to 120, and the height is then measured at that raised width.
  const double w = std::max(120.0, width.value_or(static_cast<double>(natural_w)));
  if (!r) return {w, 44.0};
  int natural_h = 0;
  gtk_widget_measure(measured, GTK_ORIENTATION_VERTICAL, truncate_i32(w), nullptr, &natural_h,
                     nullptr, nullptr);
  // The 8 is the view's top and bottom margins, 4 each.
  const double min_h = r->line_height * r->min_lines + 8;
  const double max_h = r->max_lines != 0 ? r->line_height * r->max_lines + 8
                                         : std::numeric_limits<double>::infinity();
  // With a line height of 17, min_lines 2 and max_lines 4 the bounds are 42 and 76: a natural
  // height of 25 gives 42, and one of 110 gives 76, with the rest reached by scrolling.
  return {w, std::min(std::max(static_cast<double>(natural_h), min_h), max_h)};
}

std::optional<std::string> text_area_text(GtkWidget* widget) {
  std::shared_ptr<TextAreaRecord> r = text_areas().get(widget).value_or(nullptr);
  if (!r) return std::nullopt;
  return text_buffer_text(r->buffer);
}

// The pointer is borrowed from the record: a caller that keeps it must take its own reference.
GtkWidget* text_area_view(GtkWidget* widget) {
  std::shared_ptr<TextAreaRecord> r = text_areas().get(widget).value_or(nullptr);
  return r ? r->view.get() : nullptr;
}

}  // namespace lumo::gtk
