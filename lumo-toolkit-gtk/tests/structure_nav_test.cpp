// Navigation hosts and the navigation menu under a real window: tab closes that only ask, the
// sidebar's collapse with its margin, view stack and navigation view pages with their sizes, menu
// rows updated in place or rebuilt, silent selection, and the sizes the menu rows' parts report.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo_cell.hpp"
#include "structure/entry_points.hpp"
#include "structure/nav_host.hpp"
#include "structure/nav_menu.hpp"
#include "structure/nav_parts.hpp"
#include "structure/structure.hpp"
#include "structure_fixture.hpp"

namespace lumo::gtk::structure {
namespace {

constexpr std::uint64_t kNavHost = 5;

class NavTest : public StructureWindow {
 protected:
  GtkWidget* page(std::uint64_t node, std::string title,
                  core::NavPageRole role = core::NavPageRole::Content) {
    GtkWidget* p = create(support::NativeKind::NavPage,
                          core::NavPageProps{.title = std::move(title), .role = role}, node);
    gtk_widget_set_size_request(p, 40, 40);
    return p;
  }

  // A host in the tabs presentation (a view stack) whose pages take `titles` by place.
  GtkWidget* view_stack_host(std::vector<std::string> titles) {
    GtkWidget* outer =
        create(support::NativeKind::Nav,
               core::NavProps{.presentation = core::NavPresentation::Tabs}, kNavHost);
    apply(outer, core::Props(core::NavCommand{core::NavCommand::Titles{
                     .ids = {}, .titles = std::move(titles), .icons = {}}}));
    return outer;
  }
};

TEST_F(NavTest, ClosingATabOnlyAsksTheCore) {
  GtkWidget* outer = create(support::NativeKind::Nav,
                            core::NavProps{.tabs = core::TabConfig{true, "New tab"}}, kNavHost);
  auto host = nav_host_of(outer);
  apply(outer, core::Props(core::NavCommand{core::NavCommand::Titles{
                   .ids = {"a", "b"}, .titles = {"Alpha", "Beta"}, .icons = {}}}));
  GtkWidget* first = page(11, "One");
  GtkWidget* second = page(12, "Two");
  ASSERT_TRUE(attach(outer, first, 0));
  ASSERT_TRUE(attach(outer, second, 1));
  show(outer);
  settle();
  ASSERT_EQ(adw_tab_view_get_n_pages(host->tab_view), 2);
  EXPECT_STREQ(adw_tab_page_get_title(adw_tab_view_get_nth_page(host->tab_view, 1)), "Beta");
  events_.clear();
  adw_tab_view_close_page(host->tab_view, adw_tab_view_get_nth_page(host->tab_view, 0));
  settle();
  // Exactly one event, and the tab stays until the page is detached.
  ASSERT_EQ(events_.size(), 1u);
  const auto* close = events_[0].second.get_if<core::ev::Custom>();
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(events_[0].first, kNavHost);
  EXPECT_EQ(close->name, "lumo:tab-close");
  EXPECT_EQ(close->text, "a");
  EXPECT_EQ(adw_tab_view_get_n_pages(host->tab_view), 2);
  GdkPixbuf* png = snapshot("structure_tabs.png");
  ASSERT_NE(png, nullptr);
  EXPECT_GT(colours(png), 2u);
  g_object_unref(png);
  events_.clear();
  ASSERT_TRUE(detach(outer, first));
  settle();
  EXPECT_EQ(adw_tab_view_get_n_pages(host->tab_view), 1);
  EXPECT_TRUE(events_of<core::ev::Custom>().empty());
  // Reordering and selecting from code are silent.
  apply(outer, core::Props(core::NavCommand{core::NavCommand::Select{0}}));
  EXPECT_TRUE(events_of<core::ev::Selected>().empty());
}

TEST_F(NavTest, SidebarCollapsesAndExpandsWithAMargin) {
  GtkWidget* outer = create(support::NativeKind::Nav, core::NavProps{}, kNavHost);
  auto host = nav_host_of(outer);
  SidebarRecord& s = *host->sidebar;
  GtkWidget* content = page(21, "Content");
  ASSERT_TRUE(attach(outer, content, 0));
  gtk_window_set_default_size(GTK_WINDOW(window_), 640, 300);
  show(outer);
  settle();
  // No width: no middle column, inner divider at 300.
  EXPECT_FALSE(gtk_widget_get_visible(s.cells[1]));
  EXPECT_EQ(gtk_paned_get_position(s.inner), 300);
  auto resized = events_of<core::ev::Resized>();
  ASSERT_FALSE(resized.empty());
  EXPECT_EQ(resized.back().first, 21u);
  GdkPixbuf* png = snapshot("structure_sidebar.png");
  ASSERT_NE(png, nullptr);
  g_object_unref(png);
  int b = 0;
  gtk_widget_measure(GTK_WIDGET(s.inner), GTK_ORIENTATION_HORIZONTAL, -1, &b, nullptr, nullptr,
                     nullptr);
  s.sidebar_width = 220;
  struct Step {
    int width;
    bool changed, collapsed;
  };
  const Step steps[] = {
      {b + 161, false, false},      // just wide enough
      {b + 160, true, true},        // collapses below b + the sidebar's 160 + 1
      {b + 220 + 24, false, true},  // the margin keeps it collapsed
      {b + 220 + 25, true, false},  // expands at b + width + 25
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.width);
    EXPECT_EQ(sidebar_collapse_step(s, step.width), step.changed);
    EXPECT_EQ(s.collapsed, step.collapsed);
  }
  arrange_sidebar(s);
  EXPECT_TRUE(gtk_widget_get_visible(s.cells[0]));
  EXPECT_EQ(gtk_paned_get_position(s.outer), 220);
  // The toggle hides the sidebar and shows it again at its width.
  apply(outer, core::Props(core::NavCommand{core::NavCommand::ToggleSidebar{}}));
  EXPECT_FALSE(gtk_widget_get_visible(s.cells[0]));
  apply(outer, core::Props(core::NavCommand{core::NavCommand::ToggleSidebar{}}));
  EXPECT_TRUE(gtk_widget_get_visible(s.cells[0]));
  // A drag past 400 snaps back on the next turn.
  gtk_paned_set_position(s.outer, 450);
  settle();
  EXPECT_EQ(gtk_paned_get_position(s.outer), 400);
}

// The tree's sidebar toggle acts on sidebar hosts only; a scroll view pulled past its top edge asks
// its node to refresh, once per pull, and other edges and widgets ask nothing.
TEST_F(NavTest, SidebarToggleAndPullToRefreshEntryPoints) {
  GtkWidget* tabs =
      g_object_ref_sink(create(support::NativeKind::Nav,
                               core::NavProps{.tabs = core::TabConfig{true, "New tab"}}, kNavHost));
  EXPECT_FALSE(toggle_sidebar(tabs));
  GtkWidget* label = g_object_ref_sink(gtk_label_new("x"));
  EXPECT_FALSE(toggle_sidebar(label));
  GtkWidget* outer = create(support::NativeKind::Nav, core::NavProps{}, kNavHost);
  SidebarRecord& s = *nav_host_of(outer)->sidebar;
  ASSERT_TRUE(attach(outer, page(21, "Content"), 0));
  gtk_window_set_default_size(GTK_WINDOW(window_), 640, 300);
  show(outer);
  settle();
  ASSERT_TRUE(gtk_widget_get_visible(s.cells[0]));
  EXPECT_TRUE(toggle_sidebar(outer));
  EXPECT_FALSE(gtk_widget_get_visible(s.cells[0]));
  gtk_paned_set_position(s.outer, 100);
  EXPECT_TRUE(toggle_sidebar(outer));
  EXPECT_TRUE(gtk_widget_get_visible(s.cells[0]));
  EXPECT_EQ(gtk_paned_get_position(s.outer), s.sidebar_width);

  GtkWidget* scrolled = g_object_ref_sink(gtk_scrolled_window_new());
  watch_pull_refresh(scrolled, 31);
  watch_pull_refresh(label, 32);
  const auto pulls = [&] {
    std::vector<std::uint64_t> nodes;
    for (const auto& [node, e] : events_of<core::ev::Custom>()) {
      if (e.name == "pullrefresh:begin") nodes.push_back(node);
    }
    return nodes;
  };
  g_signal_emit_by_name(scrolled, "edge-overshot", GTK_POS_BOTTOM);
  g_signal_emit_by_name(scrolled, "edge-overshot", GTK_POS_TOP);
  g_signal_emit_by_name(scrolled, "edge-overshot", GTK_POS_TOP);
  // The request goes out from the main loop, not from inside GTK's signal.
  EXPECT_TRUE(pulls().empty());
  settle();
  EXPECT_EQ(pulls(), (std::vector<std::uint64_t>{31, 31}));
  g_object_unref(scrolled);
  g_object_unref(label);
  g_object_unref(tabs);
}

TEST_F(NavTest, ViewStackPagesAreNamedAndSelectedSilently) {
  GtkWidget* outer = view_stack_host({"Quotes", "Charts", "News"});
  auto host = nav_host_of(outer);
  for (std::uint64_t i = 0; i < 3; ++i) ASSERT_TRUE(attach(outer, page(30 + i, "P"), i));
  show(outer);
  settle();
  EXPECT_NE(adw_view_stack_get_child_by_name(host->stack, "p3"), nullptr);
  EXPECT_STREQ(adw_view_stack_get_visible_child_name(host->stack), "p1");
  GdkPixbuf* png = snapshot("structure_view_stack.png");
  ASSERT_NE(png, nullptr);
  EXPECT_GT(colours(png), 2u);
  g_object_unref(png);
  events_.clear();
  apply(outer, core::Props(core::NavCommand{core::NavCommand::Select{2}}));
  EXPECT_STREQ(adw_view_stack_get_visible_child_name(host->stack), "p3");
  EXPECT_TRUE(events_of<core::ev::Selected>().empty());
  // The user's switch is reported as the page index.
  adw_view_stack_set_visible_child_name(host->stack, "p2");
  ASSERT_EQ(events_of<core::ev::Selected>().size(), 1u);
  EXPECT_EQ(events_of<core::ev::Selected>()[0].second.selected, 1);
  // The shown page got its size.
  settle();
  bool sized = false;
  for (const auto& [node, size] : events_of<core::ev::Resized>()) sized |= node == 31;
  EXPECT_TRUE(sized);
}

// After a page is taken out or the pages are put in a new order, the k-th page of the stack is
// named "p" + (k + 1) and titled after its place, so that a choice by index shows the page now at
// that place.
TEST_F(NavTest, ViewStackNamesAndTitlesFollowThePlacesAfterARemovalOrAReorder) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::uint64_t>> order;
    std::optional<std::size_t> detached;
    std::vector<std::size_t> shown;  // the pages left, by their first places, in order
  };
  const Case cases[] = {
      {"the first taken out", std::nullopt, std::size_t{0}, {1, 2, 3}},
      {"a middle one taken out", std::nullopt, std::size_t{2}, {0, 1, 3}},
      {"the last taken out", std::nullopt, std::size_t{3}, {0, 1, 2}},
      {"the last put first", std::vector<std::uint64_t>{3, 0, 1, 2}, std::nullopt, {3, 0, 1, 2}},
      {"the first two swapped", std::vector<std::uint64_t>{1, 0, 2, 3}, std::nullopt, {1, 0, 2, 3}},
  };
  const std::vector<std::string> titles = {"Quotes", "Charts", "News", "Notes"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GtkWidget* outer = view_stack_host(titles);
    auto host = nav_host_of(outer);
    std::vector<GtkWidget*> pages;
    for (std::uint64_t i = 0; i < titles.size(); ++i) {
      pages.push_back(page(70 + i, "P"));
      ASSERT_TRUE(attach(outer, pages.back(), i));
    }
    show(outer);
    settle();
    if (c.order) apply(outer, core::Props(core::NavCommand{core::NavCommand::Reorder{*c.order}}));
    if (c.detached) {
      ASSERT_TRUE(detach(outer, pages[*c.detached]));
    }
    settle();
    GtkSelectionModel* stack_pages = adw_view_stack_get_pages(host->stack);
    ASSERT_EQ(g_list_model_get_n_items(G_LIST_MODEL(stack_pages)), c.shown.size());
    for (std::size_t k = 0; k < c.shown.size(); ++k) {
      SCOPED_TRACE(lumo::format("place {}", k));
      auto* stack_page = ADW_VIEW_STACK_PAGE(g_list_model_get_item(G_LIST_MODEL(stack_pages), k));
      EXPECT_EQ(std::string(adw_view_stack_page_get_name(stack_page)), "p" + std::to_string(k + 1));
      EXPECT_EQ(std::string(adw_view_stack_page_get_title(stack_page)), titles[k]);
      EXPECT_EQ(adw_view_stack_page_get_child(stack_page),
                gtk_widget_get_parent(pages[c.shown[k]]));
      g_object_unref(stack_page);
      apply(outer, core::Props(core::NavCommand{core::NavCommand::Select{k}}));
      EXPECT_EQ(adw_view_stack_get_visible_child(host->stack),
                gtk_widget_get_parent(pages[c.shown[k]]));
    }
    g_object_unref(stack_pages);
  }
}

