// The real application driven by the keyboard alone, with real keys through the X server (XTEST):
// a journey from start to quit, in English and in Arabic, through the watchlist's sort picker, the
// menus' shortcuts, the sidebar, a symbol's page, the Symbols page (a row moved by Alt+Up) and the
// settings, each step checked on the tree and on a screenshot, with the focus ring drawn around the
// focused control; the back keys of a pushed page in the tab layout; the Symbols list walked stop
// by stop, as a list row of a GNOME application is walked, and its rows moved by key; the page
// keys on the watchlist's rows; Tab through the segments in the reading order of either language;
// and F6 between the tabs and the page at a phone's width.

#include <adwaita.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/model/nav.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/localization_ui/text.hpp"
#include "quotes/analytics.hpp"
#include "quotes/store.hpp"
#include "tests/app/a11y_walk.hpp"
#include "tests/app/harness.hpp"
#include "x_input.hpp"

namespace tickora::keyboard {
namespace {

using app_test::quotes_settled;
using app_test::shown;
using app_test::text_of;
using app_test::widget_of;
using app_test::XInput;

GtkWindow* window() {
  return lumo::gtk::main_window();
}

GtkWidget* focus() {
  GtkWindow* w = window();
  return w != nullptr ? gtk_window_get_focus(w) : nullptr;
}

// The focused control (an entry for its text widget) and what a reader hears of it.
GtkWidget* focused_control() {
  return a11y::control_of(focus());
}
std::string focused_id() {
  GtkWidget* f = focus();
  return f != nullptr ? a11y::id_at(f) : std::string();
}
std::string focused_name() {
  GtkWidget* c = focused_control();
  if (c == nullptr) return {};
  return lumo::l10n::strip_bidi_isolates(
      a11y::accessible_name(c, gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(c))));
}
GtkAccessibleRole focused_role() {
  GtkWidget* c = focused_control();
  return c != nullptr ? gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(c))
                      : GTK_ACCESSIBLE_ROLE_NONE;
}
// The focused widget and where it is: its type, and the id of the nearest named widget at or above.
std::string focus_place() {
  GtkWidget* f = focus();
  if (f == nullptr) return "nothing";
  return std::string(G_OBJECT_TYPE_NAME(f)) + " in " + focused_id();
}

// Whether `widget` lies wholly inside the window (its scroller has brought it into view).
bool in_view(GtkWidget* widget) {
  graphene_rect_t bounds;
  if (widget == nullptr || !gtk_widget_compute_bounds(widget, GTK_WIDGET(window()), &bounds)) {
    return false;
  }
  return bounds.origin.x >= 0 && bounds.origin.y >= 0 &&
         bounds.origin.x + bounds.size.width <= gtk_widget_get_width(GTK_WIDGET(window())) &&
         bounds.origin.y + bounds.size.height <= gtk_widget_get_height(GTK_WIDGET(window()));
}

// Whether the drop-down `id` shows its list.
bool list_open(std::string_view id) {
  GtkWidget* w = widget_of(id);
  if (w == nullptr) return false;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_POPOVER(c) && gtk_widget_get_mapped(c)) return true;
  }
  return false;
}

bool tracked(std::string_view symbol) {
  for (const std::string& s : quotes::quote_store().symbols.get_untracked()) {
    if (s == symbol) return true;
  }
  return false;
}

// Whether the theme's focus ring shows around `widget` on the window's pixels: in the band from 4
// points outside its edges to 2 inside, enough pixels of the accent colour (a blue, light or
// dark) to draw a quarter of its outline.
bool ring_visible(const lumo::gtk::WindowPixels& pixels, GtkWidget* widget) {
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget, GTK_WIDGET(window()), &bounds)) return false;
  const int x0 = static_cast<int>(bounds.origin.x), y0 = static_cast<int>(bounds.origin.y);
  const int x1 = x0 + static_cast<int>(bounds.size.width);
  const int y1 = y0 + static_cast<int>(bounds.size.height);
  int accent = 0;
  for (int y = y0 - 4; y < y1 + 4; ++y) {
    for (int x = x0 - 4; x < x1 + 4; ++x) {
      if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height) continue;
      const bool band = x < x0 + 2 || x >= x1 - 2 || y < y0 + 2 || y >= y1 - 2;
      if (!band) continue;
      const auto p = pixels.at(x, y);
      if (p.b - p.r > 40 && p.b > 90) ++accent;
    }
  }
  return accent * 4 >= (x1 - x0) + (y1 - y0);
}

struct Step {
  std::string name;
  std::function<void(XInput&)> act;
  std::function<bool()> done;
  bool ring = true;  // the focused control shows its focus ring once done
  int again = 0;     // how many more times `act` may run while not done, each once the focus
                     // has moved from where the last run left it (Tab until a control)
};

