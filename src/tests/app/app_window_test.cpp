// The real application in a window under Xvfb: the root view that the program runs, with the
// demo data, in four locales, light and dark, compact and wide. Each case runs the application
// once in its own process (ctest runs every case on its own), waits until every tracked quote has
// loaded and the window has drawn it, then checks the texts and places the tree holds, the pixels
// GTK drew, and the figures against the demo documents read here on their own. The PNGs land in
// build/<config>/src/png.

#include <adwaita.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_shell/app_spec.hpp"
#include "app_shell/root_view.hpp"
#include "charts/analysis.hpp"
#include "charts/price_chart.hpp"
#include "lumo/base/format.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/charts/text_measure.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/run.hpp"
#include "lumo/settings/settings.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pages/common/pages.hpp"
#include "pages/watchlist/watchlist.hpp"
#include "quotes/store.hpp"
#include "state/scene.hpp"
#include "tests/app/quote_waits.hpp"
#include "x_input.hpp"

namespace tickora {
namespace {

namespace gtk = lumo::gtk;
using lumo::gtk::testing::XInput;

struct Run {
  bool demo = true;
  const char* png;
  const char* locale;
  const char* theme;   // "light" or "dark"
  const char* window;  // LUMO_WINDOW
  const char* route;   // "watchlist" or "manage"
};

struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Seen {
  bool finished = false;
  std::map<std::string, std::string> texts;
  std::map<std::string, Frame> frames;
  double root_width = 0;
  double page_width = 0;  // the navigation page that shows the watchlist's title
  gtk::WindowPixels pixels;
  bool dark = false;
  std::size_t failed = 0;  // tracked symbols whose load failed
};

// The frame of a node in the window root's coordinates.
std::optional<Frame> window_frame(lumo::core::NodeId node) {
  std::optional<lumo::core::Rect> own = lumo::core::tree::node_frame(node);
  if (!own) return std::nullopt;
  Frame f{own->x, own->y, own->width, own->height};
  for (auto up = lumo::core::tree::parent_of(node); up; up = lumo::core::tree::parent_of(*up)) {
    if (auto frame = lumo::core::tree::node_frame(*up)) {
      f.x += frame->x;
      f.y += frame->y;
    }
  }
  return f;
}

using test_waits::quotes_settled;

// The text without its isolation marks: the first-strong ones of the catalogs and the
// left-to-right ones around figures (the RootViewCharts cases check those).
std::string without_isolates(const std::string& text) {
  std::string out = lumo::l10n::strip_bidi_isolates(text);
  for (std::size_t at = out.find("\u2066"); at != std::string::npos; at = out.find("\u2066")) {
    out.erase(at, std::string_view("\u2066").size());
  }
  return out;
}

Seen& seen() {
  static Seen s;
  return s;
}

void observe(const std::vector<std::string>& ids) {
  Seen& s = seen();
  for (const std::string& id : ids) {
    std::optional<lumo::core::NodeId> node = lumo::core::tree::find_by_element_id(id);
    if (!node) continue;
    if (auto value = lumo::core::tree::node_value(*node)) {
      s.texts[id] = without_isolates(value->text);
    }
    if (auto frame = window_frame(*node)) s.frames[id] = *frame;
  }
  s.root_width = lumo::core::tree::first_root_frame().value_or(lumo::core::Rect{}).width;
  for (auto up = lumo::core::tree::find_by_element_id("watchlist_title"); up;
       up = lumo::core::tree::parent_of(*up)) {
    if (lumo::core::tree::kind_of(*up) == "lumo.nav_page") {
      s.page_width = lumo::core::tree::node_frame(*up).value_or(lumo::core::Rect{}).width;
      break;
    }
  }
  s.dark = adw_style_manager_get_dark(adw_style_manager_get_default());
  for (const std::string& symbol : quotes::quote_store().symbols.get_untracked()) {
    const quotes::QuoteState state = quotes::quote_resource(symbol).state.get_untracked();
    s.failed += std::holds_alternative<quotes::QuoteFailed>(state) ? 1 : 0;
  }
}

// Polls every 100 ms; once the quotes are in and a few more frames went by, records and quits.
void poll(std::vector<std::string> ids, std::string png, int settled_polls) {
  lumo::gtk::post_main_timeout(100, [ids = std::move(ids), png = std::move(png), settled_polls] {
    int polls = quotes_settled() ? settled_polls + 1 : 0;
    if (polls < 5) {
      poll(ids, png, polls);
      return;
    }
    observe(ids);
    GtkWindow* window = lumo::gtk::main_window();
    if (auto pixels = lumo::gtk::render_widget(GTK_WIDGET(window))) {
      seen().pixels = std::move(*pixels);
      std::filesystem::create_directories(TICKORA_TEST_PNG_DIR);
      seen().pixels.save_png(std::filesystem::path(TICKORA_TEST_PNG_DIR) / png);
    }
    seen().finished = true;
    g_action_group_activate_action(G_ACTION_GROUP(gtk_window_get_application(window)), "quit",
                                   nullptr);
  });
}

Seen run_app_once(const Run& run, std::vector<std::string> ids) {
  lumo::testing::TempDir prefs("tickora-window");
  lumo::testing::ScopedEnv env{
      {"LUMO_APP_ID", "dev.tickora.WindowTest.p" + std::to_string(::getpid())},
      {"LUMO_PREFS_DIR", prefs.path().string()},
      {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
      {"LUMO_GRESOURCE", std::nullopt},
      {"TICKORA_DEMO", run.demo ? std::optional<std::string>("1") : std::nullopt},
      {"TICKORA_MOCK", std::nullopt},
      {"LUMO_LOCALE", run.locale},
      {"LUMO_THEME", run.theme},
      {"LUMO_WINDOW", run.window},
      {"LUMO_DEEPLINK",
       std::string(run.route) == "manage" ? std::optional<std::string>("manage") : std::nullopt}};
  lumo::WindowSpec spec = app_spec();
  lumo::run_app(std::move(spec), [ids = std::move(ids),
                                  png = std::string(run.png)](lumo::core::NodeId root) mutable {
    lumo::pieces::build_boxed(root_view(), root);
    poll(std::move(ids), std::move(png), 0);
  });
  return seen();
}

// What one demo document says, read without the chart reader.
struct DemoFigures {
  std::string name;
  double price = 0;
  double previous_close = 0;
  [[nodiscard]] double pct() const { return (price - previous_close) / previous_close * 100; }
};

DemoFigures demo_figures(const std::string& symbol) {
  std::string file;
  for (char c : symbol)
    file.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_');
  std::ifstream in(std::string(TICKORA_ASSET_DIR) + "/demo/" + file + ".json");
  const nlohmann::json doc = nlohmann::json::parse(in);
  const nlohmann::json& result = doc["chart"]["result"][0];
  std::vector<double> closes;
  for (const nlohmann::json& c : result["indicators"]["quote"][0]["close"]) {
    if (c.is_number()) closes.push_back(c.get<double>());
  }
  return {result["meta"]["shortName"].get<std::string>(),
          result["meta"]["regularMarketPrice"].get<double>(), closes.at(closes.size() - 2)};
}

const std::vector<std::string> kDefaultSymbols{"SPY", "DIA", "GC=F", "SI=F", "CL=F", "TLT"};

std::vector<std::string> watchlist_ids() {
  std::vector<std::string> ids{"watchlist_title", "data_source",  "demo_notice",  "breadth",
                               "breadth_up",      "breadth_down", "breadth_best", "breadth_worst",
                               "sort_picker",     "chip_mode",    "nav"};
  for (const std::string& s : kDefaultSymbols) {
    ids.push_back(lumo::pieces::scoped_key(watchlist::ROW_ID, s).text);
    ids.push_back(lumo::pieces::scoped_key(watchlist::PRICE_ID, s).text);
    ids.push_back(lumo::pieces::scoped_key(watchlist::CHANGE_ID, s).text);
  }
  return ids;
}

// The figures of the default list, from the demo documents.
void expect_demo_figures(const Seen& s) {
  std::uint64_t up = 0, down = 0;
  std::string best, worst;
  double best_pct = 0, worst_pct = 0;
  for (const std::string& symbol : kDefaultSymbols) {
    SCOPED_TRACE(symbol);
    const DemoFigures f = demo_figures(symbol);
    EXPECT_EQ(s.texts.at(lumo::pieces::scoped_key(watchlist::PRICE_ID, symbol).text),
              lumo::format("{:.2f}", f.price));
    const double diff = f.price - f.previous_close;
    EXPECT_EQ(s.texts.at(lumo::pieces::scoped_key(watchlist::CHANGE_ID, symbol).text),
              lumo::format("{}{:.2f} ({:.2f}%)", diff >= 0 ? "+" : "\u2212", std::fabs(diff),
                           std::fabs(f.pct())));
    (f.pct() >= 0 ? up : down) += 1;
    if (best.empty() || f.pct() > best_pct) best = symbol, best_pct = f.pct();
    if (worst.empty() || f.pct() < worst_pct) worst = symbol, worst_pct = f.pct();
  }
  EXPECT_EQ(s.texts.at("breadth_up"), std::to_string(up));
  EXPECT_EQ(s.texts.at("breadth_down"), std::to_string(down));
  EXPECT_EQ(s.texts.at("breadth_best"), best);
  EXPECT_EQ(s.texts.at("breadth_worst"), worst);
}

// Rows stack in list order below the breadth strip, each as wide as the strip.
void expect_rows_in_order(const Seen& s) {
  double last = s.frames.at("breadth").y;
  for (const std::string& symbol : kDefaultSymbols) {
    SCOPED_TRACE(symbol);
    const Frame& row = s.frames.at(lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text);
    EXPECT_GT(row.y, last);
    last = row.y;
  }
}

bool is_dark(const gtk::WindowPixels::Rgba& p) {
  return p.r + p.g + p.b < 3 * 100;
}

TEST(AppWindow, EnglishLightWideWatchlistShowsTheDemoFigures) {
  const Seen s =
      run_app_once({true, "watchlist_en_light_wide.png", "en", "light", "1200x800", "watchlist"},
                   watchlist_ids());
  ASSERT_TRUE(s.finished);
  EXPECT_EQ(s.texts.at("watchlist_title"), "Watchlist");
  EXPECT_EQ(s.texts.at("data_source"), "Cached demo data");
  EXPECT_EQ(s.texts.at("demo_notice"), "Displaying cached demo data, chosen in Settings.");
  EXPECT_EQ(s.texts.at("chip_mode"), "Change + %");
  expect_demo_figures(s);
  expect_rows_in_order(s);
  // The title starts at the page's leading padding (16 points).
  EXPECT_NEAR(s.frames.at("watchlist_title").x, 16, 1);
  // Wide: a row spans the page less its padding; the page is the window less the sidebar.
  EXPECT_LT(s.page_width, s.root_width - 200);
  EXPECT_NEAR(s.frames.at("wl_row:SPY").width, s.page_width - 32, 24);
  // The price column sits at the row's trailing edge, inside its 12-point padding.
  const Frame& row = s.frames.at("wl_row:SPY");
  const Frame& price = s.frames.at("wl_price:SPY");
  EXPECT_NEAR(price.x + price.width, row.x + row.width, 2);
  EXPECT_GT(price.x, row.x + row.width / 2);
  EXPECT_FALSE(s.dark);
  EXPECT_FALSE(is_dark(s.pixels.at(s.pixels.width - 20, s.pixels.height - 20)));
}

TEST(AppWindow, FrenchDarkCompactWatchlist) {
  const Seen s =
      run_app_once({true, "watchlist_fr_dark_compact.png", "fr", "dark", "420x760", "watchlist"},
                   watchlist_ids());
  ASSERT_TRUE(s.finished);
  EXPECT_EQ(s.texts.at("watchlist_title"), "Suivi");
  EXPECT_EQ(s.texts.at("data_source"), "Données de démonstration en cache");
  EXPECT_EQ(s.texts.at("chip_mode"), "Variation + %");
  expect_demo_figures(s);
  expect_rows_in_order(s);
  EXPECT_LE(s.frames.at("wl_row:SPY").width, 420);
  EXPECT_TRUE(s.dark);
  EXPECT_TRUE(is_dark(s.pixels.at(s.pixels.width - 10, s.pixels.height - 10)));
}

TEST(AppWindow, ArabicWatchlistIsMirrored) {
  const Seen s =
      run_app_once({true, "watchlist_ar_light_wide.png", "ar", "light", "1200x800", "watchlist"},
                   watchlist_ids());
  ASSERT_TRUE(s.finished);
  EXPECT_EQ(s.texts.at("watchlist_title"), "المتابعة");
  EXPECT_EQ(s.texts.at("chip_mode"), "التغير + ٪");
  // Figures keep their Latin digits whatever the locale.
  expect_demo_figures(s);
  // Right to left: the title ends at the page's trailing padding, on the right.
  const Frame& title = s.frames.at("watchlist_title");
  EXPECT_NEAR(title.x + title.width, s.page_width - 16, 1);
}

TEST(AppWindow, ChineseDarkWideWatchlist) {
  const Seen s =
      run_app_once({true, "watchlist_zh_dark_wide.png", "zh-CN", "dark", "1200x800", "watchlist"},
                   watchlist_ids());
  ASSERT_TRUE(s.finished);
  EXPECT_EQ(s.texts.at("watchlist_title"), "自选");
  EXPECT_EQ(s.texts.at("chip_mode"), "涨跌额 + %");
  expect_demo_figures(s);
  EXPECT_TRUE(s.dark);
}

// Live data with no way out (every request goes to a proxy that refuses connections): each load
// ends failed, the rows show the pending price and the tiles their dashes, and nothing waits.
TEST(AppWindow, LiveLoadsWithoutANetworkEndFailedAndNothingHangs) {
  lumo::testing::ScopedEnv proxy{{"http_proxy", "http://127.0.0.1:9"},
                                 {"https_proxy", "http://127.0.0.1:9"},
                                 {"HTTPS_PROXY", "http://127.0.0.1:9"},
                                 {"ALL_PROXY", "http://127.0.0.1:9"},
                                 {"no_proxy", std::nullopt},
                                 {"NO_PROXY", std::nullopt}};
  const Seen s =
      run_app_once({false, "watchlist_live_offline.png", "en", "light", "960x640", "watchlist"},
                   watchlist_ids());
  ASSERT_TRUE(s.finished);
  EXPECT_EQ(s.failed, kDefaultSymbols.size());
  EXPECT_EQ(s.texts.at("data_source"), "Live data");
  EXPECT_FALSE(s.texts.contains("demo_notice"));
  EXPECT_EQ(s.texts.at("breadth_up"), "\u2014");
  EXPECT_EQ(s.texts.at("wl_price:SPY"), "\u2026");
  EXPECT_EQ(s.texts.at("wl_chg:SPY"), "");
}

std::vector<std::string> manage_ids() {
  std::vector<std::string> ids{"sym_rows",   "sym_field",  "sym_add",     "preset_picker",
                               "preset_add", "sym_status", "demo_notice", "nav"};
  for (const std::string& s : kDefaultSymbols) {
    ids.push_back(lumo::pieces::scoped_key(lumo::core::KeyedIdDeclaration{"sym_row"}, s).text);
  }
  return ids;
}

void expect_manage(const Seen& s) {
  ASSERT_TRUE(s.finished);
  EXPECT_EQ(s.texts.at("sym_status"), "");
  EXPECT_TRUE(s.frames.contains("sym_rows"));
  EXPECT_TRUE(s.frames.contains("sym_field"));
  // The add button sits below the field, the status line below everything.
  EXPECT_GT(s.frames.at("sym_add").y, s.frames.at("sym_field").y);
  EXPECT_GT(s.frames.at("sym_status").y, s.frames.at("preset_add").y);
  EXPECT_GT(s.frames.at("sym_field").y, s.frames.at("sym_rows").y);
}

TEST(AppWindow, ManagePageEnglishLightWide) {
  const Seen s = run_app_once(
      {true, "manage_en_light_wide.png", "en", "light", "1200x1000", "manage"}, manage_ids());
  expect_manage(s);
  EXPECT_EQ(s.texts.at("sym_add"), "Add");
  EXPECT_EQ(s.texts.at("preset_add"), "Add selected");
}

TEST(AppWindow, ManagePageArabicDarkCompact) {
  const Seen s = run_app_once(
      {true, "manage_ar_dark_compact.png", "ar", "dark", "420x1000", "manage"}, manage_ids());
  expect_manage(s);
  EXPECT_EQ(s.texts.at("sym_add"), "إضافة");
  const Frame& add = s.frames.at("sym_add");
  // Right to left: the button hugs the right side of its card.
  EXPECT_GT(add.x, s.root_width / 2);
}

TEST(AppWindow, ManagePageFrenchLightCompact) {
  const Seen s = run_app_once(
      {true, "manage_fr_light_compact.png", "fr", "light", "420x1000", "manage"}, manage_ids());
  expect_manage(s);
  EXPECT_EQ(s.texts.at("preset_add"), "Ajouter la sélection");
}

TEST(AppWindow, ManagePageChineseDarkWide) {
  const Seen s = run_app_once(
      {true, "manage_zh_dark_wide.png", "zh-CN", "dark", "1200x1000", "manage"}, manage_ids());
  expect_manage(s);
  EXPECT_EQ(s.texts.at("sym_add"), "添加");
}

// The root view driven through stages: each waits until its condition has held for three polls
// in a row (the window has drawn the change), then acts; a stage that is never ready fails the
// case after 30 seconds, and the application quits after the last stage.
struct Stage {
  std::function<bool()> ready;
  std::function<void()> act;
};

void quit_app() {
  GtkWindow* window = lumo::gtk::main_window();
  g_action_group_activate_action(G_ACTION_GROUP(gtk_window_get_application(window)), "quit",
                                 nullptr);
}

GtkWidget* widget_of(const std::string& id);
std::string raw_text(const std::string& id);
std::string describe_widgets() {
  std::string out;
  for (const char* id : {"breadth_donut", "performance_chart", "wl_row:TLT", "detail_price",
                         "price_chart", "nav_menu", "wl_row:SPY"}) {
    GtkWidget* w = widget_of(id);
    out += lumo::format(
        "{}={} ", id,
        w == nullptr ? std::string("absent")
                     : lumo::format("{}x{}{}", gtk_widget_get_width(w), gtk_widget_get_height(w),
                                    gtk_widget_get_mapped(w) ? "" : " unmapped"));
  }
  return out + lumo::format("settled={} route={} name={}", quotes_settled(),
                            lumo::core::nav::current_route().value_or("(none)"),
                            raw_text("detail_name"));
}

void drive(std::shared_ptr<std::vector<Stage>> stages, std::size_t at, int held, int polls) {
  lumo::gtk::post_main_timeout(100, [stages, at, held, polls] {
    if (at == stages->size()) {
      seen().finished = true;
      quit_app();
      return;
    }
    const int now_held = (*stages)[at].ready() ? held + 1 : 0;
    if (now_held < 3) {
      if (polls > 300) {
        ADD_FAILURE() << "stage " << at << " never became ready: " << describe_widgets();
        quit_app();
        return;
      }
      drive(stages, at, now_held, polls + 1);
      return;
    }
    (*stages)[at].act();
    drive(stages, at + 1, 0, 0);
  });
}

// Runs the stages in the real root view. `saved` is written to the preference file first, as a
// previous run would have left it.
void run_stages(const Run& run, std::vector<Stage> stages,
                const std::vector<std::pair<std::string, std::string>>& saved = {},
                std::optional<std::string> deeplink = std::nullopt) {
  lumo::testing::TempDir prefs("tickora-window");
  lumo::testing::ScopedEnv env{
      {"LUMO_APP_ID", "dev.tickora.WindowTest.p" + std::to_string(::getpid())},
      {"LUMO_PREFS_DIR", prefs.path().string()},
      {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
      {"LUMO_GRESOURCE", std::nullopt},
      {"TICKORA_DEMO", "1"},
      {"TICKORA_MOCK", std::nullopt},
      {"LUMO_REDUCE_MOTION", "1"},
      {"LUMO_LOCALE", run.locale},
      {"LUMO_THEME", run.theme},
      {"LUMO_WINDOW",
       run.window != nullptr ? std::optional<std::string>(run.window) : std::nullopt},
      {"LUMO_DEEPLINK", std::move(deeplink)}};
  for (const auto& [key, value] : saved) {
    ASSERT_TRUE(lumo::prefs::file::set(key, value).has_value()) << key;
  }
  lumo::WindowSpec spec = app_spec();
  auto shared = std::make_shared<std::vector<Stage>>(std::move(stages));
  lumo::run_app(std::move(spec), [shared](lumo::core::NodeId root) {
    lumo::pieces::build_boxed(root_view(), root);
    drive(shared, 0, 0, 0);
  });
}

// The GTK widget that draws the node with this element id (a decorated piece's own widget).
GtkWidget* widget_of(const std::string& id) {
  std::optional<lumo::core::NodeId> node = lumo::core::tree::find_by_element_id(id);
  if (!node) return nullptr;
  std::optional<lumo::core::NodeId> native = lumo::core::tree::native_node(*node);
  if (!native) return nullptr;
  std::optional<lumo::core::WidgetRef> ref = lumo::core::tree::native_widget(*native);
  return ref ? lumo::gtk::gtk_widget_of(*ref) : nullptr;
}

// A drawn widget's box in the window's pixels; none while it is absent or not yet laid out.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
std::optional<Box> box_of(const std::string& id) {
  GtkWidget* w = widget_of(id);
  if (w == nullptr || gtk_widget_get_width(w) <= 0 || !gtk_widget_get_mapped(w)) {
    return std::nullopt;
  }
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t at;
  if (!gtk_widget_compute_point(w, GTK_WIDGET(lumo::gtk::main_window()), &zero, &at)) {
    return std::nullopt;
  }
  return Box{static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y)),
             gtk_widget_get_width(w), gtk_widget_get_height(w)};
}

// The text of the node, as the label holds it (isolation marks kept).
std::string raw_text(const std::string& id) {
  std::optional<lumo::core::NodeId> node = lumo::core::tree::find_by_element_id(id);
  if (!node) return {};
  auto value = lumo::core::tree::node_value(*node);
  return value ? value->text : std::string();
}

// Pixels of the box with a clear hue (the charts' colours; the cards and texts are grey).
int coloured_pixels(const gtk::WindowPixels& px, Box box) {
  int n = 0;
  for (int y = std::max(0, box.y); y < std::min(px.height, box.y + box.h); ++y) {
    for (int x = std::max(0, box.x); x < std::min(px.width, box.x + box.w); ++x) {
      const gtk::WindowPixels::Rgba p = px.at(x, y);
      if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 60) ++n;
    }
  }
  return n;
}

// Pixels of the box within 14 of the colour.
int pixels_near(const gtk::WindowPixels& px, Box box, int r, int g, int b) {
  int n = 0;
  for (int y = std::max(0, box.y); y < std::min(px.height, box.y + box.h); ++y) {
    for (int x = std::max(0, box.x); x < std::min(px.width, box.x + box.w); ++x) {
      const gtk::WindowPixels::Rgba p = px.at(x, y);
      if (std::abs(p.r - r) <= 14 && std::abs(p.g - g) <= 14 && std::abs(p.b - b) <= 14) ++n;
    }
  }
  return n;
}

// How far the scroll view around the widget with this id is scrolled; -1 without one.
double scroll_offset(const std::string& id) {
  GtkWidget* w = widget_of(id);
  GtkWidget* scroller = w ? gtk_widget_get_ancestor(w, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  if (scroller == nullptr) return -1;
  return gtk_adjustment_get_value(
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller)));
}

