// Key names, child transforms, the colour scheme, pull-to-refresh, the sidebar toggle and the
// content size of scroll views.
#include "structure/entry_points.hpp"

#include <adwaita.h>

#include <cmath>

#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "signal.hpp"
#include "structure/nav_host.hpp"
#include "structure/panes.hpp"

namespace lumo::gtk::structure {

// Named keys are matched before the modifier test, so Ctrl+Home still answers "Home" while Ctrl+A
// answers none. A key given a name here must stay in the switch: below it, only the keyval's
// character counts.
std::optional<std::string> key_event_name(guint keyval, GdkModifierType state) {
  switch (keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return "ArrowLeft";
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return "ArrowUp";
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return "ArrowRight";
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return "ArrowDown";
    // Escape has no printable character; pieces (the charts) wait for it by this name.
    case GDK_KEY_Escape: return "Escape";
    // The page keys, for the rows that move the focus on them (the others leave them to the page).
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return "Home";
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return "End";
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return "PageUp";
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return "PageDown";
    // Tab moves the focus, whoever has it: no piece takes it.
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: return std::nullopt;
    default: break;
  }
  // Shift is left out of the mask because the keyval already reflects it: Shift+a arrives as the
  // keyval for "A" and answers "A".
  constexpr auto kCommand = GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  if ((state & kCommand) != 0) return std::nullopt;
  const gunichar c = gdk_keyval_to_unicode(keyval);
  if (c == 0) return std::nullopt;
  char utf8[8] = {};
  const int n = g_unichar_to_utf8(c, utf8);
  // g_unichar_to_utf8 writes no terminator, so the string is cut by the returned length: "é" gives
  // n = 2.
  return std::string(utf8, static_cast<std::size_t>(n));
}

// Each GSK call consumes the transform passed in, so only the last result is owned by the caller;
// it can be null, which GSK reads as the identity.
GskTransform* child_transform(graphene_point_t origin, const ChildTransform& t, float width,
                              float height) {
  GskTransform* out = gsk_transform_translate(nullptr, &origin);
  if (t.identity()) return out;
  const graphene_point_t pivot{static_cast<float>(width * t.ax), static_cast<float>(height * t.ay)};
  const graphene_point_t to{static_cast<float>(t.tx) + pivot.x, static_cast<float>(t.ty) + pivot.y};
  // A point passes through these steps from last to first: the anchor goes to zero, then scale,
  // rotation and the move back. With width 100, ax 0.5 and sx 2, the left edge goes 0, -50, -100,
  // and ends at -50 from the origin.
  out = gsk_transform_translate(out, &to);
  out = gsk_transform_rotate(out, static_cast<float>(t.rotation));
  out = gsk_transform_scale(out, static_cast<float>(t.sx), static_cast<float>(t.sy));
  const graphene_point_t back{-pivot.x, -pivot.y};
  return gsk_transform_translate(out, &back);
}

// The child must already be in `fixed`. Each missing dimension falls back to the allocated one by
// itself; before the first allocation that is 0, which puts the anchor on the child's near edge.
void set_fixed_child_transform(GtkFixed* fixed, GtkWidget* child, graphene_point_t origin,
                               const ChildTransform& t, double width, double height) {
  const double w = width > 0 ? width : gtk_widget_get_width(child);
  const double h = height > 0 ? height : gtk_widget_get_height(child);
  GskTransform* transform =
      child_transform(origin, t, static_cast<float>(w), static_cast<float>(h));
  gtk_fixed_set_child_transform(fixed, child, transform);
  // GtkFixed holds its own reference, so the one made here is dropped.
  gsk_transform_unref(transform);
}

// The default style manager acts on the whole application, not on one window.
void set_color_scheme(core::Appearance scheme) {
  AdwColorScheme value = ADW_COLOR_SCHEME_FORCE_DARK;
  if (scheme == core::Appearance::Light) value = ADW_COLOR_SCHEME_FORCE_LIGHT;
  if (scheme == core::Appearance::System) value = ADW_COLOR_SCHEME_DEFAULT;
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), value);
}

void watch_pull_refresh(GtkWidget* widget, std::uint64_t node) {
  if (!GTK_IS_SCROLLED_WINDOW(widget)) return;
  connect<void(GtkScrolledWindow*, GtkPositionType)>(
      widget, "edge-overshot", [node](GtkScrolledWindow*, GtkPositionType edge) {
        if (edge != GTK_POS_TOP) return;
        // The event waits for an idle job so that its handlers run outside GTK's signal emission.
        // The job captures only the node id, so it holds no pointer to a widget that may be gone
        // by then.
        post_idle_job([node] {
          emit_event(node, core::ev::Custom{.text = {}, .name = "pullrefresh:begin", .value = 0});
        });
      });
}

bool toggle_sidebar(GtkWidget* widget) {
  std::shared_ptr<NavHost> host = nav_host_of(widget);
  // A host can have another form or no sidebar record, so both are checked before the dereference
  // below.
  if (!host || host->form != NavForm::Sidebar || !host->sidebar) return false;
  SidebarRecord& sidebar = *host->sidebar;
  sidebar.hidden = !sidebar.hidden;
  sidebar.busy = false;
  arrange_sidebar(sidebar);
  return true;
}

void set_content_size(GtkWidget* widget, double width, double height) {
  if (!GTK_IS_SCROLLED_WINDOW(widget)) return;
  GtkWidget* content = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget));
  // GtkScrolledWindow puts a child that cannot scroll by itself inside a GtkViewport; the request
  // belongs on the real content within. It is a minimum, so content that needs more room still
  // gets it.
  if (content != nullptr && GTK_IS_VIEWPORT(content)) {
    content = gtk_viewport_get_child(GTK_VIEWPORT(content));
  }
  if (content != nullptr) gtk_widget_set_size_request(content, round_px(width), round_px(height));
}

}  // namespace lumo::gtk::structure
