// A user's journey through the real application with real input under Xvfb: pointer clicks and
// key presses go through the X server (XTEST), so GTK handles them as it handles a mouse and a
// keyboard. The list, its order and the chip mode are then found in the preference file that the
// next start reads.

#include <adwaita.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/element_key.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "lumo/pieces/nav/piece.hpp"
#include "lumo/prefs/file.hpp"
#include "pages/manage/manage.hpp"
#include "quotes/store.hpp"
#include "quotes/symbols.hpp"
#include "tests/app/harness.hpp"
#include "x_input.hpp"

namespace tickora::journeys {
namespace {

using namespace app_test;

// Runs the application, in English and with its transitions, through the steps; true when every
// step was done.
bool run_journey(XInput& input, AppRun run, std::vector<Step> steps) {
  run.reduce_motion = false;
  return run_stages(run, journey(input, std::move(steps)));
}

// Clicks the widget of `id` at a fraction of its width, at half its height.
bool click(XInput& input, std::string_view id, double at_width = 0.5) {
  GtkWidget* widget = widget_of(id);
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return false;
  input.move_to(widget, gtk_widget_get_width(widget) * at_width,
                gtk_widget_get_height(widget) / 2.0);
  input.click(1);
  return true;
}

// Clicks the sidebar's row that reads `title`.
bool click_row(XInput& input, std::string_view title) {
  GtkWidget* menu = widget_of("nav_menu");
  if (menu == nullptr || !gtk_widget_get_mapped(menu)) return false;
  std::vector<GtkWidget*> todo{menu};
  while (!todo.empty()) {
    GtkWidget* w = todo.back();
    todo.pop_back();
    if (GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) && title == gtk_label_get_text(GTK_LABEL(w))) {
      input.move_to(w, gtk_widget_get_width(w) / 2.0, gtk_widget_get_height(w) / 2.0);
      input.click(1);
      return true;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      todo.push_back(c);
    }
  }
  return false;
}

// Scrolls the page so that the widget starts near the top of its scroller's view.
bool scroll_into_view(std::string_view id) {
  GtkWidget* widget = widget_of(id);
  if (widget == nullptr) return false;
  GtkWidget* scroller = gtk_widget_get_ancestor(widget, GTK_TYPE_SCROLLED_WINDOW);
  if (scroller == nullptr) return true;
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t at;
  if (!gtk_widget_compute_point(widget, scroller, &zero, &at)) return false;
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  gtk_adjustment_set_value(v, gtk_adjustment_get_value(v) + at.y - 40);
  return true;
}

quotes::SymbolList tracked() {
  return quotes::quote_store().symbols.get_untracked();
}

// A condition that holds from its n-th poll on: time for a popup to open.
std::function<bool()> settle_polls(int n) {
  auto polls = std::make_shared<int>(0);
  return [polls, n] { return ++*polls >= n; };
}

// In an open drop-down list: the option at `position`, counted from the first.
bool choose_option(XInput& in, int position) {
  in.type(GDK_KEY_Home);
  for (int i = 0; i < position; ++i) in.type(GDK_KEY_Down);
  in.type(GDK_KEY_Return);
  return true;
}

TEST(RealInputJourney, AddRemoveChipModeAndSortAreKeptForTheNextStart) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  auto type_text = [](XInput& in, std::string_view text) {
    for (char c : text) in.type(c == ' ' ? GDK_KEY_space : gdk_unicode_to_keyval(c));
  };
  std::vector<Step> steps = {
      {"loaded", [](XInput&) { return true; }, [] { return quotes_settled(); }},
      {"open the Symbols page", [](XInput& in) { return click_row(in, "Symbols"); },
       [] { return widget_of("sym_field") != nullptr; }},
      {"type a lower-case ticker with blanks",
       [type_text](XInput& in) {
         if (!click(in, "sym_field")) return false;
         type_text(in, " qqq ");
         return true;
       },
       [] { return text_of("sym_field") == " qqq "; }},
      {"add it", [](XInput& in) { return click(in, "sym_add"); },
       [] { return text_of("sym_status") == "Added" && text_of("sym_field").empty(); }},
      {"the same ticker again",
       [type_text](XInput& in) {
         if (!click(in, "sym_field")) return false;
         type_text(in, "qqq");
         return click(in, "sym_add");
       },
       [] { return text_of("sym_status") == "Already tracked" && text_of("sym_field") == "qqq"; }},
      {"a ticker with a comma",
       [type_text](XInput& in) {
         if (!click(in, "sym_field")) return false;
         type_text(in, "a,b");
         return click(in, "sym_add");
       },
       // The saved list is comma-separated: refused, the field keeps the text, nothing is added.
       [] {
         return text_of("sym_field").ends_with("a,b") &&
                text_of("sym_status") == "Not a valid ticker" && tracked().size() == 7;
       }},
      {"remove SPY with its button", [](XInput& in) { return click(in, "sym_remove:SPY"); },
       [] { return text_of("sym_status") == "Removed" && tracked().front() == "DIA"; }},
      {"add the selected suggestion (SPY)", [](XInput& in) { return click(in, "preset_add"); },
       [] { return text_of("sym_status") == "Added" && tracked().back() == "SPY"; }},
      {"back to the watchlist", [](XInput& in) { return click_row(in, "Watchlist"); },
       [] { return widget_of("chip_mode") != nullptr; }},
      // The sort row is below the performance card, out of a 640-point window's view.
      {"scroll to the sort row", [](XInput&) { return scroll_into_view("chip_mode"); },
       settle_polls(3)},
      {"switch the chip mode", [](XInput& in) { return click(in, "chip_mode"); },
       [] { return text_of("chip_mode") == "Percent" && text_of("wl_chg:SPY").ends_with("%"); }},
      {"open the sort list", [](XInput& in) { return click(in, "sort_picker"); }, settle_polls(3)},
      {"choose Name with the keyboard", [](XInput& in) { return choose_option(in, 1); },
       [] { return quotes::quote_store().sort.get_untracked() == quotes::SortMode::Name; }},
      {"open the sort list again", [](XInput& in) { return click(in, "sort_picker"); },
       settle_polls(3)},
      {"choose Change", [](XInput& in) { return choose_option(in, 2); },
       [] { return quotes::quote_store().sort.get_untracked() == quotes::SortMode::Change; }},
  };
  // What the next start reads.
  lumo::prefs::file::Map saved;
  EXPECT_TRUE(run_journey(input,
                          {.window = "960x1000",
                           .after =
                               [&saved] {
                                 lumo::prefs::file::flush();
                                 saved = lumo::prefs::file::load();
                               }},
                          std::move(steps)));
  ASSERT_TRUE(saved.contains("tickora.symbols"));
  EXPECT_EQ(quotes::parse_symbol_list(saved.at("tickora.symbols")),
            (quotes::SymbolList{"DIA", "GC=F", "SI=F", "CL=F", "TLT", "QQQ", "SPY"}));
  ASSERT_TRUE(saved.contains("tickora.chip"));
  EXPECT_EQ(saved.at("tickora.chip"), "percent");
  ASSERT_TRUE(saved.contains("tickora.sort"));
  EXPECT_EQ(saved.at("tickora.sort"), "change");
}

