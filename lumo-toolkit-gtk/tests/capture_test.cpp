/*
 * Checks turning GTK widgets into PNG images: how the scale is read from the environment, how a
 * request waits for a painted frame, and which widget stands for a dialog. The scale, slot and
 * sheet-search cases need no window on screen, while the fixture cases share one small window of
 * known colours and decode the PNG bytes to compare single pixels. A frame request is asked
 * repeatedly under one number: the first ask arms a wait, the main loop paints and delivers, and a
 * later ask answers true. The slot belonging to the window carries that state between asks.
 */
#include "lumo/gtk/capture.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "lumo/testing/environment.hpp"
#include "pixbuf_pixels.hpp"

namespace lumo::gtk {
namespace {

// LUMO_CAPTURE_SCALE set to `value` (nullptr: unset) until the scope ends.
lumo::testing::ScopedEnv scale_env(const char* value) {
  // An absent variable and an empty one are distinct here: nullptr becomes nullopt, while "" is
  // really set. Keep the result in a named variable, since a discarded temporary would end the
  // setting at once.
  return lumo::testing::ScopedEnv{
      {"LUMO_CAPTURE_SCALE", value ? std::optional<std::string>(value) : std::nullopt}};
}

TEST(CaptureScale, ParsesTheEnvironmentEachTime) {
  struct Case {
    const char* value;
    std::optional<double> expected;
  };
  // Surrounding whitespace is accepted, so "\t1.25\n" gives 1.25, but trailing text as in "2x" is
  // not. The limits 0.5 and 4 are themselves valid, while 0.4 and 4.01 give no scale rather than
  // being clamped.
  const std::vector<Case> cases = {
      {" 2 ", 2},
      {"0.5", 0.5},
      {"4", 4},
      {"\t1.25\n", 1.25},
      {"4.01", std::nullopt},
      {"0.4", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"2x", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // Each round sets another value in the same process, so a scale cached at the first call would
    // fail from the second case on.
    const auto env = scale_env(c.value);
    EXPECT_EQ(capture_scale(), c.expected);
  }
}

TEST(CaptureSlot, RequestsArmOnceAndLateDeliveriesChangeNothing) {
  CaptureSlot slot;
  EXPECT_TRUE(slot.begin(7));
  EXPECT_FALSE(slot.begin(7)) << "a second ask for the same request arms no second wait";
  EXPECT_FALSE(slot.poll());
  slot.deliver(6);  // an older request's handler
  EXPECT_FALSE(slot.poll());
  slot.deliver(7);
  EXPECT_TRUE(slot.poll());
  // Asking again after delivery neither arms a wait nor clears the painted state, so the poll
  // below still answers true.
  EXPECT_FALSE(slot.begin(7));
  EXPECT_TRUE(slot.poll());
  // A new number replaces the finished one and resets the slot to waiting; the late delivery for 7
  // must not complete 8.
  EXPECT_TRUE(slot.begin(8));
  EXPECT_FALSE(slot.poll());
  slot.deliver(7);
  EXPECT_FALSE(slot.poll());
  slot.deliver(8);
  EXPECT_TRUE(slot.poll());
}

using testing::Px;

// Writes the bytes to the test image folder under `name`, then decodes them from memory. It owns
// one reference to the pixbuf, so it is not to be copied. Undecodable bytes leave `pixbuf` null,
// which callers check before asking for sizes or pixels.
struct Png {
  GdkPixbuf* pixbuf = nullptr;
  explicit Png(const std::vector<std::uint8_t>& bytes, const char* name) {
    std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
    std::ofstream(std::string(LUMO_TEST_PNG_DIR) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns; without this reference it would go away with the
    // loader.
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
  }
  ~Png() {
    if (pixbuf) g_object_unref(pixbuf);
  }
  [[nodiscard]] int width() const { return gdk_pixbuf_get_width(pixbuf); }
  [[nodiscard]] int height() const { return gdk_pixbuf_get_height(pixbuf); }
  [[nodiscard]] Px at(int x, int y) const {
    // Rows may be padded, so the row step is the rowstride and not width times channels. With 4
    // channels and a rowstride of 160, pixel (5, 5) starts at byte 5 * 160 + 5 * 4 = 820.
    const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                      x * gdk_pixbuf_get_n_channels(pixbuf);
    return {p[0], p[1], p[2], gdk_pixbuf_get_has_alpha(pixbuf) ? p[3] : 255};
  }
};

// A window holding a 40 x 30 box: red from x 0 to 20, nothing from 20 to 30, blue from 30 to 40.
class CaptureWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    adw_init();
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_string(css,
                                      ".capture-red { background-color: rgb(255, 0, 0); }"
                                      ".capture-blue { background-color: rgb(0, 0, 255); }");
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_USER);
    g_object_unref(css);
    window_ = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window_), false);
    box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(box_, 40, 30);
    // Start alignment on both axes keeps the box at its requested 40 x 30 instead of stretching it
    // over the window, which the exact image sizes rely on.
    gtk_widget_set_halign(box_, GTK_ALIGN_START);
    gtk_widget_set_valign(box_, GTK_ALIGN_START);
    GtkWidget* red = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(red, 20, 30);
    gtk_widget_add_css_class(red, "capture-red");
    gtk_box_append(GTK_BOX(box_), red);
    GtkWidget* gap = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(gap, 10, 30);
    gtk_box_append(GTK_BOX(box_), gap);
    GtkWidget* blue = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(blue, 10, 30);
    gtk_widget_add_css_class(blue, "capture-blue");
    gtk_box_append(GTK_BOX(box_), blue);
    // The window is built but not presented, so a test can still meet an unallocated box; the
    // others call show() first.
    gtk_window_set_child(GTK_WINDOW(window_), box_);
  }
  void TearDown() override { gtk_window_destroy(GTK_WINDOW(window_)); }

  void show() {
    gtk_window_present(GTK_WINDOW(window_));
    // Presenting only starts the process: allocation and mapping come from later main loop turns,
    // and a capture needs both.
    while (gtk_widget_get_width(box_) == 0 || !gtk_widget_get_mapped(box_)) {
      g_main_context_iteration(nullptr, true);
    }
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
};

