// The application's settings in the real program's window under Xvfb: the root view installs them
// and the window shows the settings view that the application's "settings" navigation entry shows.
// Looked at in English and Arabic, light and dark; then changed with real input (language, theme,
// demo data) and found again by a second start of the program.

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "app_shell/root_view.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/prefs/typed.hpp"
#include "lumo/settings/views.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "quotes/preferences.hpp"
#include "quotes/quote.hpp"
#include "quotes/store.hpp"
#include "res/locales.hpp"
#include "window_run.hpp"
#include "x_input.hpp"

namespace tickora {
namespace {

using lumo::gtk::testing::XInput;
using lumo::pieces::window_test::capture;
using lumo::pieces::window_test::label_texts;
using lumo::pieces::window_test::origin_in;
using lumo::pieces::window_test::run_window;
using lumo::pieces::window_test::Step;
using lumo::pieces::window_test::widget_of_id;

// The rows of the general page and of the data page.
const char* const kGeneralIds[] = {"theme_picker", "language_picker"};
const char* const kDataIds[] = {"proxy_field", "proxy_direct", "demo_toggle", "refresh_all"};

// What the window shows: the application's root view runs (catalogs, settings, watches, store,
// start-up fetch), then the settings view of its navigation entry fills the window.
void settings_root(lumo::core::NodeId root) {
  res::locales::install();
  (void)root_view();
  lumo::pieces::build_boxed(lumo::settings::settings_root_view(lumo::settings::installed(), false),
                            root);
}

bool mapped(const char* id) {
  GtkWidget* widget = widget_of_id(id);
  return widget != nullptr && gtk_widget_get_mapped(widget);
}

// The data page is shown (its last row is on screen).
bool shown() {
  return mapped("refresh_all");
}

// Shows one settings page above the view's root, as its row on the root would.
void show_page(const char* id) {
  lumo::settings::installed()->path.set({lumo::settings::PathEntry(id)});
}

// Whether a label shows `text` (isolation marks aside).
bool has_text(const std::vector<std::string>& texts, const std::string& text) {
  return std::ranges::any_of(
      texts, [&](const std::string& t) { return lumo::l10n::strip_bidi_isolates(t) == text; });
}

// The average brightness (0..255) of the window's pixels in a 16-pixel square near its bottom end
// corner, where no row is drawn.
int corner_brightness(const lumo::gtk::WindowPixels& pixels) {
  int sum = 0;
  for (int y = pixels.height - 20; y < pixels.height - 4; ++y) {
    for (int x = pixels.width - 20; x < pixels.width - 4; ++x) {
      const auto px = pixels.at(x, y);
      sum += (px.r + px.g + px.b) / 3;
    }
  }
  return sum / 256;
}

// The demo document's last price of a symbol, read on its own.
double demo_price(const std::string& symbol) {
  std::string file;
  for (char c : symbol) {
    file.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_');
  }
  std::ifstream in(std::string(TICKORA_ASSET_DIR) + "/demo/" + file + ".json");
  const nlohmann::json doc = nlohmann::json::parse(in);
  return doc["chart"]["result"][0]["meta"]["regularMarketPrice"].get<double>();
}

// Every tracked symbol loaded with its demo document's price.
bool demo_quotes_in() {
  const quotes::SymbolList symbols = quotes::quote_store().symbols.get_untracked();
  if (symbols.empty()) return false;
  for (const std::string& symbol : symbols) {
    const quotes::QuoteState state = quotes::quote_resource(symbol).state.get_untracked();
    const auto* loaded = std::get_if<quotes::QuoteLoaded>(&state);
    if (loaded == nullptr || loaded->quote->price != demo_price(symbol)) return false;
  }
  return true;
}

// The store file of the run entry's application id in this process.
std::filesystem::path own_store(const std::filesystem::path& dir) {
  return dir / ("dev.lumo.PiecesWindowTest.p" + std::to_string(::getpid()) + ".store");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Look {
  const char* name;
  const char* locale;
  const char* theme;
  bool rtl;
  std::vector<std::string> texts;
};

class SettingsLooks : public ::testing::TestWithParam<Look> {};

TEST_P(SettingsLooks, RowsTextsIdsAndColours) {
  const Look look = GetParam();
  lumo::testing::TempDir prefs("settings-window");
  lumo::testing::ScopedEnv env{{"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_GRESOURCE", std::nullopt},
                               {"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", look.locale},
                               {"LUMO_THEME", look.theme}};
  // Texts seen on the general page, looked for again with the data page's.
  auto seen = std::make_shared<std::vector<std::string>>();
  run_window(760, 1000, settings_root,
             {Step{"the root lists the pages", [] { return mapped("prefs_group:general"); },
                   [] {
                     EXPECT_TRUE(mapped("prefs_group:data"));
                     EXPECT_TRUE(mapped("settings_about"));
                     (void)capture("app_settings_root.png");
                     show_page("general");
                   }},
              Step{"the general page", [] { return mapped("language_picker"); },
                   [seen] {
                     for (const char* id : kGeneralIds) EXPECT_TRUE(mapped(id)) << id;
                     *seen = label_texts(GTK_WIDGET(lumo::gtk::main_window()));
                     show_page("data");
                   }},
              Step{"the data page", shown, [look, seen] {
                     GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
                     for (const char* id : kDataIds) EXPECT_TRUE(mapped(id)) << id;
                     // The preference rows carry the application's ids, not their default keyed
                     // ones.
                     EXPECT_EQ(widget_of_id("pref:tickora.proxy"), nullptr);
                     EXPECT_EQ(widget_of_id("pref:tickora.demo"), nullptr);
                     std::vector<std::string> texts = label_texts(window);
                     texts.insert(texts.end(), seen->begin(), seen->end());
                     for (const std::string& text : look.texts) {
                       EXPECT_TRUE(has_text(texts, text)) << text;
                     }
                     // The switch sits at its row's end: right of the middle left to right, left of
                     // it right to left.
                     auto toggle = origin_in(widget_of_id("demo_toggle"), window);
                     ASSERT_TRUE(toggle.has_value());
                     EXPECT_EQ(toggle->x < gtk_widget_get_width(window) / 2.0, look.rtl);
                     const lumo::gtk::WindowPixels pixels =
                         capture(std::string("app_settings_") + look.name + ".png");
                     const bool dark = std::string(look.theme) == "dark";
                     EXPECT_EQ(corner_brightness(pixels) < 128, dark) << corner_brightness(pixels);
                     EXPECT_EQ(static_cast<bool>(
                                   adw_style_manager_get_dark(adw_style_manager_get_default())),
                               dark);
                   }}});
}

INSTANTIATE_TEST_SUITE_P(
    Looks, SettingsLooks,
    ::testing::Values(
        Look{"light_en",
             "en",
             "light",
             false,
             {"Network", "Proxy", "Fetch directly", "Use cached demo data", "Refresh all",
              "Appearance", "Language"}},
        Look{"dark_en", "en", "dark", false, {"Proxy", "Fetch directly", "Refresh all"}},
        Look{"light_ar", "ar", "light", true, {"الوكيل", "تحديث الكل"}},
        Look{"dark_ar", "ar", "dark", true, {"الوكيل", "تحديث الكل"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The proxy group's footer follows the template: a template that cannot form a URL is called
// invalid in the window, and the hint comes back once it can.
TEST(SettingsProxyFooter, SaysWhenTheTemplateCannotFormAUrl) {
  lumo::testing::TempDir prefs("settings-proxy");
  lumo::testing::ScopedEnv env{{"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_GRESOURCE", std::nullopt},
                               {"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", "en"},
                               {"LUMO_THEME", "light"}};
  const std::string invalid =
      "This template does not form a web address, so quote requests through it fail at once. "
      "Use a full http:// or https:// address with %u or %p, or leave it empty to fetch directly.";
  auto window_texts = [] { return label_texts(GTK_WIDGET(lumo::gtk::main_window())); };
  auto hint_shown = [window_texts] {
    return std::ranges::any_of(window_texts(), [](const std::string& t) {
      return t.starts_with("Quote requests go through this.");
    });
  };
  run_window(
      760, 1000, settings_root,
      {Step{"the root lists the pages", [] { return mapped("prefs_group:data"); },
            [] { show_page("data"); }},
       Step{"the data page with the hint", [=] { return shown() && hint_shown(); },
            [=] {
              EXPECT_FALSE(has_text(window_texts(), invalid));
              quotes::PROXY_PREF.signal().set("bad proxy %u");
            }},
       Step{"the template is called invalid", [=] { return has_text(window_texts(), invalid); },
            [=] {
              EXPECT_FALSE(hint_shown());
              (void)capture("app_settings_proxy_invalid.png");
              quotes::PROXY_PREF.signal().set("http://127.0.0.1:9/raw?url=%u");
            }},
       Step{"a usable template brings the hint back", hint_shown,
            [=] { EXPECT_FALSE(has_text(window_texts(), invalid)); }}});
}

// Clicks the middle of a widget with the real pointer.
bool click(XInput& input, GtkWidget* widget) {
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return false;
  input.move_to(widget, gtk_widget_get_width(widget) / 2.0, gtk_widget_get_height(widget) / 2.0);
  input.click(1);
  return true;
}

// The n-th child widget of a widget (the theme choice's buttons), or null.
GtkWidget* nth_child(GtkWidget* widget, int n) {
  GtkWidget* child = widget != nullptr ? gtk_widget_get_first_child(widget) : nullptr;
  for (int i = 0; i < n && child != nullptr; ++i) child = gtk_widget_get_next_sibling(child);
  return child;
}

// A condition that holds from its n-th frame on: time for a popup to open.
std::function<bool()> after_frames(int n) {
  auto frames = std::make_shared<int>(0);
  return [frames, n] { return ++*frames >= n; };
}

constexpr const char* kRestartDir = "TICKORA_SETTINGS_RESTART_DIR";
constexpr const char* kRestartStore = "TICKORA_SETTINGS_RESTART_STORE";

// Language, theme and data source changed with the real keyboard and pointer; a second start of
// the program (this test program again, running SettingsRestart) finds them.
TEST(RealInputSettings, LanguageThemeAndDemoChangeTheWindowAndAreKept) {
  lumo::testing::TempDir prefs("settings-real");
  // Quote requests go to a closed local port until the demo data is chosen.
  {
    std::ofstream out(own_store(prefs.path()));
    out << "tickora.proxy=http://127.0.0.1:9/%p\n";
  }
  lumo::testing::ScopedEnv env{{"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_GRESOURCE", std::nullopt},
                               {"TICKORA_DEMO", std::nullopt},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", std::nullopt},
                               {"LUMO_THEME", std::nullopt}};
  // The X connection is opened with the display, inside the run.
  XInput input;
  run_window(
      760, 1000, settings_root,
      {
          Step{"the root lists the pages", [] { return mapped("prefs_group:general"); },
               [&input] {
                 EXPECT_FALSE(demo_quotes_in());
                 EXPECT_TRUE(click(input, widget_of_id("prefs_group:general")));
               }},
          Step{"the general page in English", [] { return mapped("language_picker"); },
               [] {
                 EXPECT_TRUE(
                     has_text(label_texts(GTK_WIDGET(lumo::gtk::main_window())), "Language"));
               }},
          Step{"open the language list", nullptr,
               [&input] { EXPECT_TRUE(click(input, widget_of_id("language_picker"))); }},
          // System, العربية, English, Français, 简体中文.
          Step{"choose Français", after_frames(10),
               [&input] {
                 input.type(GDK_KEY_Home);
                 for (int i = 0; i < 3; ++i) input.type(GDK_KEY_Down);
                 input.type(GDK_KEY_Return);
               }},
          Step{"the texts are French",
               [] { return lumo::l10n::current_locale_signal().get_untracked() == "fr"; },
               [] {
                 EXPECT_FALSE(
                     has_text(label_texts(GTK_WIDGET(lumo::gtk::main_window())), "Language"));
                 (void)capture("app_settings_french.png");
               }},
          // Light, Dark, System.
          Step{"choose the dark theme", nullptr,
               [&input] { EXPECT_TRUE(click(input, nth_child(widget_of_id("theme_picker"), 1))); }},
          Step{"the window is dark",
               [] { return adw_style_manager_get_dark(adw_style_manager_get_default()); }, nullptr},
          Step{"dark pixels", after_frames(3),
               [] {
                 const auto pixels = capture("app_settings_french_dark.png");
                 EXPECT_LT(corner_brightness(pixels), 128);
               }},
          Step{"open the data page", nullptr, [] { show_page("data"); }},
          Step{"the data page in French", shown,
               [] {
                 EXPECT_TRUE(has_text(label_texts(GTK_WIDGET(lumo::gtk::main_window())), "Réseau"));
                 EXPECT_FALSE(
                     has_text(label_texts(GTK_WIDGET(lumo::gtk::main_window())), "Refresh all"));
               }},
          Step{"flip the demo switch", nullptr,
               [&input] { EXPECT_TRUE(click(input, widget_of_id("demo_toggle"))); }},
          Step{"the quotes reload from the demo data", demo_quotes_in,
               [] {
                 EXPECT_TRUE(quotes::DEMO_PREF.signal().get_untracked());
                 (void)capture("app_settings_demo.png");
               }},
      });
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  lumo::prefs::file::flush();
  const std::string stored = read_file(own_store(prefs.path()));
  EXPECT_NE(stored.find("lumo.locale=fr\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("lumo.appearance=dark\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("tickora.demo=true\n"), std::string::npos) << stored;

  // The second start: this program again, running only the restart case on the same store.
  lumo::testing::ScopedEnv restart{{kRestartDir, prefs.path().string()},
                                   {kRestartStore, own_store(prefs.path()).string()}};
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const char* argv[] = {self.c_str(), "--gtest_filter=SettingsRestart.ChoicesAreKept", nullptr};
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                           nullptr, &out, nullptr, &status, &error))
      << (error != nullptr ? error->message : "");
  const std::string output = out != nullptr ? out : "";
  g_free(out);
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Whether the refused-save notice heads the page shown, the scrolled content around it: it starts
// within the page's padding of the top, and every row of the page (`row_ids`) and every other text
// of the page lies below it.
bool notice_heads(std::span<const char* const> row_ids) {
  GtkWidget* notice = widget_of_id("settings_unsaved_notice");
  GtkWidget* page =
      notice != nullptr ? gtk_widget_get_ancestor(notice, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  if (page == nullptr) return false;
  const auto at = origin_in(notice, page);
  if (!at) return false;
  EXPECT_LE(at->y, 40.0) << "the notice is not at the top of the page";
  const double bottom = at->y + gtk_widget_get_height(notice);
  for (const char* id : row_ids) {
    GtkWidget* row = widget_of_id(id);
    const auto origin =
        row != nullptr && gtk_widget_is_ancestor(row, page) ? origin_in(row, page) : std::nullopt;
    if (!origin || origin->y < bottom) {
      ADD_FAILURE() << id << " is not on the page below the notice (" << bottom << ")";
      return false;
    }
  }
  std::vector<GtkWidget*> labels;
  lumo::pieces::window_test::collect_labels(page, labels);
  std::size_t below = 0;
  for (GtkWidget* label : labels) {
    if (label == notice || gtk_widget_is_ancestor(label, notice)) continue;
    const auto origin = origin_in(label, page);
    if (!origin || origin->y < bottom) {
      ADD_FAILURE() << "above or beside the notice: " << gtk_label_get_text(GTK_LABEL(label))
                    << " at " << (origin ? origin->y : -1) << ", the notice ends at " << bottom;
      return false;
    }
    ++below;
  }
  return below > 0;
}

// The notice's text, isolation marks aside.
std::string notice_text() {
  GtkWidget* notice = widget_of_id("settings_unsaved_notice");
  if (notice == nullptr) return {};
  std::vector<std::string> texts = label_texts(notice);
  if (GTK_IS_LABEL(notice)) texts.insert(texts.begin(), gtk_label_get_text(GTK_LABEL(notice)));
  std::string text;
  for (const std::string& t : texts) text += lumo::l10n::strip_bidi_isolates(t);
  return text;
}

// A store the settings cannot be saved to: a theme chosen with the real pointer takes effect, and
// the notice heads the general page and the data page until a later choice is saved.
TEST(RealInputRefusedSave, TheNoticeHeadsEachSettingsPageUntilASaveSucceeds) {
  lumo::testing::TempDir prefs("settings-refused");
  lumo::testing::ScopedEnv env{{"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_GRESOURCE", std::nullopt},
                               {"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", "en"},
                               {"LUMO_THEME", std::nullopt}};
  const std::filesystem::path store = own_store(prefs.path());
  const std::string expected = "Settings cannot be saved: " + store.string() +
                               " is a folder, not a file. Changes last until Tickora closes.";
  auto notice_shown = [] { return mapped("settings_unsaved_notice"); };
  XInput input;
  run_window(
      760, 1000, settings_root,
      {
          Step{"the root lists the pages", [] { return mapped("prefs_group:general"); },
               [&] {
                 EXPECT_FALSE(notice_shown());
                 std::filesystem::create_directory(store);
                 show_page("general");
               }},
          Step{"the general page", [] { return mapped("theme_picker"); },
               [&input] { EXPECT_TRUE(click(input, nth_child(widget_of_id("theme_picker"), 1))); }},
          Step{"the notice heads the general page", notice_shown,
               [&] {
                 EXPECT_TRUE(adw_style_manager_get_dark(adw_style_manager_get_default()));
                 EXPECT_EQ(notice_text(), expected);
                 EXPECT_TRUE(notice_heads(kGeneralIds));
                 (void)capture("app_settings_refused_general.png");
                 show_page("data");
               }},
          Step{"the data page",
               [&] { return shown() && !mapped("theme_picker") && notice_shown(); },
               [&] {
                 EXPECT_EQ(notice_text(), expected);
                 EXPECT_TRUE(notice_heads(kDataIds));
                 (void)capture("app_settings_refused_data.png");
                 // Mended: the next choice is saved.
                 std::filesystem::remove(store);
                 show_page("general");
               }},
          Step{"the general page again", [] { return mapped("theme_picker"); },
               [&input] { EXPECT_TRUE(click(input, nth_child(widget_of_id("theme_picker"), 0))); }},
          Step{"a saved choice takes the notice away",
               [] { return widget_of_id("settings_unsaved_notice") == nullptr; },
               [] { EXPECT_FALSE(adw_style_manager_get_dark(adw_style_manager_get_default())); }},
      });
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  lumo::prefs::file::flush();
  EXPECT_NE(read_file(store).find("lumo.appearance=light\n"), std::string::npos)
      << read_file(store);
}

// The second start of the real-input case; skipped when run on its own.
TEST(SettingsRestart, ChoicesAreKept) {
  const char* dir = std::getenv(kRestartDir);
  const char* store = std::getenv(kRestartStore);
  if (dir == nullptr || store == nullptr) GTEST_SKIP() << "run by RealInputSettings";
  std::filesystem::copy_file(store, own_store(dir),
                             std::filesystem::copy_options::overwrite_existing);
  lumo::testing::ScopedEnv env{{"LUMO_PREFS_DIR", dir}, {"LUMO_REDUCE_MOTION", "1"}};
  run_window(
      760, 1000, settings_root,
      {Step{"the root lists the pages", [] { return mapped("prefs_group:data"); },
            [] { show_page("data"); }},
       Step{"the data page", shown, nullptr},
       Step{"the choices", after_frames(3), [] {
              EXPECT_EQ(lumo::l10n::current_locale_signal().get_untracked(), "fr");
              EXPECT_TRUE(has_text(label_texts(GTK_WIDGET(lumo::gtk::main_window())), "Réseau"));
              EXPECT_TRUE(adw_style_manager_get_dark(adw_style_manager_get_default()));
              EXPECT_TRUE(quotes::DEMO_PREF.signal().get_untracked());
              const auto pixels = capture("app_settings_restarted.png");
              EXPECT_LT(corner_brightness(pixels), 128);
            }}});
}

}  // namespace
}  // namespace tickora
