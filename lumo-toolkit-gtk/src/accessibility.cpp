#include "accessibility.hpp"

#include <gtk/gtk.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "lumo/base/log.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "signal.hpp"

namespace lumo::gtk {

std::optional<int> accessible_role_of(core::AccessibilityRole role) {
  static constexpr std::array<GtkAccessibleRole, 12> kRoles = {
      GTK_ACCESSIBLE_ROLE_BUTTON,    GTK_ACCESSIBLE_ROLE_SWITCH,  GTK_ACCESSIBLE_ROLE_SLIDER,
      GTK_ACCESSIBLE_ROLE_TEXT_BOX,  GTK_ACCESSIBLE_ROLE_HEADING, GTK_ACCESSIBLE_ROLE_IMG,
      GTK_ACCESSIBLE_ROLE_METER,     GTK_ACCESSIBLE_ROLE_GROUP,   GTK_ACCESSIBLE_ROLE_TREE,
      GTK_ACCESSIBLE_ROLE_TREE_ITEM, GTK_ACCESSIBLE_ROLE_TAB,     GTK_ACCESSIBLE_ROLE_TAB_LIST,
  };
  const std::size_t code = std::to_underlying(role);
  if (code == 0 || code > kRoles.size()) return std::nullopt;
  return static_cast<int>(kRoles[code - 1]);
}

namespace {

constexpr char kKeptHidden[] = "lumo-accessible-hidden";
constexpr char kOwnLabel[] = "lumo-accessible-label";

// GTK fixes a widget's role once its accessibility context is realized, which happens when the
// widget is realized; a later change would be a critical. A widget already in a window that is not
// shown yet (the main window exists before any node is mounted) still takes its role. A change
// that comes too late is refused with a warning naming the widget, so that the piece that asked
// for it gives the role before its node is shown.
void set_role(GtkWidget* widget, core::AccessibilityRole code) {
  const std::optional<int> role = accessible_role_of(code);
  if (!role) return;
  const auto wanted = static_cast<GtkAccessibleRole>(*role);
  if (gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget)) == wanted) return;
  if (gtk_widget_get_realized(widget)) {
    const char* name = gtk_widget_get_name(widget);
    log::warn("lumo_toolkit_gtk::a11y",
              "accessible role {} refused for the realized widget {} ({}): GTK takes a role "
              "only before the widget is shown",
              std::to_underlying(code), name != nullptr ? name : "", G_OBJECT_TYPE_NAME(widget));
    return;
  }
  g_object_set(widget, "accessible-role", wanted, nullptr);
}

// GTK marks a widget as shown to assistive technology every time it is mapped (after the "map"
// handlers have run), so a hidden widget is marked hidden again on the next idle turn.
void keep_hidden(GtkWidget* widget) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  if (g_object_get_data(G_OBJECT(widget), kKeptHidden) != nullptr) return;
  g_object_set_data(G_OBJECT(widget), kKeptHidden, GINT_TO_POINTER(1));
  connect<void(GtkWidget*)>(widget, "map", [](GtkWidget* mapped) {
    // Cleared with the job, whether it ran or not.
    post_idle_job([weak = std::make_unique<WeakRef<GtkWidget>>(mapped)] {
      if (const auto w = weak->get()) {
        gtk_accessible_update_state(GTK_ACCESSIBLE(w.get()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
      }
    });
  });
}

}  // namespace

void set_accessible_label(GtkWidget* widget, const std::string& label) {
  // A labelled-by relation comes before the label property when GTK computes the name: a button
  // that shows a label of its own is labelled by it, and would be heard by its visible text.
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
}

void set_content_label(GtkWidget* widget, const std::string& content) {
  const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kOwnLabel));
  set_accessible_label(widget, own != nullptr ? std::string(own) : content);
}

void apply_accessible_record(GtkWidget* widget, const core::AccessibilityRecord& record) {
  if (widget == nullptr) return;
  if (record.identifier) gtk_widget_set_name(widget, record.identifier->c_str());
  set_role(widget, record.role);

  // Collected first so that GTK hears of all of them in one update.
  std::array<GtkAccessibleProperty, 4> properties{};
  std::array<GValue, 4> values{};
  std::size_t count = 0;
  auto add_text = [&](GtkAccessibleProperty property, const std::optional<std::string>& text) {
    if (!text) return;
    properties[count] = property;
    g_value_init(&values[count], G_TYPE_STRING);
    g_value_set_string(&values[count], text->c_str());
    ++count;
  };
  add_text(GTK_ACCESSIBLE_PROPERTY_LABEL, record.label);
  add_text(GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, record.description);
  add_text(GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, record.value_text);
  if (record.role == core::AccessibilityRole::Heading) {
    properties[count] = GTK_ACCESSIBLE_PROPERTY_LEVEL;
    g_value_init(&values[count], G_TYPE_INT);
    g_value_set_int(&values[count], record.role_level == 0 ? 1 : record.role_level);
    ++count;
  }
  if (record.label) {
    g_object_set_data_full(G_OBJECT(widget), kOwnLabel, g_strdup(record.label->c_str()), g_free);
    gtk_accessible_reset_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  }
  if (count > 0) {
    gtk_accessible_update_property_value(GTK_ACCESSIBLE(widget), static_cast<int>(count),
                                         properties.data(), values.data());
  }
  for (std::size_t i = 0; i < count; ++i) g_value_unset(&values[i]);

  if (record.selected != 2) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_SELECTED,
                                record.selected != 0, -1);
  }
  if (record.hidden) keep_hidden(widget);
}

bool announce_on(GtkWidget* target, std::string_view text, std::uint8_t priority) {
  if (target == nullptr || text.find('\0') != std::string_view::npos) return false;
  const auto context =
      Ref<GtkATContext>::adopt(gtk_accessible_get_at_context(GTK_ACCESSIBLE(target)));
  if (!context) return false;
  if (std::strcmp(G_OBJECT_TYPE_NAME(context.get()), "GtkAtSpiContext") != 0) return false;
  const std::string message(text);
  gtk_accessible_announce(GTK_ACCESSIBLE(target), message.c_str(),
                          priority == 0 ? GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_MEDIUM
                                        : GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_HIGH);
  return true;
}

}  // namespace lumo::gtk