TEST_F(CaptureWindow, UnallocatedWidgetIsZeroSize) {
  const auto env = scale_env(nullptr);
  EXPECT_EQ(snapshot_widget_png(box_), std::unexpected(std::string("zero-size window")));
  EXPECT_EQ(capture_main_window(nullptr), std::unexpected(std::string("no window")));
}

TEST_F(CaptureWindow, PngAtOwnSizeAndScaledOnOpaqueBackground) {
  show();
  {
    const auto env = scale_env(nullptr);
    // With no scale set, the image has the widget's own size and no background is added.
    const auto png = snapshot_widget_png(box_);
    ASSERT_TRUE(png) << png.error();
    Png image(*png, "capture_x1.png");
    ASSERT_TRUE(image.pixbuf);
    EXPECT_EQ(image.width(), 40);
    EXPECT_EQ(image.height(), 30);
    EXPECT_EQ(image.at(5, 5), (Px{255, 0, 0, 255}));
    EXPECT_EQ(image.at(19, 29), (Px{255, 0, 0, 255}));
    EXPECT_EQ(image.at(25, 10).a, 0) << "uncovered pixels stay transparent";
    EXPECT_EQ(image.at(35, 10), (Px{0, 0, 255, 255}));
  }
  {
    const auto env = scale_env(" 2 ");
    // A set scale puts an opaque background behind the widget, coloured by the scheme; forcing one
    // makes the expected gap colour independent of the desktop.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                       ADW_COLOR_SCHEME_FORCE_LIGHT);
    const auto png = snapshot_widget_png(box_);
    ASSERT_TRUE(png) << png.error();
    Png image(*png, "capture_x2_light.png");
    ASSERT_TRUE(image.pixbuf);
    EXPECT_EQ(image.width(), 80);
    EXPECT_EQ(image.height(), 60);
    EXPECT_EQ(image.at(10, 10), (Px{255, 0, 0, 255}));
    // At scale 2 red covers x 0 to 39, the gap 40 to 59 and blue 60 to 79, so these points sit at
    // or near the edges.
    EXPECT_EQ(image.at(39, 59), (Px{255, 0, 0, 255}));
    EXPECT_EQ(image.at(41, 0), (Px{250, 250, 251, 255}));
    EXPECT_EQ(image.at(59, 59), (Px{250, 250, 251, 255}));
    EXPECT_EQ(image.at(79, 59), (Px{0, 0, 255, 255}));
  }
  {
    const auto env = scale_env("0.5");
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                       ADW_COLOR_SCHEME_FORCE_DARK);
    const auto png = snapshot_widget_png(box_);
    // Restored before the assertion, which leaves the test on failure; the style manager is shared
    // by the whole process.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
    ASSERT_TRUE(png) << png.error();
    Png image(*png, "capture_half_dark.png");
    ASSERT_TRUE(image.pixbuf);
    EXPECT_EQ(image.width(), 20);
    EXPECT_EQ(image.height(), 15);
    EXPECT_EQ(image.at(2, 2), (Px{255, 0, 0, 255}));
    // At scale 0.5 the gap spans x 10 to 15, so 12 falls inside it and shows the dark background.
    EXPECT_EQ(image.at(12, 7), (Px{34, 34, 38, 255}));
    EXPECT_EQ(image.at(17, 7), (Px{0, 0, 255, 255}));
  }
}

