// List item rows: a leading icon, a title over an optional subtitle, an optional value text and a
// check mark. Updates rewrite the row's widgets in place.
#include <gtk/gtk.h>

#include <string>

#include "icons.hpp"
#include "lumo/core/model/assets.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "structure/structure.hpp"

namespace lumo::gtk::structure {
namespace {

// The row box owns these widgets, so the pointers hold no reference and are valid only while the
// row lives. `content` is what the widgets show now, the base of the comparison in
// apply_list_item.
struct ListItemRow {
  GtkWidget* leading = nullptr;
  GtkWidget* title = nullptr;
  GtkWidget* subtitle = nullptr;
  GtkWidget* value = nullptr;
  GtkWidget* check = nullptr;
  core::ListItemProps content;
};

// Keyed by the row widget. Each thread gets its own table, so reading and writing it takes no
// lock.
support::StateMap<std::shared_ptr<ListItemRow>>& list_items() {
  thread_local support::StateMap<std::shared_ptr<ListItemRow>> table;
  return table;
}

GtkWidget* ellipsized_label() {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  return label;
}

// Null when the symbol has no icon name or the asset resolves to no file; update_row then hides
// the leading box. For an asset, a vector file wins over an image of the same name.
GtkWidget* icon_image(const core::ListItemIcon& icon) {
  if (const auto* symbol = std::get_if<core::ListItemIcon::Symbol>(&icon.value)) {
    std::optional<std::string> name = symbol_icon_name(symbol->code);
    return name ? gtk_image_new_from_icon_name(name->c_str()) : nullptr;
  }
  const auto& asset = std::get<core::ListItemIcon::Asset>(icon.value);
  std::optional<std::filesystem::path> path = core::assets::resolve_vector_svg(asset.name);
  if (!path) path = core::assets::resolve_image(asset.name);
  if (!path) return nullptr;
  return gtk_image_new_from_file(path->c_str());
}

void update_row(GtkWidget* row, ListItemRow& parts, const core::ListItemProps& props) {
  // The icon is made anew each time because it may change between a themed name and a file.
  // Removing a child moves the next one to the front, so the loop asks for the first until none is
  // left.
  while (GtkWidget* child = gtk_widget_get_first_child(parts.leading)) {
    gtk_box_remove(GTK_BOX(parts.leading), child);
  }
  GtkWidget* icon = props.icon ? icon_image(*props.icon) : nullptr;
  if (icon != nullptr) {
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 16);
    gtk_box_append(GTK_BOX(parts.leading), icon);
  }
  // A hidden box child takes neither room nor the row's spacing, so without an icon the title
  // starts at the row's edge.
  gtk_widget_set_visible(parts.leading, icon != nullptr);
  gtk_label_set_text(GTK_LABEL(parts.title), props.title.c_str());
  gtk_label_set_text(GTK_LABEL(parts.subtitle), props.subtitle.c_str());
  gtk_widget_set_visible(parts.subtitle, !props.subtitle.empty());
  gtk_label_set_text(GTK_LABEL(parts.value), props.value.c_str());
  gtk_widget_set_visible(parts.value, !props.value.empty());
  gtk_widget_set_visible(parts.check, props.checked);
  // The spoken label joins the texts that are not empty: "Wi-Fi", "" and "On" give "Wi-Fi, On".
  std::string label;
  for (const std::string* text : {&props.title, &props.subtitle, &props.value}) {
    if (text->empty()) continue;
    if (!label.empty()) label += ", ";
    label += *text;
  }
  gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(),
                                 -1);
  gtk_accessible_update_state(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_STATE_SELECTED,
                              props.checked ? TRUE : FALSE, -1);
  parts.content = props;
}

}  // namespace

// Props of another type give a plain label that is not entered in the table, so apply_list_item
// returns false for it.
GtkWidget* create_list_item(const core::Props& props) {
  const auto* p = std::any_cast<core::ListItemProps>(&props);
  if (p == nullptr) return gtk_label_new("\u27e8lumo.list_item\u27e9");
  auto parts = std::make_shared<ListItemRow>();
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_margin_top(row, 8);
  gtk_widget_set_margin_bottom(row, 8);
  parts->leading = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_valign(parts->leading, GTK_ALIGN_CENTER);
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  // The texts take the spare width, which pushes the value and the check mark to the far end.
  gtk_widget_set_hexpand(texts, TRUE);
  parts->title = ellipsized_label();
  parts->subtitle = ellipsized_label();
  gtk_widget_add_css_class(parts->subtitle, "dim-label");
  gtk_widget_add_css_class(parts->subtitle, "caption");
  gtk_box_append(GTK_BOX(texts), parts->title);
  gtk_box_append(GTK_BOX(texts), parts->subtitle);
  parts->value = gtk_label_new(nullptr);
  gtk_widget_add_css_class(parts->value, "dim-label");
  gtk_widget_add_css_class(parts->value, "numeric");
  parts->check = gtk_image_new_from_icon_name("object-select-symbolic");
  gtk_widget_add_css_class(parts->check, "accent");
  for (GtkWidget* w : {parts->leading, texts, parts->value, parts->check}) {
    gtk_box_append(GTK_BOX(row), w);
  }
  // Called directly: the comparison in apply_list_item would take default props as already shown,
  // leaving the empty parts and the check mark visible.
  update_row(row, *parts, *p);
  list_items().insert(row, parts);
  forget_on_finalize(row);
  return row;
}

// False means the props have another type or the widget has no entry. Equal props count as applied
// and leave the widgets, icon included, untouched.
bool apply_list_item(GtkWidget* widget, const core::Props& props) {
  const auto* p = std::any_cast<core::ListItemProps>(&props);
  if (p == nullptr) return false;
  std::shared_ptr<ListItemRow> parts = list_items().get(widget).value_or(nullptr);
  if (!parts) return false;
  if (parts->content != *p) update_row(widget, *parts, *p);
  return true;
}

}  // namespace lumo::gtk::structure
