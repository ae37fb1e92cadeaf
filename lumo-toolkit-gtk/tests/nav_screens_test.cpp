// What a person sees of each navigation form: the window is captured once a frame has been painted
// after the change, and the widgets are read back by inspection (mapped, their texts, where they
// sit), then the PNG is checked for ink where those texts are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "event_capture.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/gtk/menus.hpp"
#include "structure/list_row.hpp"
#include "structure/nav_host.hpp"
#include "structure/nav_menu.hpp"
#include "structure/structure.hpp"
#include "structure_fixture.hpp"
#include "widget_records.hpp"
#include "x_input.hpp"

namespace lumo::gtk::structure {
namespace {

constexpr std::uint64_t kScreensHost = 5;

struct Seen {
  double x, y, width, height;
  [[nodiscard]] double right() const { return x + width; }
  [[nodiscard]] double bottom() const { return y + height; }
  [[nodiscard]] double middle_y() const { return y + height / 2; }
};

class NavScreenTest : public StructureWindow {
 protected:
  // Captures show the end state of a change, not a CSS transition half way.
  void SetUp() override {
    StructureWindow::SetUp();
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  void TearDown() override {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
    StructureWindow::TearDown();
  }
  // A page showing one label with `text`.
  GtkWidget* page(std::uint64_t node, std::string title, const char* text,
                  core::NavPageRole role = core::NavPageRole::Content) {
    GtkWidget* p = create(support::NativeKind::NavPage,
                          core::NavPageProps{.title = std::move(title), .role = role}, node);
    gtk_widget_set_size_request(p, 60, 40);
    gtk_fixed_put(GTK_FIXED(p), gtk_label_new(text), 8, 8);
    return p;
  }
  // Waits for a frame painted after this call, then captures the window's content.
  GdkPixbuf* painted(const std::string& name) {
    static std::uint32_t request = 0;
    const std::uint32_t mine = ++request;
    GdkPixbuf* out = nullptr;
    [&] {
      pump_until([&] {
        const FrameResult r = capture_after_frame(window_, nullptr, mine, {});
        return !r || *r;
      });
      const FrameResult r = capture_after_frame(window_, nullptr, mine, {});
      ASSERT_TRUE(r) << r.error();
      // The window as the automation host captures it, background included.
      const PngResult png = capture_main_window(window_);
      ASSERT_TRUE(png) << png.error();
      out = save_and_decode(*png, name);
      ASSERT_EQ(gdk_pixbuf_get_width(out), gtk_widget_get_width(window_));
      ASSERT_EQ(gdk_pixbuf_get_height(out), gtk_widget_get_height(window_));
    }();
    return out;
  }
  // Where the mapped label reading `text` sits in the window, by inspection; none when no such
  // label is shown.
  std::optional<Seen> shown(const std::string& text) {
    GtkWidget* root = window_;
    GtkWidget* label = find_widget(root, [&](GtkWidget* w) {
      if (!GTK_IS_LABEL(w) || !gtk_widget_get_mapped(w)) return false;
      const NativeInspection seen = inspect_widget(w);
      return seen.visible.value_or(true) && seen.text == text;
    });
    graphene_rect_t r;
    if (label == nullptr || !gtk_widget_compute_bounds(label, root, &r)) return std::nullopt;
    return Seen{r.origin.x, r.origin.y, r.size.width, r.size.height};
  }
  // Whether the capture holds more than one colour inside the box: drawn text, not empty space.
  static bool inked(GdkPixbuf* png, const Seen& box) {
    const int n = gdk_pixbuf_get_n_channels(png);
    const int stride = gdk_pixbuf_get_rowstride(png);
    const guchar* pixels = gdk_pixbuf_get_pixels(png);
    const int x0 = std::max(0, static_cast<int>(box.x));
    const int y0 = std::max(0, static_cast<int>(box.y));
    const int x1 = std::min(gdk_pixbuf_get_width(png), static_cast<int>(box.right()));
    const int y1 = std::min(gdk_pixbuf_get_height(png), static_cast<int>(box.bottom()));
    if (x0 >= x1 || y0 >= y1) return false;
    const guchar* first = pixels + y0 * stride + x0 * n;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const guchar* p = pixels + y * stride + x * n;
        if (p[0] != first[0] || p[1] != first[1] || p[2] != first[2]) return true;
      }
    }
    return false;
  }
  // Every text is shown and inked in the capture.
  void expect_drawn(GdkPixbuf* png, std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      const auto seen = shown(text);
      ASSERT_TRUE(seen.has_value());
      EXPECT_TRUE(inked(png, *seen));
    }
  }
};

