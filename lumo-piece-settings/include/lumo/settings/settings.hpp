#pragma once
// Settings: the application describes its pages once and installs them; the framework shows them
// as a native preferences dialog or as its own views, and opens them from the routes "settings",
// "about" and a page id.
//
//   using namespace lumo::settings;
//   Preferences::create()
//       .page(general_page({{"en", "English"}, {"ar", "العربية"}}))
//       .page(Page::create("data", Text::message("settings_data").into_shared())
//                 .row(bool_row(Text::message("settings_demo").into_shared(), DEMO)
//                          .id("demo_toggle")))
//       .about(About{}.name("Tickora").version("0.1.7"))
//       .install();
//   ...
//   settings::open();            // the preferences, where the application chose to show them
//   settings::open_page("data"); // one page; "about" shows the about dialog or page
//
// The libadwaita presentation joins through `set_presenter` (lumo-piece-settings/gtk installs it
// with `install_native_panel()`); without a presenter the settings open in the
// application's windows through the application model.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumo/core/element_key.hpp"
#include "lumo/prefs/typed.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/settings/about.hpp"
#include "lumo/settings/model.hpp"

namespace lumo::prefs {
// Numbers are stored in their shortest round-trip decimal form.
template <>
struct PrefCodec<double> {
  static std::optional<double> parse(std::string_view text);
  static std::string format(double value);
};
}  // namespace lumo::prefs

namespace lumo::settings {

class Installed;

// One entry of the settings stack above its root page: a page id, "page:" and the id of a subpage
// opened with `open_subpage`, or none for the about page.
using PathEntry = std::optional<std::string>;

// Fills one page of settings at installation (the description's further providers).
struct PageProvider {
  std::string name;
  SharedFn<bool()> enabled;
  SharedFn<Page()> fill;
  std::optional<SharedFn<void()>> init;
  std::int32_t order = 0;
};

// Where the settings are shown: Window, a preferences window (or the toolkit's preferences
// dialog) holding the settings panel; InApp, the framework's settings views inside the
// application; Automatic, InApp where the back end offers no second window or no application
// menu, else Window.
enum class PresentationMode : std::uint8_t { Window = 0, InApp = 1, Automatic = 2 };

class Preferences {
 public:
  [[nodiscard]] static Preferences create() { return Preferences(); }
  [[nodiscard]] Preferences page(Page page) &&;
  [[nodiscard]] Preferences about(About about) &&;
  [[nodiscard]] Preferences title(TextValue title) &&;
  [[nodiscard]] Preferences mode(PresentationMode mode) &&;
  [[nodiscard]] Preferences size(double width, double height) &&;
  [[nodiscard]] Preferences provider(PageProvider provider) &&;
  [[nodiscard]] Preferences skip_provider(std::string name) &&;
  // Turns the description into this thread's installed settings (replacing earlier ones) and
  // registers the openers and the routes "settings", "about" and the visible pages' ids.
  std::shared_ptr<Installed> install() &&;

  std::vector<Page> pages;
  std::optional<About> about_;
  std::optional<TextValue> title_;
  PresentationMode mode_ = PresentationMode::Automatic;
  std::pair<double, double> size_{560.0, 640.0};
  std::vector<PageProvider> providers;
  std::vector<std::string> skipped_providers;
};

// The installed settings of a thread.
class Installed {
 public:
  std::vector<Page> pages;
  std::optional<About> about;
  TextValue title;
  std::pair<double, double> size{560.0, 640.0};
  reactive::Signal<std::string> selected_page;  // the page the panel shows; "" none chosen
  // The pages the root view's stack shows above its root, outermost first.
  reactive::Signal<std::vector<PathEntry>> path;
  bool in_app = false;  // shown in the application's navigation under the route "settings"

  [[nodiscard]] const Page* visible_page(std::string_view id) const;
};

// How the settings are shown; the native presentation installs one.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows the settings at `page` (empty: where they were); false when nothing could be shown.
  virtual bool present(const std::shared_ptr<Installed>& settings, std::string_view page) = 0;
  // Shows the about description; false when it cannot.
  virtual bool present_about(const std::shared_ptr<Installed>& settings) = 0;
  // Pushes a subpage into the open settings; false when none is open.
  virtual bool push_subpage(const std::shared_ptr<Installed>& settings, const Page& page) = 0;
  // Applies a colour scheme where no element tree does it.
  virtual void apply_appearance(prefs::Appearance appearance) = 0;
};
void set_presenter(std::shared_ptr<Presenter> presenter);