// Scrolls the page so that the widget with this id starts near the top of the view.
void scroll_to_top(const std::string& id) {
  GtkWidget* w = widget_of(id);
  ASSERT_NE(w, nullptr);
  GtkWidget* scroller = gtk_widget_get_ancestor(w, GTK_TYPE_SCROLLED_WINDOW);
  ASSERT_NE(scroller, nullptr);
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t at;
  ASSERT_TRUE(gtk_widget_compute_point(w, scroller, &zero, &at));
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  gtk_adjustment_set_value(v, gtk_adjustment_get_value(v) + at.y - 40);
}

gtk::WindowPixels shot(const std::string& png) {
  std::optional<gtk::WindowPixels> pixels =
      lumo::gtk::render_widget(GTK_WIDGET(lumo::gtk::main_window()));
  EXPECT_TRUE(pixels.has_value());
  if (!pixels) return {};
  std::filesystem::create_directories(TICKORA_TEST_PNG_DIR);
  pixels->save_png(std::filesystem::path(TICKORA_TEST_PNG_DIR) / png);
  return std::move(*pixels);
}

// The chip text of a demo document in the default chip mode, isolated left to right in a
// right-to-left layout.
std::string demo_chip(const DemoFigures& f, bool rtl) {
  const double diff = f.price - f.previous_close;
  const std::string text = lumo::format("{}{:.2f} ({:.2f}%)", diff >= 0 ? "+" : "\u2212",
                                        std::fabs(diff), std::fabs(f.pct()));
  return rtl ? "\u2066" + text + "\u2069" : text;
}