TEST_F(NavScreenTest, TabsShowTheirTitlesAboveTheSelectedPage) {
  GtkWidget* outer = create(support::NativeKind::Nav,
                            core::NavProps{.tabs = core::TabConfig{true, "New tab"}}, kScreensHost);
  auto host = nav_host_of(outer);
  apply(outer, core::Props(core::NavCommand{core::NavCommand::Titles{
                   .ids = {"a", "b"}, .titles = {"Alpha", "Beta"}, .icons = {}}}));
  ASSERT_TRUE(attach(outer, page(11, "One", "alpha page"), 0));
  ASSERT_TRUE(attach(outer, page(12, "Two", "beta page"), 1));
  gtk_window_set_default_size(GTK_WINDOW(window_), 480, 300);
  show(outer);
  GdkPixbuf* png = painted("nav_tabs.png");
  ASSERT_NE(png, nullptr);
  expect_drawn(png, {"Alpha", "Beta", "alpha page"});
  const auto alpha = shown("Alpha");
  const auto beta = shown("Beta");
  const auto content = shown("alpha page");
  ASSERT_TRUE(alpha && beta && content);
  // The tabs side by side in one bar, above the selected page; the other page is not shown.
  EXPECT_LT(alpha->right(), beta->x);
  EXPECT_NEAR(alpha->middle_y(), beta->middle_y(), 1);
  EXPECT_GT(content->y, alpha->bottom());
  EXPECT_FALSE(shown("beta page").has_value());
  // The new-tab button sits at the end of the bar.
  GtkWidget* add = find_widget(outer, [](GtkWidget* w) {
    const char* tip = gtk_widget_get_tooltip_text(w);
    return GTK_IS_BUTTON(w) && tip != nullptr && std::string(tip) == "New tab";
  });
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(gtk_widget_get_mapped(add));
  graphene_rect_t r;
  ASSERT_TRUE(gtk_widget_compute_bounds(add, window_, &r));
  EXPECT_GT(r.origin.x, beta->right());
  EXPECT_LT(r.origin.y, content->y);
  g_object_unref(png);

  // Selecting the second tab from code shows its page instead.
  apply(outer, core::Props(core::NavCommand{core::NavCommand::Select{1}}));
  png = painted("nav_tabs_second.png");
  ASSERT_NE(png, nullptr);
  expect_drawn(png, {"beta page"});
  EXPECT_FALSE(shown("alpha page").has_value());
  EXPECT_EQ(adw_tab_view_get_n_pages(host->tab_view), 2);
  g_object_unref(png);
}

