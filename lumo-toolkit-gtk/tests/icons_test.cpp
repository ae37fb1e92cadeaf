/*
 * Exercises the parts beneath the icon cache: the symbol table, the choice of cache path, private
 * folders, atomic writes, rendering SVG to PNG, and tinting. SVG text is either turned straight
 * into a pixbuf or sent through the cache functions to a file, and the result is judged by its
 * pixels, its CacheOutcome or its file contents. The coverage and read helpers supply those
 * measurements to several tests. Tests that touch the cache work in their own temporary folder,
 * and within a test the steps build on the files left by earlier ones, so their order matters.
 */
#include "icons.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "lumo/testing/temp_dir.hpp"
#include "svg.hpp"

namespace lumo::gtk {
namespace {

using lumo::testing::TempDir;

// Fraction of opaque pixels of a pixbuf.
double coverage(GdkPixbuf* p) {
  // Alpha is read as byte 3 of each pixel, so the pixbuf must have four channels. Rows are reached
  // through the stride because they may be padded beyond w * n bytes.
  const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
  const int stride = gdk_pixbuf_get_rowstride(p), n = gdk_pixbuf_get_n_channels(p);
  const guchar* px = gdk_pixbuf_get_pixels(p);
  int opaque = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) opaque += px[y * stride + x * n + 3] > 128;
  }
  return static_cast<double>(opaque) / (w * h);
}

TEST(Symbols, EveryGlyphRendersAndNamesAreDistinct) {
  std::set<std::string_view> names;
  // A sheet of all glyphs, 11 to a row, written for a look by eye.
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 11 * 52, 5 * 52);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (int code = 0; code < kSymbolCount; ++code) {
    // Adds the code to any failure message inside the loop, since the assertions alone would not
    // say which glyph failed.
    SCOPED_TRACE(code);
    const auto name = symbol_name(static_cast<std::uint8_t>(code));
    EXPECT_FALSE(name.empty());
    names.insert(name);
    const auto svg = symbol_svg(static_cast<std::uint8_t>(code));
    ASSERT_TRUE(svg.has_value());
    GdkPixbuf* p = svg_pixbuf(*svg, 48);
    ASSERT_NE(p, nullptr) << *svg;
    EXPECT_EQ(gdk_pixbuf_get_width(p), 48);
    // Some ink, and not a filled box: every glyph is a shape on a transparent ground.
    const double c = coverage(p);
    EXPECT_GT(c, 0.02) << name;
    EXPECT_LT(c, 0.9) << name;
    // Each cell is 52 pixels wide, a 48 pixel glyph with a 2 pixel margin. Code 52 goes to column
    // 8, row 4, so it is drawn at x 418, y 210.
    gdk_cairo_set_source_pixbuf(cr, p, (code % 11) * 52 + 2, (code / 11) * 52 + 2);
    cairo_paint(cr);
    g_object_unref(p);
  }
  std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
  cairo_surface_write_to_png(sheet, LUMO_TEST_PNG_DIR "/symbols.png");
  cairo_destroy(cr);
  cairo_surface_destroy(sheet);
  // The set drops duplicates, so its size matches the count only when no two codes share a name.
  EXPECT_EQ(names.size(), kSymbolCount);
  // These pin codes to names, so inserting or reordering table entries shows up here.
  EXPECT_EQ(symbol_name(20), "Sidebar");
  EXPECT_EQ(symbol_name(37), "Copy");
  EXPECT_EQ(symbol_name(52), "Ungroup");
  EXPECT_EQ(symbol_path(5), symbol_path(41));  // Open and Folder share the folder glyph
  EXPECT_EQ(symbol_svg(1),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path "
            "fill-rule=\"evenodd\" d=\"M5 11h14v2H5z\"/></svg>");
  EXPECT_EQ(symbol_path(26), "M6 6h12v12H6z");
  // Code 52 is the last one. Past the end the SVG is nullopt, while the name is an empty string.
  EXPECT_EQ(symbol_svg(53), std::nullopt);
  EXPECT_TRUE(symbol_name(200).empty());
}

