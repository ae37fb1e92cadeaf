// The application shell under a real application and main window: windows and dialogs the tree
// opens, the menu bar, header-bar items, alerts, links, appearance, desktop questions and captures.
// Each case runs in its own process (ctest runs them one by one).
#include "lumo/gtk/shell.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogs/dialogs.hpp"
#include "event_capture.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/app/dialog.hpp"
#include "lumo/core/app/model.hpp"
#include "lumo/core/app/window_description.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/stack.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_access.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/finalized.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "menus/header_bar.hpp"
#include "pixbuf_pixels.hpp"

namespace lumo::gtk {
namespace {

using core::NodeId;
using testing::EventCapture;
using testing::run_until;

// An application with a main window shaped as the running program's (AdwApplicationWindow >
// AdwToolbarView with an AdwHeaderBar > root GtkFixed) and the element tree on its root, with
// the GTK shell installed.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adw_init();
    const std::string id = "dev.lumo.ShellTest.p" + std::to_string(::getpid());
    app_ = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
    main_ = GTK_WINDOW(adw_application_window_new(app_));
    gtk_window_set_default_size(main_, 400, 300);
    gtk_window_set_title(main_, "Main");
    root_ = gtk_fixed_new();
    GtkWidget* view = adw_toolbar_view_new();
    adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(view), adw_header_bar_new());
    adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(view), root_);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(main_), view);

    auto host = std::make_shared<GtkHost>();
    host->application = app_;
    host->root_widget = root_;
    auto tree =
        std::make_unique<core::NodeTree>(make_gtk_renderer(host), wrap_widget(root_), 400, 253);
    tree->set_shell(make_gtk_shell(host));
    core::tree::install(std::move(tree));
    gtk_window_present(main_);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(root_); }));
  }

  // The application's windows other than the main window.
  std::vector<GtkWindow*> other_windows() const {
    std::vector<GtkWindow*> out;
    for (GList* l = gtk_application_get_windows(app_); l != nullptr; l = l->next) {
      if (GTK_WINDOW(l->data) != main_) out.push_back(GTK_WINDOW(l->data));
    }
    return out;
  }

  // A leaf node mounted as the pieces mount one: as large as its widget says. (The tree's
  // default layout measures nothing, so a leaf made with it would be laid out 0 by 0.)
  static core::NodeId leaf(std::string_view kind, core::Props props) {
    return core::tree::create_node(kind, std::move(props), std::make_shared<core::NativeLayout>(),
                                   {}, false);
  }

  static core::WindowSpec spec(std::string title, double width, double height) {
    core::WindowSpec s;
    s.title = std::move(title);
    s.width = width;
    s.height = height;
    return s;
  }

  GtkApplication* app_ = nullptr;
  GtkWindow* main_ = nullptr;
  GtkWidget* root_ = nullptr;
};

GtkWidget* ancestor_of_type(GtkWidget* widget, GType type) {
  for (GtkWidget* w = widget; w != nullptr; w = gtk_widget_get_parent(w)) {
    if (g_type_is_a(G_OBJECT_TYPE(w), type)) return w;
  }
  return nullptr;
}

