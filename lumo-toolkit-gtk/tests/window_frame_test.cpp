// The window shell's frame on real windows: title-bar styles, the buttons the title bar shows, the
// window requests, and drag regions (their controllers here; their real input in the RealInput
// cases, which run alone because their input reaches every window on the display).
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event_capture.hpp"
#include "lumo/core/app/window_description.hpp"
#include "lumo/core/node_id.hpp"
#include "shell/shell_internal.hpp"
#include "x_input.hpp"

namespace lumo::gtk {
namespace {

using testing::run_until;
using RequestKind = core::WindowRequest::Kind;

class WindowFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adw_init();
    const std::string id = "dev.lumo.WindowFrameTest.p" + std::to_string(::getpid());
    app_ = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
  }
  void TearDown() override {
    for (GtkWindow* w : windows_) gtk_window_destroy(w);
    g_object_unref(app_);
  }

  shell::BuiltWindow build(core::TitleBarMode title_bar_mode,
                           std::optional<std::pair<double, double>> minimum = std::nullopt) {
    core::WindowSpec spec;
    spec.title = "Frame";
    spec.width = 420;
    spec.height = 300;
    spec.title_bar_mode = title_bar_mode;
    spec.minimum_size = minimum;
    shell::BuiltWindow built = shell::build_window_shell(app_, spec, 7);
    windows_.push_back(built.window);
    return built;
  }

  static int natural_header_height() {
    GtkWidget* bar = g_object_ref_sink(adw_header_bar_new());
    int minimum = 0, natural = 0;
    gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
    g_object_unref(bar);
    return natural;
  }

  static std::vector<GtkWidget*> descendants_of_type(GtkWidget* widget, GType type) {
    std::vector<GtkWidget*> out;
    if (g_type_is_a(G_OBJECT_TYPE(widget), type)) out.push_back(widget);
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
      for (GtkWidget* d : descendants_of_type(c, type)) out.push_back(d);
    }
    return out;
  }

  GtkApplication* app_ = nullptr;
  std::vector<GtkWindow*> windows_;
};

// A standard title bar shows the header bar and adds it to the minimum height; an overlay title
// bar keeps the header bar's height free at the top and shows the window buttons in two corners;
// any other style shows neither.
TEST_F(WindowFrameTest, TitleBarStylesShapeTheWindow) {
  const int header = natural_header_height();
  ASSERT_GT(header, 0);
  struct Case {
    core::TitleBarMode mode;
    bool header_bar;
    std::size_t controls;
  };
  const Case cases[] = {
      {core::TitleBarMode::HeaderBar, true, 0},
      {core::TitleBarMode::Overlay, false, 2},
      {core::TitleBarMode::Hidden, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const shell::BuiltWindow built = build(c.mode, std::pair{300.0, 200.0});
    const shell::WindowRecord* record = shell::window_record(built.window);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->node, 7u);
    EXPECT_EQ(built.header_bar != nullptr, c.header_bar);
    EXPECT_EQ(descendants_of_type(GTK_WIDGET(built.window), ADW_TYPE_HEADER_BAR).size(),
              c.header_bar ? 1u : 0u);
    // The window buttons laid over the content (a header bar has buttons of its own).
    std::vector<GtkWidget*> controls;
    for (GtkWidget* w : descendants_of_type(GTK_WIDGET(built.window), GTK_TYPE_WINDOW_CONTROLS)) {
      if (gtk_widget_get_ancestor(w, ADW_TYPE_HEADER_BAR) == nullptr) controls.push_back(w);
    }
    EXPECT_EQ(controls.size(), c.controls);
    EXPECT_EQ(record->window_controls, controls);
    EXPECT_EQ(record->overlay_inset.has_value(), c.mode == core::TitleBarMode::Overlay);
    if (c.mode == core::TitleBarMode::Overlay) {
      EXPECT_EQ(*record->overlay_inset, header);
    }
    for (GtkWidget* control : controls) {
      int width = 0, height = 0;
      gtk_widget_get_size_request(gtk_widget_get_parent(control), &width, &height);
      EXPECT_EQ(height, header);
    }
    // The shown bar is measured where it stands, in the window's toolbar view.
    int shown_bar = 0;
    if (built.header_bar != nullptr) {
      int minimum = 0;
      gtk_widget_measure(built.header_bar, GTK_ORIENTATION_VERTICAL, -1, &minimum, &shown_bar,
                         nullptr, nullptr);
      ASSERT_GT(shown_bar, 0);
    }
    int width = 0, height = 0;
    gtk_widget_get_size_request(GTK_WIDGET(built.window), &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200 + shown_bar);
    EXPECT_EQ(shell::header_height(built.window), shown_bar);
  }
}

