// Symbol windows in the real program under Xvfb: the symbol page's "open_in_new_window" entry,
// chosen twice, opens two further windows titled with the symbol at 720 x 640, each showing the
// detail page; closing them gives back their owners and nodes.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pages/common/pages.hpp"
#include "pages/detail/detail_page.hpp"
#include "quotes/store.hpp"
#include "res/locales.hpp"
#include "state/scene.hpp"
#include "window_run.hpp"

namespace tickora {
namespace {

namespace windows = lumo::core::windows;
using lumo::pieces::window_test::run_window;
using lumo::pieces::window_test::Step;

// The symbol windows opened by the test, in order, and what the main window held before.
struct Seen {
  std::size_t nodes_before = 0;
  std::vector<lumo::core::NodeId> roots;
  std::vector<lumo::core::OwnerKey> owners;
};
Seen seen;

// The GTK windows of the application other than the main one.
std::vector<GtkWindow*> further_windows() {
  std::vector<GtkWindow*> out;
  GtkApplication* app = gtk_window_get_application(lumo::gtk::main_window());
  for (GList* l = gtk_application_get_windows(app); l != nullptr; l = l->next) {
    if (GTK_WINDOW(l->data) != lumo::gtk::main_window()) out.push_back(GTK_WINDOW(l->data));
  }
  return out;
}

// How many nodes have the element id (one per page shown).
std::size_t pages_shown(std::string_view id) {
  std::size_t n = 0;
  for (const lumo::core::NodeRecord& record : lumo::core::tree::all_nodes()) {
    n += record.element_id == id ? 1 : 0;
  }
  return n;
}

// Saves the pixels of the further window titled `title` as a PNG in the test's folder.
void save_window_png(const char* title, const std::string& png) {
  for (GtkWindow* window : further_windows()) {
    if (std::string_view(gtk_window_get_title(window)) != title) continue;
    auto pixels = lumo::gtk::render_widget(GTK_WIDGET(window));
    ASSERT_TRUE(pixels.has_value());
    std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
    pixels->save_png(std::filesystem::path(LUMO_TEST_PNG_DIR) / png);
    return;
  }
  ADD_FAILURE() << "no window " << title;
}

// Every further window is mapped and drawn, and `pages` detail pages are shown in all.
bool every_page_shown(std::size_t pages) {
  for (GtkWindow* window : further_windows()) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(window)) ||
        !lumo::gtk::render_widget(GTK_WIDGET(window)).has_value()) {
      return false;
    }
  }
  return pages_shown("detail_name") == pages;
}

TEST(SymbolWindow, TheMenuEntryOpensAWindowEachTimeAndClosingOneEndsItsPage) {
  lumo::testing::TempDir prefs("symbol-window");
  lumo::testing::ScopedEnv env{{"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", "en"}};
  seen = {};
  run_window(
      960, 800,
      [](lumo::core::NodeId root) {
        res::locales::install();
        lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), Scene::create());
        quotes::quote_store().symbols.set({"SPY", "TLT"});
        lumo::pieces::build_piece(lumo::pieces::Scroll{pages::symbol_page("SPY")}, root);
      },
      {
          Step{"the page is shown",
               [] { return lumo::core::tree::find_by_element_id("detail_name").has_value(); },
               [] {
                 seen.nodes_before = lumo::core::tree::all_nodes().size();
                 const auto name = lumo::core::tree::find_by_element_id("detail_name");
                 const auto producer = lumo::core::tree::context_menu_of(*name);
                 ASSERT_TRUE(producer.has_value());
                 const std::vector<lumo::core::MenuItem> items = (**producer)();
                 ASSERT_EQ(items.size(), 1u);
                 EXPECT_EQ(items[0].label, "Open in New Window");
                 // Chosen twice: two windows, the first is not raised instead.
                 lumo::core::menu::dispatch_command(items[0].command);
                 lumo::core::menu::dispatch_command(items[0].command);
                 for (const lumo::core::NodeId root : windows::window_roots()) {
                   if (root == windows::window_roots().front()) continue;
                   seen.roots.push_back(root);
                   seen.owners.push_back(windows::record_of(root)->owner);
                 }
               }},
          Step{"both windows show the page", [] { return every_page_shown(3); },
               [] {
                 ASSERT_EQ(seen.roots.size(), 2u);
                 const std::vector<GtkWindow*> opened = further_windows();
                 ASSERT_EQ(opened.size(), 2u);
                 for (GtkWindow* window : opened) {
                   EXPECT_STREQ(gtk_window_get_title(window), "SPY");
                   int width = 0;
                   int height = 0;
                   gtk_window_get_default_size(window, &width, &height);
                   EXPECT_EQ(width, 720);
                   EXPECT_GE(height, 640);
                   // The window's frame (its client-side shadow) is the main window's.
                   EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(window)) - 720,
                             gtk_widget_get_width(GTK_WIDGET(lumo::gtk::main_window())) - 960);
                 }
                 save_window_png("SPY", "symbol_window.png");
                 EXPECT_EQ(pages_shown("detail_name"), 3u);
                 windows::close_window(seen.roots[1]);
               }},
          Step{"the second window's page is gone",
               [] { return !lumo::reactive::Owner::is_alive(seen.owners[1]); },
               [] {
                 EXPECT_TRUE(lumo::reactive::Owner::is_alive(seen.owners[0]));
                 EXPECT_EQ(further_windows().size(), 1u);
                 EXPECT_EQ(pages_shown("detail_name"), 2u);
                 windows::close_window(seen.roots[0]);
               }},
          Step{"both are gone", [] { return !lumo::reactive::Owner::is_alive(seen.owners[0]); },
               [] {
                 EXPECT_EQ(pages_shown("detail_name"), 1u);
                 EXPECT_EQ(lumo::core::tree::all_nodes().size(), seen.nodes_before);
                 EXPECT_TRUE(further_windows().empty());
               }},
      });
}