// The symbols whose rows the manage page's list shows whole, top to bottom: a row that is not
// realized, or lies (even in part) outside the list's view, is not shown.
quotes::SymbolList shown_rows(const std::vector<std::string>& candidates) {
  GtkWidget* list = widget_of("sym_rows");
  if (list == nullptr || !gtk_widget_get_mapped(list)) return {};
  std::vector<std::pair<float, std::string>> rows;
  for (const std::string& symbol : candidates) {
    const std::string id = lumo::pieces::scoped_key(pages::SYMBOL_REMOVE_ID, symbol).text;
    GtkWidget* remove = widget_of(id);
    if (remove == nullptr || !gtk_widget_get_mapped(remove)) continue;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(remove, list, &bounds)) continue;
    if (bounds.origin.y < 0 ||
        bounds.origin.y + bounds.size.height > static_cast<float>(gtk_widget_get_height(list))) {
      continue;
    }
    rows.emplace_back(bounds.origin.y, symbol);
  }
  std::ranges::sort(rows);
  quotes::SymbolList out;
  for (auto& [y, symbol] : rows) out.push_back(std::move(symbol));
  return out;
}

// The manage page's list against the store after each edit: typed and added twice, a row removed
// with its button, the store reordered elsewhere. Every row is on view and in the store's order.
TEST(RealInputManage, TheListFollowsEveryAddRemoveAndMove) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  const std::vector<std::string> all{"SPY", "DIA", "GC=F", "SI=F", "CL=F", "TLT", "QQQ", "AAPL"};
  auto list_matches = [all] { return shown_rows(all) == tracked(); };
  auto add = [](std::string_view text) {
    return [text = std::string(text)](XInput& in) {
      if (!click(in, "sym_field")) return false;
      for (char c : text) in.type(gdk_unicode_to_keyval(c));
      return click(in, "sym_add");
    };
  };
  auto scroll_to = [](const char* id) {
    return Step{std::string("scroll to ") + id, [id](XInput&) { return scroll_into_view(id); },
                settle_polls(3)};
  };
  std::vector<Step> steps = {
      {"loaded", [](XInput&) { return true; }, [] { return quotes_settled(); }},
      {"open the Symbols page", [](XInput& in) { return click_row(in, "Symbols"); },
       [list_matches] { return widget_of("sym_field") != nullptr && list_matches(); }},
      scroll_to("sym_field"),
      {"add QQQ", add("qqq"),
       [list_matches] { return tracked().back() == "QQQ" && list_matches(); }},
      scroll_to("sym_field"),
      {"add AAPL", add("aapl"),
       [list_matches] { return tracked().back() == "AAPL" && list_matches(); }},
      scroll_to("sym_rows"),
      {"remove DIA with its button",
       [](XInput& in) {
         return click(in, lumo::pieces::scoped_key(pages::SYMBOL_REMOVE_ID, "DIA").text);
       },
       [list_matches] { return tracked().size() == 7 && list_matches(); }},
      {"the store reordered elsewhere",
       [](XInput&) {
         quotes::move_symbol(0, 6);
         return true;
       },
       [list_matches] { return tracked().back() == "SPY" && list_matches(); }},
  };
  EXPECT_TRUE(run_journey(input, {.window = "960x800"}, std::move(steps)));
  EXPECT_EQ(tracked(), (quotes::SymbolList{"GC=F", "SI=F", "CL=F", "TLT", "QQQ", "AAPL", "SPY"}));
}