// How far the journey came, and what it found on the way.
struct Journey {
  GtkWidget* focus_at_act = nullptr;
  std::vector<std::string> failed;
  std::vector<std::string> shots;
  int ring_polls = 0;      // polls of a done step whose focus ring has not shown yet
  std::size_t acted = 0;   // steps that acted
  std::size_t steps = 0;   // steps in the journey
  std::string last_acted;  // the name of the last step that acted
};

Journey& journey() {
  static Journey j;
  return j;
}

// How many polls (100 ms each) a done step's focus ring has to show: the theme fades it in, and on
// a loaded machine the frames of that transition come late.
constexpr int kRingPolls = 50;

// The screenshot of a step that is done, and its focus ring; false while the window cannot be
// drawn (a dialog's closing transition) or the ring has not shown yet, to be tried again at the
// next poll.
bool check_done_step(const Step& step) {
  Journey& j = journey();
  auto pixels = lumo::gtk::render_widget(GTK_WIDGET(window()));
  if (!pixels) return false;
  std::string file = "keyboard_" + std::to_string(j.shots.size()) + ".png";
  std::filesystem::create_directories(TICKORA_TEST_PNG_DIR);
  pixels->save_png(std::filesystem::path(TICKORA_TEST_PNG_DIR) / file);
  if (step.ring) {
    GtkWidget* control = focused_control();
    if (control == nullptr) {
      j.failed.push_back(step.name + ": nothing has the focus");
    } else if (!ring_visible(*pixels, control)) {
      if (++j.ring_polls < kRingPolls) return false;
      j.failed.push_back(step.name + ": no focus ring around " + focused_id() + " (" + file + ")");
    }
  }
  j.shots.push_back(file);
  return true;
}

// Where the focus was when a step gave up, and the window then (keyboard_failed.png).
std::string focus_when_stuck() {
  if (auto pixels = lumo::gtk::render_widget(GTK_WIDGET(window()))) {
    pixels->save_png(std::filesystem::path(TICKORA_TEST_PNG_DIR) / "keyboard_failed.png");
  }
  return "focus on " + focus_place() + ", \"" + focused_name() + "\"; keyboard_failed.png";
}

// The steps as stages of the one driver. Step i acts in stage i, at the poll after the one that
// found step i - 1 done with its screenshot taken and its focus ring shown; while a step is not
// done, it acts again where it may. The last step (Ctrl+Q) ends the run: the stage after it waits
// for a step that is never done, so a program that does not quit fails after 10 s.
std::vector<app_test::Stage> key_stages(XInput& input, std::vector<Step> list) {
  journey() = Journey{};
  journey().steps = list.size();
  auto steps = std::make_shared<std::vector<Step>>(std::move(list));
  std::vector<app_test::Stage> stages;
  for (std::size_t i = 0; i <= steps->size(); ++i) {
    auto through = std::make_shared<bool>(i == 0);
    app_test::Stage stage(
        [steps, i, through, &input] {
          if (*through) return true;
          Journey& j = journey();
          Step& before = (*steps)[i - 1];
          if (!before.done()) {
            if (before.again > 0 && focus() != j.focus_at_act) {
              --before.again;
              j.focus_at_act = focus();
              before.act(input);
            }
            return false;
          }
          *through = check_done_step(before);
          if (*through) j.ring_polls = 0;
          return *through;
        },
        [steps, i, &input] {
          if (i == steps->size()) return;
          Journey& j = journey();
          j.focus_at_act = focus();
          (*steps)[i].act(input);
          j.acted = i + 1;
          j.last_acted = (*steps)[i].name;
        },
        i == 0 ? 1 : 2);
    stage.name = i == 0 ? "the start" : (*steps)[i - 1].name;
    stage.patience = 100;
    stage.waiting_on = focus_when_stuck;
    stages.push_back(std::move(stage));
  }
  return stages;
}

// Presses `key` (with `held`) until the focus is on a control that `wanted` accepts, at most
// `limit` times.
Step move_to(std::string name, std::function<bool()> wanted, guint key = GDK_KEY_Tab,
             std::initializer_list<guint> held = {}, int limit = 60) {
  std::vector<guint> mods(held);
  return Step{std::move(name),
              [wanted, key, mods](XInput& in) {
                if (wanted()) return;
                if (mods.empty()) {
                  in.type(key);
                } else if (mods.size() == 1) {
                  in.chord({mods[0]}, key);
                } else {
                  in.chord({mods[0], mods[1]}, key);
                }
              },
              wanted, true, limit};
}

// `step` without the focus ring's check (a later step checks it).
Step quiet(Step step) {
  step.ring = false;
  return step;
}