TEST_F(NavScreenTest, SidebarShowsItsColumnLeftOfTheContent) {
  GtkWidget* outer = create(support::NativeKind::Nav, core::NavProps{}, kScreensHost);
  auto host = nav_host_of(outer);
  ASSERT_TRUE(attach(outer, page(21, "Menu", "sidebar page", core::NavPageRole::Sidebar), 0));
  ASSERT_TRUE(attach(outer, page(22, "Content", "content page", core::NavPageRole::Content), 1));
  gtk_window_set_default_size(GTK_WINDOW(window_), 640, 300);
  show(outer);
  GdkPixbuf* png = painted("nav_sidebar.png");
  ASSERT_NE(png, nullptr);
  expect_drawn(png, {"sidebar page", "content page"});
  const auto side = shown("sidebar page");
  const auto content = shown("content page");
  ASSERT_TRUE(side && content);
  // The sidebar is 240 wide; the content starts past its divider.
  EXPECT_EQ(gtk_paned_get_position(host->sidebar->outer), 240);
  EXPECT_LT(side->x, 240);
  EXPECT_GE(content->x, 240);
  EXPECT_NEAR(side->y, content->y, 1);
  g_object_unref(png);

  // Hidden by the toggle: the sidebar's page is gone from the window.
  apply(outer, core::Props(core::NavCommand{core::NavCommand::ToggleSidebar{}}));
  png = painted("nav_sidebar_hidden.png");
  ASSERT_NE(png, nullptr);
  EXPECT_FALSE(shown("sidebar page").has_value());
  expect_drawn(png, {"content page"});
  EXPECT_LT(shown("content page")->x, 240);
  g_object_unref(png);
}

TEST_F(NavScreenTest, ViewStackShowsTheSwitcherAboveTheVisiblePage) {
  GtkWidget* outer =
      create(support::NativeKind::Nav, core::NavProps{.presentation = core::NavPresentation::Tabs},
             kScreensHost);
  apply(outer, core::Props(core::NavCommand{core::NavCommand::Titles{
                   .ids = {}, .titles = {"Quotes", "Charts", "News"}, .icons = {}}}));
  const char* texts[] = {"quotes page", "charts page", "news page"};
  for (std::uint64_t i = 0; i < 3; ++i) ASSERT_TRUE(attach(outer, page(30 + i, "P", texts[i]), i));
  gtk_window_set_default_size(GTK_WINDOW(window_), 480, 300);
  show(outer);
  GdkPixbuf* png = painted("nav_view_stack.png");
  ASSERT_NE(png, nullptr);
  expect_drawn(png, {"Quotes", "Charts", "News", "quotes page"});
  const auto quotes = shown("Quotes");
  const auto charts = shown("Charts");
  const auto news = shown("News");
  const auto content = shown("quotes page");
  ASSERT_TRUE(quotes && charts && news && content);
  EXPECT_LT(quotes->right(), charts->x);
  EXPECT_LT(charts->right(), news->x);
  EXPECT_GT(content->y, quotes->bottom());
  EXPECT_FALSE(shown("news page").has_value());

  // The switcher's button of a title, and that button read back as a checked or unchecked control.
  const auto button_of = [&](const char* title) {
    return find_widget(outer, [&](GtkWidget* w) {
      return GTK_IS_TOGGLE_BUTTON(w) && find_widget(w, [&](GtkWidget* l) {
                                          return GTK_IS_LABEL(l) &&
                                                 inspect_widget(l).text == std::string(title);
                                        }) != nullptr;
    });
  };
  const auto switched_on = [&](const char* title) {
    GtkWidget* button = button_of(title);
    return button != nullptr && inspect_widget(button).checked.value_or(false);
  };
  EXPECT_TRUE(switched_on("Quotes"));
  EXPECT_FALSE(switched_on("News"));
  // Titles without an icon get a blank one (no "missing image" glyph), and it is hidden: it takes
  // no room beside "Charts", whose title stands in the middle of its button.
  GtkWidget* icon = find_widget(outer, [&](GtkWidget* w) {
    return GTK_IS_IMAGE(w) && gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_ICON_NAME &&
           g_strcmp0(gtk_image_get_icon_name(GTK_IMAGE(w)), "lumo-blank-symbolic") == 0;
  });
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(gtk_widget_get_mapped(icon));
  GtkWidget* charts_button = button_of("Charts");
  ASSERT_NE(charts_button, nullptr);
  GtkWidget* charts_label = find_widget(
      charts_button, [](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w); });
  ASSERT_NE(charts_label, nullptr);
  graphene_rect_t button_box, label_box;
  ASSERT_TRUE(gtk_widget_compute_bounds(charts_button, window_, &button_box));
  ASSERT_TRUE(gtk_widget_compute_bounds(charts_label, window_, &label_box));
  EXPECT_NEAR(label_box.origin.x + label_box.size.width / 2,
              button_box.origin.x + button_box.size.width / 2, 1.0);
  g_object_unref(png);
  apply(outer, core::Props(core::NavCommand{core::NavCommand::Select{2}}));
  png = painted("nav_view_stack_third.png");
  ASSERT_NE(png, nullptr);
  expect_drawn(png, {"news page"});
  EXPECT_FALSE(shown("quotes page").has_value());
  EXPECT_TRUE(switched_on("News"));
  EXPECT_FALSE(switched_on("Quotes"));
  g_object_unref(png);
}