struct ChartsCase {
  const char* tag;
  const char* locale;
  const char* theme;
  bool rtl;
};

class RootViewCharts : public ::testing::TestWithParam<ChartsCase> {};

// The watchlist of the real root view draws its breadth donut, a sparkline in every row and the
// performance card; opening a row's symbol selects its sidebar row, whose page shows the demo
// document's figures; the watchlist row brings the watchlist back.
TEST_P(RootViewCharts, WatchlistChartsThenTheSymbolsDetailPageAndBack) {
  const ChartsCase c = GetParam();
  const std::string tag = c.tag;
  std::vector<Stage> stages;
  // 1. The watchlist with its charts.
  stages.push_back(
      {[] {
         return quotes_settled() && box_of("breadth_donut") && box_of("performance_chart") &&
                box_of("wl_row:TLT");
       },
       [c, tag] {
         const gtk::WindowPixels px = shot("charts_watchlist_" + tag + ".png");
         const Box donut = *box_of("breadth_donut");
         EXPECT_EQ(donut.w, 44);
         EXPECT_EQ(donut.h, 44);
         // The donut's advancing and declining arcs in the rise green and fall red.
         EXPECT_GT(pixels_near(px, donut, 52, 199, 89) + pixels_near(px, donut, 255, 59, 48), 80);
         // The donut leads the strip: left of the first tile, or right of it right to left.
         const Box up = *box_of("breadth_up");
         if (c.rtl) {
           EXPECT_GT(donut.x, up.x);
         } else {
           EXPECT_LT(donut.x, up.x);
         }
         // The performance card between the breadth strip and the sort row.
         const Box card = *box_of("performance");
         EXPECT_GT(card.y, donut.y + donut.h);
         EXPECT_GT(box_of("sort_picker")->y, card.y + card.h - 1);
         for (const char* chart : {"performance_chart", "risk_return"}) {
           SCOPED_TRACE(chart);
           EXPECT_GT(coloured_pixels(px, *box_of(chart)), 200);
         }
         // The rows are below the fold: bring the correlation grid to the top.
         scroll_to_top("correlation");
       }});
  // 2. Scrolled: the correlation grid and the rows with their sparklines.
  stages.push_back(
      {[] {
         const std::optional<Box> grid = box_of("correlation");
         return grid && grid->y < 200;
       },
       [c, tag] {
         const gtk::WindowPixels px = shot("charts_rows_" + tag + ".png");
         EXPECT_GT(coloured_pixels(px, *box_of("correlation")), 200);
         int drawn = 0;
         // Every row in view draws a coloured line between its name and its figures.
         for (const std::string& symbol : kDefaultSymbols) {
           SCOPED_TRACE(symbol);
           const Box row = *box_of(lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text);
           if (row.y + row.h > px.height) continue;
           ++drawn;
           const Box price = *box_of(lumo::pieces::scoped_key(watchlist::PRICE_ID, symbol).text);
           const Box chip = *box_of(lumo::pieces::scoped_key(watchlist::CHANGE_ID, symbol).text);
           const int column_lead = std::min(price.x, chip.x);
           const int column_end = std::max(price.x + price.w, chip.x + chip.w);
           // The 84-point sparkline sits 12 points before the figures' column.
           const Box spark = c.rtl ? Box{column_end + 12, row.y, 84, row.h}
                                   : Box{column_lead - 12 - 84, row.y, 84, row.h};
           EXPECT_GT(coloured_pixels(px, spark), 40);
           EXPECT_EQ(raw_text(lumo::pieces::scoped_key(watchlist::CHANGE_ID, symbol).text),
                     demo_chip(demo_figures(symbol), c.rtl));
         }
         EXPECT_GE(drawn, 4);
         // What a row's tap does: the sidebar selects the symbol's own row.
         pages::open_symbol("SPY");
         EXPECT_EQ(lumo::core::nav::current_route(), std::optional<std::string>("SPY"));
       }});
  // 3. The detail page of SPY.
  stages.push_back(
      {[] {
         return box_of("detail_price") && box_of("price_chart") &&
                raw_text("detail_price").find("\u2026") == std::string::npos;
       },
       [c, tag] {
         const gtk::WindowPixels px = shot("charts_detail_" + tag + ".png");
         const DemoFigures f = demo_figures("SPY");
         EXPECT_EQ(raw_text("detail_name"), f.name);
         const std::string price = lumo::format("{:.2f}", f.price);
         EXPECT_EQ(raw_text("detail_price"), c.rtl ? "\u2066" + price + "\u2069" : price);
         // The watchlist's chip in the header, in the store's chip mode.
         EXPECT_EQ(raw_text("detail_chg"), demo_chip(f, c.rtl));
         EXPECT_TRUE(box_of("demo_notice").has_value());
         EXPECT_GT(coloured_pixels(px, *box_of("price_chart")), 300);
         // The watchlist is gone; the page opens at its top.
         EXPECT_EQ(widget_of("wl_row:SPY"), nullptr);
         EXPECT_FALSE(box_of("breadth_donut").has_value());
         EXPECT_EQ(scroll_offset("detail_price"), 0.0);
         // Opening the shown symbol again changes nothing.
         pages::open_symbol("SPY");
         EXPECT_EQ(lumo::core::nav::current_route(), std::optional<std::string>("SPY"));
         EXPECT_TRUE(find_scene()->watchlist_path.get_untracked().empty());
         EXPECT_TRUE(lumo::core::nav::open_route("watchlist"));
       }});
  // 4. Back on the watchlist.
  stages.push_back({[] { return box_of("wl_row:SPY") && widget_of("detail_price") == nullptr; },
                    [] { EXPECT_TRUE(box_of("breadth_donut").has_value()); }});
  run_stages({true, "", c.locale, c.theme, "1100x1000", "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

INSTANTIATE_TEST_SUITE_P(Locales, RootViewCharts,
                         ::testing::Values(ChartsCase{"en_light", "en", "light", false},
                                           ChartsCase{"en_dark", "en", "dark", false},
                                           ChartsCase{"ar_light", "ar", "light", true},
                                           ChartsCase{"ar_dark", "ar", "dark", true}),
                         [](const ::testing::TestParamInfo<ChartsCase>& info) {
                           return std::string(info.param.tag);
                         });

// ---- the shell: tabs in a compact window, the sidebar in a wide one ----------------------------

// The mapped labels under `widget`, depth first (the order they read in).
std::vector<GtkWidget*> labels_under(GtkWidget* widget) {
  std::vector<GtkWidget*> out;
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return out;
  if (GTK_IS_LABEL(widget)) out.push_back(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    std::ranges::move(labels_under(c), std::back_inserter(out));
  }
  return out;
}

std::vector<std::string> texts_of(const std::vector<GtkWidget*>& labels) {
  std::vector<std::string> out;
  for (GtkWidget* label : labels) out.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
  return out;
}

// The first widget of `type` under `widget`, depth first.
GtkWidget* first_of_type(GtkWidget* widget, GType type) {
  if (widget == nullptr) return nullptr;
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = first_of_type(c, type)) return found;
  }
  return nullptr;
}

// The titles of the sidebar's rows, in order.
std::vector<std::string> menu_titles() {
  return texts_of(labels_under(widget_of("nav_menu")));
}
// The tab switcher's titles (the compact layout), in order.
std::vector<GtkWidget*> tab_labels() {
  return labels_under(first_of_type(GTK_WIDGET(lumo::gtk::main_window()), ADW_TYPE_VIEW_SWITCHER));
}

std::string message_text(const char* id) {
  return lumo::l10n::strip_bidi_isolates(pages::message(id).get_untracked());
}

// Clicks a widget through the X server at a fraction of its width, at half its height.
void click_at(XInput& input, GtkWidget* widget, double at_width = 0.5) {
  ASSERT_NE(widget, nullptr);
  input.move_to(widget, gtk_widget_get_width(widget) * at_width,
                gtk_widget_get_height(widget) / 2.0);
  input.click(1);
}

// The sidebar row reading `title`.
GtkWidget* menu_row(const std::string& title) {
  for (GtkWidget* label : labels_under(widget_of("nav_menu"))) {
    if (gtk_label_get_text(GTK_LABEL(label)) == title) return label;
  }
  return nullptr;
}

// A mapped header-bar button with this tooltip.
GtkWidget* header_button(GtkWidget* widget, const std::string& tooltip) {
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return nullptr;
  if (GTK_IS_BUTTON(widget)) {
    const char* tip = gtk_widget_get_tooltip_text(widget);
    if (tip != nullptr && tooltip == tip) return widget;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = header_button(c, tooltip)) return found;
  }
  return nullptr;
}
GtkWidget* add_symbol_button() {
  return header_button(GTK_WIDGET(lumo::gtk::main_window()), message_text("menu_add_symbol"));
}

// Whether the widget with this id lies wholly inside the window.
bool in_view(const std::string& id) {
  const std::optional<Box> box = box_of(id);
  GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
  return box && box->y >= 0 && box->y + box->h <= gtk_widget_get_height(window);
}

// The detail page of `symbol` is on view with its figures loaded.
bool detail_of(const std::string& symbol) {
  return box_of("detail_price").has_value() && raw_text("detail_name") == demo_figures(symbol).name;
}

std::vector<std::string> paths(bool symbols) {
  const std::optional<Scene> scene = find_scene();
  if (!scene) return {"no scene"};
  return (symbols ? scene->symbols_path : scene->watchlist_path).get_untracked();
}

struct ShellCase {
  const char* tag;
  const char* locale;
  const char* theme;
  bool rtl;
};

class RealInputShell : public ::testing::TestWithParam<ShellCase> {};