TEST_F(ShellTest, WindowOpensMappedWithTitleAndSizeAndGoesWhenClosedOrItsRootRemoved) {
  EventCapture events;
  const core::WindowOutcome opened =
      core::tree::open_window(spec("Quote details", 360, 240), core::WindowPresentation::Window);
  ASSERT_EQ(opened.outcome, core::OpenOutcome::Opened);
  ASSERT_TRUE(opened.node);
  ASSERT_EQ(other_windows().size(), 1u);
  GtkWindow* window = other_windows()[0];
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  EXPECT_STREQ(gtk_window_get_title(window), "Quote details");
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_width(GTK_WIDGET(window)) > 0; }));
  // The size on screen: the window's surface (GTK's own width leaves out the frame it draws).
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(gdk_surface_get_width(surface), 360);
  EXPECT_EQ(gdk_surface_get_height(surface), 240);
  GtkWidget* content = shell_surface_of(root_);
  EXPECT_EQ(content, GTK_WIDGET(main_));
  // The content size reaches the window's root node.
  ASSERT_TRUE(run_until([&] {
    for (const auto& [node, payload] : events.events) {
      if (node == opened.node->bits() && payload.get_if<core::ev::WindowResized>()) return true;
    }
    return false;
  }));

  // A default size is the content size: the header bar's height is added for the window.
  core::tree::set_window_default_size(*opened.node, 500, 300.4);
  int width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  EXPECT_EQ(width, 500);
  EXPECT_GT(height, 300);

  // Closing asks the tree to close the window's root, once, for that node.
  const lumo::testing::FinalizeWatch gone(window);
  core::tree::close_window(*opened.node);
  ASSERT_TRUE(lumo::testing::expect_finalized(gone));
  std::size_t close_requests = 0;
  for (const auto& [node, payload] : events.events) {
    if (payload.get_if<core::ev::CloseRequested>()) {
      EXPECT_EQ(node, opened.node->bits());
      ++close_requests;
    }
  }
  EXPECT_EQ(close_requests, 1u);
  core::tree::close_window_root(*opened.node);

  // A window whose root node the tree removes without a close goes with it.
  const core::WindowOutcome second =
      core::tree::open_window(spec("Second", 300, 200), core::WindowPresentation::Window);
  ASSERT_EQ(other_windows().size(), 1u);
  const lumo::testing::FinalizeWatch second_gone(other_windows()[0]);
  core::tree::close_window_root(*second.node);
  core::tree::relayout();  // the layout pass lets go of removed widgets
  ASSERT_TRUE(lumo::testing::expect_finalized(second_gone));
  EXPECT_TRUE(other_windows().empty());
}

// The tree's window requests reach the window that shows the root: an opened window, or the main
// window for the first root; a window shown as a dialog has no frame of its own to change.
TEST_F(ShellTest, WindowRequestsReachTheWindowThatShowsTheRoot) {
  using Kind = core::WindowRequest::Kind;
  const core::WindowOutcome opened =
      core::tree::open_window(spec("Alerts", 360, 240), core::WindowPresentation::Window);
  ASSERT_EQ(other_windows().size(), 1u);
  GtkWindow* window = other_windows()[0];
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  core::tree::apply_window_request(*opened.node, {.kind = Kind::Closable, .flag = false});
  core::tree::apply_window_request(*opened.node, {.kind = Kind::Resizable, .flag = false});
  core::tree::apply_window_request(*opened.node,
                                   {.kind = Kind::MinimumSize, .size = std::pair{200.0, 100.0}});
  EXPECT_FALSE(gtk_window_get_deletable(window));
  EXPECT_FALSE(gtk_window_get_resizable(window));
  int width = 0, height = 0;
  gtk_widget_get_size_request(GTK_WIDGET(window), &width, &height);
  EXPECT_EQ(width, 200);
  EXPECT_GT(height, 100) << "the header bar's height is added";

  core::tree::apply_window_request(core::tree::first_root(),
                                   {.kind = Kind::Closable, .flag = false});
  EXPECT_FALSE(gtk_window_get_deletable(main_));

  const core::WindowOutcome sheet =
      core::tree::open_window(spec("Sheet", 300, 200), core::WindowPresentation::DialogNow);
  ASSERT_EQ(sheet.outcome, core::OpenOutcome::Opened);
  core::tree::apply_window_request(*sheet.node, {.kind = Kind::Visible, .flag = false});
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(main_)));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
}

