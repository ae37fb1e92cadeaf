// The Symbols menu's "Remove Symbol" in the real window: it removes the symbol on view, on top of
// a tab's stack or selected in the sidebar, and nothing from a page of its own.

#include <adwaita.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/model/nav.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/prefs/file.hpp"
#include "pages/common/pages.hpp"
#include "quotes/store.hpp"
#include "state/scene.hpp"
#include "tests/app/harness.hpp"

namespace tickora::remove_symbol {
namespace {

namespace gtk = lumo::gtk;
using namespace app_test;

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
  EXPECT_TRUE(
      run_stages({.locale = "en", .theme = "light", .window = "480x800"}, std::move(stages)));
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
  EXPECT_TRUE(run_stages({.locale = "en", .theme = "light"}, std::move(stages)));
}

}  // namespace
}  // namespace tickora::remove_symbol
