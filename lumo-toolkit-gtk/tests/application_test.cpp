// The GTK application from run_application to its end: the main window as the window shell builds
// it, and the services start-up runs on it (icon theme, the font check, Escape over covers, the
// interface direction, the desktop's animation setting). Each case runs the application once, in a
// process of its own (ctest runs every case on its own).
#include "lumo/gtk/application.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "event_capture.hpp"
#include "interface_language.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/model.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/gtk/shell.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "shell/shell_internal.hpp"
#include "structure/structure.hpp"

namespace lumo::gtk {
namespace {

struct StartSeen {
  GtkWidget* root = nullptr;
  double width = 0, height = 0;
  int starts = 0;
};

// Runs the application with `spec`. `at_start` runs inside the start callback (the main window is
// built, not yet shown); `once_shown` runs at the window's third frame, after which the application
// quits.
StartSeen run_main_window(MainWindowSpec spec, std::function<void(GtkWidget* root)> at_start,
                          std::function<void(GtkWindow* window)> once_shown) {
  static StartSeen seen;
  static std::function<void(GtkWindow*)> shown;
  seen = {};
  shown = std::move(once_shown);
  lumo::testing::ScopedEnv env{
      {"LUMO_APP_ID", "dev.lumo.ApplicationTest.p" + std::to_string(::getpid())}};
  run_application(std::make_shared<GtkHost>(), std::move(spec),
                  [at_start = std::move(at_start)](std::shared_ptr<GtkHost>, GtkWidget* root,
                                                   double width, double height) {
                    seen.root = root;
                    seen.width = width;
                    seen.height = height;
                    ++seen.starts;
                    if (at_start) at_start(root);
                    gtk_widget_add_tick_callback(
                        GTK_WIDGET(main_window()),
                        [](GtkWidget* widget, GdkFrameClock*, gpointer) -> gboolean {
                          static int ticks = 0;
                          if (++ticks < 3) return G_SOURCE_CONTINUE;
                          if (shown) shown(GTK_WINDOW(widget));
                          // A second activation builds nothing and starts nothing again.
                          GApplication* app =
                              G_APPLICATION(gtk_window_get_application(GTK_WINDOW(widget)));
                          g_application_activate(app);
                          g_application_quit(app);
                          return G_SOURCE_REMOVE;
                        },
                        nullptr, nullptr);
                  });
  return seen;
}

// The tree on the main window's root, with the GTK renderer and shell and the application model,
// as the framework's first window installs it.
void install_tree_on(GtkWidget* root, double width, double height) {
  core::install_application_model();
  auto host = std::make_shared<GtkHost>();
  host->root_widget = root;
  auto tree =
      std::make_unique<core::NodeTree>(make_gtk_renderer(host), wrap_widget(root), width, height);
  tree->set_shell(make_gtk_shell(host));
  core::tree::install(std::move(tree));
}

GtkEventControllerKey* capture_key_controller(GtkWidget* widget) {
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  GtkEventControllerKey* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && found == nullptr; ++i) {
    auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_EVENT_CONTROLLER_KEY(c) &&
        gtk_event_controller_get_propagation_phase(c) == GTK_PHASE_CAPTURE) {
      found = GTK_EVENT_CONTROLLER_KEY(c);
    }
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return found;
}

gboolean press_key(GtkEventControllerKey* keys, guint keyval) {
  gboolean handled = FALSE;
  g_signal_emit_by_name(keys, "key-pressed", keyval, 0u, static_cast<GdkModifierType>(0), &handled);
  return handled;
}

// A font file with nothing but a naming table: fontconfig takes no face from it, so Pango never
// learns its family.
std::string font_named(std::string_view family) {
  std::string out;
  auto u16 = [&](std::uint32_t v) {
    out += static_cast<char>((v >> 8) & 0xff);
    out += static_cast<char>(v & 0xff);
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xffff);
  };
  std::string encoded;
  for (char c : family) {
    encoded += '\0';
    encoded += c;
  }
  const std::uint32_t table_length = 6 + 12 + static_cast<std::uint32_t>(encoded.size());
  u32(0x00010000);  // version 1.0
  u16(1);           // one table
  u16(0);
  u16(0);
  u16(0);
  out += "name";
  u32(0);
  u32(12 + 16);  // the table follows the directory
  u32(table_length);
  u16(0);
  u16(1);
  u16(6 + 12);
  u16(3);  // Windows, Unicode BMP, en-US, family
  u16(1);
  u16(0x409);
  u16(1);
  u16(static_cast<std::uint32_t>(encoded.size()));
  u16(0);
  out += encoded;
  return out;
}

