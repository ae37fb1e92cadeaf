/*
 * Turns SVG files and built-in glyphs into icon names that a GTK widget can show. Both routes
 * first ask for the thread's cache folder, which joins the display's search path when it is
 * chosen, then bring one cached file up to date, have the theme rescan if that file was written,
 * and hand out the name only if the theme finds it. SVG files become black PNGs and are compared
 * by time, while glyphs stay SVGs and are written once. Every cached file goes through the same
 * temporary-file-and-rename step. Failures come back as none, false or Failed, and nothing is
 * thrown on purpose.
 */
#include "icons.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <format>
#include <fstream>
#include <sstream>

#include "lumo/base/format.hpp"
#include "lumo/base/text.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "svg.hpp"

namespace lumo::gtk {
namespace {

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64. The
// result depends on the bytes alone, so the same executable path finds the same cache folder on
// every run.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// A variable that is set but empty gives an empty string, not none, so callers must test for
// emptiness themselves.
std::optional<std::string> getenv_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Modification time as (seconds, nanoseconds), without following a symbolic link when `link` is
// set; none when it cannot be read.
std::optional<std::pair<std::int64_t, std::int64_t>> mtime(const std::filesystem::path& p,
                                                           bool regular_only) {
  struct stat st{};
  if (regular_only) {
    // lstat looks at the name itself, so a symbolic link is not a regular file and counts as
    // having no time; the callers then write the cached file anew.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  } else if (::stat(p.c_str(), &st) != 0) {
    return std::nullopt;
  }
  // Pairs compare seconds first, then nanoseconds: (10, 7) is later than (10, 5) and earlier than
  // (11, 0).
  return std::pair<std::int64_t, std::int64_t>{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::optional<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

// Rasterises at 80 pixels, black keeping alpha, saved as PNG.
bool render_symbolic(std::string_view svg, const std::filesystem::path& png) {
  auto pixbuf = Ref<GdkPixbuf>::adopt(svg_pixbuf(svg, 80));
  if (!pixbuf) return false;
  // tint_pixbuf leaves pixbufs without alpha alone, so a channel is added first. FALSE means that
  // no colour is turned transparent.
  if (!gdk_pixbuf_get_has_alpha(pixbuf.get())) {
    pixbuf = Ref<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
  }
  tint_pixbuf(pixbuf.get(), 0, 0, 0);
  return save_png_atomically(pixbuf.get(), png);
}

bool theme_has_icon(const std::string& name) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  return gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), name.c_str());
}

}  // namespace

void setup_icon_theme(GtkWindow* window) {
  const char* dir = std::getenv("LUMO_ICON_THEME_DIR");
  const char* name = std::getenv("LUMO_ICON_NAME");
  // Both values are checked before anything changes, so the search path is never extended without
  // the window also getting its icon name.
  if (dir == nullptr || name == nullptr || !g_utf8_validate(dir, -1, nullptr) ||
      !g_utf8_validate(name, -1, nullptr)) {
    return;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), dir);
  gtk_window_set_icon_name(window, name);
}

std::optional<std::filesystem::path> icon_cache_path(const EnvLookup& env,
                                                     const std::filesystem::path& executable) {
  std::filesystem::path base;
  // An empty or relative XDG_CACHE_HOME is passed over in favour of HOME, rather than ending the
  // search.
  if (auto xdg = env("XDG_CACHE_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else if (auto home = env("HOME")) {
    base = std::filesystem::path(*home) / ".cache";
  } else {
    return std::nullopt;
  }
  if (executable.empty()) return std::nullopt;
  return base / "lumo" / "symbolic" / lumo::format("{:016x}", fnv1a(executable.native()));
}

bool make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  // An error here is not examined: if the parent is still missing, the mkdir below fails and
  // reports it.
  std::filesystem::create_directories(dir.parent_path(), ec);
  // An existing entry is accepted for now; the lstat below decides whether it is a real folder of
  // this user.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return false;
  }
  // The mask picks the group and other bits: 0755 & 077 is 055, so the folder is narrowed, while
  // 0700 gives 0 and is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

std::optional<std::filesystem::path> icon_cache_dir() {
  // The outer optional says whether a decision was made, the inner one holds it. A none is kept
  // too, so the first call on a thread has to come after the display is open.
  thread_local std::optional<std::optional<std::filesystem::path>> decided;
  if (decided) return *decided;
  auto compute = []() -> std::optional<std::filesystem::path> {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    auto dir = icon_cache_path(getenv_text, exe);
    if (!dir || !make_private_dir(*dir)) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), dir->c_str());
    return dir;
  };
  decided = compute();
  return *decided;
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  // The temporary file sits beside the target because rename cannot cross file systems. mkostemp
  // overwrites the XXXXXX in place, so temp afterwards holds the real name for rename and unlink.
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL: never an existing file or link
  if (fd < 0) return false;
  bool ok = true;
  // write may take fewer bytes than offered: with 10 bytes and a first result of 6, the next turn
  // offers the last 4. An interrupted call is repeated from the same position.
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // close can report a write error that came late, so it is checked before the rename puts the
  // file in place.
  if (::close(fd) != 0) ok = false;
  // rename replaces the name itself: a symbolic link planted at the target is replaced, never
  // followed.
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool save_png_atomically(GdkPixbuf* pixbuf, const std::filesystem::path& target) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
    g_clear_error(&error);
    return false;
  }
  const GFreePtr<gchar> owned{buffer};
  return write_file_atomically(target, std::string_view(buffer, size));
}