// The accessible children of an accessible object, in order (as a screen reader walks them).
std::vector<GtkAccessible*> accessible_children(GtkAccessible* accessible) {
  std::vector<GtkAccessible*> out;
  GtkAccessible* child = gtk_accessible_get_first_accessible_child(accessible);
  while (child != nullptr) {
    out.push_back(child);
    GtkAccessible* next = gtk_accessible_get_next_accessible_sibling(child);
    g_object_unref(child);
    child = next;
  }
  return out;
}

// Each view stack page is a tab panel to a screen reader, with its own page's cell as its only
// child: whatever was done to the stack (a hidden page, pages taken out, put back in a new order,
// another one chosen), no page is reached under a panel that is not its own.
TEST_F(NavTest, EachViewStackPanelHoldsItsOwnPageOnly) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> positions;
    std::optional<std::vector<std::uint64_t>> order;
    std::optional<std::size_t> detached;
    std::uint64_t selected;
  };
  const Case cases[] = {
      {"three pages, the second chosen", {1, 2, 3}, std::nullopt, std::nullopt, 1},
      {"the last chosen", {1, 2, 3}, std::nullopt, std::nullopt, 2},
      {"a hidden page first", {0, 1, 2, 3}, std::nullopt, std::nullopt, 1},
      {"a hidden page last", {1, 2, 3, 0}, std::nullopt, std::nullopt, 0},
      {"reordered", {1, 2, 3}, std::vector<std::uint64_t>{2, 0, 1}, std::nullopt, 1},
      {"reordered with a hidden page",
       {1, 0, 2, 3},
       std::vector<std::uint64_t>{0, 2, 1, 3},
       std::nullopt,
       2},
      {"the first taken out", {1, 2, 3}, std::nullopt, std::size_t{0}, 1},
      {"the middle taken out", {1, 2, 3}, std::nullopt, std::size_t{1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GtkWidget* outer = view_stack_host({"Quotes", "Charts", "News"});
    auto host = nav_host_of(outer);
    std::vector<GtkWidget*> pages;
    for (std::size_t i = 0; i < c.positions.size(); ++i) {
      pages.push_back(page(60 + i, "P"));
      ASSERT_TRUE(attach(outer, pages.back(), c.positions[i]));
    }
    show(outer);
    settle();
    if (c.order) apply(outer, core::Props(core::NavCommand{core::NavCommand::Reorder{*c.order}}));
    if (c.detached) {
      ASSERT_TRUE(detach(outer, pages[*c.detached]));
    }
    apply(outer, core::Props(core::NavCommand{core::NavCommand::Select{c.selected}}));
    settle();
    std::size_t panels = 0;
    for (GtkAccessible* panel : accessible_children(GTK_ACCESSIBLE(host->stack))) {
      ASSERT_TRUE(ADW_IS_VIEW_STACK_PAGE(panel));
      ++panels;
      GtkWidget* cell = adw_view_stack_page_get_child(ADW_VIEW_STACK_PAGE(panel));
      const std::vector<GtkAccessible*> held = accessible_children(panel);
      EXPECT_EQ(held, std::vector<GtkAccessible*>{GTK_ACCESSIBLE(cell)})
          << "the panel of page " << panels << " holds " << held.size() << " objects";
      GtkAccessible* parent = gtk_accessible_get_accessible_parent(GTK_ACCESSIBLE(cell));
      EXPECT_EQ(parent, panel);
      if (parent != nullptr) g_object_unref(parent);
    }
    EXPECT_EQ(panels, c.positions.size() - (c.detached ? 1 : 0));
  }
}

TEST_F(NavTest, NavigationViewPushesAndPopsSilently) {
  GtkWidget* outer = create(support::NativeKind::Nav,
                            core::NavProps{.presentation = core::NavPresentation::Stack}, kNavHost);
  auto host = nav_host_of(outer);
  ASSERT_TRUE(attach(outer, page(41, "Root"), 0));
  ASSERT_TRUE(attach(outer, page(42, "Detail"), 1));
  show(outer);
  settle();
  GListModel* stack = adw_navigation_view_get_navigation_stack(host->nav_view);
  EXPECT_EQ(g_list_model_get_n_items(stack), 2u);
  EXPECT_STREQ(adw_navigation_page_get_title(adw_navigation_view_get_visible_page(host->nav_view)),
               "Detail");
  bool sized = false;
  for (const auto& [node, size] : events_of<core::ev::Resized>()) sized |= node == 42;
  EXPECT_TRUE(sized);
  GdkPixbuf* png = snapshot("structure_navigation_view.png");
  ASSERT_NE(png, nullptr);
  g_object_unref(png);
  apply(outer, core::Props(core::NavCommand{core::NavCommand::Pop{}}));
  settle();
  EXPECT_STREQ(adw_navigation_page_get_title(adw_navigation_view_get_visible_page(host->nav_view)),
               "Root");
  EXPECT_TRUE(events_of<core::ev::BackRequested>().empty());
  g_object_unref(stack);
}

// A presentation command moves every page, whole, into the new form: the text in an entry on a
// page stays; the navigation view has the sidebar's page at its root and the content pushed over
// it; the view stack shows the content page as its first named page. Nothing is reported as the
// user's back or choice.
TEST_F(NavTest, APresentationCommandMovesEveryPageWhole) {
  GtkWidget* outer = create(support::NativeKind::Nav, core::NavProps{}, kNavHost);
  auto host = nav_host_of(outer);
  GtkWidget* side = page(51, "Rows", core::NavPageRole::Sidebar);
  GtkWidget* content = page(52, "Quote");
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(entry), "msft");
  gtk_fixed_put(GTK_FIXED(content), entry, 0, 0);
  ASSERT_TRUE(attach(outer, side, 0));
  ASSERT_TRUE(attach(outer, content, 1));
  show(outer);
  settle();
  ASSERT_EQ(host->form, NavForm::Sidebar);
  events_.clear();
  auto present = [&](core::NavPresentation p) {
    apply(outer, core::Props(core::NavCommand{core::NavCommand::Presentation{p}}));
    settle();
  };
  present(core::NavPresentation::Stack);
  ASSERT_EQ(host->form, NavForm::Pushed);
  ASSERT_NE(host->nav_view, nullptr);
  GListModel* stack = adw_navigation_view_get_navigation_stack(host->nav_view);
  ASSERT_EQ(g_list_model_get_n_items(stack), 2u);
  auto* root = static_cast<AdwNavigationPage*>(g_list_model_get_item(stack, 0));
  EXPECT_TRUE(gtk_widget_is_ancestor(side, GTK_WIDGET(root)));
  g_object_unref(root);
  g_object_unref(stack);
  AdwNavigationPage* top = adw_navigation_view_get_visible_page(host->nav_view);
  EXPECT_STREQ(adw_navigation_page_get_title(top), "Quote");
  EXPECT_TRUE(gtk_widget_is_ancestor(entry, GTK_WIDGET(top)));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "msft");
  present(core::NavPresentation::Sidebar);
  ASSERT_EQ(host->form, NavForm::Sidebar);
  EXPECT_TRUE(gtk_widget_is_ancestor(side, host->sidebar->cells[0]));
  EXPECT_TRUE(gtk_widget_is_ancestor(entry, host->sidebar->cells[2]));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "msft");
  // The tabs have no sidebar: its page leaves before they come.
  ASSERT_TRUE(detach(outer, side));
  present(core::NavPresentation::Tabs);
  ASSERT_EQ(host->form, NavForm::ViewStack);
  EXPECT_EQ(adw_view_stack_get_child_by_name(host->stack, "p1"), gtk_widget_get_parent(content));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "msft");
  EXPECT_TRUE(gtk_widget_get_mapped(entry));
  EXPECT_TRUE(events_of<core::ev::BackRequested>().empty());
  EXPECT_TRUE(events_of<core::ev::Selected>().empty());
  // The moved page reports the size it has in the new form.
  bool sized = false;
  for (const auto& [node, size] : events_of<core::ev::Resized>()) sized |= node == 52;
  EXPECT_TRUE(sized);
}

