// Installation of the settings description, the openers and the route handlers.

#include "lumo/settings/settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "lumo/base/log.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_backend.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/settings/views.hpp"
#include "settings_state.hpp"

namespace lumo::prefs {

std::optional<double> PrefCodec<double>::parse(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string PrefCodec<double>::format(double value) {
  char buffer[32];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

}  // namespace lumo::prefs

namespace lumo::settings {
namespace {

constexpr std::string_view kTarget = "lumo_piece_settings";

bool supported(core::Cap cap) {
  return !core::tree::is_installed() ||
         core::tree::capability(cap) != core::SupportLevel::Unsupported;
}

// The route "settings": the application's own "settings" entry when it has one, so that a deep
// route ("settings/data") goes on into the settings stack it shows; otherwise the settings open
// where they live. The segments after "settings" are taken again once the entry is shown, as the
// route asked for them.
bool open_settings_route() {
  SettingsState& s = state();
  if (s.opening_route) return false;
  const std::vector<std::string> deeper = core::nav::pending_segments();
  s.opening_route = true;
  bool routed = core::nav::open_route("settings");
  if (routed && !deeper.empty()) {
    // The entry's page (and the stack it holds) is built before the rest of the route is offered.
    reactive::Runtime::drain();
    core::run_pending_flush();
    std::vector<std::string> segments{"settings"};
    segments.insert(segments.end(), deeper.begin(), deeper.end());
    routed = core::nav::open_route(core::nav::format_route(segments));
  }
  s.opening_route = false;
  if (routed) return true;
  if (!deeper.empty() && s.installed && s.installed->visible_page(deeper.front())) {
    return open_page(deeper.front());
  }
  return open();
}

// The route handler that takes "about", "settings" and the ids of visible pages.
core::nav::RouteHandler settings_route_handler() {
  return core::nav::RouteHandler::passive([](const std::string& segment) {
    if (segment == "about") return open_about();
    if (segment == "settings") return open_settings_route();
    auto settings = installed();
    if (!settings || segment.empty() || !settings->visible_page(segment)) return false;
    return open_page(segment);
  });
}

// Opens (or raises) the framework's preferences window. A window opened as a dialog is shown by
// the shell only when it is focused, so the new window is focused once it is built.
bool show_preferences_window() {
  if (!core::windows::open_preferences()) return false;
  if (auto window = core::windows::find_window("lumo.preferences")) {
    core::windows::focus_window(*window);
  }
  return true;
}

}  // namespace

SettingsState& state() {
  thread_local SettingsState s;
  return s;
}

Preferences Preferences::page(Page page) && {
  pages.push_back(std::move(page));
  return std::move(*this);
}
Preferences Preferences::about(About about) && {
  about_ = std::move(about);
  return std::move(*this);
}
Preferences Preferences::title(TextValue title) && {
  title_ = std::move(title);
  return std::move(*this);
}
Preferences Preferences::mode(PresentationMode mode) && {
  mode_ = mode;
  return std::move(*this);
}
Preferences Preferences::size(double width, double height) && {
  size_ = {width, height};
  return std::move(*this);
}
Preferences Preferences::provider(PageProvider provider) && {
  providers.push_back(std::move(provider));
  return std::move(*this);
}
Preferences Preferences::skip_provider(std::string name) && {
  skipped_providers.push_back(std::move(name));
  return std::move(*this);
}

const Page* Installed::visible_page(std::string_view id) const {
  for (const Page* page : visible_pages(pages)) {
    if (page->id() == id) return page;
  }
  return nullptr;
}

namespace {

// The title of the open window registered under `key`, if one is open.
void retitle_window(std::string_view key, const std::string& title) {
  if (!core::tree::is_installed()) return;
  const std::optional<core::NodeId> root = core::windows::find_window(key);
  if (!root) return;
  core::tree::with_backend([&](core::TreeBackend& tree) { tree.set_window_title(*root, title); });
}

// Registers the preferences window (and the custom about window) under their current titles.
void register_settings_windows(const std::shared_ptr<Installed>& settings, const std::string& title,
                               const std::optional<std::string>& about_title) {
  core::WindowSpec window;
  window.title = title;
  window.key = "lumo.preferences";
  window.width = settings->size.first;
  window.height = settings->size.second;
  std::weak_ptr<Installed> weak = settings;
  // With a native panel the window shows the settings panel; otherwise the root view.
  core::windows::register_preferences(window, [weak](core::NodeId root) {
    auto installed = weak.lock();
    if (!installed) return;
    if (!installed->in_app && has_native_panel()) {
      // The panel takes the whole window: a page shorter than the window still reaches its
      // bottom edge.
      (void)pieces::build_boxed(
          pieces::boxed(pieces::piece(settings_panel(installed)).fill(true, true)), root);
    } else {
      (void)pieces::build_boxed(settings_root_view(installed, true), root);
    }
  });
  if (about_title) {
    core::WindowSpec about;
    about.title = *about_title;
    about.key = "lumo.about";
    about.width = 320;
    about.height = 480;
    about.fit_height = 1;
    PieceFn page = *settings->about->custom_page_;
    core::windows::register_about(about, [page](core::NodeId root) {
      if (pieces::PiecePtr piece = page()) (void)pieces::build_boxed(std::move(piece), root);
    });
  }
}

}  // namespace

std::shared_ptr<Installed> Preferences::install() && {
  for (const PageProvider& provider : providers) {
    if (std::ranges::find(skipped_providers, provider.name) != skipped_providers.end()) continue;
    if (!provider.enabled()) continue;
    if (provider.init) (*provider.init)();
    pages.push_back(provider.fill().order(provider.order));
  }
  std::ranges::stable_sort(pages, {}, [](const Page& p) { return p.order(); });

  PresentationMode mode = mode_;
  if (mode == PresentationMode::Automatic) {
    mode = supported(core::Cap::MultiWindow) && supported(core::Cap::AppMenu)
               ? PresentationMode::Window
               : PresentationMode::InApp;
  }
  const reactive::OwnerKey root = reactive::Runtime::root_owner();
  auto settings = std::make_shared<Installed>();
  settings->pages = std::move(pages);
  settings->about = std::move(about_);
  settings->size = size_;
  settings->in_app = mode == PresentationMode::InApp;
  settings->selected_page = reactive::Signal<std::string>::create_in(root, std::string());
  settings->path = reactive::Signal<std::vector<PathEntry>>::create_in(root, {});
  if (title_) {
    settings->title = std::move(*title_);
  } else {
    settings->title = SharedFn<std::string()>(
        [] { return l10n_ui::Text::message("lumo_preferences").resolve(); });
  }

  // Without a presenter (or when it declines) the settings and a custom about page open in windows
  // of the application, drawn by the framework: the root view with its stack and the done button.
  // The windows' titles follow the language: the registrations are renewed with each new title
  // and an open window takes it at once.
  std::weak_ptr<Installed> weak = settings;
  reactive::with_owner(root, [weak] {
    (void)reactive::Effect::create([weak] {
      auto live = weak.lock();
      if (!live) return;
      const std::string title = live->title.get();
      const std::optional<std::string> about_title =
          live->about && live->about->custom_page_
              ? std::optional(l10n::tr("lumo_about_app", {{"app", about_name(*live->about)}}))
              : std::nullopt;
      reactive::untrack([&] {
        register_settings_windows(live, title, about_title);
        retitle_window("lumo.preferences", title);
        if (about_title) retitle_window("lumo.about", *about_title);
      });
    });
  });

  SettingsState& s = state();
  s.installed = settings;
  if (s.route_handler != 0) core::nav::remove_route_handler(s.route_handler);
  s.route_handler = core::nav::register_route_handler(settings_route_handler());
  return settings;
}

std::shared_ptr<Installed> installed() {
  return state().installed;
}

void set_presenter(std::shared_ptr<Presenter> presenter) {
  state().presenter = std::move(presenter);
}

bool open() {
  SettingsState& s = state();
  if (!s.installed) {
    log::warn(kTarget, "lumo-piece-settings: open() before Preferences::install()");
    return false;
  }
  if (s.installed->in_app) {
    // In the application's navigation when it has a "settings" entry, else in a window.
    if (!s.opening_route) {
      s.opening_route = true;
      const bool routed = core::nav::open_route("settings");
      s.opening_route = false;
      if (routed) return true;
    }
    if (!core::windows::find_window("lumo.preferences")) s.installed->path.set({});
    return show_preferences_window();
  }
  if (s.presenter) return s.presenter->present(s.installed, {});
  if (!core::windows::find_window("lumo.preferences")) s.installed->path.set({});
  return show_preferences_window();
}

bool open_page(std::string_view path) {
  SettingsState& s = state();
  if (!s.installed) return false;
  const std::string_view id = path.substr(0, path.find('/'));
  if (id == "about") return open_about();
  if (!s.installed->visible_page(id)) return false;
  std::shared_ptr<Installed> settings = s.installed;
  if (settings->in_app) {
    const std::optional<std::string> route = core::nav::current_route();
    const bool shown = route && (*route == "settings" || route->starts_with("settings/"));
    const bool result = shown || open();
    settings->path.set({PathEntry(std::string(id))});
    return result;
  }
  settings->selected_page.set(std::string(id));
  if (s.presenter) return s.presenter->present(settings, id);
  // The framework-drawn window: its stack shows the page above the root.
  const bool result = show_preferences_window();
  settings->path.set({PathEntry(std::string(id))});
  return result;
}

bool open_about() {
  SettingsState& s = state();
  if (!s.installed || !s.installed->about) return false;
  if (s.presenter && s.presenter->present_about(s.installed)) return true;
  if (s.installed->about->custom_page_) return core::windows::open_about();
  // Drawn by the framework: the about page on the settings' stack.
  std::shared_ptr<Installed> settings = s.installed;
  bool result = true;
  if (settings->in_app) {
    const std::optional<std::string> route = core::nav::current_route();
    const bool shown = route && (*route == "settings" || route->starts_with("settings/"));
    result = shown || open();
  } else if (s.root_views == 0 || core::windows::find_window("lumo.preferences")) {
    result = show_preferences_window();
  }
  settings->path.set({PathEntry()});
  return result;
}

void open_subpage(const std::shared_ptr<Installed>& settings, std::string id, PieceFn builder) {
  SettingsState& s = state();
  s.subpages.insert_or_assign(id, builder);
  if (!settings) return;
  if (settings->in_app || s.root_views > 0) {
    // A root view shows the settings: the subpage goes on top of its stack.
    std::vector<PathEntry> path = settings->path.get_untracked();
    path.emplace_back("page:" + id);
    settings->path.set(std::move(path));
    return;
  }
  core::WindowSpec window;
  window.title = id;
  window.key = "lumo.settings." + id;
  window.width = 480;
  window.height = 560;
  window.fit_height = true;
  (void)core::windows::open_window(window, [builder](core::NodeId root) {
    if (pieces::PiecePtr piece = builder()) (void)pieces::build_boxed(std::move(piece), root);
  });
}

std::optional<PieceFn> subpage_builder(std::string_view id) {
  const SettingsState& s = state();
  auto it = s.subpages.find(id);
  if (it == s.subpages.end()) return std::nullopt;
  return it->second;
}

void close_preferences_window() {
  if (auto window = core::windows::find_window("lumo.preferences")) {
    core::windows::close_window(*window);
  }
}

void close_about_window() {
  if (auto window = core::windows::find_window("lumo.about")) core::windows::close_window(*window);
}

void uninstall() {
  SettingsState& s = state();
  s.subpages.clear();
  if (s.route_handler != 0) core::nav::remove_route_handler(s.route_handler);
  s.route_handler = 0;
  s.installed.reset();
  s.presenter.reset();
  s.native_panel = nullptr;
}

Row bool_row(TextValue title, const prefs::PrefKey<bool>& key) {
  return Row::toggle(std::move(title), key.signal());
}

Row text_row(TextValue title, const prefs::PrefKey<std::string>& key) {
  return Row::entry(std::move(title), key.signal());
}

namespace {

// A number signal for a row over [min, max]: a stored value outside it (or a value that is not a
// number) shows the default and is left in the file until the user changes the row.
reactive::Signal<double> bounded(const prefs::PrefKey<double>& key, double min, double max) {
  const double fallback = std::clamp(key.default_value(), min, max);
  auto in_range = [min, max](const double& v) -> std::optional<double> {
    if (!std::isfinite(v) || v < min || v > max) return std::nullopt;
    return v;
  };
  return detail::mirror<double, double>(key.signal(), in_range, in_range, fallback);
}

}  // namespace

Row slider_row(TextValue title, const prefs::PrefKey<double>& key, double min, double max) {
  return Row::slider(std::move(title), bounded(key, min, max), min, max);
}

Row stepper_row(TextValue title, const prefs::PrefKey<double>& key, double min, double max,
                double step) {
  return Row::stepper(std::move(title), bounded(key, min, max), min, max, step);
}

Row theme_row() {
  apply_stored_appearance();
  using l10n_ui::Text;
  using prefs::Appearance;
  return choice_row<Appearance>(
             Text::message("lumo_settings_theme").into_shared(), prefs::APPEARANCE,
             {{Appearance::Light, Text::message("lumo_theme_light").into_shared()},
              {Appearance::Dark, Text::message("lumo_theme_dark").into_shared()},
              {Appearance::System, Text::message("lumo_theme_system").into_shared()}})
      .style(PickerStyle::Segmented)
      .id("theme_picker")
      .requires_capability(core::Cap::Appearance);
}

Row language_row(std::vector<std::pair<std::string, std::string>> locales) {
  apply_stored_appearance();
  using l10n_ui::Text;
  std::vector<std::pair<std::string, TextValue>> options;
  options.emplace_back(std::string(), Text::message("lumo_theme_system").into_shared());
  for (auto& [id, name] : locales) options.emplace_back(std::move(id), TextValue(std::move(name)));
  return choice_row<std::string>(Text::message("lumo_settings_language").into_shared(),
                                 prefs::LOCALE, std::move(options))
      .id("language_picker");
}

Page general_page(std::vector<std::pair<std::string, std::string>> locales) {
  apply_stored_appearance();
  return Page::create("general", l10n_ui::Text::message("lumo_settings_general").into_shared())
      .icon(std::uint32_t{11})
      .row(theme_row())
      .row(language_row(std::move(locales)));
}

}  // namespace lumo::settings