// The focused widget of the main window, when it lies in an alert dialog.
GtkWidget* focus_in_dialog() {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(lumo::gtk::main_window()));
  if (focus == nullptr || gtk_widget_get_ancestor(focus, ADW_TYPE_ALERT_DIALOG) == nullptr) {
    return nullptr;
  }
  return focus;
}

// Puts `text` on the clipboard, clicks into the widget of `id` and pastes with Ctrl+V.
bool paste_into(XInput& input, std::string_view id, const std::string& text) {
  gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()), text.c_str());
  if (!click(input, id)) return false;
  input.chord({GDK_KEY_Control_L}, GDK_KEY_a);  // the paste replaces what the field held
  input.chord({GDK_KEY_Control_L}, GDK_KEY_v);
  return true;
}

// Pasted into the Ticker field: 100 000 letters leave its first 32, which Add takes, and the window
// goes on answering; a line break or a bidi override is refused with the invalid-ticker status and
// adds no row. Then Ctrl+N's prompt takes no more than 32 letters of a paste either.
TEST(RealInputManage, APastedTickerIsCutAndAControlledOneRefused) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  const std::string letters(100000, 'w');
  const std::string kept(32, 'W');
  // The paste lands a moment later (the clipboard is read asynchronously), then Add is pressed.
  auto paste = [](const std::string& pasted) {
    return Step{"paste " + ::testing::PrintToString(pasted),
                [pasted](XInput& in) { return paste_into(in, "sym_field", pasted); },
                [pasted] { return text_of("sym_field") == pasted; }};
  };
  auto refused = [](const std::string& pasted) {
    return Step{"add " + ::testing::PrintToString(pasted),
                [](XInput& in) { return click(in, "sym_add"); },
                [pasted] {
                  return text_of("sym_field") == pasted &&
                         text_of("sym_status") == "Not a valid ticker" && tracked().size() == 7;
                }};
  };
  std::vector<Step> steps = {
      {"loaded", [](XInput&) { return true; }, [] { return quotes_settled(); }},
      {"open the Symbols page", [](XInput& in) { return click_row(in, "Symbols"); },
       [] { return shown("sym_field"); }},
      {"paste 100 000 letters",
       [letters](XInput& in) { return paste_into(in, "sym_field", letters); },
       [] { return text_of("sym_field") == std::string(32, 'w'); }},
      {"add them", [](XInput& in) { return click(in, "sym_add"); },
       [kept] {
         return text_of("sym_status") == "Added" && tracked().size() == 7 &&
                tracked().back() == kept &&
                shown(lumo::pieces::scoped_key(pages::SYMBOL_ROW_ID, kept).text);
       }},
      paste("ab\ncd"),
      refused("ab\ncd"),
      paste("evil\u202e"),
      refused("evil\u202e"),
      paste("\u2067spy"),
      refused("\u2067spy"),
      {"open the prompt with Ctrl+N",
       [](XInput& in) {
         in.chord({GDK_KEY_Control_L}, GDK_KEY_n);
         return true;
       },
       [] { return focus_in_dialog() != nullptr; }},
      {"paste 100 000 letters into it",
       [letters](XInput& in) {
         gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()),
                                letters.c_str());
         in.chord({GDK_KEY_Control_L}, GDK_KEY_v);
         return true;
       },
       [] {
         GtkWidget* focus = focus_in_dialog();
         return focus != nullptr && GTK_IS_EDITABLE(focus) &&
                std::string_view(gtk_editable_get_text(GTK_EDITABLE(focus))) ==
                    std::string(32, 'w');
       }},
      {"press Escape",
       [](XInput& in) {
         in.type(GDK_KEY_Escape);
         return true;
       },
       [] { return focus_in_dialog() == nullptr && tracked().size() == 7; }},
  };
  EXPECT_TRUE(run_journey(input, {.window = "960x1000"}, std::move(steps)));
}

