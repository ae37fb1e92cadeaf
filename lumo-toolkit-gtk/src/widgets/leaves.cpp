// The leaf widgets: labels, buttons, switches, sliders, text fields and progress. Values that a
// person can also change are compared with the widget before they are set, and the widget's muted
// cell silences its own handlers while the renderer sets them.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <format>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "accessibility.hpp"
#include "icons.hpp"
#include "lumo/base/format.hpp"
#include "lumo/base/int_sizes.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/model/assets.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/styled_text.hpp"
#include "signal.hpp"
#include "svg.hpp"
#include "widgets/widgets.hpp"

namespace lumo::gtk::widgets {
namespace {

// ---- labels -----------------------------------------------------------------------------------

// What a label shows: its text with the styled runs (none: plain text) and its own style.
struct LabelRecord {
  std::string text;
  std::vector<core::TextRun> runs;
  core::Font font;
  std::optional<core::Color> color;
};

WidgetTable<LabelRecord>& label_records() {
  thread_local WidgetTable<LabelRecord> table;
  return table;
}

// The label's font in the renderer's byte form: the style code as a size class (an unknown code
// as Body) and the weight as its code, 255 for the style's own.
support::TextFont text_font(const core::Font& font) {
  support::TextFont out;
  out.kind = core::text_style_byte(font.style.code);
  out.size = font.style.size;
  out.family = font.style.family;
  out.scale = font.scale;
  out.italic = font.italic;
  out.tabular = font.tabular_digits;
  out.monospace = font.monospace;
  out.weight = static_cast<std::uint8_t>(font.weight);
  return out;
}

std::vector<support::TextRun> text_runs(const std::vector<core::TextRun>& runs) {
  std::vector<support::TextRun> out;
  out.reserve(runs.size());
  for (const core::TextRun& r : runs) {
    out.push_back({.foreground = r.foreground,
                   .background = r.background,
                   .font = text_font(r.font),
                   .link = r.link,
                   .start = static_cast<std::size_t>(r.start),
                   .end = static_cast<std::size_t>(r.end),
                   .strikethrough = r.strikethrough,
                   .underline = r.underline});
  }
  return out;
}

std::string label_markup(const LabelRecord& record) {
  const support::TextFont font = text_font(record.font);
  const support::TextStyleRecord style{.color = record.color,
                                       .code = font.kind,
                                       .custom_size = font.size,
                                       .custom_family = font.family,
                                       .italic = font.italic,
                                       .tabular = font.tabular,
                                       .monospace = font.monospace,
                                       .weight_override = font.weight};
  return support::number_markup(record.text, text_runs(record.runs), style);
}

// The label's markup as Pango measures it: Pango's own markup has no links (GtkLabel takes the
// <a> elements out before it lays the text out), so they are dropped and their text kept. Link
// targets are escaped, so no '>' ends an <a> element early.
std::string label_markup_for_measure(const LabelRecord& record) {
  std::string markup = label_markup(record);
  std::string out;
  out.reserve(markup.size());
  std::size_t p = 0;
  while (p < markup.size()) {
    const std::size_t open = markup.find("<a href=\"", p);
    const std::size_t close = markup.find("</a>", p);
    const std::size_t next = std::min(open, close);
    if (next == std::string::npos) break;
    out.append(markup, p, next - p);
    if (next == close) {
      p = close + 4;
    } else {
      const std::size_t end = markup.find('>', open);
      p = end == std::string::npos ? markup.size() : end + 1;
    }
  }
  if (p < markup.size()) out.append(markup, p);
  return out;
}

// Plain text is set only when it differs from what the label shows, and its attributes only when
// they may differ from the ones it has (`restyle`: a new label, a new style or a label that showed
// markup); styled text goes through the label's markup.
void show_label(GtkLabel* label, const LabelRecord& record, bool restyle = true) {
  if (record.runs.empty()) {
    if (record.text != gtk_label_get_text(label)) gtk_label_set_text(label, record.text.c_str());
    if (restyle) support::label_attributes(label, text_font(record.font), record.color);
    return;
  }
  gtk_label_set_attributes(label, nullptr);
  gtk_label_set_markup(label, label_markup(record).c_str());
}

// ---- buttons ----------------------------------------------------------------------------------

void set_button_checked(GtkWidget* button, bool checked) {
  if (checked) {
    gtk_widget_set_state_flags(button, GTK_STATE_FLAG_CHECKED, FALSE);
    gtk_accessible_update_state(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_STATE_PRESSED,
                                GTK_ACCESSIBLE_TRISTATE_TRUE, -1);
    return;
  }
  const bool was = (gtk_widget_get_state_flags(button) & GTK_STATE_FLAG_CHECKED) != 0;
  gtk_widget_unset_state_flags(button, GTK_STATE_FLAG_CHECKED);
  if (was) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_STATE_PRESSED,
                                GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
  }
}

// The button's content: the image beside the title, centred.
void set_image_and_title(GtkWidget* button, GtkWidget* image, const std::string& title) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(box), image);
  gtk_box_append(GTK_BOX(box), gtk_label_new(title.c_str()));
  gtk_button_set_child(GTK_BUTTON(button), box);
}

