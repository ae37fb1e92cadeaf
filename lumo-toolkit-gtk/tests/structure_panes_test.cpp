// Splits, inspectors and covers under a real window: the divider placed once at its fraction and
// moves reported only when the user makes them, the inspector's width and pane sizes as it is
// shown and hidden, covers presented over the window; key names and child transforms.
#include <gtest/gtest.h>

#include "lumo/core/app/windows.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "structure/entry_points.hpp"
#include "structure/panes.hpp"
#include "structure/structure.hpp"
#include "structure_fixture.hpp"

namespace lumo::gtk::structure {
namespace {

constexpr std::uint64_t kPaneHost = 9;

class PaneTest : public StructureWindow {
 protected:
  // A pane node's widget with a coloured fill, so that captures show it.
  GtkWidget* pane(std::uint64_t node, std::uint8_t slot, bool inspector) {
    GtkWidget* w =
        create(inspector ? support::NativeKind::InspectorPane : support::NativeKind::SplitPane,
               core::PaneProps{slot}, node);
    static GtkCssProvider* fills = [] {
      GtkCssProvider* provider = gtk_css_provider_new();
      gtk_css_provider_load_from_string(
          provider, ".test-slot-0 { background: #ff0000; } .test-slot-1 { background: #0000ff; }");
      gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                                 GTK_STYLE_PROVIDER(provider),
                                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      return provider;
    }();
    (void)fills;
    gtk_widget_add_css_class(w, slot == 0 ? "test-slot-0" : "test-slot-1");
    return w;
  }
  // Whether the capture is mostly red (slot 0) or blue (slot 1) at a point.
  static int slot_at(GdkPixbuf* png, int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(png) + y * gdk_pixbuf_get_rowstride(png) +
                      x * gdk_pixbuf_get_n_channels(png);
    if (p[0] > 200 && p[2] < 60) return 0;
    if (p[2] > 200 && p[0] < 60) return 1;
    return -1;
  }
  std::vector<core::ev::Resized> sizes_of(std::uint64_t node) const {
    std::vector<core::ev::Resized> out;
    for (const auto& [n, e] : events_of<core::ev::Resized>()) {
      if (n == node) out.push_back(e);
    }
    return out;
  }
};

TEST_F(PaneTest, SplitPlacesItsDividerOnceAndReportsOnlyUserMoves) {
  GtkWidget* root = create(support::NativeKind::Split,
                           core::SplitProps{.fraction = 0.25, .min_pane_size = 40}, kPaneHost);
  auto host = split_host_of(root);
  ASSERT_TRUE(host);
  ASSERT_TRUE(attach(root, pane(21, 0, false), 0));
  ASSERT_TRUE(attach(root, pane(22, 1, false), 1));
  gtk_window_set_default_size(GTK_WINDOW(window_), 401, 300);
  show(root);
  settle();
  // 401 wide: a length of 400, a quarter of it.
  EXPECT_EQ(gtk_paned_get_position(host->paned), 100);
  EXPECT_TRUE(events_of<core::ev::ValueChanged>().empty());
  ASSERT_FALSE(sizes_of(21).empty());
  EXPECT_EQ(sizes_of(21).back().width, 100);
  EXPECT_EQ(sizes_of(21).back().height, 300);
  GdkPixbuf* png = snapshot("structure_split.png");
  ASSERT_NE(png, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(png), 401);
  // The start pane fills up to the divider, the end pane after it.
  EXPECT_EQ(slot_at(png, 5, 150), 0);
  EXPECT_EQ(slot_at(png, 95, 150), 0);
  EXPECT_EQ(slot_at(png, 110, 150), 1);
  EXPECT_EQ(slot_at(png, 395, 150), 1);
  g_object_unref(png);
  // The user drags the divider: reported, and the start pane learns its new size.
  events_.clear();
  gtk_paned_set_position(host->paned, 150);
  settle();
  auto moved = events_of<core::ev::ValueChanged>();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].first, kPaneHost);
  EXPECT_EQ(moved[0].second.value, 150);
  EXPECT_EQ(sizes_of(21).back().width, 150);
  // A new fraction from the node moves it silently.
  events_.clear();
  ASSERT_TRUE(apply(root, core::Props(core::SplitUpdate{core::SplitUpdate::Fraction{0.5}})));
  settle();
  EXPECT_EQ(gtk_paned_get_position(host->paned), 200);
  EXPECT_TRUE(events_of<core::ev::ValueChanged>().empty());
  // Unmounting leaves no record behind.
  support::run_widget_hooks(root);
  EXPECT_FALSE(split_host_of(root));
}

