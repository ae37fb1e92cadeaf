// The GTK back end's services as the element tree reaches them, under a real application and main
// window: accessibility records read back from GTK's accessibility contexts, scrolling read from
// the scrolled window's adjustments, images decoded, encoded and drawn, and PDF documents written.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accessibility.hpp"
#include "capability.hpp"
#include "controls/controls.hpp"
#include "event_capture.hpp"
#include "images.hpp"
#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/app/window_description.hpp"
#include "lumo/core/draw_list.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/stack.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/shell.hpp"
#include "lumo/core/transition.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/gtk/shell.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pdf_text.hpp"
#include "pixbuf_pixels.hpp"
#include "scrolling.hpp"

namespace lumo::gtk::tree_services_test {
namespace {

// The shell's PDF export at a page size, under the tree's access rule.
core::Status shell_export_pdf(const core::DrawList& commands, core::Size size,
                              core::PdfOutput& output) {
  // The call goes through with_shell, so it uses the shell that SetUp gave to the installed tree.
  // The Status returned by the lambda is passed on unchanged, and the written document comes back
  // through output.
  return core::tree::with_shell([&](core::ShellServices& s) {
    return s.export_pdf(commands, size.width, size.height, output);
  });
}

using core::Cap;
using core::NodeId;
using testing::run_until;
using Bytes = std::vector<std::uint8_t>;

// Content of one fixed size.
class FixedLayout final : public core::Layout {
 public:
  explicit FixedLayout(core::Size size) : size_(size) {}
  // The proposal and the children are ignored, so a row built on this layout is as large as its
  // constructor said, whatever its container offers. The scroll tests compute their expected
  // offsets from that.
  core::Size measure(core::LayoutProxy&, const std::vector<NodeId>&, core::Proposal) override {
    return size_;
  }
  // There is nothing to place: the rows that use this layout have no children.
  void place(core::LayoutProxy&, const std::vector<NodeId>&, core::Rect) override {}

 private:
  core::Size size_;
};

// An application with its main window (AdwApplicationWindow > root GtkFixed) and the element tree
// on the root, with the GTK renderer and shell installed.
class TreeServicesTest : public ::testing::Test {
 protected:
  // The order matters: the libraries are initialised before the first widget, the application is
  // registered before it gets a window, and the host is filled in before the renderer and the
  // shell receive it. An ASSERT that fails here ends SetUp, and GoogleTest then skips the test
  // body.
  void SetUp() override {
    adw_init();
    // The process id keeps test processes that run at the same time from sharing an application
    // id.
    const std::string id = "dev.lumo.TreeServicesTest.p" + std::to_string(::getpid());
    app_ = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
    // Registering emits the startup signal, and GTK wants that to have happened before an
    // application window is added, which the next line does.
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
    main_ = GTK_WINDOW(adw_application_window_new(app_));
    gtk_window_set_default_size(main_, 400, 300);
    root_ = gtk_fixed_new();
    // An AdwApplicationWindow manages its child itself, so the content goes in through its own
    // setter and not through gtk_window_set_child.
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(main_), root_);
    // One host is shared by the renderer, the shell and the fixture. Its application and root
    // widget are set before either of the other two is made from it.
    host_ = register_renderers();
    host_->application = app_;
    host_->root_widget = root_;
    // The tree starts at 400 x 300, the same as the window's default size, so the first layout and
    // the window agree.
    auto tree =
        std::make_unique<core::NodeTree>(make_gtk_renderer(host_), wrap_widget(root_), 400, 300);
    // The shell has to be set before install, which moves the tree away and leaves this pointer
    // null.
    tree->set_shell(make_gtk_shell(host_));
    core::tree::install(std::move(tree));
  }

  // Kept apart from SetUp so that a test can first work on widgets that have not been shown.
  // Presenting a window does not map it at once, so the wait runs until the root is mapped. A
  // failed ASSERT here returns from this helper, not from the test that called it.
  void show() {
    gtk_window_present(main_);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(root_); }));
  }

  // The new node has no parent yet; the caller appends it where it belongs.
  static NodeId node(std::string_view kind, core::Props props) {
    return core::tree::create_node_default_layout(kind, std::move(props), core::LayoutHints{});
  }
  // Gives null for a node without a native widget. The pointer is borrowed, so callers do not
  // release it.
  static GtkWidget* widget_of(NodeId node) {
    std::optional<core::WidgetRef> ref = core::tree::native_widget(node);
    return ref ? gtk_widget_of(*ref) : nullptr;
  }

  GtkApplication* app_ = nullptr;
  GtkWindow* main_ = nullptr;
  GtkWidget* root_ = nullptr;
  // Kept so that a test can build a further renderer or shell on the same host, as the capability
  // test does.
  std::shared_ptr<GtkHost> host_;
};

// GTK's answer for a property or state: null when it holds the expected value, else what it holds.
std::string mismatch(char* actual) {
  // GTK hands over the string, so it is copied and then freed; g_free accepts the null of a match.
  // Returning text instead of a bool makes a failed comparison with "" print the value that GTK
  // really holds.
  std::string out = actual != nullptr ? actual : "";
  g_free(actual);
  return out;
}

// ---- Accessibility