// inspect_native answers what GTK shows of a node's widget: texts, values, checked state,
// sensitivity, visibility and the box in the window's content; a node without a widget has no
// answer.
TEST_F(ShellTest, InspectNativeReadsTheWidgetsOfTheTree) {
  const core::NodeId root = core::tree::first_root();
  const auto add = [&](std::string_view kind, core::Props props) {
    const core::NodeId node = leaf(kind, std::move(props));
    core::tree::append_child(root, node);
    return node;
  };
  const core::NodeId label = add("lumo.label", core::LabelProps{.text = "AAPL 189.20"});
  const core::NodeId slider =
      add("lumo.slider", core::SliderProps{.value = 30, .minimum = 10, .maximum = 50});
  const core::NodeId toggle = add("lumo.toggle", core::ToggleProps{.on = true, .enabled = false});
  const core::NodeId picker =
      add("lumo.picker", core::PickerProps{.options = {"1D", "1W", "1M"}, .selected = 1});
  const core::NodeId notes = add("lumo.text_area", core::TextAreaProps{.text = "watch list"});
  const core::NodeId logical =
      core::tree::create_pass_through(std::make_shared<core::NativeLayout>(), {}, false);
  core::tree::append_child(root, logical);
  core::tree::relayout();
  ASSERT_TRUE(run_until([&] {
    const std::optional<core::WidgetInspection> seen = core::tree::inspect_native(label);
    return seen && seen->bounds && seen->bounds->width > 0;
  }));

  const core::WidgetInspection shown = *core::tree::inspect_native(label);
  EXPECT_EQ(shown.text, "AAPL 189.20");
  EXPECT_EQ(shown.visible, true);
  EXPECT_EQ(shown.sensitive, true);
  EXPECT_TRUE(shown.mapped);
  EXPECT_FALSE(shown.checked);
  const core::Rect frame = *core::tree::node_frame(label);
  EXPECT_NEAR(shown.bounds->x, frame.x, 1);
  EXPECT_NEAR(shown.bounds->y, frame.y, 1);

  const core::WidgetInspection scale = *core::tree::inspect_native(slider);
  EXPECT_EQ(scale.value, 30);
  EXPECT_EQ(scale.range_min, 10);
  EXPECT_EQ(scale.range_max, 50);
  EXPECT_FALSE(scale.text);

  const core::WidgetInspection off = *core::tree::inspect_native(toggle);
  EXPECT_EQ(off.checked, true);
  EXPECT_EQ(off.sensitive, false);

  EXPECT_EQ(core::tree::inspect_native(picker)->text, "1W");
  EXPECT_FALSE(core::tree::inspect_native(picker)->checked);
  EXPECT_EQ(core::tree::inspect_native(notes)->text, "watch list");
  EXPECT_FALSE(core::tree::inspect_native(logical));

  // Hidden: GTK no longer draws it.
  gtk_widget_set_visible(gtk_widget_of(*core::tree::native_widget(label)), false);
  EXPECT_EQ(core::tree::inspect_native(label)->visible, false);
  EXPECT_FALSE(core::tree::inspect_native(label)->bounds) << "not mapped, no box";
}

TEST_F(ShellTest, DialogPresentationBecomesADialogOverTheMainWindow) {
  EventCapture events;
  const core::WindowOutcome opened =
      core::tree::open_window(spec("Preferences", 420, 300), core::WindowPresentation::DialogNow);
  ASSERT_EQ(opened.outcome, core::OpenOutcome::Opened);
  EXPECT_TRUE(other_windows().empty());  // no new top-level window
  // The root widget sits in an AdwDialog shown inside the main window.
  AdwDialog* dialog = nullptr;
  ASSERT_TRUE(run_until([&] {
    dialog = adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(main_));
    return dialog != nullptr && gtk_widget_get_mapped(GTK_WIDGET(dialog));
  }));
  EXPECT_STREQ(adw_dialog_get_title(dialog), "Preferences");

  core::tree::close_window(*opened.node);
  ASSERT_TRUE(run_until([&] { return !events.of<core::ev::CloseRequested>().empty(); }));
  EXPECT_EQ(events.events.back().first, opened.node->bits());
  EXPECT_EQ(events.of<core::ev::CloseRequested>().size(), 1u);
}

