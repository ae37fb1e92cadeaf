// The example navigation in the real program's window under Xvfb: each presentation at the window
// size that chooses it, in light and dark and right to left, read back from GTK (mapped labels and
// where they sit) and saved as PNGs; then driven with real pointer and key input.
#include <adwaita.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lumo/core/app/appearance.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/l10n/graphemes.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "lumo/pieces/nav/cover.hpp"
#include "lumo/pieces/nav/rules.hpp"
#include "lumo/pieces/nav/stack.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/testing/environment.hpp"
#include "memory_route_store.hpp"
#include "nav_example.hpp"
#include "window_run.hpp"
#include "x_input.hpp"

namespace lumo::pieces {
namespace {

using window_test::capture;
using window_test::Step;

struct Seen {
  double x, y, width, height;
  [[nodiscard]] double middle_x() const { return x + width / 2; }
  [[nodiscard]] double bottom() const { return y + height; }
};

// The mapped label reading `text` in the main window, the first in widget order.
GtkWidget* label_reading(const std::string& text) {
  std::vector<GtkWidget*> labels;
  window_test::collect_labels(GTK_WIDGET(gtk::main_window()), labels);
  for (GtkWidget* l : labels) {
    if (text == gtk_label_get_text(GTK_LABEL(l)) && gtk_widget_get_child_visible(l)) return l;
  }
  return nullptr;
}

// Where that label sits in the window, when it is shown with a size.
std::optional<Seen> seen(const std::string& text) {
  GtkWidget* label = label_reading(text);
  graphene_rect_t r;
  if (label == nullptr || !gtk_widget_compute_bounds(label, GTK_WIDGET(gtk::main_window()), &r) ||
      r.size.width < 1) {
    return std::nullopt;
  }
  return Seen{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

bool shown(const std::string& text) {
  return seen(text).has_value();
}

// Whether the capture holds more than one colour in the box: drawn text, not empty space.
bool inked(const gtk::WindowPixels& png, const Seen& box) {
  const int x0 = std::max(0, static_cast<int>(box.x));
  const int y0 = std::max(0, static_cast<int>(box.y));
  const int x1 = std::min(png.width, static_cast<int>(box.x + box.width));
  const int y1 = std::min(png.height, static_cast<int>(box.bottom()));
  if (x0 >= x1 || y0 >= y1) return false;
  const gtk::WindowPixels::Rgba first = png.at(x0, y0);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const gtk::WindowPixels::Rgba p = png.at(x, y);
      if (p.r != first.r || p.g != first.g || p.b != first.b) return true;
    }
  }
  return false;
}

// The background's lightness near the window's bottom edge (0 black .. 255 white): the median
// along a line, so that text crossing it does not count.
int background_lightness(const gtk::WindowPixels& png) {
  if (png.width < 16 || png.height < 16) return -1;
  std::vector<int> values;
  for (int x = 8; x < png.width - 8; ++x) {
    const gtk::WindowPixels::Rgba p = png.at(x, png.height - 8);
    values.push_back((p.r + p.g + p.b) / 3);
  }
  std::ranges::nth_element(values, values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2));
  return values[values.size() / 2];
}

// Runs `steps` in a fresh window of the given size, with animations off (captures show the end of
// a change, not a transition half way), navigation state reset, and what `view` builds into the
// root under an owner of the test's. `before` runs in the root view first, outside that owner.
// The owner is disposed as the last step, while its window still stands, so that no piece of an
// earlier window follows the next window's size.
void run_nav_window(double width, double height, const std::function<void(core::NodeId)>& view,
                    std::vector<Step> steps, const std::function<void()>& before = {}) {
  core::nav::reset_navigation();
  const reactive::OwnerKey owner = reactive::Owner::new_root();
  steps.push_back(Step{"disposed", {}, [owner] { reactive::Owner::dispose(owner); }});
  window_test::run_window(
      width, height,
      [&](core::NodeId root) {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        if (before) before();
        reactive::with_owner(owner, [&] { view(root); });
      },
      std::move(steps));
}

// The window the example navigation is shown in, and how the example is asked for.
struct ExampleWindow {
  double width = 1000, height = 640;
  NavPreference preferred = NavPreference::Automatic;
  std::optional<std::string> persist_key;
  nav_example::Extras extras;
  std::function<void()> before;  // in the root view, before the example is built
};

// Runs `steps` on the example navigation; `state` holds its signals while the window stands.
void run_example(const ExampleWindow& w, std::optional<nav_example::State>& state,
                 std::vector<Step> steps) {
  run_nav_window(
      w.width, w.height,
      [&](core::NodeId root) {
        state = nav_example::make_state();
        (void)build_boxed(nav_example::navigation(*state, w.preferred, w.persist_key, w.extras),
                          root);
      },
      std::move(steps), w.before);
}

struct ShotCase {
  const char* png;
  double width, height;
  NavPreference preferred;
  bool dark;
  bool rtl;
  core::NavPresentation expected;
};

// A case reads as its picture's name in the test's name and messages.
void PrintTo(const ShotCase& c, std::ostream* os) {
  *os << c.png;
}

void run_shot(const ShotCase& c) {
  SCOPED_TRACE(c.png);
  lumo::testing::ScopedEnv env{{"LUMO_LOCALE", c.rtl ? "ar" : "en"}};
  gtk_widget_set_default_direction(c.rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  std::optional<nav_example::State> state;
  std::vector<Step> steps;
  const bool stack = c.expected == core::NavPresentation::Stack;
  // The host may be chosen again once the window has its final size: wait for the expected one.
  steps.push_back(Step{"shown",
                       [&] {
                         return (stack ? shown("Watchlist") : shown("Watchlist page")) &&
                                nav_counters().last_host == c.expected;
                       },
                       [&] {
                         EXPECT_EQ(nav_counters().last_host, c.expected);
                         const gtk::WindowPixels png = capture(c.png);
                         // Light or dark as asked.
                         if (c.dark) {
                           EXPECT_LT(background_lightness(png), 100);
                         } else {
                           EXPECT_GT(background_lightness(png), 150);
                         }
                         const std::optional<Seen> row = seen("Watchlist");
                         ASSERT_TRUE(row.has_value());
                         EXPECT_TRUE(inked(png, *row));
                         if (c.expected == core::NavPresentation::Stack) {
                           // The rows fill the window, sections headed; no page is pushed yet.
                           EXPECT_TRUE(shown("Markets"));
                           EXPECT_TRUE(shown("Alerts"));
                           EXPECT_FALSE(shown("Watchlist page"));
                           return;
                         }
                         const std::optional<Seen> page = seen("Watchlist page");
                         ASSERT_TRUE(page.has_value());
                         EXPECT_TRUE(inked(png, *page));
                         if (c.expected == core::NavPresentation::Sidebar) {
                           // The rows beside the page: on the left, or on the right in a
                           // right-to-left locale.
                           if (c.rtl) {
                             EXPECT_GT(row->x, page->x + page->width);
                           } else {
                             EXPECT_LT(row->x + row->width, page->x);
                           }
                           EXPECT_TRUE(shown("Markets"));
                           EXPECT_TRUE(shown("Symbols"));
                           EXPECT_TRUE(shown("AAPL"));
                         } else {
                           // Tabs: the titles in a strip above the page.
                           EXPECT_LT(row->bottom(), page->y);
                           EXPECT_FALSE(shown("Markets"));
                         }
                       }});
  if (stack) {
    steps.push_back(Step{"row picked", {}, [&] { state->selection.set("alerts"); }});
    steps.push_back(Step{"pushed", [] { return shown("Alerts page"); },
                         [&] {
                           const std::string name = std::string("pushed_") + c.png;
                           const gtk::WindowPixels png = capture(name);
                           const std::optional<Seen> page = seen("Alerts page");
                           ASSERT_TRUE(page.has_value());
                           EXPECT_TRUE(inked(png, *page));
                           EXPECT_FALSE(shown("Markets"));
                         }});
  }
  run_example({.width = c.width,
               .height = c.height,
               .preferred = c.preferred,
               .before =
                   [&] {
                     if (c.dark) core::tree::set_appearance(core::Appearance::Dark);
                   }},
              state, std::move(steps));
  core::tree::set_appearance(core::Appearance::Light);
  gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
}

// Each case starts the program's window afresh, so each is a test of its own: one window per
// test process keeps every test short on a loaded machine. The layout direction is decided once
// per process from the locale, which a process of its own per case also keeps apart.
class NavWindowPresentation : public ::testing::TestWithParam<ShotCase> {};

TEST_P(NavWindowPresentation, AtTheSizeThatChoosesIt) {
  run_shot(GetParam());
}

std::string shot_name(const ::testing::TestParamInfo<ShotCase>& info) {
  std::string name = info.param.png;
  name = name.substr(0, name.find('.'));
  return name;
}

using P = core::NavPresentation;
using Pref = NavPreference;

INSTANTIATE_TEST_SUITE_P(
    LightAndDark, NavWindowPresentation,
    ::testing::Values(
        ShotCase{"nav_sidebar_light.png", 1000, 640, Pref::Automatic, false, false, P::Sidebar},
        ShotCase{"nav_sidebar_dark.png", 1000, 640, Pref::Automatic, true, false, P::Sidebar},
        ShotCase{"nav_tabs_medium_light.png", 700, 560, Pref::Automatic, false, false,
                 P::TabsMedium},
        ShotCase{"nav_tabs_medium_dark.png", 700, 560, Pref::Automatic, true, false, P::TabsMedium},
        ShotCase{"nav_tabs_light.png", 480, 560, Pref::Automatic, false, false, P::Tabs},
        ShotCase{"nav_tabs_dark.png", 480, 560, Pref::Automatic, true, false, P::Tabs},
        ShotCase{"nav_stack_light.png", 480, 560, Pref::Sidebar, false, false, P::Stack},
        ShotCase{"nav_stack_dark.png", 480, 560, Pref::Sidebar, true, false, P::Stack}),
    shot_name);

INSTANTIATE_TEST_SUITE_P(
    RightToLeft, NavWindowPresentation,
    ::testing::Values(
        ShotCase{"nav_sidebar_rtl.png", 1000, 640, Pref::Automatic, false, true, P::Sidebar},
        ShotCase{"nav_tabs_medium_rtl.png", 700, 560, Pref::Automatic, false, true, P::TabsMedium},
        ShotCase{"nav_tabs_rtl.png", 480, 560, Pref::Automatic, false, true, P::Tabs},
        ShotCase{"nav_stack_rtl.png", 480, 560, Pref::Sidebar, false, true, P::Stack}),
    shot_name);

// The button of the widget showing the label reading `text`.
GtkWidget* button_reading(const std::string& text) {
  for (GtkWidget* w = label_reading(text); w != nullptr; w = gtk_widget_get_parent(w)) {
    if (GTK_IS_BUTTON(w)) return w;
  }
  return nullptr;
}

int lightness(const gtk::WindowPixels::Rgba& p) {
  return (p.r + p.g + p.b) / 3;
}

// A symbol's page opens its quote sheet: in a wide window drawn as a sheet (the window dimmed by
// a scrim at both edges, the sheet's lines on a lighter panel between), in a compact one filling
// the window on the symbol's colour; "Close" dismisses it.
TEST(NavWindow, ASymbolsQuoteSheetIsASheetOrFillsACompactWindowOnItsColour) {
  struct Case {
    const char* name;
    double width, height;
    bool sheet;
  };
  for (const Case c : {Case{"wide", 1000, 640, true}, Case{"compact", 480, 560, false}}) {
    SCOPED_TRACE(c.name);
    std::optional<nav_example::State> state;
    std::optional<gtk::WindowPixels> before;
    const std::string heading = nav_example::sheet_heading("AAPL");
    std::vector<Step> steps{
        Step{"shown", [] { return shown("Watchlist page"); },
             [&] { state->selection.set("AAPL"); }},
        Step{"symbol", [] { return shown("AAPL page") && button_reading("Open quote sheet"); },
             [&] {
               before = capture(std::string("nav_sheet_before_") + c.name + ".png");
               EXPECT_FALSE(shown(heading));
               gtk_widget_activate(button_reading("Open quote sheet"));
             }},
        Step{"sheet", [&] { return shown(heading); },
             [&] {
               const gtk::WindowPixels png = capture(std::string("nav_sheet_") + c.name + ".png");
               const Seen line = *seen(heading);
               EXPECT_TRUE(inked(png, line));
               EXPECT_EQ(state->sheet.get_untracked(), std::optional<std::string>("AAPL"));
               const int y = static_cast<int>(line.y + line.height / 2);
               const auto left = png.at(12, y);
               const auto right = png.at(png.width - 12, y);
               if (c.sheet) {
                 // The scrim dims the window at both edges; the panel between is lighter.
                 EXPECT_LT(lightness(left), lightness(before->at(12, y)) - 20);
                 EXPECT_LT(lightness(right), lightness(before->at(png.width - 12, y)) - 20);
                 const auto panel = png.at(static_cast<int>(line.x) - 6, y);
                 EXPECT_GT(lightness(panel), lightness(left) + 20);
                 EXPECT_GT(line.x, 24);
               } else {
                 // The symbol's colour behind the sheet's lines, from edge to edge.
                 const core::Color want = nav_example::sheet_background("AAPL", false);
                 for (const auto& p : {left, right, png.at(png.width / 2, png.height - 60)}) {
                   EXPECT_NEAR(p.r, want.r * 255, 3);
                   EXPECT_NEAR(p.g, want.g * 255, 3);
                   EXPECT_NEAR(p.b, want.b * 255, 3);
                 }
               }
               gtk_widget_activate(button_reading("Close"));
             }},
        Step{"closed", [&] { return !shown(heading) && shown("AAPL page"); },
             [&] {
               EXPECT_EQ(state->sheet.get_untracked(), std::nullopt);
               EXPECT_EQ(nav_cover_counters().contents_built,
                         nav_cover_counters().contents_disposed);
             }}};
    run_example({.width = c.width, .height = c.height}, state, std::move(steps));
  }
}

// A launch deep link opens its row at start; one naming no row opens nothing (the fallback page is
// for selections the application makes), so the first row shows.
TEST(NavWindow, LaunchDeepLinkOpensItsRow) {
  struct Case {
    const char* link;
    const char* page;
  };
  for (const Case c : {Case{"crypto", "Crypto page"}, Case{"nope/deeper", "Watchlist page"},
                       Case{"nope", "Watchlist page"}}) {
    SCOPED_TRACE(c.link);
    lumo::testing::ScopedEnv env{{"LUMO_DEEPLINK", c.link}};
    std::optional<nav_example::State> state;
    run_example(
        {}, state,
        {Step{"shown", [&] { return shown(c.page); }, [] { EXPECT_FALSE(shown("nope page")); }}});
  }
}

// The images of the menu rows under `widget` (each row's icon), mapped or not, depth first.
void row_images(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_IMAGE(c) && gtk_widget_get_ancestor(c, GTK_TYPE_LIST_BOX_ROW) != nullptr) {
      out.push_back(c);
    }
    row_images(c, out);
  }
}

