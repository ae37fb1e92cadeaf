#pragma once
// Icons: the application icon theme folder from the environment, the per-user cache folder of
// rendered symbolic icons, and the built-in symbol glyphs (53 vector glyphs on a 24 × 24 box,
// filled with the even-odd rule; the table lives in the core).
//
// The cache folder belongs to the user alone (mode 0700, owner checked) and every cached file is
// written to a temporary file in it and renamed into place, so a write cut short never leaves a
// truncated icon and no file is ever written through a symbolic link.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lumo/core/model/symbols.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

// The glyph table itself is the core's (plain data that pieces in the element tree draw too).
using core::symbols::kSymbolCount;
using core::symbols::symbol_name;
using core::symbols::symbol_path;
using core::symbols::symbol_svg;

// Adds LUMO_ICON_THEME_DIR to the display's icon theme and names the window's icon
// LUMO_ICON_NAME, when both are set.
void setup_icon_theme(GtkWindow* window);

// Where the cache folder goes, from the environment: $XDG_CACHE_HOME when absolute, else
// $HOME/.cache; then lumo/symbolic/<16 hex digits of a hash of the executable's path>.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
[[nodiscard]] std::optional<std::filesystem::path> icon_cache_path(
    const EnvLookup& env, const std::filesystem::path& executable);

// Creates `dir` (and its parents) as a folder only this user can use: the last component is
// created with mode 0700, must not be a symbolic link and must be owned by the user; a folder of
// ours with wider permissions is narrowed to 0700. False when any of that fails.
bool make_private_dir(const std::filesystem::path& dir);

// The per-user cache folder, decided once per thread (including "none"), created private and
// added to the default display's icon theme search path. None without HOME/XDG_CACHE_HOME, an
// executable path, a usable folder or a display.
[[nodiscard]] std::optional<std::filesystem::path> icon_cache_dir();

// Writes `bytes` to `target` through a temporary file in the same folder, renamed over it.
bool write_file_atomically(const std::filesystem::path& target, std::string_view bytes);
// Saves a pixbuf as PNG the same way.
bool save_png_atomically(GdkPixbuf* pixbuf, const std::filesystem::path& target);

enum class CacheOutcome : std::uint8_t { Fresh, Rendered, Failed };

// Brings the cached symbolic PNG of an SVG file up to date: when the PNG is missing, is not a
// regular file, or is older than the SVG (or either time cannot be read), the SVG is rasterised
// at 80 pixels, painted black keeping its alpha and saved. Fresh when nothing had to be done.
[[nodiscard]] CacheOutcome refresh_symbolic_png(const std::filesystem::path& svg,
                                                const std::filesystem::path& png);

// The SVG file of a built-in symbol as a symbolic icon ("<name>-symbolic.svg" in the cache): the
// glyph at 24 × 24 with no colour of its own, so that GTK draws it in the text colour of the
// widget that shows it (a symbolic PNG would be drawn as it is, black on light and dark alike).
// Written when it does not exist yet (the symbol set never changes).
[[nodiscard]] std::optional<std::string> symbolic_symbol_svg(std::uint8_t code);
[[nodiscard]] CacheOutcome ensure_symbol_svg(std::uint8_t code, const std::filesystem::path& svg);

// Sets every pixel's colour to (r, g, b), keeping its alpha; pixbufs without alpha are unchanged.
void tint_pixbuf(GdkPixbuf* pixbuf, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The icon theme rescans its folders.
void refresh_icon_theme();

// The symbolic icon of an SVG file as an icon name ("<name>-symbolic"), rendering it into the
// cache when needed; none when there is no cache, rendering fails or the theme lacks the icon.
[[nodiscard]] std::optional<std::string> ensure_symbolic_icon(const std::filesystem::path& svg,
                                                              std::string_view name);
// The symbolic icon of a built-in symbol: "lumo-<name in lower case>-symbolic", from its SVG in
// the cache, drawn in the showing widget's text colour.
[[nodiscard]] std::optional<std::string> symbol_icon_name(std::uint8_t code);

}  // namespace lumo::gtk