bool focus_is(std::string_view id) {
  return focused_id() == id;
}
bool focus_named(std::string_view name) {
  return focused_name() == name;
}

// Runs the program through the steps, with its transitions, in a light theme.
const Journey& run_keys(XInput& input, std::vector<Step> steps, const char* size,
                        const std::optional<std::string>& link, const char* locale = "en") {
  // Ctrl+Q ends the run before the driver does.
  (void)app_test::run_stages({.locale = locale,
                              .theme = "light",
                              .window = size,
                              .deeplink = link,
                              .reduce_motion = false},
                             key_stages(input, std::move(steps)));
  return journey();
}

}  // namespace
}  // namespace tickora::keyboard

namespace tickora::keyboard {
namespace {

bool in_sidebar() {
  return focused_id().starts_with("sidebar:item");
}
bool in_dialog() {
  GtkWidget* f = focus();
  return f != nullptr && gtk_widget_get_ancestor(f, ADW_TYPE_DIALOG) != nullptr;
}
// Whether the focus is in the Symbols page's list of symbols.
bool in_symbols_list() {
  for (GtkWidget* w = focus(); w != nullptr; w = gtk_widget_get_parent(w)) {
    if (std::string_view(gtk_widget_get_name(w)) == "sym_rows") return true;
  }
  return false;
}
bool dialog_open() {
  return adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(window())) != nullptr;
}
bool toggled_on() {
  GtkWidget* c = focused_control();
  return c != nullptr && GTK_IS_TOGGLE_BUTTON(c) &&
         gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c));
}

Step press(std::string name, guint key, std::function<bool()> done, bool ring = true,
           std::initializer_list<guint> held = {}) {
  std::vector<guint> mods(held);
  return Step{std::move(name),
              [key, mods](XInput& in) {
                if (mods.empty()) {
                  in.type(key);
                } else {
                  in.chord({mods[0]}, key);
                }
              },
              std::move(done), ring};
}

Step quit_step() {
  return press("Ctrl+Q quits", GDK_KEY_q, [] { return false; }, false, {GDK_KEY_Control_L});
}

// The journey's start: the window under the pointer takes the keys; the quotes are in.
Step loaded(std::function<bool()> ready) {
  return Step{"loaded", [](XInput& in) { in.move_to(GTK_WIDGET(window()), 40, 12); },
              [ready] { return quotes_settled() && ready(); }, false};
}

void expect_quit_at_the_end(const Journey& j) {
  EXPECT_THAT(j.failed, ::testing::IsEmpty());
  ASSERT_EQ(j.acted, j.steps) << "the journey stopped before its last step";
  EXPECT_EQ(j.last_acted, "Ctrl+Q quits") << "Ctrl+Q was not pressed";
}

// A catalog's text in the locale the program runs in, as a reader hears it.
std::string said(const char* id, const char* symbol = nullptr) {
  lumo::l10n_ui::Text text = lumo::l10n_ui::Text::message(id);
  if (symbol != nullptr) text = std::move(text).arg("symbol", std::string(symbol));
  return lumo::l10n::strip_bidi_isolates(text.resolve());
}

// The journey in English and in Arabic, where the page reads from the right.
class RealInputKeyboardJourney : public ::testing::TestWithParam<const char*> {};