// Whether the box of the capture holds a pixel as dark as text on the light theme's background:
// an icon drawn in the foreground colour, not the faint placeholder of a missing one.
bool drawn_dark(const gtk::WindowPixels& png, const graphene_rect_t& box) {
  const int x0 = std::max(0, static_cast<int>(box.origin.x));
  const int y0 = std::max(0, static_cast<int>(box.origin.y));
  const int x1 = std::min(png.width, static_cast<int>(box.origin.x + box.size.width));
  const int y1 = std::min(png.height, static_cast<int>(box.origin.y + box.size.height));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (lightness(png.at(x, y)) < 128) return true;
    }
  }
  return false;
}

// Every row's icon is one the icon theme has, and the icons on view draw: an icon name the theme
// lacks leaves only a faint placeholder in its row.
TEST(NavWindow, EveryRowsIconIsInTheThemeAndDraws) {
  std::optional<nav_example::State> state;
  run_example({.height = 900}, state,
              {Step{"sidebar", [] { return shown("Watchlist page") && shown("Currencies"); },
                    [] {
                      const gtk::WindowPixels png = capture("nav_row_icons.png");
                      GtkWidget* window = GTK_WIDGET(gtk::main_window());
                      GtkIconTheme* theme =
                          gtk_icon_theme_get_for_display(gtk_widget_get_display(window));
                      std::vector<GtkWidget*> images;
                      row_images(window, images);
                      EXPECT_GE(images.size(), nav_example::row_ids().size() - 1)
                          << "a row without an icon, or icons not shown as images";
                      int drawn = 0;
                      for (GtkWidget* image : images) {
                        const char* name = gtk_image_get_icon_name(GTK_IMAGE(image));
                        ASSERT_NE(name, nullptr);
                        SCOPED_TRACE(name);
                        EXPECT_TRUE(gtk_icon_theme_has_icon(theme, name));
                        graphene_rect_t r;
                        if (!gtk_widget_get_mapped(image) ||
                            !gtk_widget_compute_bounds(image, window, &r) ||
                            r.origin.y + r.size.height > png.height - 8) {
                          continue;  // scrolled out of the window
                        }
                        EXPECT_TRUE(drawn_dark(png, r));
                        ++drawn;
                      }
                      EXPECT_GE(drawn, 8);
                      // The currencies row's icon among them.
                      GtkWidget* row = gtk_widget_get_ancestor(label_reading("Currencies"),
                                                               GTK_TYPE_LIST_BOX_ROW);
                      ASSERT_NE(row, nullptr);
                      std::vector<GtkWidget*> own;
                      row_images(row, own);
                      ASSERT_EQ(own.size(), 1u);
                      graphene_rect_t r;
                      ASSERT_TRUE(gtk_widget_compute_bounds(own[0], window, &r));
                      EXPECT_TRUE(drawn_dark(png, r));
                    }}});
}

// The program started again shows the row it showed when it ended, from the saved route.
TEST(NavWindow, ARestartShowsTheSavedRoute) {
  auto store = std::make_shared<test::MemoryRouteStore>();
  auto run = [&](std::vector<Step> steps, std::optional<nav_example::State>& state) {
    run_example({.persist_key = "restart", .before = [&] { core::nav::set_route_store(store); }},
                state, std::move(steps));
  };
  std::optional<nav_example::State> first;
  run({Step{"shown", [] { return shown("Watchlist page"); },
            [] { EXPECT_TRUE(core::nav::open_route("bonds")); }},
       Step{"opened", [] { return shown("Bonds page"); }, {}}},
      first);
  EXPECT_EQ(store->saved["restart"], "bonds");
  std::optional<nav_example::State> second;
  run({Step{"restored", [] { return shown("Bonds page"); },
            [&] { EXPECT_EQ(second->selection.get_untracked(), "bonds"); }}},
      second);
  core::nav::set_route_store(nullptr);
}

