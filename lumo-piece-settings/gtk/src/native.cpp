// What the settings panel shows through libadwaita beside its rows: the about dialog, the
// confirmation of an action row, links opened on the desktop and the colour scheme.

#include "lumo/l10n/message.hpp"
#include "native_internal.hpp"
#include "signal.hpp"

namespace lumo::settings::gtk {
namespace {

using lumo::gtk::connect;

// Each thread has its own opener, empty until one is set. Returning a reference lets the setter
// assign through it.
std::function<void(const std::string&)>& link_opener() {
  thread_local std::function<void(const std::string&)> opener;
  return opener;
}

// The parent of a dialog: the first visible top-level window that is active, else the first
// visible one; none when no window is visible.
GtkWidget* default_parent() {
  // The list belongs to GTK and is not released here; only the items fetched from it carry a
  // reference to give back.
  GListModel* toplevels = gtk_window_get_toplevels();
  GtkWidget* first = nullptr;
  const guint n = g_list_model_get_n_items(toplevels);
  for (guint i = 0; i < n; ++i) {
    auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
    g_object_unref(window);  // the list keeps its own reference
    if (!GTK_IS_WINDOW(window) || !gtk_widget_is_visible(window)) continue;
    // An active window ends the search at once, even when an earlier visible window was already
    // noted as the fallback.
    if (gtk_window_is_active(GTK_WINDOW(window))) return window;
    if (first == nullptr) first = window;
  }
  return first;
}

}  // namespace

// Affects only links opened on the calling thread. An empty function brings back the desktop
// launcher.
void set_link_opener(std::function<void(const std::string&)> opener) {
  link_opener() = std::move(opener);
}

// A set opener replaces the launcher entirely and gets only the URL; the widget serves just to
// find a parent window.
void open_link(const std::string& url, GtkWidget* from) {
  if (const auto& opener = link_opener()) {
    opener(url);
    return;
  }
  GtkUriLauncher* launcher = gtk_uri_launcher_new(url.c_str());
  // A null widget, or one that is not inside a window, gives a launch without a parent window.
  GtkRoot* root = from != nullptr ? gtk_widget_get_root(from) : nullptr;
  gtk_uri_launcher_launch(launcher, GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr, nullptr,
                          nullptr, nullptr);
  // The launch is asynchronous and holds its own reference to the launcher while it runs, so this
  // one can be dropped right away.
  g_object_unref(launcher);
}

// Sets the scheme for the whole application. Any value other than Light or Dark gives the default
// scheme, which is light unless the system prefers dark.
void apply_color_scheme(prefs::Appearance appearance) {
  AdwStyleManager* manager = adw_style_manager_get_default();
  adw_style_manager_set_color_scheme(
      manager, appearance == prefs::Appearance::Light  ? ADW_COLOR_SCHEME_FORCE_LIGHT
               : appearance == prefs::Appearance::Dark ? ADW_COLOR_SCHEME_FORCE_DARK
                                                       : ADW_COLOR_SCHEME_DEFAULT);
}

// Without a confirmation text the action has run by the time this returns. With one, this returns
// while the dialog is still open and the action runs later, from the response handler.
void run_action(const Action& action, const TextValue& title, GtkWidget* from) {
  if (!action.confirm) {
    action.on_activate();
    return;
  }
  // The texts are read untracked, so an open dialog keeps the wording it started with.
  AdwDialog* alert =
      adw_alert_dialog_new(title.get_untracked().c_str(), action.confirm->get_untracked().c_str());
  const std::string accept =
      action.confirm_label ? action.confirm_label->get_untracked() : l10n::tr("lumo_ok");
  // Only the labels are translated. The ids "cancel" and "ok" are fixed, and the handler below
  // compares the id. The variable argument list must end with nullptr.
  adw_alert_dialog_add_responses(ADW_ALERT_DIALOG(alert), "cancel", l10n::tr("lumo_cancel").c_str(),
                                 "ok", accept.c_str(), nullptr);
  adw_alert_dialog_set_default_response(ADW_ALERT_DIALOG(alert), "ok");
  // Dismissing the dialog, for example with Escape, counts as "cancel", so the action does not
  // run.
  adw_alert_dialog_set_close_response(ADW_ALERT_DIALOG(alert), "cancel");
  // The handler keeps its own copy because the action reference may no longer be valid when the
  // user answers.
  SharedFn<void()> on_activate = action.on_activate;
  connect<void(AdwAlertDialog*, const char*)>(alert, "response",
                                              [on_activate](AdwAlertDialog*, const char* response) {
                                                if (std::string_view(response) == "ok")
                                                  on_activate();
                                              });
  adw_dialog_present(alert, from);
}

AdwDialog* present_about(const Installed& settings, GtkWidget* parent) {
  if (!settings.about) return nullptr;
  const About& about = *settings.about;
  AdwDialog* dialog = adw_about_dialog_new();
  AdwAboutDialog* a = ADW_ABOUT_DIALOG(dialog);
  adw_about_dialog_set_application_name(a, about_name(about).c_str());
  // Version "0.1.7" with build "9" shows as "0.1.7 (9)"; an empty build adds no brackets, and a
  // build without a version is not shown.
  if (about.version_) {
    std::string version = *about.version_;
    if (about.build_ && !about.build_->empty()) version += " (" + *about.build_ + ")";
    adw_about_dialog_set_version(a, version.c_str());
  }
  if (about.tagline_) adw_about_dialog_set_comments(a, about.tagline_->get_untracked().c_str());
  if (about.copyright_) {
    adw_about_dialog_set_copyright(a, about.copyright_->get_untracked().c_str());
  }
  if (const char* icon = g_getenv("LUMO_ICON_NAME"); icon != nullptr && *icon != 0) {
    adw_about_dialog_set_application_icon(a, icon);
  }
  // The website link is recognised by its translated title, so both texts must come from the same
  // language. If several links match, the last one stays.
  const std::string website = l10n::tr("lumo_about_website");
  for (const AboutLink& link : about.links) {
    const std::string title = link.title.get_untracked();
    if (title == website) {
      adw_about_dialog_set_website(a, link.url.c_str());
    } else {
      adw_about_dialog_add_link(a, title.c_str(), link.url.c_str());
    }
  }
  if (about.privacy_url) {
    adw_about_dialog_add_link(a, l10n::tr("lumo_about_privacy").c_str(),
                              about.privacy_url->c_str());
  }
  if (about.acknowledgements_) {
    // The pointer array borrows from these strings, so they must stay unchanged until the section
    // has been added.
    std::vector<std::string> lines =
        acknowledgement_lines(about.acknowledgements_->get_untracked());
    if (!lines.empty()) {
      std::vector<const char*> people;
      for (const std::string& line : lines) people.push_back(line.c_str());
      // libadwaita finds the end of the array by this null entry.
      people.push_back(nullptr);
      adw_about_dialog_add_acknowledgement_section(
          a, l10n::tr("lumo_about_acknowledgements").c_str(), people.data());
    }
  }
  if (about.licenses_) {
    adw_about_dialog_add_legal_section(a, l10n::tr("lumo_about_licenses").c_str(), nullptr,
                                       GTK_LICENSE_CUSTOM,
                                       about.licenses_->get_untracked().c_str());
  }
  // default_parent() can also give null; libadwaita then shows the dialog as a window of its own.
  adw_dialog_present(dialog, parent != nullptr ? parent : default_parent());
  return dialog;
}

}  // namespace lumo::settings::gtk