// ---- navigation menu ---------------------------------------------------------------------------

core::NavMenuProps menu(std::optional<std::int64_t> selected) {
  core::NavMenuProps props;
  props.selected = selected;
  props.rows = {{.title = "Watchlist"}, {.title = "Markets", .detail = "12"}, {.title = "News"}};
  props.sections = {"Portfolio", std::nullopt, "Reading"};
  return props;
}

class NavMenuTest : public StructureWindow {};

TEST_F(NavMenuTest, RowsUpdateInPlaceOrRebuildAndSelectionIsSilent) {
  GtkWidget* outer = create(support::NativeKind::NavMenu, menu(1), kNavHost);
  auto state = nav_menu_of(outer);
  show(outer);
  settle();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(state->list)), 1);
  GdkPixbuf* png = snapshot("structure_nav_menu.png");
  ASSERT_NE(png, nullptr);
  EXPECT_GT(colours(png), 2u);
  g_object_unref(png);
  // Headers: row 0 at margin 2, row 2 at margin 10, row 1 none.
  GtkWidget* h0 = gtk_list_box_row_get_header(gtk_list_box_get_row_at_index(state->list, 0));
  GtkWidget* h2 = gtk_list_box_row_get_header(gtk_list_box_get_row_at_index(state->list, 2));
  ASSERT_NE(h0, nullptr);
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ(gtk_widget_get_margin_top(h0), 2);
  EXPECT_EQ(gtk_widget_get_margin_top(h2), 10);
  EXPECT_EQ(gtk_list_box_row_get_header(gtk_list_box_get_row_at_index(state->list, 1)), nullptr);

  // A new title on a plain row, and a new detail on a box row: in place.
  GtkWidget* label = gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(state->list, 0));
  core::NavMenuProps in_place = menu(std::nullopt);
  in_place.rows[0].title = "Favourites";
  in_place.rows[1].detail = "13";
  in_place.changed = std::vector<std::uint32_t>{0, 1};
  apply(outer, core::Props(in_place));
  EXPECT_EQ(state->rebuilds, 0u);
  EXPECT_EQ(gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(state->list, 0)), label);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Favourites");
  EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(state->list)), 1);

  // An icon on a plain row cannot be applied in place: rebuilt, selection from the props.
  core::NavMenuProps rebuilt = menu(2);
  rebuilt.rows[0].icon = "starred-symbolic";
  rebuilt.changed = std::vector<std::uint32_t>{0};
  apply(outer, core::Props(rebuilt));
  EXPECT_EQ(state->rebuilds, 1u);
  EXPECT_TRUE(
      GTK_IS_BOX(gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(state->list, 0))));
  EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(state->list)), 2);

  // A selection beyond the rows clears the list box but is stored.
  apply(outer, core::Props(core::NavMenuChange{core::NavMenuChange::Select{9}}));
  EXPECT_EQ(gtk_list_box_get_selected_row(state->list), nullptr);
  EXPECT_EQ(state->selected, 9);
  EXPECT_TRUE(events_.empty());

  // With no row selected the list selects nothing by itself (the row taking the focus stays
  // unselected); the user picks a row by activating it.
  EXPECT_EQ(gtk_list_box_get_selection_mode(state->list), GTK_SELECTION_NONE);
  gtk_list_box_select_row(state->list, gtk_list_box_get_row_at_index(state->list, 0));
  EXPECT_TRUE(events_.empty());
  g_signal_emit_by_name(gtk_list_box_get_row_at_index(state->list, 0), "activate");
  ASSERT_EQ(events_of<core::ev::Selected>().size(), 1u);
  EXPECT_EQ(events_of<core::ev::Selected>()[0].second.selected, 0);

  // With a row selected, the user's choice of another row is reported once.
  apply(outer, core::Props(core::NavMenuChange{core::NavMenuChange::Select{0}}));
  EXPECT_EQ(gtk_list_box_get_selection_mode(state->list), GTK_SELECTION_SINGLE);
  gtk_list_box_select_row(state->list, gtk_list_box_get_row_at_index(state->list, 2));
  ASSERT_EQ(events_of<core::ev::Selected>().size(), 2u);
  EXPECT_EQ(events_of<core::ev::Selected>()[1].second.selected, 2);

  // The menu flag is kept and changes nothing on view: no rebuild, the selection stays, no event.
  EXPECT_FALSE(state->flag.has_value());
  const std::uint64_t rebuilds = state->rebuilds;
  const std::size_t events = events_.size();
  GtkListBoxRow* selected = gtk_list_box_get_selected_row(state->list);
  for (bool on : {true, false}) {
    EXPECT_TRUE(apply(outer, core::Props(core::NavMenuChange{core::NavMenuChange::Flag{on}})));
    EXPECT_EQ(state->flag, on);
  }
  EXPECT_EQ(state->rebuilds, rebuilds);
  EXPECT_EQ(gtk_list_box_get_selected_row(state->list), selected);
  EXPECT_EQ(gtk_widget_get_sensitive(GTK_WIDGET(state->list)), TRUE);
  EXPECT_EQ(events_.size(), events);
}