TEST_F(NavScreenTest, NavigationViewShowsThePushedPageUnderItsTitle) {
  GtkWidget* outer =
      create(support::NativeKind::Nav, core::NavProps{.presentation = core::NavPresentation::Stack},
             kScreensHost);
  ASSERT_TRUE(attach(outer, page(41, "Root", "root page"), 0));
  ASSERT_TRUE(attach(outer, page(42, "Detail", "detail page"), 1));
  gtk_window_set_default_size(GTK_WINDOW(window_), 480, 300);
  show(outer);
  // The push animates; wait until only the pushed page is left on screen.
  pump_until([&] { return !shown("root page").has_value() && shown("detail page").has_value(); });
  GdkPixbuf* png = painted("nav_navigation_view.png");
  ASSERT_NE(png, nullptr);
  expect_drawn(png, {"Detail", "detail page"});
  const auto title = shown("Detail");
  const auto content = shown("detail page");
  ASSERT_TRUE(title && content);
  EXPECT_GT(content->y, title->bottom());
  // The header bar's title is centred over the page.
  const double width = gtk_widget_get_width(outer);
  EXPECT_NEAR(title->x + title->width / 2, width / 2, width / 8);
  g_object_unref(png);

  apply(outer, core::Props(core::NavCommand{core::NavCommand::Pop{}}));
  pump_until([&] { return !shown("detail page").has_value() && shown("root page").has_value(); });
  png = painted("nav_navigation_view_root.png");
  ASSERT_NE(png, nullptr);
  expect_drawn(png, {"root page"});
  g_object_unref(png);
}

TEST_F(NavScreenTest, NavMenuShowsSectionsRowsAndBadges) {
  core::NavMenuProps props;
  props.selected = 1;
  props.rows = {{.title = "Watchlist"}, {.title = "Markets", .detail = "12"}, {.title = "News"}};
  props.sections = {"Portfolio", std::nullopt, "Reading"};
  GtkWidget* outer = create(support::NativeKind::NavMenu, props, kScreensHost);
  gtk_window_set_default_size(GTK_WINDOW(window_), 240, 300);
  show(outer);
  GdkPixbuf* png = painted("nav_menu.png");
  ASSERT_NE(png, nullptr);
  expect_drawn(png, {"Portfolio", "Watchlist", "Markets", "12", "Reading", "News"});
  // Top to bottom: a header above the first row of each section.
  const char* order[] = {"Portfolio", "Watchlist", "Markets", "Reading", "News"};
  for (std::size_t i = 1; i < std::size(order); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_GE(shown(order[i])->y, shown(order[i - 1])->bottom());
  }
  // The badge sits at the end of its own row.
  const auto markets = shown("Markets");
  const auto badge = shown("12");
  EXPECT_NEAR(badge->middle_y(), markets->middle_y(), 1);
  EXPECT_GT(badge->x, markets->right());
  EXPECT_GT(badge->right(), gtk_widget_get_width(outer) / 2.0);
  g_object_unref(png);
}