// The first mapped text input of the main window.
GtkWidget* first_text_input() {
  std::vector<GtkWidget*> todo{GTK_WIDGET(gtk::main_window())};
  while (!todo.empty()) {
    GtkWidget* w = todo.front();
    todo.erase(todo.begin());
    if (GTK_IS_TEXT(w) && gtk_widget_get_mapped(w)) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      todo.push_back(c);
    }
  }
  return nullptr;
}

// Clicks the middle of the widget with the pointer, through the X server.
void click_on(gtk::testing::XInput& input, GtkWidget* widget) {
  ASSERT_NE(widget, nullptr);
  input.move_to(widget, gtk_widget_get_width(widget) / 2.0, gtk_widget_get_height(widget) / 2.0);
  input.click(1);
}

// Resizes the shown main window through the X server, as a window manager or the user would
// (a mapped GTK window no longer follows its default size).
void resize_window(int width, int height) {
  GtkNative* native = GTK_NATIVE(gtk::main_window());
  GdkSurface* surface = gtk_native_get_surface(native);
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(native, &sx, &sy);
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  const auto xid = static_cast<xcb_window_t>(gdk_x11_surface_get_xid(surface));
  // The surface includes the client-side shadow around the window.
  const std::uint32_t size[] = {static_cast<std::uint32_t>(width + 2 * sx),
                                static_cast<std::uint32_t>(height + 2 * sy)};
  xcb_configure_window(conn, xid, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_flush(conn);
  xcb_disconnect(conn);
  gtk_window_set_default_size(gtk::main_window(), width, height);
  gtk_widget_queue_resize(GTK_WIDGET(gtk::main_window()));
}

// Real clicks pick rows; crossing a size class re-presents the navigation with the selection and
// the page kept; Escape pops the stack and a click pushes a row's page again.
TEST(RealInputNavWindow, PicksRowsSwitchesPresentationsAndGoesBack) {
  gtk_init();
  gtk::testing::XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::optional<nav_example::State> state;
  using P = core::NavPresentation;
  auto host_is = [](P p) { return nav_counters().last_host == p; };
  std::vector<Step> steps{
      Step{"sidebar", [] { return shown("Watchlist page") && shown("Top movers"); },
           [&] { click_on(input, label_reading("Top movers")); }},
      Step{"row picked",
           [&] { return shown("Top movers page") && state->selection.get_untracked() == "movers"; },
           [&] {
             EXPECT_FALSE(shown("Watchlist page"));
             EXPECT_EQ(core::nav::current_route(), std::optional<std::string>("movers"));
             (void)capture("real_nav_picked.png");
             resize_window(480, 560);
           }},
      Step{"tabs", [&] { return host_is(P::Tabs) && shown("Top movers page"); },
           [&] {
             (void)capture("real_nav_tabs.png");
             // A click on another tab's title picks its row.
             click_on(input, label_reading("Alerts"));
           }},
      Step{"tab picked",
           [&] { return shown("Alerts page") && state->selection.get_untracked() == "alerts"; },
           [&] { resize_window(1000, 640); }},
      Step{"sidebar again", [&] { return host_is(P::Sidebar) && shown("Alerts page"); },
           [&] {
             (void)capture("real_nav_sidebar_again.png");
             // Typing into the search field filters the rows.
             click_on(input, first_text_input());
             input.type(GDK_KEY_c);
             input.type(GDK_KEY_r);
           }},
      Step{"searched", [&] { return shown("Crypto") && !shown("Top movers"); },
           [&] {
             EXPECT_EQ(state->query.get_untracked(), "cr");
             EXPECT_FALSE(shown("AAPL"));
             EXPECT_TRUE(shown("Alerts page"));
             (void)capture("real_nav_searched.png");
             click_on(input, label_reading("Crypto"));
           }},
      Step{"found row picked", [&] { return shown("Crypto page"); }, {}}};
  run_example({}, state, std::move(steps));
}

TEST(RealInputNavWindow, StackPushesOnClickAndPopsOnEscape) {
  gtk_init();
  gtk::testing::XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::optional<nav_example::State> state;
  std::vector<Step> steps{
      Step{"rows", [] { return shown("Crypto") && !shown("Watchlist page"); },
           [&] { click_on(input, label_reading("Crypto")); }},
      Step{"pushed", [] { return shown("Crypto page") && !shown("Markets"); },
           [&] {
             (void)capture("real_nav_stack_pushed.png");
             input.type(GDK_KEY_Escape);
           }},
      Step{"popped", [] { return shown("Crypto") && !shown("Crypto page"); },
           [&] {
             EXPECT_EQ(core::tree::child_count(*core::tree::find_by_element_id("nav")), 1u);
             click_on(input, label_reading("Crypto"));
           }},
      Step{"pushed again", [] { return shown("Crypto page"); },
           [&] { EXPECT_TRUE(core::nav::navigate_back()); }},
      Step{"back by route", [] { return shown("Crypto") && !shown("Crypto page"); }, {}}};
  run_example({.width = 480, .height = 560, .preferred = NavPreference::Sidebar}, state,
              std::move(steps));
}

// ---- what a person clicks -----------------------------------------------------------------------

// The element id of a row's tab and menu row where the description names none.
std::string row_id(const std::string& key) {
  return sidebar_row_id("item:" + key).text;
}

struct PartCase {
  const char* name;
  double width, height;
  core::NavPresentation expected;
  GType shown_as;  // what GTK shows the part as: a switcher button or a menu row
};

const PartCase kPartCases[] = {
    {"tabs", 480, 560, core::NavPresentation::Tabs, GTK_TYPE_BUTTON},
    {"sidebar", 1000, 640, core::NavPresentation::Sidebar, GTK_TYPE_LIST_BOX_ROW},
};

void run_parts(const PartCase& c, std::vector<Step> steps,
               std::optional<nav_example::State>& state) {
  SCOPED_TRACE(c.name);
  run_example({.width = c.width, .height = c.height}, state, std::move(steps));
}

// Each tab and each menu row carries its row's element id on the widget a person clicks: the id
// finds the tab's button or the menu's row, the node's frame is that widget's size, and a tap on
// the node (as the automation host sends it) picks the row.
TEST(NavWindow, TabsAndMenuRowsCarryTheirRowsIdsOnWhatAPersonClicks) {
  for (const PartCase& c : kPartCases) {
    std::optional<nav_example::State> state;
    run_parts(
        c,
        {Step{"shown",
              [&] {
                GtkWidget* alerts = window_test::widget_of_id(row_id("alerts"));
                const std::optional<core::NodeId> node =
                    core::tree::find_by_element_id(row_id("alerts"));
                const std::optional<core::Rect> frame =
                    node ? core::tree::node_frame(*node) : std::nullopt;
                return nav_counters().last_host == c.expected && shown("Watchlist page") &&
                       alerts != nullptr && gtk_widget_get_mapped(alerts) && frame &&
                       frame->width == gtk_widget_get_width(alerts);
              },
              [&] {
                for (const char* key : {"watchlist", "movers", "alerts", "crypto"}) {
                  SCOPED_TRACE(key);
                  GtkWidget* w = window_test::widget_of_id(row_id(key));
                  ASSERT_NE(w, nullptr);
                  EXPECT_TRUE(g_type_is_a(G_OBJECT_TYPE(w), c.shown_as));
                }
                GtkWidget* alerts = window_test::widget_of_id(row_id("alerts"));
                const std::vector<std::string> texts = window_test::label_texts(alerts);
                EXPECT_NE(std::ranges::find(texts, "Alerts"), texts.end());
                const core::NodeId node = *core::tree::find_by_element_id(row_id("alerts"));
                const core::Rect frame = *core::tree::node_frame(node);
                EXPECT_EQ(frame.width, gtk_widget_get_width(alerts));
                EXPECT_EQ(frame.height, gtk_widget_get_height(alerts));
                core::dispatch_event(
                    node.bits(), core::ev::TappedAt{.x = frame.width / 2, .y = frame.height / 2});
              }},
         Step{"tapped",
              [&] { return shown("Alerts page") && state->selection.get_untracked() == "alerts"; },
              [&] {
                EXPECT_FALSE(shown("Watchlist page"));
                (void)capture(std::string("nav_part_tapped_") + c.name + ".png");
              }}},
        state);
  }
}

// A real click on the widget found by a row's id picks the row, in the tabs and in the menu.
TEST(RealInputNavWindow, AClickOnTheWidgetFoundByARowsIdPicksTheRow) {
  gtk_init();
  gtk::testing::XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  for (const PartCase& c : kPartCases) {
    std::optional<nav_example::State> state;
    run_parts(
        c,
        {Step{"shown",
              [&] {
                GtkWidget* w = window_test::widget_of_id(row_id("alerts"));
                return nav_counters().last_host == c.expected && shown("Watchlist page") &&
                       w != nullptr && gtk_widget_get_mapped(w);
              },
              [&] { click_on(input, window_test::widget_of_id(row_id("alerts"))); }},
         Step{"clicked",
              [&] { return shown("Alerts page") && state->selection.get_untracked() == "alerts"; },
              [&] {
                EXPECT_FALSE(shown("Watchlist page"));
                (void)capture(std::string("real_nav_part_clicked_") + c.name + ".png");
              }}},
        state);
  }
}

// ---- the route-driven stack --------------------------------------------------------------------

// The first AdwNavigationView under `widget`, depth first.
AdwNavigationView* navigation_view(GtkWidget* widget) {
  if (ADW_IS_NAVIGATION_VIEW(widget)) return ADW_NAVIGATION_VIEW(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (AdwNavigationView* found = navigation_view(c)) return found;
  }
  return nullptr;
}

// A stack of symbol pages: its root reads "Symbols root", the page of a symbol "Quote <symbol>".
NavStack symbols_stack(reactive::Signal<std::vector<std::string>> path) {
  return NavStack::create(path, [] { return boxed(Label::plain(TextValue("Symbols root"))); })
      .with_title("Symbols")
      .pages([](const std::string& s) { return boxed(Label::plain(TextValue("Quote " + s))); });
}

// Runs `steps` in a 480 by 560 window showing the symbols stack on its own, its path in `path`.
void run_symbols_stack(std::optional<reactive::Signal<std::vector<std::string>>>& path,
                       std::vector<Step> steps) {
  run_nav_window(
      480, 560,
      [&](core::NodeId root) {
        path = reactive::Signal<std::vector<std::string>>::create({});
        (void)build_boxed(nav_stack(symbols_stack(*path)), root);
      },
      std::move(steps));
}

// A page pushed by writing the path shows in place of the root; the view's own back (what its
// back button does) pops it, and the path follows.
TEST(NavStackWindow, APushedPageShowsAndTheViewsBackPopsIt) {
  std::optional<reactive::Signal<std::vector<std::string>>> path;
  std::vector<Step> steps{
      Step{"root", [] { return shown("Symbols root"); }, [&] { path->set({"AAPL", "MSFT"}); }},
      Step{"pushed", [] { return shown("Quote MSFT") && !shown("Symbols root"); },
           [&] {
             const gtk::WindowPixels png = capture("nav_stack_pushed.png");
             EXPECT_TRUE(inked(png, *seen("Quote MSFT")));
             EXPECT_EQ(core::nav::current_route(), std::optional<std::string>("AAPL/MSFT"));
             AdwNavigationView* view = navigation_view(GTK_WIDGET(gtk::main_window()));
             ASSERT_NE(view, nullptr);
             EXPECT_TRUE(adw_navigation_view_pop(view));
           }},
      Step{"popped once", [] { return shown("Quote AAPL") && !shown("Quote MSFT"); },
           [&] {
             EXPECT_EQ(path->get_untracked(), std::vector<std::string>{"AAPL"});
             EXPECT_TRUE(core::nav::navigate_back());
           }},
      Step{"back at the root", [] { return shown("Symbols root") && !shown("Quote AAPL"); },
           [&] {
             EXPECT_TRUE(path->get_untracked().empty());
             EXPECT_FALSE(core::nav::navigate_back());
           }}};
  run_symbols_stack(path, std::move(steps));
}

// A cover presented by its key lies over the window's content with a background of its own, its
// content laid out over the window's area; a route's back dismisses it and the content goes.
TEST(NavCoverWindow, APresentedCoverHidesTheContentBelowUntilBackDismissesIt) {
  std::optional<reactive::Signal<std::optional<std::string>>> key;
  std::vector<Step> steps{
      Step{"below", [] { return shown("Below the cover"); },
           [&] {
             EXPECT_FALSE(shown("Cover AAPL"));
             key->set("AAPL");
           }},
      Step{"presented", [] { return shown("Cover AAPL"); },
           [&] {
             const gtk::WindowPixels png = capture("nav_cover_presented.png");
             const Seen over = *seen("Cover AAPL");
             EXPECT_TRUE(inked(png, over));
             // The content is laid out over the whole window: its label ends at the bottom.
             EXPECT_GT(over.y, png.height / 2.0);
             // The label below is still mapped, but the cover's background is drawn over it.
             // (Only its part above the cover's own label: the label may take the window's area.)
             if (std::optional<Seen> below = seen("Below the cover")) {
               below->height = std::min(below->height, over.y - below->y);
               below->x += 8;  // clear of the window's frame at its left edge
               below->width -= 8;
               below->y += 4;  // and of the menu bar's lower edge above it
               below->height -= 4;
               EXPECT_FALSE(inked(png, *below));
             }
             EXPECT_EQ(core::nav::current_route(), std::optional<std::string>("AAPL"));
             EXPECT_TRUE(core::nav::navigate_back());
           }},
      Step{"dismissed", [] { return !shown("Cover AAPL") && shown("Below the cover"); },
           [&] {
             const gtk::WindowPixels png = capture("nav_cover_dismissed.png");
             EXPECT_TRUE(inked(png, *seen("Below the cover")));
             EXPECT_EQ(key->get_untracked(), std::nullopt);
             EXPECT_EQ(nav_cover_counters().contents_built, nav_cover_counters().contents_disposed);
             EXPECT_FALSE(core::nav::navigate_back());
             key->set("MSFT");
           }},
      Step{"presented again", [] { return shown("Cover MSFT"); }, [&] { key->set(std::nullopt); }},
      Step{"hidden", [] { return !shown("Cover MSFT") && shown("Below the cover"); }, {}}};
  run_nav_window(
      480, 560,
      [&](core::NodeId root) {
        key = reactive::Signal<std::optional<std::string>>::create(std::nullopt);
        (void)build_boxed(boxed(Label::plain(TextValue("Below the cover"))), root);
        (void)NavCover::mount(
            NavCoverSpec{.content =
                             [](const std::string& k) {
                               return boxed(Column(
                                   std::tuple{Spacer{}, Label::plain(TextValue("Cover " + k))}));
                             },
                         .presented = *key,
                         .flag2 = 1,
                         .routable = true},
            root);
      },
      std::move(steps));
}

// The shown page's title as the navigation view has it.
std::string visible_title() {
  AdwNavigationView* view = navigation_view(GTK_WIDGET(gtk::main_window()));
  AdwNavigationPage* page = view ? adw_navigation_view_get_visible_page(view) : nullptr;
  const char* title = page ? adw_navigation_page_get_title(page) : nullptr;
  return title ? title : "";
}

// Computed titles of the root page and of a pushed page reach the navigation view's pages.
TEST(NavStackWindow, ComputedPageTitlesFollowTheirSignals) {
  std::optional<reactive::Signal<std::vector<std::string>>> path;
  std::optional<reactive::Signal<std::string>> name;
  std::vector<Step> steps{
      Step{"root", [] { return visible_title() == "Symbols"; }, [&] { name->set("Watchlist"); }},
      Step{"root renamed", [] { return visible_title() == "Watchlist"; },
           [&] { path->set({"AAPL"}); }},
      Step{"pushed", [] { return visible_title() == "Quote of AAPL (Watchlist)"; },
           [&] { name->set("Quotes"); }},
      Step{"pushed renamed", [] { return visible_title() == "Quote of AAPL (Quotes)"; },
           [&] { path->set({}); }},
      Step{"back at the root", [] { return visible_title() == "Quotes"; }, {}}};
  run_nav_window(
      480, 560,
      [&](core::NodeId root) {
        path = reactive::Signal<std::vector<std::string>>::create({});
        name = reactive::Signal<std::string>::create("Symbols");
        (void)build_boxed(
            nav_stack(symbols_stack(*path)
                          .with_title(SharedFn<std::string()>([n = *name] { return n.get(); }))
                          .page_titles([n = *name](const std::string& s) {
                            return TextValue(SharedFn<std::string()>(
                                [n, s] { return "Quote of " + s + " (" + n.get() + ")"; }));
                          })),
            root);
      },
      std::move(steps));
}

// A launch deep link naming a row and a symbol opens the row, whose stack then shows the symbol's
// page pushed.
TEST(NavStackWindow, ALaunchDeepLinkShowsThePushedPageBelowItsRow) {
  lumo::testing::ScopedEnv env{{"LUMO_DEEPLINK", "symbols/IBM"}};
  std::optional<reactive::Signal<std::vector<std::string>>> path;
  std::optional<reactive::Signal<std::string>> selection;
  std::vector<Step> steps{Step{"shown", [] { return shown("Quote IBM"); },
                               [&] {
                                 (void)capture("nav_stack_deep_link.png");
                                 EXPECT_EQ(selection->get_untracked(), "symbols");
                                 EXPECT_EQ(path->get_untracked(), std::vector<std::string>{"IBM"});
                                 EXPECT_EQ(core::nav::current_route(),
                                           std::optional<std::string>("symbols/IBM"));
                               }}};
  run_nav_window(
      1000, 640,
      [&](core::NodeId root) {
        path = reactive::Signal<std::vector<std::string>>::create({});
        selection = reactive::Signal<std::string>::create(std::string());
        auto spec =
            NavSpec<std::string>::create(*selection, NavPreference::Sidebar)
                .title("Markets")
                .row("news", "News", [] { return boxed(Label::plain(TextValue("News page"))); })
                .row("symbols", "Symbols", [p = *path] { return nav_stack(symbols_stack(p)); });
        (void)build_boxed(nav_piece(std::move(spec)), root);
      },
      std::move(steps));
}

// The mapped back button of the shown header bar (the one whose icon points back).
GtkWidget* back_button(GtkWidget* widget) {
  if (GTK_IS_BUTTON(widget) && gtk_widget_get_mapped(widget)) {
    const char* icon = gtk_button_get_icon_name(GTK_BUTTON(widget));
    if (icon != nullptr && std::string_view(icon).starts_with("go-previous")) return widget;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = back_button(c)) return found;
  }
  return nullptr;
}