// Whether GTK has finalized an object (watched through a weak reference).
struct Finalized {
  bool done = false;
  void watch(GObject* object) {
    g_object_weak_ref(
        object, [](gpointer flag, GObject*) { static_cast<Finalized*>(flag)->done = true; }, this);
  }
};

// What is alive in the program: the tree's nodes, and the reactive runtime's nodes and owners.
struct Live {
  std::size_t tree_nodes = 0;
  std::size_t reactive_nodes = 0;
  std::size_t owners = 0;
  friend bool operator==(const Live&, const Live&) = default;
  static Live now() {
    const lumo::reactive::RuntimeInfo info = lumo::reactive::inspect_runtime();
    return {lumo::core::tree::all_nodes().size(), info.nodes, info.owners};
  }
};
void PrintTo(const Live& live, std::ostream* out) {
  *out << live.tree_nodes << " tree nodes, " << live.reactive_nodes << " reactive nodes, "
       << live.owners << " owners";
}

// A symbol window opened from the page's menu and closed, again and again, gives back everything
// it held: its GTK window, its tree nodes, and every reactive node and owner it made, those of
// its window record included. What one window kept would pile up over a person's day.
TEST(SymbolWindow, ClosingTheWindowGivesBackWhatItHeld) {
  lumo::testing::TempDir prefs("symbol-window-free");
  lumo::testing::ScopedEnv env{{"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", "en"}};
  static Live before;
  static std::optional<lumo::core::OwnerKey> owner;
  static Finalized window_gone;
  static auto open_from_menu = [] {
    const auto name = lumo::core::tree::find_by_element_id("detail_name");
    ASSERT_TRUE(name.has_value());
    const std::vector<lumo::core::MenuItem> items = (**lumo::core::tree::context_menu_of(*name))();
    ASSERT_EQ(items.size(), 1u);
    lumo::core::menu::dispatch_command(items[0].command);
    owner = windows::record_of(windows::window_roots().back())->owner;
  };
  std::vector<Step> steps{Step{"the page is shown", [] { return pages_shown("detail_name") == 1; },
                               [] {
                                 before = Live::now();
                                 open_from_menu();
                               }}};
  constexpr int kRounds = 3;
  for (int round = 1; round <= kRounds; ++round) {
    steps.push_back(Step{"the window shows the page", [] { return every_page_shown(2); },
                         [] {
                           const std::vector<GtkWindow*> opened = further_windows();
                           ASSERT_EQ(opened.size(), 1u);
                           window_gone = {};
                           window_gone.watch(G_OBJECT(opened[0]));
                           windows::close_window(windows::window_roots().back());
                         }});
    steps.push_back(
        Step{"the window is gone",
             [] { return !lumo::reactive::Owner::is_alive(*owner) && window_gone.done; },
             [round] {
               SCOPED_TRACE(round);
               EXPECT_EQ(Live::now(), before);
               if (round < kRounds) open_from_menu();
             }});
  }
  run_window(
      960, 800,
      [](lumo::core::NodeId root) {
        res::locales::install();
        lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), Scene::create());
        quotes::quote_store().symbols.set({"SPY", "TLT"});
        lumo::pieces::build_piece(lumo::pieces::Scroll{pages::symbol_page("SPY")}, root);
      },
      std::move(steps));
  owner.reset();
}