// A themed icon of 20 px beside the title; the accessible label is always the title.
void set_button_content(GtkWidget* button, const std::string& title, const std::string& icon) {
  if (icon.empty()) {
    gtk_button_set_label(GTK_BUTTON(button), title.c_str());
  } else {
    GtkWidget* image = gtk_image_new_from_icon_name(icon.c_str());
    gtk_image_set_pixel_size(GTK_IMAGE(image), 20);
    set_image_and_title(button, image, title);
  }
  gtk_widget_set_tooltip_text(button, nullptr);
  set_content_label(button, title);
}

void set_button_classes(GtkWidget* button, const std::vector<std::string>& classes) {
  gtk_widget_remove_css_class(button, "suggested-action");
  gtk_widget_remove_css_class(button, "flat");
  char** current = gtk_widget_get_css_classes(button);
  for (char** c = current; c != nullptr && *c != nullptr; ++c) {
    if (std::string_view(*c).starts_with("lumo-tint-")) gtk_widget_remove_css_class(button, *c);
  }
  g_strfreev(current);
  for (const std::string& c : classes) gtk_widget_add_css_class(button, c.c_str());
}

// What a button shows besides its style: kept so that a new style can draw the icon again in the
// button's new text colour.
struct ButtonContent {
  std::string title;
  core::MenuIcon icon;
  bool icon_only = false;
};
support::StateMap<ButtonContent>& button_contents() {
  thread_local support::StateMap<ButtonContent> table;
  return table;
}
// The colour of a button's text, set by its style: white on a suggested button, black or white
// against a tint, the theme's foreground otherwise (no entry).
support::StateMap<core::Color>& button_content_colors() {
  thread_local support::StateMap<core::Color> table;
  return table;
}

// The image of a button icon at 20 px: a built-in symbol by its themed name, a named asset from its
// SVG (drawn in the button's text colour) or raster file; none for no icon or an icon that cannot
// be found.
GtkWidget* button_icon_image(GtkWidget* button, const core::MenuIcon& icon) {
  GtkWidget* image = nullptr;
  if (const auto* code = std::get_if<std::uint32_t>(&icon); code != nullptr && *code <= 0xFF) {
    if (std::optional<std::string> name = symbol_icon_name(static_cast<std::uint8_t>(*code))) {
      image = gtk_image_new_from_icon_name(name->c_str());
    }
  } else if (const auto* name = std::get_if<std::string>(&icon);
             name != nullptr && !name->empty()) {
    if (std::optional<std::filesystem::path> svg = core::assets::resolve_vector_svg(*name)) {
      const core::Color color =
          button_content_colors().get(button).value_or(default_content_color());
      if (const auto paintable =
              Ref<LumoSvgPaintable>::adopt(render_svg(svg->string(), color, true, 20))) {
        // Centred: a paintable fills whatever it is given, the icon stays at its own size.
        image = gtk_image_new_from_paintable(GDK_PAINTABLE(paintable.get()));
        gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
      }
    } else if (std::optional<std::filesystem::path> file = core::assets::resolve_image(*name)) {
      image = gtk_image_new_from_file(file->c_str());
    }
  }
  if (image != nullptr) gtk_image_set_pixel_size(GTK_IMAGE(image), 20);
  return image;
}