// The title bar shows the desktop's buttons except those the window does not allow; names it does
// not know, empty ones included, stay where they are.
TEST_F(WindowFrameTest, DecorationLayoutLeavesOutTheButtonsTheWindowDoesNotAllow) {
  struct Case {
    const char* desktop;
    std::vector<core::WindowRequest> requests;
    const char* shown;
  };
  const Case cases[] = {
      {"close,minimize:maximize", {{.kind = RequestKind::Minimizable}}, "close:maximize"},
      {"menu:minimize,maximize,close", {{.kind = RequestKind::Closable}}, "menu:minimize,maximize"},
      {"icon:minimize,maximize,close", {{.kind = RequestKind::Maximizable}}, "icon:minimize,close"},
      {"menu,,close:", {{.kind = RequestKind::Closable}}, "menu,:"},
      {"menu:minimize,maximize,close",
       {{.kind = RequestKind::Minimizable}, {.kind = RequestKind::Minimizable, .flag = true}},
       "menu:minimize,maximize,close"},
      {"minimize,maximize,close",
       {{.kind = RequestKind::Minimizable},
        {.kind = RequestKind::Maximizable},
        {.kind = RequestKind::Closable}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    g_object_set(gtk_settings_get_default(), "gtk-decoration-layout", c.desktop, nullptr);
    const shell::BuiltWindow standard = build(core::TitleBarMode::HeaderBar);
    const shell::BuiltWindow overlay = build(core::TitleBarMode::Overlay);
    for (const core::WindowRequest& r : c.requests) {
      shell::apply_window_request(standard.window, r);
      shell::apply_window_request(overlay.window, r);
    }
    EXPECT_STREQ(adw_header_bar_get_decoration_layout(ADW_HEADER_BAR(standard.header_bar)),
                 c.shown);
    for (GtkWidget* controls : shell::window_record(overlay.window)->window_controls) {
      EXPECT_STREQ(gtk_window_controls_get_decoration_layout(GTK_WINDOW_CONTROLS(controls)),
                   c.shown);
    }
  }
}

// Size requests count the header bar; a minimum size without a size removes the minimum; the
// resizable, closable and visible flags reach GTK; kinds without meaning here change nothing.
TEST_F(WindowFrameTest, RequestsChangeSizesFlagsAndVisibility) {
  const shell::BuiltWindow built = build(core::TitleBarMode::HeaderBar);
  GtkWindow* window = built.window;
  gtk_window_present(window);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  const int header = static_cast<int>(shell::header_height(window));
  ASSERT_GT(header, 0);
  const auto size_request = [&] {
    int w = 0, h = 0;
    gtk_widget_get_size_request(GTK_WIDGET(window), &w, &h);
    return std::pair{w, h};
  };
  const auto default_size = [&] {
    int w = 0, h = 0;
    gtk_window_get_default_size(window, &w, &h);
    return std::pair{w, h};
  };

  shell::apply_window_request(window,
                              {.kind = RequestKind::DefaultSize, .size = std::pair{500.0, 300.4}});
  EXPECT_EQ(default_size(), (std::pair(500, 300 + header)));
  shell::apply_window_request(window, {.kind = RequestKind::DefaultSize});
  EXPECT_EQ(default_size(), (std::pair(500, 300 + header))) << "no size, no change";
  shell::apply_window_request(window,
                              {.kind = RequestKind::MinimumSize, .size = std::pair{320.0, 200.0}});
  EXPECT_EQ(size_request(), (std::pair(320, 200 + header)));
  shell::apply_window_request(window, {.kind = RequestKind::MinimumSize});
  EXPECT_EQ(size_request(), (std::pair(-1, -1)));

  shell::apply_window_request(window, {.kind = RequestKind::Resizable, .flag = false});
  EXPECT_FALSE(gtk_window_get_resizable(window));
  shell::apply_window_request(window, {.kind = RequestKind::Closable, .flag = false});
  EXPECT_FALSE(gtk_window_get_deletable(window));
  shell::apply_window_request(window, {.kind = static_cast<RequestKind>(4), .flag = true});
  EXPECT_FALSE(gtk_window_get_resizable(window));
  EXPECT_FALSE(gtk_window_get_deletable(window));

  shell::apply_window_request(window, {.kind = RequestKind::Visible, .flag = false});
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  ASSERT_TRUE(run_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  shell::apply_window_request(window, {.kind = RequestKind::Visible, .flag = true});
  EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
}

std::pair<std::size_t, std::size_t> drag_and_click_gestures(GtkWidget* widget) {
  std::size_t drags = 0, clicks = 0;
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    drags += GTK_IS_GESTURE_DRAG(c) ? 1 : 0;
    clicks += GTK_IS_GESTURE_CLICK(c) ? 1 : 0;
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return {drags, clicks};
}

// A drag region carries one drag and one click gesture however often it is set, and none once it
// is cleared; the widget's own controllers stay.
TEST_F(WindowFrameTest, DragRegionCarriesOnePairOfGestures) {
  GtkWidget* box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  gtk_widget_add_controller(box, GTK_EVENT_CONTROLLER(gtk_gesture_click_new()));
  shell::set_drag_region(box, true);
  EXPECT_EQ(drag_and_click_gestures(box), (std::pair<std::size_t, std::size_t>(1, 2)));
  shell::set_drag_region(box, true);
  EXPECT_EQ(drag_and_click_gestures(box), (std::pair<std::size_t, std::size_t>(1, 2)));
  shell::set_drag_region(box, false);
  EXPECT_EQ(drag_and_click_gestures(box), (std::pair<std::size_t, std::size_t>(0, 1)));
  shell::set_drag_region(box, false);
  EXPECT_EQ(drag_and_click_gestures(box), (std::pair<std::size_t, std::size_t>(0, 1)));
  g_object_unref(box);
}

// Client messages that windows send to the root window for the window manager (maximize,
// minimize): with no window manager on the display, the test reads them itself.
class RootMessages {
 public:
  RootMessages() : conn_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn_);
  }
  ~RootMessages() { xcb_disconnect(conn_); }
  RootMessages(const RootMessages&) = delete;
  RootMessages& operator=(const RootMessages&) = delete;

  // Each message as its type's name, with the names of the _NET_WM_STATE properties it changes.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
        std::string line = atom_name(m->type);
        if (line == "_NET_WM_STATE") {
          line += m->data.data32[0] == 1 ? " add " : " remove ";
          line += atom_name(m->data.data32[1]);
        }
        out.push_back(std::move(line));
      }
      std::free(event);
    }
    return out;
  }

  // The window's top-left corner on the screen.
  std::pair<int, int> origin(GtkWindow* window) {
    const auto xid = static_cast<xcb_window_t>(
        gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))));
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, xid, root_, 0, 0), nullptr);
    if (at == nullptr) return {0, 0};
    const std::pair<int, int> out{at->dst_x, at->dst_y};
    std::free(at);
    return out;
  }

 private:
  std::string atom_name(xcb_atom_t atom) {
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, atom), nullptr);
    if (reply == nullptr) return "?";
    std::string name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    return name;
  }

  xcb_connection_t* conn_;
  xcb_window_t root_ = 0;
};