TEST_F(TreeServicesTest, AccessibilityRecordsReachGtkBeforeAndAfterTheWidgetsAreShown) {
  const NodeId root = core::tree::first_root();
  const NodeId refresh = node("lumo.button", core::ButtonProps{.icon_only = true});
  const NodeId chart = node("lumo.canvas", core::DrawList{});
  const NodeId title = node("lumo.label", core::LabelProps{.text = "Watchlist"});
  const NodeId section = node("lumo.label", core::LabelProps{.text = "Indices"});
  const NodeId strip = node("lumo.container", core::ContainerProps{});
  for (NodeId n : {refresh, chart, title, section, strip}) core::tree::append_child(root, n);

  // The element id becomes the widget's name, which is read back below and later identifies the
  // widget in the warning about its role.
  core::tree::set_element_id(refresh, "watchlist.refresh");
  core::tree::set_accessibility(
      refresh, {.label = "Refresh quotes", .description = "Fetches the latest prices"});
  core::tree::set_accessibility(chart, {.label = "Price chart of AAPL",
                                        .value_text = "Up 2.4 percent",
                                        .role = core::AccessibilityRole::Image});
  core::tree::set_accessibility(title,
                                {.role = core::AccessibilityRole::Heading});  // level 0 counts as 1
  // The level and the selected state are given explicitly here, while the title above leaves both
  // out, so the two headings cover the set and the unset case.
  core::tree::set_accessibility(
      section, {.role = core::AccessibilityRole::Heading, .role_level = 3, .selected = 1});
  core::tree::set_accessibility(strip, {.role = core::AccessibilityRole::Group, .hidden = true});
  // Flushes by hand, because the checks that follow read GTK's contexts before any wait has run
  // the main loop.
  core::run_pending_flush();

  GtkWidget* button = widget_of(refresh);
  ASSERT_NE(button, nullptr);
  // This pointer is used again after the window is shown, so the later checks are made on the very
  // same widget.
  auto* a = GTK_ACCESSIBLE(button);
  EXPECT_STREQ(gtk_widget_get_name(button), "watchlist.refresh");
  EXPECT_EQ(gtk_accessible_get_accessible_role(a), GTK_ACCESSIBLE_ROLE_BUTTON);
  EXPECT_EQ(mismatch(gtk_test_accessible_check_property(a, GTK_ACCESSIBLE_PROPERTY_LABEL,
                                                        "Refresh quotes")),
            "");
  EXPECT_EQ(mismatch(gtk_test_accessible_check_property(a, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                                        "Fetches the latest prices")),
            "");

  auto* canvas = GTK_ACCESSIBLE(widget_of(chart));
  EXPECT_EQ(gtk_accessible_get_accessible_role(canvas), GTK_ACCESSIBLE_ROLE_IMG);
  EXPECT_EQ(mismatch(gtk_test_accessible_check_property(canvas, GTK_ACCESSIBLE_PROPERTY_LABEL,
                                                        "Price chart of AAPL")),
            "");
  EXPECT_EQ(mismatch(gtk_test_accessible_check_property(canvas, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT,
                                                        "Up 2.4 percent")),
            "");
  // The chart's record has no description, so the property must be absent and not present with an
  // empty text.
  EXPECT_FALSE(gtk_test_accessible_has_property(canvas, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION));

  auto* heading = GTK_ACCESSIBLE(widget_of(title));
  EXPECT_EQ(gtk_accessible_get_accessible_role(heading), GTK_ACCESSIBLE_ROLE_HEADING);
  EXPECT_EQ(mismatch(gtk_test_accessible_check_property(heading, GTK_ACCESSIBLE_PROPERTY_LEVEL, 1)),
            "");
  // A record that says nothing about selection leaves the state unset, which differs from FALSE.
  // The section label covers the other two values: 1 gives TRUE here, and 0 gives FALSE at the end
  // of the test.
  EXPECT_FALSE(gtk_test_accessible_has_state(heading, GTK_ACCESSIBLE_STATE_SELECTED));
  auto* subheading = GTK_ACCESSIBLE(widget_of(section));
  EXPECT_EQ(
      mismatch(gtk_test_accessible_check_property(subheading, GTK_ACCESSIBLE_PROPERTY_LEVEL, 3)),
      "");
  EXPECT_EQ(
      mismatch(gtk_test_accessible_check_state(subheading, GTK_ACCESSIBLE_STATE_SELECTED, TRUE)),
      "");

  auto* group = GTK_ACCESSIBLE(widget_of(strip));
  EXPECT_EQ(gtk_accessible_get_accessible_role(group), GTK_ACCESSIBLE_ROLE_GROUP);
  EXPECT_EQ(mismatch(gtk_test_accessible_check_state(group, GTK_ACCESSIBLE_STATE_HIDDEN, TRUE)),
            "");

  // Shown: the hidden group stays hidden (GTK marks every widget it maps as shown); texts and
  // states still follow the record; the role is GTK's for good (changing it now would be a
  // critical, which fails this test).
  show();
  EXPECT_TRUE(run_until([&] {
    return mismatch(gtk_test_accessible_check_state(group, GTK_ACCESSIBLE_STATE_HIDDEN, TRUE))
        .empty();
  }));
  // Opened before the records change and still alive during the flush, so a warning from either
  // step is counted.
  log::Capture capture(log::Level::Warn);
  // The record carries both a change that is still possible and one that is not. The checks below
  // expect the new label although the role is refused, so a refusal must not drop the rest of the
  // record.
  core::tree::set_accessibility(
      refresh, {.label = "Refresh all quotes", .role = core::AccessibilityRole::Toggle});
  core::tree::set_accessibility(section, {.selected = 0});
  core::run_pending_flush();
  EXPECT_EQ(gtk_accessible_get_accessible_role(a), GTK_ACCESSIBLE_ROLE_BUTTON);
  // Refused aloud, naming the widget, so that the piece that asked gives the role earlier.
  EXPECT_EQ(capture.count("accessible role 2 refused for the realized widget watchlist.refresh"),
            1u);
  EXPECT_EQ(mismatch(gtk_test_accessible_check_property(a, GTK_ACCESSIBLE_PROPERTY_LABEL,
                                                        "Refresh all quotes")),
            "");
  EXPECT_EQ(
      mismatch(gtk_test_accessible_check_state(subheading, GTK_ACCESSIBLE_STATE_SELECTED, FALSE)),
      "");
}

// Runs without the tree fixture: the record is applied directly to a bare GtkFixed, so what is
// tested is the mapping from role code to GTK role alone.
TEST(AccessibleRoles, EveryRoleCodeBecomesItsGtkRoleOnAWidgetNotYetShown) {
  using enum core::AccessibilityRole;
  struct Case {
    core::AccessibilityRole code;
    GtkAccessibleRole role;
  };
  // The last two rows are the fallbacks: an unset role and the bare number 13, which is cast
  // because no role name in this table stands for it, must both give the generic role.
  const Case cases[] = {
      {Button, GTK_ACCESSIBLE_ROLE_BUTTON},
      {Toggle, GTK_ACCESSIBLE_ROLE_SWITCH},
      {Slider, GTK_ACCESSIBLE_ROLE_SLIDER},
      {TextInput, GTK_ACCESSIBLE_ROLE_TEXT_BOX},
      {Heading, GTK_ACCESSIBLE_ROLE_HEADING},
      {Image, GTK_ACCESSIBLE_ROLE_IMG},
      {Meter, GTK_ACCESSIBLE_ROLE_METER},
      {Group, GTK_ACCESSIBLE_ROLE_GROUP},
      {Tree, GTK_ACCESSIBLE_ROLE_TREE},
      {TreeItem, GTK_ACCESSIBLE_ROLE_TREE_ITEM},
      {Tab, GTK_ACCESSIBLE_ROLE_TAB},
      {TabList, GTK_ACCESSIBLE_ROLE_TAB_LIST},
      {Unset, GTK_ACCESSIBLE_ROLE_GENERIC},
      {static_cast<core::AccessibilityRole>(13), GTK_ACCESSIBLE_ROLE_GENERIC},
  };
  gtk_init();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    // A new widget is floating and gets no parent here. Sinking the reference makes this code the
    // owner, so the unref at the end of the loop destroys it. Each case has a widget of its own,
    // so the fallback rows cannot pick up a role that an earlier row left behind.
    GtkWidget* fixed = g_object_ref_sink(gtk_fixed_new());
    apply_accessible_record(fixed, {.role = c.code});
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(fixed)), c.role);
    g_object_unref(fixed);
  }
}

