// The libadwaita settings dialog: its session, pages, groups and subpages, the about dialog, and
// the presenter that the settings open through.

#include <algorithm>
#include <atomic>

#include "icons.hpp"
#include "lumo/base/log.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "native_internal.hpp"
#include "signal.hpp"

namespace lumo::settings::gtk {
namespace {

using lumo::gtk::connect;
using reactive::Effect;

constexpr std::string_view kTarget = "lumo_piece_settings::gtk";

// Plain counters without locking, raised when an object is tracked and lowered by a weak reference
// when it goes away. Tracked objects must therefore be created and destroyed on one thread.
std::size_t g_live_widgets = 0;
std::size_t g_live_dialogs = 0;

// State kept per thread. The open pointer is the owning reference to the current dialog's session
// and is null when no settings dialog is open; the signal handlers hold only weak pointers to it.
struct Thread {
  std::shared_ptr<Session> open;
  std::function<void(const std::string&)> link_opener;
  CustomRowHost custom_host;
};
Thread& thread() {
  thread_local Thread t;
  return t;
}

// The parent of a dialog: the first visible top-level window that is active, else the first
// visible one; none when no window is visible.
GtkWidget* default_parent() {
  GListModel* toplevels = gtk_window_get_toplevels();
  GtkWidget* first = nullptr;
  const guint n = g_list_model_get_n_items(toplevels);
  for (guint i = 0; i < n; ++i) {
    auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
    g_object_unref(window);  // the list keeps its own reference
    if (!GTK_IS_WINDOW(window) || !gtk_widget_is_visible(window)) continue;
    if (gtk_window_is_active(GTK_WINDOW(window))) return window;
    if (first == nullptr) first = window;
  }
  return first;
}

// This setter and the ones below share one signature so that bind_text() can take any of them as
// its apply function.
void set_page_title(GtkWidget* w, const char* text) {
  adw_preferences_page_set_title(ADW_PREFERENCES_PAGE(w), text);
}
void set_group_title(GtkWidget* w, const char* text) {
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(w), text);
}
// An empty text becomes null, which clears the description.
void set_group_description(GtkWidget* w, const char* text) {
  adw_preferences_group_set_description(ADW_PREFERENCES_GROUP(w), *text != 0 ? text : nullptr);
}
void set_dialog_title(GtkWidget* w, const char* text) {
  adw_dialog_set_title(ADW_DIALOG(w), text);
}

// An icon is either a ready name or a numeric code. Codes above 0xFF have no name here and are
// refused before the cast, which would otherwise cut 300 down to 44 and pick another icon.
std::optional<std::string> icon_name(const Icon& icon) {
  if (const auto* name = std::get_if<std::string>(&icon)) return *name;
  const std::uint32_t code = std::get<std::uint32_t>(icon);
  if (code > 0xFF) return std::nullopt;
  return lumo::gtk::symbol_icon_name(static_cast<std::uint8_t>(code));
}

// Switches the dialog to a page unless it is already showing. That check also ends the round trip
// in which a user's switch sets selected_page and its effect calls back here.
void show_page(Session& session, std::string_view name) {
  if (name.empty()) return;
  // The null test must come first, since a string_view cannot be compared with a null C string.
  if (adw_preferences_dialog_get_visible_page_name(session.dialog) == nullptr ||
      name != adw_preferences_dialog_get_visible_page_name(session.dialog)) {
    // The property notification arrives during the setter call. The flag tells the handler in
    // present_settings() not to write this switch back to selected_page.
    session.programmatic = true;
    adw_preferences_dialog_set_visible_page_name(session.dialog, std::string(name).c_str());
    session.programmatic = false;
  }
}

bool has_page(const Installed& settings, std::string_view id) {
  return settings.visible_page(id) != nullptr;
}

// Tears a session down after its dialog has closed. Pass a shared_ptr of your own, not a reference
// to the thread's open pointer, because the reset below would empty it.
void close_session(const std::shared_ptr<Session>& session) {
  Thread& t = thread();
  // Another session may already be the current one, and closing an older dialog must not clear it.
  if (t.open == session) t.open.reset();
  // Disposing the owner first stops the text and selection effects, which hold raw widget
  // pointers, before those widgets can go away.
  reactive::Owner::dispose(session->owner);
  // The dialog's page stack outlives the dialog while its pages stay in it, so the pages are taken
  // out first.
  for (AdwPreferencesPage* page : session->pages)
    adw_preferences_dialog_remove(session->dialog, page);
  session->pages.clear();
  // Gives back the reference that present_settings() took. It comes last because it may destroy
  // the dialog that the steps above still use.
  g_object_unref(session->dialog);
}

// Adapts the functions of this namespace to the Presenter interface. A false result reports that
// nothing was shown natively.
class NativePresenter final : public Presenter {
 public:
  bool present(const std::shared_ptr<Installed>& settings, std::string_view page) override {
    return present_settings(settings, page) != nullptr;
  }
  bool present_about(const std::shared_ptr<Installed>& settings) override {
    // An about description with a page of its own is declined, since AdwAboutDialog has no place
    // for it.
    if (settings->about && settings->about->custom_page_) return false;
    return gtk::present_about(*settings) != nullptr;
  }
  // The settings argument is ignored: the page goes onto whichever dialog this thread has open.
  bool push_subpage(const std::shared_ptr<Installed>&, const Page& page) override {
    return gtk::push_subpage(page);
  }
  void apply_appearance(std::uint8_t appearance) override { apply_color_scheme(appearance); }
};

}  // namespace

