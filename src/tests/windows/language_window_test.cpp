// The whole program in one language: each case starts Tickora in a locale and visits every page
// and dialog (the watchlist, a symbol's page with each analysis, the Symbols page, both settings
// pages, the preferences window, the about dialog, the add dialog and a symbol whose load fails),
// collecting every text the windows show. No English word may be left outside the names that
// stay as they are (tickers, the data's company names, product names), no message may be missing,
// and every digit shown must be one of the locale's own, as its number formatting writes them.
// Then, with real input: العربية chosen in Settings mirrors the window, a second start keeps it,
// and English brings the window back.

#include <adwaita.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_shell/root_view.hpp"
#include "charts/analysis.hpp"
#include "charts/price_chart.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/core/draw_list.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/l10n/catalog.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/settings/settings.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pages/manage/manage.hpp"
#include "quotes/store.hpp"
#include "quotes/symbols.hpp"
#include "res/locales.hpp"
#include "state/scene.hpp"
#include "tests/app/quote_waits.hpp"
#include "window_run.hpp"
#include "x_input.hpp"

namespace tickora {
namespace {

using lumo::gtk::testing::XInput;
using lumo::pieces::window_test::capture;
using lumo::pieces::window_test::origin_in;
using lumo::pieces::window_test::run_window;
using lumo::pieces::window_test::Step;
using lumo::pieces::window_test::widget_of_id;

// The window harness does not go through the run entry, which installs the program's catalogs.
void full_root(lumo::core::NodeId root) {
  res::locales::install();
  lumo::pieces::build_boxed(root_view(), root);
}

// The GTK widget that draws the node with this element id (a decorated piece's own widget).
GtkWidget* drawn_widget(std::string_view id) {
  std::optional<lumo::core::NodeId> node = lumo::core::tree::find_by_element_id(id);
  if (!node) return nullptr;
  std::optional<lumo::core::NodeId> native = lumo::core::tree::native_node(*node);
  if (!native) return nullptr;
  std::optional<lumo::core::WidgetRef> ref = lumo::core::tree::native_widget(*native);
  return ref ? lumo::gtk::gtk_widget_of(*ref) : nullptr;
}

bool mapped(std::string_view id) {
  GtkWidget* widget = drawn_widget(id);
  return widget != nullptr && gtk_widget_get_mapped(widget);
}

using test_waits::quotes_settled;

// One text on screen and where it was seen.
struct Shown {
  std::string where;
  std::string text;
  bool toolkit = false;  // drawn by GTK or libadwaita themselves (window controls, about dialog)
};

std::vector<Shown>& shown() {
  static std::vector<Shown> texts;
  return texts;
}

void collect(GtkWidget* widget, const std::string& where, bool toolkit) {
  if (!gtk_widget_get_mapped(widget)) return;
  toolkit = toolkit || GTK_IS_WINDOW_CONTROLS(widget) || ADW_IS_ABOUT_DIALOG(widget);
  if (GTK_IS_LABEL(widget)) {
    shown().push_back({where, gtk_label_get_text(GTK_LABEL(widget)), toolkit});
  }
  if (const char* tip = gtk_widget_get_tooltip_text(widget)) {
    shown().push_back({where, tip, toolkit});
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    collect(c, where, toolkit);
  }
}

// Records what the main window shows now (its dialogs included).
void look(const std::string& where) {
  collect(GTK_WIDGET(lumo::gtk::main_window()), where, false);
}

// Records the texts a chart draws (axis labels and titles, legends) at a page's size.
void look_chart(const std::string& where, const lumo::charts::ChartDescription& d) {
  lumo::core::DrawList list;
  lumo::charts::chart_draw_static(d, d.interactions, list, false, 800, 320);
  std::size_t texts = 0;
  for (const lumo::core::DrawCommand& c : list) {
    if (const auto* text = c.get_if<lumo::core::DrawCommand::Text>()) {
      shown().push_back({where, text->text, false});
      ++texts;
    }
  }
  EXPECT_GE(texts, 4u) << where;
}

// The first mapped widget of a type under the main window, or null.
GtkWidget* find_mapped(GtkWidget* widget, GType type) {
  if (!gtk_widget_get_mapped(widget)) return nullptr;
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = find_mapped(c, type)) return found;
  }
  return nullptr;
}
GtkWidget* mapped_of_type(GType type) {
  return find_mapped(GTK_WIDGET(lumo::gtk::main_window()), type);
}