// ---- Scrolling

// A vertical scroll view filling the root over a stack of twenty rows, each 100 high.
class ScrollTest : public TreeServicesTest {
 protected:
  // Builds on the base SetUp, which has to come first because the nodes are created in the tree it
  // installs. The nodes are laid out before the window is shown, and the adjustment is read after
  // that.
  void SetUp() override {
    TreeServicesTest::SetUp();
    // Filling both directions gives the scroll view the size of the root. Its page then follows
    // the window's height and not the 2000 of its content.
    core::LayoutHints fill;
    fill.fill_width = true;
    fill.fill_height = true;
    scroll_ = core::tree::create_node(
        "lumo.scroll", core::ScrollProps{core::ScrollAxis::Vertical},
        std::make_shared<core::ScrollLayout>(core::ScrollAxis::Vertical), fill, true);
    core::tree::append_child(core::tree::first_root(), scroll_);
    // The stack puts the rows one below another with a spacing of 0, so the content is exactly 20
    // x 100 = 2000 high.
    const NodeId stack =
        core::tree::create_node("lumo.container", core::ContainerProps{},
                                std::make_shared<core::StackLayout>(0, core::StackAlignment::Start,
                                                                    core::StackAxis::Vertical),
                                core::LayoutHints{}, false);
    core::tree::append_child(scroll_, stack);
    for (int i = 0; i < 20; ++i) {
      rows_.push_back(core::tree::create_node("lumo.layout", {},
                                              std::make_shared<FixedLayout>(core::Size{300, 100}),
                                              core::LayoutHints{}, false));
      core::tree::append_child(stack, rows_.back());
    }
    core::tree::relayout();
    show();
    // The adjustment belongs to the scrolled window, and the fixture holds no reference of its
    // own. It stays valid for as long as that widget lives.
    adjustment_ = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget_of(scroll_)));
    // The adjustment gets its bounds when GTK allocates the widgets, which happens in the main
    // loop. Reading the page size before that could give 0 and spoil each offset computed from it.
    ASSERT_TRUE(run_until([&] {
      return gtk_adjustment_get_upper(adjustment_) == 2000 &&
             gtk_adjustment_get_page_size(adjustment_) > 0;
    }));
    // The tests compute with the page size GTK really gave, not with the window's nominal 300.
    page_ = gtk_adjustment_get_page_size(adjustment_);
    // The tests need rows that lie outside the view. With a page under 500, a view that starts at
    // 300 ends before 800, so row 15 at 1500 is certainly below it.
    ASSERT_LT(page_, 500);
  }
  double value() const { return gtk_adjustment_get_value(adjustment_); }

  NodeId scroll_;
  // Row i covers i * 100 up to (i + 1) * 100 in the content; rows_[3] is 300 to 400.
  std::vector<NodeId> rows_;
  GtkAdjustment* adjustment_ = nullptr;
  double page_ = 0;
};

TEST_F(ScrollTest, ScrollToAndRevealMoveTheViewByTheLeastAmount) {
  using core::ScrollTarget;
  // The last argument turns animation off, so the value can be read on the next line without
  // running the main loop. The view now starts at 500, below the whole of row 3.
  ASSERT_TRUE(core::tree::scroll_to(scroll_, ScrollTarget{ScrollTarget::Offset{0, 500}}, false));
  EXPECT_EQ(value(), 500);
  // A row above the view comes in at the top.
  ASSERT_TRUE(core::tree::scroll_reveal(rows_[3]));
  // Row 3 covers 300 to 400 and the view started at 500, so the shortest move puts the row's top
  // at the top of the view.
  EXPECT_EQ(value(), 300);
  // A row below it comes in at the bottom.
  ASSERT_TRUE(core::tree::scroll_reveal(rows_[15]));
  // Row 15 covers 1500 to 1600. Its lower edge meets the view's lower edge when the view starts
  // one page above 1600.
  EXPECT_EQ(value(), 1600 - page_);
  // A row already in view leaves the view where it is.
  ASSERT_TRUE(core::tree::scroll_reveal(rows_[14]));
  // Row 14 covers 1400 to 1500 and the view ends at 1600, so a page of at least 200 already shows
  // it whole.
  EXPECT_EQ(value(), 1600 - page_);
  // The bottom: as far as the adjustment goes.
  ASSERT_TRUE(core::tree::scroll_to(scroll_, ScrollTarget{ScrollTarget::Bottom{}}, false));
  // A GtkAdjustment's value ends at upper minus page size, not at upper, so the bottom of 2000 is
  // 2000 - page_.
  EXPECT_EQ(value(), 2000 - page_);
  ASSERT_TRUE(core::tree::scroll_to(scroll_, ScrollTarget{ScrollTarget::Top{}}, false));
  EXPECT_EQ(value(), 0);
}

// The layout has asked for a taller content, which GTK allocates on its next frame: a jump to the
// new bottom is cut short by the old bounds at first and completed when the bounds grow.
TEST_F(ScrollTest, AJumpPastTheBoundsNotYetGrownEndsWhereItWasAimed) {
  using core::ScrollTarget;
  // The stack's id was local to SetUp, so it is found again as the parent of a row.
  const NodeId stack = *core::tree::parent_of(rows_[0]);
  for (int i = 0; i < 10; ++i) {
    const NodeId row = core::tree::create_node("lumo.layout", {},
                                               std::make_shared<FixedLayout>(core::Size{300, 100}),
                                               core::LayoutHints{}, false);
    core::tree::append_child(stack, row);
  }
  core::tree::relayout();
  // This is the condition the test rests on. The layout already counts 30 rows, but the adjustment
  // still ends at 2000. Running the main loop before the jump could let the bounds grow, and then
  // nothing would be cut short.
  ASSERT_EQ(gtk_adjustment_get_upper(adjustment_), 2000);  // not allocated yet
  ASSERT_TRUE(core::tree::scroll_to(scroll_, ScrollTarget{ScrollTarget::Bottom{}}, false));
  EXPECT_EQ(value(), 2000 - page_);
  // The ten added rows make the content 3000 high. No second scroll_to is made, so the view gets
  // here because the first jump's aim was remembered.
  EXPECT_TRUE(run_until([&] { return value() == 3000 - page_; }));

  // A jump the user's own scroll overtakes is forgotten: growing again moves nothing.
  ASSERT_TRUE(core::tree::scroll_to(scroll_, ScrollTarget{ScrollTarget::Offset{0, 5000}}, false));
  // Setting the adjustment directly goes past the tree's scroll_to, which is how a scroll by the
  // user looks to the code that remembers the aim.
  gtk_adjustment_set_value(adjustment_, 100);
  // With an upper of 6000 and a page under 500, an offset of 5000 could be reached. An aim that
  // was still remembered would therefore move the view away from 100.
  gtk_adjustment_set_upper(adjustment_, 6000);
  EXPECT_EQ(value(), 100);
}