// The main window is the shell's window like any other: registered for no node, with its header
// bar taking the toolbar items and the window requests, and content below the bar.
TEST(GtkApplication, MainWindowIsBuiltByTheWindowShell) {
  shell::WindowRecord record;
  std::string layout;
  const StartSeen seen = run_main_window(
      {.title = "Tickora", .width = 960, .height = 640}, {}, [&](GtkWindow* window) {
        ASSERT_NE(shell::window_record(window), nullptr);
        record = *shell::window_record(window);
        g_object_set(gtk_settings_get_default(), "gtk-decoration-layout",
                     "menu:minimize,maximize,close", nullptr);
        shell::apply_window_request(window, {.kind = core::WindowRequest::Kind::Minimizable});
        layout = adw_header_bar_get_decoration_layout(ADW_HEADER_BAR(record.header_bar));
      });
  EXPECT_EQ(seen.starts, 1);
  EXPECT_EQ(seen.width, 960);
  EXPECT_EQ(seen.height, 593) << "the asked height less the header bar";
  EXPECT_EQ(record.node, core::kNoNodeBits);
  EXPECT_EQ(record.root, seen.root);
  ASSERT_NE(record.header_bar, nullptr);
  EXPECT_TRUE(ADW_IS_HEADER_BAR(record.header_bar));
  EXPECT_EQ(layout, "menu:maximize,close");
}

// An overlay title bar leaves the whole height to the content and tells the tree how much of its
// top the window buttons cover.
TEST(GtkApplication, OverlayTitleBarGivesTheContentTheWholeHeight) {
  core::SafeArea pending{};
  std::optional<double> inset;
  std::size_t controls = 0;
  const StartSeen seen = run_main_window(
      {.title = "Tickora",
       .width = 800,
       .height = 500,
       .title_bar_mode = core::TitleBarMode::Overlay},
      [&](GtkWidget*) { pending = core::ambient::initial_safe_area(); },
      [&](GtkWindow* window) {
        inset = shell::window_record(window)->overlay_inset;
        controls = shell::window_record(window)->window_controls.size();
      });
  EXPECT_EQ(seen.height, 500);
  ASSERT_TRUE(inset);
  EXPECT_GT(*inset, 0);
  EXPECT_EQ(pending, (core::SafeArea{*inset, 0, 0, 0}));
  EXPECT_EQ(controls, 2u);
}

// Start-up gives the main window its icon from the icon theme folder, checks the bundled fonts
// against Pango, and lets Escape dismiss the cover on top when that cover asks for it.
TEST(GtkApplication, StartUpServicesRunOnTheMainWindow) {
  lumo::testing::TempDir fonts("fonts");
  lumo::testing::TempDir icons("icons");
  {
    std::ofstream(fonts / "phantom.ttf", std::ios::binary) << font_named("Lumo Phantom");
  }
  lumo::testing::ScopedEnv env{{"LUMO_FONT_ROOT", fonts.path().string()},
                               {"LUMO_ICON_THEME_DIR", icons.path().string()},
                               {"LUMO_ICON_NAME", "lumo-test-app"}};
  log::Capture log(log::Level::Warn);
  testing::EventCapture events;
  constexpr std::uint64_t kEscapeCover = 41, kPlainCover = 42;
  GtkWidget* escape_cover = nullptr;
  GtkWidget* plain_cover = nullptr;
  std::string icon;
  std::vector<gboolean> handled;
  std::vector<std::pair<std::uint64_t, core::ev::BackRequested>> backs;
  run_main_window(
      {.title = "Tickora", .width = 600, .height = 400},
      [&](GtkWidget* root) {
        escape_cover = structure::create_cover(core::CoverNodeProps{.second = 1}, kEscapeCover);
        plain_cover = structure::create_cover(core::CoverNodeProps{}, kPlainCover);
        gtk_fixed_put(GTK_FIXED(root), escape_cover, 0, 0);
        gtk_fixed_put(GTK_FIXED(root), plain_cover, 0, 0);
      },
      [&](GtkWindow* window) {
        icon = gtk_window_get_icon_name(window) ? gtk_window_get_icon_name(window) : "";
        GtkEventControllerKey* keys = capture_key_controller(GTK_WIDGET(window));
        ASSERT_NE(keys, nullptr);
        const auto present = [](GtkWidget* cover) {
          structure::apply_cover(cover, core::CoverUpdate{});
        };
        handled.push_back(press_key(keys, GDK_KEY_Escape));  // no cover shown
        present(escape_cover);
        handled.push_back(press_key(keys, GDK_KEY_a));       // not Escape
        handled.push_back(press_key(keys, GDK_KEY_Escape));  // the escape cover is on top
        present(plain_cover);
        handled.push_back(press_key(keys, GDK_KEY_Escape));  // a plain cover is on top
        structure::apply_cover(plain_cover,
                               core::CoverUpdate{.action = core::CoverUpdate::Action::Dismiss});
        handled.push_back(press_key(keys, GDK_KEY_Escape));  // the escape cover again
        for (const auto& [node, payload] : events.events) {
          if (const auto* back = payload.get_if<core::ev::BackRequested>()) {
            backs.emplace_back(node, *back);
          }
        }
      });
  EXPECT_EQ(icon, "lumo-test-app");
  EXPECT_EQ(log.count("bundled font family \"Lumo Phantom\" ("), 1u);
  EXPECT_EQ(log.count("did not register with Pango — labels using it will fall back to the "
                      "default face"),
            1u);
  EXPECT_EQ(handled, (std::vector<gboolean>{FALSE, FALSE, TRUE, FALSE, TRUE}));
  ASSERT_EQ(backs.size(), 2u);
  for (const auto& [node, back] : backs) {
    EXPECT_EQ(node, kEscapeCover);
    EXPECT_EQ(back.source, core::BackSource::EscapeKey);
  }
}

