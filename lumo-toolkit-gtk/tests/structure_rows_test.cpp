// Row interactions under a real window: dragging a list row to another position, a tree row's
// context menu at a secondary press, and list item rows.
#include <gtest/gtest.h>

#include "lumo/core/list/list.hpp"
#include "lumo/core/list/tree_driver.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "structure/list_host.hpp"
#include "structure/structure.hpp"
#include "structure/tree_host.hpp"
#include "structure_fixture.hpp"

namespace lumo::gtk::structure {
namespace {

constexpr std::uint64_t kRowsNode = 17;

// Binds a cell by reusing its first child as the label. The label is made once per cell, so
// binding a recycled cell to another row changes nothing but the text. Its 30 pixel height request
// matches the row_height that the reorder tests give their list.
void label_cell(const core::WidgetRef& ref, const std::string& text) {
  GtkWidget* cell = gtk_widget_of(ref);
  GtkWidget* label = gtk_widget_get_first_child(cell);
  if (label == nullptr) {
    label = gtk_label_new("");
    gtk_widget_set_size_request(label, -1, 30);
    gtk_widget_set_parent(label, cell);
  }
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

// The widget's first controller of the tag's type (borrowed), or null.
template <class T>
gpointer controller_of(GtkWidget* widget) {
  // The model comes back with a reference of its own, and so does each item taken from it, so both
  // are released here. The pointer returned is still valid afterwards because the widget itself
  // keeps its controllers alive.
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  gpointer found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && found == nullptr; ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, T::get_type())) found = c;
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return found;
}

// Tags for controller_of. GTK names its types through macros, which cannot be template arguments,
// so each tag wraps one macro in the get_type() that the template calls.
struct DragSource {
  static GType get_type() { return GTK_TYPE_DRAG_SOURCE; }
};
struct DropTarget {
  static GType get_type() { return GTK_TYPE_DROP_TARGET; }
};
struct GestureClick {
  static GType get_type() { return GTK_TYPE_GESTURE_CLICK; }
};

// Runs a reorderable list over order_. The driver reads order_ whenever it binds a cell, so a
// commit that edits the vector is what later binds show. Drags are played by emitting the signals
// of the row's drag source and the view's drop target, with no pointer involved.
class ReorderTest : public StructureWindow {
 protected:
  void SetUp() override {
    StructureWindow::SetUp();
    auto d = std::make_shared<core::ListDriver>();
    d->row_count = [this] { return static_cast<std::uint64_t>(order_.size()); };
    d->bind_cell = [this](std::uint64_t p, const core::WidgetRef& cell) {
      label_cell(cell, order_[p]);
    };
    // Row 0 is a header that rows may not be dragged above.
    d->is_header = [](std::uint64_t p) { return p == 0; };
    // Maps the row under the pointer to the position the dragged row would take, with -1 as a
    // refusal. Position 0 is refused and every other position is returned unchanged, so a drop
    // over row 3 targets 3.
    d->reorder_target = [](std::uint64_t, std::uint64_t to) -> std::int64_t {
      return to == 0 ? -1 : static_cast<std::int64_t>(to);
    };
    // Here `to` is the row's final index, counted after it has been taken out. Moving 1 to 3 in
    // Header, A, B, C, D first leaves Header, B, C, D, and inserting at 3 gives Header, B, C, A,
    // D.
    d->reorder_commit = [this](std::uint64_t from, std::uint64_t to) {
      commits_.emplace_back(from, to);
      std::string row = order_[from];
      order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(from));
      order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(to), row);
    };
    outer_ = create(
        support::NativeKind::List,
        core::ListProps{.automatic_row_height = false, .row_height = 30, .reorderable = true},
        kRowsNode);
    host_ = list_host_of(outer_);
    apply(outer_, core::Props(core::ListViewSetup{d}));
    show(outer_);
    settle();
    target_ = GTK_DROP_TARGET(controller_of<DropTarget>(GTK_WIDGET(host_->view)));
    // A fatal failure in SetUp keeps the test body from running, so motion() and drop() never emit
    // on a null target.
    ASSERT_NE(target_, nullptr);
  }
  // The cell showing `text`.
  GtkWidget* cell_of(const std::string& text) {
    // Searches the realized cells by their label text, so the answer follows rebinding: after a
    // move the same text may be found in a different cell. A row without a realized cell gives
    // null.
    for (const auto& [cell, item] : host_->realized) {
      GtkWidget* label = gtk_widget_get_first_child(cell);
      if (label && text == gtk_label_get_text(GTK_LABEL(label))) return cell;
    }
    return nullptr;
  }
  // The centre of a row in the list view's coordinates.
  double row_middle(const std::string& text) {
    graphene_rect_t b;
    // Measures the cell's parent, so that space the row keeps around the cell counts towards its
    // middle.
    EXPECT_TRUE(gtk_widget_compute_bounds(gtk_widget_get_parent(cell_of(text)),
                                          GTK_WIDGET(host_->view), &b));
    return b.origin.y + b.size.height / 2;
  }
  // Asks the cell's drag source to prepare a drag, as GTK does when a drag begins. A missing
  // source or a null content provider both mean that the row cannot be dragged. The provider is
  // handed over to the caller, hence the unref.
  bool start_drag(const std::string& text) {
    GtkWidget* cell = cell_of(text);
    gpointer source = controller_of<DragSource>(cell);
    if (source == nullptr) return false;
    GdkContentProvider* provider = nullptr;
    g_signal_emit_by_name(source, "prepare", 5.0, 5.0, &provider);
    if (provider == nullptr) return false;
    g_object_unref(provider);
    return true;
  }
  void end_drag(const std::string& text) {
    GtkWidget* cell = cell_of(text);
    g_signal_emit_by_name(controller_of<DragSource>(cell), "drag-end", nullptr, TRUE);
  }
  // Returns the action offered at height y, which is zero when the target refuses. The x of 10 is
  // arbitrary, since the rows are stacked vertically.
  GdkDragAction motion(double y) {
    GdkDragAction action{};
    g_signal_emit_by_name(target_, "motion", 10.0, y, &action);
    return action;
  }
  // The dropped value is 0 whichever row is being dragged. The source position in an expected
  // commit such as {1, 3} therefore has to come from the earlier prepare, not from this value.
  bool drop(double y) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_UINT64);
    gboolean accepted = FALSE;
    g_signal_emit_by_name(target_, "drop", &value, 10.0, y, &accepted);
    g_value_unset(&value);
    return accepted;
  }

  std::vector<std::string> order_{"Header", "A", "B", "C", "D"};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> commits_;
  GtkWidget* outer_ = nullptr;
  std::shared_ptr<ListHost> host_;
  GtkDropTarget* target_ = nullptr;
};

