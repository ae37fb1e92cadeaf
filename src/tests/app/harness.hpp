#pragma once
// What every application test stands on: one run of the real program's root view under Xvfb in an
// environment of its own, one driver that takes the running window through stages, the record of
// what the window showed at one moment, the look-ups that find a widget, a text or a box by
// element id, and the figures the demo documents hold, read here without the program's reader.
//
//   std::vector<Stage> stages;
//   stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY"); },  // held 3 polls
//                     [] { pages::open_symbol("SPY"); }});
//   stages.push_back({[] { return detail_of("SPY"); }, [] { EXPECT_...; }});
//   EXPECT_TRUE(run_stages({.window = "480x800"}, std::move(stages)));

#include <gtk/gtk.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lumo/core/tree.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "tests/app/quote_waits.hpp"
#include "tests/demo_figures.hpp"

// Real input through the X server (x_input.hpp, whose X headers' macros a file includes last).
namespace lumo::gtk::testing {
class XInput;
}  // namespace lumo::gtk::testing

namespace tickora::app_test {

using lumo::gtk::testing::XInput;

// ---- one run of the application ----------------------------------------------------------------

// The environment of one run. Every variable the program reads is set or cleared here, so a run
// never depends on what the runner's environment holds.
struct AppRun {
  std::string locale = "en";             // LUMO_LOCALE; empty: unset (a saved choice applies)
  std::optional<std::string> theme;      // LUMO_THEME; none: the system's style
  std::optional<std::string> window;     // LUMO_WINDOW ("480x800"); none: the default 960 x 640
  std::optional<std::string> deeplink;   // LUMO_DEEPLINK: the route the window opens on
  bool demo = true;                      // TICKORA_DEMO: the bundled documents, else live data
  bool reduce_motion = true;             // LUMO_REDUCE_MOTION: transitions end at once
  std::optional<std::string> autodrive;  // LUMO_AUTODRIVE: the start-up script
  // Written to the preference file before the start, as a previous run would have left it.
  std::vector<std::pair<std::string, std::string>> saved;
  // Runs once the application has started, before the root view is built (before any load).
  std::function<void()> before_view;
  // Runs once the application has quit, while its preference folder is still there.
  std::function<void()> after;
};

// Runs the application once with `run`'s environment and a preference folder of its own, builds
// the root view, then calls `started`; returns when the application has quit. The preference
// folder and the environment are left as they were.
void run_app(const AppRun& run, const std::function<void()>& started);

// Asks the running application to quit.
void quit_app();

// True once no tracked symbol's quote is still loading (each has its data or its error).
using test_waits::quotes_settled;

// ---- the staged driver
// ---------------------------------------------------------------------------

// One stage of a run: once `ready` has held for `settle` polls in a row (100 ms apart: the window
// has drawn what made it true), `act`. An `act` that returns false could not act yet and is tried
// again at the next poll; one that returns nothing always acts. A stage that is not through within
// `patience` polls fails the case, saying which stage and what the window held.
struct Stage {
  template <std::invocable Ready, std::invocable Act>
  Stage(Ready when, Act then, int polls_held = 3)
      : ready(std::move(when)), act(acting(std::move(then))), settle(polls_held) {}

  std::function<bool()> ready;
  std::function<bool()> act;
  int settle = 3;
  int patience = 300;
  std::string name;  // in the failure's message; none: the stage's number
  // What the failure's message tells of the window; none: its landmarks and the quotes' state.
  std::function<std::string()> waiting_on;

