#pragma once
// The window as a keyboard and an accessibility reader find it, read in the running process: the
// focus stops (focusable widgets that Tab can reach), each with its accessible role and name as
// GTK's accessible tree holds them, and the order in which GTK's own focus movement for Tab visits
// them. Needs the test accessibility back end (GTK_A11Y=test, set for the GUI tests), whose
// property check answers a property's current value.

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lumo/base/format.hpp"

namespace tickora::a11y {

struct Stop {
  GtkWidget* widget = nullptr;
  std::string type;  // the widget's GType name
  std::string id;    // the widget's name: the element id when it has one
  GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_NONE;
  std::string name;  // the accessible name: the label, the labelling widgets or the content
  int width = 0, height = 0;
};

// The value of a text property, or none when it is not set. The check answers the value it found
// when it differs from the one asked for.
inline std::optional<std::string> text_property(GtkAccessible* accessible,
                                                GtkAccessibleProperty property) {
  if (!gtk_test_accessible_has_property(accessible, property)) return std::nullopt;
  char* found = gtk_test_accessible_check_property(accessible, property, "\x01");
  if (found == nullptr) return std::string("\x01");
  std::string value(found);
  g_free(found);
  return value;
}

// The texts of the labels inside a widget, joined by spaces, in tree order.
inline void content_text(GtkWidget* widget, std::string& out) {
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    if (text != nullptr && *text != '\0') {
      if (!out.empty()) out += ' ';
      out += text;
    }
    return;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    content_text(c, out);
  }
}

// Roles whose name GTK takes from their content when no label is given.
inline bool named_by_content(GtkAccessibleRole role) {
  switch (role) {
    case GTK_ACCESSIBLE_ROLE_BUTTON:
    case GTK_ACCESSIBLE_ROLE_TOGGLE_BUTTON:
    case GTK_ACCESSIBLE_ROLE_CHECKBOX:
    case GTK_ACCESSIBLE_ROLE_RADIO:
    case GTK_ACCESSIBLE_ROLE_LINK:
    case GTK_ACCESSIBLE_ROLE_TAB:
    case GTK_ACCESSIBLE_ROLE_MENU_ITEM:
    case GTK_ACCESSIBLE_ROLE_ROW:
    case GTK_ACCESSIBLE_ROLE_LIST_ITEM:
    case GTK_ACCESSIBLE_ROLE_CELL:
    case GTK_ACCESSIBLE_ROLE_LABEL: return true;
    default: return false;
  }
}

// GTK's order: the labelling widgets first (a button that shows a label is labelled by it, and
// any label set on the button is then not heard), then the label, then the content for the roles
// named by it.
inline std::string accessible_name(GtkWidget* widget, GtkAccessibleRole role) {
  const bool labelled =
      gtk_test_accessible_has_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  std::string content;
  if (labelled || named_by_content(role)) content_text(widget, content);
  if (labelled) {
    // A labelled-by relation whose labels this walk cannot reach still names the widget.
    return content.empty() ? std::string("(labelled)") : content;
  }
  if (auto label = text_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL)) {
    return *label;
  }
  return content;
}

// Whether Tab can reach the widget: it and every ancestor are shown, sensitive and let the focus
// in, and it takes the focus itself.
inline bool reachable(GtkWidget* widget) {
  if (!gtk_widget_get_focusable(widget)) return false;
  for (GtkWidget* w = widget; w != nullptr; w = gtk_widget_get_parent(w)) {
    if (!gtk_widget_get_mapped(w) || !gtk_widget_is_sensitive(w) || !gtk_widget_get_can_focus(w)) {
      return false;
    }
  }
  return gtk_widget_get_width(widget) > 0 && gtk_widget_get_height(widget) > 0;
}

inline Stop stop_of(GtkWidget* widget) {
  Stop stop;
  stop.widget = widget;
  stop.type = G_OBJECT_TYPE_NAME(widget);
  stop.id = gtk_widget_get_name(widget);
  stop.role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget));
  stop.name = accessible_name(widget, stop.role);
  stop.width = gtk_widget_get_width(widget);
  stop.height = gtk_widget_get_height(widget);
  return stop;
}

