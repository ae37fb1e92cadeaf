#include "lumo/support/canvas.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "lumo/base/int_sizes.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::support {
namespace {

constexpr double kPi = std::numbers::pi;

std::int32_t opcode_of(double word) {
  return truncate_i32(word);
}

std::uint64_t count_of(double word) {
  if (!(word > 0)) return 0;  // negative or NaN
  if (word >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(word);
}

void set_source_argb(cairo_t* cr, double word) {
  std::uint32_t c = 0;
  if (word >= 4294967295.0) {
    c = 0xffffffffu;
  } else if (word > 0) {
    c = static_cast<std::uint32_t>(word);
  }
  cairo_set_source_rgba(cr, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0,
                        (c & 0xff) / 255.0, (c >> 24) / 255.0);
}

bool finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool is_stroke_op(std::int32_t op) {
  return op == kStrokeRect || op == kStrokeEllipse || op == kStrokeArc || op == kStrokeLine ||
         op == kStrokePolygon || op == kStrokeRoundedRect || op == kStrokePath ||
         op == kStrokeGeometry;
}

bool is_shape_op(std::int32_t op) {
  return (op >= kFillRect && op <= kStrokeLine) || op == kFillPolygon || op == kStrokePolygon ||
         op == kStrokeRoundedRect || op == kFillPath || op == kStrokePath || op == kFillGeometry ||
         op == kStrokeGeometry;
}

bool takes_text(std::int32_t op, double a6) {
  switch (op) {
    case kDrawText:
    case kFillPolygon:
    case kStrokePolygon:
    case kSetGradient:
    case kFillPath:
    case kStrokePath:
    case kSetStrokeStyle:
    case kSetFont: return true;
    case kClip: {
      const auto kind = opcode_of(a6);
      return kind == kClipPath || kind == kClipPolygon;
    }
    default: return false;
  }
}

struct PendingStyle {
  int cap = 0;
  int join = 0;
  double miter_limit = 10;
  double dash_offset = 0;
  std::vector<double> dashes;
};

struct PendingFont {
  std::string_view family;
  double weight = 0;
  bool italic = false;
};

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

// cairo puts the context into an error state for a negative length, a non-finite one, or a list
// whose lengths are all zero; such a list draws solid instead.
bool dash_list_acceptable(const std::vector<double>& dashes) {
  bool any_positive = false;
  for (double d : dashes) {
    if (!std::isfinite(d) || d < 0) return false;
    if (d > 0) any_positive = true;
  }
  return any_positive;
}

void apply_style(cairo_t* cr, const PendingStyle& s) {
  cairo_set_line_cap(cr, s.cap == 2   ? CAIRO_LINE_CAP_SQUARE
                         : s.cap == 1 ? CAIRO_LINE_CAP_ROUND
                                      : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.join == 2   ? CAIRO_LINE_JOIN_BEVEL
                          : s.join == 1 ? CAIRO_LINE_JOIN_ROUND
                                        : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, s.miter_limit);
  if (dash_list_acceptable(s.dashes)) {
    cairo_set_dash(cr, s.dashes.data(), static_cast<int>(s.dashes.size()),
                   std::isfinite(s.dash_offset) ? s.dash_offset : 0.0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

void reset_stroke_settings(cairo_t* cr) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10.0);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// A NaN operand of the radius gives way to the others (fmin semantics).
double corner_radius(double r, double w, double h) {
  return std::fmin(std::fmin(r, w / 2), h / 2);
}

void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r) {
  if (!finite({x, y, w, h, r})) return;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// A box without width or height, or with a non-finite side, has no ellipse: scaling by zero would
// leave the context in an error state.
void ellipse_path(cairo_t* cr, double x, double y, double w, double h) {
  if (!finite({x, y, w, h}) || w == 0 || h == 0) return;
  cairo_save(cr);
  cairo_translate(cr, x + w / 2, y + h / 2);
  cairo_scale(cr, w / 2, h / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// Splits at Unicode white space.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next() {
    skip_space();
    if (pos_ >= text_.size()) return std::nullopt;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && space_length(pos_) == 0) ++pos_;
    return text_.substr(start, pos_ - start);
  }

 private:
  std::size_t space_length(std::size_t i) const {
    const auto c = static_cast<unsigned char>(text_[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c < 0x80) return 0;
    const auto d = utf8::decode(text_, i);
    return d.valid && is_unicode_space(d.code_point) ? d.length : 0;
  }
  void skip_space() {
    while (pos_ < text_.size()) {
      const std::size_t n = space_length(pos_);
      if (n == 0) break;
      pos_ += n;
    }
  }
  std::string_view text_;
  std::size_t pos_ = 0;
};

class BoundsTracker {
 public:
  void add(double x, double y) {
    if (!std::isnan(x)) {
      min_x_ = std::fmin(min_x_, x);
      max_x_ = std::fmax(max_x_, x);
      any_x_ = true;
    }
    if (!std::isnan(y)) {
      min_y_ = std::fmin(min_y_, y);
      max_y_ = std::fmax(max_y_, y);
      any_y_ = true;
    }
  }
  PathBounds bounds() const {
    PathBounds b;
    if (any_x_) {
      b.x = min_x_;
      b.width = max_x_ - min_x_;
    }
    if (any_y_) {
      b.y = min_y_;
      b.height = max_y_ - min_y_;
    }
    return b;
  }

 private:
  double min_x_ = HUGE_VAL, max_x_ = -HUGE_VAL, min_y_ = HUGE_VAL, max_y_ = -HUGE_VAL;
  bool any_x_ = false, any_y_ = false;
};

// Walks a point list; returns whether it had a valid point.
bool polygon_path(cairo_t* cr, std::string_view text, PathBounds& bounds) {
  BoundsTracker tracker;
  bool first = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t space = text.find(' ', start);
    const std::size_t end = space == std::string_view::npos ? text.size() : space;
    const std::string_view token = text.substr(start, end - start);
    const std::size_t comma = token.find(',');
    double x, y;
    if (comma != std::string_view::npos && parse_number(token.substr(0, comma), x) &&
        parse_number(token.substr(comma + 1), y)) {
      if (first) {
        cairo_move_to(cr, x, y);
        first = false;
      } else {
        cairo_line_to(cr, x, y);
      }
      tracker.add(x, y);
    }
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  if (first) return false;
  cairo_close_path(cr);
  bounds = tracker.bounds();
  return true;
}

// Adds the binary geometry that a1 (first verb), a2 (verb count) and a3 (first coordinate) name
// to the current path, segment by segment as cairo calls. A range outside the stream's lists draws
// nothing; the walk stops at a verb whose coordinates run past the list or at a byte that is no
// verb. Returns the box of the end points (control points excluded), or none when nothing was
// drawn.
std::optional<PathBounds> geometry_path(cairo_t* cr, const DrawOps& ops, const double* a) {
  const std::uint64_t first = count_of(a[1]), count = count_of(a[2]);
  std::uint64_t at = count_of(a[3]);
  const std::size_t verbs = ops.verbs.size(), coordinates = ops.coordinates.size();
  if (first > verbs || count > verbs - first || at > coordinates) return std::nullopt;
  BoundsTracker tracker;
  bool drew = false;
  double cx = 0, cy = 0;  // current point
  double sx = 0, sy = 0;  // start of the sub-path, where a close leaves the current point
  const double* v = ops.coordinates.data();
  for (std::uint64_t i = first; i < first + count; ++i) {
    const std::uint8_t verb = ops.verbs[i];
    const std::size_t n = verb_coordinates(verb);
    if (verb > kVerbClose || n > coordinates - at) break;
    const double* p = v + at;
    at += n;
    switch (verb) {
      case kVerbMove:
        cairo_move_to(cr, p[0], p[1]);
        sx = cx = p[0];
        sy = cy = p[1];
        break;
      case kVerbLine:
        cairo_line_to(cr, p[0], p[1]);
        cx = p[0];
        cy = p[1];
        break;
      case kVerbQuad:
        cairo_curve_to(cr, cx + 2.0 / 3.0 * (p[0] - cx), cy + 2.0 / 3.0 * (p[1] - cy),
                       p[2] + 2.0 / 3.0 * (p[0] - p[2]), p[3] + 2.0 / 3.0 * (p[1] - p[3]), p[2],
                       p[3]);
        cx = p[2];
        cy = p[3];
        break;
      case kVerbCubic:
        cairo_curve_to(cr, p[0], p[1], p[2], p[3], p[4], p[5]);
        cx = p[4];
        cy = p[5];
        break;
      default:
        cairo_close_path(cr);
        cx = sx;
        cy = sy;
        continue;
    }
    tracker.add(cx, cy);
    drew = true;
  }
  if (!drew) return std::nullopt;
  return tracker.bounds();
}

void stroke_with_width(cairo_t* cr, double lw) {
  if (!std::isfinite(lw)) {
    cairo_new_path(cr);
    return;
  }
  cairo_set_line_width(cr, lw);
  cairo_stroke(cr);
}

class Replay {
 public:
  Replay(cairo_t* cr, const DrawOps& ops, const CanvasImageLookup& images, double pixel_scale)
      : cr_(cr), ops_(ops), images_(images), pixel_scale_(pixel_scale) {}
  ~Replay() {
    if (text_font_ != nullptr) pango_font_description_free(text_font_);
    if (text_layout_ != nullptr) g_object_unref(text_layout_);
    if (text_context_ != nullptr) g_object_unref(text_context_);
  }
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  void run() {
    const std::size_t count = ops_.ops.size() / kOpWords;  // a trailing partial group is ignored
    for (std::size_t i = 0; i < count;) {
      if (const std::size_t n = fine_fills(i, count); n > 0) {
        i += n;
        continue;
      }
      step(&ops_.ops[i * kOpWords]);
      ++i;
    }
  }

 private:
  // Where the painted pixels are: device space (the context's transform, then its surface's device
  // scale and offset) times the scale the caller gave for a context that records.
  struct PixelMap {
    double sx = 1, sy = 1, tx = 0, ty = 0;  // pixel = user * s + t, per axis
    double device_scale_x = 1, device_scale_y = 1, offset_x = 0, offset_y = 0;
  };

  std::optional<PixelMap> pixel_map() const {
    if (!(pixel_scale_ > 0) || !std::isfinite(pixel_scale_)) return std::nullopt;
    if (cairo_get_antialias(cr_) == CAIRO_ANTIALIAS_NONE) return std::nullopt;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0 || !finite({m.xx, m.yy, m.x0, m.y0})) return std::nullopt;
    PixelMap p;
    cairo_surface_t* target = cairo_get_group_target(cr_);
    cairo_surface_get_device_scale(target, &p.device_scale_x, &p.device_scale_y);
    cairo_surface_get_device_offset(target, &p.offset_x, &p.offset_y);
    p.sx = m.xx * p.device_scale_x * pixel_scale_;
    p.sy = m.yy * p.device_scale_y * pixel_scale_;
    p.tx = (m.x0 * p.device_scale_x + p.offset_x) * pixel_scale_;
    p.ty = (m.y0 * p.device_scale_y + p.offset_y) * pixel_scale_;
    if (!(p.sx > 0) || !(p.sy > 0) || !finite({p.sx, p.sy, p.tx, p.ty})) return std::nullopt;
    return p;
  }

  // A run of at least this many plain fills, each smaller than a pixel both ways, is painted as
  // one image of the pixels they cover (a correlation grid of a thousand symbols has a million
  // cells on a few hundred thousand pixels). Each fill's colour goes over the pixels by the area it
  // covers of them, in list order, which is what antialiased filling does one fill at a time; the
  // image then goes over the canvas, the same result by the associativity of "over".
  static constexpr std::size_t kFineRun = 256;

  // Paints the run of fine fills that starts at op `first`, if there is one worth it; returns the
  // number of ops it painted (0: none, the op is replayed as usual).
  std::size_t fine_fills(std::size_t first, std::size_t count) {
    if (first < fine_scanned_ || !offsets_.empty() || gradient_) return 0;
    const auto fill_op = [this](std::size_t i) {
      const std::int32_t op = opcode_of(ops_.ops[i * kOpWords]);
      return op == kFillRect || op == kFillRoundedRect;
    };
    if (!fill_op(first)) return 0;
    const std::optional<PixelMap> map = pixel_map();
    if (!map) {
      // The transform stays as it is until an op that is no fill.
      fine_scanned_ = first + 1;
      while (fine_scanned_ < count && fill_op(fine_scanned_)) ++fine_scanned_;
      return 0;
    }
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    std::size_t end = first;
    for (; end < count && fill_op(end); ++end) {
      const double* a = &ops_.ops[end * kOpWords];
      const double w = a[3] * map->sx, h = a[4] * map->sy;
      if (!finite({a[1], a[2], a[5]}) || !(w > 0 && w < 1) || !(h > 0 && h < 1)) break;
      const double x = a[1] * map->sx + map->tx, y = a[2] * map->sy + map->ty;
      if (!finite({x, y})) break;
      x0 = std::fmin(x0, x);
      y0 = std::fmin(y0, y);
      x1 = std::fmax(x1, x + w);
      y1 = std::fmax(y1, y + h);
    }
    fine_scanned_ = std::max(end, first + 1);
    const std::size_t n = end - first;
    if (n < kFineRun) return 0;
    const double left = std::floor(x0), top = std::floor(y0);
    const double width = std::ceil(x1) - left, height = std::ceil(y1) - top;
    // An image no larger than the fills are many: scattered fine fills are drawn one by one.
    if (!(width <= 16384 && height <= 16384) ||
        width * height > 4.0 * static_cast<double>(n) + 65536.0) {
      return 0;
    }
    paint_fine_fills(first, end, *map, left, top, static_cast<int>(width),
                     static_cast<int>(height));
    font_.reset();
    return n;
  }

  void paint_fine_fills(std::size_t first, std::size_t end, const PixelMap& map, double left,
                        double top, int width, int height) {
    // Premultiplied red, green, blue and alpha of each pixel.
    std::vector<float> layer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4,
                             0.0F);
    for (std::size_t i = first; i < end; ++i) {
      const double* a = &ops_.ops[i * kOpWords];
      std::uint32_t c = 0;
      if (a[8] >= 4294967295.0) {
        c = 0xffffffffu;
      } else if (a[8] > 0) {
        c = static_cast<std::uint32_t>(a[8]);
      }
      const double alpha = (c >> 24) / 255.0;
      if (alpha == 0) continue;
      const double r = ((c >> 16) & 0xff) / 255.0, g = ((c >> 8) & 0xff) / 255.0,
                   b = (c & 0xff) / 255.0;
      // A rounded rectangle covers its box less its four corners' cut-offs, spread over the box:
      // at this size the corners are no shape of their own.
      double area = 1.0;
      if (opcode_of(a[0]) == kFillRoundedRect) {
        const double radius = std::fmax(corner_radius(a[5], a[3], a[4]), 0.0);
        area = 1.0 - (4.0 - kPi) * radius * radius / (a[3] * a[4]);
      }
      const double x = a[1] * map.sx + map.tx - left, y = a[2] * map.sy + map.ty - top;
      const double w = a[3] * map.sx, h = a[4] * map.sy;
      const int px0 = static_cast<int>(std::floor(x)), py0 = static_cast<int>(std::floor(y));
      const int px1 = std::min(static_cast<int>(std::ceil(x + w)), width);
      const int py1 = std::min(static_cast<int>(std::ceil(y + h)), height);
      for (int py = std::max(py0, 0); py < py1; ++py) {
        const double cover_y = std::fmin(y + h, py + 1.0) - std::fmax(y, static_cast<double>(py));
        if (!(cover_y > 0)) continue;
        float* row = &layer[(static_cast<std::size_t>(py) * static_cast<std::size_t>(width)) * 4];
        for (int px = std::max(px0, 0); px < px1; ++px) {
          const double cover_x = std::fmin(x + w, px + 1.0) - std::fmax(x, static_cast<double>(px));
          if (!(cover_x > 0)) continue;
          const double k = cover_x * cover_y * area * alpha;
          float* d = row + static_cast<std::size_t>(px) * 4;
          const auto keep = static_cast<float>(1.0 - k);
          d[0] = static_cast<float>(r * k) + d[0] * keep;
          d[1] = static_cast<float>(g * k) + d[1] * keep;
          d[2] = static_cast<float>(b * k) + d[2] * keep;
          d[3] = static_cast<float>(k) + d[3] * keep;
        }
      }
    }
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(image);
      return;
    }
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const auto byte = [](float v) {
      return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0F, 1.0F) * 255.0F));
    };
    for (int py = 0; py < height; ++py) {
      auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(py) * stride);
      const float* in =
          &layer[(static_cast<std::size_t>(py) * static_cast<std::size_t>(width)) * 4];
      for (int px = 0; px < width; ++px, in += 4) {
        const std::uint32_t a8 = byte(in[3]);
        out[px] = (a8 << 24) | (std::min(byte(in[0]), a8) << 16) |
                  (std::min(byte(in[1]), a8) << 8) | std::min(byte(in[2]), a8);
      }
    }
    cairo_surface_mark_dirty(image);
    // Device units (the identity transform), scaled down to the pixels the image was made at.
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    const double kx = map.device_scale_x * pixel_scale_, ky = map.device_scale_y * pixel_scale_;
    cairo_translate(cr_, -map.offset_x / map.device_scale_x, -map.offset_y / map.device_scale_y);
    cairo_scale(cr_, 1.0 / kx, 1.0 / ky);
    cairo_set_source_surface(cr_, image, left, top);
    cairo_rectangle(cr_, left, top, width, height);
    cairo_fill(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
  }

  void step(const double* w) {
    const std::int32_t op = opcode_of(w[0]);
    const double* a = w;  // a[1] .. a[8]
    set_source_argb(cr_, a[8]);
    if (op != kDrawText && op != kSetFont) font_.reset();

    if (op == kBeginInstances) {
      expected_ = count_of(a[1]);
      offsets_.clear();
      return;
    }
    if (op == kInstancePoints) {
      for (int k = 0; k < 4; ++k) {
        if (offsets_.size() < expected_) offsets_.push_back({a[1 + 2 * k], a[2 + 2 * k]});
      }
      return;
    }

    const bool stroke = is_stroke_op(op);
    if (stroke && style_) {
      apply_style(cr_, *style_);
      style_.reset();
    }
    std::string_view text;
    if (takes_text(op, a[6])) {
      if (cursor_ < ops_.texts.size()) text = ops_.texts[cursor_];
      ++cursor_;
    }
    if (is_shape_op(op)) {
      gradient_now_ = std::move(gradient_);
      gradient_.reset();
    }

    if (offsets_.empty()) {
      execute(op, a, text);
    } else {
      for (const auto& [dx, dy] : offsets_) {
        if (!finite({dx, dy})) continue;  // a non-finite translation would break the context
        cairo_save(cr_);
        cairo_translate(cr_, dx, dy);
        execute(op, a, text);
        cairo_restore(cr_);
      }
    }
    offsets_.clear();
    gradient_now_.reset();
    if (stroke) reset_stroke_settings(cr_);
  }

  // Paints the current path: with the gradient of this operation over `box` when there is one
  // and cairo accepts it, else with the operation's colour.
  void use_gradient(const Box& box) {
    if (gradient_now_) apply_canvas_gradient(*gradient_now_, cr_, box.x, box.y, box.w, box.h);
  }

  void fill(const Box& box) {
    use_gradient(box);
    cairo_fill(cr_);
  }

  void stroke(const Box& box, double lw) {
    use_gradient(box);
    stroke_with_width(cr_, lw);
  }

  void execute(std::int32_t op, const double* a, std::string_view text) {
    const double x = a[1], y = a[2], w = a[3], h = a[4];
    const Box box{x, y, w, h};
    switch (op) {
      case kFillRect:
        cairo_rectangle(cr_, x, y, w, h);
        fill(box);
        break;
      case kStrokeRect:
        cairo_rectangle(cr_, x, y, w, h);
        stroke(box, a[7]);
        break;
      case kFillRoundedRect:
        rounded_rect_path(cr_, x, y, w, h, std::fmax(corner_radius(a[5], w, h), 0.0));
        fill(box);
        break;
      case kStrokeRoundedRect:
        rounded_rect_path(cr_, x, y, w, h, std::fmax(corner_radius(a[5], w, h), 0.0));
        stroke(box, a[7]);
        break;
      case kFillEllipse:
        ellipse_path(cr_, x, y, w, h);
        fill(box);
        break;
      case kStrokeEllipse:
        ellipse_path(cr_, x, y, w, h);
        stroke(box, a[7]);
        break;
      case kStrokeArc: arc(a, box); break;
      case kStrokeLine: {
        cairo_move_to(cr_, a[1], a[2]);
        cairo_line_to(cr_, a[3], a[4]);
        const double bx = std::fmin(a[1], a[3]), by = std::fmin(a[2], a[4]);
        stroke({bx, by, std::fmax(a[1], a[3]) - bx, std::fmax(a[2], a[4]) - by}, a[7]);
        break;
      }
      case kDrawText: draw_text(a, text); break;
      case kSave: cairo_save(cr_); break;
      case kRestore: cairo_restore(cr_); break;
      case kTransform: transform(a); break;
      case kFillPolygon:
      case kStrokePolygon: {
        PathBounds b;
        if (!polygon_path(cr_, text, b)) break;
        if (op == kFillPolygon) {
          fill({b.x, b.y, b.width, b.height});
        } else {
          stroke({b.x, b.y, b.width, b.height}, a[7]);
        }
        break;
      }
      case kSetGradient: {
        CanvasGradient g;
        g.stops = parse_gradient_stops(text);
        g.g1 = a[1];
        g.g2 = a[2];
        g.g3 = a[3];
        g.g4 = a[4];
        g.kind = std::isnan(a[6]) ? 0 : static_cast<std::uint8_t>(std::clamp(a[6], 0.0, 255.0));
        gradient_ = std::move(g);
        break;
      }
      case kFillPath: {
        const PathBounds b = parse_path_text(cr_, text);
        cairo_set_fill_rule(cr_, a[6] > 0.5 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        fill({b.x, b.y, b.width, b.height});
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        break;
      }
      case kStrokePath: {
        const PathBounds b = parse_path_text(cr_, text);
        stroke({b.x, b.y, b.width, b.height}, a[7]);
        break;
      }
      case kFillGeometry:
      case kStrokeGeometry: {
        const std::optional<PathBounds> b = geometry_path(cr_, ops_, a);
        if (!b) {
          cairo_new_path(cr_);
          break;
        }
        if (op == kStrokeGeometry) {
          stroke({b->x, b->y, b->width, b->height}, a[7]);
          break;
        }
        cairo_set_fill_rule(cr_, a[6] > 0.5 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        fill({b->x, b->y, b->width, b->height});
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        break;
      }
      case kClip: clip(a, text); break;
      case kSetStrokeStyle: {
        PendingStyle s;
        s.cap = opcode_of(a[1]);
        s.join = opcode_of(a[2]);
        s.miter_limit = a[3];
        s.dash_offset = a[4];
        s.dashes = parse_dash_list(text);
        style_ = std::move(s);
        break;
      }
      case kSetFont: font_ = PendingFont{text, a[1], a[2] > 0.5}; break;
      case kDrawImage: image(a); break;
      default: break;  // opcodes outside the table draw nothing
    }
  }

  void arc(const double* a, const Box& box) {
    const double w = a[3], h = a[4];
    const double radius = std::fmin(w, h) / 2;
    double start = a[5], sweep = a[6];
    if (!finite({a[1], a[2], w, h, radius, start, sweep})) {
      cairo_new_path(cr_);
      return;
    }
    // Beyond one full turn the outline does not change; limiting the sweep keeps cairo from
    // walking millions of turns.
    sweep = std::clamp(sweep, -360.0, 360.0);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    const double cx = a[1] + w / 2, cy = a[2] + h / 2;
    const double a1 = start * kPi / 180, a2 = (start + sweep) * kPi / 180;
    // A negative sweep turns counter-clockwise on screen, as the shape defines it.
    if (sweep >= 0) {
      cairo_arc(cr_, cx, cy, radius, a1, a2);
    } else {
      cairo_arc_negative(cr_, cx, cy, radius, a1, a2);
    }
    stroke(box, a[7]);
  }

  void transform(const double* a) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, a[1], a[2], a[3], a[4], a[5], a[6]);
    cairo_matrix_t inverse = m;
    // A singular or non-finite matrix would leave the context in an error state.
    if (!finite({a[1], a[2], a[3], a[4], a[5], a[6]}) ||
        cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
      return;
    }
    cairo_transform(cr_, &m);
  }

  void clip(const double* a, std::string_view text) {
    const double x = a[1], y = a[2], w = a[3], h = a[4];
    cairo_new_path(cr_);
    switch (opcode_of(a[6])) {
      case kClipRoundedRect: rounded_rect_path(cr_, x, y, w, h, corner_radius(a[5], w, h)); break;
      case kClipEllipse: ellipse_path(cr_, x, y, w, h); break;
      case kClipPath:
        parse_path_text(cr_, text);
        cairo_set_fill_rule(cr_, a[5] > 0.5 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        break;
      case kClipPolygon: {
        PathBounds b;
        polygon_path(cr_, text, b);
        break;
      }
      case kClipGeometry:
        if (!geometry_path(cr_, ops_, a)) cairo_new_path(cr_);
        cairo_set_fill_rule(cr_, a[5] > 0.5 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        break;
      default: cairo_rectangle(cr_, x, y, w, h); break;
    }
    cairo_clip(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  }

  void draw_text(const double* a, std::string_view text) {
    const PendingFont font = font_.value_or(PendingFont{});
    font_.reset();
    const double size = a[5];
    // A size that is not positive has nothing to show; one beyond Pango's integer range cannot be
    // set on a font description.
    if (!(size > 0) || size * PANGO_SCALE > std::numeric_limits<std::int32_t>::max()) return;
    PangoLayout* layout = text_layout(font, size);
    // Pango refuses (with a warning) text that is not UTF-8; such text shows with U+FFFD.
    if (utf8::valid(text)) {
      pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    } else {
      const std::string repaired = utf8::to_valid_lossy(text);
      pango_layout_set_text(layout, repaired.data(), static_cast<int>(repaired.size()));
    }
    const auto [hc, vc] = decode_text_alignment(a[6]);
    double dx = 0, dy = 0;
    if (hc != 0 || vc != 0) {
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      const double width = logical.width / double{PANGO_SCALE};
      const double height = logical.height / double{PANGO_SCALE};
      const double baseline = pango_layout_get_baseline(layout) / double{PANGO_SCALE};
      dx = hc == 1 ? -width / 2 : hc == 2 ? -width : 0;
      dy = vc == 1 ? -height / 2 : vc == 2 ? -baseline : vc == 3 ? -height : 0;
    }
    cairo_move_to(cr_, a[1] + dx, a[2] + dy);
    pango_cairo_show_layout(cr_, layout);
    cairo_new_path(cr_);
  }

  // The replay's one text layout, made on the first text and kept for the others: its context
  // follows the cairo context's transform and font options (pango_cairo_update_context, as a
  // layout made for each text would have them), and its font description is made again only when
  // the font changes. A chart paints a dozen labels a frame in one or two fonts.
  PangoLayout* text_layout(const PendingFont& font, double size) {
    if (text_layout_ == nullptr) {
      text_context_ = pango_cairo_create_context(cr_);
      text_layout_ = pango_layout_new(text_context_);
      pango_layout_set_single_paragraph_mode(text_layout_, TRUE);
    } else {
      pango_cairo_update_context(cr_, text_context_);
    }
    if (text_font_ == nullptr || font.family != text_family_ || font.weight != text_weight_ ||
        font.italic != text_italic_ || size != text_size_) {
      if (text_font_ != nullptr) pango_font_description_free(text_font_);
      text_font_ = canvas_font_description(font.family, font.weight, font.italic, size);
      text_family_.assign(font.family);
      text_weight_ = font.weight;
      text_italic_ = font.italic;
      text_size_ = size;
      pango_layout_set_font_description(text_layout_, text_font_);
    }
    return text_layout_;
  }

  void image(const double* a) {
    const double x = a[1], y = a[2], w = a[3], h = a[4];
    if (!images_ || !finite({x, y, w, h}) || !(w > 0) || !(h > 0)) return;
    const double id = a[5];
    std::uint64_t key = 0;
    if (id >= 18446744073709551615.0) {
      key = std::numeric_limits<std::uint64_t>::max();
    } else if (id > 0) {
      key = static_cast<std::uint64_t>(id);
    }
    GdkPixbuf* pixbuf = images_(key);
    if (pixbuf == nullptr) return;
    const int pw = gdk_pixbuf_get_width(pixbuf), ph = gdk_pixbuf_get_height(pixbuf);
    if (pw > 0 && ph > 0) {
      cairo_save(cr_);
      cairo_translate(cr_, x, y);
      cairo_scale(cr_, w / pw, h / ph);
      gdk_cairo_set_source_pixbuf(cr_, pixbuf, 0, 0);
      cairo_paint_with_alpha(cr_, std::fmin(std::fmax(a[6], 0.0), 1.0));
      cairo_restore(cr_);
    }
    g_object_unref(pixbuf);
  }

  cairo_t* cr_;
  const DrawOps& ops_;
  const CanvasImageLookup& images_;
  double pixel_scale_;
  std::size_t fine_scanned_ = 0;  // ops before it start no run of fine fills
  std::size_t cursor_ = 0;
  std::optional<PendingFont> font_;
  std::optional<CanvasGradient> gradient_;
  std::optional<CanvasGradient> gradient_now_;  // taken by the shape operation being drawn
  std::optional<PendingStyle> style_;
  std::uint64_t expected_ = 0;
  std::vector<std::pair<double, double>> offsets_;
  // The text layout and the font it was last given (see text_layout).
  PangoContext* text_context_ = nullptr;
  PangoLayout* text_layout_ = nullptr;
  PangoFontDescription* text_font_ = nullptr;
  std::string text_family_;
  double text_weight_ = 0;
  bool text_italic_ = false;
  double text_size_ = 0;
};

}  // namespace

void paint_canvas(cairo_t* cr, const DrawOps& ops, const CanvasImageLookup& images,
                  double pixel_scale) {
  Replay(cr, ops, images, pixel_scale).run();
}

PathBounds parse_path_text(cairo_t* cr, std::string_view text) {
  Tokens tokens(text);
  BoundsTracker tracker;
  bool drew = false;
  double cx = 0, cy = 0;  // current point
  // Reads n numbers; all n tokens are consumed even when one does not parse.
  auto numbers = [&tokens](int n, double* out) {
    bool ok = true;
    for (int i = 0; i < n; ++i) {
      const auto t = tokens.next();
      if (!t) return false;
      if (!parse_number(*t, out[i])) ok = false;
    }
    return ok;
  };
  while (const auto token = tokens.next()) {
    if (token->size() != 1) continue;
    double v[6];
    switch ((*token)[0]) {
      case 'M':
      case 'L':
        if (!numbers(2, v)) break;
        if ((*token)[0] == 'M') {
          cairo_move_to(cr, v[0], v[1]);
        } else {
          cairo_line_to(cr, v[0], v[1]);
        }
        cx = v[0];
        cy = v[1];
        tracker.add(cx, cy);
        drew = true;
        break;
      case 'C':
        if (!numbers(6, v)) break;
        cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]);
        cx = v[4];
        cy = v[5];
        tracker.add(cx, cy);
        drew = true;
        break;
      case 'Q': {
        if (!numbers(4, v)) break;
        const double qx = v[0], qy = v[1], px = v[2], py = v[3];
        cairo_curve_to(cr, cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy),
                       px + 2.0 / 3.0 * (qx - px), py + 2.0 / 3.0 * (qy - py), px, py);
        cx = px;
        cy = py;
        tracker.add(cx, cy);
        drew = true;
        break;
      }
      case 'Z': cairo_close_path(cr); break;
      default: break;
    }
  }
  return drew ? tracker.bounds() : PathBounds{};
}