// Clicks on the pushed pages' back buttons take the stack back a page at a time to its root.
TEST(RealInputNavStackWindow, TheBackButtonPopsOnePageAtATime) {
  gtk_init();
  gtk::testing::XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::optional<reactive::Signal<std::vector<std::string>>> path;
  auto click_back = [&] { click_on(input, back_button(GTK_WIDGET(gtk::main_window()))); };
  std::vector<Step> steps{
      Step{"root", [] { return shown("Symbols root"); }, [&] { path->set({"AAPL", "MSFT"}); }},
      Step{"pushed", [] { return shown("Quote MSFT"); }, click_back},
      Step{"one back", [] { return shown("Quote AAPL") && !shown("Quote MSFT"); },
           [&] {
             EXPECT_EQ(path->get_untracked(), std::vector<std::string>{"AAPL"});
             click_back();
           }},
      Step{"at the root", [] { return shown("Symbols root") && !shown("Quote AAPL"); },
           [&] {
             EXPECT_TRUE(path->get_untracked().empty());
             EXPECT_EQ(back_button(GTK_WIDGET(gtk::main_window())), nullptr);
           }}};
  run_symbols_stack(path, std::move(steps));
}

// A pushed row page comes through the page factories: with the example's padded pages it sits 20
// points further in than without, and the strip it is moved by is empty in the capture.
TEST(NavWindow, APushedPageOfAPaddedDescriptionIsInsetTwentyPoints) {
  struct Case {
    const char* png;
    bool padded;
  };
  std::map<bool, Seen> heading;
  for (const Case c : {Case{"nav_pushed_plain.png", false}, Case{"nav_pushed_padded.png", true}}) {
    SCOPED_TRACE(c.png);
    std::optional<nav_example::State> state;
    std::vector<Step> steps{
        Step{"rows", [] { return shown("Watchlist") && !shown("Watchlist page"); },
             [&] { state->selection.set("alerts"); }},
        Step{"pushed", [] { return shown("Alerts page"); },
             [&] {
               const gtk::WindowPixels png = capture(c.png);
               const std::optional<Seen> page = seen("Alerts page");
               ASSERT_TRUE(page.has_value());
               EXPECT_TRUE(inked(png, *page));
               heading[c.padded] = *page;
               if (c.padded && heading.contains(false)) {
                 const Seen& plain = heading.at(false);
                 EXPECT_FALSE(
                     inked(png, Seen{plain.x, page->y, page->x - plain.x - 1, page->height}))
                     << "nothing drawn in the inset";
               }
             }}};
    run_example({.width = 480,
                 .height = 560,
                 .preferred = NavPreference::Sidebar,
                 .extras = {.padded = c.padded}},
                state, std::move(steps));
  }
  ASSERT_EQ(heading.size(), 2u);
  EXPECT_NEAR(heading.at(true).x - heading.at(false).x, 20.0, 0.5);
  EXPECT_NEAR(heading.at(false).width, heading.at(true).width, 0.5) << "the same heading, moved";
}