// Title, icon and icon-only flag: an icon-only button shows the image with the title as its
// tooltip; otherwise the image sits beside the title. The accessible label is always the title.
void set_button_content(GtkWidget* button, const std::string& title, const core::MenuIcon& icon,
                        bool icon_only) {
  button_contents().insert(button, ButtonContent{title, icon, icon_only});
  GtkWidget* image = button_icon_image(button, icon);
  if (image == nullptr) {
    gtk_button_set_label(GTK_BUTTON(button), title.c_str());
    gtk_widget_set_tooltip_text(button, nullptr);
  } else if (icon_only) {
    gtk_button_set_child(GTK_BUTTON(button), image);
    gtk_widget_set_tooltip_text(button, title.c_str());
  } else {
    set_image_and_title(button, image, title);
    gtk_widget_set_tooltip_text(button, nullptr);
  }
  set_content_label(button, title);
}

std::string hex_rgb(const core::Color& c) {
  auto byte = [](double v) {
    return static_cast<unsigned>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255.0);
  };
  return lumo::format("{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

// Prominent, tinted or borderless; every other look is the plain button. A tint class gets
// its style sheet the first time the thread uses it; the sheet stays for the whole run.
void set_button_style(GtkWidget* button, const core::ButtonStyle& style) {
  std::vector<std::string> classes;
  if (style.code == core::ButtonLook::Prominent) classes.emplace_back("suggested-action");
  if (style.code == core::ButtonLook::Borderless) classes.emplace_back("flat");
  if (style.code == core::ButtonLook::Tinted) {
    const std::string rgb = hex_rgb(style.tint);
    std::string name = "lumo-tint-" + rgb;
    thread_local std::unordered_set<std::string> known;
    if (GdkDisplay* display = gdk_display_get_default();
        display != nullptr && known.insert(name).second) {
      const auto provider = Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
      const std::string rule =
          lumo::format("button.{} {{ background-image: image(#{}); color: #{}; }}", name, rgb,
                       hex_rgb(support::contrasting_text_color(style.tint)));
      gtk_css_provider_load_from_string(provider.get(), rule.c_str());
      gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    classes.push_back(std::move(name));
  }
  set_button_classes(button, classes);
  if (style.code == core::ButtonLook::Prominent) {
    button_content_colors().insert(button, core::Color{1, 1, 1, 1});
  } else if (style.code == core::ButtonLook::Tinted) {
    button_content_colors().insert(button, support::contrasting_text_color(style.tint));
  } else {
    button_content_colors().remove(button);
  }
  if (std::optional<ButtonContent> content = button_contents().get(button)) {
    set_button_content(button, content->title, content->icon, content->icon_only);
  }
}

// ---- progress ---------------------------------------------------------------------------------

support::StateMap<int>& spinner_sizes() {
  thread_local support::StateMap<int> table;
  return table;
}

void set_sensitive(GtkWidget* widget, bool enabled) {
  if (static_cast<bool>(gtk_widget_get_sensitive(widget)) != enabled) {
    gtk_widget_set_sensitive(widget, enabled);
  }
}

// Runs `change` with the widget's handlers silenced.
template <class F>
void muted(GtkWidget* widget, F&& change) {
  bool& cell = *muted_cell(widget);
  const bool before = cell;
  cell = true;
  change();
  cell = before;
}

}  // namespace

std::size_t leaf_records(GtkWidget* widget) {
  return label_records().contains(widget) + spinner_sizes().contains(widget) +
         button_contents().contains(widget) + button_content_colors().contains(widget);
}

GtkWidget* create_label(std::string_view kind, const core::Props& props, std::uint64_t node) {
  const auto* p = std::any_cast<core::LabelProps>(&props);
  if (p == nullptr) return placeholder_label(kind);
  GtkWidget* widget = gtk_label_new(nullptr);
  GtkLabel* label = GTK_LABEL(widget);
  static constexpr float kAlign[] = {0.0f, 0.5f, 1.0f};
  static constexpr GtkJustification kJustify[] = {GTK_JUSTIFY_LEFT, GTK_JUSTIFY_CENTER,
                                                  GTK_JUSTIFY_RIGHT};
  const std::size_t align = std::to_underlying(p->align) < 3 ? std::to_underlying(p->align) : 0;
  gtk_label_set_xalign(label, kAlign[align]);
  gtk_label_set_yalign(label, 0.0f);
  gtk_label_set_justify(label, kJustify[align]);
  gtk_label_set_wrap(label, p->wrap);
  gtk_label_set_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
  if (!p->wrap) gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
  if (p->dim) gtk_widget_add_css_class(widget, "dim-label");
  // A label that is one link over its whole text is a link to a reader, not text: GTK would
  // give the focus stop the label role. The role is taken only before the widget is shown.
  if (p->runs.size() == 1 && p->runs.front().link && p->runs.front().start == 0 &&
      p->runs.front().end >= p->text.size()) {
    g_object_set(widget, "accessible-role", GTK_ACCESSIBLE_ROLE_LINK, nullptr);
  }
  LabelRecord record{.text = p->text, .runs = p->runs, .font = p->font, .color = p->color};
  show_label(label, label_records().put(widget, std::move(record)));
  connect<gboolean(GtkLabel*, const char*)>(
      widget, "activate-link", [node](GtkLabel*, const char* uri) {
        emit_event(node, core::ev::LinkActivated{uri == nullptr ? "" : uri});
        return gboolean(TRUE);
      });
  return widget;
}

bool update_label(GtkWidget* widget, const core::Props& update) {
  const auto* u = std::any_cast<core::LabelUpdate>(&update);
  if (u == nullptr || !GTK_IS_LABEL(widget)) return false;
  LabelRecord* known = label_records().find(widget);
  // A plain text change on a plain label keeps the attributes the label already has.
  const bool restyle = known == nullptr || !known->runs.empty() ||
                       !std::holds_alternative<core::LabelUpdate::Text>(u->value);
  // The record is changed where it lives; nothing is copied but the new value.
  LabelRecord& record = known != nullptr ? *known : label_records().at(widget);
  std::visit(
      [&record](const auto& change) {
        using T = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<T, core::LabelUpdate::Text>) {
          record.text = change.text;
          record.runs.clear();
        } else if constexpr (std::is_same_v<T, core::LabelUpdate::Styled>) {
          record.text = change.text;
          record.runs = change.runs;
        } else if constexpr (std::is_same_v<T, core::LabelUpdate::StyledText>) {
          // (start, end, size class) triples.
          record.text = change.text;
          record.runs.clear();
          for (std::size_t i = 0; i + 2 < change.runs.size(); i += 3) {
            core::TextRun run{.start = change.runs[i], .end = change.runs[i + 1]};
            run.font.style.code = static_cast<core::TextStyleCode>(change.runs[i + 2]);
            record.runs.push_back(std::move(run));
          }
        } else if constexpr (std::is_same_v<T, core::LabelUpdate::Style>) {
          record.font.style.code = static_cast<core::TextStyleCode>(change.style);
        } else if constexpr (std::is_same_v<T, core::LabelUpdate::Weight>) {
          record.font.weight = change.weight >= 100
                                   ? static_cast<core::FontWeight>(
                                         (std::clamp<int>(change.weight, 100, 900) + 50) / 100 - 1)
                                   : core::FontWeight::Default;
        } else if constexpr (std::is_same_v<T, core::LabelUpdate::ColorChange>) {
          record.color = change.color;
        } else if constexpr (std::is_same_v<T, core::LabelUpdate::FontChange>) {
          record.font = change.font;
        }
      },
      u->value);
  show_label(GTK_LABEL(widget), record, restyle);
  return true;
}