[[nodiscard]] std::shared_ptr<Installed> installed();
// Shows the settings; false (and a warning) before installation.
bool open();
// Shows the page named by the text before the first "/" ("about": the about view); false for an
// unknown or hidden page.
bool open_page(std::string_view path);
// Shows the about dialog or page; false without an about description.
bool open_about();
// Drops the installed settings, the presenter and the routes (tests and shutdown).
void uninstall();
// Shows the piece `builder` makes as the subpage `id` (replacing a builder recorded earlier under
// that id): pushed onto the root view's stack when the settings live in the application, else in a
// window keyed "lumo.settings." + id.
void open_subpage(const std::shared_ptr<Installed>& settings, std::string id, PieceFn builder);
// The builder recorded for a subpage id, if any.
[[nodiscard]] std::optional<PieceFn> subpage_builder(std::string_view id);
// Close the preferences window ("lumo.preferences") and the about window ("lumo.about") when open.
void close_preferences_window();
void close_about_window();

// Rows bound to a typed preference: the row writes the preference's signal, whose persisting
// effect writes the store. The choice row's positions map to `values`; a stored value that is not
// among them shows the default's position. Numbers outside [min, max] (or not numbers) read as the
// default.
[[nodiscard]] Row bool_row(TextValue title, const prefs::PrefKey<bool>& key);
[[nodiscard]] Row text_row(TextValue title, const prefs::PrefKey<std::string>& key);
[[nodiscard]] Row slider_row(TextValue title, const prefs::PrefKey<double>& key, double min,
                             double max);
[[nodiscard]] Row stepper_row(TextValue title, const prefs::PrefKey<double>& key, double min,
                              double max, double step);
template <class T>
[[nodiscard]] Row choice_row(TextValue title, const prefs::PrefKey<T>& key,
                             std::vector<std::pair<T, TextValue>> options);

// The framework's "general" page with the theme and language rows; `locales` are the locales the
// application offers (id, the locale's own name).
[[nodiscard]] Page general_page(std::vector<std::pair<std::string, std::string>> locales);
[[nodiscard]] Row theme_row();
[[nodiscard]] Row language_row(std::vector<std::pair<std::string, std::string>> locales);
// Applies the stored theme and locale, once per thread.
void apply_stored_appearance();

namespace detail {
// A row-side signal under the root owner that mirrors a preference signal both ways: it starts at
// `to_row(preference)` (or `fallback` when that answers none) without writing anything; later
// changes of the preference reach it through `to_row` (none: unchanged), and later changes of the
// row reach the preference through `to_pref` (none: not written).
template <class R, class P>
reactive::Signal<R> mirror(reactive::Signal<P> pref,
                           std::function<std::optional<R>(const P&)> to_row,
                           std::function<std::optional<P>(const R&)> to_pref, R fallback) {
  const reactive::OwnerKey root = reactive::Runtime::root_owner();
  auto row = reactive::Signal<R>::create_in(root, to_row(pref.get_untracked()).value_or(fallback));
  reactive::with_owner(root, [&] {
    auto pref_seen = std::make_shared<bool>(false);
    reactive::Effect::create([pref, row, to_row, pref_seen] {
      P value = pref.get();
      if (!std::exchange(*pref_seen, true)) return;
      reactive::untrack([&] {
        if (auto mapped = to_row(value)) row.set_if_changed(std::move(*mapped));
      });
    });
    auto row_seen = std::make_shared<bool>(false);
    reactive::Effect::create([pref, row, to_pref, row_seen] {
      R value = row.get();
      if (!std::exchange(*row_seen, true)) return;
      reactive::untrack([&] {
        auto mapped = to_pref(value);
        if (mapped && !(pref.get() == *mapped)) pref.set(std::move(*mapped));
      });
    });
  });
  return row;
}
}  // namespace detail

template <class T>
Row choice_row(TextValue title, const prefs::PrefKey<T>& key,
               std::vector<std::pair<T, TextValue>> options) {
  auto values = std::make_shared<std::vector<T>>();
  std::vector<TextValue> labels;
  for (auto& [value, label] : options) {
    values->push_back(value);
    labels.push_back(std::move(label));
  }
  auto find = [values](const T& value) -> std::optional<std::uint32_t> {
    for (std::size_t i = 0; i < values->size(); ++i) {
      if ((*values)[i] == value) return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
  };
  const std::uint32_t fallback = find(key.default_value()).value_or(0);
  auto selected = detail::mirror<std::uint32_t, T>(
      key.signal(), find,
      [values](const std::uint32_t& position) -> std::optional<T> {
        if (position >= values->size()) return std::nullopt;
        return (*values)[position];
      },
      fallback);
  std::string id = "pref:";
  core::append_escaped_key(id, key.key());
  return Row::choice(std::move(title), std::move(labels), selected).id(std::move(id));
}

}  // namespace lumo::settings