// The example's gated Account row in the real window: nothing while locked; unlocked, its page is
// a stack of its own that pushes pages; locking again takes the page away; the Sync row shows its
// progress bar.
TEST(NavWindow, TheGatedAccountRowShowsItsOwnPagesOnlyWhileUnlocked) {
  std::optional<nav_example::State> state;
  auto progress_bar_shown = [] {
    std::vector<GtkWidget*> todo{GTK_WIDGET(gtk::main_window())};
    while (!todo.empty()) {
      GtkWidget* w = todo.back();
      todo.pop_back();
      if (GTK_IS_PROGRESS_BAR(w) && gtk_widget_get_mapped(w)) {
        return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w)) == 0.4;
      }
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        todo.push_back(c);
      }
    }
    return false;
  };
  std::vector<Step> steps{
      Step{"rows", [&] { return shown("Watchlist page") && shown("Unlock account"); },
           [&] {
             EXPECT_TRUE(progress_bar_shown());
             state->selection.set("account");
           }},
      Step{"locked", [] { return !shown("Watchlist page"); },
           [&] {
             EXPECT_FALSE(shown("Account page"));
             state->unlocked.set(true);
           }},
      Step{"unlocked", [] { return shown("Account page"); },
           [&] { state->account_path.set({"Profile"}); }},
      Step{"own page pushed", [] { return shown("Profile settings"); },
           [&] {
             (void)capture("nav_gated_account.png");
             // Back through the routes pops the account's own page first.
             EXPECT_TRUE(core::nav::navigate_back());
           }},
      Step{"own page popped", [] { return shown("Account page") && !shown("Profile settings"); },
           [&] {
             EXPECT_TRUE(state->account_path.get_untracked().empty());
             state->unlocked.set(false);
           }},
      Step{"locked again", [] { return !shown("Account page"); },
           [&] { EXPECT_EQ(state->selection.get_untracked(), "account"); }}};
  run_example({}, state, std::move(steps));
}

// ---- rows that move ---------------------------------------------------------------------------

// A sidebar of a fixed "Overview" row and four symbols that the user may reorder by dragging; the
// application keeps the symbols' order.
struct MovingRows {
  reactive::Signal<std::string> selection = reactive::Signal<std::string>::create(std::string());
  reactive::Signal<std::vector<std::string>> symbols =
      reactive::Signal<std::vector<std::string>>::create({"AAPL", "MSFT", "GOOG", "AMZN"});
  // Titles that differ from the symbol, by symbol; read while the rows are flattened.
  reactive::Signal<std::map<std::string, std::string>> titles =
      reactive::Signal<std::map<std::string, std::string>>::create({});
  int reorders = 0;
  int asked = 0;  // questions to `movable`: the drop target checks every position it hovers

  PiecePtr piece() {
    auto page = [](std::string id) {
      return PageBuilder([id] { return boxed(Label::plain(TextValue(id + " page"))); });
    };
    NavRowSpec<std::string> overview = nav_row<std::string>("overview", "Overview");
    overview.page = page("overview");
    overview.section = NavSection{"overview", "Overview"};
    auto rows = [s = symbols, t = titles, page] {
      std::vector<NavRowSpec<std::string>> out;
      for (const std::string& id : s.get()) {
        NavRowSpec<std::string> row =
            nav_row<std::string>(id, TextValue(SharedFn<std::string()>([t, id] {
                                   const std::map<std::string, std::string> now = t.get();
                                   auto it = now.find(id);
                                   return it == now.end() ? id : it->second;
                                 })));
        row.page = page(id);
        if (out.empty()) row.section = NavSection{"symbols", "Symbols"};
        out.push_back(std::move(row));
      }
      return out;
    };
    return nav_piece(NavSpec<std::string>::create(selection, NavPreference::Sidebar)
                         .title("Moving rows")
                         .push(std::move(overview))
                         .group(NavGroup<std::string>::Source(rows))
                         .reorder(ReorderHandlers<std::string>{
                             .movable =
                                 [this](const std::string& id) {
                                   ++asked;
                                   return id != "overview";
                                 },
                             .on_reorder =
                                 [this](std::string from, std::string to) {
                                   ++reorders;
                                   std::vector<std::string> now = symbols.get_untracked();
                                   auto f = std::ranges::find(now, from);
                                   auto t = std::ranges::find(now, to);
                                   if (f == now.end() || t == now.end()) return;
                                   const auto at = t - now.begin();
                                   now.erase(f);
                                   now.insert(now.begin() + at, from);
                                   symbols.set(now);
                                 },
                         }));
  }
};

// Runs `steps` in a 900 by 600 window showing the rows, built into `rows`.
void run_moving_rows(std::optional<MovingRows>& rows, std::vector<Step> steps) {
  run_nav_window(
      900, 600,
      [&](core::NodeId root) {
        rows.emplace();
        (void)build_boxed(rows->piece(), root);
      },
      std::move(steps));
}

// The top-to-bottom order of the shown labels among `texts`.
std::vector<std::string> shown_order(const std::vector<std::string>& texts) {
  std::vector<std::pair<double, std::string>> at;
  for (const std::string& t : texts) {
    if (auto s = seen(t)) at.emplace_back(s->y, t);
  }
  std::ranges::sort(at);
  std::vector<std::string> out;
  for (auto& [y, t] : at) out.push_back(t);
  return out;
}

// The list view's row that holds the label reading `text`.
GtkWidget* list_row_of(const std::string& text) {
  for (GtkWidget* w = label_reading(text); w != nullptr; w = gtk_widget_get_parent(w)) {
    GtkWidget* parent = gtk_widget_get_parent(w);
    if (parent != nullptr && GTK_IS_LIST_VIEW(parent)) return w;
  }
  return nullptr;
}

bool row_selected(const std::string& text) {
  GtkWidget* row = list_row_of(text);
  return row != nullptr && (gtk_widget_get_state_flags(row) & GTK_STATE_FLAG_SELECTED) != 0;
}

// The colour a list row is painted with, right of its title where the row holds no text.
gtk::WindowPixels::Rgba row_paint(const gtk::WindowPixels& png, const std::string& text) {
  GtkWidget* row = list_row_of(text);
  graphene_rect_t r;
  if (row == nullptr || !gtk_widget_compute_bounds(row, GTK_WIDGET(gtk::main_window()), &r)) {
    ADD_FAILURE() << "no row shows " << text;
    return {};
  }
  return png.at(static_cast<int>(r.origin.x + r.size.width * 0.7),
                static_cast<int>(r.origin.y + r.size.height / 2));
}