// A split whose pane starts at a given width: the divider goes there once, measured from the start
// or from the end, silently; later sizes do not place it again.
TEST_F(PaneTest, SplitWithADistancePlacesItsDividerOnce) {
  struct Case {
    const char* name;
    core::SplitProps props;
    int first;   // the divider after the first layout, 1001 wide
    int slot_x;  // a point of the end pane just after the divider
  };
  const Case cases[] = {
      {"300 from the end", {.min_pane_size = 40, .distance = 300.4, .from_end = true}, 700, 712},
      {"120 from the start", {.min_pane_size = 40, .distance = 119.5}, 120, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* root = create(support::NativeKind::Split, c.props, kPaneHost);
    auto host = split_host_of(root);
    ASSERT_TRUE(host);
    ASSERT_TRUE(attach(root, pane(21, 0, false), 0));
    ASSERT_TRUE(attach(root, pane(22, 1, false), 1));
    gtk_window_set_default_size(GTK_WINDOW(window_), 1001, 300);
    show(root);
    settle();
    EXPECT_EQ(gtk_paned_get_position(host->paned), c.first);
    EXPECT_TRUE(events_of<core::ev::ValueChanged>().empty());
    GdkPixbuf* png = snapshot(std::string("structure_split_distance_") +
                              (c.props.from_end ? "end" : "start") + ".png");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(slot_at(png, c.first - 8, 150), 0);
    EXPECT_EQ(slot_at(png, c.slot_x, 150), 1);
    g_object_unref(png);
    gtk_window_set_child(GTK_WINDOW(window_), nullptr);
    events_.clear();
  }

  // Placing from the end waits for a real size: a first call without one leaves it armed.
  GtkWidget* root = g_object_ref_sink(create(
      support::NativeKind::Split, core::SplitProps{.distance = 300, .from_end = true}, kPaneHost));
  auto host = split_host_of(root);
  auto place = fixed_split_callback(host, 300, true);
  (*place)(0, 0);
  (*place)(1001, 300);
  EXPECT_EQ(gtk_paned_get_position(host->paned), 700);
  (*place)(2001, 300);
  EXPECT_EQ(gtk_paned_get_position(host->paned), 700);
  // A distance beyond the size puts the divider at the start.
  auto far = fixed_split_callback(host, 5000, true);
  (*far)(1001, 300);
  EXPECT_EQ(gtk_paned_get_position(host->paned), 0);
  g_object_unref(root);
}

TEST_F(PaneTest, SplitCreationClampsAndSizesThePanes) {
  struct Case {
    const char* name;
    core::Props props;
    double fraction;
    int min_width, min_height;
    GtkOrientation orientation;
  };
  const Case cases[] = {
      {"fraction above 1", core::SplitProps{.fraction = 1.7}, 1.0, 80, -1,
       GTK_ORIENTATION_HORIZONTAL},
      {"vertical",
       core::SplitProps{.min_pane_size = 80.4, .orientation = core::Orientation::Vertical}, 0.5, -1,
       80, GTK_ORIENTATION_VERTICAL},
      {"other props", core::Props(std::string("x")), 0.5, 80, -1, GTK_ORIENTATION_HORIZONTAL},
  };
  for (const Case& c : cases) {
    GtkWidget* root = g_object_ref_sink(create(support::NativeKind::Split, c.props, kPaneHost));
    auto host = split_host_of(root);
    ASSERT_TRUE(host) << c.name;
    EXPECT_EQ(host->fraction, c.fraction) << c.name;
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(host->paned)), c.orientation) << c.name;
    for (GtkWidget* cell : host->cells) {
      int w = 0, h = 0;
      gtk_widget_get_size_request(cell, &w, &h);
      EXPECT_EQ(w, c.min_width) << c.name;
      EXPECT_EQ(h, c.min_height) << c.name;
    }
    g_object_unref(root);
  }
}