// A window the program opens as a dialog (not "at once") shows as soon as its content arrives:
// nobody has to focus or raise it first.
TEST_F(ShellTest, DialogShowsWithItsFirstContentWithoutBeingFocused) {
  const core::WindowOutcome opened =
      core::tree::open_window(spec("Alerts", 420, 300), core::WindowPresentation::Dialog);
  ASSERT_EQ(opened.outcome, core::OpenOutcome::Opened);
  EXPECT_TRUE(other_windows().empty());
  // Without content there is nothing to show yet.
  EXPECT_EQ(adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(main_)), nullptr);

  const core::NodeId label = leaf("lumo.label", core::LabelProps{.text = "Price alert for AAPL"});
  core::tree::append_child(*opened.node, label);
  core::tree::set_window_root_size(*opened.node, 300, 200);  // what the window's handler does
  core::tree::relayout();
  GtkWidget* shown = gtk_widget_of(*core::tree::native_widget(label));
  ASSERT_TRUE(run_until([&] {
    AdwDialog* dialog = adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(main_));
    return dialog != nullptr && gtk_widget_get_mapped(GTK_WIDGET(dialog)) &&
           gtk_widget_get_mapped(shown) && gtk_widget_get_width(shown) > 0;
  }));
  AdwDialog* dialog = adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(main_));
  EXPECT_STREQ(adw_dialog_get_title(dialog), "Alerts");
  EXPECT_EQ(gtk_widget_get_root(shown), GTK_ROOT(main_));

  // Painted: the window shows the label's text (dark glyph pixels inside the label's box), once the
  // dialog has slid in.
  std::optional<WindowPixels> pixels;
  const auto ink = [&] {
    pixels = render_widget(GTK_WIDGET(main_));
    graphene_rect_t box;
    if (!pixels || !gtk_widget_compute_bounds(shown, GTK_WIDGET(main_), &box)) return 0;
    const int left = std::max(0, static_cast<int>(box.origin.x));
    const int top = std::max(0, static_cast<int>(box.origin.y));
    const int right = std::min(pixels->width, static_cast<int>(box.origin.x + box.size.width));
    const int bottom = std::min(pixels->height, static_cast<int>(box.origin.y + box.size.height));
    int dark = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const WindowPixels::Rgba p = pixels->at(x, y);
        dark += p.r + p.g + p.b < 3 * 128;
      }
    }
    return dark;
  };
  EXPECT_TRUE(run_until([&] { return ink() > 20; }));
  ASSERT_TRUE(pixels);
  std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
  pixels->save_png(std::filesystem::path(LUMO_TEST_PNG_DIR) / "shell_dialog_content.png");
}

// The pixels around a widget's box in a rendering of the window that pass `test`: how many, and
// the rectangle around them. The box is widened by a few pixels: the rendering of a window with
// its own frame is offset by its border from the coordinates GTK gives for it.
struct Ink {
  int count = 0;
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  [[nodiscard]] int width() const { return count > 0 ? right - left + 1 : 0; }
  [[nodiscard]] int height() const { return count > 0 ? bottom - top + 1 : 0; }
};

template <class Test>
Ink ink_around(const WindowPixels& pixels, const graphene_rect_t& box, Test test) {
  constexpr int kSlack = 6;
  Ink ink;
  const int left = std::max(0, static_cast<int>(box.origin.x) - kSlack);
  const int top = std::max(0, static_cast<int>(box.origin.y) - kSlack);
  const int right =
      std::min(pixels.width, static_cast<int>(box.origin.x + box.size.width) + kSlack);
  const int bottom =
      std::min(pixels.height, static_cast<int>(box.origin.y + box.size.height) + kSlack);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (!test(pixels.at(x, y))) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

bool dark(const WindowPixels::Rgba& p) {
  return p.r + p.g + p.b < 3 * 128;
}
bool red(const WindowPixels::Rgba& p) {
  return p.r > 200 && p.g < 60 && p.b < 60;
}

core::ImageSource::Bytes solid_png(int width, int height, guint32 rgba) {
  return std::make_shared<const std::vector<std::uint8_t>>(
      testing::one_colour_png(width, height, rgba));
}

// The size of a text on one line in a widget's font.
std::pair<int, int> text_size(GtkWidget* widget, const std::string& text) {
  const auto layout = Ref<PangoLayout>::adopt(gtk_widget_create_pango_layout(widget, text.c_str()));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout.get(), &width, &height);
  return {width, height};
}

// One leaf as the whole content of a window the program opens as a dialog.
struct DialogLeaf {
  std::string name;
  std::string kind;
  std::function<core::Props()> props;
  std::string text;    // the text it shows; none for the image, a red 40 by 24
  bool boxed = false;  // inside a box instead of directly under the dialog's root
};

void PrintTo(const DialogLeaf& leaf, std::ostream* out) {
  *out << leaf.name;
}

class ShellDialogLeaf : public ShellTest, public ::testing::WithParamInterface<DialogLeaf> {};

