#pragma once
// Vector images drawn by librsvg: `LumoSvgPaintable`, a GdkPaintable that draws an SVG file at any
// size with an optional tint, and the rasteriser of SVG bytes into a pixbuf of a requested size.

#include <gdk/gdk.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "lumo/core/draw_list.hpp"

G_BEGIN_DECLS
#define LUMO_TYPE_SVG_PAINTABLE (lumo_svg_paintable_get_type())
G_DECLARE_FINAL_TYPE(LumoSvgPaintable, lumo_svg_paintable, LUMO, SVG_PAINTABLE, GObject)
G_END_DECLS

namespace lumo::gtk {

// A new paintable of the SVG file at `path`, or null: for a path that is not UTF-8 or holds a NUL,
// a file librsvg cannot load (logged at warn level under "lumo_toolkit_gtk::vector"), or a
// document without a positive intrinsic size. With `fit` the larger side becomes `size`.
[[nodiscard]] LumoSvgPaintable* render_svg(std::string_view path,
                                           const std::optional<core::Color>& tint, bool fit,
                                           double size);

// The same for an SVG document held in memory (it matches no path).
[[nodiscard]] LumoSvgPaintable* render_svg_bytes(std::string_view bytes,
                                                 const std::optional<core::Color>& tint);

// Whether the paintable was loaded from `path`.
[[nodiscard]] bool svg_matches_path(LumoSvgPaintable* paintable, std::string_view path);

// The size the paintable presents (intrinsic size × scale).
[[nodiscard]] double svg_width(LumoSvgPaintable* paintable);
[[nodiscard]] double svg_height(LumoSvgPaintable* paintable);

// Replaces the tint and invalidates the contents.
void svg_set_tint(LumoSvgPaintable* paintable, const std::optional<core::Color>& tint);

// SVG bytes rasterised so that the larger side is `size` pixels (the other at least 1); null
// when the bytes do not decode.
[[nodiscard]] GdkPixbuf* svg_pixbuf(std::string_view bytes, std::int32_t size);

}  // namespace lumo::gtk