// A window narrower than 600 points: three tabs over the Scene's route. Real clicks switch tabs;
// a tapped row pushes its symbol on the stack of the tab it was tapped on, once; the view's back
// (Escape) pops it.
TEST_P(RealInputShell, CompactWindowShowsTabsWithTheirStacks) {
  const ShellCase c = GetParam();
  const std::string tag = c.tag;
  gtk_init();
  auto input = std::make_shared<XInput>();
  if (!input->usable()) GTEST_SKIP() << "no XTEST on this display";
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return quotes_settled() && box_of("wl_row:SPY") && tab_labels().size() == 3; },
       [input, tag] {
         (void)shot("shell_tabs_" + tag + ".png");
         for (const char* id : {"tab_watchlist", "tab_symbols", "tab_settings", "watchlist_stack",
                                "symbols_stack", "nav"}) {
           EXPECT_TRUE(lumo::core::tree::find_by_element_id(id).has_value()) << id;
         }
         EXPECT_FALSE(lumo::core::tree::find_by_element_id("nav_menu").has_value());
         EXPECT_EQ(
             texts_of(tab_labels()),
             (std::vector<std::string>{message_text("nav_watchlist"), message_text("nav_symbols"),
                                       message_text("nav_settings")}));
         EXPECT_EQ(add_symbol_button(), nullptr);
         // Each tab's id is on the tab a person clicks: the switcher's button with its title.
         const std::vector<std::string> tab_texts{message_text("nav_watchlist"),
                                                  message_text("nav_symbols"),
                                                  message_text("nav_settings")};
         const char* tab_ids[] = {"tab_watchlist", "tab_symbols", "tab_settings"};
         for (std::size_t i = 0; i < 3; ++i) {
           SCOPED_TRACE(tab_ids[i]);
           GtkWidget* tab = widget_of(tab_ids[i]);
           ASSERT_NE(tab, nullptr);
           EXPECT_TRUE(GTK_IS_BUTTON(tab));
           EXPECT_EQ(texts_of(labels_under(tab)), std::vector<std::string>{tab_texts[i]});
         }
         click_at(*input, widget_of("tab_symbols"));
       }});
  stages.push_back(
      {[] { return find_scene()->route.get_untracked() == "manage" && box_of("sym_row:DIA"); },
       [input, c, tag] {
         (void)shot("shell_tabs_manage_" + tag + ".png");
         // The symbols stack's add button shows with its tab.
         EXPECT_NE(add_symbol_button(), nullptr);
         click_at(*input, widget_of("sym_row:DIA"), c.rtl ? 0.8 : 0.2);
       }});
  stages.push_back(
      {[] { return paths(true) == std::vector<std::string>{"DIA"} && detail_of("DIA"); },
       [input, tag] {
         (void)shot("shell_tabs_symbol_" + tag + ".png");
         EXPECT_TRUE(paths(false).empty());
         // The symbol on top is not pushed a second time; another one goes above.
         pages::open_symbol("DIA");
         EXPECT_EQ(paths(true), std::vector<std::string>{"DIA"});
         EXPECT_EQ(add_symbol_button(), nullptr);
         input->type(GDK_KEY_Escape);
       }});
  stages.push_back({[] { return paths(true).empty() && box_of("sym_field"); },
                    [input] {
                      EXPECT_EQ(widget_of("detail_price"), nullptr);
                      click_at(*input, widget_of("tab_watchlist"));
                    }});
  stages.push_back(
      {[] { return find_scene()->route.get_untracked() == "watchlist" && box_of("wl_row:SPY"); },
       [] { scroll_to_top("wl_row:SPY"); }});
  stages.push_back({[] { return in_view("wl_row:SPY"); },
                    [input] { click_at(*input, widget_of("wl_row:SPY"), 0.3); }});
  stages.push_back(
      {[] { return paths(false) == std::vector<std::string>{"SPY"} && detail_of("SPY"); },
       [] {
         EXPECT_TRUE(paths(true).empty());
         EXPECT_EQ(lumo::core::nav::current_route(), std::optional<std::string>("watchlist/SPY"));
       }});
  run_stages({true, "", c.locale, c.theme, "480x800", "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

// The default window (960 x 640): the sidebar with the title block, the watchlist row, one row per
// tracked symbol in list order, then the symbols and settings rows. A symbol's row shows its
// detail page; a tapped watchlist row selects its symbol's row; the rows follow the list.
TEST_P(RealInputShell, DefaultWindowShowsTheSidebarWithARowPerSymbol) {
  const ShellCase c = GetParam();
  const std::string tag = c.tag;
  gtk_init();
  auto input = std::make_shared<XInput>();
  if (!input->usable()) GTEST_SKIP() << "no XTEST on this display";
  auto rows_with = [](std::vector<std::string> symbols) {
    std::vector<std::string> rows{message_text("nav_watchlist")};
    std::ranges::move(symbols, std::back_inserter(rows));
    rows.push_back(message_text("nav_symbols"));
    rows.push_back(message_text("nav_settings"));
    return rows;
  };
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY") && box_of("app_title"); },
                    [input, c, tag, rows_with] {
                      (void)shot("shell_sidebar_" + tag + ".png");
                      EXPECT_FALSE(
                          lumo::core::tree::find_by_element_id("tab_watchlist").has_value());
                      // The symbol rows read the same in every language.
                      EXPECT_EQ(menu_titles(), rows_with(kDefaultSymbols));
                      // The title block: "Tickora" above the tagline, both at the column's leading
                      // edge.
                      EXPECT_EQ(raw_text("app_title"), "Tickora");
                      std::vector<std::string> side = texts_of(labels_under(widget_of("nav")));
                      auto title = std::ranges::find(side, "Tickora");
                      ASSERT_NE(title, side.end());
                      ASSERT_NE(title + 1, side.end());
                      EXPECT_EQ(*(title + 1), message_text("app_tagline"));
                      const Box name = *box_of("app_title");
                      const Box menu = *box_of("nav_menu");
                      EXPECT_LT(name.y + name.h, menu.y);
                      // The sidebar keeps the page's room: a column of about 300 points beside the
                      // page.
                      EXPECT_GE(menu.w, 200);
                      EXPECT_LE(menu.w, 360);
                      if (c.rtl) {
                        EXPECT_GT(menu.x, 960 / 2);
                      } else {
                        EXPECT_LT(menu.x, 960 / 2);
                      }
                      click_at(*input, menu_row("DIA"));
                    }});
  stages.push_back({[] { return detail_of("DIA"); },
                    [input, tag] {
                      (void)shot("shell_sidebar_symbol_" + tag + ".png");
                      EXPECT_EQ(lumo::core::nav::current_route(),
                                std::optional<std::string>("DIA"));
                      EXPECT_EQ(widget_of("wl_row:SPY"), nullptr);
                      // The selection is saved for the next start.
                      lumo::prefs::file::flush();
                      EXPECT_EQ(lumo::prefs::file::load()["lumo.nav.tickora.page"], "DIA");
                      click_at(*input, menu_row(message_text("nav_watchlist")));
                    }});
  stages.push_back({[] { return box_of("wl_row:SPY") && widget_of("detail_price") == nullptr; },
                    [] { scroll_to_top("wl_row:SPY"); }});
  stages.push_back({[] { return in_view("wl_row:SPY"); },
                    [input] { click_at(*input, widget_of("wl_row:SPY"), 0.3); }});
  stages.push_back({[] { return detail_of("SPY"); },
                    [] {
                      // The sidebar took the symbol: no stack path grew.
                      EXPECT_EQ(lumo::core::nav::current_route(),
                                std::optional<std::string>("SPY"));
                      EXPECT_TRUE(paths(false).empty());
                      EXPECT_TRUE(quotes::add_symbol("QQQ"));
                    }});
  stages.push_back({[] { return std::ranges::contains(menu_titles(), "QQQ"); },
                    [tag, rows_with] {
                      std::vector<std::string> with = kDefaultSymbols;
                      with.emplace_back("QQQ");
                      EXPECT_EQ(menu_titles(), rows_with(with));
                      quotes::remove_symbol("QQQ");
                    }});
  stages.push_back({[] { return !std::ranges::contains(menu_titles(), "QQQ"); },
                    [rows_with] {
                      EXPECT_EQ(menu_titles(), rows_with(kDefaultSymbols));
                      // The shown symbol's page stayed.
                      EXPECT_TRUE(detail_of("SPY"));
                    }});
  run_stages({true, "", c.locale, c.theme, nullptr, "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

INSTANTIATE_TEST_SUITE_P(Looks, RealInputShell,
                         ::testing::Values(ShellCase{"en_light", "en", "light", false},
                                           ShellCase{"en_dark", "en", "dark", false},
                                           ShellCase{"ar_light", "ar", "light", true}),
                         [](const ::testing::TestParamInfo<ShellCase>& info) {
                           return std::string(info.param.tag);
                         });

// A deep link into the settings: the settings entry is shown, and its stack shows the data page
// above its root; back returns to the root and the route follows.
TEST(ShellSettingsRoute, DeepLinkShowsThePageOnTheSettingsStack) {
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY").has_value(); },
                    [] { EXPECT_TRUE(lumo::core::nav::open_route("settings/data")); }});
  stages.push_back(
      {[] { return box_of("refresh_all").has_value(); },
       [] {
         EXPECT_EQ(lumo::core::nav::current_route(), std::optional<std::string>("settings/data"));
         // In the main window's settings entry, not in a window of its own.
         EXPECT_EQ(gtk_widget_get_ancestor(widget_of("refresh_all"), ADW_TYPE_DIALOG), nullptr);
         EXPECT_TRUE(box_of("settings_stack").has_value());
         EXPECT_TRUE(lumo::core::nav::navigate_back());
       }});
  stages.push_back({[] { return !box_of("refresh_all") && box_of("settings_root"); },
                    [] {
                      EXPECT_EQ(lumo::core::nav::current_route(),
                                std::optional<std::string>("settings"));
                    }});
  run_stages({true, "", "en", "light", nullptr, "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

// The application's Preferences: the preferences window shows the native settings panel, its
// pages behind a switcher and its rows with their controls.
TEST(ShellPreferences, OpenShowsTheSettingsPanel) {
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY").has_value(); },
                    [] { EXPECT_TRUE(lumo::settings::open_page("data")); }});
  stages.push_back(
      {[] {
         GtkWidget* field = widget_of("proxy_field");
         return field != nullptr && gtk_widget_get_mapped(field);
       },
       [] {
         GtkWidget* field = widget_of("proxy_field");
         GtkWidget* row = gtk_widget_get_ancestor(field, ADW_TYPE_ACTION_ROW);
         ASSERT_NE(row, nullptr);
         EXPECT_EQ(without_isolates(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row))),
                   message_text("settings_proxy_label"));
         GtkWidget* dialog = gtk_widget_get_ancestor(row, ADW_TYPE_DIALOG);
         ASSERT_NE(dialog, nullptr);
         GtkWidget* stack = gtk_widget_get_ancestor(row, ADW_TYPE_VIEW_STACK);
         ASSERT_NE(stack, nullptr);
         const gtk::WindowPixels px = shot("preferences_panel_en.png");
         // The page reaches the bottom of the window's content: no empty band below.
         GtkWidget* content = gtk_widget_get_ancestor(stack, ADW_TYPE_TOOLBAR_VIEW);
         ASSERT_NE(content, nullptr);
         GtkWidget* main = GTK_WIDGET(lumo::gtk::main_window());
         graphene_rect_t page{}, window{};
         ASSERT_TRUE(gtk_widget_compute_bounds(stack, main, &page));
         ASSERT_TRUE(gtk_widget_compute_bounds(content, main, &window));
         const double page_bottom = page.origin.y + page.size.height;
         const double window_bottom = window.origin.y + window.size.height;
         EXPECT_NEAR(page_bottom, window_bottom, 1.0);
         // Its background runs down to that edge (the sheet draws its rim a few pixels
         // inside its allocation), beside the rows' column and clear of the dialog's
         // rounded corners.
         const int x = static_cast<int>(page.origin.x) + 24;
         const gtk::WindowPixels::Rgba top = px.at(x, static_cast<int>(page.origin.y) + 6);
         for (int y = static_cast<int>(page.origin.y) + 6; y < static_cast<int>(window_bottom) - 8;
              ++y) {
           const gtk::WindowPixels::Rgba p = px.at(x, y);
           ASSERT_TRUE(std::abs(p.r - top.r) <= 3 && std::abs(p.g - top.g) <= 3 &&
                       std::abs(p.b - top.b) <= 3)
               << "at y " << y << " of " << window_bottom;
         }
         lumo::settings::close_preferences_window();
       }});
  stages.push_back({[] { return widget_of("proxy_field") == nullptr; }, [] {}});
  run_stages({true, "", "en", "light", nullptr, "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

// ---- the Symbols menu's "Remove Symbol" --------------------------------------------------------

// The detailed action of the application menu's item reading `label`, through sections and
// submenus.
std::optional<std::string> menu_action(GMenuModel* model, const std::string& label) {
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    gchar* text = nullptr;
    gchar* action = nullptr;
    std::optional<std::string> found;
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &text) &&
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action) &&
        lumo::l10n::strip_bidi_isolates(text) == label) {
      found = action;
    }
    g_free(text);
    g_free(action);
    if (found) return found;
    GMenuLinkIter* links = g_menu_model_iterate_item_links(model, i);
    GMenuModel* child = nullptr;
    while (!found && g_menu_link_iter_get_next(links, nullptr, &child)) {
      found = menu_action(child, label);
      g_object_unref(child);
    }
    g_object_unref(links);
    if (found) return found;
  }
  return std::nullopt;
}

