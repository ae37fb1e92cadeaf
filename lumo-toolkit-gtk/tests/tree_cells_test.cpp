// Tree operations that end at real widgets: the destructive style class of a node's own widget, and
// row content mounted by the element tree into a LumoCell row host through its cell key.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "lumo/core/core_state.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/stack.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo_cell.hpp"
#include "pixbuf_pixels.hpp"
#include "structure/row_cells.hpp"
#include "structure_fixture.hpp"

namespace lumo::gtk {
namespace {

using core::NodeId;

// A window whose child is the root GtkFixed of an element tree that renders with GTK.
class TreeOnWindow : public structure::StructureWindow {
 protected:
  void SetUp() override {
    StructureWindow::SetUp();
    core::reset_thread_state();
    root_widget_ = gtk_fixed_new();
    auto tree = std::make_unique<core::NodeTree>(
        make_gtk_renderer(register_renderers(std::vector<RendererFactory>{})),
        wrap_widget(root_widget_), 320, 400);
    core::tree::install(std::move(tree));
    root_ = core::tree::first_root();
    show(root_widget_);
  }
  void TearDown() override {
    core::reset_thread_state();
    StructureWindow::TearDown();
  }
  // A node with a widget that measures through it.
  static NodeId leaf(std::string_view kind, core::Props props) {
    return core::tree::create_node(kind, std::move(props), std::make_shared<core::NativeLayout>(),
                                   {}, false);
  }
  static GtkWidget* widget_of(NodeId node) {
    std::optional<core::WidgetRef> widget = core::tree::native_widget(node);
    return widget ? gtk_widget_of(*widget) : nullptr;
  }