// A dialog whose content is one leaf, opened the way an application opens it (the window model
// builds it, the window handler sizes the root from the dialog's content, the tree lays itself
// out at the end of every turn): the leaf is laid out at its natural size in the top leading
// corner, GTK gives its widget that box, the dialog holds it and the window draws it whole. A
// label shows its text on one line, as it does inside a box.
TEST_P(ShellDialogLeaf, OnlyLeafOfADialogShowsAtItsNaturalSize) {
  const DialogLeaf& c = GetParam();
  core::install_application_model();
  set_event_sink([](std::uint64_t node, core::EventPayload payload) {
    core::dispatch_event(node, std::move(payload));
  });
  reactive::Runtime::add_turn_end_hook(
      [] { core::tree::try_with_backend([](core::TreeBackend& t) { t.layout_if_needed(); }); });

  core::WindowSpec window = spec("Alert", 300, 200);
  window.presentation = core::WindowPresentation::Dialog;
  core::NodeId shown_node;
  const core::NodeId root = core::windows::open_window(window, [&](core::NodeId parent) {
    if (c.boxed) {
      const core::NodeId box =
          core::tree::create_node("lumo.container", core::ContainerProps{},
                                  std::make_shared<core::StackLayout>(
                                      8, core::StackAlignment::Start, core::StackAxis::Vertical),
                                  {}, false);
      core::tree::append_child(parent, box);
      parent = box;
    }
    shown_node = leaf(c.kind, c.props());
    core::tree::append_child(parent, shown_node);
  });
  ASSERT_TRUE(core::windows::record_of(root));
  EXPECT_TRUE(other_windows().empty()) << "a dialog, no window of its own";
  GtkWidget* shown = gtk_widget_of(*core::tree::native_widget(shown_node));

  // Settled: the dialog is up and GTK gave the leaf the box the tree laid it out in (its border
  // box: a button's content is inside its padding).
  AdwDialog* dialog = nullptr;
  graphene_rect_t given{};
  const auto settled = [&] {
    dialog = adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(main_));
    const std::optional<core::Rect> frame = core::tree::node_frame(shown_node);
    return dialog != nullptr && gtk_widget_get_mapped(shown) && frame && frame->width > 0 &&
           gtk_widget_compute_bounds(shown, gtk_widget_get_parent(shown), &given) &&
           std::abs(given.size.width - frame->width) <= 1 &&
           std::abs(given.size.height - frame->height) <= 1;
  };
  ASSERT_TRUE(run_until(settled)) << "GTK's box " << given.size.width << "x" << given.size.height;
  EXPECT_STREQ(adw_dialog_get_title(dialog), "Alert");
  const core::Rect frame = *core::tree::node_frame(shown_node);

  // The natural size: the text on one line (with a button's padding around it), the image's
  // pixels; directly under the root, in its top leading corner.
  if (!c.text.empty()) {
    const auto [text_w, text_h] = text_size(shown, c.text);
    ASSERT_GT(text_w, 40);
    EXPECT_GE(frame.width, text_w);
    EXPECT_GE(frame.height, text_h);
    EXPECT_LT(frame.height, 2 * text_h) << "one line";
  } else {
    EXPECT_EQ(frame.width, 40);
    EXPECT_EQ(frame.height, 24);
  }
  if (!c.boxed) {
    EXPECT_EQ(frame.x, 0);
    EXPECT_EQ(frame.y, 0);
  }

  // Once the dialog has slid in (the leaf stays where it is for a few frames).
  graphene_rect_t box{};
  int frames = 0;
  gtk_widget_add_tick_callback(
      shown,
      +[](GtkWidget*, GdkFrameClock*, gpointer n) -> gboolean {
        ++*static_cast<int*>(n);
        return G_SOURCE_CONTINUE;
      },
      &frames, nullptr);
  int seen_frame = 0, still = 0;
  graphene_rect_t last{};
  ASSERT_TRUE(run_until([&] {
    if (still >= 5) return true;
    if (frames == seen_frame) return false;
    seen_frame = frames;
    if (!gtk_widget_compute_bounds(shown, GTK_WIDGET(main_), &box)) return false;
    still = graphene_rect_equal(&box, &last) ? still + 1 : 0;
    last = box;
    return still >= 5;
  }));

  // Drawn: the text's glyphs across its width on one line, or the image's red.
  std::optional<WindowPixels> pixels;
  const bool image = c.text.empty();
  const auto drawn = [&] {
    pixels = render_widget(GTK_WIDGET(main_));
    if (!pixels) return Ink{};
    return image ? ink_around(*pixels, box, red) : ink_around(*pixels, box, dark);
  };
  // (The rendering scales the window by its size over its frame's, here about 0.97: the image's
  // last row and column blend into the background.)
  const int least = image ? 40 * 24 * 8 / 10 : 20;
  EXPECT_TRUE(run_until([&] { return drawn().count >= least; })) << [&] {
    const Ink i = drawn();
    return std::to_string(i.count) + " at " + std::to_string(i.left) + "," + std::to_string(i.top) +
           " " + std::to_string(i.width()) + "x" + std::to_string(i.height()) + "; box " +
           std::to_string(box.origin.x) + "," + std::to_string(box.origin.y);
  }();
  ASSERT_TRUE(pixels);
  std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
  pixels->save_png(std::filesystem::path(LUMO_TEST_PNG_DIR) /
                   ("shell_dialog_leaf_" + c.name + ".png"));
  const Ink ink = drawn();
  if (image) {
    EXPECT_GE(ink.width(), 38) << "drawn whole";
    EXPECT_GE(ink.height(), 22);
    EXPECT_LE(ink.width(), 40);
    EXPECT_LE(ink.height(), 24);
  } else {
    const auto [text_w, text_h] = text_size(shown, c.text);
    EXPECT_GE(ink.width(), text_w * 8 / 10) << "the text runs across its width";
    EXPECT_LE(ink.height(), text_h) << "on one line";
  }

  // The dialog holds it, and the window shows the dialog.
  graphene_rect_t dialog_box;
  ASSERT_TRUE(
      gtk_widget_compute_bounds(adw_dialog_get_child(dialog), GTK_WIDGET(main_), &dialog_box));
  EXPECT_TRUE(graphene_rect_contains_rect(&dialog_box, &box))
      << "dialog " << dialog_box.origin.x << "," << dialog_box.origin.y << " "
      << dialog_box.size.width << "x" << dialog_box.size.height << "; leaf " << box.origin.x << ","
      << box.origin.y << " " << box.size.width << "x" << box.size.height;
  const graphene_rect_t window_box =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gtk_widget_get_width(GTK_WIDGET(main_))),
                         static_cast<float>(gtk_widget_get_height(GTK_WIDGET(main_))));
  EXPECT_TRUE(graphene_rect_contains_rect(&window_box, &dialog_box));
  set_event_sink({});
}

