// Measuring node widgets per kind and LumoCell's two modes: requested heights, frames, width and
// host callbacks, and the children it lets go of.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumo/core/piece_props.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo_cell.hpp"
#include "structure_fixture.hpp"

namespace lumo::gtk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class LayoutTest : public structure::StructureWindow {
 protected:
  void SetUp() override {
    StructureWindow::SetUp();
    renderer_ = make_gtk_renderer(register_renderers(std::vector<RendererFactory>{}));
  }
  void TearDown() override {
    renderer_.reset();
    StructureWindow::TearDown();
  }
  std::unique_ptr<core::RendererServices> renderer_;
};

TEST_F(LayoutTest, MeasurementFollowsTheKindTable) {
  struct Case {
    std::string_view kind;
    core::Props props;
    core::Proposal proposal;
    core::Size expected;
  };
  const Case cases[] = {
      {"lumo.divider", core::DividerProps{}, {}, {0, 1}},
      {"lumo.divider", core::DividerProps{}, {300, 50}, {300, 1}},
      {"lumo.canvas", core::DrawList{}, {}, {0, 0}},
      {"lumo.canvas", core::DrawList{}, {120, 80}, {120, 80}},
      {"lumo.progress", core::ProgressProps{}, {500, 500}, {24, 24}},
      {"lumo.progress", core::ProgressProps{.large = true}, {}, {48, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    core::WidgetRef w = renderer_->create_widget(c.kind, c.props, 1);
    EXPECT_EQ(renderer_->measure_widget(w, c.kind, c.proposal), c.expected);
  }

  // Sliders, fields and bars take the proposed width (180 without one) and at least their floor.
  struct Floor {
    std::string_view kind;
    core::Props props;
    double min_height;
  };
  for (const Floor& c : {Floor{"lumo.slider", core::SliderProps{}, 24},
                         Floor{"lumo.text_field", core::TextFieldProps{}, 24},
                         Floor{"lumo.progress", core::ProgressProps{.fraction = 0.2}, 6}}) {
    SCOPED_TRACE(c.kind);
    core::WidgetRef w = renderer_->create_widget(c.kind, c.props, 1);
    const core::Size free = renderer_->measure_widget(w, c.kind, {});
    EXPECT_EQ(free.width, 180);
    EXPECT_GE(free.height, c.min_height);
    EXPECT_EQ(renderer_->measure_widget(w, c.kind, {333, std::nullopt}).width, 333);
  }
}

TEST_F(LayoutTest, LabelsMeasureTheirTextAndWrapInANarrowProposal) {
  const std::string_view kind = "lumo.label";
  core::WidgetRef w = renderer_->create_widget(
      kind, core::LabelProps{.text = "Quotes refresh every few seconds"}, 1);
  const core::Size natural = renderer_->measure_widget(w, kind, {});
  ASSERT_GT(natural.width, 100);
  EXPECT_EQ(natural.width, std::ceil(natural.width));
  // A wider proposal still answers the text's own width.
  EXPECT_EQ(renderer_->measure_widget(w, kind, {natural.width + 200, std::nullopt}), natural);
  // A narrower one wraps: as wide as proposed (rounded up), taller.
  const core::Size narrow = renderer_->measure_widget(w, kind, {80.4, std::nullopt});
  EXPECT_EQ(narrow.width, 81);
  EXPECT_GT(narrow.height, natural.height * 2);
  // A text update is measured at once.
  renderer_->apply_props(w, kind, core::LabelUpdate{{core::LabelUpdate::Text{"Q"}}}, nullptr);
  EXPECT_LT(renderer_->measure_widget(w, kind, {}).width, natural.width / 4);
}

// Pango's markup knows no links: a label whose runs carry one is measured on its text, as wide
// and as high as the same text without the link, in a free and in a narrow proposal.
TEST_F(LayoutTest, LabelsWithLinksMeasureTheirText) {
  const std::string_view kind = "lumo.label";
  const std::string text = "Read the terms of use before trading";
  auto runs_with = [](std::optional<std::string> link) {
    return std::vector<core::TextRun>{{.link = std::move(link), .start = 9, .end = 21}};
  };
  core::WidgetRef plain = renderer_->create_widget(kind, core::LabelProps{.text = text}, 1);
  core::WidgetRef unlinked =
      renderer_->create_widget(kind, core::LabelProps{.text = text, .runs = runs_with({})}, 2);
  struct Case {
    const char* what;
    std::string link;
  };
  for (const Case& c : {Case{"plain target", "https://example.com/terms"},
                        Case{"target with markup characters", "https://e.com/t?a=1&b=\"<x>\"'"}}) {
    SCOPED_TRACE(c.what);
    core::WidgetRef linked = renderer_->create_widget(
        kind, core::LabelProps{.text = text, .runs = runs_with(c.link)}, 3);
    // The label shows the text with its link.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_widget_of(linked))), text.c_str());
    for (const core::Proposal proposal : {core::Proposal{}, core::Proposal{90, std::nullopt}}) {
      const core::Size expected = renderer_->measure_widget(plain, kind, proposal);
      ASSERT_GT(expected.width, 0);
      EXPECT_EQ(renderer_->measure_widget(unlinked, kind, proposal), expected);
      EXPECT_EQ(renderer_->measure_widget(linked, kind, proposal), expected);
    }
  }
}

TEST(LumoCellHeight, RequestedHeightRoundsUpAndFallsBackToFrames) {
  const std::vector<CellFrame> frames{{0, 10.2, 50, 20.1}, {0, 0, 50, 5}};
  struct Case {
    const char* what;
    std::optional<double> measured;
    std::vector<CellFrame> frames;
    int expected;
  };
  const Case cases[] = {
      {"measure 47.2", 47.2, frames, 48},
      {"measure 0 falls back", 0.0, frames, 31},
      {"negative measure falls back", -3.0, frames, 31},
      {"NaN measure falls back", kNaN, frames, 31},
      {"no measure", std::nullopt, frames, 31},
      {"no frames", std::nullopt, {}, 0},
      {"frames above the top", std::nullopt, {{0, -40, 10, 20}}, 0},
      {"huge measure saturates", 1e20, {}, std::numeric_limits<int>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lumo_cell_requested_height(c.measured, c.frames), c.expected);
  }
}

// Measures, then allocates, as a parent would.
void allocate(GtkWidget* cell, int width, int height) {
  int minimum = 0, natural = 0;
  gtk_widget_measure(cell, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
  gtk_widget_measure(cell, GTK_ORIENTATION_VERTICAL, width, &minimum, &natural, nullptr, nullptr);
  gtk_widget_allocate(cell, width, height, -1, nullptr);
}

// A child whose minimum size is fixed, so that allocations can be read back.
GtkWidget* sized_child(int min_width) {
  GtkWidget* child = gtk_label_new(nullptr);
  gtk_widget_set_size_request(child, min_width, 1);
  return child;
}

TEST_F(LayoutTest, AbsoluteCellAllocatesChildrenAtTheirFrames) {
  GtkWidget* cell = lumo_cell_new();
  g_object_ref_sink(cell);
  int widths_seen = 0;
  lumo_cell_set_layout_callbacks(
      cell, std::make_shared<const CellWidthCallback>([&](GtkWidget*, double) { ++widths_seen; }),
      std::make_shared<const CellMeasureCallback>([](GtkWidget*) { return 47.2; }));
  GtkWidget* a = sized_child(1);
  GtkWidget* b = sized_child(1);
  GtkWidget* wide = sized_child(40);
  GtkWidget* loose = sized_child(7);
  for (GtkWidget* child : {a, b, wide, loose}) lumo_cell_add(cell, child);
  lumo_cell_set_child_frame(cell, a, {3, 4, 10.5, 6});
  lumo_cell_set_child_frame(cell, b, {20, 4, 10.4, 6});
  lumo_cell_set_child_frame(cell, wide, {0, 30, 12, 6});

  int minimum = 0, natural = 0;
  gtk_widget_measure(cell, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
  EXPECT_EQ(natural, 48);
  gtk_widget_measure(cell, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
  EXPECT_EQ(natural, 0);

  for (int width : {300, 300, 0, 320}) allocate(cell, width, 48);
  EXPECT_EQ(widths_seen, 2);
  struct Expected {
    GtkWidget* child;
    float x, y;
    int width;
  };
  for (const Expected& e : {Expected{a, 3, 4, 11}, Expected{b, 20, 4, 10},
                            Expected{wide, 0, 30, 40}, Expected{loose, 0, 0, 7}}) {
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(e.child, cell, &bounds));
    EXPECT_FLOAT_EQ(bounds.origin.x, e.x);
    EXPECT_FLOAT_EQ(bounds.origin.y, e.y);
    EXPECT_EQ(gtk_widget_get_width(e.child), e.width);
  }

  // A cell bound again while it has a width hears that width at once.
  double told = 0;
  lumo_cell_set_layout_callbacks(
      cell, std::make_shared<const CellWidthCallback>([&](GtkWidget*, double w) { told = w; }),
      nullptr);
  EXPECT_EQ(told, 320);
  // Without a measure callback the frames decide: the lowest bottom is 36. GTK keeps the last
  // measurement until a resize is queued, which is the binder's job.
  gtk_widget_queue_resize(cell);
  gtk_widget_measure(cell, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
  EXPECT_EQ(natural, 36);

  g_object_ref(a);  // the cell held the only reference
  lumo_cell_remove_child(cell, a);
  EXPECT_EQ(gtk_widget_get_parent(a), nullptr);
  EXPECT_FALSE(lumo_cell_child_frame(cell, a).has_value());
  g_object_unref(a);
  // Disposal lets go of every child left.
  for (GtkWidget* child : {b, wide, loose}) g_object_ref(child);
  g_object_run_dispose(G_OBJECT(cell));
  for (GtkWidget* child : {b, wide, loose}) {
    EXPECT_EQ(gtk_widget_get_parent(child), nullptr);
    g_object_unref(child);
  }
  g_object_unref(cell);
}

TEST_F(LayoutTest, HostCellStretchesItsChildAndReportsEveryAllocation) {
  GtkWidget* cell = lumo_cell_new_host();
  g_object_ref_sink(cell);
  std::vector<std::pair<int, int>> sizes;
  lumo_cell_set_host_callback(cell, std::make_shared<const CellHostCallback>(
                                        [&](int w, int h) { sizes.emplace_back(w, h); }));
  GtkWidget* child = sized_child(1);
  lumo_cell_add(cell, child);
  lumo_cell_set_child_frame(cell, child, {5, 5, 10, 10});  // a host cell ignores frames
  for (GtkOrientation o : {GTK_ORIENTATION_HORIZONTAL, GTK_ORIENTATION_VERTICAL}) {
    int minimum = -1, natural = -1;
    gtk_widget_measure(cell, o, -1, &minimum, &natural, nullptr, nullptr);
    EXPECT_EQ(natural, 0);
  }
  // GTK skips an allocation that changes nothing; one it makes again (a queued allocation) is
  // reported again, even at the same size: the cell itself filters nothing.
  allocate(cell, 800, 600);
  allocate(cell, 800, 600);
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{800, 600}}));
  gtk_widget_queue_allocate(cell);
  allocate(cell, 800, 600);
  allocate(cell, 640, 480);
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{800, 600}, {800, 600}, {640, 480}}));
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(child, cell, &bounds));
  EXPECT_FLOAT_EQ(bounds.origin.x, 0);
  EXPECT_EQ(gtk_widget_get_width(child), 640);
  EXPECT_EQ(gtk_widget_get_height(child), 480);
  g_object_unref(cell);
}

