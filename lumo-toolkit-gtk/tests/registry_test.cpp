/*
 * Checks three parts of the toolkit: the registry that maps piece kinds to renderers, the table of
 * capability support levels, and the lookup of bundled fonts. Log expectations work through a
 * capture that must exist before the call under test, since the messages are counted afterwards.
 * Settings read from the environment are set through scoped overrides pointing into a temporary
 * folder. The status item is the one capability here whose level changes while the test runs, so
 * its test waits for the change instead of reading once.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app_fonts.hpp"
#include "capability.hpp"
#include "event_capture.hpp"
#include "lumo/base/log.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::gtk {
namespace {

// The widget factory keeps only the `text` pointer, so the string must outlive the renderer; the
// callers pass literals.
PieceRenderer labelled(std::string_view kind, const char* text) {
  PieceRenderer r;
  r.kind = kind;
  r.create = [text](GtkHost&, const core::Props&, std::uint64_t) { return gtk_label_new(text); };
  return r;
}

// Three factories for two kinds leave two renderers, and the stepper's widget carries the text of
// the third factory, not the first.
TEST(RendererRegistry, LaterDuplicateWinsWithOneWarningNamingTheKind) {
  gtk_init();
  log::Capture capture(log::Level::Warn);
  auto host = register_renderers({
      [] { return labelled("lumo.piece.stepper", "first"); },
      [] { return labelled("lumo.piece.combobox", "combo"); },
      [] { return labelled("lumo.piece.stepper", "second"); },
  });
  ASSERT_EQ(host->renderers.size(), 2u);
  EXPECT_EQ(capture.count("duplicate renderer for piece kind \"lumo.piece.stepper\" — later "
                          "registration wins"),
            1u);
  // Together with the count above, this shows that the combobox, registered once, causes no
  // warning.
  EXPECT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].target, "lumo_spec");
  const PieceRenderer* stepper = host->renderer_for("lumo.piece.stepper");
  ASSERT_NE(stepper, nullptr);
  // A new label has a floating reference; sinking it makes the test the owner, so the unref below
  // releases the widget.
  GtkWidget* widget = g_object_ref_sink(stepper->create(*host, {}, 1));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget)), "second");
  g_object_unref(widget);
  EXPECT_EQ(host->renderer_for("lumo.piece.missing"), nullptr);
}

TEST(RendererRegistry, MissingResourceBundleIsSkippedSilently) {
  lumo::testing::TempDir dir;
  lumo::testing::ScopedEnv env{{"LUMO_GRESOURCE", (dir.path() / "absent.gresource").string()}};
  // Captured from Trace, not Warn, so that quieter messages would also break the silence.
  log::Capture capture(log::Level::Trace);
  auto host = register_renderers(std::vector<RendererFactory>{});
  EXPECT_TRUE(host->renderers.empty());
  EXPECT_TRUE(capture.entries().empty());
  EXPECT_EQ(resource_asset("demo/AAPL.json"), std::nullopt);
}

// Ids 90 and 255 are cast from plain numbers and must get Unsupported like any other id without
// support.
TEST(ToolkitCapability, FixedTableAndOutOfRangeIds) {
  using enum core::SupportLevel;
  using core::Cap;
  struct Case {
    Cap id;
    core::SupportLevel level;
  };
  const Case cases[] = {
      {Cap::SearchField, Native},
      {Cap::ComboBox, Native},
      {Cap::DateTimePicker, Emulated},
      {Cap::PullRefresh, Emulated},
      {Cap::DragFilePromises, Unsupported},
      {Cap::ListDelete, Unsupported},
      {Cap::Snapshot, Native},
      {Cap::Cover, Emulated},
      {Cap::CoverSheet, Unsupported},
      {Cap::AppBadgeCount, Emulated},
      {Cap::AppBadgeText, Unsupported},
      {Cap::Monitors, Native},
      {Cap::DynamicShortcuts, Unsupported},
      {Cap::ListSections, Emulated},
      {static_cast<Cap>(90), Unsupported},
      {static_cast<Cap>(255), Unsupported},
      {Cap::DragDrop, Native},
      {Cap::DragDeferredReceipt, Native},
      {Cap::DragRegion, Native},
  };
  for (const Case& c : cases) {
    // Names the failing row by its numeric id, since all rows share one expectation.
    SCOPED_TRACE(static_cast<int>(c.id));
    EXPECT_EQ(toolkit_capability(c.id), c.level);
  }
}

// The tests run on a private session bus without a tray host. The first question starts the probe
// and is answered at once from what is known; the answer then follows the watcher's name on the
// bus.
TEST(ToolkitCapability, StatusItemFollowsTheWatcherNameOnTheBus) {
  EXPECT_EQ(toolkit_capability(core::Cap::StatusItem), core::SupportLevel::Unsupported);
  ASSERT_TRUE(testing::run_until([] { return status_watcher_known().has_value(); }));
  // An optional holding false, unlike an empty one: the probe has finished and found no watcher.
  EXPECT_EQ(status_watcher_known(), false);
  EXPECT_EQ(toolkit_capability(core::Cap::StatusItem), core::SupportLevel::Unsupported);

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  // RequestName takes a name and flags, ReleaseName only the name; both answer with one unsigned
  // code. Both calls must use the same connection, because the bus lets only a name's owner
  // release it.
  auto call = [&](const char* method) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        method == std::string_view("RequestName")
            ? g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u)
            : g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  };
  call("RequestName");
  EXPECT_TRUE(testing::run_until(
      [] { return toolkit_capability(core::Cap::StatusItem) == core::SupportLevel::Native; }));
  call("ReleaseName");
  EXPECT_TRUE(testing::run_until(
      [] { return toolkit_capability(core::Cap::StatusItem) == core::SupportLevel::Unsupported; }));
  g_object_unref(bus);
}

// The stream is a temporary, closed at the end of the statement, so the file is complete on
// return. Its single byte is no valid font.
void touch(const std::filesystem::path& path) {
  std::ofstream(path) << "x";
}

// Extensions match in any case. ".ttf" is left out because a leading dot makes it a bare name
// without extension, "f.ttf" because it is a directory, and "g.ttf" because subfolders are not
// searched.
TEST(AppFonts, FolderListsFontFilesInNameOrderAndSkipsTheRest) {
  lumo::testing::TempDir dir;
  for (const char* name : {"b.TTF", "a.otf", "c.woff", "d.ttc", "e.Ttc", ".ttf", "noext"}) {
    touch(dir.path() / name);
  }
  std::filesystem::create_directory(dir.path() / "f.ttf");
  std::filesystem::create_directory(dir.path() / "sub");
  touch(dir.path() / "sub" / "g.ttf");
  const auto files = font_files_in(dir.path());
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"a.otf", "b.TTF", "d.ttc", "e.Ttc"}));
}

// The folder beside the executable's parent, once created, wins over both inside `exe`. Paths
// compare element by element, so the expected value keeps its "..".
TEST(AppFonts, ResourcesFolderWinsOverPlainFontsFolder) {
  lumo::testing::TempDir dir;
  const auto exe = dir.path() / "bin";
  std::filesystem::create_directories(exe / "Resources" / "fonts");
  std::filesystem::create_directories(exe / "fonts");
  EXPECT_EQ(font_root_near(exe), exe / "Resources/fonts");
  std::filesystem::create_directories(dir.path() / "Resources" / "fonts");
  EXPECT_EQ(font_root_near(exe), exe / "../Resources/fonts");
  EXPECT_EQ(font_root_near(dir.path() / "nothing"), std::nullopt);
}

TEST(AppFonts, FontRootVariableMustNameADirectory) {
  lumo::testing::TempDir dir;
  touch(dir.path() / "file.ttf");
  lumo::testing::ScopedEnv env{{"LUMO_FONT_ROOT", (dir.path() / "file.ttf").string()}};
  // Only rules out the file itself; a fallback folder found elsewhere would also pass.
  EXPECT_NE(font_root(), std::optional(dir.path() / "file.ttf"));
  env.set("LUMO_FONT_ROOT", dir.path().string());
  EXPECT_EQ(font_root(), std::optional(dir.path()));
}

// The warning must give the full path of the refused file, exactly once.
TEST(AppFonts, RefusedFontFileWarnsAndRegistrationGoesOn) {
  lumo::testing::TempDir dir;
  touch(dir.path() / "a-broken.ttf");
  lumo::testing::ScopedEnv env{{"LUMO_FONT_ROOT", dir.path().string()}};
  log::Capture capture(log::Level::Warn);
  register_font_files();
  EXPECT_EQ(
      capture.count("could not register bundled font " + (dir.path() / "a-broken.ttf").string()),
      1u);
}

}  // namespace
}  // namespace lumo::gtk