// A window with a drag region of 200 x 120 at its top-left corner, shown and mapped.
struct RegionWindow {
  GtkWidget* window = gtk_window_new();
  GtkWidget* region = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  RegionWindow() {
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(region, 200, 120);
    gtk_window_set_child(GTK_WINDOW(window), region);
    shell::set_drag_region(region, true);
    gtk_window_present(GTK_WINDOW(window));
  }
  ~RegionWindow() { gtk_window_destroy(GTK_WINDOW(window)); }
};

// Dragging the region moves its window by the pointer's way (with no window manager, GDK moves it
// itself).
TEST(RealInputWindowFrame, DraggingARegionMovesItsWindow) {
  gtk_init();
  testing::XInput input;
  ASSERT_TRUE(input.usable()) << "needs X11 with XTEST (run under Xvfb)";
  RootMessages x;
  RegionWindow w;
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_width(w.region) > 0; }));
  const std::pair<int, int> before = x.origin(GTK_WINDOW(w.window));
  const auto moved = [&] {
    const std::pair<int, int> now = x.origin(GTK_WINDOW(w.window));
    return now.first - before.first >= 90 && now.second - before.second >= 50;
  };
  input.move_to(w.region, 40, 40);
  input.press(1);
  // GDK takes the pointer only once the drag passes its threshold; motion that reaches the
  // server before that is not part of the move. So the pointer keeps going, a step every 30 ms,
  // until the window has followed it far enough (or the steps run out).
  for (int step = 1; step <= 60 && !moved(); ++step) {
    input.move_by(10, 6);
    bool paced = false;
    g_timeout_add_once(30, [](gpointer flag) { *static_cast<bool*>(flag) = true; }, &paced);
    run_until([&] { return paced; });
  }
  input.release(1);
  EXPECT_TRUE(run_until(moved)) << "the window stayed at " << x.origin(GTK_WINDOW(w.window)).first
                                << "," << x.origin(GTK_WINDOW(w.window)).second;
}