// Ctrl+N opens the prompt with the focus in its entry: what is typed goes there, and Enter in the
// entry answers OK.
TEST(RealInputAddDialog, CtrlNTypeAndEnterAddsTheSymbol) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::vector<Step> steps = {
      {"loaded", [](XInput&) { return true; }, [] { return quotes_settled(); }},
      {"press Ctrl+N",
       [](XInput& in) {
         in.chord({GDK_KEY_Control_L}, GDK_KEY_n);
         return true;
       },
       [] { return focus_in_dialog() != nullptr; }},
      {"type a ticker",
       [](XInput& in) {
         for (char c : std::string_view("aapl")) in.type(gdk_unicode_to_keyval(c));
         return true;
       },
       [] {
         GtkWidget* focus = focus_in_dialog();
         return focus != nullptr && GTK_IS_EDITABLE(focus) &&
                std::string_view(gtk_editable_get_text(GTK_EDITABLE(focus))) == "aapl";
       }},
      {"press Enter",
       [](XInput& in) {
         in.type(GDK_KEY_Return);
         return true;
       },
       [] { return tracked().back() == "AAPL" && focus_in_dialog() == nullptr; }},
  };
  EXPECT_TRUE(run_journey(input, {.window = "960x640"}, std::move(steps)));
}

// The start-up script's commands reach the page as a person's input does: typed text and a tap on
// the Add button add the symbol, a tap on the header's add button opens the prompt, a tap on the
// chip button switches the chips.
struct Script {
  const char* window;
  const char* route;
  const char* script;
  std::function<bool()> done;
};

