// Containers (GtkFixed with a card, background or own surface style), scroll views and dividers.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "lumo/core/piece_props.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "widgets/widgets.hpp"

namespace lumo::gtk::widgets {
namespace {

// A provider on the display restyles every widget of the display when it comes or goes, and every
// style lookup asks each provider: one per styled widget made a page of n styled rows cost n
// restyles of n widgets. The styled widgets share one provider per distinct rule instead (a page
// uses a handful: its chips' colours and corners), counted by the widgets that carry its class;
// the last one to go takes the provider off the display.
struct SharedRule {
  GtkCssProvider* provider = nullptr;
  std::string css_class;
  std::size_t users = 0;
};

std::unordered_map<std::string, SharedRule>& shared_rules() {
  thread_local std::unordered_map<std::string, SharedRule> table;
  return table;
}

// The rule's provider, made and put on the display by its first user.
const SharedRule& acquire_rule(GdkDisplay* display, const std::string& declarations) {
  thread_local std::uint64_t made = 0;
  SharedRule& rule = shared_rules()[declarations];
  if (rule.provider == nullptr) {
    rule.css_class = "lumo-surface-" + std::to_string(++made);
    rule.provider = gtk_css_provider_new();
    const std::string css = "." + rule.css_class + " { " + declarations + " }";
    gtk_css_provider_load_from_string(rule.provider, css.c_str());
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(rule.provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  ++rule.users;
  return rule;
}

void release_rule(const std::string& declarations) {
  auto it = shared_rules().find(declarations);
  if (it == shared_rules().end() || --it->second.users > 0) return;
  if (GdkDisplay* display = gdk_display_get_default()) {
    gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(it->second.provider));
  }
  g_object_unref(it->second.provider);
  shared_rules().erase(it);
}

// The rule (its declarations) each styled widget carries; a widget that goes releases it.
support::StateMap<std::string>& surface_rules() {
  thread_local support::StateMap<std::string> table(
      [](std::string declarations) { release_rule(declarations); });
  return table;
}

// The shortest decimal text that reads back to the same value: 1 → "1", 0.5 → "0.5".
std::string shortest(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

int channel(double component) {
  const double scaled = std::round(component * 255);
  if (!(scaled > 0)) return 0;
  return scaled > 255 ? 255 : static_cast<int>(scaled);
}

}  // namespace

std::size_t surface_records(GtkWidget* widget) {
  return surface_rules().contains(widget);
}

std::string surface_declarations(const std::optional<core::Color>& background, double radius) {
  std::string out;
  if (background) {
    out += "background-color: rgba(" + std::to_string(channel(background->r)) + "," +
           std::to_string(channel(background->g)) + "," + std::to_string(channel(background->b)) +
           "," + shortest(background->a) + ");";
  }
  if (radius > 0) out += "border-radius: " + shortest(radius) + "px;";
  return out;
}

void apply_surface_style(GtkWidget* widget, const std::optional<core::Color>& background, bool clip,
                         double radius) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  const std::string declarations = surface_declarations(background, radius);
  const std::optional<std::string> before = surface_rules().get(widget);
  if (before != declarations) {
    const SharedRule& rule = acquire_rule(display, declarations);
    gtk_widget_add_css_class(widget, rule.css_class.c_str());
    if (before) {
      if (auto old = shared_rules().find(*before); old != shared_rules().end()) {
        gtk_widget_remove_css_class(widget, old->second.css_class.c_str());
      }
      release_rule(*before);
    }
    (void)surface_rules().insert(widget, declarations);
  }
  if (clip || radius > 0) gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
}

GtkWidget* create_container(std::string_view, const core::Props& props, std::uint64_t) {
  GtkWidget* fixed = gtk_fixed_new();
  const auto* p = std::any_cast<core::ContainerProps>(&props);
  if (p == nullptr) return fixed;
  switch (p->surface) {
    case core::SurfaceStyle::Card: gtk_widget_add_css_class(fixed, "card"); break;
    case core::SurfaceStyle::Background:
      gtk_widget_add_css_class(fixed, "background");
      if (p->corner_radius > 0 || p->clip) {
        apply_surface_style(fixed, std::nullopt, p->clip, p->corner_radius);
      }
      break;
    default:
      if (p->corner_radius > 0 || p->background || p->clip) {
        apply_surface_style(fixed, p->background, p->clip, p->corner_radius);
      }
      break;
  }
  return fixed;
}

// A new background resets the radius and the clipping: the update carries the colour alone.
bool update_container(GtkWidget* widget, const core::Props& update) {
  const auto* u = std::any_cast<core::BackgroundProps>(&update);
  if (u == nullptr || !GTK_IS_FIXED(widget)) return false;
  apply_surface_style(widget, u->background, false, 0);
  return true;
}

GtkWidget* create_scroll(std::string_view, const core::Props& props, std::uint64_t) {
  GtkWidget* scrolled = gtk_scrolled_window_new();
  const auto* p = std::any_cast<core::ScrollProps>(&props);
  const bool horizontal = p != nullptr && p->axis == core::ScrollAxis::Horizontal;
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled),
                                 horizontal ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                                 horizontal ? GTK_POLICY_NEVER : GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), gtk_fixed_new());
  thread_local bool style_installed = false;
  if (!style_installed) {
    if (GdkDisplay* display = gdk_display_get_default()) {
      const auto provider = Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
      gtk_css_provider_load_from_string(provider.get(),
                                        "scrolledwindow.lumo-scroll, scrolledwindow.lumo-scroll > "
                                        "viewport { background: none; }");
      gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      style_installed = true;
    }
  }
  gtk_widget_add_css_class(scrolled, "lumo-scroll");
  return scrolled;
}

GtkWidget* create_divider(std::string_view kind, const core::Props& props, std::uint64_t) {
  const auto* p = std::any_cast<core::DividerProps>(&props);
  if (p == nullptr) support::placeholder(kind, "gtk");
  const bool vertical = p != nullptr && p->orientation == core::Orientation::Vertical;
  return gtk_separator_new(vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
}

std::optional<core::Size> measure_divider(GtkWidget*, core::Proposal proposal) {
  return core::Size{proposal.width.value_or(0), 1};
}

std::optional<core::Size> measure_proposed(GtkWidget*, core::Proposal proposal) {
  return core::Size{proposal.width.value_or(0), proposal.height.value_or(0)};
}

}  // namespace lumo::gtk::widgets