// The range picker of the page shown: its selected option, and a click on an option as GTK
// delivers it.
std::uint32_t selected_range() {
  GtkWidget* picker = lumo::pieces::window_test::widget_of_id("range_picker");
  std::uint32_t at = 0;
  for (GtkWidget* option = picker != nullptr ? gtk_widget_get_first_child(picker) : nullptr;
       option != nullptr; option = gtk_widget_get_next_sibling(option), ++at) {
    if (GTK_IS_TOGGLE_BUTTON(option) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(option))) {
      return at;
    }
  }
  return 99;
}
void choose_range(int position) {
  GtkWidget* picker = lumo::pieces::window_test::widget_of_id("range_picker");
  ASSERT_NE(picker, nullptr);
  GtkWidget* option = gtk_widget_get_first_child(picker);
  for (int i = 0; i < position && option != nullptr; ++i)
    option = gtk_widget_get_next_sibling(option);
  ASSERT_NE(option, nullptr);
  gtk_widget_activate(option);
}

// A symbol window follows the range choice of the window whose Scene it found, and keeps working
// on its own once that window has closed.
TEST(SymbolWindow, FollowsTheRangeOfTheWindowWithASceneAndOutlivesIt) {
  lumo::testing::TempDir prefs("symbol-window-range");
  lumo::testing::ScopedEnv env{{"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", "en"}};
  // The main window has no Scene here; a second window provides one.
  static std::optional<Scene> other_scene;
  static std::optional<lumo::core::NodeId> other_root;
  static std::optional<lumo::core::NodeId> symbol_root;
  static std::optional<lumo::core::OwnerKey> other_owner;
  static std::unique_ptr<lumo::log::Capture> log;
  run_window(
      960, 800,
      [](lumo::core::NodeId) {
        res::locales::install();
        quotes::quote_store().symbols.set({"SPY"});
        lumo::core::WindowSpec spec;
        spec.title = "Scene";
        other_root = windows::open_window(spec, [](lumo::core::NodeId) {
          other_scene = Scene::create();
          lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), *other_scene);
        });
        other_owner = windows::record_of(*other_root)->owner;
        pages::open_symbol_window("SPY");
        symbol_root = windows::window_roots().back();
      },
      {
          Step{"the symbol window shows the page", [] { return pages_shown("detail_name") == 1; },
               [] {
                 EXPECT_EQ(selected_range(), INITIAL_RANGE);
                 other_scene->range.set(0);
                 lumo::reactive::Runtime::drain();
                 EXPECT_EQ(selected_range(), 0u);
                 choose_range(2);
               }},
          Step{"the other window follows the page's choice",
               [] { return other_scene->range.get_untracked() == 2; },
               [] { windows::close_window(*other_root); }},
          Step{"the other window is gone",
               [] { return !lumo::reactive::Owner::is_alive(*other_owner); },
               [] {
                 log = std::make_unique<lumo::log::Capture>(lumo::log::Level::Warn);
                 choose_range(1);
                 // The averages switch redraws the price chart, which reads the range again.
                 GtkWidget* averages = lumo::pieces::window_test::widget_of_id("overlay_toggle");
                 ASSERT_TRUE(averages != nullptr && GTK_IS_SWITCH(averages));
                 gtk_switch_set_active(GTK_SWITCH(averages),
                                       !gtk_switch_get_active(GTK_SWITCH(averages)));
               }},
          // The page's range picker and charts go on with the symbol window's own range.
          Step{"the page takes another range",
               [] { return selected_range() == 1 && every_page_shown(1); },
               [] {
                 EXPECT_EQ(log->count("panic"), 0u);
                 EXPECT_EQ(pages_shown("detail_name"), 1u);
                 save_window_png("SPY", "symbol_window_alone.png");
               }},
          Step{"the chart redrawn", nullptr, [] { windows::close_window(*symbol_root); }},
      });
  other_scene.reset();
  other_root.reset();
  symbol_root.reset();
  other_owner.reset();
  log.reset();
}

}  // namespace
}  // namespace tickora
