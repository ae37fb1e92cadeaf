// Drag and drop between two nodes of the real program's window under Xvfb: the pointer presses on a
// node made a drag source through the tree, moves onto a node made a drop target and lets go; the
// target's drop callback gets the source's items whole, and a target that refuses the place takes
// nothing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/list/list.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_access.hpp"
#include "lumo/core/tree_backend.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "window_run.hpp"
#include "x_input.hpp"

namespace lumo::pieces::drag_drop_test {
namespace {

using core::TransferItem;
using core::TransferRepresentation;
using window_test::Step;
using window_test::widget_of_id;

TransferRepresentation representation(std::string mime, std::string_view text) {
  return {std::move(mime),
          std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end())};
}

// Two symbols, the first also offered as a private type.
std::vector<TransferItem> dragged_items() {
  return {TransferItem{{representation("application/x-tickora-symbol", "SPY"),
                        representation("text/plain", "SPY")}},
          TransferItem{{representation("text/plain", "QQQ")}}};
}

struct Dropped {
  std::vector<TransferItem> items;
  double x = 0, y = 0;
};

struct Seen {
  int drags = 0;
  bool ended = false;  // the source's drag ended, dropped or not
  int motions = 0;
  std::vector<Dropped> drops;
  bool accept = true;
};

// A source and a target, side by side with room between them.
PiecePtr two_boxes() {
  auto box = [](const char* text, const char* id) {
    return boxed(PieceBuilder(Label::plain(text)).element_id(id));
  };
  std::vector<PiecePtr> parts;
  parts.push_back(box("Drag me", "drag_from"));
  parts.push_back(box("Drop here", "drop_onto"));
  return boxed(PieceBuilder(Row{std::move(parts), 200}).padding(40));
}

void install_drag_and_drop(const std::shared_ptr<Seen>& seen) {
  const core::NodeId from = *core::tree::find_by_element_id("drag_from");
  const core::NodeId onto = *core::tree::find_by_element_id("drop_onto");
  auto source = std::make_shared<core::DragSource>();
  source->content = [seen] {
    ++seen->drags;
    return std::any(dragged_items());
  };
  auto target = std::make_shared<core::DropTarget>();
  target->kinds = {"text/plain"};
  target->motion =
      std::make_shared<const std::function<bool(double, double)>>([seen](double, double) {
        ++seen->motions;
        return seen->accept;
      });
  target->drop = std::make_shared<const std::function<bool(const std::any&, double, double)>>(
      [seen](const std::any& items, double x, double y) {
        const auto* list = std::any_cast<std::vector<TransferItem>>(&items);
        if (list == nullptr) return false;
        seen->drops.push_back({*list, x, y});
        return true;
      });
  core::tree::with_backend([&](core::TreeBackend& t) {
    t.set_drag_source(from, source);
    t.set_drop_target(onto, target);
  });
  // The end of the drag, whatever its outcome, from the source's own controller.
  GListModel* controllers = gtk_widget_observe_controllers(widget_of_id("drag_from"));
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
    if (GTK_IS_DRAG_SOURCE(controller)) {
      g_signal_connect(controller, "drag-end",
                       G_CALLBACK(+[](GtkDragSource*, GdkDrag*, gboolean, gpointer data) {
                         static_cast<Seen*>(data)->ended = true;
                       }),
                       seen.get());
    }
    g_object_unref(controller);
  }
  g_object_unref(controllers);
}

// The steps of one drag: press in the source's middle, move in small steps to the target's middle
// (past GTK's drag threshold on the first steps), let go.
std::vector<Step> drag_steps(gtk::testing::XInput& input, std::shared_ptr<Seen> seen,
                             std::vector<Step> after) {
  static constexpr int kSteps = 16;
  static double step_dx = 0;
  std::vector<Step> steps{
      Step{"boxes shown",
           [] { return widget_of_id("drag_from") != nullptr && widget_of_id("drop_onto"); },
           [&input, seen] {
             install_drag_and_drop(seen);
             GtkWidget* from = widget_of_id("drag_from");
             GtkWidget* onto = widget_of_id("drop_onto");
             const auto a = window_test::origin_in(from, GTK_WIDGET(gtk::main_window()));
             const auto b = window_test::origin_in(onto, GTK_WIDGET(gtk::main_window()));
             ASSERT_TRUE(a && b);
             step_dx = (b->x + gtk_widget_get_width(onto) / 2.0 -
                        (a->x + gtk_widget_get_width(from) / 2.0)) /
                       kSteps;
             input.move_to(from, gtk_widget_get_width(from) / 2.0,
                           gtk_widget_get_height(from) / 2.0);
             input.press(1);
           }},
  };
  for (int i = 0; i < kSteps; ++i) {
    steps.push_back(Step{"move " + std::to_string(i), nullptr,
                         [&input] { input.move_by(static_cast<std::int16_t>(step_dx), 0); }});
  }
  steps.push_back(Step{"over the target", [seen] { return seen->motions > 0; },
                       [&input] { input.release(1); }});
  for (Step& s : after) steps.push_back(std::move(s));
  return steps;
}

// The items reach the target whole: both items, each with its representations in order, at a
// point inside the target.
TEST(RealInputDragDrop, ANodeDragsItsItemsOntoAnother) {
  gtk_init();
  gtk::testing::XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  auto seen = std::make_shared<Seen>();
  window_test::run_window(
      800, 300, [](core::NodeId root) { (void)build_boxed(two_boxes(), root); },
      drag_steps(input, seen,
                 {Step{"dropped", [seen] { return !seen->drops.empty(); },
                       [seen] {
                         EXPECT_EQ(seen->drags, 1);
                         ASSERT_EQ(seen->drops.size(), 1u);
                         EXPECT_EQ(seen->drops[0].items, dragged_items());
                         GtkWidget* onto = widget_of_id("drop_onto");
                         EXPECT_GT(seen->drops[0].x, 0);
                         EXPECT_LT(seen->drops[0].x, gtk_widget_get_width(onto));
                         EXPECT_GT(seen->drops[0].y, 0);
                         EXPECT_LT(seen->drops[0].y, gtk_widget_get_height(onto));
                       }}}));
}

// A target whose motion answer refuses the place takes nothing: the drag ends without a drop.
TEST(RealInputDragDrop, ATargetThatRefusesThePlaceTakesNothing) {
  gtk_init();
  gtk::testing::XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  auto seen = std::make_shared<Seen>();
  seen->accept = false;
  window_test::run_window(
      800, 300, [](core::NodeId root) { (void)build_boxed(two_boxes(), root); },
      drag_steps(input, seen,
                 {Step{"drag ended", [seen] { return seen->ended; },
                       [seen] {
                         EXPECT_EQ(seen->drags, 1);
                         EXPECT_TRUE(seen->drops.empty());
                       }}}));
}

}  // namespace
}  // namespace lumo::pieces::drag_drop_test