TEST_P(RealInputKeyboardJourney, AJourneyFromStartToQuitWithTheKeyboardAlone) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::vector<Step> steps = {
      loaded([] { return shown("wl_row:SPY"); }),
      // The watchlist's chart and rows are controls of their own, with a focus ring.
      move_to("Tab to the performance chart",
              [] { return focus_named(said("performance_title")); }),
      // The sort picker is one stop, its button: Space opens its list, Escape closes it. It lies
      // below the charts: its ring is looked for once the page has scrolled it into view.
      quiet(move_to("Tab to the sort picker",
                    [] { return focus_is("sort_picker") && GTK_IS_TOGGLE_BUTTON(focus()); })),
      Step{"it scrolls into view", [](XInput&) {}, [] { return in_view(focused_control()); }},
      press(
          "Space opens its list", GDK_KEY_space, [] { return list_open("sort_picker"); }, false),
      press(
          "Escape closes it", GDK_KEY_Escape,
          [] { return !list_open("sort_picker") && focus_is("sort_picker"); }, false),
      move_to("Tab to the first row", [] { return focus_is("wl_row:SPY"); }),
      press(
          "Enter opens its symbol", GDK_KEY_Return,
          [] { return text_of("detail_symbol") == "SPY"; }, false),
      press("Ctrl+N opens the add dialog", GDK_KEY_n, dialog_open, false, {GDK_KEY_Control_L}),
      move_to("Tab to the dialog's field", [] { return in_dialog() && GTK_IS_TEXT(focus()); }),
      Step{"type a ticker and Enter",
           [](XInput& in) {
             for (guint key : {GDK_KEY_q, GDK_KEY_q, GDK_KEY_q, GDK_KEY_Return}) in.type(key);
           },
           [] { return tracked("QQQ") && !dialog_open(); }, false},
      // F6 goes round the panes: from no pane, or from the page, to the sidebar.
      move_to("F6 to the sidebar", in_sidebar, GDK_KEY_F6, {}, 3),
      move_to(
          "Down to the new symbol's row", [] { return focus_is("sidebar:item%3AQQQ"); },
          GDK_KEY_Down),
      press("Enter opens it", GDK_KEY_Return,
            [] { return text_of("detail_symbol") == "QQQ" && focus_is("sidebar:item%3AQQQ"); }),
      press("F6 to the page", GDK_KEY_F6,
            [] { return focused_control() != nullptr && !in_sidebar() && shown("detail_symbol"); }),
      move_to("Tab to the 6M range", [] { return focus_is("range_picker") && focus_named("6M"); }),
      press("Space chooses it", GDK_KEY_space, toggled_on),
      move_to("Tab to the monthly analysis",
              [] { return focus_is("analysis_picker") && focus_named(said("analysis_monthly")); }),
      press("Space opens it", GDK_KEY_space, toggled_on),
      press("Shift+F6 back to the sidebar", GDK_KEY_F6, in_sidebar, true, {GDK_KEY_Shift_L}),
      move_to(
          "Down to the Symbols row", [] { return focus_is("sidebar:item%3Amanage"); },
          GDK_KEY_Down),
      press("Enter opens the Symbols page", GDK_KEY_Return, [] { return shown("sym_field"); }),
      press("F6 to the page", GDK_KEY_F6, [] { return !in_sidebar() && focused_control(); }),
      // Tab goes into a list at one row; the arrows go from row to row.
      move_to("Tab into the Symbols list", in_symbols_list),
      move_to(
          "Down to the new symbol's row", [] { return focus_is("sym_row:QQQ"); }, GDK_KEY_Down),
      // Alt+Up moves the row one place up, the focus going with it.
      press("Alt+Up moves it above the row before", GDK_KEY_Up,
            [] {
              const quotes::SymbolList now = quotes::quote_store().symbols.get_untracked();
              return now.size() >= 2 && now[now.size() - 2] == "QQQ" && focus_is("sym_row:QQQ");
            },
            true, {GDK_KEY_Alt_L}),
      press("Tab to its Remove button", GDK_KEY_Tab,
            [] { return focus_named(said("a11y_remove_symbol", "QQQ")); }),
      press(
          "Space removes it", GDK_KEY_space,
          [] { return !tracked("QQQ") && text_of("sym_status") == said("manage_status_removed"); },
          false),
      press("Shift+F6 back to the sidebar", GDK_KEY_F6, in_sidebar, true, {GDK_KEY_Shift_L}),
      move_to(
          "Down to the Settings row", [] { return focus_is("sidebar:item%3Asettings"); },
          GDK_KEY_Down),
      press("Enter opens the settings", GDK_KEY_Return, [] { return shown("settings_about"); }),
      press("F6 to the page", GDK_KEY_F6, [] { return !in_sidebar() && focused_control(); }),
      move_to("Tab to the General row",
              [] { return focused_name().starts_with(said("lumo_settings_general")); }),
      press(
          "Enter opens it", GDK_KEY_Return, [] { return shown("theme_picker"); }, false),
      move_to("Tab to Dark", [] { return focus_named(said("lumo_theme_dark")); }),
      press("Space switches to dark", GDK_KEY_space,
            [] { return adw_style_manager_get_dark(adw_style_manager_get_default()) != FALSE; }),
      quit_step(),
  };
  expect_quit_at_the_end(run_keys(input, std::move(steps), "960x800", std::nullopt, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Languages, RealInputKeyboardJourney, ::testing::Values("en", "ar"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A symbol's page pushed above the watchlist tab goes back on Escape and on Alt+Left, as the
// header's back button takes it back.
TEST(RealInputKeyboard, EscapeAndAltLeftPopAPushedPageInTheTabs) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  const auto on_detail = [] { return shown("detail_symbol") && !shown("wl_row:SPY"); };
  const auto on_watchlist = [] { return shown("wl_row:SPY") && !shown("detail_symbol"); };
  std::vector<Step> steps = {
      loaded(on_detail),
      press("Escape pops it", GDK_KEY_Escape, on_watchlist, false),
      Step{"open it again", [](XInput&) { (void)lumo::core::nav::open_route("SPY"); }, on_detail,
           false},
      press("Alt+Left pops it", GDK_KEY_Left, on_watchlist, false, {GDK_KEY_Alt_L}),
      quit_step(),
  };
  expect_quit_at_the_end(run_keys(input, std::move(steps), "480x800", std::string("SPY")));
}

// The Symbols list, stop by stop: each row is one focus stop, the row's own control with its role
// and name (no stop for the list's row around it), Tab from a row reaches the row's Remove button
// and then leaves the list, Shift+Tab comes back to the row it left, the arrows go from row to
// row, and the activation key opens the row's symbol. Every stop shows its focus ring.
struct ListStop {
  std::string id;
  GtkAccessibleRole role;
  std::string name;  // none: any name but an empty one
};

bool focused_on(const ListStop& stop) {
  const std::string heard = focused_name();
  return focus_is(stop.id) && focused_role() == stop.role && !heard.empty() &&
         (stop.name.empty() || heard == stop.name);
}

Step lands_on(std::string name, guint key, ListStop stop, std::initializer_list<guint> held = {}) {
  return press(std::move(name), key, [stop] { return focused_on(stop); }, true, held);
}

ListStop row_stop(const std::string& symbol) {
  return {"sym_row:" + symbol, GTK_ACCESSIBLE_ROLE_BUTTON,
          symbol + ", " + quotes::display_name(symbol)};
}
ListStop remove_stop(const std::string& symbol) {
  return {"sym_remove:" + symbol, GTK_ACCESSIBLE_ROLE_BUTTON, "Remove " + symbol};
}

class RealInputSymbolsList : public ::testing::TestWithParam<guint> {};

TEST_P(RealInputSymbolsList, EachRowIsOneNamedStopWithItsButtonsAndTheArrowsMoveBetweenRows) {
  const guint activate = GetParam();
  const ListStop field{"sym_field", GTK_ACCESSIBLE_ROLE_TEXT_BOX, ""};
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::vector<Step> steps = {
      loaded([] { return shown("sym_row:SPY") && shown("sym_field"); }),
      move_to("Tab into the list", in_symbols_list),
      Step{"it stops on the first row's control", [](XInput&) {},
           [] { return focused_on(row_stop("SPY")); }},
      lands_on("Tab to the row's Remove button", GDK_KEY_Tab, remove_stop("SPY")),
      lands_on("Tab leaves the list for the ticker field", GDK_KEY_Tab, field),
      lands_on("Shift+Tab back to the Remove button", GDK_KEY_Tab, remove_stop("SPY"),
               {GDK_KEY_Shift_L}),
      lands_on("Shift+Tab back to the row", GDK_KEY_Tab, row_stop("SPY"), {GDK_KEY_Shift_L}),
      lands_on("Down to the next row", GDK_KEY_Down, row_stop("DIA")),
      lands_on("Tab to its Remove button", GDK_KEY_Tab, remove_stop("DIA")),
      lands_on("Tab leaves the list again", GDK_KEY_Tab, field),
      lands_on("Shift+Tab comes back to that row's button", GDK_KEY_Tab, remove_stop("DIA"),
               {GDK_KEY_Shift_L}),
      lands_on("Shift+Tab to its row", GDK_KEY_Tab, row_stop("DIA"), {GDK_KEY_Shift_L}),
      lands_on("Up to the first row", GDK_KEY_Up, row_stop("SPY")),
      lands_on("Down to the next row again", GDK_KEY_Down, row_stop("DIA")),
      press(
          "the key opens the row's symbol", activate,
          [] { return text_of("detail_symbol") == "DIA"; }, false),
      quit_step(),
  };
  expect_quit_at_the_end(run_keys(input, std::move(steps), "960x800", std::string("manage")));
}

INSTANTIATE_TEST_SUITE_P(ActivationKeys, RealInputSymbolsList,
                         ::testing::Values(GDK_KEY_Return, GDK_KEY_space),
                         [](const ::testing::TestParamInfo<guint>& info) {
                           return std::string(info.param == GDK_KEY_Return ? "Enter" : "Space");
                         });

}  // namespace
}  // namespace tickora::keyboard