// The parts standing for the menu's rows report, after a painted frame, the size of their own
// row (the list's children hold section headings too, and the rows differ in height); a row that
// grows reports again while the others stay quiet; a part beyond the rows reports no size.
TEST_F(NavMenuTest, EachRowsPartReportsTheSizeOfItsOwnRow) {
  core::NavMenuProps props = menu(0);
  props.rows[1].title = "Markets\nand sectors";  // two lines: a taller row
  GtkWidget* outer = create(support::NativeKind::NavMenu, props, kNavHost);
  auto state = nav_menu_of(outer);
  constexpr std::uint64_t kFirstPart = 100;
  std::vector<core::WidgetRef> parts;
  for (std::uint64_t i = 0; i < 4; ++i) {
    parts.push_back(make_nav_part(core::Props(core::NavPagePosition{i}), kFirstPart + i));
    ASSERT_NE(as_nav_part(parts.back()), nullptr);
    as_nav_part(parts.back())->bind(outer);
  }
  show(outer);
  settle();
  const auto last_size = [&](std::uint64_t node) -> std::optional<std::pair<int, int>> {
    std::optional<std::pair<int, int>> size;
    for (const auto& [n, e] : events_of<core::ev::Resized>()) {
      if (n == node) size = std::pair{static_cast<int>(e.width), static_cast<int>(e.height)};
    }
    return size;
  };
  const auto row_size = [&](int index) {
    GtkWidget* row = GTK_WIDGET(gtk_list_box_get_row_at_index(state->list, index));
    return std::pair{gtk_widget_get_width(row), gtk_widget_get_height(row)};
  };
  EXPECT_GT(row_size(1).second, row_size(0).second);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(last_size(kFirstPart + i), row_size(i));
  }
  EXPECT_EQ(last_size(kFirstPart + 3), (std::pair{0, 0}));

  // Row 0 grows to two lines in place: its part reports the new height, no other part reports.
  const std::size_t before = events_of<core::ev::Resized>().size();
  const int old_height = row_size(0).second;
  core::NavMenuProps taller = props;
  taller.rows[0].title = "Watchlist\nfavourites";
  taller.changed = std::vector<std::uint32_t>{0};
  apply(outer, core::Props(taller));
  settle();
  EXPECT_EQ(state->rebuilds, 0u);
  EXPECT_GT(row_size(0).second, old_height);
  const auto resized = events_of<core::ev::Resized>();
  ASSERT_EQ(resized.size(), before + 1);
  EXPECT_EQ(resized.back().first, kFirstPart);
  EXPECT_EQ(last_size(kFirstPart), row_size(0));
}