std::optional<core::Size> measure_label(GtkWidget* widget, core::Proposal proposal) {
  if (!GTK_IS_LABEL(widget)) {
    return core::Size{static_cast<double>(natural_size(widget, GTK_ORIENTATION_HORIZONTAL)),
                      static_cast<double>(natural_size(widget, GTK_ORIENTATION_VERTICAL))};
  }
  const auto owned_layout =
      Ref<PangoLayout>::adopt(gtk_widget_create_pango_layout(widget, nullptr));
  PangoLayout* layout = owned_layout.get();
  const LabelRecord* record = label_records().find(widget);
  if (record != nullptr && !record->runs.empty()) {
    pango_layout_set_markup(layout, label_markup_for_measure(*record).c_str(), -1);
  } else {
    pango_layout_set_text(layout, gtk_label_get_text(GTK_LABEL(widget)), -1);
    pango_layout_set_attributes(layout, gtk_label_get_attributes(GTK_LABEL(widget)));
  }
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  int w1 = 0, h1 = 0;
  pango_layout_get_pixel_size(layout, &w1, &h1);
  // Text as wide as the proposal allows or narrower keeps its lines when wrapped to its own width:
  // the size is the one just measured, without shaping the text a second time.
  if (!proposal.width || *proposal.width >= static_cast<double>(w1)) {
    return core::Size{static_cast<double>(w1), static_cast<double>(h1)};
  }
  const double available = *proposal.width;
  pango_layout_set_width(layout, round_i32(available * PANGO_SCALE));
  int w2 = 0, h2 = 0;
  pango_layout_get_pixel_size(layout, &w2, &h2);
  return core::Size{std::ceil(available), static_cast<double>(h2)};
}