void tint_pixbuf(GdkPixbuf* pixbuf, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (channels <= 3) return;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const gsize length = gdk_pixbuf_get_byte_length(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are stride bytes apart, which may exceed width × channels. With a stride of 16 and 4
      // channels, pixel (2, 1) starts at 16 + 8 = 24.
      const gsize at = static_cast<gsize>(y) * stride + static_cast<gsize>(x) * channels;
      if (at + 4 > length) continue;
      pixels[at] = r;
      pixels[at + 1] = g;
      pixels[at + 2] = b;
    }
  }
}

CacheOutcome refresh_symbolic_png(const std::filesystem::path& svg,
                                  const std::filesystem::path& png) {
  const auto svg_time = mtime(svg, false);
  const auto png_time = mtime(png, true);
  // Equal times count as fresh. If either time is missing, control goes on to render.
  if (svg_time && png_time && *png_time >= *svg_time) return CacheOutcome::Fresh;
  // An SVG that cannot be read gives Failed even when an older PNG is still there.
  const auto bytes = read_file(svg);
  if (!bytes) return CacheOutcome::Failed;
  return render_symbolic(*bytes, png) ? CacheOutcome::Rendered : CacheOutcome::Failed;
}

void refresh_icon_theme() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  // The returned list is a copy owned by this function; setting it again unchanged is what
  // triggers the rescan.
  char** path = gtk_icon_theme_get_search_path(theme);
  gtk_icon_theme_set_search_path(theme, path);
  g_strfreev(path);
}

std::optional<std::string> ensure_symbolic_icon(const std::filesystem::path& svg,
                                                std::string_view name) {
  if (name.empty()) return std::nullopt;
  const auto dir = icon_cache_dir();
  if (!dir) return std::nullopt;
  const std::string icon = std::string(name) + "-symbolic";
  const auto outcome = refresh_symbolic_png(svg, *dir / (icon + ".symbolic.png"));
  if (outcome == CacheOutcome::Failed) return std::nullopt;
  // A fresh file was there before, so the costlier rescan is kept for files just written.
  if (outcome == CacheOutcome::Rendered) refresh_icon_theme();
  return theme_has_icon(icon) ? std::optional(icon) : std::nullopt;
}

std::optional<std::string> symbolic_symbol_svg(std::uint8_t code) {
  if (code >= kSymbolCount) return std::nullopt;
  return lumo::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
      "viewBox=\"0 0 24 24\"><path fill-rule=\"evenodd\" d=\"{}\"/></svg>",
      symbol_path(code));
}

CacheOutcome ensure_symbol_svg(std::uint8_t code, const std::filesystem::path& svg) {
  // The text is built before the file check, so a code out of range fails even if a file exists at
  // that path.
  const auto text = symbolic_symbol_svg(code);
  if (!text) return CacheOutcome::Failed;
  // Only the presence of a regular file counts, not its content or age.
  if (mtime(svg, true)) return CacheOutcome::Fresh;
  return write_file_atomically(svg, *text) ? CacheOutcome::Rendered : CacheOutcome::Failed;
}

std::optional<std::string> symbol_icon_name(std::uint8_t code) {
  if (code >= kSymbolCount) return std::nullopt;
  const auto dir = icon_cache_dir();
  if (!dir) return std::nullopt;
  const std::string icon = "lumo-" + lumo::text::ascii_lower(symbol_name(code)) + "-symbolic";
  // Inside the fallback theme's folder layout: GTK draws a symbolic icon in the text colour only
  // when it comes from a theme folder; a file lying directly in a search-path folder is shown
  // as it is.
  const std::filesystem::path folder = *dir / "hicolor" / "scalable" / "actions";
  std::error_code ec;
  // The error is not examined: without the folder, writing the SVG fails and the outcome is
  // Failed.
  std::filesystem::create_directories(folder, ec);
  const auto outcome = ensure_symbol_svg(code, folder / (icon + ".svg"));
  if (outcome == CacheOutcome::Failed) return std::nullopt;
  if (outcome == CacheOutcome::Rendered) {
    // A black PNG left by an older version would compete with the SVG for the same name.
    ::unlink((*dir / (icon + ".symbolic.png")).c_str());
    refresh_icon_theme();
  }
  return theme_has_icon(icon) ? std::optional(icon) : std::nullopt;
}

}  // namespace lumo::gtk