void run_script(const Script& script) {
  gtk_init();
  XInput input;  // unused: the script drives the window
  EXPECT_TRUE(run_journey(
      input, {.window = script.window, .deeplink = script.route, .autodrive = script.script},
      {{"the script's effect", [](XInput&) { return true; }, script.done}}))
      << script.script;
}

TEST(AutodriveApp, TextAndTapAddTheSymbol) {
  run_script({"960x640", "manage", "sym_field:text:aapl;sym_add:tap",
              [] { return tracked().back() == "AAPL" && text_of("sym_status") == "Added"; }});
}

TEST(AutodriveApp, TapOnTheHeaderAddButtonOpensThePrompt) {
  run_script(
      {"480x800", "manage", "tb_add_symbol:tap", [] { return focus_in_dialog() != nullptr; }});
}

TEST(AutodriveApp, TapOnTheChipButtonSwitchesTheChips) {
  run_script({"960x1000", "watchlist", "chip_mode:tap",
              [] { return quotes::quote_store().chip.get_untracked() != quotes::ChipMode::Both; }});
}

// Clicks the mapped label that reads `text` under `root` (a menu bar and its open popovers).
bool click_label(XInput& input, GtkWidget* root, std::string_view text) {
  if (root == nullptr) return false;
  std::vector<GtkWidget*> todo{root};
  while (!todo.empty()) {
    GtkWidget* w = todo.back();
    todo.pop_back();
    if (GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) && text == gtk_label_get_text(GTK_LABEL(w))) {
      input.move_to(w, gtk_widget_get_width(w) / 2.0, gtk_widget_get_height(w) / 2.0);
      input.click(1);
      return true;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      todo.push_back(c);
    }
  }
  return false;
}

std::string saved_route(const char* key) {
  lumo::prefs::file::flush();
  const lumo::prefs::file::Map saved = lumo::prefs::file::load();
  auto it = saved.find(std::string("lumo.nav.") + key);
  return it == saved.end() ? std::string() : it->second;
}

// Symbols > Remove Symbol on the symbol shown in the sidebar: its page goes, the first row is
// selected and shown, and the saved route names it.
TEST(RealInputNavigation, RemovingTheSymbolOnViewShowsTheFirstRow) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::vector<Step> steps = {
      {"loaded", [](XInput&) { return true; }, [] { return quotes_settled(); }},
      {"open SPY's page", [](XInput& in) { return click_row(in, "SPY"); },
       [] { return widget_of("detail_chg") != nullptr && saved_route("tickora.page") == "SPY"; }},
      {"open the Symbols menu",
       [](XInput& in) { return click_label(in, lumo::gtk::installed_menu_bar(), "Symbols"); },
       settle_polls(3)},
      {"Remove Symbol",
       [](XInput& in) { return click_label(in, lumo::gtk::installed_menu_bar(), "Remove Symbol"); },
       [] {
         return !std::ranges::contains(tracked(), "SPY") && widget_of("detail_chg") == nullptr &&
                widget_of("chip_mode") != nullptr && saved_route("tickora.page") == "watchlist";
       }},
  };
  EXPECT_TRUE(run_journey(input, {.window = "960x800"}, std::move(steps)));
}