namespace tickora::keyboard {
namespace {

// The left edge of the focused control, in window coordinates.
double focus_left() {
  graphene_rect_t bounds;
  GtkWidget* c = focused_control();
  if (c == nullptr || !gtk_widget_compute_bounds(c, GTK_WIDGET(window()), &bounds)) return -1;
  return bounds.origin.x;
}

// Tab from one segment of `picker` to the next lands on a segment drawn on the reading side of
// the last: to its right in English, to its left in Arabic (where the row is drawn mirrored).
Step next_segment(std::string name, std::string picker, bool rtl,
                  std::initializer_list<guint> held = {}) {
  auto last = std::make_shared<double>(-1);
  std::vector<guint> mods(held);
  return Step{std::move(name),
              [last, mods](XInput& in) {
                *last = focus_left();
                if (mods.empty()) {
                  in.type(GDK_KEY_Tab);
                } else {
                  in.chord({mods[0]}, GDK_KEY_Tab);
                }
              },
              [last, picker, rtl, backward = !mods.empty()] {
                if (!focus_is(picker) || focus_left() < 0) return false;
                return (rtl != backward) ? focus_left() < *last : focus_left() > *last;
              }};
}

struct Reading {
  const char* locale;
  bool rtl;
};

class RealInputSegments : public ::testing::TestWithParam<Reading> {};

// The detail page's range and analysis segments, in the order a reader reads them: Tab goes from
// the first range to the next on the reading side, Shift+Tab back, and on through the analyses.
TEST_P(RealInputSegments, TabFollowsTheReadingOrderOfTheSegments) {
  const Reading reading = GetParam();
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  const auto first = [](std::string picker) {
    return [picker] {
      GtkWidget* c = focused_control();
      return focus_is(picker) && c != nullptr && gtk_widget_get_prev_sibling(c) == nullptr;
    };
  };
  std::vector<Step> steps = {
      loaded([] { return shown("range_picker") && shown("analysis_picker"); }),
      move_to("Tab to the first range", first("range_picker")),
      next_segment("Tab to the second range", "range_picker", reading.rtl),
      next_segment("Tab to the third range", "range_picker", reading.rtl),
      next_segment("Shift+Tab back to the second", "range_picker", reading.rtl, {GDK_KEY_Shift_L}),
      move_to("Tab to the first analysis", first("analysis_picker")),
      next_segment("Tab to the second analysis", "analysis_picker", reading.rtl),
      quit_step(),
  };
  expect_quit_at_the_end(
      run_keys(input, std::move(steps), "960x800", std::string("SPY"), reading.locale));
}

INSTANTIATE_TEST_SUITE_P(Languages, RealInputSegments,
                         ::testing::Values(Reading{"en", false}, Reading{"ar", true}),
                         [](const ::testing::TestParamInfo<Reading>& info) {
                           return std::string(info.param.locale);
                         });

bool on_tab_switcher() {
  GtkWidget* f = focus();
  return f != nullptr && gtk_widget_get_ancestor(f, ADW_TYPE_VIEW_SWITCHER) != nullptr;
}

// At a phone's width the pages are tabs: F6 goes from a watchlist row to the tab switcher, onto
// the page on view's tab, and back into the page; Shift+F6 goes the other way.
TEST(RealInputKeyboard, F6GoesBetweenTheTabsAndThePageAtANarrowWidth) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  const auto in_page = [] { return focused_control() != nullptr && !on_tab_switcher(); };
  std::vector<Step> steps = {
      loaded([] { return shown("wl_row:SPY"); }),
      move_to("Tab to the first row", [] { return focus_is("wl_row:SPY"); }),
      press("F6 to the tabs", GDK_KEY_F6, [] { return on_tab_switcher() && toggled_on(); }),
      press("F6 back to the page", GDK_KEY_F6, in_page),
      press("Shift+F6 to the tabs", GDK_KEY_F6, on_tab_switcher, true, {GDK_KEY_Shift_L}),
      press("Shift+F6 to the page", GDK_KEY_F6, in_page, true, {GDK_KEY_Shift_L}),
      quit_step(),
  };
  expect_quit_at_the_end(run_keys(input, std::move(steps), "480x800", std::nullopt));
}

// The menu of the menu bar that is open: its popover, or none.
GtkWidget* open_bar_menu() {
  GtkWidget* bar = lumo::gtk::installed_menu_bar();
  if (bar == nullptr) return nullptr;
  for (GtkWidget* item = gtk_widget_get_first_child(bar); item != nullptr;
       item = gtk_widget_get_next_sibling(item)) {
    for (GtkWidget* c = gtk_widget_get_first_child(item); c; c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_POPOVER(c) && gtk_widget_get_mapped(c)) return c;
    }
  }
  return nullptr;
}
// The title of the bar's item whose menu is open; empty when none is.
std::string open_bar_menu_title() {
  GtkWidget* menu = open_bar_menu();
  if (menu == nullptr) return {};
  for (GtkWidget* c = gtk_widget_get_first_child(gtk_widget_get_parent(menu)); c;
       c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_LABEL(c)) return gtk_label_get_text(GTK_LABEL(c));
  }
  return {};
}
// Whether the focus is in the open menu (on the menu itself or on one of its items), and heard
// by a name.
bool focus_in_open_menu() {
  GtkWidget* menu = open_bar_menu();
  GtkWidget* f = focus();
  if (menu == nullptr || f == nullptr || (f != menu && !gtk_widget_is_ancestor(f, menu))) {
    return false;
  }
  return !lumo::l10n::strip_bidi_isolates(
              a11y::accessible_name(f, gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(f))))
              .empty();
}
// The context menu that holds the focus: a popover menu outside the menu bar.
GtkWidget* context_menu_with_focus() {
  GtkWidget* f = focus();
  GtkWidget* menu = f != nullptr ? gtk_widget_get_ancestor(f, GTK_TYPE_POPOVER_MENU) : nullptr;
  GtkWidget* bar = lumo::gtk::installed_menu_bar();
  if (menu == nullptr || (bar != nullptr && gtk_widget_is_ancestor(menu, bar))) return nullptr;
  return gtk_widget_get_mapped(menu) ? menu : nullptr;
}
std::size_t window_count() {
  GtkApplication* app = gtk_window_get_application(window());
  return app != nullptr ? g_list_length(gtk_application_get_windows(app)) : 0;
}