int colour_distance(const gtk::WindowPixels::Rgba& a, const gtk::WindowPixels::Rgba& b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// A click on a row of the rows that move highlights it as the selected row; when the application
// selects another row, the highlight follows.
TEST(RealInputNavWindow, TheRowsThatMoveHighlightTheSelectedRow) {
  gtk_init();
  gtk::testing::XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::optional<MovingRows> rows;
  // The selected row is painted apart from the others, which all look alike.
  auto only_highlighted = [](const std::string& png_name, const std::string& selected) {
    const gtk::WindowPixels png = capture(png_name);
    std::vector<std::string> others;
    for (const char* s : {"AAPL", "MSFT", "GOOG", "AMZN"}) {
      if (s != selected) others.emplace_back(s);
    }
    for (const std::string& other : others) {
      SCOPED_TRACE(other);
      EXPECT_GT(colour_distance(row_paint(png, selected), row_paint(png, other)), 24);
      EXPECT_LT(colour_distance(row_paint(png, others.front()), row_paint(png, other)), 6);
    }
  };
  std::vector<Step> steps{
      Step{"rows", [&] { return shown("AMZN") && shown("overview page"); },
           [&] {
             EXPECT_FALSE(row_selected("MSFT"));
             click_on(input, label_reading("MSFT"));
           }},
      Step{"picked",
           [&] {
             return rows->selection.get_untracked() == "MSFT" && row_selected("MSFT") &&
                    shown("MSFT page");
           },
           [&] {
             only_highlighted("real_nav_reorder_selected.png", "MSFT");
             // The pointer leaves the rows, so that no row shows it hovering.
             input.move_to(label_reading("MSFT page"), 4, 4);
             rows->selection.set("AMZN");
           }},
      Step{"followed", [&] { return row_selected("AMZN") && !row_selected("MSFT"); },
           [&] { only_highlighted("real_nav_reorder_selection_followed.png", "AMZN"); }},
  };
  run_moving_rows(rows, std::move(steps));
}

// A row's title changed after the rows were built shows in its row, in the same place.
TEST(NavWindow, TheRowsThatMoveShowARowsNewTitle) {
  std::optional<MovingRows> rows;
  std::vector<Step> steps{
      Step{"rows", [&] { return shown("GOOG") && shown("overview page"); },
           [&] { rows->titles.set({{"GOOG", "Alphabet"}}); }},
      Step{"retitled", [&] { return shown("Alphabet") && !shown("GOOG"); },
           [&] {
             const gtk::WindowPixels png = capture("nav_reorder_retitled.png");
             EXPECT_TRUE(inked(png, *seen("Alphabet")));
             EXPECT_EQ(shown_order({"AAPL", "MSFT", "Alphabet", "AMZN"}),
                       (std::vector<std::string>{"AAPL", "MSFT", "Alphabet", "AMZN"}));
             rows->titles.set({});
           }},
      Step{"titled back", [&] { return shown("GOOG") && !shown("Alphabet"); }, {}},
  };
  run_moving_rows(rows, std::move(steps));
}

// A real drag of a symbol's row onto another symbol's row hands the move to the application, and
// the rows show its new order; a drag onto the fixed row in the other section is refused, changes
// nothing and says why under the rows until the next drag, which moves a row again.
TEST(RealInputNavWindow, DraggingARowReordersItsSectionAndARefusedDropChangesNothing) {
  gtk_init();
  gtk::testing::XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::optional<MovingRows> rows;
  const std::vector<std::string> names{"AAPL", "MSFT", "GOOG", "AMZN"};
  int frames = 0;
  // Waits a few painted frames, so that GTK has taken the input sent so far.
  auto after_frames = [&frames](int n) { return [&frames, n] { return ++frames % n == 0; }; };
  // Presses on a row's label and moves far enough that the drag starts.
  auto grab = [&input](const std::string& text) {
    GtkWidget* label = label_reading(text);
    ASSERT_NE(label, nullptr);
    input.move_to(label, 4, gtk_widget_get_height(label) / 2.0);
    input.press(1);
  };
  // Moves far enough from the press that the drag starts.
  auto pull = [&input] {
    for (int i = 0; i < 6; ++i) input.move_by(0, 3);
  };
  // Glides to the middle of a row's label (the last label reading the text: a row shares its
  // section's title) in small steps.
  auto glide_to = [&input](const std::string& text) {
    std::vector<GtkWidget*> labels;
    window_test::collect_labels(GTK_WIDGET(gtk::main_window()), labels);
    GtkWidget* label = nullptr;
    for (GtkWidget* l : labels) {
      if (text == gtk_label_get_text(GTK_LABEL(l)) && gtk_widget_get_mapped(l)) label = l;
    }
    ASSERT_NE(label, nullptr);
    input.move_to(label, 2, gtk_widget_get_height(label) / 2.0 - 3);
    input.move_by(1, 1);
    input.move_by(1, 1);
    input.move_by(1, 1);
  };
  // Ready once the drop target has asked about the hovered position since `since`; until then the
  // pointer wiggles a pixel every few frames, so that the drag sees motion over the target.
  int since = 0;
  auto hovered = [&] {
    if (rows->asked > since) return true;
    if (++frames % 3 == 0) input.move_by(0, frames % 2 == 0 ? 1 : -1);
    return false;
  };
  std::vector<Step> steps{
      Step{"rows", [&] { return shown("AMZN") && shown("overview page"); },
           [&] {
             EXPECT_TRUE(core::tree::find_by_element_id("nav_reorder_list").has_value());
             EXPECT_EQ(shown_order(names), names);
             grab("AAPL");
           }},
      Step{"pressed", after_frames(3), pull},
      Step{"dragging", after_frames(3),
           [&] {
             since = rows->asked;
             glide_to("GOOG");
           }},
      Step{"over GOOG", hovered, [&] { input.release(1); }},
      Step{"dropped",
           [&] {
             return shown_order(names) == std::vector<std::string>{"MSFT", "GOOG", "AAPL", "AMZN"};
           },
           [&] {
             EXPECT_EQ(rows->reorders, 1);
             (void)capture("real_nav_reordered.png");
             grab("MSFT");
           }},
      Step{"pressed again", after_frames(3), pull},
      Step{"dragging again", after_frames(3),
           [&] {
             since = rows->asked;
             glide_to("Overview");
           }},
      // Over the fixed row in the other section: the drop target asks, and the rules refuse.
      Step{"over the fixed row", hovered, [&] { input.release(1); }},
      Step{"refused", [&] { return shown(std::string(kReorderPathBlocked)); },
           [&] {
             EXPECT_EQ(rows->reorders, 1);
             EXPECT_EQ(shown_order(names),
                       (std::vector<std::string>{"MSFT", "GOOG", "AAPL", "AMZN"}));
             const gtk::WindowPixels png = capture("real_nav_refused.png");
             const std::optional<Seen> why = seen(std::string(kReorderPathBlocked));
             ASSERT_TRUE(why.has_value());
             EXPECT_TRUE(inked(png, *why));
             // Under the rows, inside the sidebar.
             EXPECT_GT(why->y, seen("AMZN")->bottom());
             EXPECT_LT(why->x, seen("overview page")->x);
             grab("AMZN");
           }},
      Step{"pressed a third time", after_frames(3), pull},
      Step{"dragging a third time", after_frames(3),
           [&] {
             since = rows->asked;
             glide_to("MSFT");
           }},
      // The next drag has cleared the refusal.
      Step{"over MSFT", [&] { return hovered() && !shown(std::string(kReorderPathBlocked)); },
           [&] { input.release(1); }},
      Step{"moved again",
           [&] {
             return shown_order(names) == std::vector<std::string>{"AMZN", "MSFT", "GOOG", "AAPL"};
           },
           [&] {
             EXPECT_EQ(rows->reorders, 2);
             EXPECT_FALSE(shown(std::string(kReorderPathBlocked)));
           }},
  };
  run_moving_rows(rows, std::move(steps));
}

// ---- the detail column, header-bar buttons and the tree of sections ---------------------------

// Whether the label reading `text` is drawn now (mapped, in a drawn parent).
bool drawn(const std::string& text) {
  std::vector<GtkWidget*> labels;
  window_test::collect_labels(GTK_WIDGET(gtk::main_window()), labels);
  return std::ranges::any_of(labels, [&](GtkWidget* l) {
    return text == gtk_label_get_text(GTK_LABEL(l)) && gtk_widget_is_drawable(l);
  });
}

// The header-bar entries on view, by id.
std::vector<std::string> header_bar_ids() {
  core::toolbar::collect_items();
  std::vector<std::string> out;
  for (const core::toolbar::OwnerBar& bar : core::toolbar::bars()) {
    for (const core::ToolbarEntry& e : bar.entries) out.push_back(e.id);
  }
  std::ranges::sort(out);
  return out;
}

// The mapped widget whose tooltip reads `text`, depth first.
GtkWidget* with_tooltip(GtkWidget* widget, const std::string& text) {
  const char* tip = gtk_widget_get_tooltip_text(widget);
  if (tip != nullptr && text == tip && gtk_widget_get_mapped(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = with_tooltip(c, text)) return found;
  }
  return nullptr;
}

// The detail column stands between the rows and a symbol's page, reads the selected symbol, and
// goes for rows it does not apply to; each page's refresh button is in the header bar while the
// page is on view, and only then.
TEST(NavWindow, TheDetailColumnSitsBetweenTheRowsAndASymbolsPage) {
  std::optional<nav_example::State> state;
  std::vector<Step> steps{
      Step{"watchlist", [] { return drawn("Watchlist page"); },
           [&] {
             EXPECT_FALSE(drawn("watchlist details")) << "no detail column for the watchlist";
             // The rows' search is the header bar's field.
             EXPECT_THAT(header_bar_ids(),
                         ::testing::ElementsAre("lumo::search", "lumo::sidebar_toggle",
                                                "refresh_watchlist"));
             EXPECT_NE(with_tooltip(GTK_WIDGET(gtk::main_window()), "Refresh Watchlist"), nullptr);
             state->selection.set("AAPL");
           }},
      Step{"symbol", [] { return drawn("AAPL page") && drawn("AAPL details"); },
           [&] {
             const gtk::WindowPixels png = capture("nav_detail_column.png");
             const std::optional<Seen> row = seen("Top movers");
             const std::optional<Seen> detail = seen("AAPL details");
             const std::optional<Seen> page = seen("AAPL page");
             ASSERT_TRUE(row && detail && page);
             EXPECT_LT(row->x, detail->x);
             EXPECT_LT(detail->x, page->x);
             // The column is about as wide as asked (220), after the sidebar.
             EXPECT_GT(page->x - detail->x, 180);
             EXPECT_LT(page->x - detail->x, 300);
             EXPECT_TRUE(inked(png, *detail));
             EXPECT_THAT(
                 header_bar_ids(),
                 ::testing::ElementsAre("lumo::search", "lumo::sidebar_toggle", "refresh_AAPL"));
             EXPECT_EQ(with_tooltip(GTK_WIDGET(gtk::main_window()), "Refresh Watchlist"), nullptr);
             EXPECT_NE(with_tooltip(GTK_WIDGET(gtk::main_window()), "Refresh AAPL"), nullptr);
             state->selection.set("alerts");
           }},
      Step{"not a symbol", [] { return drawn("Alerts page") && !drawn("alerts details"); },
           [&] {
             (void)capture("nav_detail_column_hidden.png");
             EXPECT_LT(seen("Alerts page")->x, seen("Top movers")->x + 400);
           }}};
  run_example({.width = 1200, .height = 700, .extras = {.detail = true}}, state, std::move(steps));
}

// The arrow of the tree row holding `label`.
GtkWidget* expander_arrow(GtkWidget* label) {
  GtkWidget* row = label;
  while (row != nullptr && !GTK_IS_TREE_EXPANDER(row)) row = gtk_widget_get_parent(row);
  if (row == nullptr) return nullptr;
  std::vector<GtkWidget*> todo{row};
  while (!todo.empty()) {
    GtkWidget* w = todo.back();
    todo.pop_back();
    if (w != row && std::string_view(gtk_widget_get_css_name(w)) == "expander") return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      todo.push_back(c);
    }
  }
  return nullptr;
}

