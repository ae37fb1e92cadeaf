// The whole start-up on a display: run_app builds the main window, installs the element tree on
// it, mounts the root view and returns when the application quits. Each case runs the
// application once in its own process (ctest runs every case on its own).
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/run.hpp"
#include "lumo/testing/environment.hpp"

namespace lumo {
namespace {

// A piece kind of this test, built by a custom renderer: a solid red area of 120 x 60.
gtk::PieceRenderer swatch_renderer() {
  gtk::PieceRenderer r;
  r.kind = "test.swatch";
  r.create = [](gtk::GtkHost&, const core::Props&, std::uint64_t) {
    GtkWidget* area = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(area),
        [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer) {
          cairo_set_source_rgb(cr, 1, 0, 0);
          cairo_paint(cr);
        },
        nullptr, nullptr);
    return area;
  };
  r.measure = [](GtkWidget*, std::optional<double>) { return std::pair{120.0, 60.0}; };
  return r;
}
const gtk::RendererRegistration kSwatch{&swatch_renderer};

// A piece kind that asks for the dark style while the layout pass measures it (the tree is busy
// then and cannot be asked); the first answer is kept. It goes first under the root, whose layout
// measures its first child.
std::optional<bool> dark_while_measured;
gtk::PieceRenderer dark_probe_renderer() {
  gtk::PieceRenderer r;
  r.kind = "test.dark_probe";
  r.create = [](gtk::GtkHost&, const core::Props&, std::uint64_t) { return gtk_label_new("·"); };
  r.measure = [](GtkWidget*, std::optional<double>) {
    if (!dark_while_measured) dark_while_measured = core::appearance::is_dark();
    return std::pair{20.0, 20.0};
  };
  return r;
}
const gtk::RendererRegistration kDarkProbe{&dark_probe_renderer};

struct Observed {
  std::string title;
  int width = 0, height = 0;
  double content_height = 0;  // the tree's root frame
  int root_widget_height = 0;
  int content_x = 0, content_y = 0;  // the root widget's origin in the window
  gtk::WindowPixels pixels;
  gboolean animations = TRUE;
  AdwColorScheme scheme = ADW_COLOR_SCHEME_DEFAULT;
  core::SizeClasses classes;  // vertical, horizontal
  std::vector<std::string> quit_accels;
  std::vector<log::Capture::Entry> log;
  std::vector<bool> dark_answers;  // the core's dark answer after each flip of the scheme
};

enum class Ending { QuitAction, CloseWindow, FlipSchemeThenQuit };

std::string unique_app_id() {
  return "dev.lumo.FirstWindowTest.p" + std::to_string(::getpid());
}

// The main window the tests open: "Tickora", 960 x 640.
WindowSpec main_window_spec() {
  WindowSpec spec;
  spec.title = "Tickora";
  spec.width = 960;
  spec.height = 640;
  return spec;
}

// Runs the application; after its third frame it renders the window, then ends it as asked.
Observed run_once(const char* png_name, Ending ending,
                  std::function<void(core::NodeId)> extra_view = {}) {
  static Observed seen;
  static Ending how;
  static std::string png;
  seen = {};
  how = ending;
  png = png_name;
  testing::ScopedEnv env{{"LUMO_APP_ID", unique_app_id()}};
  log::Capture capture(log::Level::Info);

  WindowSpec spec = main_window_spec();
  spec.version = "0.1.7";
  run_app(std::move(spec), [extra = std::move(extra_view)](core::NodeId root) {
    const core::NodeId swatch = core::tree::create_node(
        "test.swatch", {}, std::make_shared<core::NativeLayout>(), {}, false);
    core::tree::append_child(root, swatch);
    if (extra) extra(root);
    GtkWindow* window = gtk::main_window();
    gtk_widget_add_tick_callback(
        GTK_WIDGET(window),
        [](GtkWidget* widget, GdkFrameClock*, gpointer) -> gboolean {
          static int ticks = 0;
          if (++ticks < 3) return G_SOURCE_CONTINUE;
          GtkWindow* w = GTK_WINDOW(widget);
          seen.title = gtk_window_get_title(w);
          GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
          seen.width = gdk_surface_get_width(surface);
          seen.height = gdk_surface_get_height(surface);
          seen.content_height = core::tree::first_root_frame().value_or(core::Rect{}).height;
          seen.root_widget_height = gtk_widget_get_height(gtk::main_root_widget());
          graphene_point_t origin;
          const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
          if (gtk_widget_compute_point(gtk::main_root_widget(), widget, &zero, &origin)) {
            seen.content_x = static_cast<int>(origin.x);
            seen.content_y = static_cast<int>(origin.y);
          }
          if (auto pixels = gtk::render_widget(widget)) {
            seen.pixels = std::move(*pixels);
            std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
            seen.pixels.save_png(std::filesystem::path(LUMO_TEST_PNG_DIR) / png);
          }
          g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &seen.animations,
                       nullptr);
          seen.scheme = adw_style_manager_get_color_scheme(adw_style_manager_get_default());
          seen.classes = core::ambient::read_untracked(core::tree::first_root());
          GtkApplication* app = gtk_window_get_application(w);
          if (char** accels = gtk_application_get_accels_for_action(app, "app.quit")) {
            for (char** a = accels; *a != nullptr; ++a) seen.quit_accels.emplace_back(*a);
            g_strfreev(accels);
          }
          if (how == Ending::FlipSchemeThenQuit) {
            AdwStyleManager* style = adw_style_manager_get_default();
            for (const AdwColorScheme scheme :
                 {ADW_COLOR_SCHEME_FORCE_DARK, ADW_COLOR_SCHEME_FORCE_LIGHT,
                  ADW_COLOR_SCHEME_FORCE_DARK}) {
              adw_style_manager_set_color_scheme(style, scheme);
              seen.dark_answers.push_back(core::appearance::is_dark());
            }
          }
          if (how != Ending::CloseWindow) {
            g_action_group_activate_action(G_ACTION_GROUP(app), "quit", nullptr);
          } else {
            gtk_window_close(w);
          }
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  });
  seen.log = capture.entries();
  return seen;
}

bool dark(const gtk::WindowPixels::Rgba& p) {
  return p.r + p.g + p.b < 3 * 100;
}

std::size_t count_lines(const std::vector<log::Capture::Entry>& log, std::string_view needle) {
  std::size_t n = 0;
  for (const auto& e : log) n += e.message.find(needle) != std::string::npos;
  return n;
}

TEST(FirstWindow, OpensTitledWindowWithRootViewAndExitsCleanlyOnQuit) {
  const Observed o = run_once("first_window.png", Ending::QuitAction);
  EXPECT_EQ(o.title, "Tickora");
  EXPECT_EQ(o.width, 960);
  EXPECT_EQ(o.height, 640);
  // The content's allocated size reached the tree's root.
  EXPECT_GT(o.root_widget_height, 500);
  EXPECT_EQ(o.content_height, o.root_widget_height);
  EXPECT_EQ(o.classes, (core::SizeClasses{core::SizeClass::Medium, core::SizeClass::Expanded}));
  ASSERT_EQ(o.quit_accels.size(), 1u);
  guint key = 0, expected_key = 0;
  GdkModifierType mods{}, expected_mods{};
  ASSERT_TRUE(gtk_accelerator_parse(o.quit_accels[0].c_str(), &key, &mods));
  ASSERT_TRUE(gtk_accelerator_parse("<Primary>q", &expected_key, &expected_mods));
  EXPECT_EQ(key, expected_key);
  EXPECT_EQ(mods, expected_mods);
  ASSERT_GT(o.pixels.width, 900);
  // The swatch of the root view sits at the content's top-left corner, below the header bar.
  EXPECT_GE(o.content_y, 40);  // below the header bar
  const auto swatch = o.pixels.at(o.content_x + 60, o.content_y + 30);
  EXPECT_GT(swatch.r, 200);
  EXPECT_LT(swatch.g, 40);
  EXPECT_LT(swatch.b, 40);
  // Beside it the content is the light window background.
  const auto content = o.pixels.at(o.content_x + 300, o.content_y + 30);
  EXPECT_GT(content.r, 200);
  EXPECT_EQ(content.r, content.g);
  // How long the run took depends on the machine's load; the line's form does not.
  EXPECT_EQ(count_lines(o.log, "Clean exit for Tickora v0.1.7 (release) after 00:"), 1u);
}

TEST(FirstWindow, ClosingTheMainWindowQuitsCleanly) {
  const Observed o = run_once("first_window_close.png", Ending::CloseWindow);
  EXPECT_EQ(o.title, "Tickora");
  EXPECT_EQ(count_lines(o.log, "Clean exit for Tickora v0.1.7"), 1u);
}

TEST(FirstWindow, WindowVariableSetsTheSizeAndSizeClasses) {
  testing::ScopedEnv env{{"LUMO_WINDOW", "1280 x 800"}};
  const Observed o = run_once("first_window_1280.png", Ending::QuitAction);
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 800);
  EXPECT_EQ(o.classes, (core::SizeClasses{core::SizeClass::Medium, core::SizeClass::Large}));
}

TEST(FirstWindow, MalformedWindowVariableKeepsTheDefaultSize) {
  testing::ScopedEnv env{{"LUMO_WINDOW", "1280X800"}};
  const Observed o = run_once("first_window_default.png", Ending::QuitAction);
  EXPECT_EQ(o.width, 960);
  EXPECT_EQ(o.height, 640);
}

TEST(FirstWindow, ThemeDarkForcesTheDarkScheme) {
  testing::ScopedEnv env{{"LUMO_THEME", "dark"}};
  const Observed o = run_once("first_window_dark.png", Ending::QuitAction);
  EXPECT_EQ(o.scheme, ADW_COLOR_SCHEME_FORCE_DARK);
  EXPECT_TRUE(dark(o.pixels.at(480, 400)));
  EXPECT_TRUE(dark(o.pixels.at(200, 20)));  // the header bar
}

// Every change of the style reaches the core's dark answer, which charts and pieces read to
// choose their colours; the second and later changes must not stop at a one-time setup.
TEST(FirstWindow, EachSchemeChangeReachesTheDarkAnswer) {
  const Observed o = run_once("first_window_flips.png", Ending::FlipSchemeThenQuit);
  EXPECT_EQ(o.dark_answers, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(count_lines(o.log, "panic"), 0u);
  EXPECT_EQ(count_lines(o.log, "Clean exit for Tickora v0.1.7"), 1u);
}

// The dark answer is right from the start, also for its first reader inside a layout pass, when
// the tree cannot be asked.
TEST(FirstWindow, DarkStyleIsKnownFromTheStartInsideALayoutPass) {
  testing::ScopedEnv env{{"LUMO_THEME", "dark"}};
  dark_while_measured.reset();
  const Observed o =
      run_once("first_window_dark_probe.png", Ending::QuitAction, [](core::NodeId root) {
        const core::NodeId probe = core::tree::create_node(
            "test.dark_probe", {}, std::make_shared<core::NativeLayout>(), {}, false);
        core::tree::insert_child(root, probe, 0);
      });
  EXPECT_EQ(o.scheme, ADW_COLOR_SCHEME_FORCE_DARK);
  EXPECT_EQ(dark_while_measured, std::optional<bool>(true));
}

// The application's Preferences open as a dialog over the main window that shows with its
// content at once: nobody has to focus or raise it first.
TEST(FirstWindow, PreferencesShowAsADialogAtTheFirstOpen) {
  static bool shown = false;
  static int ticks = 0;
  shown = false;
  ticks = 0;
  testing::ScopedEnv env{{"LUMO_APP_ID", unique_app_id()}};
  run_app(main_window_spec(), [](core::NodeId) {
    core::WindowSpec prefs;
    prefs.title = "Preferences";
    prefs.width = 420;
    prefs.height = 300;
    core::windows::register_preferences(prefs, [](core::NodeId root) {
      core::tree::append_child(
          root, core::tree::create_node("test.swatch", {}, std::make_shared<core::NativeLayout>(),
                                        {}, false));
    });
    gtk_widget_add_tick_callback(
        GTK_WIDGET(gtk::main_window()),
        [](GtkWidget* widget, GdkFrameClock*, gpointer) -> gboolean {
          ++ticks;
          if (ticks == 3) {
            EXPECT_TRUE(core::windows::open_preferences());
          }
          AdwDialog* dialog =
              adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(widget));
          shown = dialog != nullptr && gtk_widget_get_mapped(GTK_WIDGET(dialog)) &&
                  g_strcmp0(adw_dialog_get_title(dialog), "Preferences") == 0;
          if (!shown && ticks < 600) return G_SOURCE_CONTINUE;
          GApplication* app = G_APPLICATION(gtk_window_get_application(GTK_WINDOW(widget)));
          g_action_group_activate_action(G_ACTION_GROUP(app), "quit", nullptr);
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  });
  EXPECT_TRUE(shown);
}

// What the application saw of a sheet it opened over its main window.
struct SheetRun {
  bool shown = false;
  std::string title;
  core::Rect node_frame;                      // the sheet's root node, as the tree laid it out
  int root_width = 0, root_height = 0;        // the sheet's root widget in its dialog
  bool swatch_red = false;                    // the sheet's content, drawn over the main window
  int capture_width = 0, capture_height = 0;  // the dialog's capture (PNG header)
  bool closed = false;
};

int png_side(const std::vector<std::uint8_t>& png, std::size_t at) {
  if (png.size() < at + 4) return 0;
  return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
}

// A window the application opens as a dialog over its main window: it shows with its content,
// the tree lays its root out at the size the dialog gives it, the capture of the dialog renders
// the sheet, and closing it takes the dialog away and ends the window.
TEST(FirstWindow, SheetOverTheMainWindowShowsReportsItsSizeAndCloses) {
  static SheetRun run;
  static int ticks = 0;
  static core::NodeId sheet;
  static core::NodeId swatch;
  run = {};
  ticks = 0;
  testing::ScopedEnv env{{"LUMO_APP_ID", unique_app_id()}};
  run_app(main_window_spec(), [](core::NodeId) {
    gtk_widget_add_tick_callback(
        GTK_WIDGET(gtk::main_window()),
        [](GtkWidget* widget, GdkFrameClock*, gpointer) -> gboolean {
          ++ticks;
          GtkApplication* app = gtk_window_get_application(GTK_WINDOW(widget));
          const auto quit = [&] {
            g_action_group_activate_action(G_ACTION_GROUP(app), "quit", nullptr);
            return G_SOURCE_REMOVE;
          };
          if (ticks == 3) {
            core::WindowSpec alert;
            alert.title = "New alert";
            alert.width = 300;
            alert.height = 200;
            alert.presentation = core::WindowPresentation::Dialog;
            sheet = core::windows::open_window(alert, [](core::NodeId root) {
              swatch = core::tree::create_node("test.swatch", {},
                                               std::make_shared<core::NativeLayout>(), {}, false);
              core::tree::append_child(root, swatch);
            });
            return G_SOURCE_CONTINUE;
          }
          if (ticks < 3) return G_SOURCE_CONTINUE;
          if (ticks > 900) return quit();
          AdwDialog* dialog =
              adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(widget));
          if (!run.shown) {
            const std::optional<core::WidgetRef> root = core::tree::native_widget(sheet);
            const std::optional<core::WidgetRef> content = core::tree::native_widget(swatch);
            const std::optional<core::Rect> frame = core::tree::node_frame(sheet);
            if (dialog == nullptr || !root || !content || !frame) return G_SOURCE_CONTINUE;
            GtkWidget* root_widget = gtk::gtk_widget_of(*root);
            GtkWidget* swatch_widget = gtk::gtk_widget_of(*content);
            if (!gtk_widget_get_mapped(swatch_widget) || gtk_widget_get_width(root_widget) <= 0 ||
                frame->width != gtk_widget_get_width(root_widget)) {
              return G_SOURCE_CONTINUE;
            }
            // The capture waits until the dialog has settled and painted a frame.
            const core::DeferredCapture wait = core::tree::capture_window(sheet, false);
            if (wait.kind != core::DeferredCapture::Kind::Started) return G_SOURCE_CONTINUE;
            run.shown = true;
            run.title = adw_dialog_get_title(dialog);
            run.node_frame = *frame;
            run.root_width = gtk_widget_get_width(root_widget);
            run.root_height = gtk_widget_get_height(root_widget);
            graphene_point_t at;
            const graphene_point_t middle = GRAPHENE_POINT_INIT(60, 30);
            if (auto pixels = gtk::render_widget(widget);
                pixels && gtk_widget_compute_point(swatch_widget, widget, &middle, &at)) {
              const auto p = pixels->at(static_cast<int>(at.x), static_cast<int>(at.y));
              run.swatch_red = p.r > 200 && p.g < 40 && p.b < 40;
              std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
              pixels->save_png(std::filesystem::path(LUMO_TEST_PNG_DIR) / "first_window_sheet.png");
            }
            if (const core::CaptureResult png = core::tree::capture_dialog(sheet)) {
              run.capture_width = png_side(*png, 16);
              run.capture_height = png_side(*png, 20);
            }
            core::windows::close_window(sheet);
            return G_SOURCE_CONTINUE;
          }
          run.closed = dialog == nullptr && !core::windows::record_of(sheet);
          return run.closed ? quit() : G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
  });
  ASSERT_TRUE(run.shown);
  EXPECT_EQ(run.title, "New alert");
  // The dialog is at least 640 wide; the sheet's height is what it asked for.
  EXPECT_EQ(run.root_width, 640);
  EXPECT_EQ(run.root_height, 200);
  EXPECT_EQ(run.node_frame.width, run.root_width);
  EXPECT_EQ(run.node_frame.height, run.root_height);
  EXPECT_TRUE(run.swatch_red);
  // The capture is the dialog's sheet: as wide as its content and taller by the header bar.
  EXPECT_GE(run.capture_width, 640);
  EXPECT_GT(run.capture_height, 200);
  EXPECT_LT(run.capture_width, 960);
  EXPECT_TRUE(run.closed);
}

TEST(FirstWindow, ThemeWithCapitalLetterIsIgnored) {
  testing::ScopedEnv env{{"LUMO_THEME", "Dark"}};
  const Observed o = run_once("first_window_capital_dark.png", Ending::QuitAction);
  EXPECT_EQ(o.scheme, ADW_COLOR_SCHEME_DEFAULT);
  EXPECT_FALSE(dark(o.pixels.at(480, 400)));
}

TEST(FirstWindow, ScriptModeTurnsAnimationsOff) {
  testing::ScopedEnv env{{"LUMO_SCRIPT", "1"}};
  EXPECT_FALSE(run_once("first_window_script.png", Ending::QuitAction).animations);
}

TEST(FirstWindow, EmptyScriptValueLeavesAnimationsOn) {
  testing::ScopedEnv env{{"LUMO_SCRIPT", ""}};
  EXPECT_TRUE(run_once("first_window_script_empty.png", Ending::QuitAction).animations);
}

// What the window showed in its first painted frame.
struct FirstFrame {
  bool painted = false;
  core::Rect tree;  // the tree's root frame
  int root_width = 0, root_height = 0;
  int content_x = 0, content_y = 0;
  gtk::WindowPixels pixels;
};

// The window is held wider than the size it was asked for, so its content comes out wider than
// the tree's first guess. In a right-to-left locale the swatch sits at the content's right edge,
// which is only right when the tree was laid out at the allocated size before the frame was
// painted: a frame laid out at the guess shows it short of that edge.
TEST(FirstWindow, RightToLeftFirstFrameIsLaidOutAtTheContentSize) {
  testing::ScopedEnv env{{"LUMO_LOCALE", "ar"}};
  static FirstFrame first;
  first = {};
  const Observed o = run_once("first_window_rtl.png", Ending::QuitAction, [](core::NodeId) {
    GtkWidget* window = GTK_WIDGET(gtk::main_window());
    gtk_widget_set_size_request(window, 1040, -1);
    gtk_widget_realize(window);
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint",
                     G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                       if (first.painted) return;
                       GtkWidget* root = gtk::main_root_widget();
                       GtkWidget* w = GTK_WIDGET(gtk::main_window());
                       std::optional<gtk::WindowPixels> pixels = gtk::render_widget(w);
                       if (!pixels || gtk_widget_get_width(root) <= 0) return;
                       first.painted = true;
                       first.tree = core::tree::first_root_frame().value_or(core::Rect{});
                       first.root_width = gtk_widget_get_width(root);
                       first.root_height = gtk_widget_get_height(root);
                       graphene_point_t origin;
                       const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
                       if (gtk_widget_compute_point(root, w, &zero, &origin)) {
                         first.content_x = static_cast<int>(origin.x);
                         first.content_y = static_cast<int>(origin.y);
                       }
                       first.pixels = std::move(*pixels);
                       std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
                       first.pixels.save_png(std::filesystem::path(LUMO_TEST_PNG_DIR) /
                                             "first_window_rtl_first_frame.png");
                     }),
                     nullptr);
  });
  ASSERT_TRUE(first.painted);
  // Wider than the tree's first guess (the asked width, 960).
  EXPECT_GT(first.root_width, 1000);
  EXPECT_EQ(first.tree.width, first.root_width);
  EXPECT_EQ(first.tree.height, first.root_height);
  // The swatch (120 x 60) at the leading edge: against the right edge of the content. Laid out
  // at the guess it would end 70 points short of it.
  const int right = first.content_x + first.root_width;
  const int y = first.content_y + 30;
  for (const int x : {right - 24, right - 60, right - 100}) {
    SCOPED_TRACE(x);
    const auto p = first.pixels.at(x, y);
    EXPECT_GT(p.r, 200);
    EXPECT_LT(p.g, 40);
  }
  const auto beside = first.pixels.at(right - 140, y);
  EXPECT_GT(beside.g, 200);
  // Later frames agree with the first one.
  EXPECT_EQ(o.content_height, o.root_widget_height);
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// A second launch of the program with the same application id hands its activation to this
// process and exits; no second window appears here.
TEST(FirstWindow, SecondLaunchOpensNoSecondWindow) {
  static int windows_after = -1;
  static int child_status = -1;
  testing::ScopedEnv env{{"LUMO_APP_ID", unique_app_id()}};
  WindowSpec spec;
  spec.title = "Tickora";
  run_app(std::move(spec), [](core::NodeId) {
    gtk::post_main_idle([] {
      const char* argv[] = {TICKORA_BIN, nullptr};
      GError* error = nullptr;
      GSubprocess* child = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_NONE, &error);
      ASSERT_NE(child, nullptr) << (error ? error->message : "");
      g_subprocess_wait_async(
          child, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer) {
            auto* process = G_SUBPROCESS(source);
            g_subprocess_wait_finish(process, result, nullptr);
            child_status = g_subprocess_get_exit_status(process);
            // The forwarded activation arrived before the child could exit.
            GtkApplication* app = gtk_window_get_application(gtk::main_window());
            windows_after = static_cast<int>(g_list_length(gtk_application_get_windows(app)));
            g_object_unref(process);
            gtk::quit_application();
          },
          nullptr);
    });
  });
  EXPECT_EQ(child_status, 0);
  EXPECT_EQ(windows_after, 1);
}

}  // namespace
}  // namespace lumo