// Counts a widget without owning it; the weak reference lowers the count when the widget is
// disposed.
void track_widget(gpointer widget) {
  ++g_live_widgets;
  g_object_weak_ref(G_OBJECT(widget), [](gpointer, GObject*) { --g_live_widgets; }, nullptr);
}

std::size_t live_widgets() {
  return g_live_widgets;
}
std::size_t live_dialogs() {
  return g_live_dialogs;
}

// Applies a fixed text once. A shared text is read with get() inside an effect, so a change
// applies it again. The effect belongs to the current reactive owner, so call this under an owner
// that is disposed before the widget dies.
void bind_text(const TextValue& text, GtkWidget* widget, void (*apply)(GtkWidget*, const char*)) {
  if (!text.is_shared()) {
    apply(widget, text.get_untracked().c_str());
    return;
  }
  // The effect can run again after this call has returned, so it keeps a copy instead of the
  // caller's reference.
  TextValue copy = text;
  (void)Effect::create([copy, widget, apply] { apply(widget, copy.get().c_str()); }, 0);
}

void set_link_opener(std::function<void(const std::string&)> opener) {
  thread().link_opener = std::move(opener);
}

// A set opener takes over completely, and the desktop launcher below is then not reached.
void open_link(const std::string& url, GtkWidget* from) {
  if (const auto& opener = thread().link_opener) {
    opener(url);
    return;
  }
  GtkUriLauncher* launcher = gtk_uri_launcher_new(url.c_str());
  GtkRoot* root = from != nullptr ? gtk_widget_get_root(from) : nullptr;
  gtk_uri_launcher_launch(launcher, GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr, nullptr,
                          nullptr, nullptr);
  g_object_unref(launcher);
}

// Appearance arrives as a number: 0 forces light, 1 forces dark, and anything else, such as 2,
// gives the default scheme.
void apply_color_scheme(std::uint8_t appearance) {
  AdwStyleManager* manager = adw_style_manager_get_default();
  adw_style_manager_set_color_scheme(manager, appearance == 0   ? ADW_COLOR_SCHEME_FORCE_LIGHT
                                              : appearance == 1 ? ADW_COLOR_SCHEME_FORCE_DARK
                                                                : ADW_COLOR_SCHEME_DEFAULT);
}

void set_custom_row_host(CustomRowHost host) {
  thread().custom_host = std::move(host);
}
// The reference points at this thread's stored host, so a later set_custom_row_host() changes what
// it shows.
const CustomRowHost& custom_row_host() {
  return thread().custom_host;
}