// The sidebar toggles the window shows: mapped buttons with the sidebar icon.
int sidebar_toggles() {
  int count = 0;
  std::vector<GtkWidget*> todo{GTK_WIDGET(lumo::gtk::main_window())};
  while (!todo.empty()) {
    GtkWidget* w = todo.back();
    todo.pop_back();
    if (GTK_IS_BUTTON(w) && gtk_widget_get_mapped(w)) {
      const char* icon = gtk_button_get_icon_name(GTK_BUTTON(w));
      const std::string_view name = icon == nullptr ? "" : icon;
      if (name == "sidebar-show-symbolic" || name == "view-dual-symbolic") ++count;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      todo.push_back(c);
    }
  }
  return count;
}

// The main window at a new width; done once its content is on the same side of the compact
// class's bound (600 points) and shows `toggles` sidebar toggles.
Step resize(int width, int toggles) {
  return Step{"resize to " + std::to_string(width),
              [width](XInput&) {
                gtk_window_set_default_size(lumo::gtk::main_window(), width, 800);
                return true;
              },
              [width, toggles] {
                const double now =
                    lumo::core::tree::first_root_frame().value_or(lumo::core::Rect{}).width;
                return (now < 600) == (width < 600) && sidebar_toggles() == toggles;
              }};
}

// A window that narrows to a phone's width and widens again, four times: the sidebar's toggle
// leaves with the sidebar and comes back once.
TEST(RealInputNavigation, TheSidebarToggleLeavesWithTheSidebar) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::vector<Step> steps = {{"loaded", [](XInput&) { return true; },
                              [] { return quotes_settled() && sidebar_toggles() == 1; }}};
  for (int i = 0; i < 4; ++i) {
    steps.push_back(resize(480, 0));
    steps.push_back(resize(960, 1));
  }
  EXPECT_TRUE(run_journey(input, {.window = "960x800"}, std::move(steps)));
}

// The text the Symbols page's ticker field shows on screen.
std::string typed_ticker() {
  GtkWidget* field = widget_of("sym_field");
  if (field == nullptr || !GTK_IS_EDITABLE(field)) return {};
  return gtk_editable_get_text(GTK_EDITABLE(field));
}

// Whether every tracked symbol's row and its Remove button are on view on the Symbols page.
bool tracked_rows_shown() {
  static constexpr lumo::core::KeyedIdDeclaration kRow{"sym_row"};
  static constexpr lumo::core::KeyedIdDeclaration kRemove{"sym_remove"};
  const quotes::SymbolList symbols = tracked();
  if (symbols.empty()) return false;
  for (const std::string& symbol : symbols) {
    if (!shown(lumo::core::make_element_key(kRow, symbol).text) ||
        !shown(lumo::core::make_element_key(kRemove, symbol).text)) {
      return false;
    }
  }
  return true;
}