core::MenuItem menu_item(std::string label, std::uint64_t command) {
  return core::MenuItem{.label = std::move(label), .command = command};
}

// The labels shown in a popover, top to bottom.
std::vector<std::string> popover_labels(GtkPopover* popover) {
  std::vector<std::string> out;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) && *gtk_label_get_text(GTK_LABEL(w)) != 0) {
      out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      walk(c);
    }
  };
  walk(GTK_WIDGET(popover));
  return out;
}

// A person opens a row's menu with the secondary button and picks an entry: the popover shows the
// row's entries at the row, and the entry's command is raised. Rows without entries open nothing.
// Real pointer input reaches the whole display: the test runs alone (RealInput*).
using RealInputNavMenu = NavScreenTest;
TEST_F(RealInputNavMenu, RowsOpenTheirContextMenus) {
  testing::XInput input;
  ASSERT_TRUE(input.usable()) << "needs X11 with XTEST (run under Xvfb)";
  core::NavMenuProps props;
  props.rows = {{.title = "Watchlist"},
                {.title = "Markets",
                 .detail = "12",
                 .menu = {menu_item("Rename", 41), menu_item("Remove", 42)}},
                {.title = "News"}};
  props.sections = {std::nullopt, std::nullopt, std::nullopt};
  GtkWidget* outer = create(support::NativeKind::NavMenu, props, kScreensHost);
  auto state = nav_menu_of(outer);
  gtk_window_set_default_size(GTK_WINDOW(window_), 240, 300);
  show(outer);
  settle();
  GtkListBoxRow* markets = gtk_list_box_get_row_at_index(state->list, 1);
  EXPECT_EQ(context_popover_of(GTK_WIDGET(gtk_list_box_get_row_at_index(state->list, 0))), nullptr);
  GtkPopover* popover = context_popover_of(GTK_WIDGET(markets));
  ASSERT_NE(popover, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(popover)));

  input.move_to(GTK_WIDGET(markets), 30, 8);
  input.click(3);
  // The popover is a surface of its own: the X server maps it in its own time.
  ASSERT_TRUE(testing::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(popover)); }));
  EXPECT_EQ(popover_labels(popover), (std::vector<std::string>{"Rename", "Remove"}));
  // It points at the press, inside the row.
  GdkRectangle at{};
  ASSERT_TRUE(gtk_popover_get_pointing_to(popover, &at));
  // The pointer lands on whole pixels of the screen.
  EXPECT_NEAR(at.x, 30, 1);
  EXPECT_NEAR(at.y, 8, 1);
  EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(popover)), GTK_WIDGET(markets));
  ASSERT_TRUE(testing::run_until([&] { return gtk_widget_get_width(GTK_WIDGET(popover)) > 0; }));
  const PngResult shot = snapshot_widget_png(GTK_WIDGET(popover));
  ASSERT_TRUE(shot) << shot.error();
  GdkPixbuf* png = save_and_decode(*shot, "nav_menu_row_menu.png");
  EXPECT_GT(colours(png), 2u);
  g_object_unref(png);
  // The right click did not choose the row.
  for (const auto& [node, selected] : events_of<core::ev::Selected>()) {
    EXPECT_NE(selected.selected, 1);
  }

  GtkWidget* remove = find_widget(GTK_WIDGET(popover), [](GtkWidget* w) {
    return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "Remove";
  });
  ASSERT_NE(remove, nullptr);
  input.move_to(remove, 4, 4);
  input.click(1);
  ASSERT_TRUE(testing::run_until([&] { return !events_of<core::ev::Command>().empty(); }));
  const auto commands = events_of<core::ev::Command>();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, core::kNoNodeBits);
  EXPECT_EQ(commands[0].second.id, 42u);

  // A long press opens the same menu at the press point.
  ASSERT_TRUE(testing::run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(popover)); }));
  GtkGesture* long_press = nullptr;
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(markets));
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !long_press; ++i) {
    GObject* c = G_OBJECT(g_list_model_get_item(controllers, i));
    if (GTK_IS_GESTURE_LONG_PRESS(c)) long_press = GTK_GESTURE(c);
    g_object_unref(c);
  }
  g_object_unref(controllers);
  ASSERT_NE(long_press, nullptr);
  g_signal_emit_by_name(long_press, "pressed", 60.7, 5.2);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(popover)));
  ASSERT_TRUE(gtk_popover_get_pointing_to(popover, &at));
  EXPECT_EQ(at.x, 60);
  EXPECT_EQ(at.y, 5);
  gtk_popover_popdown(popover);

  // An in-place update that changes only the row's menu gives the row the new entries; a full
  // rebuild without menus leaves no row with one.
  props.rows[1].menu = {menu_item("Pin", 43)};
  props.changed = std::vector<std::uint32_t>{1};
  apply(outer, core::Props(props));
  EXPECT_EQ(state->rebuilds, 0u);
  GtkPopover* replaced = context_popover_of(GTK_WIDGET(markets));
  ASSERT_NE(replaced, nullptr);
  GMenuModel* model = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(replaced));
  ASSERT_NE(model, nullptr);
  GMenuModel* section = g_menu_model_get_item_link(model, 0, G_MENU_LINK_SECTION);
  ASSERT_NE(section, nullptr);
  char* label = nullptr;
  ASSERT_TRUE(g_menu_model_get_item_attribute(section, 0, G_MENU_ATTRIBUTE_LABEL, "s", &label));
  EXPECT_STREQ(label, "Pin");
  g_free(label);
  g_object_unref(section);

  props.rows[1].menu.clear();
  props.rows[1].detail.reset();
  props.changed.reset();
  apply(outer, core::Props(props));
  EXPECT_EQ(state->rebuilds, 1u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(context_popover_of(GTK_WIDGET(gtk_list_box_get_row_at_index(state->list, i))),
              nullptr);
  }
}

