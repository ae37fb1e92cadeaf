// Covers: a page shown over a window's content. Hidden until presented; presenting moves it on top
// of the window's root layer, over the whole window or, for a sheet, over its lower half.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lumo/core/app/windows.hpp"
#include "lumo/core/props.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "structure/panes.hpp"
#include "structure/structure.hpp"

namespace lumo::gtk::structure {
namespace {

// A cover's own background colour: a style sheet for a class of its own, removed with the cover.
struct CoverStyle {
  Ref<GtkCssProvider> provider;
  std::string css_class;
  CoverStyle() = default;
  CoverStyle(const CoverStyle&) = delete;
  CoverStyle& operator=(const CoverStyle&) = delete;
  ~CoverStyle() {
    if (!provider) return;
    if (GdkDisplay* display = gdk_display_get_default()) {
      gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()));
    }
  }
};

struct CoverRecord {
  std::uint64_t node = 0;
  bool sheet = false;
  bool escape = false;  // Escape dismisses it while it is on top
  bool presented = false;
  WeakRef<GtkWidget> layer;  // the GtkFixed it was presented in
  std::unique_ptr<CoverStyle> style;
};

support::StateMap<std::shared_ptr<CoverRecord>>& covers() {
  thread_local support::StateMap<std::shared_ptr<CoverRecord>> table;
  return table;
}

// The covers on screen in the order they were shown, the topmost last. A cover that goes (its
// record is forgotten with its widget) leaves an expired entry, skipped and dropped by the next
// look.
std::vector<std::weak_ptr<CoverRecord>>& visible_covers() {
  thread_local std::vector<std::weak_ptr<CoverRecord>> list;
  return list;
}

void drop_visible(const CoverRecord& record) {
  std::erase_if(visible_covers(), [&](const std::weak_ptr<CoverRecord>& entry) {
    const std::shared_ptr<CoverRecord> shown = entry.lock();
    return !shown || shown.get() == &record;
  });
}

// The window's root layer: the outermost GtkFixed above the cover.
GtkWidget* find_layer(GtkWidget* cover) {
  GtkWidget* layer = nullptr;
  for (GtkWidget* w = gtk_widget_get_parent(cover); w != nullptr; w = gtk_widget_get_parent(w)) {
    if (GTK_IS_FIXED(w)) layer = w;
  }
  return layer;
}