// What a person typed stays through a narrow window and back, and so do the rows of the tracked
// symbols with their Remove buttons: the Symbols page is moved between the sidebar's content and
// the stack, never built again. A symbol's page left with Back in the narrow window does not come
// back when the window widens: the first row's page shows.
TEST(RealInputNavigation, TypedTextSurvivesAResizeAndAPageLeftWithBackStaysLeft) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  struct Kept {
    lumo::pieces::NavCounters counters;
    std::optional<lumo::core::NodeId> field;
    GtkWidget* widget = nullptr;
  };
  auto kept = std::make_shared<Kept>();
  auto same_page = [kept] {
    const lumo::pieces::NavCounters& now = lumo::pieces::nav_counters();
    return typed_ticker() == "msft" && text_of("sym_field") == "msft" && tracked_rows_shown() &&
           lumo::core::tree::find_by_element_id("sym_field") == kept->field &&
           widget_of("sym_field") == kept->widget &&
           now.pages_built == kept->counters.pages_built &&
           now.pages_disposed == kept->counters.pages_disposed;
  };
  auto with = [](Step step, std::function<bool()> also) {
    step.done = [done = step.done, also] { return done() && also(); };
    return step;
  };
  std::vector<Step> steps = {
      {"loaded", [](XInput&) { return true; }, [] { return quotes_settled(); }},
      {"open the Symbols page", [](XInput& in) { return click_row(in, "Symbols"); },
       [] { return widget_of("sym_field") != nullptr && tracked_rows_shown(); }},
      {"type a ticker",
       [](XInput& in) {
         if (!click(in, "sym_field")) return false;
         for (char c : std::string_view("msft")) in.type(gdk_unicode_to_keyval(c));
         return true;
       },
       [kept] {
         if (typed_ticker() != "msft") return false;
         kept->counters = lumo::pieces::nav_counters();
         kept->field = lumo::core::tree::find_by_element_id("sym_field");
         kept->widget = widget_of("sym_field");
         return true;
       }},
      with(resize(480, 0),
           [same_page] {
             return same_page() &&
                    lumo::pieces::nav_counters().last_host == lumo::core::NavPresentation::Stack;
           }),
      with(resize(960, 1),
           [same_page] {
             return same_page() &&
                    lumo::pieces::nav_counters().last_host == lumo::core::NavPresentation::Sidebar;
           }),
      {"open SPY's page", [](XInput& in) { return click_row(in, "SPY"); },
       [] { return widget_of("detail_chg") != nullptr; }},
      with(resize(480, 0), [] { return widget_of("detail_chg") != nullptr; }),
      {"back with Escape",
       [](XInput& in) {
         in.type(GDK_KEY_Escape);
         return true;
       },
       [] { return widget_of("detail_chg") == nullptr; }},
      with(resize(960, 1),
           [] { return widget_of("chip_mode") != nullptr && widget_of("detail_chg") == nullptr; }),
  };
  EXPECT_TRUE(run_journey(input, {.window = "960x800"}, std::move(steps)));
}

// The tab switcher of the main window.
GtkWidget* view_switcher() {
  std::vector<GtkWidget*> todo{GTK_WIDGET(lumo::gtk::main_window())};
  while (!todo.empty()) {
    GtkWidget* w = todo.back();
    todo.pop_back();
    if (ADW_IS_VIEW_SWITCHER(w)) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      todo.push_back(c);
    }
  }
  return nullptr;
}

// The Symbols tab chosen at a phone's width, then the window closed with its close button: the
// next start finds the Symbols tab saved, as it does at a desktop's width.
TEST(RealInputNavigation, TheTabChosenAtANarrowWidthIsSavedForTheNextStart) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  std::vector<Step> steps = {
      {"loaded", [](XInput&) { return true; }, [] { return quotes_settled(); }},
      {"choose the Symbols tab",
       [](XInput& in) { return click_label(in, view_switcher(), "Symbols"); },
       [] { return widget_of("sym_field") != nullptr && saved_route("tickora.page") == "manage"; }},
      {"close the window",
       [](XInput&) {
         gtk_window_close(lumo::gtk::main_window());
         return true;
       },
       [] { return true; }},
  };
  std::string saved;
  // The closed window ends the run: whether the driver saw its last poll does not matter here.
  (void)run_journey(
      input, {.window = "480x800", .after = [&saved] { saved = saved_route("tickora.page"); }},
      std::move(steps));
  EXPECT_EQ(saved, "manage");
}

// An item of an open menu of the menu bar: a mapped model button with this text, and what it
// shows and allows.
struct MenuRow {
  GtkWidget* button = nullptr;
  std::string accel;
  bool sensitive = false;
};