TEST_F(PaneTest, InspectorKeepsItsWidthAndReportsPaneSizes) {
  GtkWidget* root = create(support::NativeKind::Inspector,
                           core::InspectorProps{.width = 300, .shown = true}, kPaneHost);
  auto host = inspector_host_of(root);
  ASSERT_TRUE(host);
  ASSERT_TRUE(attach(root, pane(31, 0, true), 0));
  ASSERT_TRUE(attach(root, pane(32, 1, true), 1));
  gtk_window_set_default_size(GTK_WINDOW(window_), 1000, 600);
  show(root);
  settle();
  EXPECT_EQ(gtk_paned_get_position(host->paned), 699);
  ASSERT_FALSE(sizes_of(31).empty());
  ASSERT_FALSE(sizes_of(32).empty());
  EXPECT_EQ(sizes_of(31).back(), (core::ev::Resized{699, 600}));
  EXPECT_EQ(sizes_of(32).back(), (core::ev::Resized{300, 600}));
  GdkPixbuf* png = snapshot("structure_inspector.png");
  ASSERT_NE(png, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(png), 1000);
  EXPECT_EQ(slot_at(png, 10, 300), 0);
  EXPECT_EQ(slot_at(png, 690, 300), 0);
  EXPECT_EQ(slot_at(png, 710, 300), 1);
  EXPECT_EQ(slot_at(png, 990, 300), 1);
  g_object_unref(png);
  EXPECT_TRUE(events_of<core::ev::ValueChanged>().empty());
  // Hidden: the main pane takes the whole width.
  ASSERT_TRUE(apply(root, core::Props(core::InspectorUpdate{false})));
  settle();
  EXPECT_FALSE(gtk_widget_get_visible(host->cells[1]));
  EXPECT_EQ(sizes_of(31).back(), (core::ev::Resized{1000, 600}));
  // Shown again at the same width, without a report of the divider.
  ASSERT_TRUE(apply(root, core::Props(core::InspectorUpdate{true})));
  settle();
  EXPECT_TRUE(gtk_widget_get_visible(host->cells[1]));
  EXPECT_EQ(gtk_paned_get_position(host->paned), 699);
  EXPECT_EQ(sizes_of(31).back(), (core::ev::Resized{699, 600}));
  EXPECT_TRUE(events_of<core::ev::ValueChanged>().empty());
  // The user widens the inspector: reported, and kept when the window changes size.
  gtk_paned_set_position(host->paned, 599);
  settle();
  ASSERT_EQ(events_of<core::ev::ValueChanged>().size(), 1u);
  EXPECT_EQ(host->width, 400);
  EXPECT_EQ(sizes_of(32).back().width, 400);
}

class CoverTest : public StructureWindow {
 protected:
  // The window's root layer with some content, and a cover attached to it as the core does.
  GtkWidget* layer_with_cover(bool sheet) {
    GtkWidget* layer = gtk_fixed_new();
    // The window's own background, so that captures cover the whole layer.
    gtk_widget_add_css_class(layer, "background");
    GtkWidget* content = gtk_label_new("Content");
    gtk_fixed_put(GTK_FIXED(layer), content, 10, 10);
    if (cover_ != nullptr) g_object_unref(cover_);
    // The node owns its widget, as the tree does: a dismissed cover leaves the layer, not memory.
    cover_ = g_object_ref_sink(create(
        support::NativeKind::Cover,
        core::CoverNodeProps{sheet ? std::uint8_t{1} : std::uint8_t{0}, 0, 0, nullptr}, kPaneHost));
    gtk_fixed_put(GTK_FIXED(layer), cover_, 0, 0);
    return layer;
  }
  void TearDown() override {
    StructureWindow::TearDown();
    if (cover_ != nullptr) g_object_unref(cover_);
  }
  GtkWidget* cover_ = nullptr;
};

TEST_F(CoverTest, PresentedOverTheWindowAndDismissedOnce) {
  struct Case {
    bool sheet;
    int y, height;
  };
  for (const Case c : {Case{false, 0, 300}, Case{true, 150, 150}}) {
    events_.clear();
    GtkWidget* layer = layer_with_cover(c.sheet);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    show(layer);
    settle();
    EXPECT_FALSE(gtk_widget_get_visible(cover_));
    ASSERT_TRUE(apply(cover_, core::Props(core::CoverUpdate{core::CoverUpdate::Action::Present,
                                                            std::array<double, 4>{1, 0, 0, 1}})));
    settle();
    EXPECT_TRUE(gtk_widget_get_visible(cover_));
    // On top: the last child of the layer.
    EXPECT_EQ(gtk_widget_get_last_child(layer), cover_);
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(cover_, layer, &bounds));
    EXPECT_EQ(bounds.origin.y, c.y) << c.sheet;
    EXPECT_EQ(bounds.size.width, 400);
    EXPECT_EQ(bounds.size.height, c.height);
    auto sized = events_of<core::ev::Resized>();
    ASSERT_EQ(sized.size(), 1u);
    EXPECT_EQ(sized[0].second, (core::ev::Resized{400, double(c.height)}));
    GdkPixbuf* png = snapshot(c.sheet ? "structure_cover_sheet.png" : "structure_cover.png");
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_height(png), 300);
    // Red where the cover is, not above a sheet.
    auto red_at = [&](int x, int y) {
      const guchar* p = gdk_pixbuf_get_pixels(png) + y * gdk_pixbuf_get_rowstride(png) +
                        x * gdk_pixbuf_get_n_channels(png);
      return p[0] > 200 && p[1] < 60 && p[2] < 60;
    };
    EXPECT_TRUE(red_at(200, 290));
    EXPECT_EQ(red_at(200, 20), !c.sheet);
    g_object_unref(png);
    for (int i = 0; i < 2; ++i) {
      apply(cover_, core::Props(core::CoverProps{core::CoverProps::Hidden{}}));
    }
    settle();
    EXPECT_FALSE(gtk_widget_get_visible(cover_));
    EXPECT_EQ(events_of<core::ev::CoverDismissed>().size(), 1u);
  }
}