// The text nodes in a render node's tree: each is one run of drawn text.
std::size_t text_nodes(GskRenderNode* node) {
  if (node == nullptr) return 0;
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_TEXT_NODE: return 1;
    case GSK_CONTAINER_NODE: {
      std::size_t n = 0;
      for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i) {
        n += text_nodes(gsk_container_node_get_child(node, i));
      }
      return n;
    }
    case GSK_TRANSFORM_NODE: return text_nodes(gsk_transform_node_get_child(node));
    case GSK_CLIP_NODE: return text_nodes(gsk_clip_node_get_child(node));
    case GSK_ROUNDED_CLIP_NODE: return text_nodes(gsk_rounded_clip_node_get_child(node));
    case GSK_OPACITY_NODE: return text_nodes(gsk_opacity_node_get_child(node));
    case GSK_COLOR_MATRIX_NODE: return text_nodes(gsk_color_matrix_node_get_child(node));
    case GSK_SHADOW_NODE: return text_nodes(gsk_shadow_node_get_child(node));
    case GSK_DEBUG_NODE: return text_nodes(gsk_debug_node_get_child(node));
    case GSK_BLUR_NODE: return text_nodes(gsk_blur_node_get_child(node));
    case GSK_MASK_NODE: return text_nodes(gsk_mask_node_get_source(node));
    case GSK_BLEND_NODE:
      return text_nodes(gsk_blend_node_get_bottom_child(node)) +
             text_nodes(gsk_blend_node_get_top_child(node));
    case GSK_CROSS_FADE_NODE:
      return text_nodes(gsk_cross_fade_node_get_start_child(node)) +
             text_nodes(gsk_cross_fade_node_get_end_child(node));
    default: return 0;
  }
}