// Builds the page, then its groups, then their rows. Run it under the session's owner, as both
// callers do, so the text bindings end with the session. The result has no parent yet; the caller
// has to put it into the dialog or a subpage.
GtkWidget* build_page(Session& session, const Page& page) {
  GtkWidget* w = adw_preferences_page_new();
  track_widget(w);
  bind_text(page.title(), w, set_page_title);
  // The widget's name is the page id. show_page() selects by it, and the visible-page handler
  // stores it in selected_page.
  adw_preferences_page_set_name(ADW_PREFERENCES_PAGE(w), page.id().c_str());
  if (page.icon()) {
    // A code without a symbol name leaves the page without an icon.
    if (auto name = icon_name(*page.icon())) {
      adw_preferences_page_set_icon_name(ADW_PREFERENCES_PAGE(w), name->c_str());
    }
  }
  for (const Group& group : page.groups()) {
    std::vector<const Row*> rows = group.visible_rows();
    if (rows.empty()) continue;  // the group leaves with its title and description
    GtkWidget* g = adw_preferences_group_new();
    track_widget(g);
    if (group.title()) bind_text(*group.title(), g, set_group_title);
    if (group.description()) bind_text(*group.description(), g, set_group_description);
    for (const Row* row : rows) {
      // build_row() may give no widget; that row is left out and the rest of the group still
      // appears.
      if (GtkWidget* r = build_row(session, *row))
        adw_preferences_group_add(ADW_PREFERENCES_GROUP(g), r);
    }
    adw_preferences_page_add(ADW_PREFERENCES_PAGE(w), ADW_PREFERENCES_GROUP(g));
  }
  return w;
}

// The pointer is borrowed from the session and is null when no dialog is open on this thread.
AdwPreferencesDialog* open_settings_dialog() {
  const auto& open = thread().open;
  return open ? open->dialog : nullptr;
}

// Shows the settings, reusing the open dialog when it belongs to the same installed object.
// Otherwise it closes the old dialog and builds a new session: owner, dialog, pages, then
// handlers, and last the presentation.
AdwPreferencesDialog* present_settings(const std::shared_ptr<Installed>& settings,
                                       std::string_view page, GtkWidget* parent) {
  Thread& t = thread();
  // An empty page name means the remembered selection, read untracked so that the caller does not
  // subscribe to it.
  const std::string wanted(page.empty() ? settings->selected_page.get_untracked() : page);
  if (t.open && t.open->settings == settings) {
    // An id that is not a visible page leaves the open dialog on its current page.
    if (has_page(*settings, wanted)) show_page(*t.open, wanted);
    return t.open->dialog;
  }
  // Closes the old dialog even if it would refuse a normal close. Its "closed" handler does the
  // cleanup through close_session().
  if (t.open) adw_dialog_force_close(ADW_DIALOG(t.open->dialog));

  auto session = std::make_shared<Session>();
  session->settings = settings;
  // A child of the root owner lives until close_session() disposes it, whatever scope the caller
  // runs in.
  session->owner = reactive::Owner::new_child_of(reactive::Runtime::root_owner());
  // A new widget starts with a floating reference. Sinking it makes the session an owner, so the
  // dialog stays valid until close_session() lets go.
  session->dialog = ADW_PREFERENCES_DIALOG(g_object_ref_sink(adw_preferences_dialog_new()));
  ++g_live_dialogs;
  g_object_weak_ref(
      G_OBJECT(session->dialog), [](gpointer, GObject*) { --g_live_dialogs; }, nullptr);
  GtkWidget* dialog = GTK_WIDGET(session->dialog);
  adw_dialog_set_content_width(ADW_DIALOG(dialog), static_cast<int>(settings->size.first));
  adw_dialog_set_content_height(ADW_DIALOG(dialog), static_cast<int>(settings->size.second));

  std::size_t pages = 0;
  reactive::with_owner(session->owner, [&] {
    bind_text(settings->title, dialog, set_dialog_title);
    for (const Page* p : visible_pages(settings->pages)) {
      auto* page = ADW_PREFERENCES_PAGE(build_page(*session, *p));
      adw_preferences_dialog_add(session->dialog, page);
      // Remembered so that close_session() can take the pages out again.
      session->pages.push_back(page);
      ++pages;
    }
  });
  // With one page search stays off; from two pages on it is available.
  adw_preferences_dialog_set_search_enabled(session->dialog, pages >= 2);
  // Done before the handler below is connected, so neither adding pages nor this first choice
  // overwrites selected_page.
  if (has_page(*settings, wanted)) show_page(*session, wanted);

  // The dialog owns the handlers and the session owns the dialog; a strong pointer in a handler
  // would close that circle and keep both alive.
  std::weak_ptr<Session> weak = session;
  connect<void(GObject*, GParamSpec*)>(
      dialog, "notify::visible-page", [weak](GObject*, GParamSpec*) {
        auto s = weak.lock();
        // Only switches made in the dialog itself go on to selected_page; those from show_page()
        // are skipped.
        if (!s || s->programmatic) return;
        const char* name = adw_preferences_dialog_get_visible_page_name(s->dialog);
        if (name != nullptr) s->settings->selected_page.set(name);
      });
  reactive::with_owner(session->owner, [&] {
    reactive::Signal<std::string> selected = settings->selected_page;
    (void)Effect::create([weak, selected] {
      // This tracked read subscribes the effect. It comes before the checks, so the effect keeps
      // following the selection even when an id has no visible page. show_page() runs untracked to
      // add no further dependencies.
      const std::string id = selected.get();
      auto s = weak.lock();
      if (s && has_page(*s->settings, id)) reactive::untrack([&] { show_page(*s, id); });
    });
  });
  connect<void(AdwDialog*)>(dialog, "closed", [weak](AdwDialog*) {
    if (auto s = weak.lock()) close_session(s);
  });
  t.open = session;
  adw_dialog_present(ADW_DIALOG(dialog), parent != nullptr ? parent : default_parent());
  return session->dialog;
}

