// Tree operations that end at real widgets: the destructive style class of a node's own widget,
// row content mounted by the element tree into a LumoCell row host through its cell key, and the
// rows of a list on a page that its navigation host moves from form to form.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <any>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumo/core/core_state.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/stack.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/list/tree_driver.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo_cell.hpp"
#include "pixbuf_pixels.hpp"
#include "structure/list_host.hpp"
#include "structure/nav_host.hpp"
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

// A list and a tree on a page keep their rows whole while the navigation host moves the page from
// form to form (GTK tears a view's items down when the page leaves the window and sets new ones up
// when it is back, all inside the tree's flush of the host's command): after every move each row
// shows the same content, in the same widgets, under the same element ids, and nothing was built
// again; the selected row stays selected and the focused button in a row keeps the focus.
TEST_F(TreeOnWindow, RowsOfAMovedPageKeepTheirContentSelectionAndFocus) {
  auto fill = [] { return std::make_shared<core::FillAllLayout>(); };
  auto node = [](std::string_view kind, core::Props props, std::shared_ptr<core::Layout> layout) {
    return core::tree::create_node(kind, std::move(props), std::move(layout), {}, false);
  };
  const NodeId nav = node("lumo.nav", core::NavProps{}, fill());
  core::tree::append_child(root_, nav);
  auto side_page = [&] {
    const NodeId side =
        node("lumo.nav_page",
             core::NavPageProps{.title = "Rows", .role = core::NavPageRole::Sidebar}, fill());
    core::tree::append_child(side, leaf("lumo.label", core::LabelProps{.text = "Symbols"}));
    return side;
  };
  NodeId side = side_page();
  core::tree::append_child(nav, side);
  // The page: the list above the tree, each in a box of its own height.
  const NodeId page = node("lumo.nav_page", core::NavPageProps{.title = "Tracked"},
                           std::make_shared<core::StackLayout>(0, core::StackAlignment::Start,
                                                               core::StackAxis::Vertical));
  core::tree::append_child(nav, page);
  auto boxed = [&](NodeId view, double height) {
    const NodeId box = core::tree::create_pass_through(
        std::make_shared<core::FrameLayout>(std::nullopt, height), {}, false);
    core::tree::append_child(box, view);
    core::tree::append_child(page, box);
  };
  const NodeId list = node("lumo.list", core::ListProps{.selectable = true}, fill());
  boxed(list, 170);
  const NodeId tree = node("lumo.tree", core::TreeProps{}, fill());
  boxed(tree, 110);
  core::tree::relayout();

  // A label and a button: the row and the button with element ids.
  std::uint64_t built = 0;
  auto build = [&built](const std::string& name) {
    ++built;
    const reactive::OwnerKey owner = reactive::Owner::new_root();
    const NodeId row = core::tree::create_pass_through(
        std::make_shared<core::StackLayout>(8, core::StackAlignment::Center,
                                            core::StackAxis::Horizontal),
        {}, false);
    core::tree::append_child(row, leaf("lumo.label", core::LabelProps{.text = name}));
    const NodeId remove = leaf("lumo.button", core::ButtonProps{.label = "Remove " + name});
    core::tree::append_child(row, remove);
    core::tree::set_element_id(row, "row:" + name);
    core::tree::set_element_id(remove, "remove:" + name);
    return core::BuiltRow{owner, std::make_shared<NodeId>(row), nullptr};
  };
  auto config = std::make_shared<core::ListConfig>();
  config->row_count = [] { return std::uint64_t{3}; };
  config->row_id = [](std::uint64_t i) { return i; };
  config->build_row = [build](std::uint64_t i) { return build("Row " + std::to_string(i)); };
  core::list::configure(list, config);
  core::list::set_value(list, 1);
  auto items = std::make_shared<core::TreeConfig>();
  items->child_count = [](core::TreeConfig::Parent parent) {
    return parent ? std::uint64_t{0} : std::uint64_t{2};
  };
  items->child_at = [](core::TreeConfig::Parent, std::uint64_t i) { return 100 + i; };
  items->item_query_a = [](std::uint64_t) { return std::any{}; };
  items->item_query_b = [](std::uint64_t) { return std::any{false}; };
  items->item_flag = [](std::uint64_t) { return false; };
  items->item_text = [](std::uint64_t id) { return "Item " + std::to_string(id); };
  items->find_item = [](std::string_view) { return std::optional<std::uint64_t>{}; };
  items->build_cell = [build](std::uint64_t id) { return build("Item " + std::to_string(id)); };
  core::tree_piece::configure(tree, items);
  settle();
  const auto list_host = structure::list_host_of(widget_of(list));
  ASSERT_NE(list_host, nullptr);
  const auto nav_host = structure::nav_host_of(widget_of(nav));
  ASSERT_NE(nav_host, nullptr);

  // What a person sees of each row: its label and its button, mapped inside the view.
  struct Row {
    NodeId node;
    GtkWidget* label;
    GtkWidget* button;
    bool operator==(const Row&) const = default;
  };
  const std::vector<std::string> names{"Row 0", "Row 1", "Row 2", "Item 100", "Item 101"};
  auto rows_shown = [&] {
    std::vector<Row> rows;
    for (const std::string& name : names) {
      const std::optional<NodeId> row = core::tree::find_by_element_id("row:" + name);
      const std::optional<NodeId> remove = core::tree::find_by_element_id("remove:" + name);
      GtkWidget* button = remove ? widget_of(*remove) : nullptr;
      GtkWidget* view = widget_of(name.starts_with("Row") ? list : tree);
      GtkWidget* label = structure::find_widget(view, [&](GtkWidget* w) {
        return GTK_IS_LABEL(w) && gtk_label_get_text(GTK_LABEL(w)) == name;
      });
      if (!row || button == nullptr || label == nullptr || !gtk_widget_get_mapped(button) ||
          !gtk_widget_get_mapped(label) || !gtk_widget_is_ancestor(button, view)) {
        return std::vector<Row>{};
      }
      rows.push_back({*row, label, button});
    }
    return rows;
  };
  pump_until([&] { return rows_shown().size() == names.size(); });
  const std::vector<Row> before = rows_shown();
  ASSERT_EQ(before.size(), names.size());
  const std::uint64_t built_before = built;
  EXPECT_EQ(built_before, names.size());
  ASSERT_TRUE(gtk_widget_grab_focus(before[2].button));
  GtkRoot* window = gtk_widget_get_root(root_widget_);

  using P = core::NavPresentation;
  struct Move {
    P to;
    structure::NavForm form;
  };
  for (const Move& move :
       {Move{P::Stack, structure::NavForm::Pushed}, Move{P::Sidebar, structure::NavForm::Sidebar},
        Move{P::Tabs, structure::NavForm::ViewStack}, Move{P::Stack, structure::NavForm::Pushed},
        Move{P::TabsMedium, structure::NavForm::ViewStack},
        Move{P::Sidebar, structure::NavForm::Sidebar}}) {
    SCOPED_TRACE(static_cast<int>(move.to));
    // The tabs show the row pages only: the sidebar's page leaves before them and comes back
    // after them, as the navigation piece does it.
    const bool tabs = move.to >= P::Tabs;
    if (tabs && core::tree::contains(side)) core::tree::remove_and_relayout(side);
    core::tree::set_props_and_flush(nav, core::NavCommand{core::NavCommand::Presentation{move.to}},
                                    false);
    core::tree::relayout();
    if (!tabs && !core::tree::contains(side)) {
      side = side_page();
      core::tree::insert_child(nav, side, 0);
      core::tree::relayout();
    }
    settle();
    ASSERT_EQ(nav_host->form, move.form);
    std::vector<Row> after;
    pump_until([&] {
      after = rows_shown();
      return after.size() == names.size();
    });
    EXPECT_EQ(after, before) << "the same rows, labels and buttons";
    EXPECT_EQ(built, built_before) << "no row was built again";
    EXPECT_EQ(gtk_single_selection_get_selected(list_host->selection), 1u);
    GtkWidget* focused = gtk_root_get_focus(window);
    EXPECT_EQ(focused, before[2].button)
        << (focused != nullptr ? G_OBJECT_TYPE_NAME(focused) : "no focus");
  }
}

}  // namespace
}  // namespace lumo::gtk