// The appearances: light, the desktop's, and dark for Dark or any other code.
TEST(ColorScheme, CodesForceLightDarkOrFollowTheDesktop) {
  adw_init();
  AdwStyleManager* style = adw_style_manager_get_default();
  using core::Appearance;
  const std::pair<Appearance, AdwColorScheme> cases[] = {
      {Appearance::Light, ADW_COLOR_SCHEME_FORCE_LIGHT},
      {Appearance::Dark, ADW_COLOR_SCHEME_FORCE_DARK},
      {Appearance::System, ADW_COLOR_SCHEME_DEFAULT},
      {static_cast<Appearance>(7), ADW_COLOR_SCHEME_FORCE_DARK}};
  for (const auto& [code, scheme] : cases) {
    SCOPED_TRACE(static_cast<int>(code));
    set_color_scheme(code);
    EXPECT_EQ(adw_style_manager_get_color_scheme(style), scheme);
  }
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_DEFAULT);
}

TEST(KeyNames, ArrowsAlwaysCharactersOnlyWithoutCommandModifiers) {
  struct Case {
    guint keyval;
    GdkModifierType state;
    std::optional<std::string> name;
  };
  const auto none = static_cast<GdkModifierType>(0);
  const Case cases[] = {
      {GDK_KEY_Left, none, "ArrowLeft"},
      {GDK_KEY_KP_Up, none, "ArrowUp"},
      {GDK_KEY_Right, GDK_CONTROL_MASK, "ArrowRight"},
      {GDK_KEY_KP_Down, GDK_ALT_MASK, "ArrowDown"},
      {GDK_KEY_A, GDK_SHIFT_MASK, "A"},
      {GDK_KEY_a, GDK_CONTROL_MASK, std::nullopt},
      {GDK_KEY_a, GDK_SUPER_MASK, std::nullopt},
      {GDK_KEY_eacute, none, "\u00e9"},
      {GDK_KEY_space, none, " "},
      {GDK_KEY_Shift_L, none, std::nullopt},
      {GDK_KEY_KP_Home, none, "Home"},
      {GDK_KEY_End, none, "End"},
      {GDK_KEY_Page_Up, none, "PageUp"},
      {GDK_KEY_KP_Page_Down, none, "PageDown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_event_name(c.keyval, c.state), c.name) << gdk_keyval_name(c.keyval);
  }
}

TEST(ChildTransforms, RotateAboutTheAnchorAfterMovingToTheOrigin) {
  struct Case {
    const char* name;
    ChildTransform transform;
    graphene_point_t in, out;
  };
  // A 100 x 50 child at (10, 20).
  const Case cases[] = {
      {"identity only moves", {}, {0, 0}, {10, 20}},
      {"quarter turn about the centre", {.rotation = 90}, {0, 0}, {85, -5}},
      {"centre stays under rotation", {.rotation = 90}, {50, 25}, {60, 45}},
      {"scale about the top-left", {.sx = 2, .sy = 2, .ax = 0, .ay = 0}, {10, 10}, {30, 40}},
      {"translation", {.tx = 5, .ty = -5}, {0, 0}, {15, 15}},
  };
  for (const Case& c : cases) {
    GskTransform* t = child_transform({10, 20}, c.transform, 100, 50);
    graphene_point_t out;
    gsk_transform_transform_point(t, &c.in, &out);
    EXPECT_NEAR(out.x, c.out.x, 1e-3) << c.name;
    EXPECT_NEAR(out.y, c.out.y, 1e-3) << c.name;
    gsk_transform_unref(t);
  }
}

}  // namespace
}  // namespace lumo::gtk::structure