std::optional<MenuRow> open_menu_item(std::string_view text) {
  GtkWidget* bar = lumo::gtk::installed_menu_bar();
  if (bar == nullptr) return std::nullopt;
  std::vector<GtkWidget*> todo{bar};
  while (!todo.empty()) {
    GtkWidget* w = todo.back();
    todo.pop_back();
    if (std::string_view(G_OBJECT_TYPE_NAME(w)) == "GtkModelButton" && gtk_widget_get_mapped(w)) {
      gchar* label = nullptr;
      gchar* accel = nullptr;
      g_object_get(w, "text", &label, "accel", &accel, nullptr);
      const bool match = label != nullptr && text == label;
      MenuRow row{w, accel != nullptr ? accel : "", gtk_widget_is_sensitive(w) != FALSE};
      g_free(label);
      g_free(accel);
      if (match) return row;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      todo.push_back(c);
    }
  }
  return std::nullopt;
}

// Opens a menu of the menu bar; done when `item` shows in it.
Step open_menu(const char* menu, const char* item) {
  return Step{std::string("open ") + menu,
              [menu](XInput& in) {
                in.type(GDK_KEY_Escape);  // a menu left open by the step before closes
                return click_label(in, lumo::gtk::installed_menu_bar(), menu);
              },
              [item] { return open_menu_item(item).has_value(); }};
}

Step choose(const char* item, std::function<bool()> done) {
  return Step{std::string("choose ") + item,
              [item](XInput& in) {
                std::optional<MenuRow> row = open_menu_item(item);
                if (!row) return false;
                in.move_to(row->button, gtk_widget_get_width(row->button) / 2.0,
                           gtk_widget_get_height(row->button) / 2.0);
                in.click(1);
                return true;
              },
              std::move(done)};
}

// The Edit menu's roles act on the focused field and are offered while they can act there, with
// their shortcuts shown; the View menu holds Full Screen with F11.
TEST(RealInputMenus, TheEditRolesActOnTheFocusedFieldAndTheViewMenuHasFullScreen) {
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  auto item_is = [](const char* item, bool sensitive, const char* accel) {
    std::optional<MenuRow> row = open_menu_item(item);
    return row && row->sensitive == sensitive && row->accel == accel;
  };
  std::vector<Step> steps = {
      {"loaded", [](XInput&) { return true; }, [] { return quotes_settled(); }},
      {"open the Symbols page", [](XInput& in) { return click_row(in, "Symbols"); },
       [] { return widget_of("sym_field") != nullptr; }},
      {"type into the field",
       [](XInput& in) {
         if (!click(in, "sym_field")) return false;
         for (char c : std::string_view("qqq")) in.type(gdk_unicode_to_keyval(c));
         return true;
       },
       [] { return text_of("sym_field") == "qqq"; }},
      open_menu("Edit", "Cut"),
      {"nothing selected: only paste, select all and undo are offered",
       [](XInput&) { return true; },
       [item_is] {
         return item_is("Cut", false, "<Control>x") && item_is("Copy", false, "<Control>c") &&
                item_is("Paste", true, "<Control>v") && item_is("Delete", false, "Delete") &&
                item_is("Select All", true, "<Control>a") && item_is("Undo", true, "<Control>z") &&
                item_is("Redo", true, "<Shift><Control>z");
       }},
      choose("Select All", [] { return !open_menu_item("Cut").has_value(); }),
      open_menu("Edit", "Cut"),
      {"the text selected: cut is offered", [](XInput&) { return true; },
       [item_is] { return item_is("Cut", true, "<Control>x"); }},
      choose("Cut", [] { return text_of("sym_field").empty(); }),
      open_menu("Edit", "Paste"),
      choose("Paste", [] { return text_of("sym_field") == "qqq"; }),
      open_menu("View", "Enter Full Screen"),
      {"full screen with its shortcut", [](XInput&) { return true; },
       [item_is] { return item_is("Enter Full Screen", true, "F11"); }},
      {"close the menu",
       [](XInput& in) {
         in.type(GDK_KEY_Escape);
         return true;
       },
       [] { return !open_menu_item("Enter Full Screen").has_value(); }},
  };
  EXPECT_TRUE(run_journey(input, {.window = "960x800"}, std::move(steps)));
}

}  // namespace
}  // namespace tickora::journeys