int canvas_pango_weight(double weight) {
  if (!(weight > 0)) return PANGO_WEIGHT_NORMAL;
  const double clamped = std::clamp(std::fmin(weight, 65535.0), 100.0, 900.0);
  static constexpr int kWeights[] = {200, 100, 300, 400, 500, 600, 700, 900, 1000};
  const int step = (static_cast<int>(clamped) + 50) / 100 - 1;
  return kWeights[std::clamp(step, 0, 8)];
}

void set_font_family(PangoFontDescription* desc, std::string_view family) {
  if (!family.empty()) {
    const std::string f(family);
    pango_font_description_set_family(desc, f.c_str());
  } else if (GtkSettings* settings = gtk_settings_get_default()) {
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    if (name != nullptr) {
      PangoFontDescription* d = pango_font_description_from_string(name);
      if (const char* f = pango_font_description_get_family(d)) {
        pango_font_description_set_family(desc, f);
      }
      pango_font_description_free(d);
      g_free(name);
    }
  }
}

PangoFontDescription* canvas_font_description(std::string_view family, double weight, bool italic,
                                              double size) {
  PangoFontDescription* desc = pango_font_description_new();
  set_font_family(desc, family);
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(canvas_pango_weight(weight)));
  pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  return desc;
}

bool apply_canvas_gradient(const CanvasGradient& g, cairo_t* cr, double bx, double by, double bw,
                           double bh) {
  cairo_pattern_t* pattern = nullptr;
  if (g.kind == 1) {
    pattern = cairo_pattern_create_radial(g.g1, g.g2, 0, g.g1, g.g2, g.g3);
    cairo_matrix_t m;
    cairo_matrix_init(&m, 1 / bw, 0, 0, 1 / bh, -bx / bw, -by / bh);
    if (finite({m.xx, m.yy, m.x0, m.y0})) {
      cairo_pattern_set_matrix(pattern, &m);
    } else {
      cairo_pattern_destroy(pattern);
      return false;
    }
  } else {
    const double x0 = bx + g.g1 * bw, y0 = by + g.g2 * bh;
    const double x1 = bx + g.g3 * bw, y1 = by + g.g4 * bh;
    if (!finite({x0, y0, x1, y1})) return false;
    pattern = cairo_pattern_create_linear(x0, y0, x1, y1);
  }
  for (const auto& s : g.stops) {
    cairo_pattern_add_color_stop_rgba(pattern, s.offset, ((s.argb >> 16) & 0xff) / 255.0,
                                      ((s.argb >> 8) & 0xff) / 255.0, (s.argb & 0xff) / 255.0,
                                      (s.argb >> 24) / 255.0);
  }
  const bool ok = cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS;
  if (ok) cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
  return ok;
}

}  // namespace lumo::support