// A click on a section's arrow collapses it (its rows go, the others stay) and the collapsed set
// is saved; the program started again shows it collapsed, and a click expands it.
TEST(RealInputNavWindow, ClickingASectionHeaderCollapsesItAndARestartKeepsIt) {
  gtk_init();
  gtk::testing::XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  auto store = std::make_shared<test::MemoryRouteStore>();
  auto run = [&](std::vector<Step> steps, std::optional<nav_example::State>& state) {
    run_example({.height = 700,
                 .persist_key = "sections",
                 .extras = {.sections = true},
                 .before = [&] { core::nav::set_route_store(store); }},
                state, std::move(steps));
  };
  std::optional<nav_example::State> first;
  run({Step{"tree",
            [] { return drawn("Markets") && drawn("Top movers") && drawn("Watchlist page"); },
            [&] {
              EXPECT_TRUE(core::tree::find_by_element_id("nav_sections").has_value());
              (void)capture("real_nav_sections.png");
              click_on(input, expander_arrow(label_reading("Markets")));
            }},
       Step{"collapsed", [] { return !drawn("Top movers"); },
            [&] {
              (void)capture("real_nav_sections_collapsed.png");
              EXPECT_EQ(first->collapsed.get_untracked(), reactive::KeySet{"markets"});
              EXPECT_TRUE(drawn("Markets"));
              EXPECT_FALSE(drawn("Watchlist"));
              EXPECT_TRUE(drawn("AAPL")) << "the other sections stay open";
              // A click on a row still picks it.
              click_on(input, label_reading("AAPL"));
            }},
       Step{"picked", [] { return drawn("AAPL page"); }, {}}},
      first);
  EXPECT_EQ(store->saved["sections.sections"], "markets");
  std::optional<nav_example::State> second;
  run({Step{"restored", [] { return drawn("Markets") && drawn("AAPL page"); },
            [&] {
              EXPECT_FALSE(drawn("Top movers")) << "the section starts collapsed";
              click_on(input, expander_arrow(label_reading("Markets")));
            }},
       Step{"expanded", [] { return drawn("Top movers"); },
            [&] { EXPECT_EQ(store->saved["sections.sections"], ""); }}},
      second);
  core::nav::set_route_store(nullptr);
}

// ---- the search's count and scopes, the menu flag ---------------------------------------------

// The drawn label whose text, without bidi isolation marks, reads `text`.
GtkWidget* plainly_reading(const std::string& text) {
  std::vector<GtkWidget*> labels;
  window_test::collect_labels(GTK_WIDGET(gtk::main_window()), labels);
  for (GtkWidget* l : labels) {
    if (l10n::strip_bidi_isolates(gtk_label_get_text(GTK_LABEL(l))) == text &&
        gtk_widget_is_drawable(l)) {
      return l;
    }
  }
  return nullptr;
}

// Where a widget sits in the main window.
std::optional<Seen> bounds_of(GtkWidget* widget) {
  graphene_rect_t r;
  if (widget == nullptr || !gtk_widget_compute_bounds(widget, GTK_WIDGET(gtk::main_window()), &r)) {
    return std::nullopt;
  }
  return Seen{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// The first mapped search entry of the main window (the header bar's search field).
GtkWidget* search_entry() {
  std::vector<GtkWidget*> todo{GTK_WIDGET(gtk::main_window())};
  while (!todo.empty()) {
    GtkWidget* w = todo.front();
    todo.erase(todo.begin());
    if (GTK_IS_SEARCH_ENTRY(w) && gtk_widget_get_mapped(w)) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      todo.push_back(c);
    }
  }
  return nullptr;
}

// The example's search is the header bar's field: its scopes sit before it and the count of the
// rows it finds after it; typing changes the rows and the count, and a query set by the program
// reaches the field and the count.
TEST(NavWindow, TheHeaderBarSearchShowsItsScopesAndHowManyRowsItFinds) {
  lumo::testing::ScopedEnv env{{"LUMO_LOCALE", "en"}};
  std::optional<nav_example::State> state;
  std::vector<Step> steps{
      Step{"shown", [] { return drawn("Watchlist page") && plainly_reading("32 results"); },
           [&] {
             (void)capture("nav_search_count.png");
             GtkWidget* field = search_entry();
             ASSERT_NE(field, nullptr);
             const std::optional<Seen> at = bounds_of(field);
             const std::optional<Seen> names = bounds_of(plainly_reading("Names"));
             const std::optional<Seen> tickers = bounds_of(plainly_reading("Tickers"));
             const std::optional<Seen> count = bounds_of(plainly_reading("32 results"));
             ASSERT_TRUE(at && names && tickers && count);
             // In the header bar, beside the field: the scopes before it, the count after it.
             EXPECT_LT(names->x, tickers->x);
             EXPECT_LT(tickers->x + tickers->width, at->x + 1);
             EXPECT_GT(count->x + 1, at->x + at->width);
             for (const Seen& s : {*names, *tickers, *count}) {
               EXPECT_LT(s.y, at->bottom());
               EXPECT_GT(s.bottom(), at->y);
             }
             EXPECT_LT(count->bottom(), seen("Watchlist page")->y) << "above the content";
             gtk_editable_set_text(GTK_EDITABLE(field), "ap");
           }},
      // The count and the rows it counts may land in different frames: each step waits for both.
      Step{"found",
           [] {
             return plainly_reading("2 results") && !drawn("Alerts") && drawn("AAPL") &&
                    drawn("SAP");
           },
           [&] {
             (void)capture("nav_search_count_found.png");
             EXPECT_EQ(state->query.get_untracked(), "ap");
             EXPECT_EQ(plainly_reading("32 results"), nullptr);
             state->query.set("ms");
           }},
      Step{"one",
           [] { return plainly_reading("1 result") != nullptr && drawn("MSFT") && !drawn("AAPL"); },
           [&] { EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(search_entry())), "ms"); }}};
  run_example({}, state, std::move(steps));
}