 private:
  template <class Act>
  static std::function<bool()> acting(Act then) {
    if constexpr (std::is_void_v<std::invoke_result_t<Act&>>) {
      return [then = std::move(then)]() mutable {
        then();
        return true;
      };
    } else {
      return then;
    }
  }
};

// Runs the stages in the real root view, then quits; true when every stage ran.
[[nodiscard]] bool run_stages(const AppRun& run, std::vector<Stage> stages);

// One step of a journey: an input, then the condition that shows it took effect. `act` returns
// false while what it would press is not on view yet.
struct Step {
  std::string name;
  std::function<bool(XInput&)> act;
  std::function<bool()> done;
};

// The steps as stages for `run_stages`: each step acts at the poll after the one that showed the
// step before it done (and still shows it), the first at the second poll.
[[nodiscard]] std::vector<Stage> journey(XInput& input, std::vector<Step> steps);

// ---- what the window shows, by element id
// ---------------------------------------------------------

// The GTK widget that draws the node with this element id (a decorated piece's own widget).
[[nodiscard]] GtkWidget* widget_of(std::string_view id);

// Whether the widget with this id is mapped and laid out.
[[nodiscard]] bool shown(std::string_view id);

// The node's text as the label holds it (isolation marks kept); empty without the node.
[[nodiscard]] std::string raw_text(std::string_view id);
// The node's text without the catalogs' isolation marks.
[[nodiscard]] std::string text_of(std::string_view id);
// The text without any isolation marks: the first-strong ones of the catalogs and the
// left-to-right ones around figures.
[[nodiscard]] std::string without_isolates(const std::string& text);
// A catalog message in the running locale, without its isolation marks.
[[nodiscard]] std::string message_text(const char* id);

// A drawn widget's box in the window's pixels; none while it is absent or not yet laid out.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
[[nodiscard]] std::optional<Box> box_of(std::string_view id);

// Whether the widget with this id lies wholly inside the window's height.
[[nodiscard]] bool in_view(std::string_view id);

// How far the scroll view around the widget with this id is scrolled; -1 without one.
[[nodiscard]] double scroll_offset(std::string_view id);
// Scrolls the page so that the widget with this id starts `margin` points below the view's top.
void scroll_to_top(std::string_view id, double margin = 40);

// The window drawn now, saved as `png` in the tests' picture folder.
lumo::gtk::WindowPixels shot(const std::string& png);

// The mapped labels under `widget`, depth first (the order they read in), and their texts.
[[nodiscard]] std::vector<GtkWidget*> labels_under(GtkWidget* widget);
[[nodiscard]] std::vector<std::string> texts_of(const std::vector<GtkWidget*>& labels);
// The first widget of `type` under `widget` (itself included), depth first.
[[nodiscard]] GtkWidget* first_of_type(GtkWidget* widget, GType type);
// The label a figure's id names: the label itself, or the first label inside it (the chip).
[[nodiscard]] GtkLabel* label_in(GtkWidget* widget);

// How the label shows its text at its allocated width: its lines, whether it is cut short, and
// whether its text's width fits the label.
struct Shown {
  int lines = 0;
  bool ellipsized = false;
  bool fits = false;
};
[[nodiscard]] Shown shown_text_of(GtkLabel* label);

// A mapped button under `widget` with this tooltip (the header bar's icon buttons).
[[nodiscard]] GtkWidget* header_button(GtkWidget* widget, const std::string& tooltip);

// The text, or none for a null pointer (a table's "not given").
[[nodiscard]] inline std::optional<std::string> maybe(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// ---- the navigation
// ------------------------------------------------------------------------------

// The titles of the sidebar's rows, in order (the wide layout).
[[nodiscard]] std::vector<std::string> menu_titles();
// The tab switcher's titles (the compact layout), in order.
[[nodiscard]] std::vector<GtkWidget*> tab_labels();
// The symbols pushed on the symbols tab's stack, or on the watchlist tab's; {"no scene"} without
// a window.
[[nodiscard]] std::vector<std::string> paths(bool symbols);

// Clicks a widget through the X server at a fraction of its width, at half its height.
void click_at(XInput& input, GtkWidget* widget, double at_width = 0.5);

// ---- the window at one moment -------------------------------------------------------------------

// A node's frame in the window root's coordinates.
struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Seen {
  std::map<std::string, std::string> texts;  // without isolation marks
  std::map<std::string, Frame> frames;
  double root_width = 0;
  double page_width = 0;  // the navigation page that shows the watchlist's title
  lumo::gtk::WindowPixels pixels;
  bool dark = false;
  std::size_t failed = 0;  // tracked symbols whose load failed
};

// The texts and frames of the nodes with these ids (those found), the window's widths, style and
// pixels (saved as `png`), and the failed loads.
[[nodiscard]] Seen observe(const std::vector<std::string>& ids, const std::string& png);

// ---- the demo documents ------------------------------------------------------------------------

// The list a fresh start tracks.
inline const std::vector<std::string> kDefaultSymbols{"SPY", "DIA", "GC=F", "SI=F", "CL=F", "TLT"};

// What one demo document says, read without the chart reader, and the figures the program makes
// of it by its own rules: the sign follows the change ("+" for none), the percentage is 0 where
// there is no previous close, and a symbol advances unless its percentage is below 0.
using demo_oracle::demo_figures;
using demo_oracle::DemoFigures;

// The detail page of `symbol` is on view with its figures loaded.
[[nodiscard]] bool detail_of(const std::string& symbol);

}  // namespace tickora::app_test