// Two animated scrolls overlap on one adjustment. The second must take over from wherever the
// first has brought the view, and just one animation may decide the final value.
TEST_F(ScrollTest, AnAnimatedScrollGlidesToTheSameValueAndANewerOneReplacesIt) {
  using core::ScrollTarget;
  ASSERT_TRUE(core::tree::scroll_to(scroll_, ScrollTarget{ScrollTarget::Bottom{}}, true));
  // Read before the main loop runs again, so a scroll that jumped instead of gliding would already
  // be at the bottom and fail here.
  EXPECT_LT(value(), 2000 - page_);  // not there at once
  EXPECT_TRUE(scroll_animation_running(adjustment_));
  // Waits until the first glide has visibly moved the view, so that the second scroll meets a
  // glide that has begun and not one merely requested.
  ASSERT_TRUE(run_until([&] { return value() > 0; }));
  // A newer scroll takes over: the view ends at its value, not at the bottom.
  ASSERT_TRUE(core::tree::scroll_to(scroll_, ScrollTarget{ScrollTarget::Offset{0, 700}}, true));
  ASSERT_TRUE(run_until([&] { return !scroll_animation_running(adjustment_); }));
  // The comparison is exact: the last step of the glide has to land on the target itself, not near
  // it.
  EXPECT_EQ(value(), 700);
}

TEST(RevealValue, FarEdgeInWithoutHidingTheNearEdge) {
  struct Case {
    // The item begins at start and is extent long, value is where the view begins now, and page is
    // how much it shows. Expected is where the view should begin afterwards.
    double start, extent, value, page, expected;
  };
  // Worked out: an item at 400 that is 50 long ends at 450, and 450 - 300 gives 150. An item at
  // 400 that is 500 long ends at 900, which would give 600 and hide its beginning, so the result
  // stops at 400. The last unit of 2000 gives 2000 - 253 = 1747.
  const Case cases[] = {
      {100, 50, 0, 300, 0},      // already shown
      {400, 50, 0, 300, 150},    // below: bottom aligned
      {100, 50, 200, 300, 100},  // above: top aligned
      {400, 500, 0, 300, 400},   // taller than the page: its top
      {0, 1, 1747, 253, 0},      // the top of the content
      {1999, 1, 0, 253, 1747},   // the last unit of 2000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(reveal_value(c.start, c.extent, c.value, c.page), c.expected);
  }
}

// ---- Images and PDF

Bytes png_of(int w, int h, guint32 rgba) {
  // The colour is written as 0xRRGGBBAA, so 0xff0000ff is opaque red. The check is an EXPECT
  // because an ASSERT cannot be used in a function that returns a value.
  Bytes out = testing::one_colour_png(w, h, rgba);
  EXPECT_FALSE(out.empty());
  return out;
}

// Reads bytes back with GdkPixbuf itself and not with the shell's decoder, so an encoder's output
// is judged independently. The caller owns the reference returned, which is null when no image
// came out.
GdkPixbuf* decode(const Bytes& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  EXPECT_TRUE(gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr));
  // Closing tells the loader that no more data follows, which completes the image. It also has to
  // happen before the loader is released.
  EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns the pixbuf it hands out, so a reference is taken before the loader is released
  // on the next line.
  if (p != nullptr) g_object_ref(p);
  g_object_unref(loader);
  return p;
}

// One pixel of a drawn target as 0xAARRGGBB (premultiplied, native-endian words).
std::uint32_t word_at(const core::DrawTarget& t, int x, int y) {
  std::uint32_t word = 0;
  // The stride is the length of a row in bytes and may exceed width * 4, so the row offset uses
  // it. In a target 80 wide, pixel (79, 39) starts at 39 * stride + 316. Copying with memcpy
  // avoids reading a word through a byte pointer that may not be aligned for it.
  std::memcpy(&word, t.pixels.data() + static_cast<std::size_t>(y) * t.stride + x * 4, 4);
  return word;
}