// A double click on the region does what the desktop says a title-bar double click does: nothing
// for "none", a request to minimize for "minimize", a request to maximize by default.
TEST(RealInputWindowFrame, DoubleClickOnARegionFollowsTheDesktop) {
  gtk_init();
  testing::XInput input;
  ASSERT_TRUE(input.usable()) << "needs X11 with XTEST (run under Xvfb)";
  RootMessages x;
  std::vector<std::string> seen;
  // Each double click on a window of its own, whose gestures have counted no click before.
  const auto double_click = [&](const char* setting) {
    g_object_set(gtk_settings_get_default(), "gtk-titlebar-double-click", setting, nullptr);
    RegionWindow w;
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_width(w.region) > 0; }));
    input.move_to(w.region, 50, 50);
    input.click(1);
    input.click(1);
    // Every press is handled before the window goes.
    GtkGesture* probe = gtk_gesture_click_new();
    int presses = 0;
    g_signal_connect(probe, "pressed",
                     G_CALLBACK(+[](GtkGestureClick*, int n, double, double, gpointer data) {
                       *static_cast<int*>(data) = n;
                     }),
                     &presses);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(probe), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(w.window, GTK_EVENT_CONTROLLER(probe));
    ASSERT_TRUE(run_until([&] { return presses == 2; }));
  };
  // Windows GTK shows ask for their hidden state to go; only the requests a double click makes are
  // of interest here.
  const auto requests_seen = [&](std::size_t count) {
    return run_until([&] {
      for (std::string& m : x.take()) {
        if (m != "_NET_WM_STATE remove _NET_WM_STATE_HIDDEN") seen.push_back(std::move(m));
      }
      return seen.size() >= count;
    });
  };
  // X keeps each client's requests in order: had "none" asked for anything, it would come first.
  double_click("none");
  double_click("minimize");
  double_click(nullptr);  // unset: toggle maximize
  ASSERT_TRUE(requests_seen(2));
  EXPECT_EQ(seen, (std::vector<std::string>{"WM_CHANGE_STATE",
                                            "_NET_WM_STATE add _NET_WM_STATE_MAXIMIZED_VERT"}));
}

// A window without decorations shows the resize cursors near its border (a press there starts the
// desktop's resize, which needs a window manager: without one, GDK's own resize takes the pointer
// in a way that GTK reports as broken state, so it is not pressed here).
TEST(RealInputWindowFrame, UndecoratedWindowShowsResizeCursorsAtItsEdges) {
  adw_init();
  testing::XInput input;
  ASSERT_TRUE(input.usable()) << "needs X11 with XTEST (run under Xvfb)";
  const std::string id = "dev.lumo.WindowFrameResize.p" + std::to_string(::getpid());
  GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  core::WindowSpec spec;
  spec.width = 300;
  spec.height = 200;
  spec.decorated = false;
  GtkWindow* window = shell::build_window_shell(app, spec, 3).window;
  gtk_window_present(window);
  GtkWidget* widget = GTK_WIDGET(window);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_width(widget) > 0; }));
  const double width = gtk_widget_get_width(widget);
  const double height = gtk_widget_get_height(widget);
  const auto cursor_name = [&]() -> std::string {
    GdkCursor* cursor = gtk_widget_get_cursor(widget);
    return cursor != nullptr && gdk_cursor_get_name(cursor) ? gdk_cursor_get_name(cursor) : "";
  };
  struct Case {
    double x, y;
    const char* cursor;
  };
  const Case cases[] = {
      {width - 2, 100, "e-resize"},         {2, 100, "w-resize"},
      {width / 2, 2, "n-resize"},           {2, 2, "nw-resize"},
      {width - 2, height - 2, "se-resize"}, {width / 2, height / 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor);
    input.move_to(widget, c.x, c.y);
    EXPECT_TRUE(run_until([&] { return cursor_name() == c.cursor; })) << cursor_name();
  }
  gtk_window_set_resizable(window, false);
  input.move_to(widget, width - 2, 100);
  input.move_to(widget, width - 3, 100);
  run_until([] { return !g_main_context_pending(nullptr); });
  EXPECT_EQ(cursor_name(), "") << "a window that cannot be resized keeps its cursor";
  gtk_window_destroy(window);
  g_object_unref(app);
}

}  // namespace
}  // namespace lumo::gtk
