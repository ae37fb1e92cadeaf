// The manage page's rows reordered by a real drag under Xvfb: the pointer presses on a row, moves
// through the X server (XTEST) in small steps and lets go over another row; the tracked list and
// its saved form take the new order.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lumo/pieces/lists/scoped_key.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pages/manage/manage.hpp"
#include "quotes/store.hpp"
#include "quotes/symbols.hpp"
#include "res/locales.hpp"
#include "state/scene.hpp"
#include "window_run.hpp"
#include "x_input.hpp"

namespace tickora {
namespace {

using lumo::gtk::testing::XInput;
using lumo::pieces::window_test::capture;
using lumo::pieces::window_test::origin_in;
using lumo::pieces::window_test::run_window;
using lumo::pieces::window_test::Step;

// The widget that shows the manage row of `symbol` (the first native node of the row).
GtkWidget* row_widget(const std::string& symbol) {
  const std::string id = lumo::pieces::scoped_key(pages::SYMBOL_ROW_ID, symbol).text;
  std::optional<lumo::core::NodeId> node = lumo::core::tree::find_by_element_id(id);
  if (!node) return nullptr;
  std::optional<lumo::core::NodeId> native = lumo::core::tree::native_node(*node);
  if (!native) return nullptr;
  std::optional<lumo::core::WidgetRef> ref = lumo::core::tree::native_widget(*native);
  return ref ? lumo::gtk::gtk_widget_of(*ref) : nullptr;
}

// The middle of a row in the main window's coordinates.
std::optional<graphene_point_t> row_middle(const std::string& symbol) {
  GtkWidget* row = row_widget(symbol);
  if (row == nullptr || !gtk_widget_get_mapped(row) || gtk_widget_get_height(row) == 0) {
    return std::nullopt;
  }
  auto at = origin_in(row, GTK_WIDGET(lumo::gtk::main_window()));
  if (!at) return std::nullopt;
  at->x += static_cast<float>(gtk_widget_get_width(row)) / 2;
  at->y += static_cast<float>(gtk_widget_get_height(row)) / 2;
  return at;
}

quotes::SymbolList tracked() {
  return quotes::quote_store().symbols.get_untracked();
}

TEST(RealInputManage, DraggingTheFirstRowBelowTheThirdMovesItThere) {
  lumo::testing::TempDir prefs("manage-drag");
  lumo::testing::ScopedEnv env{{"TICKORA_MOCK", "1"},
                               {"TICKORA_DEMO", std::nullopt},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", "en"}};
  XInput input;
  // The pointer's way from the first row's middle to the lower part of the third row, in steps.
  static constexpr int kSteps = 12;
  static double step_dy = 0;
  std::vector<Step> steps{
      Step{"rows shown",
           [] { return row_middle("SPY") && row_middle("DIA") && row_middle("GC=F"); },
           [&input] {
             const graphene_point_t from = *row_middle("SPY");
             const graphene_point_t to = *row_middle("GC=F");
             const double row_height = gtk_widget_get_height(row_widget("GC=F"));
             step_dy = (to.y + row_height / 4 - from.y) / kSteps;
             GtkWidget* row = row_widget("SPY");
             input.move_to(row, gtk_widget_get_width(row) / 2.0, gtk_widget_get_height(row) / 2.0);
             input.press(1);
           }},
  };
  for (int i = 0; i < kSteps; ++i) {
    steps.push_back(Step{"move " + std::to_string(i), nullptr,
                         [&input] { input.move_by(0, static_cast<std::int16_t>(step_dy)); }});
  }
  steps.push_back(Step{"let go", nullptr, [&input] { input.release(1); }});
  steps.push_back(Step{"the list has the new order", [] { return tracked().front() != "SPY"; },
                       [] { EXPECT_EQ(tracked(), (quotes::SymbolList{"DIA", "GC=F", "SPY"})); }});
  steps.push_back(Step{"the rows are drawn in the new order",
                       [] {
                         auto spy = row_middle("SPY");
                         auto dia = row_middle("DIA");
                         auto gold = row_middle("GC=F");
                         return spy && dia && gold && dia->y < gold->y && gold->y < spy->y;
                       },
                       [] { (void)capture("manage_dragged.png"); }});
  run_window(
      720, 700,
      [](lumo::core::NodeId root) {
        res::locales::install();
        lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), Scene::create());
        quotes::quote_store().symbols.set({"SPY", "DIA", "GC=F"});
        lumo::pieces::build_boxed(pages::manage_page(), root);
      },
      std::move(steps));
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  // The run entry names the application, and so its store file, after the process.
  lumo::prefs::file::flush();
  std::ifstream in(prefs.path() /
                   ("dev.lumo.PiecesWindowTest.p" + std::to_string(::getpid()) + ".store"));
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The store escapes "=" in values as "\e".
  EXPECT_NE(stored.find("tickora.symbols=DIA,GC\\eF,SPY\n"), std::string::npos) << stored;
}

}  // namespace
}  // namespace tickora