TEST_F(TreeServicesTest, ImagesDecodeEncodeAndDrawThroughTheTree) {
  // Width and height differ, so an exchange of the two at any later step would show up in the
  // checks.
  std::shared_ptr<core::NativeImage> image = core::tree::with_shell(
      [&](core::ShellServices& s) { return s.image_from_bytes(png_of(40, 20, 0xff0000ff)); });
  ASSERT_NE(image, nullptr);
  const core::ImageRecord record =
      core::tree::with_shell([&](core::ShellServices& s) { return s.image_info(*image); });
  // State 0 is what a handle with a decoded image reports. The end of this test meets state 2, for
  // a handle that has been released.
  EXPECT_EQ(record.state, 0);
  EXPECT_EQ(record.info, (core::ImageInfo{40, 20, 1, ImageFormat::Png, true}));

  struct Encoding {
    ImageFormat format;
    ImageFormat written;  // Unknown: nothing written
  };
  // Four formats must come back as themselves. For WebP and GIF the encoder must answer with no
  // bytes, rather than with an image in some other format.
  for (const Encoding& e : {Encoding{ImageFormat::Png, ImageFormat::Png},
                            Encoding{ImageFormat::Jpeg, ImageFormat::Jpeg},
                            Encoding{ImageFormat::Bmp, ImageFormat::Bmp},
                            Encoding{ImageFormat::Tiff, ImageFormat::Tiff},
                            Encoding{ImageFormat::WebP, ImageFormat::Unknown},
                            Encoding{ImageFormat::Gif, ImageFormat::Unknown}}) {
    SCOPED_TRACE(static_cast<int>(e.format));
    const Bytes bytes = core::tree::with_shell(
        [&](core::ShellServices& s) { return s.encode_image(*image, e.format, 90); });
    if (e.written == ImageFormat::Unknown) {
      EXPECT_TRUE(bytes.empty());
      continue;
    }
    EXPECT_EQ(sniff_image_format(bytes), e.written);
    GdkPixbuf* back = decode(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(back), 40);
    EXPECT_EQ(gdk_pixbuf_get_height(back), 20);
    // Takes the pixel in row 10, column 20, counting three bytes a pixel. If the decoded image has
    // an alpha channel, byte 60 is the red of column 15 instead, which reads the same in an image
    // of one colour.
    const guchar* p = gdk_pixbuf_get_pixels(back) + 10 * gdk_pixbuf_get_rowstride(back) + 20 * 3;
    // The bounds leave room for JPEG, which is lossy and may not return exactly 255 and 0.
    EXPECT_GT(p[0], 240);
    EXPECT_LT(p[1], 16);
    g_object_unref(back);
  }

  // Drawn into a target twice its size, then at its own size.
  core::DrawTarget target{.width = 80, .height = 40};
  core::tree::with_shell(
      [&](core::ShellServices& s) { return s.image_to_surface(*image, target); });
  ASSERT_EQ(target.width, 80);
  ASSERT_EQ(target.height, 40);
  // A row of 80 pixels needs 80 * 4 = 320 bytes. More is allowed, since rows may be padded, so the
  // size check after this uses the stride that was reported.
  ASSERT_GE(target.stride, 320);
  ASSERT_EQ(target.pixels.size(), static_cast<std::size_t>(target.stride) * 40);
  // Two opposite corners are read. Exact opaque red in both means the enlarged picture reaches the
  // edges and does not fade into an empty background there. The source's 0xff0000ff reads as
  // 0xffff0000 here because alpha comes first.
  EXPECT_EQ(word_at(target, 0, 0), 0xffff0000u);
  EXPECT_EQ(word_at(target, 79, 39), 0xffff0000u);
  core::DrawTarget own;
  core::tree::with_shell([&](core::ShellServices& s) { return s.image_to_surface(*image, own); });
  EXPECT_EQ(own.width, 40);
  EXPECT_EQ(own.height, 20);

  // Released by its key, the handle holds nothing.
  core::tree::with_shell([&](core::ShellServices& s) { return s.release_image(image->key); });
  EXPECT_EQ(
      core::tree::with_shell([&](core::ShellServices& s) { return s.image_info(*image); }).state,
      2);
  EXPECT_TRUE(core::tree::with_shell([&](core::ShellServices& s) {
                return s.encode_image(*image, ImageFormat::Png, 90);
              }).empty());
  core::DrawTarget after{.width = 10, .height = 10};
  core::tree::with_shell([&](core::ShellServices& s) { return s.image_to_surface(*image, after); });
  // The 10 x 10 that was asked for is reset to an empty target, so a caller can tell from the
  // width that nothing was drawn.
  EXPECT_EQ(after.width, 0);
  EXPECT_TRUE(after.pixels.empty());
}

TEST_F(TreeServicesTest, OutsideBytesThatAreNotAnImageOrDeclareTooManyPixelsGiveNoImage) {
  Bytes bomb = png_of(1, 1, 0xffffffff);  // then changed in place
  // The IHDR chunk declares 100000 x 100000 pixels; the decoder must never see it.
  for (std::size_t at : {16u, 20u}) {
    bomb[at] = 0x00;
    bomb[at + 1] = 0x01;
    bomb[at + 2] = 0x86;
    bomb[at + 3] = 0xa0;
  }
  // Twenty bytes end right after the width, so the header breaks off before the height and the
  // declared size cannot be read in full.
  const Bytes truncated(bomb.begin(), bomb.begin() + 20);
  const Bytes text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  for (const Bytes& bytes : {bomb, truncated, text}) {
    EXPECT_EQ(
        core::tree::with_shell([&](core::ShellServices& s) { return s.image_from_bytes(bytes); }),
        nullptr);
  }
  // Another handle type (or another back end's image) is not taken for one of these.
  struct Foreign final : core::NativeImage {};
  // The type shares just the base class with the back end's own images. It must be answered with
  // the same state as a released handle, rather than be read as a type it is not.
  Foreign foreign;
  EXPECT_EQ(
      core::tree::with_shell([&](core::ShellServices& s) { return s.image_info(foreign); }).state,
      2);
}

core::DrawList red_square(double size) {
  core::DrawList list;
  // The square starts at the origin and has one solid, opaque fill, which is enough content for an
  // export without affecting the page size.
  list.push(core::DrawCommand::Fill{core::Shape::Rect{0, 0, size, size},
                                    core::Paint{core::Paint::Solid{{1, 0, 0, 1}}}});
  return list;
}

TEST_F(TreeServicesTest, PdfExportWritesADocumentOfThePageSizeAsked) {
  ::lumo::testing::TempDir dir("pdf");
  core::PdfOutput output{
      .title = "Watchlist", .author = "Tickora", .path = (dir / "watchlist.pdf").string()};
  const core::Status written = shell_export_pdf(red_square(100), core::Size{595, 842}, output);
  // Ends the test here on failure, since the checks that follow read the file this export should
  // have written.
  ASSERT_TRUE(written) << written.error();
  const std::string file = dir.read("watchlist.pdf");
  EXPECT_TRUE(file.starts_with("%PDF-"));
  // One export serves both ways out: the file at the path and the bytes handed back must be
  // identical.
  EXPECT_EQ(file, std::string(output.bytes.begin(), output.bytes.end()));
  const testing::PdfShape shape = testing::read_pdf(output.bytes);
  EXPECT_EQ(shape.count, 1);
  // The page box starts at the origin and carries the size that was passed in, with width and
  // height in that order.
  EXPECT_EQ(shape.boxes, std::vector<std::string>{"0 0 595 842"});
  // PDF writes literal strings in parentheses. The title is searched for in the inflated text
  // because it may lie in a compressed part of the file.
  EXPECT_NE(testing::inflated_pdf_text(file).find("(Watchlist)"), std::string::npos);

  // Refusals leave no file behind.
  struct Refusal {
    const char* name;
    core::Size size;
    std::filesystem::path path;
  };
  // The three cases fail for different reasons. NaN needs a case of its own because every ordered
  // comparison with it is false, so a test such as height <= 0 would not catch it. The missing
  // folder has a valid size, so there it is the writing that cannot succeed.
  for (const Refusal& r : {Refusal{"no width", {0, 842}, dir / "empty.pdf"},
                           Refusal{"NaN height", {595, std::nan("")}, dir / "nan.pdf"},
                           Refusal{"missing folder", {595, 842}, dir / "absent" / "x.pdf"}}) {
    SCOPED_TRACE(r.name);
    core::PdfOutput refused{.path = r.path.string()};
    const core::Status status = shell_export_pdf(red_square(10), r.size, refused);
    EXPECT_FALSE(status);
    EXPECT_FALSE(std::filesystem::exists(r.path));
    // The bytes must stay empty even when the size was valid and only the path failed, so a caller
    // cannot mistake a refused export for a finished one.
    EXPECT_TRUE(refused.bytes.empty());
  }
}