// The n-th child widget of a widget (a segmented picker's buttons), or null.
GtkWidget* nth_child(GtkWidget* widget, int n) {
  GtkWidget* child = widget != nullptr ? gtk_widget_get_first_child(widget) : nullptr;
  for (int i = 0; i < n && child != nullptr; ++i) child = gtk_widget_get_next_sibling(child);
  return child;
}

// Names that read the same in every language: the tickers and company names of the data, the
// product's and the data source's names, and the title of this test's window.
std::vector<std::string> kept_names() {
  std::vector<std::string> names{"Tickora", "Yahoo Finance", "Yahoo", "Pieces", "QQQ"};
  for (const quotes::Preset& preset : quotes::PRESETS) {
    names.emplace_back(preset.symbol);
    names.emplace_back(preset.name);
  }
  for (const std::string& symbol : quotes::quote_store().symbols.get_untracked()) {
    names.push_back(symbol);
    const quotes::QuoteState state = quotes::quote_resource(symbol).state.get_untracked();
    if (const quotes::Quote* quote = quotes::loaded_quote(state)) names.push_back(quote->name);
  }
  // Longer names first, so that a ticker inside a company name does not split it.
  std::ranges::sort(names,
                    [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return names;
}

// The text without the kept names and without example addresses ("https://proxy.example.com/...").
std::string without_names(std::string text, const std::vector<std::string>& names) {
  text = lumo::l10n::strip_bidi_isolates(text);
  for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://")) {
    const std::size_t start = text.find_last_of(" \n", at);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    text.replace(from, end - from, " ");
  }
  for (const std::string& name : names) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, name.size(), " ");
    }
  }
  return text;
}

// Runs of two or more ASCII letters: English words (a lone letter is a unit or a marker).
std::vector<std::string> latin_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : std::string(text) + " ") {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word.push_back(c);
    } else {
      if (word.size() >= 2) words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// The decimal digits of a text: ASCII ones and those of the Arabic-Indic and extended
// Arabic-Indic sets, each as its UTF-8 text.
std::vector<std::string> digits_in(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= '0' && c <= '9') {
      out.emplace_back(1, static_cast<char>(c));
    } else if ((c == 0xD9 || c == 0xDB) && i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if ((c == 0xD9 && d >= 0xA0 && d <= 0xA9) || (c == 0xDB && d >= 0xB0 && d <= 0xB9)) {
        out.emplace_back(text.substr(i, 2));
      }
    }
  }
  return out;
}

// The words of the messages of one locale's catalogs, the application's and the framework's,
// lower-cased.
std::set<std::string> catalog_words(std::string_view tag) {
  std::set<std::string> words;
  auto add = [&](std::span<const lumo::l10n::CatalogRecord> records) {
    for (const lumo::l10n::CatalogRecord& record : records) {
      if (record.tag != tag) continue;
      std::string_view ftl = record.ftl;
      while (!ftl.empty()) {
        const std::size_t end = std::min(ftl.find('\n'), ftl.size());
        const std::string_view line = ftl.substr(0, end);
        ftl.remove_prefix(std::min(end + 1, ftl.size()));
        const std::size_t eq = line.find(" = ");
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
        for (std::string word : latin_words(line.substr(eq + 3))) {
          std::ranges::transform(word, word.begin(), [](char c) {
            return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          });
          words.insert(word);
        }
      }
    }
  };
  add(res::locales::catalogs());
  add(lumo::l10n::core_catalog());
  return words;
}