TEST(IconCachePath, FromTheEnvironmentAndTheExecutable) {
  using Env = std::map<std::string, std::string>;
  auto lookup = [](const Env& env) {
    // The map is captured by value, so the returned function does not depend on the temporary it
    // was built from.
    return [env](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  };
  const auto a = icon_cache_path(lookup({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}}), "/bin/app");
  ASSERT_TRUE(a.has_value());
  // XDG_CACHE_HOME wins over HOME when both are set.
  EXPECT_EQ(a->parent_path(), "/c/lumo/symbolic");
  const std::string key = a->filename().string();
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);

  const auto relative =
      icon_cache_path(lookup({{"XDG_CACHE_HOME", "rel/cache"}, {"HOME", "/h"}}), "/bin/app");
  // A relative XDG_CACHE_HOME is passed over and the path falls back to .cache under HOME.
  EXPECT_EQ(relative->parent_path(), "/h/.cache/lumo/symbolic");
  EXPECT_EQ(relative->filename(), a->filename());  // same executable, same key

  const auto other = icon_cache_path(lookup({{"HOME", "/h"}}), "/opt/app");
  // The base folder was just shown not to affect the key, so the difference comes from the
  // executable path.
  EXPECT_NE(other->filename(), a->filename());
  // Without a base folder, or without an executable path to make the key from, there is no cache
  // path.
  EXPECT_EQ(icon_cache_path(lookup({}), "/bin/app"), std::nullopt);
  EXPECT_EQ(icon_cache_path(lookup({{"HOME", "/h"}}), ""), std::nullopt);
}

TEST(PrivateDir, CreatedNarrowedAndNeverALink) {
  TempDir tmp;
  const auto dir = tmp.path() / "a" / "b" / "cache";
  // The parents a and b do not exist yet either, so they have to be created along the way.
  ASSERT_TRUE(make_private_dir(dir));
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const auto wide = tmp.path() / "wide";
  // The mode is set by a separate chmod because the umask would narrow the one given at creation.
  std::filesystem::create_directory(wide);
  ::chmod(wide.c_str(), 0777);
  ASSERT_TRUE(make_private_dir(wide));
  ASSERT_EQ(::stat(wide.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const auto link = tmp.path() / "link";
  std::filesystem::create_directory_symlink(wide, link);
  // The link's target has just passed as a private folder, so the refusal is due to the link
  // itself.
  EXPECT_FALSE(make_private_dir(link));

  const auto file = tmp.path() / "file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(make_private_dir(file));
}

std::string read(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string, with no error reported.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AtomicWrite, ReplacesALinkInsteadOfFollowingIt) {
  TempDir tmp;
  const auto victim = tmp.path() / "victim";
  std::ofstream(victim) << "keep";
  const auto target = tmp.path() / "icon.png";
  std::filesystem::create_symlink(victim, target);
  // Writing through the link would change the victim; the link's own name must be replaced by a
  // regular file instead.
  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(read(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_EQ(read(target), "new");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 2);
  // The parent folder is not created on demand, so a missing one makes the write fail.
  EXPECT_FALSE(write_file_atomically(tmp.path() / "missing-dir" / "x", "y"));
}

// The bar fills 4 of 24 rows, about 0.17 of the area. The block below fills 16 by 16 of 24 by 24,
// about 0.44, so the two can be told apart by coverage alone.
const char* kBar =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\">"
    "<rect x=\"0\" y=\"10\" width=\"24\" height=\"4\" fill=\"#ff0000\"/></svg>";
const char* kBlock =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\">"
    "<rect x=\"4\" y=\"4\" width=\"16\" height=\"16\" fill=\"#00ff00\"/></svg>";

TEST(SymbolicPngCache, RendersBlackOnceAndAgainWhenTheSvgIsNewer) {
  TempDir tmp;
  const auto svg = tmp.path() / "bar.svg";
  const auto png = tmp.path() / "bar-symbolic.symbolic.png";
  std::ofstream(svg) << kBar;
  EXPECT_EQ(refresh_symbolic_png(svg, png), CacheOutcome::Rendered);
  EXPECT_EQ(refresh_symbolic_png(svg, png), CacheOutcome::Fresh);

  GdkPixbuf* first = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(first), 80);
  const guchar* p = gdk_pixbuf_get_pixels(first);
  const int stride = gdk_pixbuf_get_rowstride(first);
  // Scaled from 24 to 80 pixels, the bar covers rows 33 to 46 or so. Row 40 is therefore inside
  // it, and row 5 is clear ground above.
  const guchar* middle = p + 40 * stride + 40 * 4;
  EXPECT_EQ(middle[0], 0);  // painted black, keeping alpha
  EXPECT_EQ(middle[3], 255);
  EXPECT_EQ((p + 5 * stride + 40 * 4)[3], 0);
  const double bar = coverage(first);
  g_object_unref(first);

  // A newer SVG is rendered again (the cached file is made older than the edited SVG).
  std::ofstream(svg) << kBlock;
  // Setting the time explicitly avoids two quick writes ending up with the same timestamp, which
  // would hide the edit.
  std::filesystem::last_write_time(
      png, std::filesystem::last_write_time(svg) - std::chrono::seconds(10));
  EXPECT_EQ(refresh_symbolic_png(svg, png), CacheOutcome::Rendered);
  GdkPixbuf* second = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  ASSERT_NE(second, nullptr);
  // The expected ratio is about 2.7, so a factor of 2 leaves room for edge pixels yet fails if the
  // old bar is still there.
  EXPECT_GT(coverage(second), bar * 2);
  g_object_unref(second);
  EXPECT_EQ(refresh_symbolic_png(svg, png), CacheOutcome::Fresh);

  // An older SVG leaves the cache alone; a cached name that is a link is rendered anew.
  std::filesystem::last_write_time(
      svg, std::filesystem::last_write_time(png) - std::chrono::seconds(100));
  EXPECT_EQ(refresh_symbolic_png(svg, png), CacheOutcome::Fresh);
  std::filesystem::remove(png);
  // The link points at the source SVG, so a write that followed it would destroy the source. The
  // read below confirms that it survives.
  std::filesystem::create_symlink(svg, png);
  EXPECT_EQ(refresh_symbolic_png(svg, png), CacheOutcome::Rendered);
  EXPECT_EQ(read(svg), kBlock);

  // A missing source fails even though a PNG from the previous step exists.
  EXPECT_EQ(refresh_symbolic_png(tmp.path() / "none.svg", png), CacheOutcome::Failed);
  std::ofstream(tmp.path() / "bad.svg") << "garbage";
  EXPECT_EQ(refresh_symbolic_png(tmp.path() / "bad.svg", tmp.path() / "bad.png"),
            CacheOutcome::Failed);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "bad.png"));
}