GtkWidget* create_button(std::string_view kind, const core::Props& props, std::uint64_t node) {
  const auto* p = std::any_cast<core::ButtonProps>(&props);
  if (p == nullptr) return placeholder_label(kind);
  GtkWidget* button = gtk_button_new_with_label(p->label.c_str());
  gtk_widget_set_sensitive(button, p->enabled);
  if (p->checked) set_button_checked(button, true);
  if (!std::holds_alternative<std::monostate>(p->icon)) {
    set_button_content(button, p->label, p->icon, p->icon_only);
  }
  if (p->style.code != core::ButtonLook::Plain) set_button_style(button, p->style);
  connect<void(GtkButton*)>(button, "clicked",
                            [node](GtkButton*) { emit_event(node, core::ev::Clicked{}); });
  add_focus_controller(button, node);
  return button;
}

bool update_button(GtkWidget* widget, const core::Props& update) {
  const auto* u = std::any_cast<core::ButtonUpdate>(&update);
  if (u == nullptr || !GTK_IS_BUTTON(widget)) return false;
  std::visit(
      [widget](const auto& change) {
        using T = std::decay_t<decltype(change)>;
        // Content set another way is not drawn again by a later style.
        if constexpr (std::is_same_v<T, core::ButtonUpdate::Label>) {
          button_contents().remove(widget);
          gtk_button_set_label(GTK_BUTTON(widget), change.label.c_str());
        } else if constexpr (std::is_same_v<T, core::ButtonUpdate::LabelWithIcon>) {
          button_contents().remove(widget);
          set_button_content(widget, change.label, change.icon);
        } else if constexpr (std::is_same_v<T, core::ButtonUpdate::Enabled>) {
          set_sensitive(widget, change.enabled);
        } else if constexpr (std::is_same_v<T, core::ButtonUpdate::Checked>) {
          set_button_checked(widget, change.checked);
        } else if constexpr (std::is_same_v<T, core::ButtonUpdate::Content>) {
          set_button_content(widget, change.label, change.icon, change.icon_only);
        } else if constexpr (std::is_same_v<T, core::ButtonUpdate::Style>) {
          set_button_style(widget, change.style);
        } else {
          set_button_classes(widget, change.classes);
        }
      },
      u->value);
  return true;
}

GtkWidget* create_toggle(std::string_view kind, const core::Props& props, std::uint64_t node) {
  const auto* p = std::any_cast<core::ToggleProps>(&props);
  if (p == nullptr) return placeholder_label(kind);
  GtkWidget* toggle = gtk_switch_new();
  gtk_switch_set_active(GTK_SWITCH(toggle), p->on);
  gtk_widget_set_sensitive(toggle, p->enabled);
  connect<void(GObject*, GParamSpec*)>(
      toggle, "notify::active", [node, cell = muted_cell(toggle)](GObject* object, GParamSpec*) {
        if (*cell) return;
        emit_event(node, core::ev::Toggled{gtk_switch_get_active(GTK_SWITCH(object)) != FALSE});
      });
  add_focus_controller(toggle, node);
  return toggle;
}