// Arabic as the interface language turns every widget right to left before the first window.
TEST(GtkApplication, RightToLeftLanguageMirrorsWidgetsFromTheStart) {
  lumo::testing::ScopedEnv env{{"LUMO_LOCALE", "ar"}};
  GtkTextDirection at_start = GTK_TEXT_DIR_NONE;
  GtkTextDirection root_direction = GTK_TEXT_DIR_NONE;
  run_main_window(
      {}, [&](GtkWidget*) { at_start = gtk_widget_get_default_direction(); },
      [&](GtkWindow*) { root_direction = gtk_widget_get_direction(main_root_widget()); });
  EXPECT_EQ(at_start, GTK_TEXT_DIR_RTL);
  EXPECT_EQ(root_direction, GTK_TEXT_DIR_RTL);
}

// The desktop's animation setting is the layout's reduced-motion answer from the start, and
// follows the setting when the desktop changes it.
TEST(GtkApplication, DesktopAnimationSettingReachesTheLayout) {
  gtk_init();
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  std::vector<bool> reduced;
  run_main_window(
      {.width = 400, .height = 300}, [&](GtkWidget* root) { install_tree_on(root, 400, 253); },
      [&](GtkWindow*) {
        reduced.push_back(core::layout_reduce_motion());
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
        reduced.push_back(core::layout_reduce_motion());
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        reduced.push_back(core::layout_reduce_motion());
      });
  EXPECT_EQ(reduced, (std::vector<bool>{true, false, true}));
}

// A language chosen after the start turns the widgets and the element tree's placement, and
// turns them back; GTK's own texts are asked for in it. The direction follows the current locale,
// not only the environment's.
TEST(GtkApplication, DirectionAndToolkitLanguageFollowTheChosenLocale) {
  lumo::testing::ScopedEnv env{{"LUMO_LOCALE", "en"}, {"LANGUAGE", std::nullopt}};
  std::vector<GtkTextDirection> defaults, roots;
  std::vector<bool> mirrored;
  std::vector<std::string> languages;
  run_main_window(
      {.width = 400, .height = 300}, [&](GtkWidget* root) { install_tree_on(root, 400, 253); },
      [&](GtkWindow*) {
        auto record = [&] {
          reactive::Runtime::drain();
          defaults.push_back(gtk_widget_get_default_direction());
          roots.push_back(gtk_widget_get_direction(main_root_widget()));
          mirrored.push_back(core::layout_right_to_left());
          const char* language = std::getenv("LANGUAGE");
          languages.emplace_back(language != nullptr ? language : "");
        };
        record();
        l10n::set_locale_tag("ar");
        record();
        l10n::set_locale_tag("zh-CN");
        record();
      });
  EXPECT_EQ(defaults, (std::vector{GTK_TEXT_DIR_LTR, GTK_TEXT_DIR_RTL, GTK_TEXT_DIR_LTR}));
  EXPECT_EQ(roots, (std::vector{GTK_TEXT_DIR_LTR, GTK_TEXT_DIR_RTL, GTK_TEXT_DIR_LTR}));
  EXPECT_EQ(mirrored, (std::vector{false, true, false}));
  EXPECT_EQ(languages, (std::vector<std::string>{"en", "ar", "zh_CN:zh"}));
}

TEST(GtkApplication, GettextLanguagesOfALocaleTag) {
  struct Case {
    std::string_view tag;
    std::string_view expected;
  };
  const Case cases[] = {{"fr", "fr"}, {"zh-CN", "zh_CN:zh"}, {"pt_BR", "pt_BR:pt"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(gettext_languages(c.tag), c.expected);
  }
}

}  // namespace
}  // namespace lumo::gtk