// Chooses "Remove Symbol" in the window's menu bar, as a click on the item does.
void choose_remove_symbol() {
  GtkWidget* bar = gtk::installed_menu_bar();
  ASSERT_NE(bar, nullptr);
  const std::optional<std::string> action =
      menu_action(gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(bar)),
                  message_text("menu_remove_symbol"));
  ASSERT_TRUE(action.has_value());
  EXPECT_TRUE(gtk_widget_activate_action(bar, action->c_str(), nullptr));
}

bool tracked(const std::string& symbol) {
  return std::ranges::contains(quotes::quote_store().symbols.get_untracked(), symbol);
}

// In the tabs, a symbol is on view on top of a tab's stack ("watchlist/SPY", "manage/GC%3DF"):
// "Remove Symbol" removes that symbol; on a tab's own page it removes nothing, also while another
// tab's stack keeps a symbol.
TEST(ShellRemoveSymbol, TabsRemoveTheSymbolOnTopOfTheStack) {
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return quotes_settled() && box_of("wl_row:SPY") && tab_labels().size() == 3; },
       [] { pages::open_symbol("SPY"); }});
  stages.push_back({[] { return detail_of("SPY"); },
                    [] {
                      EXPECT_EQ(lumo::core::nav::current_route(),
                                std::optional<std::string>("watchlist/SPY"));
                      choose_remove_symbol();
                    }});
  stages.push_back({[] { return !tracked("SPY"); },
                    [] {
                      lumo::prefs::file::flush();
                      EXPECT_EQ(lumo::prefs::file::load()["tickora.symbols"],
                                "DIA,GC=F,SI=F,CL=F,TLT");
                      pages::open_symbol("DIA");
                    }});
  stages.push_back({[] { return detail_of("DIA"); },
                    [] {
                      // DIA stays on top of the watchlist's stack while the Symbols tab is
                      // chosen, as a click on the tab does: the hidden stack is not on view.
                      find_scene()->route.set("manage");
                    }});
  stages.push_back(
      {[] { return find_scene()->route.get_untracked() == "manage" && box_of("sym_row:DIA"); },
       [] {
         EXPECT_TRUE(paths(true).empty());
         EXPECT_EQ(paths(false).back(), "DIA");
         EXPECT_EQ(lumo::core::nav::current_route(), std::optional<std::string>("manage"));
         // A page route: nothing is removed, nor is the symbol of the hidden stack.
         choose_remove_symbol();
         EXPECT_EQ(quotes::quote_store().symbols.get_untracked().size(), 5u);
         find_scene()->watchlist_path.set({});
         pages::open_symbol("GC=F");
       }});
  stages.push_back({[] { return detail_of("GC=F"); },
                    [] {
                      EXPECT_EQ(lumo::core::nav::current_route(),
                                std::optional<std::string>("manage/GC%3DF"));
                      choose_remove_symbol();
                    }});
  stages.push_back({[] { return !tracked("GC=F"); },
                    [] {
                      EXPECT_EQ(quotes::quote_store().symbols.get_untracked(),
                                (quotes::SymbolList{"DIA", "SI=F", "CL=F", "TLT"}));
                    }});
  run_stages({true, "", "en", "light", "480x800", "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

// In the sidebar, a symbol is on view through its own row, whose route is the symbol.
TEST(ShellRemoveSymbol, SidebarRemovesTheSelectedSymbolRow) {
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY") && box_of("app_title"); },
                    [] {
                      // The watchlist's own page: nothing is removed.
                      choose_remove_symbol();
                      EXPECT_EQ(quotes::quote_store().symbols.get_untracked(), kDefaultSymbols);
                      pages::open_symbol("GC=F");
                    }});
  stages.push_back({[] { return detail_of("GC=F"); },
                    [] {
                      EXPECT_EQ(lumo::core::nav::current_route(),
                                std::optional<std::string>("GC%3DF"));
                      choose_remove_symbol();
                    }});
  stages.push_back(
      {[] { return !tracked("GC=F") && !std::ranges::contains(menu_titles(), "GC=F"); },
       [] {
         EXPECT_EQ(quotes::quote_store().symbols.get_untracked(),
                   (quotes::SymbolList{"SPY", "DIA", "SI=F", "CL=F", "TLT"}));
       }});
  run_stages({true, "", "en", "light", nullptr, "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

// ---- deep links at launch ---------------------------------------------------------------------

// A symbol's route opens its detail page at launch in the tabs (above the watchlist tab, whose
// stack then reports it) and in the sidebar (its own row). A route naming no tracked symbol, or a
// malformed one, opens nothing: the window shows the watchlist (a pending link, even one that
// matches nothing, keeps the saved tab from being restored).
struct DeepLinkCase {
  const char* tag;
  const char* window;  // LUMO_WINDOW; nullptr: the default window, with the sidebar
  const char* link;
  const char* symbol;  // the detail page on view; nullptr: the watchlist's own page
  const char* route;   // the current route afterwards
};

class ShellDeepLink : public ::testing::TestWithParam<DeepLinkCase> {};

TEST_P(ShellDeepLink, OpensTheSymbolPageAtEverySize) {
  const DeepLinkCase c = GetParam();
  const bool tabs = c.window != nullptr;
  std::vector<Stage> stages;
  stages.push_back(
      {[c, tabs] {
         if (!quotes_settled() || (tabs ? tab_labels().size() != 3 : !box_of("app_title"))) {
           return false;
         }
         return c.symbol != nullptr ? detail_of(c.symbol) && box_of("detail_symbol").has_value()
                                    : box_of("wl_row:SPY").has_value();
       },
       [c, tabs] {
         (void)shot(lumo::format("deeplink_{}.png", c.tag));
         EXPECT_EQ(lumo::core::nav::current_route(), std::optional<std::string>(c.route));
         if (c.symbol != nullptr) {
           EXPECT_EQ(raw_text("detail_name"), demo_figures(c.symbol).name);
           EXPECT_EQ(raw_text("detail_symbol"), c.symbol);
           // The page is the one on view: its header lies inside the window.
           const Box symbol = *box_of("detail_symbol");
           EXPECT_GE(symbol.x, 0);
           EXPECT_LE(symbol.x + symbol.w, gtk_widget_get_width(GTK_WIDGET(gtk::main_window())));
           EXPECT_FALSE(box_of("wl_row:SPY").has_value());
         } else {
           EXPECT_FALSE(box_of("detail_name").has_value());
         }
         if (tabs) {
           EXPECT_EQ(find_scene()->route.get_untracked(), "watchlist");
           EXPECT_EQ(paths(false), c.symbol != nullptr ? std::vector<std::string>{c.symbol}
                                                       : std::vector<std::string>{});
           EXPECT_TRUE(paths(true).empty());
         }
       }});
  // The link opened once: going back shows the watchlist, at both sizes.
  if (c.symbol != nullptr) {
    stages.back().act = [act = stages.back().act] {
      act();
      EXPECT_TRUE(lumo::core::nav::navigate_back() || lumo::core::nav::open_route("watchlist"));
    };
    stages.push_back(
        {[] { return box_of("wl_row:SPY").has_value() && !box_of("detail_name"); }, [] {}});
  }
  // A previous run left the Symbols tab chosen: the link decides where the window opens.
  run_stages({true, "", "en", "light", c.window, "watchlist"}, std::move(stages),
             {{"lumo.nav.tickora.page", "manage"}}, c.link);
  EXPECT_TRUE(seen().finished);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ShellDeepLink,
    ::testing::Values(
        DeepLinkCase{"narrow", "480x800", "DIA", "DIA", "watchlist/DIA"},
        DeepLinkCase{"wide", nullptr, "DIA", "DIA", "DIA"},
        DeepLinkCase{"narrow_encoded", "480x800", "GC%3DF", "GC=F", "watchlist/GC%3DF"},
        DeepLinkCase{"wide_encoded", nullptr, "GC%3DF", "GC=F", "GC%3DF"},
        DeepLinkCase{"narrow_deeper", "480x800", "/DIA/extra/", "DIA", "watchlist/DIA"},
        DeepLinkCase{"narrow_unknown", "480x800", "ZZZZ", nullptr, "watchlist"},
        DeepLinkCase{"wide_unknown", nullptr, "ZZZZ", nullptr, "watchlist"},
        DeepLinkCase{"narrow_lowercase", "480x800", "dia", nullptr, "watchlist"},
        DeepLinkCase{"narrow_malformed", "480x800", "%E2%28%A1", nullptr, "watchlist"},
        DeepLinkCase{"narrow_empty", "480x800", "/?x", nullptr, "watchlist"},
        DeepLinkCase{"wide_empty", nullptr, "//", nullptr, "watchlist"}),
    [](const ::testing::TestParamInfo<DeepLinkCase>& info) { return std::string(info.param.tag); });

// A link opened while the settings tab shows, in a run that has not shown the watchlist yet: the
// symbol's page opens above the watchlist tab, whose stack is built only now and whose saved path
// was empty.
TEST(ShellDeepLink, ALinkFromTheSettingsTabOpensTheWatchlistsStack) {
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("settings_root").has_value(); },
                    [] {
                      EXPECT_TRUE(paths(false).empty());
                      lumo::core::nav::open_deep_link("DIA");
                    }});
  stages.push_back({[] { return detail_of("DIA"); },
                    [] {
                      EXPECT_EQ(find_scene()->route.get_untracked(), "watchlist");
                      EXPECT_EQ(lumo::core::nav::current_route(),
                                std::optional<std::string>("watchlist/DIA"));
                    }});
  run_stages({true, "", "en", "light", "480x800", "watchlist"}, std::move(stages),
             {{"lumo.nav.tickora.page", "settings"}, {"lumo.nav.tickora.watchlist", ""}});
  EXPECT_TRUE(seen().finished);
}

// ---- the standard menus in the window's language ---------------------------------------------

// The labels of the menu bar's entries and submenus, depth first.
void collect_menu_labels(GMenuModel* model, std::vector<std::string>& out) {
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    gchar* text = nullptr;
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &text)) {
      out.push_back(lumo::l10n::strip_bidi_isolates(text));
    }
    g_free(text);
    GMenuLinkIter* links = g_menu_model_iterate_item_links(model, i);
    GMenuModel* child = nullptr;
    while (g_menu_link_iter_get_next(links, nullptr, &child)) {
      collect_menu_labels(child, out);
      g_object_unref(child);
    }
    g_object_unref(links);
  }
}