  GtkWidget* root_widget_ = nullptr;
  NodeId root_;
};

// The class reaches the button GTK draws: the destructive one is painted red, the other not.
TEST_F(TreeOnWindow, DestructiveClassStylesTheNodesOwnButton) {
  const NodeId column = core::tree::create_pass_through(
      std::make_shared<core::StackLayout>(12, core::StackAlignment::Start,
                                          core::StackAxis::Vertical),
      {}, false);
  core::tree::append_child(root_, column);
  const NodeId keep = leaf("lumo.button", core::ButtonProps{.label = "Keep"});
  const NodeId remove = leaf("lumo.button", core::ButtonProps{.label = "Delete"});
  core::tree::append_child(column, keep);
  core::tree::append_child(column, remove);
  core::tree::relayout();

  EXPECT_TRUE(core::tree::add_destructive_class(remove, true));
  EXPECT_TRUE(core::tree::add_destructive_class(keep, false));
  EXPECT_FALSE(core::tree::add_destructive_class(column, true)) << "a layout node has no widget";
  GtkWidget* keep_button = widget_of(keep);
  GtkWidget* remove_button = widget_of(remove);
  ASSERT_TRUE(GTK_IS_BUTTON(keep_button));
  ASSERT_TRUE(GTK_IS_BUTTON(remove_button));
  EXPECT_TRUE(gtk_widget_has_css_class(remove_button, "destructive-action"));
  EXPECT_FALSE(gtk_widget_has_css_class(keep_button, "destructive-action"));

  GdkPixbuf* shot = snapshot("destructive_button.png");
  ASSERT_NE(shot, nullptr);
  // A point inside each button's background, clear of its label.
  auto background = [&](GtkWidget* button) {
    graphene_rect_t box{};
    EXPECT_TRUE(gtk_widget_compute_bounds(button, root_widget_, &box));
    return testing::pixel(shot, static_cast<int>(box.origin.x + 4),
                          static_cast<int>(box.origin.y + box.size.height / 2));
  };
  const testing::Px red = background(remove_button);
  const testing::Px plain = background(keep_button);
  EXPECT_GT(red.r - red.g, 80) << red.r << "," << red.g << "," << red.b;
  EXPECT_LT(std::abs(plain.r - plain.g), 16) << plain.r << "," << plain.g << "," << plain.b;
  g_object_unref(shot);
}

// The tree mounts built content into the row host it is given: the label becomes the host's
// child at the frame of the row's layout; mounting other content releases the first.
TEST_F(TreeOnWindow, MountedRowContentIsPlacedInTheRowHost) {
  // A list node without a widget of its own: its cells have no insets.
  const NodeId list =
      core::tree::create_pass_through(std::make_shared<core::PassiveLayout>(), {}, false);
  core::tree::append_child(root_, list);
  auto config = std::make_shared<core::ListConfig>();
  config->row_count = [] { return std::uint64_t{1}; };
  core::tree::configure_list(list, config);

  // The row host at 200 wide, as a list view would give it its row's width.
  GtkWidget* host = lumo_cell_new_row();
  gtk_widget_set_size_request(host, 200, -1);
  gtk_fixed_put(GTK_FIXED(root_widget_), host, 10, 20);
  const core::WidgetRef host_ref = wrap_widget(host);

  const reactive::OwnerKey first_owner = reactive::Owner::new_root();
  const NodeId first = leaf("lumo.label", core::LabelProps{.text = "AAPL 182.50"});
  core::tree::mount_list_cell(list, host_ref, first, core::RowPayload{first_owner, nullptr}, false);
  core::run_pending_flush();
  const std::optional<std::uint64_t> key = structure::row_cell_key(host);
  ASSERT_TRUE(key) << "the renderer keyed the host";
  ASSERT_TRUE(core::tree::try_set_list_row_width(list, *key, 200));
  core::tree::refresh_list_cell(list, host_ref, 1);
  core::run_pending_flush();

  GtkWidget* label = widget_of(first);
  ASSERT_TRUE(GTK_IS_LABEL(label));
  EXPECT_EQ(gtk_widget_get_parent(label), host);
  const std::optional<double> height = core::tree::try_list_row_height(list, *key);
  ASSERT_TRUE(height);
  int natural = 0;
  gtk_widget_measure(label, GTK_ORIENTATION_VERTICAL, 200, nullptr, &natural, nullptr, nullptr);
  EXPECT_EQ(*height, natural);
  EXPECT_EQ(lumo_cell_child_frame(host, label), (CellFrame{0, 0, 200, *height}));
  settle();
  graphene_rect_t box{};
  ASSERT_TRUE(gtk_widget_compute_bounds(label, root_widget_, &box));
  EXPECT_EQ(box.origin.x, 10);
  EXPECT_EQ(box.origin.y, 20);
  EXPECT_EQ(box.size.width, 200);
  // The capture holds what is drawn: only the row's text, at most as wide as the row.
  GdkPixbuf* shot = snapshot("mounted_row.png");
  ASSERT_NE(shot, nullptr);
  EXPECT_GT(colours(shot), 2u) << "the label's text is drawn";
  EXPECT_LE(gdk_pixbuf_get_width(shot), 200);
  EXPECT_LE(gdk_pixbuf_get_height(shot), static_cast<int>(*height));
  g_object_unref(shot);

  // Other content in the same host: the first row goes with its owner, its label leaves the host
  // at the next layout pass.
  g_object_ref(label);
  const NodeId second = leaf("lumo.label", core::LabelProps{.text = "MSFT"});
  core::tree::mount_list_cell(list, host_ref, second, core::RowPayload{{}, nullptr}, false);
  core::run_pending_flush();
  core::tree::relayout();
  EXPECT_FALSE(reactive::Owner::is_alive(first_owner));
  EXPECT_FALSE(core::tree::contains(first));
  EXPECT_EQ(gtk_widget_get_parent(label), nullptr);
  EXPECT_EQ(gtk_widget_get_parent(widget_of(second)), host);
  g_object_unref(label);
}

}  // namespace
}  // namespace lumo::gtk