// The English words of a text that a language written in Latin letters does not use itself: words
// of the English catalogs missing from the language's own. Any Latin word in another script.
std::vector<std::string> english_words(std::string_view text, std::string_view tag) {
  static const std::set<std::string> english = catalog_words("en");
  const std::set<std::string> own = catalog_words(tag);
  const bool latin_script = tag == "fr";
  std::vector<std::string> found;
  for (const std::string& word : latin_words(text)) {
    std::string lower = word;
    std::ranges::transform(lower, lower.begin(), [](char c) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    if (!latin_script || (english.contains(lower) && !own.contains(lower))) found.push_back(word);
  }
  return found;
}

// The message locale is a UTF-8 locale of its own (gettext reads LANGUAGE only under one).
bool utf8_message_locale() {
  const char* now = std::setlocale(LC_MESSAGES, nullptr);
  const std::string_view name = now != nullptr ? now : "C";
  return !name.starts_with("C") && name != "POSIX" &&
         (name.ends_with(".UTF-8") || name.ends_with(".utf8"));
}

// A text of GTK or libadwaita that their catalogs could translate here but that shows in English.
bool toolkit_left_untranslated(const std::string& text) {
  return g_dgettext("gtk40", text.c_str()) != std::string_view(text) ||
         g_dgettext("libadwaita", text.c_str()) != std::string_view(text);
}

// Every visit: an action, then the condition that shows its result, which is looked at.
std::vector<Step> visit_everything(const std::string& locale) {
  std::vector<Step> steps;
  auto visit = [&steps](std::string name, std::function<void()> act, std::function<bool()> ready) {
    steps.push_back(Step{name + ": go", nullptr, std::move(act)});
    steps.push_back(Step{name, std::move(ready), [name] { look(name); }});
  };
  steps.push_back(Step{"the watchlist", [] { return quotes_settled() && mapped("wl_row:SPY"); },
                       [locale] {
                         look("watchlist");
                         (void)capture("language_watchlist_" + locale + ".png");
                       }});
  visit(
      "a symbol's page", [] { EXPECT_TRUE(lumo::core::nav::open_route("SPY")); },
      [] { return mapped("detail_price") && mapped("analysis_drawdown"); });
  // What the price and drawdown charts draw: dates, prices and percentages on their axes.
  steps.push_back(Step{
      "the charts' texts", nullptr, [] {
        const quotes::QuoteResource spy = quotes::quote_resource("SPY");
        const Scene scene = *find_scene();
        look_chart("the price chart", charts::price_chart_description(
                                          spy.state, scene.range, quotes::quote_store().overlay,
                                          lumo::charts::ReadOutSignal::create(std::nullopt)));
        look_chart("the drawdown chart", charts::drawdown_description(spy.state, scene.range));
      }});
  const std::array<const char*, 3> analyses{"analysis_returns", "analysis_monthly",
                                            "analysis_profile"};
  for (int i = 0; i < 3; ++i) {
    const std::string id = analyses[static_cast<std::size_t>(i)];
    visit(
        id,
        [i] {
          EXPECT_TRUE(gtk_widget_activate(nth_child(widget_of_id("analysis_picker"), i + 1)));
        },
        [id] { return mapped(id); });
  }
  visit(
      "the Symbols page", [] { EXPECT_TRUE(lumo::core::nav::open_route("manage")); },
      [] { return mapped("sym_field"); });
  visit(
      "the general settings", [] { EXPECT_TRUE(lumo::core::nav::open_route("settings/general")); },
      [] { return mapped("language_picker"); });
  visit(
      "the data settings", [] { EXPECT_TRUE(lumo::core::nav::open_route("settings/data")); },
      [] { return mapped("refresh_all"); });
  visit(
      "the preferences window", [] { EXPECT_TRUE(lumo::settings::open_page("data")); },
      [] {
        GtkWidget* dialog = mapped_of_type(ADW_TYPE_DIALOG);
        return dialog != nullptr && find_mapped(dialog, GTK_TYPE_SWITCH) != nullptr;
      });
  steps.push_back(
      Step{"close the preferences", nullptr, [] { lumo::settings::close_preferences_window(); }});
  visit(
      "the about dialog",
      [] {
        EXPECT_EQ(mapped_of_type(ADW_TYPE_DIALOG), nullptr);
        EXPECT_TRUE(lumo::settings::open_about());
      },
      [] { return mapped_of_type(ADW_TYPE_ABOUT_DIALOG) != nullptr; });
  steps.push_back(Step{
      "close the about dialog", nullptr,
      [] { EXPECT_TRUE(adw_dialog_close(ADW_DIALOG(mapped_of_type(ADW_TYPE_ABOUT_DIALOG)))); }});
  visit(
      "the add dialog",
      // What the Symbols menu's "Add Symbol…" runs.
      [] { EXPECT_NE(lumo::core::spawn_task(pages::add_symbol_dialog()), 0u); },
      [] { return mapped_of_type(ADW_TYPE_ALERT_DIALOG) != nullptr; });
  steps.push_back(Step{
      "close the add dialog", nullptr,
      [] { EXPECT_TRUE(adw_dialog_close(ADW_DIALOG(mapped_of_type(ADW_TYPE_ALERT_DIALOG)))); }});
  // The demo data has no document for QQQ: its page shows the load error.
  steps.push_back(Step{"add QQQ", nullptr, [] { EXPECT_TRUE(quotes::add_symbol("QQQ")); }});
  steps.push_back(Step{"its load failed",
                       [] {
                         return std::holds_alternative<quotes::QuoteFailed>(
                             quotes::quote_resource("QQQ").state.get_untracked());
                       },
                       [] { EXPECT_TRUE(lumo::core::nav::open_route("QQQ")); }});
  steps.push_back(Step{"a load error",
                       [] { return mapped("detail_error") && mapped("detail_error_detail"); },
                       [] { look("a load error"); }});
  steps.push_back(
      Step{"the end", nullptr, [locale] { (void)capture("language_error_" + locale + ".png"); }});
  return steps;
}

struct LanguageCase {
  const char* locale;
  bool check_english;  // English words count as left untranslated
};

class LanguageWindow : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageWindow, EveryPageAndDialogSpeaksTheLanguage) {
  const LanguageCase c = GetParam();
  lumo::testing::TempDir prefs("language-window");
  lumo::testing::ScopedEnv env{{"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_GRESOURCE", std::nullopt},
                               {"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", c.locale},
                               {"LUMO_THEME", "light"}};
  shown().clear();
  run_window(1280, 900, full_root, visit_everything(c.locale));

