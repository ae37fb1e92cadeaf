// Icon theme tests on a real display (skipped without one). Each test runs in its own process
// under ctest, so the once-per-thread cache folder decision starts fresh here.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <fstream>

#include "icons.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::gtk {
namespace {

using lumo::testing::TempDir;

// Asks the icon theme of the default display, so gtk_init_check must have succeeded before this is
// called.
bool theme_has(const std::string& name) {
  return gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                 name.c_str());
}

TEST(IconTheme, CacheFolderServesSymbolAndSvgIcons) {
  if (!gtk_init_check()) GTEST_SKIP() << "no display";
  TempDir tmp;
  // The override has to be in place before the first icon_cache_dir call, because that call
  // settles the folder for the rest of the thread.
  lumo::testing::ScopedEnv env{{"XDG_CACHE_HOME", tmp.path().string()}};
  const auto dir = icon_cache_dir();
  ASSERT_TRUE(dir.has_value());
  // The last path component is a key that depends on the executable, so only its parent can be
  // compared with a fixed value.
  EXPECT_EQ(dir->parent_path(), tmp.path() / "lumo" / "symbolic");
  struct stat st{};
  // lstat looks at the path itself, so a symlink to a 0700 folder would not be mistaken for the
  // folder.
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  env.set("XDG_CACHE_HOME", "/elsewhere");
  EXPECT_EQ(icon_cache_dir(), dir);  // decided once per thread

  EXPECT_EQ(symbol_icon_name(0), "lumo-add-symbolic");
  EXPECT_TRUE(std::filesystem::exists(*dir / "hicolor/scalable/actions/lumo-add-symbolic.svg"));
  EXPECT_TRUE(theme_has("lumo-add-symbolic"));
  // Valid codes run from 0 to kSymbolCount - 1, which makes kSymbolCount the first one out of
  // range.
  EXPECT_EQ(symbol_icon_name(kSymbolCount), std::nullopt);

  const auto svg = tmp.path() / "chart.svg";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before ensure_symbolic_icon reads it.
  std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                        "<circle cx=\"8\" cy=\"8\" r=\"6\"/></svg>";
  EXPECT_EQ(ensure_symbolic_icon(svg, "chart"), "chart-symbolic");
  EXPECT_TRUE(theme_has("chart-symbolic"));
  EXPECT_EQ(ensure_symbolic_icon(svg, ""), std::nullopt);
  EXPECT_EQ(ensure_symbolic_icon(tmp.path() / "missing.svg", "missing"), std::nullopt);
}

TEST(IconTheme, EnvironmentNamesTheWindowIconOnlyWithBothValues) {
  if (!gtk_init_check()) GTEST_SKIP() << "no display";
  TempDir tmp;
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  lumo::testing::ScopedEnv env{{"LUMO_ICON_THEME_DIR", std::nullopt},
                               {"LUMO_ICON_NAME", "tickora"}};
  setup_icon_theme(window);
  // A name without a folder leaves the window untouched.
  EXPECT_EQ(gtk_window_get_icon_name(window), nullptr);

  env.set("LUMO_ICON_THEME_DIR", tmp.path().string());
  setup_icon_theme(window);
  EXPECT_STREQ(gtk_window_get_icon_name(window), "tickora");
  // GTK hands back a newly allocated, null-terminated array, which the caller releases with
  // g_strfreev.
  char** path =
      gtk_icon_theme_get_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()));
  bool found = false;
  for (char** p = path; p != nullptr && *p != nullptr; ++p) found = found || tmp.path() == *p;
  g_strfreev(path);
  EXPECT_TRUE(found);
  gtk_window_destroy(window);
}

}  // namespace
}  // namespace lumo::gtk
