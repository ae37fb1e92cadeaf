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
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/root_view.hpp"
#include "lumo/base/format.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "lumo/run.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pages/mod/pages.hpp"
#include "pages/watchlist/watchlist.hpp"
#include "quotes/store.hpp"

namespace tickora {
namespace {

namespace gtk = lumo::gtk;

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

bool quotes_settled() {
  for (const std::string& symbol : quotes::quote_store().symbols.get_untracked()) {
    const quotes::QuoteState state = quotes::quote_resource(symbol).state.get_untracked();
    if (std::holds_alternative<quotes::QuoteLoading>(state)) return false;
  }
  return true;
}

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
  lumo::WindowSpec spec;
  spec.title = "Tickora";
  spec.version = "0.1.7";
  spec.width = 960.0;
  spec.height = 640.0;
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
  // Wide: a row spans the page less its padding.
  EXPECT_NEAR(s.frames.at("wl_row:SPY").width, s.root_width - 32, 24);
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
  EXPECT_NEAR(title.x + title.width, s.root_width - 16, 1);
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
std::string describe_widgets() {
  std::string out;
  for (const char* id : {"breadth_donut", "performance_chart", "wl_row:TLT", "detail_price",
                         "price_chart", "detail_back", "wl_row:SPY"}) {
    GtkWidget* w = widget_of(id);
    out += lumo::format(
        "{}={} ", id,
        w == nullptr ? std::string("absent")
                     : lumo::format("{}x{}{}", gtk_widget_get_width(w), gtk_widget_get_height(w),
                                    gtk_widget_get_mapped(w) ? "" : " unmapped"));
  }
  return out + lumo::format("settled={}", quotes_settled());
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

void run_stages(const Run& run, std::vector<Stage> stages) {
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
      {"LUMO_WINDOW", run.window},
      {"LUMO_DEEPLINK", std::nullopt}};
  lumo::WindowSpec spec;
  spec.title = "Tickora";
  spec.version = "0.1.7";
  spec.width = 960.0;
  spec.height = 640.0;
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
// performance card; opening a row's symbol shows its detail page with the demo document's
// figures under a back control, which returns to the watchlist.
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
         EXPECT_EQ(widget_of("detail_back"), nullptr);
         // What a row's tap does.
         pages::open_symbol("SPY");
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
         // The watchlist is gone; the back control names it.
         EXPECT_EQ(widget_of("wl_row:SPY"), nullptr);
         EXPECT_FALSE(box_of("breadth_donut").has_value());
         const std::string back = lumo::l10n::strip_bidi_isolates(raw_text("detail_back"));
         EXPECT_TRUE(back.starts_with("\u2039 ")) << back;
         EXPECT_GT(back.size(), std::string("\u2039 ").size());
         // The page opens at its top: the control in view, above the page's header.
         EXPECT_LT(box_of("detail_back")->y, 200);
         EXPECT_LT(box_of("detail_back")->y, box_of("detail_price")->y);
         GtkWidget* button = widget_of("detail_back");
         ASSERT_NE(button, nullptr);
         gtk_widget_activate(button);
       }});
  // 4. Back on the watchlist.
  stages.push_back({[] { return box_of("wl_row:SPY") && widget_of("detail_price") == nullptr; },
                    [] {
                      EXPECT_EQ(widget_of("detail_back"), nullptr);
                      EXPECT_TRUE(box_of("breadth_donut").has_value());
                    }});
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

}  // namespace
}  // namespace tickora