bool update_toggle(GtkWidget* widget, const core::Props& update) {
  const auto* u = std::any_cast<core::ToggleUpdate>(&update);
  if (u == nullptr || !GTK_IS_SWITCH(widget)) return false;
  if (u->kind == core::ToggleUpdate::Kind::Enabled) {
    set_sensitive(widget, u->flag);
  } else if (static_cast<bool>(gtk_switch_get_active(GTK_SWITCH(widget))) != u->flag) {
    muted(widget, [&] { gtk_switch_set_active(GTK_SWITCH(widget), u->flag); });
  }
  return true;
}

GtkWidget* create_slider(std::string_view kind, const core::Props& props, std::uint64_t node) {
  const auto* p = std::any_cast<core::SliderProps>(&props);
  if (p == nullptr) return placeholder_label(kind);
  // A thousandth of each bound rather than of their difference, which overflows for the widest
  // ranges (-DBL_MAX to DBL_MAX) and would give the scale an infinite increment.
  const double step = std::max(p->step.value_or(p->maximum / 1000 - p->minimum / 1000), 1e-9);
  // An adjustment rather than gtk_scale_new_with_range, which refuses an empty range.
  GtkAdjustment* range = gtk_adjustment_new(p->value, p->minimum, std::max(p->maximum, p->minimum),
                                            step, step * 10, 0);
  GtkWidget* scale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, range);
  gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
  gtk_widget_set_sensitive(scale, p->enabled);
  connect<void(GtkRange*)>(scale, "value-changed", [node, cell = muted_cell(scale)](GtkRange* r) {
    if (!*cell) emit_event(node, core::ev::ValueChanged{gtk_range_get_value(r)});
  });
  // The value is committed when the person lets go.
  auto commit = [node](GtkEventController* controller) {
    GtkWidget* s = gtk_event_controller_get_widget(controller);
    emit_event(node, core::ev::ValueCommitted{gtk_range_get_value(GTK_RANGE(s))});
  };
  GtkGesture* click = gtk_gesture_click_new();
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  connect<void(GtkGestureClick*, int, double, double)>(
      click, "released",
      [commit](GtkGestureClick* g, int, double, double) { commit(GTK_EVENT_CONTROLLER(g)); });
  gtk_widget_add_controller(scale, GTK_EVENT_CONTROLLER(click));
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect<void(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
      keys, "key-released", [commit](GtkEventControllerKey* k, guint, guint, GdkModifierType) {
        commit(GTK_EVENT_CONTROLLER(k));
      });
  gtk_widget_add_controller(scale, keys);
  add_focus_controller(scale, node);
  return scale;
}

// A value within a thousandth of the shown one leaves the scale alone, so that an echo of the
// person's own drag does not fight the pointer.
bool update_slider(GtkWidget* widget, const core::Props& update) {
  const auto* u = std::any_cast<core::SliderUpdate>(&update);
  if (u == nullptr || !GTK_IS_SCALE(widget)) return false;
  if (const auto* v = std::get_if<core::SliderUpdate::Value>(&u->value)) {
    if (std::fabs(gtk_range_get_value(GTK_RANGE(widget)) - v->value) > 0.001) {
      muted(widget, [&] { gtk_range_set_value(GTK_RANGE(widget), v->value); });
    }
  } else if (const auto* e = std::get_if<core::SliderUpdate::Enabled>(&u->value)) {
    set_sensitive(widget, e->enabled);
  }
  return true;
}

GtkWidget* create_text_field(std::string_view kind, const core::Props& props, std::uint64_t node) {
  const auto* p = std::any_cast<core::TextFieldProps>(&props);
  if (p == nullptr) return placeholder_label(kind);
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(entry), p->text.c_str());
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), p->placeholder.c_str());
  gtk_widget_set_sensitive(entry, p->enabled);
  connect<void(GtkEditable*)>(entry, "changed", [node, cell = muted_cell(entry)](GtkEditable* e) {
    if (!*cell) emit_event(node, core::ev::TextChanged{gtk_editable_get_text(e)});
  });
  connect<void(GtkEntry*)>(entry, "activate",
                           [node](GtkEntry*) { emit_event(node, core::ev::Submitted{}); });
  add_focus_controller(entry, node);
  return entry;
}