  // Every place was looked at.
  std::set<std::string> places;
  for (const Shown& s : shown()) places.insert(s.where);
  EXPECT_EQ(places.size(), 14u) << ::testing::PrintToString(places);
  // Where the system has a UTF-8 locale for the toolkit to translate under (the build root does),
  // GTK's catalog answers in the language, so the check of the toolkit's texts below compares them
  // with real translations.
  if (c.check_english && utf8_message_locale()) {
    EXPECT_STRNE(g_dgettext("gtk40", "Close"), "Close");
  }

  const std::vector<std::string> names = kept_names();
  for (const Shown& s : shown()) {
    SCOPED_TRACE(s.where + ": \"" + s.text + "\"");
    // No missing message and no unfilled placeable.
    EXPECT_EQ(s.text.find("\u27E8"), std::string::npos);
    EXPECT_EQ(s.text.find("{"), std::string::npos);
    const std::string rest = without_names(s.text, names);
    if (c.check_english) {
      if (s.toolkit) {
        EXPECT_FALSE(toolkit_left_untranslated(s.text));
      } else {
        EXPECT_THAT(english_words(rest, c.locale), ::testing::IsEmpty());
      }
    }
    // Latin digits in every language, Arabic included, as the catalogs' own numbers are.
    for (const std::string& d : digits_in(rest)) {
      EXPECT_EQ(d.size(), 1u) << "digit " << d;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, LanguageWindow,
                         ::testing::Values(LanguageCase{"en", false}, LanguageCase{"fr", true},
                                           LanguageCase{"ar", true}, LanguageCase{"zh-CN", true}),
                         [](const auto& info) {
                           std::string name = info.param.locale;
                           std::ranges::replace(name, '-', '_');
                           return name;
                         });

// ---- Arabic chosen with real input, kept by the next start -------------------------------------

// Clicks the middle of a widget with the real pointer.
bool click(XInput& input, GtkWidget* widget) {
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return false;
  input.move_to(widget, gtk_widget_get_width(widget) / 2.0, gtk_widget_get_height(widget) / 2.0);
  input.click(1);
  return true;
}

// A condition that holds from its n-th frame on: time for a popup to open.
std::function<bool()> after_frames(int n) {
  auto frames = std::make_shared<int>(0);
  return [frames, n] { return ++*frames >= n; };
}

// Whether the sidebar lies in the window's right half.
bool sidebar_on_the_right() {
  GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
  GtkWidget* sidebar = drawn_widget("nav_menu");
  if (sidebar == nullptr || !gtk_widget_get_mapped(sidebar)) return false;
  const auto at = origin_in(sidebar, window);
  return at && at->x > gtk_widget_get_width(window) / 2.0;
}
bool sidebar_on_the_left() {
  GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
  GtkWidget* sidebar = drawn_widget("nav_menu");
  if (sidebar == nullptr || !gtk_widget_get_mapped(sidebar)) return false;
  const auto at = origin_in(sidebar, window);
  return at && at->x + gtk_widget_get_width(sidebar) < gtk_widget_get_width(window) / 2.0;
}

// Whether a mapped label of the main window reads `text` (isolation marks aside).
bool window_shows(const std::string& text) {
  shown().clear();
  look("now");
  return std::ranges::any_of(
      shown(), [&](const Shown& s) { return lumo::l10n::strip_bidi_isolates(s.text) == text; });
}

// The language list of the general settings page, opened with a click; `position` counts from
// the first option (System, العربية, English, Français, 简体中文).
std::vector<Step> choose_language(XInput& input, int position) {
  return {
      Step{"open the general settings", nullptr,
           [] { EXPECT_TRUE(lumo::core::nav::open_route("settings/general")); }},
      Step{"open the language list", [] { return mapped("language_picker"); },
           [&input] { EXPECT_TRUE(click(input, drawn_widget("language_picker"))); }},
      Step{"choose the language", after_frames(10),
           [&input, position] {
             input.type(GDK_KEY_Home);
             for (int i = 0; i < position; ++i) input.type(GDK_KEY_Down);
             input.type(GDK_KEY_Return);
           }},
  };
}

std::filesystem::path own_store(const std::filesystem::path& dir) {
  return dir / ("dev.lumo.PiecesWindowTest.p" + std::to_string(::getpid()) + ".store");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* kRestartDir = "TICKORA_LANGUAGE_RESTART_DIR";
constexpr const char* kRestartStore = "TICKORA_LANGUAGE_RESTART_STORE";

void run_full_window(const std::filesystem::path& prefs, std::vector<Step> steps) {
  lumo::testing::ScopedEnv env{{"LUMO_PREFS_DIR", prefs.string()},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_GRESOURCE", std::nullopt},
                               {"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", std::nullopt},
                               {"LANGUAGE", "en"},
                               {"LUMO_THEME", "light"}};
  run_window(1280, 800, full_root, std::move(steps));
}

// العربية chosen in the settings with the real pointer and keyboard turns the window right to
// left at once (the sidebar moves to the right, the settings page's own title is Arabic); the
// second start (this program again, running LanguageRestart) starts right to left and goes back to
// English the same way.
TEST(RealInputLanguage, ArabicChosenInSettingsMirrorsTheWindowAndIsKept) {
  lumo::testing::TempDir prefs("language-real");
  XInput input;
  std::vector<Step> steps{Step{"the watchlist in English",
                               [] { return quotes_settled() && mapped("wl_row:SPY"); },
                               [] {
                                 EXPECT_TRUE(sidebar_on_the_left());
                                 EXPECT_EQ(gtk_widget_get_default_direction(), GTK_TEXT_DIR_LTR);
                               }}};
  for (Step& step : choose_language(input, 1)) steps.push_back(std::move(step));
  steps.push_back(Step{"the window turns right to left",
                       [] {
                         return lumo::l10n::current_locale_signal().get_untracked() == "ar" &&
                                sidebar_on_the_right();
                       },
                       [] {
                         EXPECT_EQ(gtk_widget_get_default_direction(), GTK_TEXT_DIR_RTL);
                         // The page on view takes the new language's title.
                         EXPECT_TRUE(window_shows(lumo::l10n::tr("lumo_settings_general")));
                         EXPECT_FALSE(window_shows("General"));
                         (void)capture("language_arabic_chosen.png");
                       }});
  run_full_window(prefs.path(), std::move(steps));
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  lumo::prefs::file::flush();
  const std::string stored = read_file(own_store(prefs.path()));
  EXPECT_NE(stored.find("lumo.locale=ar\n"), std::string::npos) << stored;

  lumo::testing::ScopedEnv restart{{kRestartDir, prefs.path().string()},
                                   {kRestartStore, own_store(prefs.path()).string()}};
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const char* argv[] = {self.c_str(),
                        "--gtest_filter=LanguageRestart.ArabicIsKeptAndEnglishComesBack", nullptr};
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

// The second start of the real-input case; skipped when run on its own.
TEST(LanguageRestart, ArabicIsKeptAndEnglishComesBack) {
  const char* dir = std::getenv(kRestartDir);
  const char* store = std::getenv(kRestartStore);
  if (dir == nullptr || store == nullptr) GTEST_SKIP() << "run by RealInputLanguage";
  std::filesystem::copy_file(store, own_store(dir),
                             std::filesystem::copy_options::overwrite_existing);
  XInput input;
  std::vector<Step> steps{Step{"the stored Arabic, right to left from the start",
                               // The window opens on the settings, where the first run
                               // left it.
                               [] { return mapped("nav_menu") && mapped("settings_root"); },
                               [] {
                                 EXPECT_EQ(lumo::l10n::current_locale_signal().get_untracked(),
                                           "ar");
                                 EXPECT_EQ(gtk_widget_get_default_direction(), GTK_TEXT_DIR_RTL);
                                 EXPECT_TRUE(sidebar_on_the_right());
                                 (void)capture("language_arabic_restarted.png");
                               }}};
  for (Step& step : choose_language(input, 2)) steps.push_back(std::move(step));
  steps.push_back(Step{"English, left to right again",
                       [] {
                         return lumo::l10n::current_locale_signal().get_untracked() == "en" &&
                                sidebar_on_the_left();
                       },
                       [] {
                         EXPECT_EQ(gtk_widget_get_default_direction(), GTK_TEXT_DIR_LTR);
                         EXPECT_TRUE(window_shows("General"));
                       }});
  run_full_window(dir, std::move(steps));
  lumo::prefs::file::flush();
  EXPECT_NE(read_file(own_store(dir)).find("lumo.locale=en\n"), std::string::npos);
}

}  // namespace
}  // namespace tickora