// A symbol's cached SVG carries no colour of its own, so the theme can draw it in any.
TEST(SymbolicPngCache, BuiltInSymbolsAreWrittenOnceWithoutAColour) {
  TempDir tmp;
  const auto svg = tmp.path() / "lumo-add-symbolic.svg";
  EXPECT_EQ(ensure_symbol_svg(0, svg), CacheOutcome::Rendered);
  EXPECT_EQ(ensure_symbol_svg(0, svg), CacheOutcome::Fresh);
  std::ifstream in(svg);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The symbol's path data must be in the file, so the missing colour below cannot be explained by
  // an empty file.
  EXPECT_NE(text.find(std::string(symbol_path(0))), std::string::npos);
  EXPECT_EQ(text.find("fill=\"#"), std::string::npos);
  EXPECT_EQ(ensure_symbol_svg(kSymbolCount, tmp.path() / "x.svg"), CacheOutcome::Failed);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "x.svg"));
}

TEST(TintPixbuf, SetsColourKeepsAlphaAndSkipsOpaqueFormats) {
  GdkPixbuf* rgba = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
  // The fill value is packed as RGBA: red 0x10, green 0x20, blue 0x30, alpha 0x80.
  gdk_pixbuf_fill(rgba, 0x10203080);
  tint_pixbuf(rgba, 1, 2, 3);
  const guchar* p = gdk_pixbuf_get_pixels(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // A row holds 12 bytes of pixels but may be padded, hence the step by stride.
      const guchar* px = p + y * stride + x * 4;
      EXPECT_EQ(px[0], 1);
      EXPECT_EQ(px[1], 2);
      EXPECT_EQ(px[2], 3);
      EXPECT_EQ(px[3], 0x80);
    }
  }
  g_object_unref(rgba);
  // With no alpha channel a pixel is three bytes, and the tint must leave the original red in
  // place.
  GdkPixbuf* rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 2);
  gdk_pixbuf_fill(rgb, 0x10203000);
  tint_pixbuf(rgb, 1, 2, 3);
  EXPECT_EQ(gdk_pixbuf_get_pixels(rgb)[0], 0x10);
  g_object_unref(rgb);
}

}  // namespace
}  // namespace lumo::gtk