TEST_F(ReorderTest, DroppingARowMovesItAndRebindsTheRows) {
  ASSERT_TRUE(start_drag("A"));
  // Measured before the drop, while C is still at position 3; the move shifts C up to position 2.
  const double onto_c = row_middle("C");
  EXPECT_EQ(motion(onto_c), GDK_ACTION_MOVE);
  // The header refuses to take a row.
  EXPECT_EQ(motion(row_middle("Header")), GdkDragAction{});
  EXPECT_FALSE(drop(row_middle("Header")));
  EXPECT_TRUE(drop(onto_c));
  end_drag("A");
  EXPECT_EQ(commits_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}}));
  settle();
  // The rows were bound again in their new order.
  EXPECT_EQ(order_, (std::vector<std::string>{"Header", "B", "C", "A", "D"}));
  ASSERT_NE(cell_of("A"), nullptr);
  EXPECT_EQ(realized_position(*host_, cell_of("A")), 3u);
  GdkPixbuf* png = snapshot("structure_reorder.png");
  ASSERT_NE(png, nullptr);
  g_object_unref(png);
}

TEST_F(ReorderTest, DropsWithoutAMoveAreAcceptedOrRefused) {
  // Not dragging: refused.
  EXPECT_EQ(motion(row_middle("B")), GdkDragAction{});
  EXPECT_FALSE(drop(row_middle("B")));
  // The header cannot be dragged at all.
  EXPECT_FALSE(start_drag("Header"));
  // Onto its own row: accepted, nothing moves.
  ASSERT_TRUE(start_drag("B"));
  EXPECT_TRUE(drop(row_middle("B")));
  end_drag("B");
  // After the drag ended, a late drop is refused.
  EXPECT_FALSE(drop(row_middle("C")));
  // Covers the whole test: neither the refused drops nor the accepted drop of B onto itself
  // reached reorder_commit.
  EXPECT_TRUE(commits_.empty());
}

class RowMenuTest : public StructureWindow {};