// ---- The capability table against the services

// Each capability the back end answers as supported, shown to work: a call through the tree (or
// the back end's own services) whose effect GTK reports. Capabilities whose work needs a fixture
// of its own are shown by the named tests of this suite instead; a supported capability in neither
// list fails, so the table cannot claim a feature nobody has seen working.
TEST_F(TreeServicesTest, EveryCapabilityAnsweredSupportedWorks) {
  // The window is mapped first, because probes such as the snapshot and the opacity animation wait
  // for effects that need a window on screen.
  show();
  const NodeId root = core::tree::first_root();
  // Creates a node, attaches it to the root and returns its widget. The pointer is borrowed from
  // the tree, so the probes do not release it.
  auto made = [&](std::string_view kind, core::Props props) {
    const NodeId n = node(kind, std::move(props));
    core::tree::append_child(root, n);
    return widget_of(n);
  };
  // A second renderer and shell on the same host, for the probes that call a service directly
  // instead of through the tree. The tree keeps its own pair.
  std::unique_ptr<core::RendererServices> renderer = make_gtk_renderer(host_);
  std::unique_ptr<core::ShellServices> shell = make_gtk_shell(host_);
  const Bytes png = png_of(8, 8, 0x00ff00ff);

  // The probes are stored here and run by the loop at the end, and only for capabilities answered
  // as supported. They capture by reference, so the locals above have to outlive that loop. An
  // ASSERT that fails inside a probe leaves that probe alone, and the loop goes on to the next
  // capability.
  std::map<Cap, std::function<void()>> probes;
  probes[Cap::SearchField] = [&] {
    EXPECT_TRUE(GTK_IS_SEARCH_ENTRY(made("lumo.piece.searchfield", SearchProps{})));
  };
  probes[Cap::ComboBox] = [&] {
    EXPECT_TRUE(GTK_IS_COMBO_BOX(made("lumo.piece.combobox", ComboProps{.items = {"AAPL"}})));
  };
  probes[Cap::Stepper] = [&] {
    EXPECT_TRUE(GTK_IS_SPIN_BUTTON(made("lumo.piece.stepper", StepperProps{.max = 10})));
  };
  probes[Cap::DateTimePicker] = [&] {
    EXPECT_TRUE(GTK_IS_MENU_BUTTON(made("lumo.piece.datepicker", DateProps{})));
    // The type of the time picker's widget is left open; the probe just rules out a plain label.
    EXPECT_FALSE(GTK_IS_LABEL(made("lumo.piece.timepicker", TimeProps{})));
  };
  probes[Cap::ColorPicker] = [&] {
    EXPECT_TRUE(GTK_IS_COLOR_DIALOG_BUTTON(made("lumo.piece.colorpicker", ColorProps{})));
  };
  probes[Cap::BaselineAlignment] = [&] {
    // This label is made by the renderer directly and belongs to no node. The baseline is asked
    // for at a size of 200 x 30, so no layout has to run first.
    const core::WidgetRef label =
        renderer->create_widget("lumo.label", core::LabelProps{.text = "Baseline"}, 1);
    const std::optional<double> baseline = renderer->widget_baseline(label, "lumo.label", 200, 30);
    ASSERT_TRUE(baseline);
    EXPECT_GT(*baseline, 0);
  };
  probes[Cap::TextRuns] = [&] {
    GtkWidget* label = made(
        "lumo.label",
        core::LabelProps{.text = "Up 2.4%", .runs = {{.start = 0, .end = 2, .underline = true}}});
    ASSERT_TRUE(GTK_IS_LABEL(label));
    // The attribute list belongs to the label's layout and is not released here. The iterator made
    // from it belongs to the probe, which destroys it at the end.
    PangoAttrList* attributes = pango_layout_get_attributes(gtk_label_get_layout(GTK_LABEL(label)));
    ASSERT_NE(attributes, nullptr);
    // The run's first two characters are underlined, the rest of the text is not.
    PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
    // Reads the underline at the iterator's present range. A range without the attribute gives
    // null, which counts as not underlined.
    auto underline = [&] {
      const auto* attr =
          reinterpret_cast<PangoAttrInt*>(pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE));
      return attr != nullptr ? attr->value : PANGO_UNDERLINE_NONE;
    };
    EXPECT_NE(underline(), PANGO_UNDERLINE_NONE);
    // The iterator moves by ranges of equal attributes, not by characters. The run covers 0 up to
    // but not including 2, the word "Up", so the next range begins at the space after it.
    pango_attr_iterator_next(it);
    EXPECT_EQ(underline(), PANGO_UNDERLINE_NONE);
    pango_attr_iterator_destroy(it);
  };
  probes[Cap::TextLinks] = [&] {
    // The word "terms" starts at index 9 and ends before 14, the length of the text.
    GtkWidget* label = made(
        "lumo.label",
        core::LabelProps{.text = "Read the terms",
                         .runs = {{.link = "https://example.org/terms", .start = 9, .end = 14}}});
    ASSERT_TRUE(GTK_IS_LABEL(label));
    // The label's source string is searched, since it keeps the link markup; gtk_label_get_text
    // would return the visible words without the address.
    EXPECT_NE(std::string(gtk_label_get_label(GTK_LABEL(label))).find("https://example.org/terms"),
              std::string::npos);
  };
  probes[Cap::Snapshot] = [&] {
    ASSERT_TRUE(run_until([] {
      return core::tree::capture_window(std::nullopt, false).kind ==
             core::DeferredCapture::Kind::Started;
    }));
    const core::CaptureResult capture = core::tree::capture_content();
    ASSERT_TRUE(capture) << capture.error();
    EXPECT_EQ(sniff_image_format(*capture), ImageFormat::Png);
  };
  probes[Cap::Appearance] = [&] {
    AdwStyleManager* style = adw_style_manager_get_default();
    core::tree::set_appearance(core::Appearance::Dark);
    EXPECT_EQ(adw_style_manager_get_color_scheme(style), ADW_COLOR_SCHEME_FORCE_DARK);
    // The style manager is one object for the whole process, so going back to System also keeps
    // the dark scheme from reaching the probes that run later.
    core::tree::set_appearance(core::Appearance::System);
    EXPECT_EQ(adw_style_manager_get_color_scheme(style), ADW_COLOR_SCHEME_DEFAULT);
  };
  probes[Cap::Animation] = [&] {
    GtkWidget* fading = made("lumo.container", core::ContainerProps{});
    // Long enough that a frame lands inside it even on a loaded machine.
    core::TransitionRef transition =
        std::make_shared<const core::Transition>(core::Transition{.duration_ms = 3000});
    renderer->animate_widget_opacity(wrap_widget(fading), transition, 0.2);
    // A value strictly between the target 0.2 and the initial 1 shows that the opacity passes
    // through steps. A direct jump to 0.2 would fail here, although the final check alone would
    // accept it.
    ASSERT_TRUE(run_until([&] {
      const double o = gtk_widget_get_opacity(fading);
      return o > 0.2 && o < 1;
    }));
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_opacity(fading) == 0.2; }));
  };
  probes[Cap::TextEditable] = [&] {
    EXPECT_TRUE(GTK_IS_EDITABLE(made("lumo.text_field", core::TextFieldProps{})));
  };
  probes[Cap::MultiWindow] = [&] {
    // The title is distinct because the window is looked up by it in the application's list; the
    // outcome of open_window is not used to reach the window.
    core::WindowSpec spec;
    spec.title = "Second";
    spec.width = 200;
    spec.height = 100;
    EXPECT_EQ(core::tree::open_window(spec, core::WindowPresentation::Window).outcome,
              core::OpenOutcome::Opened);
    bool found = false;
    // The list belongs to the application and is not freed. A window may have no title, and
    // building a string_view from null is undefined, so null is tested first.
    for (GList* l = gtk_application_get_windows(app_); l != nullptr; l = l->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
      found = found || (title != nullptr && std::string_view(title) == "Second");
    }
    EXPECT_TRUE(found);
  };
  probes[Cap::FramelessWindow] = [&] {
    core::WindowSpec spec;
    spec.title = "Frameless";
    spec.width = 200;
    spec.height = 100;
    spec.decorated = false;
    // An ASSERT, because without an opened window the search below would have nothing to find.
    ASSERT_EQ(core::tree::open_window(spec, core::WindowPresentation::Window).outcome,
              core::OpenOutcome::Opened);
    GtkWindow* frameless = nullptr;
    for (GList* l = gtk_application_get_windows(app_); l != nullptr; l = l->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
      if (title != nullptr && std::string_view(title) == "Frameless")
        frameless = GTK_WINDOW(l->data);
    }
    ASSERT_NE(frameless, nullptr);
    EXPECT_FALSE(gtk_window_get_decorated(frameless));
  };
  probes[Cap::OverlayTitleBar] = [&] {
    core::WindowSpec spec;
    spec.title = "Overlaid";
    spec.title_bar_mode = core::TitleBarMode::Overlay;
    ASSERT_EQ(core::tree::open_window(spec, core::WindowPresentation::Window).outcome,
              core::OpenOutcome::Opened);
    GtkWindow* overlaid = nullptr;
    for (GList* l = gtk_application_get_windows(app_); l != nullptr; l = l->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
      if (title != nullptr && std::string_view(title) == "Overlaid") overlaid = GTK_WINDOW(l->data);
    }
    // Checked before the cast below, which needs a real window.
    ASSERT_NE(overlaid, nullptr);
    // The window buttons lie over the content instead of a header bar above it.
    EXPECT_TRUE(
        GTK_IS_OVERLAY(adw_application_window_get_content(ADW_APPLICATION_WINDOW(overlaid))));
  };
  probes[Cap::Cursor] = [&] {
    GtkWidget* area = made("lumo.container", core::ContainerProps{});
    // A named cursor is given together with the Default shape, and the check expects the name to
    // win.
    renderer->set_widget_cursor(wrap_widget(area),
                                core::Cursor{core::CursorShape::Default, "crosshair"});
    GdkCursor* cursor = gtk_widget_get_cursor(area);
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(gdk_cursor_get_name(cursor), "crosshair");
  };
  probes[Cap::FontList] = [&] { EXPECT_FALSE(shell->font_families().empty()); };
  probes[Cap::ReduceMotion] = [&] {
    GtkSettings* settings = gtk_settings_get_default();
    // GTK's setting has the opposite sense: animations off means that motion is reduced. Both
    // directions are tried, and the probe ends with animations on, so probes that run after it
    // still find them enabled.
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    EXPECT_EQ(core::tree::try_reduce_motion(), true);
    g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
    EXPECT_EQ(core::tree::try_reduce_motion(), false);
  };
  probes[Cap::ImageDecode] = [&] {
    EXPECT_NE(
        core::tree::with_shell([&](core::ShellServices& s) { return s.image_from_bytes(png); }),
        nullptr);
  };
  probes[Cap::ImageEncode] = [&] {
    std::shared_ptr<core::NativeImage> image =
        core::tree::with_shell([&](core::ShellServices& s) { return s.image_from_bytes(png); });
    ASSERT_NE(image, nullptr);
    // The back end's own list of formats drives the loop, so a format it adds later is tested
    // without a change here. Each one must yield bytes recognised as that same format.
    for (ImageFormat format : core::tree::with_shell(
             [&](core::ShellServices& s) { return s.encodable_image_formats(); })) {
      SCOPED_TRACE(static_cast<int>(format));
      EXPECT_EQ(sniff_image_format(core::tree::with_shell(
                    [&](core::ShellServices& s) { return s.encode_image(*image, format, 80); })),
                format);
    }
  };
  probes[Cap::CanvasBitmap] = [&] {
    std::shared_ptr<core::NativeImage> image =
        core::tree::with_shell([&](core::ShellServices& s) { return s.image_from_bytes(png); });
    ASSERT_NE(image, nullptr);
    // No size is asked for, so the target takes the image's own 8 x 8. The source colour
    // 0x00ff00ff is opaque green with alpha last, which reads as 0xff00ff00 with alpha first.
    core::DrawTarget target;
    core::tree::with_shell(
        [&](core::ShellServices& s) { return s.image_to_surface(*image, target); });
    ASSERT_EQ(target.width, 8);
    EXPECT_EQ(word_at(target, 4, 4), 0xff00ff00u);
  };
  probes[Cap::CanvasPdf] = [&] {
    // No path is given, so this also shows that a document can be had as bytes alone.
    core::PdfOutput output;
    ASSERT_TRUE(shell_export_pdf(red_square(10), core::Size{100, 100}, output));
    EXPECT_TRUE(std::string(output.bytes.begin(), output.bytes.end()).starts_with("%PDF-"));
  };
  probes[Cap::Announce] = [&] {
    EXPECT_TRUE(announce_on(GTK_WIDGET(main_), "Quotes refreshed", 0));
  };
  probes[Cap::TransparentWindow] = [&] {
    GdkDisplay* display = gdk_display_get_default();
    // Both are required: an RGBA display gives windows an alpha channel, and a compositor is what
    // blends them with whatever lies behind.
    EXPECT_TRUE(gdk_display_is_composited(display) && gdk_display_is_rgba(display));
  };
  probes[Cap::Monitors] = [&] {
    const std::vector<core::MonitorRecord> monitors = core::tree::monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_GT(monitors[0].geometry.width, 0);
  };

  // Shown by other tests of this suite, which need fixtures of their own.
  const std::map<Cap, std::string_view> shown_elsewhere = {
      {Cap::PullRefresh, "NavTest.SidebarToggleAndPullToRefreshEntryPoints"},
      {Cap::PullRefreshGesture, "NavTest.SidebarToggleAndPullToRefreshEntryPoints"},
      {Cap::ListRecycling, "ListTest.HundredThousandRowsBindOnlyTheVisibleOnes"},
      {Cap::ListReorder, "ReorderTest.DroppingARowMovesItAndRebindsTheRows"},
      {Cap::ListItem, "RowMenuTest.ListItemRowShowsItsTextsAndCheckMark"},
      {Cap::Tree, "TreeTest.SelectionAndExpansionFromCodeAreSilentAndTheUsersAreReported"},
      {Cap::NavSplit, "NavScreenTest.SidebarShowsItsColumnLeftOfTheContent"},
      {Cap::NavTabs, "NavScreenTest.TabsShowTheirTitlesAboveTheSelectedPage"},
      {Cap::NavContentList, "NavScreenTest.NavMenuShowsSectionsRowsAndBadges"},
      {Cap::AppMenu, "ShellTest.MenuBarReachesTheMainWindowAndWindowsOpenedLater"},
      {Cap::Dialogs, "ShellTest.AlertShowsOverTheMainWindowAndItsAnswerComesBack"},
      {Cap::FileDialogs, "GtkDialogs.CancelledFileChooserAnswersOnceDismissed"},
      {Cap::FolderDialog, "GtkDialogs.CancelledFileChooserAnswersOnceDismissed"},
      {Cap::Cover, "CoverTest.PresentedOverTheWindowAndDismissedOnce"},
      {Cap::AppBadgeCount, "Launcher.SendsTheMergedRecordAndReconnects"},
      {Cap::AppProgress, "Launcher.SendsTheMergedRecordAndReconnects"},
      {Cap::Toolbar, "ShellTest.ToolbarItemsReachTheHeaderBarOfTheirWindow"},
      {Cap::ToolbarSearch, "GtkHeaderBar.InsertionFollowsPositionsClampedPerSide"},
      {Cap::Inspector, "PaneTest.InspectorKeepsItsWidthAndReportsPaneSizes"},
      {Cap::Split, "PaneTest.SplitPlacesItsDividerOnceAndReportsOnlyUserMoves"},
      {Cap::WindowGeometry,
       "ShellTest.WindowOpensMappedWithTitleAndSizeAndGoesWhenClosedOrItsRootRemoved"},
      {Cap::DragRegion, "RealInputWindowFrame.DraggingARegionMovesItsWindow"},
      // Drags between nodes of the tree (lumo-pieces' window tests); the transfer format, offers
      // to other applications and their drops: TransferCodec, TransferDrag, TransferDrop.
      {Cap::DragDrop, "RealInputDragDrop.ANodeDragsItsItemsOntoAnother"},
      {Cap::DragExternalImport, "TransferDrop.ForeignBytesAndAcceptAnswers"},
      {Cap::DragExternalExport, "TransferDrag.PrepareOffersEncodingThenFirstItemTypes"},
      {Cap::DragMultipleItems, "RealInputDragDrop.ANodeDragsItsItemsOntoAnother"},
      {Cap::DragFileReferences, "TransferCodec.RoundTripsItemsAndRepresentations"},
      {Cap::DragDeferredReceipt, "RealInputDragDrop.ANodeDragsItsItemsOntoAnother"},
      {Cap::StatusItem, "ToolkitCapability.StatusItemFollowsTheWatcherNameOnTheBus"},
      {Cap::ListSections, "ListTest.PinnedHeaderSlidesUpUnderTheNextHeader"},
      // The navigation piece re-presents itself by rebuilding its host (lumo-pieces' window tests).
      {Cap::NavTabsAdaptive, "NavWindow.EachPresentationAtTheSizeThatChoosesItInLightAndDark"},
      {Cap::NavRepresent, "RealInputNavWindow.PicksRowsSwitchesPresentationsAndGoesBack"},
  };

  // Answered by the window shell and the navigation hosts without a test here to show them; they
  // are kept visible so that they are not taken as shown.
  const std::map<Cap, std::string_view> not_shown_here = {
      {Cap::Pager, "Pager"},
      {Cap::NavReorder, "NavReorder"},
      {Cap::TreeSections, "TreeSections"},
      {Cap::WindowStates, "WindowStates"},
      {Cap::WindowFullscreen, "WindowFullscreen"},
      {Cap::WindowGeometry, "WindowGeometry"},
      {Cap::OverlayTitleBar, "OverlayTitleBar"},
  };

  // Walks the capabilities by number, so one newly added to the enumeration is included without
  // being named here. If it is supported, it then needs a probe or an entry in one of the two
  // maps.
  for (std::size_t index = 0; index < core::kCapCount; ++index) {
    const auto id = static_cast<Cap>(index);
    const core::SupportLevel level = core::tree::capability(id);
    // The answer that reaches callers through the tree must be the one in the back end's table.
    // This is compared for unsupported capabilities too, before they are skipped.
    EXPECT_EQ(level, toolkit_capability(id)) << "capability " << index;
    if (level == core::SupportLevel::Unsupported) continue;
    SCOPED_TRACE(lumo::format("capability {} (level {})", index, std::to_underlying(level)));
    // A probe takes precedence over the maps: OverlayTitleBar has a probe and a map entry, and the
    // probe is what runs.
    if (auto probe = probes.find(id); probe != probes.end()) {
      probe->second();
    } else {
      // Only the keys decide here. The test names in the maps are plain text for the reader, so
      // renaming a test means changing its entry by hand.
      EXPECT_TRUE(shown_elsewhere.contains(id) || not_shown_here.contains(id))
          << "supported without anything showing it works";
    }
  }
  // The index one past the last capability must be answered as unsupported, so an unknown number
  // gets a definite reply.
  EXPECT_EQ(core::tree::capability(static_cast<Cap>(core::kCapCount)),
            core::SupportLevel::Unsupported);
}

}  // namespace
}  // namespace lumo::gtk::tree_services_test