INSTANTIATE_TEST_SUITE_P(
    Leaves, ShellDialogLeaf,
    ::testing::Values(
        DialogLeaf{"label", "lumo.label",
                   [] { return core::Props{core::LabelProps{.text = "Price alert for AAPL"}}; },
                   "Price alert for AAPL"},
        DialogLeaf{"label_in_box", "lumo.label",
                   [] { return core::Props{core::LabelProps{.text = "Price alert for AAPL"}}; },
                   "Price alert for AAPL", true},
        DialogLeaf{"button", "lumo.button",
                   [] { return core::Props{core::ButtonProps{.label = "Set the alert"}}; },
                   "Set the alert"},
        DialogLeaf{"image", "lumo.image",
                   [] {
                     return core::Props{core::ImageProps{.source = {solid_png(40, 24, 0xff0000ff)},
                                                         .fit = core::ImageFit::Fill}};
                   },
                   ""}),
    [](const ::testing::TestParamInfo<DialogLeaf>& info) { return info.param.name; });

TEST_F(ShellTest, MenuBarReachesTheMainWindowAndWindowsOpenedLater) {
  core::MenuItem refresh;
  refresh.label = "Refresh";
  refresh.command = 21;
  core::MenuItem quotes;
  quotes.kind = core::MenuItem::Kind::Submenu;
  quotes.label = "Quotes";
  quotes.children = {refresh};
  core::tree::set_menu_bar({quotes});

  GtkWidget* bar = installed_menu_bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(gtk_widget_get_root(bar), GTK_ROOT(main_));
  GMenuModel* model = gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(bar));
  ASSERT_NE(model, nullptr);
  // The bar's menus sit in sections (separators make them); the bar shows them in a row.
  std::vector<std::string> labels;
  std::function<void(GMenuModel*)> collect = [&](GMenuModel* m) {
    for (int i = 0; i < g_menu_model_get_n_items(m); ++i) {
      char* label = nullptr;
      if (g_menu_model_get_item_attribute(m, i, "label", "s", &label)) {
        labels.emplace_back(label);
        g_free(label);
      }
      if (GMenuModel* section = g_menu_model_get_item_link(m, i, G_MENU_LINK_SECTION)) {
        collect(section);
        g_object_unref(section);
      }
    }
  };
  collect(model);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Quotes"), labels.end());
  // And a person sees it: a label of the bar reads "Quotes" once the window is drawn.
  auto shown_label = [](GtkWidget* root, const char* text) {
    std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* w) -> GtkWidget* {
      if (GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), text) == 0) return w;
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = find(c)) return found;
      }
      return nullptr;
    };
    return find(root);
  };
  ASSERT_TRUE(run_until([&] {
    GtkWidget* label = shown_label(bar, "Quotes");
    return label != nullptr && gtk_widget_get_mapped(label) && gtk_widget_get_width(label) > 0;
  }));

  // A window opened after the menu reaches the menu's commands too.
  EventCapture events;
  const core::WindowOutcome opened =
      core::tree::open_window(spec("Other", 300, 200), core::WindowPresentation::Window);
  ASSERT_EQ(other_windows().size(), 1u);
  EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(other_windows()[0]), "lumomenu.a21", nullptr));
  EXPECT_EQ(events.of<core::ev::Command>(), std::vector<core::ev::Command>{{21}});
  core::tree::close_window_root(*opened.node);
}