// The menu bar and a row's menu with the keyboard alone: F10 opens the first menu (Edit, none of
// whose items can act here) with the focus on the menu, the arrows keep it there and Left goes
// round to Help; Enter on its item opens the About dialog and closes the menu; Escape closes the
// dialog and the focus is back where it was before F10, and Tab goes on from there. On a symbol's
// page Shift+F10 and the Menu key open the page's menu, whose "Open in New Window" opens a window.
class RealInputMenuKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(RealInputMenuKeys, TheMenuBarAndARowsMenuByKey) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  auto had = std::make_shared<std::string>();
  auto windows = std::make_shared<std::size_t>(0);
  const auto help = [] { return said("lumo_help"); };
  std::vector<Step> steps = {
      loaded([] { return shown("wl_row:SPY"); }),
      move_to("Tab to the performance chart",
              [] { return focus_named(said("performance_title")); }),
      press(
          "F10 opens the first menu, which holds the focus", GDK_KEY_F10,
          [had] {
            *had = said("performance_title");
            return focus_in_open_menu();
          },
          false),
      press("Down leaves it there", GDK_KEY_Down, focus_in_open_menu, false),
      press(
          "Left goes round to Help", GDK_KEY_Left,
          [help] { return open_bar_menu_title() == help() && focus_in_open_menu(); }, false),
      press(
          "Down stays in its one item", GDK_KEY_Down,
          [help] {
            return open_bar_menu_title() == help() && focus_in_open_menu() && focus() != nullptr &&
                   focus() != open_bar_menu();
          },
          false),
      press(
          "Enter opens the About dialog and closes the menu", GDK_KEY_Return,
          [] { return dialog_open() && in_dialog() && open_bar_menu() == nullptr; }, false),
      press("Escape closes it, the focus back where it was", GDK_KEY_Escape,
            [had] { return !dialog_open() && open_bar_menu() == nullptr && focus_named(*had); }),
      press("Tab goes on from there", GDK_KEY_Tab,
            [had] {
              return open_bar_menu() == nullptr && focused_control() != nullptr &&
                     !focus_named(*had) && !in_sidebar() && shown("wl_row:SPY");
            }),
      move_to("F6 to the sidebar", in_sidebar, GDK_KEY_F6, {}, 3),
      move_to(
          "Down to SPY's row", [] { return focus_is("sidebar:item%3ASPY"); }, GDK_KEY_Down),
      press(
          "Enter opens its page", GDK_KEY_Return, [] { return text_of("detail_symbol") == "SPY"; },
          false),
      press("F6 to the page", GDK_KEY_F6,
            [] { return focused_control() != nullptr && !in_sidebar(); }),
      press("Shift+F10 opens the page's menu", GDK_KEY_F10,
            [] {
              return context_menu_with_focus() != nullptr &&
                     focused_name() == said("open_in_new_window");
            },
            false, {GDK_KEY_Shift_L}),
      press(
          "Escape closes it", GDK_KEY_Escape,
          [] {
            return context_menu_with_focus() == nullptr && focused_control() != nullptr &&
                   !in_sidebar() && shown("detail_symbol");
          },
          false),
      press(
          "the Menu key opens it again", GDK_KEY_Menu,
          [windows] {
            *windows = window_count();
            return context_menu_with_focus() != nullptr &&
                   focused_name() == said("open_in_new_window");
          },
          false),
      press(
          "Enter opens the symbol's window", GDK_KEY_Return,
          [windows] { return window_count() == *windows + 1; }, false),
      quit_step(),
  };
  expect_quit_at_the_end(run_keys(input, std::move(steps), "960x800", std::nullopt, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Languages, RealInputMenuKeys, ::testing::Values("en", "ar"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// Where the focused row of the Symbols list stands in the tracked symbols, when the focus is on
// a row in view.
std::optional<std::size_t> focused_row_in_view() {
  const std::string id = focused_id();
  if (!id.starts_with("sym_row:") || !in_view(focused_control())) return std::nullopt;
  const quotes::SymbolList symbols = quotes::quote_store().symbols.get_untracked();
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    char* key = g_uri_escape_string(symbols[i].c_str(), nullptr, FALSE);
    const bool here = id == std::string("sym_row:") + key;
    g_free(key);
    if (here) return i;
  }
  return std::nullopt;
}

// The Symbols list in a short window, by the keys that move in it: Home, End and Page Down take
// the focus to the first row, the last and a page of rows down, each scrolled into view; Alt+Down
// and Alt+Up move the focused row, the focus staying on it and the order kept as a drag keeps it.
TEST(RealInputKeyboard, TheSymbolsListMovesTheFocusAndItsRowsByKey) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  const auto row_at = [](std::size_t want) {
    return [want] { return focused_row_in_view() == want; };
  };
  const std::size_t last = quotes::default_symbols().size() - 1;
  const auto order_is = [](quotes::SymbolList want) {
    return [want] { return quotes::quote_store().symbols.get_untracked() == want; };
  };
  std::vector<Step> steps = {
      loaded([] { return shown("sym_row:SPY"); }),
      move_to("Tab into the list", [] { return focus_is("sym_row:SPY"); }),
      press("End to the last row", GDK_KEY_End, row_at(last)),
      press("Home to the first row", GDK_KEY_Home, row_at(0)),
      press("Page Down a page of rows down", GDK_KEY_Page_Down,
            [] { return focused_row_in_view().value_or(0) > 0; }),
      press("Page Up back to the first row", GDK_KEY_Page_Up, row_at(0)),
      press("Alt+Down moves the row down", GDK_KEY_Down,
            [order_is] {
              return order_is({"DIA", "SPY", "GC=F", "SI=F", "CL=F", "TLT"})() &&
                     focus_is("sym_row:SPY") && focused_row_in_view() == 1;
            },
            true, {GDK_KEY_Alt_L}),
      press("Alt+Down again", GDK_KEY_Down,
            [order_is] {
              return order_is({"DIA", "GC=F", "SPY", "SI=F", "CL=F", "TLT"})() &&
                     focus_is("sym_row:SPY");
            },
            true, {GDK_KEY_Alt_L}),
      press("Alt+Up moves it back up", GDK_KEY_Up,
            [order_is] {
              return order_is({"DIA", "SPY", "GC=F", "SI=F", "CL=F", "TLT"})() &&
                     focus_is("sym_row:SPY") && focused_row_in_view() == 1;
            },
            true, {GDK_KEY_Alt_L}),
      press("Down still goes to the row below", GDK_KEY_Down, row_at(2)),
      quit_step(),
  };
  expect_quit_at_the_end(run_keys(input, std::move(steps), "960x560", std::string("manage")));
}

// The watchlist's rows in the order the page shows them, and where the focused one stands among
// them when it is in view.
std::optional<std::size_t> focused_watchlist_row_in_view() {
  const quotes::QuoteStore store = quotes::quote_store();
  const std::vector<std::string> shown = quotes::sorted_symbols(
      store.symbols.get_untracked(), store.sort.get_untracked(), &quotes::tracked_change);
  if (!in_view(focused_control())) return std::nullopt;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    char* key = g_uri_escape_string(shown[i].c_str(), nullptr, FALSE);
    const bool here = focused_id() == std::string("wl_row:") + key;
    g_free(key);
    if (here) return i;
  }
  return std::nullopt;
}

// The watchlist in a short window, where its rows run below the fold: End, Home, Page Down and
// Page Up move the focus from row to row, and the page scrolls the focused row into view.
TEST(RealInputKeyboard, ThePageKeysMoveTheFocusAlongTheWatchlistRows) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  const auto row_at = [](std::size_t want) {
    return [want] { return focused_watchlist_row_in_view() == want; };
  };
  const std::size_t last = quotes::default_symbols().size() - 1;
  std::vector<Step> steps = {
      loaded([] { return shown("wl_row:SPY"); }),
      move_to("Tab to a row", [] { return focused_id().starts_with("wl_row:"); }),
      press("End to the last row", GDK_KEY_End, row_at(last)),
      press("Home to the first row", GDK_KEY_Home, row_at(0)),
      press("Page Down a page of rows down", GDK_KEY_Page_Down,
            [] { return focused_watchlist_row_in_view().value_or(0) > 0; }),
      press("Page Up back to the first row", GDK_KEY_Page_Up, row_at(0)),
      quit_step(),
  };
  expect_quit_at_the_end(run_keys(input, std::move(steps), "960x560", std::nullopt));
}

}  // namespace
}  // namespace tickora::keyboard