TEST_F(CaptureWindow, FrameWaitAnswersPaintedOnlyAfterAFrame) {
  EXPECT_EQ(capture_after_frame(nullptr, nullptr, 1, {}),
            std::unexpected(std::string("no window to capture")));
  // Not realized yet: no frame clock, so not yet.
  EXPECT_EQ(capture_after_frame(window_, nullptr, 1, {}), false);
  show();
  const auto slot = capture_slot_for(window_);
  // The first ask arms the wait and answers false; the loop then runs until the slot reports the
  // frame. Asking twice afterwards shows that a true answer is not used up.
  EXPECT_EQ(capture_after_frame(window_, nullptr, 7, {}), false);
  while (!slot->poll()) g_main_context_iteration(nullptr, true);
  EXPECT_EQ(capture_after_frame(window_, nullptr, 7, {}), true);
  EXPECT_EQ(capture_after_frame(window_, nullptr, 7, {}), true);
  // A new request waits for the next frame.
  EXPECT_EQ(capture_after_frame(window_, nullptr, 8, {}), false);
  while (!slot->poll()) g_main_context_iteration(nullptr, true);
  EXPECT_EQ(capture_after_frame(window_, nullptr, 8, {}), true);
}

TEST_F(CaptureWindow, DialogsWaitToSettleAndCaptureTheirSheet) {
  show();
  GtkWidget* root = gtk_label_new("root");  // stands for a dialog's root widget
  g_object_ref_sink(root);
  std::optional<SheetView> sheet = SheetView{nullptr, std::nullopt};
  // The lookup reads `sheet` by reference, so assigning to it below moves the dialog from
  // unpresented to recent to settled. A widget other than `root` counts as no dialog.
  const SheetLookup lookup = [&](GtkWidget* w) -> std::optional<SheetView> {
    return w == root ? sheet : std::nullopt;
  };
  EXPECT_EQ(capture_dialog(root, lookup), std::unexpected(std::string("dialog not presented")));
  EXPECT_EQ(capture_after_frame(window_, root, 1, lookup), false);

  // Presented 100 ms ago: not yet, whatever has been painted.
  sheet = SheetView{window_, g_get_monotonic_time() - 100'000};
  EXPECT_EQ(capture_after_frame(window_, root, 2, lookup), false);
  const auto slot = capture_slot_for(window_);
  EXPECT_TRUE(slot->begin(99)) << "the unsettled dialog must not have armed a wait";

  // Settled: the wait is armed on the dialog widget.
  sheet = SheetView{window_, g_get_monotonic_time() - 400'000};
  EXPECT_EQ(capture_after_frame(window_, root, 3, lookup), false);
  while (!slot->poll()) g_main_context_iteration(nullptr, true);
  EXPECT_EQ(capture_after_frame(window_, root, 3, lookup), true);

  // No "sheet" widget inside: the dialog widget itself is captured.
  const auto env = scale_env(nullptr);
  EXPECT_EQ(find_sheet(window_), nullptr);
  const auto png = capture_dialog(root, lookup);
  ASSERT_TRUE(png) << png.error();
  Png image(*png, "capture_dialog.png");
  // The whole window is captured here, which may be larger than the 40-wide box, hence only a
  // lower bound.
  EXPECT_GE(image.width(), 40);
  // Not a dialog: the root widget itself (unallocated here).
  EXPECT_EQ(capture_dialog(root, {}), std::unexpected(std::string("zero-size window")));
  g_object_unref(root);
}

TEST(FindSheet, DepthFirstWithTheWidgetItselfFirst) {
  gtk_init();
  // The test owns only the outer box; appended children belong to their parents and go with the
  // final unref.
  GtkWidget* outer = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  GtkWidget* first = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* nested = gtk_label_new("nested");
  GtkWidget* second = gtk_label_new("second");
  gtk_box_append(GTK_BOX(first), nested);
  gtk_box_append(GTK_BOX(outer), first);
  gtk_box_append(GTK_BOX(outer), second);
  EXPECT_EQ(find_sheet(outer), nullptr);
  // Widgets named "sheet" by CSS, as dialog sheets are.
  GtkWidget* sheet = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "css-name", "sheet", nullptr));
  gtk_box_append(GTK_BOX(first), sheet);
  // The CSS name can be set only at construction, hence g_object_new. This second sheet is nearer
  // the top but comes later, so a breadth-first search would return it instead of the nested one.
  GtkWidget* later = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "css-name", "sheet", nullptr));
  gtk_box_append(GTK_BOX(outer), later);
  EXPECT_EQ(find_sheet(outer), sheet);
  g_object_unref(outer);
}

}  // namespace
}  // namespace lumo::gtk