// A sidebar whose search sits above the rows: the scope labels and the count in a line below the
// field, in the rows' column; the count follows what the application counts.
TEST(NavWindow, TheSearchAboveTheRowsShowsItsScopesAndHowManyRowsItFinds) {
  lumo::testing::ScopedEnv env{{"LUMO_LOCALE", "en"}};
  std::optional<reactive::Signal<std::string>> query;
  const std::vector<std::string> titles{"Alpha", "Beta", "Gamma", "Delta"};
  auto found = [titles](const std::string& q) {
    return static_cast<std::uint64_t>(std::ranges::count_if(titles, [&](const std::string& t) {
      return l10n::fold_case(t).find(q) != std::string::npos;
    }));
  };
  auto view = [&](core::NodeId root) {
    auto selection = reactive::Signal<std::string>::create(std::string());
    query = reactive::Signal<std::string>::create(std::string());
    auto count = reactive::Signal<std::uint64_t>::create(found(""));
    core::watch([q = *query, found] { return found(q.get()); },
                [count](const std::uint64_t& n) { count.set(n); });
    NavSearchOptions options;
    options.scopes = {TextValue("Names"), TextValue("Tickers")};
    options.count = reactive::AnySignal<std::uint64_t>::create(count);
    options.placement = NavSearchPlacement::Node;
    auto spec = NavSpec<std::string>::create(selection, NavPreference::Sidebar).title("Funds");
    for (const std::string& title : titles) {
      std::string id = l10n::fold_case(title);
      spec = std::move(spec).row(
          id, title, PageBuilder([title] {
            return boxed(
                PieceBuilder(Label::plain(TextValue(title + " page"))).padding(16, 16, 16, 16));
          }));
    }
    (void)build_boxed(nav_piece(std::move(spec).search(*query, "Find a fund", std::move(options))),
                      root);
  };
  std::vector<Step> steps{
      // The count and the rows it counts may land in different frames: each step waits for both.
      Step{"shown",
           [] { return drawn("Alpha page") && plainly_reading("4 results") && shown("Alpha"); },
           [&] {
             (void)capture("nav_search_node_count.png");
             EXPECT_EQ(search_entry(), nullptr) << "no header-bar field";
             GtkWidget* field = first_text_input();
             const std::optional<Seen> at = bounds_of(field);
             const std::optional<Seen> names = bounds_of(plainly_reading("Names"));
             const std::optional<Seen> count = bounds_of(plainly_reading("4 results"));
             const std::optional<Seen> row = seen("Alpha");
             const std::optional<Seen> page = seen("Alpha page");
             ASSERT_TRUE(at && names && count && row && page);
             // Below the field and above the rows, the scopes at the start, the count at the end,
             // in the rows' column.
             EXPECT_GT(names->y, at->y);
             EXPECT_GT(count->y, at->y);
             EXPECT_LT(count->bottom(), row->y + 1);
             EXPECT_LT(names->x, count->x);
             EXPECT_TRUE(shown("Tickers"));
             EXPECT_LT(count->x + count->width, page->x);
             gtk_editable_set_text(GTK_EDITABLE(field), "ta");
           }},
      Step{"found",
           [] {
             return plainly_reading("2 results") && !drawn("Alpha") && drawn("Beta") &&
                    drawn("Delta");
           },
           [&] {
             (void)capture("nav_search_node_count_found.png");
             EXPECT_EQ(query->get_untracked(), "ta");
             // The program's query replaces the typed one, also once the field loses focus.
             query->set("gam");
             gtk_window_set_focus(GTK_WINDOW(gtk::main_window()), nullptr);
           }},
      Step{"one", [] { return plainly_reading("1 result") != nullptr && drawn("Gamma"); },
           [&] {
             EXPECT_EQ(query->get_untracked(), "gam");
             EXPECT_FALSE(drawn("Beta"));
             EXPECT_FALSE(drawn("Delta"));
           }}};
  run_nav_window(800, 560, view, std::move(steps));
}

// The drawn button whose label reads `text` (a menu row with that title is no button).
GtkWidget* suggestion_button(const std::string& text) {
  std::vector<GtkWidget*> labels;
  window_test::collect_labels(GTK_WIDGET(gtk::main_window()), labels);
  for (GtkWidget* l : labels) {
    if (text != gtk_label_get_text(GTK_LABEL(l)) || !gtk_widget_is_drawable(l)) continue;
    if (GtkWidget* button = gtk_widget_get_ancestor(l, GTK_TYPE_BUTTON)) return button;
  }
  return nullptr;
}

// The example's search above the rows, used with a pointer and a keyboard: what is typed brings
// suggestions below the field, Enter submits the text (the first row found is shown), and a
// suggestion clicked becomes the query and is submitted.
TEST(RealInputNavWindow, TheSearchAboveTheRowsSuggestsAndSubmitsWithEnter) {
  gtk_init();
  lumo::testing::ScopedEnv env{{"LUMO_LOCALE", "en"}};
  gtk::testing::XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::optional<nav_example::State> state;
  std::vector<Step> steps{
      Step{"shown", [] { return shown("Watchlist page") && first_text_input() != nullptr; },
           [&] {
             EXPECT_EQ(search_entry(), nullptr) << "no header-bar field";
             EXPECT_EQ(suggestion_button("AMZN"), nullptr) << "no suggestion for an empty query";
             click_on(input, first_text_input());
             input.type(GDK_KEY_a);
             input.type(GDK_KEY_m);
           }},
      Step{"suggested",
           [&] {
             return state->query.get_untracked() == "am" && suggestion_button("AMZN") != nullptr &&
                    suggestion_button("AMD") != nullptr;
           },
           [&] {
             (void)capture("real_nav_search_suggestions.png");
             const std::optional<Seen> field = bounds_of(first_text_input());
             const std::optional<Seen> first = bounds_of(suggestion_button("AMZN"));
             const std::optional<Seen> second = bounds_of(suggestion_button("AMD"));
             ASSERT_TRUE(field && first && second);
             // Below the field, one under the other, in the rows' column.
             EXPECT_GT(first->y, field->bottom() - 1);
             EXPECT_GT(second->y, first->bottom() - 1);
             EXPECT_LT(first->x, field->x + field->width);
             EXPECT_EQ(state->submitted.get_untracked(), "");
             input.type(GDK_KEY_Return);
           }},
      Step{"submitted",
           [&] { return state->submitted.get_untracked() == "am" && shown("AMZN page"); },
           [&] { click_on(input, suggestion_button("AMD")); }},
      Step{"suggestion picked",
           [&] { return state->submitted.get_untracked() == "AMD" && shown("AMD page"); },
           [&] {
             EXPECT_EQ(state->query.get_untracked(), "AMD");
             EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(first_text_input())), "AMD");
           }}};
  run_example({.extras = {.search_above = true}}, state, std::move(steps));
}

// The first mapped navigation menu's list box.
GtkListBox* menu_list() {
  std::vector<GtkWidget*> todo{GTK_WIDGET(gtk::main_window())};
  while (!todo.empty()) {
    GtkWidget* w = todo.front();
    todo.erase(todo.begin());
    if (GTK_IS_LIST_BOX(w) && gtk_widget_has_css_class(w, "navigation-sidebar") &&
        gtk_widget_get_mapped(w)) {
      return GTK_LIST_BOX(w);
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      todo.push_back(c);
    }
  }
  return nullptr;
}

// The menu flag in the real window: the menu node's value follows it and the rows stay as they
// are (the GTK menu shows nothing for it); a menu flag request, as an automation or another back
// end sends it, turns it on through the description. A row the user picks in the GTK menu reaches
// the description's event handler as a selection event, and the row's page shows.
TEST(NavWindow, TheMenuFlagFollowsTheDescriptionAndMenuEventsReachItsHandler) {
  std::optional<reactive::Signal<bool>> on;
  std::optional<reactive::Signal<std::string>> selection;
  auto heard = std::make_shared<std::vector<std::uint8_t>>();
  auto turned_on = std::make_shared<int>(0);
  auto view = [&](core::NodeId root) {
    selection = reactive::Signal<std::string>::create(std::string());
    on = reactive::Signal<bool>::create(false);
    auto spec = NavSpec<std::string>::create(*selection, NavPreference::Sidebar).title("Funds");
    for (const char* title : {"Alpha", "Beta", "Gamma"}) {
      const std::string t = title;
      spec = std::move(spec).row(l10n::fold_case(t), t, PageBuilder([t] {
                                   return boxed(Label::plain(TextValue(t + " page")));
                                 }));
    }
    spec = std::move(spec)
               .with_menu_flag([flag = *on] { return flag.get(); },
                               [flag = *on, turned_on] {
                                 ++*turned_on;
                                 flag.set(true);
                               })
               .events([heard](const core::EventPayload& p) { heard->push_back(p.tag()); });
    (void)build_boxed(nav_piece(std::move(spec)), root);
  };
  auto menu = [] { return *core::tree::find_by_element_id("nav_menu"); };
  auto flag = [&] { return core::tree::node_value(menu())->flag; };
  std::vector<Step> steps{
      Step{"shown", [] { return drawn("Alpha page") && menu_list() != nullptr; },
           [&] {
             EXPECT_EQ(flag(), 0);
             on->set(true);
           }},
      Step{"flag on", [&] { return flag() == 1; },
           [&] {
             EXPECT_TRUE(drawn("Beta")) << "the rows stay";
             on->set(false);
           }},
      Step{"flag off", [&] { return flag() == 0; },
           [&] {
             heard->clear();
             core::dispatch_event(menu().bits(), core::ev::MenuToggle{});
           }},
      Step{"requested", [&] { return flag() == 1; },
           [&] {
             EXPECT_EQ(*turned_on, 1);
             EXPECT_TRUE(on->get_untracked());
             heard->clear();
             // The user picks "Gamma" in the GTK menu.
             GtkListBoxRow* row = gtk_list_box_get_row_at_index(menu_list(), 2);
             ASSERT_NE(row, nullptr);
             gtk_list_box_select_row(menu_list(), row);
           }},
      Step{"picked", [] { return drawn("Gamma page"); },
           [&] {
             EXPECT_EQ(selection->get_untracked(), "gamma");
             EXPECT_THAT(*heard, ::testing::Contains(std::uint8_t{6}));
           }}};
  run_nav_window(800, 560, view, std::move(steps));
}

}  // namespace
}  // namespace lumo::pieces