core::ToolbarBarChange place(std::string id, std::uint8_t placement) {
  core::ToolbarBarChange c;
  c.entry.id = id;
  c.entry.label = id;
  c.entry.placement = static_cast<core::ToolbarPlacement>(placement);
  c.entry.command = 5;
  return c;
}

TEST_F(ShellTest, ToolbarItemsReachTheHeaderBarOfTheirWindow) {
  const NodeId main_root = core::tree::first_root();
  EXPECT_EQ(core::tree::set_toolbar_items(main_root, {place("refresh", 1)}), 1u);
  GtkWidget* item = toolbar_item_widget(root_, "refresh");
  ASSERT_NE(item, nullptr);
  GtkWidget* bar = ancestor_of_type(item, ADW_TYPE_HEADER_BAR);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(gtk_widget_get_root(bar), GTK_ROOT(main_));

  const core::WindowOutcome opened =
      core::tree::open_window(spec("Other", 300, 200), core::WindowPresentation::Window);
  EXPECT_EQ(core::tree::set_toolbar_items(*opened.node, {place("share", 2)}), 1u);
  GtkWindow* other = other_windows().at(0);
  EXPECT_EQ(toolbar_item_widget(root_, "share"), nullptr);
  // The item is found through any widget of its own window.
  GtkWidget* share = toolbar_item_widget(gtk_window_get_child(other), "share");
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(gtk_widget_get_root(share), GTK_ROOT(other));

  EventCapture events;
  g_signal_emit_by_name(item, "clicked");
  EXPECT_EQ(events.of<core::ev::Command>(), std::vector<core::ev::Command>{{5}});
  core::tree::close_window_root(*opened.node);
}

TEST_F(ShellTest, AlertShowsOverTheMainWindowAndItsAnswerComesBack) {
  EventCapture events;
  core::DialogSpec::Alert alert;
  alert.title = "Remove AAPL?";
  alert.buttons = {{"Keep", core::AlertRole::Cancel}, {"Remove", core::AlertRole::Destructive}};
  core::tree::present_alert(7, core::DialogSpec{alert});
  AdwDialog* dialog = open_dialog(7);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
  EXPECT_EQ(gtk_widget_get_root(GTK_WIDGET(dialog)), GTK_ROOT(main_));
  g_signal_emit_by_name(dialog, "response", "1");
  ASSERT_TRUE(run_until([&] { return !events.of<core::ev::DialogAnswered>().empty(); }));
  const auto answers = events.of<core::ev::DialogAnswered>();
  EXPECT_EQ(answers.front().dialog, 7u);
  EXPECT_EQ(answers.front().response.value,
            core::DialogResponse{core::DialogResponse::ButtonPressed{1}}.value);
}