// A long menu costs the frame only the rows a person can see: the window's render nodes hold the
// text of exactly the rows that show in the menu's scrolled window. As a person scrolls it with the
// wheel, moves through it with the keys and makes it taller, the rows that come on view are drawn
// in the frame that shows them (GTK would otherwise keep the empty node of a row that was out of
// view), and the rows that leave drop their text. Rows out of view stay mapped, so focus, keys and
// readers reach every row.
TEST_F(RealInputNavMenu, LongMenuDrawsTheRowsOnViewAsItScrolls) {
  testing::XInput input;
  ASSERT_TRUE(input.usable()) << "needs X11 with XTEST (run under Xvfb)";
  constexpr int kRows = 80;
  core::NavMenuProps props;
  for (int i = 0; i < kRows; ++i) props.rows.push_back({.title = "Row " + std::to_string(i)});
  props.sections.assign(kRows, std::nullopt);
  props.selected = 0;
  GtkWidget* outer = create(support::NativeKind::NavMenu, props, kScreensHost);
  auto state = nav_menu_of(outer);
  // The menu over a filler that a later step takes away, which makes the menu taller.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_vexpand(outer, TRUE);
  gtk_box_append(GTK_BOX(column), outer);
  GtkWidget* filler = gtk_label_new(nullptr);
  gtk_widget_set_size_request(filler, -1, 220);
  gtk_box_append(GTK_BOX(column), filler);
  gtk_window_set_default_size(GTK_WINDOW(window_), 240, 440);
  show(column);
  GtkWidget* view = gtk_widget_get_parent(GTK_WIDGET(state->list));
  ASSERT_TRUE(GTK_IS_VIEWPORT(view));
  GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
  const auto row = [&](int i) { return GTK_WIDGET(gtk_list_box_get_row_at_index(state->list, i)); };
  // The rows showing a pixel in the viewport, and those showing whole.
  struct OnView {
    std::vector<int> any, whole;
  };
  const auto on_view = [&] {
    OnView out;
    const double height = gtk_widget_get_height(view);
    for (int i = 0; i < kRows; ++i) {
      graphene_rect_t r;
      if (!gtk_widget_compute_bounds(row(i), view, &r)) continue;
      const double top = r.origin.y, bottom = r.origin.y + r.size.height;
      if (bottom > 0 && top < height) out.any.push_back(i);
      if (top >= 0 && bottom <= height) out.whole.push_back(i);
    }
    return out;
  };
  // After a painted frame: the capture shows the text of every whole row on view, and the
  // window's render nodes hold the text of no other row (section headers, plain widgets, always
  // draw theirs).
  const auto expect_only_on_view_drawn = [&](const std::string& name, std::size_t headers = 0) {
    GdkPixbuf* png = painted(name);
    ASSERT_NE(png, nullptr);
    const OnView seen = on_view();
    ASSERT_GE(seen.whole.size(), 3u);
    ASSERT_LT(seen.any.size(), static_cast<std::size_t>(kRows) / 2);
    for (int i : seen.whole) {
      const std::string title = "Row " + std::to_string(i);
      SCOPED_TRACE(title);
      const auto box = shown(title);
      ASSERT_TRUE(box.has_value());
      EXPECT_TRUE(inked(png, *box));
    }
    g_object_unref(png);
    const auto paintable = gtk_widget_paintable_new(window_);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(window_),
                           gtk_widget_get_height(window_));
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    EXPECT_EQ(text_nodes(node), seen.any.size() + headers);
    if (node != nullptr) gsk_render_node_unref(node);
    g_object_unref(paintable);
    for (int i = 0; i < kRows; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(list_row_left_out(row(i)), !std::ranges::contains(seen.any, i));
    }
  };

  expect_only_on_view_drawn("nav_menu_long_top.png");
  // Out of view, still a mapped list item that a reader hears by its title.
  GtkWidget* last = row(kRows - 1);
  EXPECT_TRUE(gtk_widget_get_mapped(last));
  EXPECT_TRUE(gtk_widget_get_child_visible(last));
  GtkWidget* plain = GTK_WIDGET(g_object_ref_sink(gtk_list_box_row_new()));
  EXPECT_STREQ(gtk_widget_get_css_name(last), gtk_widget_get_css_name(plain));
  EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(last)),
            gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(plain)));
  g_object_unref(plain);
  EXPECT_STREQ(gtk_widget_get_css_name(last), "row");

  // The wheel, over the menu: each notch moves the list on.
  input.move_to(GTK_WIDGET(state->list), 60, 20);
  for (int notch = 0; notch < 4; ++notch) {
    const double before = gtk_adjustment_get_value(scroll);
    input.click(5);
    ASSERT_TRUE(testing::run_until([&] { return gtk_adjustment_get_value(scroll) > before; }));
  }
  // The list is placed at the new value in the next frame.
  ASSERT_TRUE(testing::run_until([&] { return on_view().any.front() > 2; }));
  expect_only_on_view_drawn("nav_menu_long_wheel.png");

  // The keys: End takes the focus to the last row, which the list scrolls into view.
  gtk_widget_grab_focus(row(on_view().whole.front()));
  input.type(GDK_KEY_End);
  ASSERT_TRUE(testing::run_until([&] {
    return gtk_widget_has_focus(last) && std::ranges::contains(on_view().whole, kRows - 1);
  }));
  expect_only_on_view_drawn("nav_menu_long_end.png");
  // Up twice moves the focus within the view; the selection stays where it was.
  input.type(GDK_KEY_Up);
  input.type(GDK_KEY_Up);
  ASSERT_TRUE(testing::run_until([&] { return gtk_widget_has_focus(row(kRows - 3)); }));
  EXPECT_EQ(gtk_list_box_get_selected_row(state->list),
            gtk_list_box_get_row_at_index(state->list, 0));

  // A taller menu shows rows above the ones on view.
  const int first = on_view().any.front();
  gtk_widget_set_size_request(filler, -1, 0);
  ASSERT_TRUE(testing::run_until([&] { return on_view().any.front() < first - 3; }));
  expect_only_on_view_drawn("nav_menu_long_taller.png");

  // Section headers trading places move the rows between them while the list keeps its height, so
  // the scroll stays where it is: a header above the view goes below it and the rows on view move
  // up by its height, which brings in the row below the last one on view.
  const std::uint64_t rebuilds = state->rebuilds;
  props.sections[0] = "Pinned";
  props.changed = std::vector<std::uint32_t>{0};
  apply(outer, core::Props(props));
  GtkWidget* header = gtk_list_box_row_get_header(GTK_LIST_BOX_ROW(row(0)));
  ASSERT_NE(header, nullptr);
  ASSERT_TRUE(testing::run_until([&] { return gtk_widget_get_height(header) > 0; }));
  // The view's bottom edge on the bottom edge of a row in the middle.
  constexpr int kLastShown = 40;
  graphene_rect_t last_shown;
  ASSERT_TRUE(gtk_widget_compute_bounds(row(kLastShown), GTK_WIDGET(state->list), &last_shown));
  gtk_adjustment_set_value(
      scroll, last_shown.origin.y + last_shown.size.height - gtk_adjustment_get_page_size(scroll));
  ASSERT_TRUE(testing::run_until([&] { return on_view().any.back() == kLastShown; }));
  expect_only_on_view_drawn("nav_menu_long_header_above.png", 1);
  const double value = gtk_adjustment_get_value(scroll);
  props.sections[0].reset();
  props.sections[kRows - 1] = "Pinned";
  props.changed = std::vector<std::uint32_t>{0, kRows - 1};
  apply(outer, core::Props(props));
  EXPECT_EQ(state->rebuilds, rebuilds);
  ASSERT_TRUE(testing::run_until([&] { return on_view().any.back() > kLastShown; }));
  EXPECT_EQ(gtk_adjustment_get_value(scroll), value);
  expect_only_on_view_drawn("nav_menu_long_header_below.png", 1);
}

}  // namespace
}  // namespace lumo::gtk::structure
