#pragma once
// Painting of a compiled drawing list onto a cairo context.
//
// The replay walks the operations once. Some operations only prepare the next one: a font
// (kSetFont) lasts until the next operation and is used only by kDrawText, a stroke style until
// the next stroke, a gradient until the next shape operation, and an instance list
// (kBeginInstances, kInstancePoints) makes the next operation run once per offset. Nothing pending
// survives the replay.
//
// Cairo errors are sticky: a context in an error state silently ignores all later drawing. The
// replay therefore never hands cairo a value that would put the context into an error state
// (a zero or non-finite scale, a non-invertible or non-finite transform, a refused dash list); such
// an operation draws nothing and the rest of the list still paints.

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "lumo/support/draw_ops.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace lumo::support {

// Finds the renderer's image of an id: a new pixbuf reference, or null.
using CanvasImageLookup = std::function<GdkPixbuf*(std::uint64_t id)>;

// Replays `ops` onto `cr`. The context is not saved or restored around the replay.
// `pixel_scale`: the pixels per device unit of `cr` that the picture is shown at, for a context
// whose target is painted later at a scale of its own (GTK records a drawing area's drawing and
// paints it at the window's scale); 1 for a context that paints pixels.
void paint_canvas(cairo_t* cr, const DrawOps& ops, const CanvasImageLookup& images = {},
                  double pixel_scale = 1.0);

struct PathBounds {
  double x = 0, y = 0, width = 0, height = 0;
};
// Adds the path text ("M x y", "L x y", "Q x1 y1 x y", "C x1 y1 x2 y2 x y", "Z", separated by
// white space) to the current path. A command whose numbers are missing or do not parse draws
// nothing; other tokens are ignored. Returns the box of the drawn end points (control points
// excluded), or all zeros when nothing was drawn.
PathBounds parse_path_text(cairo_t* cr, std::string_view text);

// The Pango weight of a weight number: 0 or below gives normal (400); otherwise the number is
// clamped to 100..900 and its step (weight + 50) / 100 - 1 maps to 200, 100, 300, 400, 500, 600,
// 700, 900, 1000.
[[nodiscard]] int canvas_pango_weight(double weight);
// Sets the description's family, or, for an empty family, the family of GTK's default font.
void set_font_family(PangoFontDescription* desc, std::string_view family);

// A new font description (caller frees it) for canvas text of `size` canvas units. An empty
// family means the family of GTK's "gtk-font-name" setting when GTK is initialised.
[[nodiscard]] PangoFontDescription* canvas_font_description(std::string_view family, double weight,
                                                            bool italic, double size);

struct CanvasGradient {
  std::vector<ParsedStop> stops;
  double g1 = 0, g2 = 0, g3 = 0, g4 = 0;
  std::uint8_t kind = 0;  // 1 radial, anything else linear
};
// Makes the gradient the source of `cr`, mapped onto the box. Returns false (source unchanged)
// when cairo refuses the pattern, for example for a box without width.
bool apply_canvas_gradient(const CanvasGradient& gradient, cairo_t* cr, double bx, double by,
                           double bw, double bh);

}  // namespace lumo::support