// The widget that stands for a focused one: an entry's own text widget stands for the entry.
inline GtkWidget* control_of(GtkWidget* widget) {
  while (widget != nullptr && GTK_IS_TEXT(widget) && gtk_widget_get_parent(widget) != nullptr &&
         GTK_IS_EDITABLE(gtk_widget_get_parent(widget))) {
    widget = gtk_widget_get_parent(widget);
  }
  return widget;
}

// Whether a focusable widget hands the focus on to a descendant (a scroller, a list, a pane)
// rather than being a control itself.
inline bool has_focusable_descendant(GtkWidget* widget) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (gtk_widget_get_mapped(c) && (reachable(c) || has_focusable_descendant(c))) return true;
  }
  return false;
}

inline void collect(GtkWidget* widget, std::vector<Stop>& out) {
  if (!gtk_widget_get_mapped(widget)) return;
  if (reachable(widget) && !has_focusable_descendant(widget) &&
      !(GTK_IS_TEXT(widget) && control_of(widget) != widget)) {
    out.push_back(stop_of(widget));
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    collect(c, out);
  }
}

// The window's focus stops in tree order: the focusable widgets without a focusable descendant,
// then every other widget in `visited` (where Tab put the focus).
inline std::vector<Stop> focus_stops(GtkWidget* window, const std::vector<GtkWidget*>& visited) {
  std::vector<Stop> out;
  collect(window, out);
  for (GtkWidget* w : visited) {
    GtkWidget* control = control_of(w);
    if (std::none_of(out.begin(), out.end(), [&](const Stop& s) { return s.widget == control; })) {
      out.push_back(stop_of(control));
    }
  }
  return out;
}

inline std::string describe(const Stop& stop) {
  GEnumClass* roles = G_ENUM_CLASS(g_type_class_ref(GTK_TYPE_ACCESSIBLE_ROLE));
  const GEnumValue* role = g_enum_get_value(roles, stop.role);
  std::string text =
      lumo::format("{} \"{}\" role {} name \"{}\" {}x{}", stop.type, stop.id,
                   role != nullptr ? role->value_nick : "?", stop.name, stop.width, stop.height);
  g_type_class_unref(roles);
  return text;
}

// What a reader cannot use: a stop without a role, one without a name (a chart-sized one is named
// so), and two stops with one role and name that are different controls.
inline std::vector<std::string> problems(const std::vector<Stop>& stops) {
  std::vector<std::string> out;
  std::map<std::string, const Stop*> by_name;
  for (const Stop& stop : stops) {
    if (stop.role == GTK_ACCESSIBLE_ROLE_GENERIC || stop.role == GTK_ACCESSIBLE_ROLE_NONE ||
        stop.role == GTK_ACCESSIBLE_ROLE_PRESENTATION) {
      out.push_back("no role: " + describe(stop));
    }
    if (stop.name.empty()) {
      out.push_back((stop.width >= 120 && stop.height >= 80 ? "chart-sized stop without a name: "
                                                            : "no name: ") +
                    describe(stop));
      continue;
    }
    const std::string key = lumo::format("{}|{}", static_cast<int>(stop.role), stop.name);
    if (auto [at, fresh] = by_name.emplace(key, &stop); !fresh && at->second->id != stop.id) {
      out.push_back("one name for two controls: " + describe(*at->second) + " and " +
                    describe(stop));
    }
  }
  return out;
}

// The element id of the nearest named widget at or above `widget` (a field's own text widget is
// inside the entry that carries the id); the type name when none is named.
inline std::string id_at(GtkWidget* widget) {
  for (GtkWidget* w = widget; w != nullptr; w = gtk_widget_get_parent(w)) {
    const char* name = gtk_widget_get_name(w);
    if (name != nullptr && std::string_view(name) != G_OBJECT_TYPE_NAME(w)) return name;
  }
  return widget != nullptr ? G_OBJECT_TYPE_NAME(widget) : "(none)";
}

}  // namespace tickora::a11y