TEST_F(RowMenuTest, SecondaryPressOpensTheRowsMenuAtThePoint) {
  std::vector<std::uint64_t> asked;
  // Builds the menu for a row id on request and records the id, so the test can tell which rows
  // were asked for. Row 2 has one item; the others get an empty list.
  auto menu = std::make_shared<const std::function<std::vector<core::MenuItem>(std::uint64_t)>>(
      [&asked](std::uint64_t id) {
        asked.push_back(id);
        std::vector<core::MenuItem> items;
        if (id == 2) {
          core::MenuItem item;
          item.label = "Rename";
          item.command = 41;
          items.push_back(item);
        }
        return items;
      });
  auto d = std::make_shared<core::TreeDriver>();
  // A flat tree: the root, which is the empty parent, has three children and the items have none.
  // Ids are the child index plus one, so the rows are 1, 2 and 3.
  d->child_count = [](core::TreeConfig::Parent p) -> std::uint64_t { return p ? 0 : 3; };
  d->child_at = [](core::TreeConfig::Parent, std::uint64_t i) -> std::uint64_t { return i + 1; };
  d->bind_cell = [](std::uint64_t id, const core::WidgetRef& cell) {
    label_cell(cell, "Item " + std::to_string(id));
  };
  GtkWidget* outer = create(support::NativeKind::Tree,
                            core::TreeProps{.multiple = false, .row_menu = menu}, kRowsNode);
  auto host = tree_host_of(outer);
  apply(outer, core::Props(core::TreeViewSetup{d}));
  show(outer);
  // The host's selection is not assumed to exist as soon as the setup is applied, so the main loop
  // runs until it does before rows are looked up.
  pump_until([&] { return host->selection != nullptr; });
  settle();
  // Gives the point in the view's coordinates, because the click gesture sits on the view and
  // reports its presses there. An id without a row gives (-1, -1), which the check on second.y
  // catches.
  auto row_centre = [&](std::uint64_t id) {
    for (const auto& [cell, item] : host->row_items) {
      graphene_rect_t b;
      if (item == id && gtk_widget_compute_bounds(cell, GTK_WIDGET(host->view), &b)) {
        return graphene_point_t{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
      }
    }
    return graphene_point_t{-1, -1};
  };
  const graphene_point_t second = row_centre(2);
  ASSERT_GE(second.y, 0);
  gpointer press = controller_of<GestureClick>(GTK_WIDGET(host->view));
  ASSERT_NE(press, nullptr);
  EXPECT_EQ(gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(press)), GDK_BUTTON_SECONDARY);
  g_signal_emit_by_name(press, "pressed", 1, double(second.x), double(second.y));
  settle();
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{2}));
  GtkWidget* popover = find_widget(GTK_WIDGET(host->view), [](GtkWidget* w) {
    return GTK_IS_POPOVER_MENU(w) && gtk_widget_get_visible(w);
  });
  ASSERT_NE(popover, nullptr);
  GdkRectangle at;
  ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(popover), &at));
  // The pointing rectangle holds integers, so the fractional centre is truncated before it is
  // compared.
  EXPECT_EQ(at.y, static_cast<int>(second.y));
  EXPECT_NE(find_widget(popover,
                        [](GtkWidget* w) {
                          return GTK_IS_LABEL(w) &&
                                 std::string(gtk_label_get_text(GTK_LABEL(w))) == "Rename";
                        }),
            nullptr);
  // Closed before the next press, since the search below would otherwise find this popover still
  // visible.
  gtk_popover_popdown(GTK_POPOVER(popover));
  settle();
  // A row whose menu is empty shows nothing.
  const graphene_point_t first = row_centre(1);
  g_signal_emit_by_name(press, "pressed", 1, double(first.x), double(first.y));
  settle();
  // The menu function is asked again at the second press, and its empty answer for row 1 must
  // leave no visible popover.
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(
      find_widget(GTK_WIDGET(host->view),
                  [](GtkWidget* w) { return GTK_IS_POPOVER_MENU(w) && gtk_widget_get_visible(w); }),
      nullptr);
}

TEST_F(RowMenuTest, ListItemRowShowsItsTextsAndCheckMark) {
  GtkWidget* row = create(support::NativeKind::ListItem,
                          core::ListItemProps{.title = "Apple", .value = "189.20"}, kRowsNode);
  show(row);
  // Collects the visible labels depth first, so the texts come out in child order. Visibility here
  // is the label's own flag, so a label hidden because its text is not set is left out.
  auto texts_of = [&] {
    std::vector<std::string> texts;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
      if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w))
        texts.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        walk(c);
      }
    };
    walk(row);
    return texts;
  };
  // Recognises the check mark as a visible image with the "accent" style class.
  auto check_shown = [&] {
    return find_widget(row, [](GtkWidget* w) {
             return GTK_IS_IMAGE(w) && gtk_widget_has_css_class(w, "accent") &&
                    gtk_widget_get_visible(w);
           }) != nullptr;
  };
  EXPECT_EQ(texts_of(), (std::vector<std::string>{"Apple", "189.20"}));
  EXPECT_FALSE(check_shown());
  GdkPixbuf* png = snapshot("structure_list_item.png");
  ASSERT_NE(png, nullptr);
  EXPECT_GT(colours(png), 2u);
  g_object_unref(png);
  // The new props replace the old ones as a whole: value is not given this time, so "189.20" must
  // disappear while the subtitle and the check mark appear.
  ASSERT_TRUE(apply(row, core::Props(core::ListItemProps{
                             .title = "Apple", .subtitle = "NASDAQ", .checked = true})));
  EXPECT_EQ(texts_of(), (std::vector<std::string>{"Apple", "NASDAQ"}));
  EXPECT_TRUE(check_shown());
  // Another type of props gives the placeholder text.
  GtkWidget* other =
      g_object_ref_sink(create(support::NativeKind::ListItem, core::Props(1), kRowsNode));
  ASSERT_TRUE(GTK_IS_LABEL(other));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(other)), "\u27e8lumo.list_item\u27e9");
  // This label was never put in a window, so the reference taken with g_object_ref_sink has to be
  // dropped by hand.
  g_object_unref(other);
}

}  // namespace
}  // namespace lumo::gtk::structure