// Through the renderer: a node placed in a cell gets a frame, not a size request.
TEST_F(LayoutTest, PlacingInACellStoresTheFrameOnly) {
  core::WidgetRef cell = wrap_widget(lumo_cell_new());
  core::WidgetRef label =
      renderer_->create_widget("lumo.label", core::LabelProps{.text = "In a row"}, 1);
  renderer_->attach_child(cell, label, 0);
  ASSERT_EQ(gtk_widget_get_parent(gtk_widget_of(label)), gtk_widget_of(cell));
  renderer_->place_widget(label, {4, 2, 120.4, 20.5}, nullptr);
  const std::optional<CellFrame> frame =
      lumo_cell_child_frame(gtk_widget_of(cell), gtk_widget_of(label));
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, (CellFrame{4, 2, 120.4, 20.5}));
  int w = 0, h = 0;
  gtk_widget_get_size_request(gtk_widget_of(label), &w, &h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  renderer_->detach_child(cell, label);
  EXPECT_EQ(gtk_widget_get_parent(gtk_widget_of(label)), nullptr);

  // In a GtkFixed the frame becomes the size request, rounded half away from zero.
  core::WidgetRef fixed = wrap_widget(gtk_fixed_new());
  renderer_->attach_child(fixed, label, 0);
  struct Case {
    core::Rect frame;
    int width, height;
  };
  for (const Case& c : {Case{{0, 0, 10.5, -0.4}, 11, 0}, Case{{0, 0, kNaN, 2.5}, 0, 3}}) {
    renderer_->place_widget(label, c.frame, nullptr);
    gtk_widget_get_size_request(gtk_widget_of(label), &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
}

// A scroll view keeps the size of its frame; the size the layout asks for is its content's, so the
// view scrolls over it. Other widgets are left alone.
TEST_F(LayoutTest, ContentSizeGoesToTheScrollViewsContent) {
  core::WidgetRef parent = wrap_widget(gtk_fixed_new());
  core::WidgetRef scroll = renderer_->create_widget("lumo.scroll", core::ScrollProps{}, 1);
  renderer_->attach_child(parent, scroll, 0);
  renderer_->place_widget(scroll, {0, 0, 200, 100}, nullptr);
  renderer_->request_widget_size(scroll, 100.5, 2000.4);
  GtkWidget* view = gtk_widget_of(scroll);
  int w = 0, h = 0;
  gtk_widget_get_size_request(view, &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  GtkWidget* content = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(view));
  if (GTK_IS_VIEWPORT(content)) content = gtk_viewport_get_child(GTK_VIEWPORT(content));
  ASSERT_NE(content, nullptr);
  gtk_widget_get_size_request(content, &w, &h);
  EXPECT_EQ(w, 101);
  EXPECT_EQ(h, 2000);

  core::WidgetRef label = renderer_->create_widget("lumo.label", core::LabelProps{.text = "x"}, 2);
  renderer_->request_widget_size(label, 50, 50);
  gtk_widget_get_size_request(gtk_widget_of(label), &w, &h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);

  // On screen: the view is its frame's height and scrolls over the content.
  gtk_widget_set_size_request(gtk_widget_of(parent), 200, 100);
  show(gtk_widget_of(parent));
  settle();
  EXPECT_EQ(gtk_widget_get_height(view), 100);
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(view));
  EXPECT_EQ(gtk_adjustment_get_upper(adj), 2000);
  EXPECT_EQ(gtk_adjustment_get_page_size(adj), 100);
}

}  // namespace
}  // namespace lumo::gtk