TEST(GtkShellLinks, OnlyWebMailAndExistingLocalFilesAreOpened) {
  lumo::testing::TempDir dir;
  const std::string file = (dir.path() / "report.pdf").string();
  std::ofstream(file) << "x";
  char* file_uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases{
      {"https://quotes.example.com/AAPL", true},
      {"HTTP://example.com", true},
      {"mailto:desk@example.com", true},
      {file_uri, true},
      {"javascript:alert(1)", false},
      {"docs/readme.txt", false},
      {"/etc/passwd", false},
      {"", false},
      {"http:///no-host", false},
      {"file:///no/such/file/here", false},
      {"ftp://example.com/file", false},
      {"x-terminal-emulator://run", false},
      {"https://exa mple.com", false},
  };
  g_free(file_uri);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(checked_open_uri(c.url).has_value(), c.opened);
  }
}

TEST_F(ShellTest, OpenUrlRefusesWhatItMustNotOpen) {
  for (const char* url : {"javascript:alert(document.cookie)", "relative/path.html"}) {
    SCOPED_TRACE(url);
    const core::Status status = core::tree::open_url(url);
    EXPECT_FALSE(status.has_value());
  }
}

TEST_F(ShellTest, AppearanceForcesTheStyleManagerScheme) {
  AdwStyleManager* style = adw_style_manager_get_default();
  struct Case {
    core::Appearance appearance;
    AdwColorScheme scheme;
    std::optional<bool> dark;
  };
  const Case cases[] = {
      {core::Appearance::Dark, ADW_COLOR_SCHEME_FORCE_DARK, true},
      {core::Appearance::Light, ADW_COLOR_SCHEME_FORCE_LIGHT, false},
      {core::Appearance::System, ADW_COLOR_SCHEME_DEFAULT, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.appearance));
    core::tree::set_appearance(c.appearance);
    EXPECT_EQ(adw_style_manager_get_color_scheme(style), c.scheme);
    if (c.dark) {
      EXPECT_EQ(core::tree::try_is_dark(), *c.dark);
    }
  }
}

TEST_F(ShellTest, DesktopQuestionsAreAnsweredFromTheDisplay) {
  const std::vector<core::MonitorRecord> monitors = core::tree::monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_FALSE(monitors[0].connector.empty());
  EXPECT_GT(monitors[0].geometry.width, 0);
  EXPECT_GT(monitors[0].geometry.height, 0);
}

TEST_F(ShellTest, CaptureOfTheMainWindowIsAPngOfItsSize) {
  // A red area in the content, so the capture shows what is on screen.
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, 60, 40);
  gtk_drawing_area_set_draw_func(
      GTK_DRAWING_AREA(area),
      [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer) {
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
      },
      nullptr, nullptr);
  gtk_fixed_put(GTK_FIXED(root_), area, 20, 10);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_width(area) == 60; }));
  // Wait for a painted frame, as the automation host does.
  ASSERT_TRUE(run_until([&] {
    return core::tree::capture_window(std::nullopt, false).kind ==
           core::DeferredCapture::Kind::Started;
  }));

  const core::CaptureResult png = core::tree::capture_content();
  ASSERT_TRUE(png) << png.error();
  std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
  std::ofstream(std::string(LUMO_TEST_PNG_DIR) + "/shell_main_window.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, png->data(), png->size(), nullptr));
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
  EXPECT_EQ(gdk_pixbuf_get_width(image), gtk_widget_get_width(GTK_WIDGET(main_)));
  EXPECT_EQ(gdk_pixbuf_get_height(image), gtk_widget_get_height(GTK_WIDGET(main_)));

  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t origin;
  ASSERT_TRUE(gtk_widget_compute_point(area, GTK_WIDGET(main_), &zero, &origin));
  auto pixel = [&](int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                      x * gdk_pixbuf_get_n_channels(image);
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(static_cast<int>(origin.x) + 30, static_cast<int>(origin.y) + 20),
            (std::vector<int>{255, 0, 0}));
  EXPECT_NE(pixel(static_cast<int>(origin.x) + 80, static_cast<int>(origin.y) + 20),
            (std::vector<int>{255, 0, 0}));
  g_object_unref(loader);
}

}  // namespace
}  // namespace lumo::gtk