// Needs an open dialog on this thread and returns false without one.
bool push_subpage(const Page& page) {
  const std::shared_ptr<Session> session = thread().open;
  if (!session) return false;
  GtkWidget* content = nullptr;
  // The bindings belong to the session, so they last until the whole dialog closes, not just until
  // the user leaves the subpage.
  reactive::with_owner(session->owner, [&] { content = build_page(*session, page); });
  GtkWidget* view = adw_toolbar_view_new();
  adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(view), adw_header_bar_new());
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(view), content);
  // The navigation title is read once, unlike the page's own title, which build_page() binds.
  AdwNavigationPage* nav = adw_navigation_page_new(view, page.title().get_untracked().c_str());
  adw_navigation_page_set_tag(nav, page.id().c_str());
  adw_preferences_dialog_push_subpage(session->dialog, nav);
  return true;
}

// Builds a new dialog on each call and opens no session. All texts are read untracked, so later
// changes do not reach a dialog already shown.
AdwDialog* present_about(const Installed& settings, GtkWidget* parent) {
  if (!settings.about) return nullptr;
  const About& about = *settings.about;
  AdwDialog* dialog = adw_about_dialog_new();
  AdwAboutDialog* a = ADW_ABOUT_DIALOG(dialog);
  adw_about_dialog_set_application_name(a, about_name(about).c_str());
  // The build number appears only together with a version, in brackets after it.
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
  const std::string website = l10n::tr("lumo_about_website");
  for (const AboutLink& link : about.links) {
    const std::string title = link.title.get_untracked();
    // Matching the translated title puts the link into the dialog's website field; the others
    // become extra links in their given order.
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
    std::vector<std::string> lines =
        acknowledgement_lines(about.acknowledgements_->get_untracked());
    // Text that yields no lines adds no section, which avoids an empty heading.
    if (!lines.empty()) {
      std::vector<const char*> people;
      for (const std::string& line : lines) people.push_back(line.c_str());
      people.push_back(nullptr);
      adw_about_dialog_add_acknowledgement_section(
          a, l10n::tr("lumo_about_acknowledgements").c_str(), people.data());
    }
  }
  // The custom licence type makes the dialog show the given text instead of a standard licence.
  if (about.licenses_) {
    adw_about_dialog_add_legal_section(a, l10n::tr("lumo_about_licenses").c_str(), nullptr,
                                       GTK_LICENSE_CUSTOM,
                                       about.licenses_->get_untracked().c_str());
  }
  adw_dialog_present(dialog, parent != nullptr ? parent : default_parent());
  return dialog;
}

// Call this on the GTK thread before settings are opened. A repeated adw_init() does nothing.
void install_native_presentation() {
  adw_init();
  set_presenter(std::make_shared<NativePresenter>());
  log::debug(kTarget, "settings shown by libadwaita dialogs");
}

}  // namespace lumo::settings::gtk