// Rows can change size while the list keeps its height: two rows trade heights in place, the
// selection moves under a theme that draws the selected row taller, or a larger font makes the
// row of two lines taller (the others keep their minimum height). The rows' parts report their
// new sizes all the same.
TEST_F(NavMenuTest, RowsThatTradeHeightsReportWhileTheListKeepsItsHeight) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> selected;
    std::function<void(GtkWidget* outer, const core::NavMenuProps& props)> change;
    int rows_changed = 2;
  };
  GtkSettings* settings = gtk_settings_get_default();
  gchar* font = nullptr;
  g_object_get(settings, "gtk-font-name", &font, nullptr);
  const Case cases[] = {
      {"rewritten in place", std::nullopt,
       [](GtkWidget* outer, const core::NavMenuProps& props) {
         core::NavMenuProps traded = props;
         traded.rows[0].title = "Watchlist\nfavourites";
         traded.rows[1].title = "Markets";
         traded.changed = std::vector<std::uint32_t>{0, 1};
         apply(outer, core::Props(traded));
       }},
      {"selection moved", 0,
       [](GtkWidget* outer, const core::NavMenuProps&) {
         apply(outer, core::Props(core::NavMenuChange{core::NavMenuChange::Select{2}}));
       }},
      {"larger font", std::nullopt,
       [settings](GtkWidget*, const core::NavMenuProps&) {
         g_object_set(settings, "gtk-font-name", "Sans 16", nullptr);
       },
       1},
  };
  const auto css = Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_string(css.get(),
                                    ".tall-selected > row:selected { min-height: 80px; }");
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(css.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::NavMenuProps props = menu(c.selected);
    props.rows[1].title = "Markets\nand sectors";
    GtkWidget* outer = create(support::NativeKind::NavMenu, props, kNavHost);
    auto state = nav_menu_of(outer);
    gtk_widget_add_css_class(GTK_WIDGET(state->list), "tall-selected");
    std::vector<core::WidgetRef> parts;
    for (std::uint64_t i = 0; i < 3; ++i) {
      parts.push_back(make_nav_part(core::Props(core::NavPagePosition{i}), 100 + i));
      as_nav_part(parts.back())->bind(outer);
    }
    show(outer);
    settle();
    const auto row_size = [&](int index) {
      GtkWidget* row = GTK_WIDGET(gtk_list_box_get_row_at_index(state->list, index));
      return std::pair{gtk_widget_get_width(row), gtk_widget_get_height(row)};
    };
    const std::vector<std::pair<int, int>> before = {row_size(0), row_size(1), row_size(2)};
    const int list_height = gtk_widget_get_height(GTK_WIDGET(state->list));
    events_.clear();
    c.change(outer, props);
    settle();
    // The case is what it claims: the list kept its height while two rows changed theirs.
    EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(state->list)), list_height);
    int changed = 0;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      std::optional<std::pair<int, int>> reported;
      for (const auto& [node, e] : events_of<core::ev::Resized>()) {
        if (node == 100 + static_cast<std::uint64_t>(i)) {
          reported = std::pair{static_cast<int>(e.width), static_cast<int>(e.height)};
        }
      }
      if (row_size(i) == before[i]) {
        EXPECT_EQ(reported, std::nullopt);
      } else {
        ++changed;
        EXPECT_EQ(reported, row_size(i));
      }
    }
    EXPECT_EQ(changed, c.rows_changed);
    parts.clear();
    gtk_window_set_child(GTK_WINDOW(window_), nullptr);
  }
  g_object_set(settings, "gtk-font-name", font, nullptr);
  g_free(font);
  gtk_style_context_remove_provider_for_display(gdk_display_get_default(),
                                                GTK_STYLE_PROVIDER(css.get()));
}

}  // namespace
}  // namespace lumo::gtk::structure