bool update_text_field(GtkWidget* widget, const core::Props& update) {
  // The whole props on a live field are the automation's typing: the entry shows the text as if
  // typed, and the caller reports the change itself.
  if (const auto* typed = std::any_cast<core::TextFieldProps>(&update)) {
    if (!GTK_IS_ENTRY(widget)) return false;
    if (typed->text != gtk_editable_get_text(GTK_EDITABLE(widget))) {
      muted(widget, [&] { gtk_editable_set_text(GTK_EDITABLE(widget), typed->text.c_str()); });
    }
    return true;
  }
  const auto* u = std::any_cast<core::TextFieldUpdate>(&update);
  if (u == nullptr || !GTK_IS_ENTRY(widget)) return false;
  if (const auto* t = std::get_if<core::TextFieldUpdate::Text>(&u->value)) {
    if (!t->echoed && t->text != gtk_editable_get_text(GTK_EDITABLE(widget))) {
      muted(widget, [&] { gtk_editable_set_text(GTK_EDITABLE(widget), t->text.c_str()); });
    }
  } else if (const auto* p = std::get_if<core::TextFieldUpdate::Placeholder>(&u->value)) {
    gtk_entry_set_placeholder_text(GTK_ENTRY(widget), p->text.c_str());
  } else if (const auto* e = std::get_if<core::TextFieldUpdate::Enabled>(&u->value)) {
    set_sensitive(widget, e->enabled);
  }
  return true;
}

std::optional<core::Size> measure_field(GtkWidget* widget, core::Proposal proposal) {
  return core::Size{
      proposal.width.value_or(180),
      std::max(24.0, static_cast<double>(natural_size(widget, GTK_ORIENTATION_VERTICAL)))};
}

GtkWidget* create_progress(std::string_view kind, const core::Props& props, std::uint64_t) {
  const auto* p = std::any_cast<core::ProgressProps>(&props);
  if (p == nullptr) return placeholder_label(kind);
  if (p->fraction) {
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), *p->fraction);
    return bar;
  }
  GtkWidget* spinner = gtk_spinner_new();
  const int side = p->large ? 48 : 24;
  gtk_widget_set_size_request(spinner, side, side);
  spinner_sizes().insert(spinner, side);
  gtk_spinner_set_spinning(GTK_SPINNER(spinner), p->spinning);
  return spinner;
}

// A fraction within a ten-thousandth of the shown one leaves the bar alone; a spinner takes no
// fraction.
bool update_progress(GtkWidget* widget, const core::Props& update) {
  const auto* u = std::any_cast<core::ProgressUpdate>(&update);
  if (u == nullptr || !(GTK_IS_PROGRESS_BAR(widget) || GTK_IS_SPINNER(widget))) return false;
  if (!GTK_IS_PROGRESS_BAR(widget)) return true;
  GtkProgressBar* bar = GTK_PROGRESS_BAR(widget);
  if (const auto* f = std::get_if<core::ProgressUpdate::Fraction>(&u->value)) {
    if (std::fabs(gtk_progress_bar_get_fraction(bar) - f->fraction) > 0.0001) {
      gtk_progress_bar_set_fraction(bar, f->fraction);
    }
  } else if (const auto* l = std::get_if<core::ProgressUpdate::Label>(&u->value)) {
    gtk_progress_bar_set_text(bar, l->text.empty() ? nullptr : l->text.c_str());
    gtk_progress_bar_set_show_text(bar, !l->text.empty());
  }
  return true;
}

std::optional<core::Size> measure_progress(GtkWidget* widget, core::Proposal proposal) {
  if (std::optional<int> side = spinner_sizes().get(widget)) {
    return core::Size{static_cast<double>(*side), static_cast<double>(*side)};
  }
  return core::Size{
      proposal.width.value_or(180),
      std::max(6.0, static_cast<double>(natural_size(widget, GTK_ORIENTATION_VERTICAL)))};
}

}  // namespace lumo::gtk::widgets