void set_background(GtkWidget* cover, CoverRecord& record,
                    const std::optional<std::array<double, 4>>& color) {
  if (record.style) {
    gtk_widget_remove_css_class(cover, record.style->css_class.c_str());
    record.style.reset();
  }
  if (!color || gdk_display_get_default() == nullptr) {
    gtk_widget_add_css_class(cover, "background");
    return;
  }
  gtk_widget_remove_css_class(cover, "background");
  auto channel = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  auto style = std::make_unique<CoverStyle>();
  style->css_class = "lumo-cover-" + std::to_string(record.node);
  char css[160];
  std::snprintf(css, sizeof css, ".%s { background-color: rgba(%d, %d, %d, %.4f); }",
                style->css_class.c_str(), static_cast<int>(std::lround(channel((*color)[0]) * 255)),
                static_cast<int>(std::lround(channel((*color)[1]) * 255)),
                static_cast<int>(std::lround(channel((*color)[2]) * 255)), channel((*color)[3]));
  style->provider = Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_string(style->provider.get(), css);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(style->provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_add_css_class(cover, style->css_class.c_str());
  record.style = std::move(style);
}

void present(GtkWidget* cover, CoverRecord& record,
             const std::optional<std::array<double, 4>>& background) {
  set_background(cover, record, background);
  Ref<GtkWidget> held_layer = record.layer.get();
  if (!held_layer) {
    held_layer = Ref<GtkWidget>::ref(find_layer(cover));
    if (!held_layer) return;  // not in a window yet
    record.layer.set(held_layer.get());
  }
  GtkWidget* layer = held_layer.get();
  // Put last into the layer, so that it is drawn over the content.
  const auto held_cover = Ref<GtkWidget>::ref(cover);
  if (GtkWidget* parent = gtk_widget_get_parent(cover)) {
    if (GTK_IS_FIXED(parent)) {
      gtk_fixed_remove(GTK_FIXED(parent), cover);
    } else {
      gtk_widget_unparent(cover);
    }
  }
  const int w = gtk_widget_get_width(layer);
  const int h = gtk_widget_get_height(layer);
  const int y = record.sheet ? round_px(0.5 * h) : 0;
  gtk_fixed_put(GTK_FIXED(layer), cover, 0, y);
  gtk_widget_set_size_request(cover, w, h - y);
  gtk_widget_set_visible(cover, TRUE);
  record.presented = true;
  if (std::shared_ptr<CoverRecord> shared = covers().get(cover).value_or(nullptr)) {
    visible_covers().push_back(shared);
  }
  // The cover's content is laid out in the area the cover covers.
  emit_event(record.node, core::ev::Resized{.width = double(w), .height = double(h - y)});
}

void dismiss(GtkWidget* cover, CoverRecord& record) {
  if (!record.presented) return;
  drop_visible(record);
  gtk_widget_set_visible(cover, FALSE);
  if (GtkWidget* parent = gtk_widget_get_parent(cover); parent != nullptr && GTK_IS_FIXED(parent)) {
    gtk_fixed_remove(GTK_FIXED(parent), cover);
  }
  record.presented = false;
  emit_event(record.node, core::ev::CoverDismissed{});
}

}  // namespace

GtkWidget* create_cover(const core::Props& props, std::uint64_t node) {
  GtkWidget* cover = gtk_fixed_new();
  gtk_widget_set_visible(cover, FALSE);
  auto record = std::make_shared<CoverRecord>();
  record->node = node;
  if (const auto* p = std::any_cast<core::CoverNodeProps>(&props)) {
    record->sheet = p->sheet != 0;
    // A sheet goes only by its own controls; another cover may ask to go on Escape.
    record->escape = !record->sheet && (p->second != 0 || p->third != 0);
  } else {
    support::placeholder("lumo.cover", "gtk");
  }
  covers().insert(cover, std::move(record));
  forget_on_finalize(cover);
  return cover;
}

bool apply_cover(GtkWidget* widget, const core::Props& props) {
  const auto* update = std::any_cast<core::CoverUpdate>(&props);
  const auto* state = std::any_cast<core::CoverProps>(&props);
  if (update == nullptr && state == nullptr) return false;
  std::shared_ptr<CoverRecord> record = covers().get(widget).value_or(nullptr);
  if (!record || !GTK_IS_FIXED(widget)) return false;
  if (update != nullptr) {
    if (update->action == core::CoverUpdate::Action::Present) {
      present(widget, *record, update->background);
    } else {
      dismiss(widget, *record);
    }
  } else if (const auto* shown = std::get_if<core::CoverProps::Shown>(&state->state)) {
    present(widget, *record,
            shown->background ? std::optional<std::array<double, 4>>(shown->color) : std::nullopt);
  } else if (std::holds_alternative<core::CoverProps::Hidden>(state->state)) {
    dismiss(widget, *record);
  }
  return true;
}

bool dismiss_top_cover_on_escape() {
  std::vector<std::weak_ptr<CoverRecord>>& list = visible_covers();
  std::erase_if(list, [](const std::weak_ptr<CoverRecord>& entry) { return entry.expired(); });
  if (list.empty()) return false;
  const std::shared_ptr<CoverRecord> top = list.back().lock();
  if (!top->escape) return false;
  emit_event(top->node, core::ev::BackRequested{core::BackSource::EscapeKey});
  return true;
}

}  // namespace lumo::gtk::structure