// In Arabic the framework's standard menus (Edit, View, Help) and the commands they hold read in
// Arabic beside the application's own menu, as the application's texts do.
TEST(ShellMenuBar, StandardMenusReadInTheWindowsLanguage) {
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return gtk::installed_menu_bar() != nullptr && box_of("wl_row:SPY"); },
       [] {
         std::vector<std::string> labels;
         collect_menu_labels(
             gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(gtk::installed_menu_bar())),
             labels);
         for (const char* arabic : {"تحرير", "عرض", "مساعدة", "قص", "حول"}) {
           EXPECT_TRUE(std::ranges::contains(labels, std::string(arabic))) << arabic;
         }
         for (const char* english : {"Edit", "View", "Help", "Cut", "About"}) {
           EXPECT_FALSE(std::ranges::contains(labels, std::string(english))) << english;
         }
         EXPECT_TRUE(std::ranges::contains(labels, message_text("menu_remove_symbol")));
       }});
  run_stages({true, "", "ar", "light", nullptr, "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

// ---- the detail page's header in a narrow window ---------------------------------------------

struct DetailFitCase {
  const char* name;
  const char* window;  // LUMO_WINDOW
  bool narrow;         // below 840 points: the price and the chip go under the name
  bool rows_beside;    // the navigation's rows show beside the page
};

class ShellDetailHeader : public ::testing::TestWithParam<DetailFitCase> {};

// A symbol with a long name opens on the tabs' stack (480 points), beside the rows of the medium
// window (700 points) or of the sidebar (900 points), and its page lies inside the window: its
// header, pickers and charts start and end within the window's width, the chart keeps the page's
// 16-point margin, the page's scroll view is no wider than the window and has nothing to scroll
// sideways. The analysis picker lies inside the page at every width (no row of its own scrolls
// sideways), and the page reaches the window's bottom. Below 840 points the
// price and the chip sit under the name; beside the page, the navigation's rows fill their column.
TEST_P(ShellDetailHeader, FitsTheWindow) {
  const DetailFitCase& c = GetParam();
  static bool narrow = false;
  static bool rows_beside = false;
  narrow = c.narrow;
  rows_beside = c.rows_beside;
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return quotes_settled() && box_of("wl_row:DIA"); }, [] { pages::open_symbol("DIA"); }});
  stages.push_back(
      {[] {
         return detail_of("DIA") && box_of("detail_chg").has_value() &&
                box_of("analysis_picker").has_value();
       },
       [name = std::string(c.name)] {
         (void)shot("detail_fit_" + name + ".png");
         GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
         const int width = gtk_widget_get_width(window);
         auto bounds = [window](GtkWidget* w) {
           graphene_rect_t b{};
           EXPECT_TRUE(gtk_widget_compute_bounds(w, window, &b));
           return b;
         };
         GtkWidget* scroller =
             gtk_widget_get_ancestor(widget_of("detail_price"), GTK_TYPE_SCROLLED_WINDOW);
         ASSERT_NE(scroller, nullptr);
         const graphene_rect_t page = bounds(scroller);
         EXPECT_GT(page.size.width, 400);
         EXPECT_GE(page.origin.x, 0.0);
         EXPECT_LE(page.origin.x + page.size.width, width + 0.5);
         // The page reaches the window's bottom (a tab's stack once stopped at its natural height,
         // leaving a bare band under the page).
         EXPECT_GE(page.origin.y + page.size.height, gtk_widget_get_height(window) - 16.0);
         for (const char* id :
              {"detail_name", "detail_symbol", "detail_price", "detail_chg", "range_picker",
               "price_chart", "overlay_toggle", "range_day", "range_52w"}) {
           SCOPED_TRACE(id);
           ASSERT_NE(widget_of(id), nullptr);
           const graphene_rect_t b = bounds(widget_of(id));
           EXPECT_GE(b.origin.x, page.origin.x - 0.5);
           EXPECT_LE(b.origin.x + b.size.width, page.origin.x + page.size.width + 0.5);
         }
         const graphene_rect_t chart = bounds(widget_of("price_chart"));
         EXPECT_LE(chart.origin.x + chart.size.width, page.origin.x + page.size.width - 16.0 + 0.5);
         GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller));
         EXPECT_LE(gtk_adjustment_get_upper(h), gtk_adjustment_get_page_size(h) + 0.5);

         // The analysis picker fits the page itself, with no row of its own to scroll sideways.
         EXPECT_EQ(gtk_widget_get_ancestor(widget_of("analysis_picker"), GTK_TYPE_SCROLLED_WINDOW),
                   scroller);
         const graphene_rect_t r = bounds(widget_of("analysis_picker"));
         EXPECT_GE(r.origin.x, page.origin.x - 0.5);
         EXPECT_LE(r.origin.x + r.size.width, page.origin.x + page.size.width - 16.0 + 0.5);

         // Beside the page the rows take the column's height below its header: the last row is
         // not cut off while the column goes on.
         if (GtkWidget* menu = widget_of("nav_menu"); menu != nullptr && rows_beside) {
           ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(menu));
           const graphene_rect_t m = bounds(menu);
           EXPECT_GE(m.origin.y + m.size.height, gtk_widget_get_height(window) - 16.0);
           GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(menu));
           EXPECT_LE(gtk_adjustment_get_upper(v), gtk_adjustment_get_page_size(v) + 0.5);
         } else {
           EXPECT_FALSE(rows_beside);
         }
         if (narrow) {
           const Box symbol = *box_of("detail_symbol");
           const Box price = *box_of("detail_price");
           EXPECT_GE(price.y, symbol.y + symbol.h);
           EXPECT_GT(box_of("detail_name")->w, price.w);  // the name has the page's width
         }
         // The page's scroll view brings the analysis row near its top.
         graphene_point_t at;
         const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
         ASSERT_TRUE(gtk_widget_compute_point(widget_of("analysis_picker"), scroller, &zero, &at));
         GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
         gtk_adjustment_set_value(v, gtk_adjustment_get_value(v) + at.y - 40);
       }});
  // The analysis row on view, drawn inside the window.
  stages.push_back({[] { return scroll_offset("detail_price") > 0; },
                    [name = std::string(c.name)] {
                      (void)shot("detail_fit_" + name + "_analysis.png");
                      const Box box = *box_of("analysis_picker");
                      EXPECT_GE(box.x, 0);
                      EXPECT_LE(box.x + box.w,
                                gtk_widget_get_width(GTK_WIDGET(lumo::gtk::main_window())));
                    }});
  run_stages({true, "", "en", "light", c.window, "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

INSTANTIATE_TEST_SUITE_P(Windows, ShellDetailHeader,
                         ::testing::Values(DetailFitCase{"tabs_480", "480x800", true, false},
                                           DetailFitCase{"medium_700", "700x800", true, true},
                                           DetailFitCase{"sidebar_900", "900x800", false, true}),
                         [](const ::testing::TestParamInfo<DetailFitCase>& info) {
                           return std::string(info.param.name);
                         });

// In the default window the header is one line: the name at the start, the price and the chip at
// the page's end.
TEST(ShellDetailHeaderWide, IsOneLineInTheDefaultWindow) {
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY") && box_of("app_title"); },
                    [] { pages::open_symbol("SPY"); }});
  stages.push_back(
      {[] { return detail_of("SPY") && box_of("detail_chg").has_value(); },
       [] {
         GtkWidget* scroller =
             gtk_widget_get_ancestor(widget_of("detail_price"), GTK_TYPE_SCROLLED_WINDOW);
         ASSERT_NE(scroller, nullptr);
         graphene_rect_t name{}, price{}, chip{};
         ASSERT_TRUE(gtk_widget_compute_bounds(widget_of("detail_name"), scroller, &name));
         ASSERT_TRUE(gtk_widget_compute_bounds(widget_of("detail_price"), scroller, &price));
         ASSERT_TRUE(gtk_widget_compute_bounds(widget_of("detail_chg"), scroller, &chip));
         EXPECT_LT(price.origin.y, name.origin.y + name.size.height);
         EXPECT_GT(price.origin.x, name.origin.x + name.size.width);
         // A short name leaves the room between it and the price.
         EXPECT_GT(chip.origin.x + chip.size.width, gtk_widget_get_width(scroller) - 40.0);
       }});
  run_stages({true, "", "en", "light", nullptr, "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

// ---- the detail page's price chart fits its page ------------------------------------------------

// The ink extent of one drawn text in canvas coordinates, through the transforms in force.
struct TextBox {
  std::string text;
  double left = 0, top = 0, right = 0, bottom = 0;
};

std::vector<TextBox> text_boxes(const lumo::core::DrawList& list,
                                const lumo::charts::FontSpec& font) {
  using lumo::core::DrawCommand;
  using Matrix = DrawCommand::Transform;
  // Cairo's order: a transform applies to points before the matrix in force.
  auto apply = [](const Matrix& m, double x, double y) {
    return std::pair{m.xx * x + m.xy * y + m.x0, m.yx * x + m.yy * y + m.y0};
  };
  std::vector<Matrix> saved;
  Matrix now;
  std::vector<TextBox> out;
  for (const DrawCommand& c : list) {
    if (c.get_if<DrawCommand::Save>() != nullptr) saved.push_back(now);
    if (c.get_if<DrawCommand::Restore>() != nullptr && !saved.empty()) {
      now = saved.back();
      saved.pop_back();
    }
    if (const auto* t = c.get_if<Matrix>()) {
      const auto [x0, y0] = apply(now, t->x0, t->y0);
      now = Matrix{now.xx * t->xx + now.xy * t->yx,
                   now.yx * t->xx + now.yy * t->yx,
                   now.xx * t->xy + now.xy * t->yy,
                   now.yx * t->xy + now.yy * t->yy,
                   x0,
                   y0};
    }
    const auto* text = c.get_if<DrawCommand::Text>();
    if (text == nullptr) continue;
    const lumo::charts::TextMetrics m = lumo::charts::measure_text(text->text, font);
    using lumo::core::TextHAlign;
    using lumo::core::TextVAlign;
    const TextHAlign h = text->style.halign;
    const TextVAlign v = text->style.valign;
    const double x = h == TextHAlign::Start    ? text->x
                     : h == TextHAlign::Center ? text->x - m.width / 2
                                               : text->x - m.width;
    const double y = v == TextVAlign::Top      ? text->y
                     : v == TextVAlign::Center ? text->y - m.height / 2
                     : v == TextVAlign::Bottom ? text->y - m.height
                                               : text->y - m.baseline;
    // The ink, not the line box: a label's line may reach past the canvas below its glyphs.
    const double l = x + m.ink_x, t = y + m.ink_y, r = l + m.ink_width, b = t + m.ink_height;
    TextBox box{text->text, 1e9, 1e9, -1e9, -1e9};
    for (const auto& [cx, cy] :
         {std::pair{l, t}, std::pair{r, t}, std::pair{l, b}, std::pair{r, b}}) {
      const auto [px, py] = apply(now, cx, cy);
      box.left = std::min(box.left, px);
      box.right = std::max(box.right, px);
      box.top = std::min(box.top, py);
      box.bottom = std::max(box.bottom, py);
    }
    out.push_back(std::move(box));
  }
  return out;
}

struct ChartFitCase {
  const char* name;
  const char* window;  // LUMO_WINDOW; none: the default 960 x 640
  const char* symbol;
  const char* tracked;  // the saved symbol list
  const char* locale;
  // Whether the page fits the window's width. In a 480-point window the analysis picker's four
  // choices make the detail page wider than the window, which then cuts the page (and its charts)
  // on one side; there only the charts' own allocations are checked.
  bool page_fits = true;
};

// The chart's texts as drawn at its allocated size, each inside the chart; the rightmost reaches to
// within 16 points of its right edge (no wide empty band beyond the value axis's title).
std::vector<TextBox> expect_texts_inside(GtkWidget* chart, const lumo::charts::ChartDescription& d,
                                         const std::string& title) {
  const double w = gtk_widget_get_width(chart), h = gtk_widget_get_height(chart);
  lumo::core::DrawList list;
  lumo::charts::chart_draw_static(d, d.interactions, list, false, w, h);
  std::vector<TextBox> texts = text_boxes(list, d.font());
  EXPECT_GE(texts.size(), 4u);
  bool titled = false;
  double rightmost = 0;
  for (const TextBox& t : texts) {
    SCOPED_TRACE(t.text);
    titled = titled || t.text == title;
    rightmost = std::max(rightmost, t.right);
    EXPECT_GE(t.left, 0.0);
    EXPECT_LE(t.right, w);
    EXPECT_GE(t.top, 0.0);
    EXPECT_LE(t.bottom, h);
  }
  EXPECT_TRUE(titled) << title;
  EXPECT_GT(rightmost, w - 16);
  return texts;
}

// The window's pixels of a chart in view: its last three columns are the page's background, and
// its labels' ink reaches to within a few points of where its texts end.
void expect_ink_inside(const gtk::WindowPixels& px, const Box& box,
                       const std::vector<TextBox>& texts) {
  double rightmost = 0;
  for (const TextBox& t : texts) rightmost = std::max(rightmost, t.right);
  const gtk::WindowPixels::Rgba ground = px.at(box.x + box.w - 1, box.y + 1);
  auto ink = [&](int x, int y) {
    const gtk::WindowPixels::Rgba p = px.at(x, y);
    return std::abs(p.r - ground.r) + std::abs(p.g - ground.g) + std::abs(p.b - ground.b) > 60;
  };
  int edge_ink = 0, label_ink = 0;
  for (int y = box.y; y < box.y + box.h; ++y) {
    for (int x = box.x + box.w - 3; x < box.x + box.w; ++x) edge_ink += ink(x, y) ? 1 : 0;
    for (int x = box.x + static_cast<int>(rightmost) - 10; x < box.x + static_cast<int>(rightmost);
         ++x) {
      label_ink += ink(x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(edge_ink, 0);
  EXPECT_GT(label_ink, 10);
}

class ShellDetailChart : public ::testing::TestWithParam<ChartFitCase> {};

// On a symbol's detail page the price chart lies inside the page's 16-point content margin, and
// at every range every text that it and the drawdown chart draw (the value labels on the right
// with the rotated title, the month labels, the first of them where the plot starts) lies inside
// its chart: in the draw list at the chart's size, and in the window's pixels, where the chart's
// last columns stay bare while its labels have ink left of them. BTC-USD's six-digit prices have
// the widest labels of the demo data.
TEST_P(ShellDetailChart, LabelsAndTitleFitThePage) {
  const ChartFitCase& c = GetParam();
  static std::string symbol;
  symbol = c.symbol;
  static std::vector<TextBox> price_texts, drawdown_texts;
  auto price = [] {
    return charts::price_chart_description(quotes::quote_resource(symbol).state,
                                           find_scene()->range, quotes::quote_store().overlay,
                                           lumo::charts::ReadOutSignal::create(std::nullopt));
  };
  auto drawdown = [] {
    return charts::drawdown_description(quotes::quote_resource(symbol).state, find_scene()->range);
  };
  std::vector<Stage> stages;
  stages.push_back({[] {
                      return quotes_settled() &&
                             box_of(lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text);
                    },
                    [] { pages::open_symbol(symbol); }});
  stages.push_back(
      {[] { return detail_of(symbol) && box_of("price_chart").has_value(); },
       [fits = c.page_fits] {
         if (!fits) return;
         GtkWidget* chart = widget_of("price_chart");
         GtkWidget* scroller = gtk_widget_get_ancestor(chart, GTK_TYPE_SCROLLED_WINDOW);
         ASSERT_NE(scroller, nullptr);
         graphene_rect_t b{};
         ASSERT_TRUE(gtk_widget_compute_bounds(chart, scroller, &b));
         EXPECT_GE(b.origin.x, 16.0 - 0.5);
         EXPECT_LE(b.origin.x + b.size.width, gtk_widget_get_width(scroller) - 16.0 + 0.5);
       }});
  // Every range, ending on "1Y"; a picture of the page at each.
  for (const std::uint32_t range : {0u, 1u, 2u, 4u, 3u}) {
    stages.push_back({[] { return true; }, [range] { find_scene()->range.set(range); }});
    stages.push_back(
        {[] { return box_of("price_chart") && box_of("analysis_drawdown"); },
         [range, price, drawdown, name = std::string(c.name)] {
           SCOPED_TRACE(::testing::Message() << "range " << range);
           (void)shot(lumo::format("detail_{}_range{}.png", name, range));
           {
             SCOPED_TRACE("price chart");
             price_texts =
                 expect_texts_inside(widget_of("price_chart"), price(),
                                     lumo::l10n_ui::Text::message("axis_price").resolve());
           }
           SCOPED_TRACE("drawdown chart");
           GtkWidget* chart = widget_of("analysis_drawdown");
           EXPECT_EQ(gtk_widget_get_height(chart), 200);
           drawdown_texts = expect_texts_inside(
               chart, drawdown(), lumo::l10n_ui::Text::message("analysis_drawdown").resolve());
         }});
  }
  if (c.page_fits) {
    stages.push_back({[] { return true; }, [] { scroll_to_top("price_chart"); }});
    stages.push_back({[] { return in_view("price_chart"); },
                      [name = std::string(c.name)] {
                        const gtk::WindowPixels px = shot("detail_chart_" + name + ".png");
                        expect_ink_inside(px, *box_of("price_chart"), price_texts);
                      }});
    stages.push_back({[] { return true; }, [] { scroll_to_top("analysis_drawdown"); }});
    stages.push_back({[] { return in_view("analysis_drawdown"); },
                      [name = std::string(c.name)] {
                        const gtk::WindowPixels px = shot("detail_drawdown_" + name + ".png");
                        expect_ink_inside(px, *box_of("analysis_drawdown"), drawdown_texts);
                      }});
  }
  run_stages({true, "", c.locale, "light", c.window, "watchlist"}, std::move(stages),
             {{"tickora.symbols", c.tracked}});
  EXPECT_TRUE(seen().finished);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ShellDetailChart,
    ::testing::Values(ChartFitCase{"default_btc", nullptr, "BTC-USD", "SPY,BTC-USD", "en"},
                      ChartFitCase{"default_spy", nullptr, "SPY", "SPY,DIA", "en"},
                      ChartFitCase{"narrow_btc", "480x800", "BTC-USD", "SPY,BTC-USD", "en", false},
                      ChartFitCase{"default_btc_ar", nullptr, "BTC-USD", "SPY,BTC-USD", "ar"},
                      ChartFitCase{"narrow_spy_ar", "480x800", "SPY", "SPY,DIA", "ar", false}),
    [](const ::testing::TestParamInfo<ChartFitCase>& info) {
      return std::string(info.param.name);
    });

struct RestartCase {
  const char* name;
  const char* window;
  std::vector<std::pair<std::string, std::string>> saved;
  std::function<bool()> shown;
};

class ShellRestart : public ::testing::TestWithParam<RestartCase> {};

// A start with the routes a previous run saved shows the page that run ended on.
TEST_P(ShellRestart, ShowsTheSavedPage) {
  const RestartCase& c = GetParam();
  std::vector<Stage> stages;
  stages.push_back({[shown = c.shown] { return quotes_settled() && shown(); }, [] {}});
  run_stages({true, "", "en", "light", c.window, "watchlist"}, std::move(stages), c.saved);
  EXPECT_TRUE(seen().finished);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ShellRestart,
    ::testing::Values(
        RestartCase{
            "sidebar",
            nullptr,
            {{"lumo.nav.tickora.page", "GC=F"}},
            // The route writes the symbol's "=" percent-encoded.
            [] { return detail_of("GC=F") && lumo::core::nav::current_route() == "GC%3DF"; }},
        RestartCase{"tabs",
                    "480x800",
                    {{"lumo.nav.tickora.page", "manage"}, {"lumo.nav.tickora.symbols", "TLT"}},
                    [] {
                      return detail_of("TLT") && paths(true) == std::vector<std::string>{"TLT"} &&
                             find_scene()->route.get_untracked() == "manage";
                    }},
        // Both layouts keep the page under one key: the page a wide window ended on opens at a
        // phone's width, and the other way round; a symbol's row, which the tabs lack, opens
        // above the Watchlist tab there and stays the saved page.
        RestartCase{"tabs_after_sidebar",
                    "480x800",
                    {{"lumo.nav.tickora.page", "settings"}},
                    [] {
                      return box_of("settings_root").has_value() &&
                             find_scene()->route.get_untracked() == "settings";
                    }},
        RestartCase{"sidebar_after_tabs",
                    nullptr,
                    {{"lumo.nav.tickora.page", "manage"}},
                    [] {
                      return box_of("sym_field").has_value() &&
                             lumo::core::nav::current_route() == "manage";
                    }},
        RestartCase{"tabs_after_a_symbols_row",
                    "480x800",
                    {{"lumo.nav.tickora.page", "GC=F"}},
                    [] {
                      return detail_of("GC=F") &&
                             paths(false) == std::vector<std::string>{"GC=F"} &&
                             find_scene()->route.get_untracked() == "watchlist" &&
                             lumo::prefs::file::get("lumo.nav.tickora.page") == "GC=F";
                    }},
        // A symbol opened above the Watchlist tab is the page a wide window opens on.
        RestartCase{"sidebar_after_a_symbol_above_its_tab",
                    nullptr,
                    {{"lumo.nav.tickora.page", "TLT"}, {"lumo.nav.tickora.watchlist", "TLT"}},
                    [] { return detail_of("TLT") && lumo::core::nav::current_route() == "TLT"; }}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// ---- figures and pickers at 480 points ---------------------------------------------------------

// The label a figure's id names: the label itself, or the first label inside it (the chip).
GtkLabel* label_in(GtkWidget* widget) {
  GtkWidget* found = first_of_type(widget, GTK_TYPE_LABEL);
  return found != nullptr ? GTK_LABEL(found) : nullptr;
}

// How the label shows its text at its allocated width: its lines, whether it is cut short, and
// whether its text's width fits the label.
struct Shown {
  int lines = 0;
  bool ellipsized = false;
  bool fits = false;
};
Shown shown_text_of(GtkLabel* label) {
  PangoLayout* layout = gtk_label_get_layout(label);
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  return {pango_layout_get_line_count(layout), pango_layout_is_ellipsized(layout) != FALSE,
          logical.width <= gtk_widget_get_width(GTK_WIDGET(label)) + 1};
}

class NarrowWatchlist : public ::testing::TestWithParam<const char*> {};

// At 480 points every row keeps its price and its chip whole on one line (DIA's price once read
// "443." over "83", its chip took four lines): the company's name is what gives way. The figures
// stay inside their row.
TEST_P(NarrowWatchlist, EveryFigureOfEveryRowIsOneLine) {
  static std::string locale;
  locale = GetParam();
  auto ids = [](const std::string& symbol) {
    return std::array{lumo::pieces::scoped_key(watchlist::PRICE_ID, symbol).text,
                      lumo::pieces::scoped_key(watchlist::CHANGE_ID, symbol).text};
  };
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY"); },
                    [] { scroll_to_top("wl_row:SPY"); }});
  stages.push_back(
      {[ids] {
         if (!quotes_settled() || !in_view("wl_row:SPY")) return false;
         for (const std::string& symbol : quotes::quote_store().symbols.get_untracked()) {
           for (const std::string& id : ids(symbol)) {
             GtkLabel* label = box_of(id) ? label_in(widget_of(id)) : nullptr;
             if (label == nullptr || std::string(gtk_label_get_text(label)).empty()) return false;
           }
         }
         return true;
       },
       [ids] {
         (void)shot("narrow_figures_" + locale + ".png");
         const std::vector<std::string> symbols = quotes::quote_store().symbols.get_untracked();
         EXPECT_GE(symbols.size(), 4u);
         for (const std::string& symbol : symbols) {
           const Box row = *box_of(lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text);
           for (const std::string& id : ids(symbol)) {
             GtkLabel* label = label_in(widget_of(id));
             const std::string text = gtk_label_get_text(label);
             SCOPED_TRACE(id + " \"" + text + "\"");
             const Shown shown = shown_text_of(label);
             EXPECT_EQ(shown.lines, 1);
             EXPECT_FALSE(shown.ellipsized);
             EXPECT_TRUE(shown.fits);
             const Box box = *box_of(id);
             EXPECT_GE(box.x, row.x);
             EXPECT_LE(box.x + box.w, row.x + row.w);
           }
         }
       }});
  run_stages({true, "", locale.c_str(), "light", "480x800", "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

INSTANTIATE_TEST_SUITE_P(Locales, NarrowWatchlist, ::testing::Values("en", "ar", "fr"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// The buttons of a segmented picker, in order.
std::vector<GtkWidget*> segments_of(GtkWidget* picker) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(picker); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_TOGGLE_BUTTON(c)) out.push_back(c);
  }
  return out;
}

class NarrowAnalysisPicker : public ::testing::TestWithParam<const char*> {};

// At 480 points the analysis picker's four segments lie inside the page under their title,
// with no row to scroll sideways: where the page is narrower than the picker, a segment's text
// goes on further lines, whole.
TEST_P(NarrowAnalysisPicker, FourSegmentsFitThePage) {
  static std::string locale;
  locale = GetParam();
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return quotes_settled() && box_of("wl_row:DIA"); }, [] { pages::open_symbol("DIA"); }});
  stages.push_back({[] { return detail_of("DIA") && box_of("analysis_picker").has_value(); },
                    [] { scroll_to_top("analysis_picker"); }});
  stages.push_back({[] { return in_view("analysis_picker"); },
                    [] {
                      (void)shot("narrow_analysis_" + locale + ".png");
                      GtkWidget* picker = widget_of("analysis_picker");
                      GtkWidget* page = gtk_widget_get_ancestor(widget_of("detail_price"),
                                                                GTK_TYPE_SCROLLED_WINDOW);
                      ASSERT_NE(page, nullptr);
                      // No scroll view of its own between the picker and the page.
                      EXPECT_EQ(gtk_widget_get_ancestor(picker, GTK_TYPE_SCROLLED_WINDOW), page);
                      graphene_rect_t b{};
                      ASSERT_TRUE(gtk_widget_compute_bounds(picker, page, &b));
                      EXPECT_GE(b.origin.x, 16.0 - 0.5);
                      EXPECT_LE(b.origin.x + b.size.width, gtk_widget_get_width(page) - 16.0 + 0.5);
                      const std::vector<GtkWidget*> segments = segments_of(picker);
                      ASSERT_EQ(segments.size(), 4u);
                      for (GtkWidget* segment : segments) {
                        GtkLabel* label = label_in(segment);
                        ASSERT_NE(label, nullptr);
                        SCOPED_TRACE(gtk_label_get_text(label));
                        const Shown shown = shown_text_of(label);
                        EXPECT_FALSE(shown.ellipsized);
                        EXPECT_TRUE(shown.fits);
                        graphene_rect_t sb{};
                        ASSERT_TRUE(gtk_widget_compute_bounds(segment, page, &sb));
                        EXPECT_LE(sb.origin.x + sb.size.width, b.origin.x + b.size.width + 0.5);
                      }
                    }});
  run_stages({true, "", locale.c_str(), "light", "480x800", "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

INSTANTIATE_TEST_SUITE_P(Locales, NarrowAnalysisPicker, ::testing::Values("en", "fr", "ar"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// ---- the analysis row stays under the pointer --------------------------------------------------

// A mapped menu popover in the main window (a context menu that is open).
GtkWidget* open_menu(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  if (GTK_IS_POPOVER_MENU(widget) && gtk_widget_get_mapped(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = open_menu(c)) return found;
  }
  return nullptr;
}
GtkWidget* open_menu() {
  return open_menu(GTK_WIDGET(lumo::gtk::main_window()));
}

// A right click on an analysis segment opens the page's menu where the page is: nothing scrolls
// (the page once jumped about 220 points up). Then each analysis chosen with a click leaves the
// picker where it was, the panel keeping one height, so the next click lands on a segment again.
TEST(RealInputAnalysisRow, MenuAndChoicesLeaveThePickerUnderThePointer) {
  gtk_init();
  auto input = std::make_shared<XInput>();
  if (!input->usable()) GTEST_SKIP() << "no XTEST on this display";
  struct Before {
    double offset = 0;
    int picker_y = 0;
  };
  auto before = std::make_shared<Before>();
  auto segment = [](std::size_t i) { return segments_of(widget_of("analysis_picker")).at(i); };
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return quotes_settled() && box_of("wl_row:SPY"); }, [] { pages::open_symbol("SPY"); }});
  stages.push_back({[] { return detail_of("SPY") && box_of("analysis_picker").has_value(); },
                    [] {
                      scroll_to_top("analysis_picker");
                      // The picker a third of the way down the window: room above it to jump.
                      GtkWidget* page = gtk_widget_get_ancestor(widget_of("detail_price"),
                                                                GTK_TYPE_SCROLLED_WINDOW);
                      GtkAdjustment* v =
                          gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(page));
                      gtk_adjustment_set_value(v, gtk_adjustment_get_value(v) - 160);
                    }});
  stages.push_back(
      {[] { return in_view("analysis_picker") && scroll_offset("detail_price") > 100; },
       [input, before, segment] {
         before->offset = scroll_offset("detail_price");
         before->picker_y = box_of("analysis_picker")->y;
         GtkWidget* monthly = segment(2);
         input->move_to(monthly, gtk_widget_get_width(monthly) / 2.0,
                        gtk_widget_get_height(monthly) / 2.0);
         input->click(3);
       }});
  stages.push_back({[] { return open_menu() != nullptr; },
                    [input, before] {
                      (void)shot("analysis_context_menu.png");
                      EXPECT_NEAR(scroll_offset("detail_price"), before->offset, 1.0);
                      EXPECT_NEAR(box_of("analysis_picker")->y, before->picker_y, 1);
                      input->type(GDK_KEY_Escape);
                    }});
  stages.push_back({[] { return open_menu() == nullptr; },
                    [before] { EXPECT_NEAR(scroll_offset("detail_price"), before->offset, 1.0); }});
  const std::array<const char*, 4> panels{"analysis_drawdown", "analysis_returns",
                                          "analysis_monthly", "analysis_profile"};
  for (const std::size_t i : {2u, 1u, 3u, 0u, 2u}) {
    stages.push_back({[] { return true; }, [input, segment, i] { click_at(*input, segment(i)); }});
    stages.push_back({[id = panels[i]] { return box_of(id).has_value(); },
                      [before, i] {
                        SCOPED_TRACE(i);
                        EXPECT_NEAR(box_of("analysis_picker")->y, before->picker_y, 1);
                        EXPECT_NEAR(box_of("analysis_panel")->h, charts::ANALYSIS_HEIGHT, 1);
                      }});
  }
  run_stages({true, "", "en", "light", "1280x800", "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

// ---- the load error ---------------------------------------------------------------------------

// A symbol whose load fails: one sentence in the window's language, then the load's own text
// once, with no English lead-in ("Could not load: QQQ: ...").
TEST(ShellLoadError, OneSentenceInTheLanguageThenTheDetailOnce) {
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return box_of("wl_row:SPY").has_value(); }, [] { pages::open_symbol("QQQ"); }});
  stages.push_back({[] { return box_of("detail_error") && box_of("detail_error_detail"); },
                    [] {
                      EXPECT_EQ(without_isolates(raw_text("detail_error")),
                                "Impossible de charger les cours de QQQ.");
                      EXPECT_EQ(without_isolates(raw_text("detail_error_detail")),
                                "QQQ: no demo data is bundled for this symbol");
                    }});
  run_stages({true, "", "fr", "light", nullptr, "watchlist"}, std::move(stages),
             {{"tickora.symbols", "SPY,QQQ"}});
  EXPECT_TRUE(seen().finished);
}

// ---- a language chosen while the program runs --------------------------------------------------

// The accelerator labels of the menu bar's items (GTK writes them in its own language).
std::vector<std::string> accel_labels(GtkWidget* widget) {
  std::vector<std::string> out;
  if (widget == nullptr) return out;
  if (GTK_IS_LABEL(widget) && std::string_view(gtk_widget_get_css_name(widget)) == "accelerator") {
    out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    std::ranges::move(accel_labels(c), std::back_inserter(out));
  }
  return out;
}
bool any_contains(const std::vector<std::string>& texts, std::string_view part) {
  return std::ranges::any_of(texts, [part](const std::string& t) { return t.contains(part); });
}

// The difference between a widget's width and the natural width it asks for now.
int width_beyond_natural(GtkWidget* widget) {
  int natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
  return gtk_widget_get_width(widget) - natural;
}

// French, then English chosen while the program runs: the menu bar's accelerator labels, the
// header's sidebar button and the settings' controls take the new language's texts and sizes
// (the theme picker once kept French widths, leaving a gap; the language button the width of
// "Français").
TEST(ShellLanguageSwitch, TextsAndSizesFollowALiveChange) {
  auto toggle_tip = [] { return lumo::l10n::tr("lumo_toggle_sidebar"); };
  std::vector<Stage> stages;
  stages.push_back(
      {[] {
         return gtk::installed_menu_bar() != nullptr && box_of("wl_row:SPY") &&
                !accel_labels(gtk::installed_menu_bar()).empty();
       },
       [toggle_tip] {
         const std::vector<std::string> accels = accel_labels(gtk::installed_menu_bar());
         EXPECT_TRUE(any_contains(accels, "Maj")) << testing::PrintToString(accels);
         EXPECT_NE(header_button(GTK_WIDGET(lumo::gtk::main_window()), toggle_tip()), nullptr);
         EXPECT_TRUE(lumo::core::nav::open_route("settings/general"));
       }});
  stages.push_back({[] { return box_of("theme_picker") && box_of("language_picker"); },
                    [] {
                      EXPECT_LE(std::abs(width_beyond_natural(widget_of("theme_picker"))), 1);
                      lumo::l10n::set_locale_tag("en");
                    }});
  // A few frames after the change, for the window to take it.
  auto frames = std::make_shared<int>(0);
  stages.push_back(
      {[frames] { return lumo::l10n::current_locale() == "en" && ++*frames > 10; },
       [toggle_tip] {
         (void)shot("language_switched_to_english.png");
         const std::vector<std::string> accels = accel_labels(gtk::installed_menu_bar());
         EXPECT_FALSE(any_contains(accels, "Maj")) << testing::PrintToString(accels);
         EXPECT_FALSE(any_contains(accels, "Suppr")) << testing::PrintToString(accels);
         EXPECT_EQ(toggle_tip(), "Toggle Sidebar");
         EXPECT_NE(header_button(GTK_WIDGET(lumo::gtk::main_window()), toggle_tip()), nullptr);
         for (const char* id : {"theme_picker", "language_picker"}) {
           SCOPED_TRACE(id);
           EXPECT_LE(std::abs(width_beyond_natural(widget_of(id))), 1);
         }
       }});
  run_stages({true, "", "fr", "light", "1280x800", "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

// In the tabs the saved page is the symbol open above the Watchlist tab, and the tab again once it
// is closed: what a wide window opens on next.
TEST(ShellSavedPage, TabsSaveTheSymbolAboveTheWatchlistTab) {
  auto saved = [] { return lumo::prefs::file::get("lumo.nav.tickora.page").value_or(""); };
  std::vector<Stage> stages;
  stages.push_back({[saved] { return box_of("wl_row:DIA") && saved() == "watchlist"; },
                    [] { pages::open_symbol("DIA"); }});
  stages.push_back({[saved] { return detail_of("DIA") && saved() == "DIA"; },
                    [] { find_scene()->watchlist_path.set({}); }});
  stages.push_back({[saved] { return box_of("wl_row:DIA") && saved() == "watchlist"; }, [] {}});
  run_stages({true, "", "en", "light", "480x800", "watchlist"}, std::move(stages));
  EXPECT_TRUE(seen().finished);
}

}  // namespace
}  // namespace tickora
