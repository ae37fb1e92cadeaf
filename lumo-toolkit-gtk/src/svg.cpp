/*
 * Loads SVG documents with librsvg and wraps each in a GdkPaintable that redraws the vector at
 * whatever size GTK asks for, optionally recoloured by a tint. Both loaders, from a path or from
 * bytes, hand their parsed handle to one helper that settles the size and fills the paintable; the
 * snapshot method later renders from that handle. Changing the tint leaves the handle and size
 * alone and only asks for a redraw. A separate route skips the paintable and rasterises bytes once
 * into a GdkPixbuf through the pixbuf loader.
 */
#include "svg.hpp"

#include <gtk/gtk.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <string>

#include "lumo/base/int_sizes.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/utf8.hpp"
#include "lumo/gtk/object_ref.hpp"

struct _LumoSvgPaintable {
  GObject parent_instance;
  // A pointer because GObject allocates the instance as zeroed memory and runs no C++ constructors
  // or destructors; init creates the string and finalize deletes it.
  std::string* path;   // owned
  RsvgHandle* handle;  // owned, or null
  double width;
  double height;
  bool has_tint;
  lumo::core::Color tint;
};

namespace {

void lumo_svg_paintable_snapshot(GdkPaintable* paintable, GdkSnapshot* snapshot, double w,
                                 double h) {
  auto* self = LUMO_SVG_PAINTABLE(paintable);
  // Written as !(w > 0) so that NaN is turned away along with zero and negative sizes.
  if (self->handle == nullptr || !(w > 0) || !(h > 0)) return;
  auto* snap = GTK_SNAPSHOT(snapshot);
  if (self->has_tint) {
    // Output colour = the tint's colour, output alpha = source alpha × tint alpha.
    graphene_matrix_t matrix;
    // The zero entries discard the source's red, green and blue, and the offset supplies the
    // tint's instead. Only alpha passes through, scaled by m[15]: a source alpha of 0.8 under a
    // tint alpha of 0.5 gives 0.4. The offset's own alpha is 0, so transparent areas stay
    // transparent.
    float m[16] = {};
    m[15] = static_cast<float>(self->tint.a);
    graphene_matrix_init_from_float(&matrix, m);
    graphene_vec4_t offset;
    graphene_vec4_init(&offset, static_cast<float>(self->tint.r), static_cast<float>(self->tint.g),
                       static_cast<float>(self->tint.b), 0);
    gtk_snapshot_push_color_matrix(snap, &matrix, &offset);
  }
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  cairo_t* cr = gtk_snapshot_append_cairo(snap, &bounds);
  // The document is laid out at its stored size and the context stretches that to the requested
  // one: 24 x 24 drawn at 48 x 48 scales by 2. The axes scale separately, so a request with
  // another aspect ratio distorts the image.
  cairo_scale(cr, w / self->width, h / self->height);
  const RsvgRectangle viewport{0, 0, self->width, self->height};
  GError* error = nullptr;
  if (!rsvg_handle_render_document(self->handle, cr, &viewport, &error)) {
    lumo::log::warn("lumo_toolkit_gtk::vector::imp", "SVG render failed: {}",
                    error != nullptr ? error->message : "");
    g_clear_error(&error);
  }
  cairo_destroy(cr);
  // Must mirror the push above, also after a failed render, or the snapshot's stack is left
  // unbalanced.
  if (self->has_tint) gtk_snapshot_pop(snap);
}

// Only the size is promised to be constant. The contents are not, since svg_set_tint can change
// them.
GdkPaintableFlags lumo_svg_paintable_get_flags(GdkPaintable*) {
  return GDK_PAINTABLE_STATIC_SIZE;
}

// Rounds up so that a fractional size is not cut off: 16.2 becomes 17.
int lumo_svg_paintable_get_intrinsic_width(GdkPaintable* paintable) {
  return lumo::truncate_i32(std::ceil(LUMO_SVG_PAINTABLE(paintable)->width));
}

int lumo_svg_paintable_get_intrinsic_height(GdkPaintable* paintable) {
  return lumo::truncate_i32(std::ceil(LUMO_SVG_PAINTABLE(paintable)->height));
}

double lumo_svg_paintable_get_intrinsic_aspect_ratio(GdkPaintable* paintable) {
  auto* self = LUMO_SVG_PAINTABLE(paintable);
  // An instance that has only been through init has height 0; it answers 1 rather than dividing by
  // zero.
  return self->height > 0 ? self->width / self->height : 1.0;
}

void lumo_svg_paintable_iface_init(GdkPaintableInterface* iface) {
  iface->snapshot = lumo_svg_paintable_snapshot;
  iface->get_flags = lumo_svg_paintable_get_flags;
  iface->get_intrinsic_width = lumo_svg_paintable_get_intrinsic_width;
  iface->get_intrinsic_height = lumo_svg_paintable_get_intrinsic_height;
  iface->get_intrinsic_aspect_ratio = lumo_svg_paintable_get_intrinsic_aspect_ratio;
}

}  // namespace

G_DEFINE_FINAL_TYPE_WITH_CODE(LumoSvgPaintable, lumo_svg_paintable, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE,
                                                    lumo_svg_paintable_iface_init))

static void lumo_svg_paintable_finalize(GObject* object) {
  auto* self = LUMO_SVG_PAINTABLE(object);
  g_clear_object(&self->handle);
  delete self->path;
  self->path = nullptr;
  G_OBJECT_CLASS(lumo_svg_paintable_parent_class)->finalize(object);
}

static void lumo_svg_paintable_class_init(LumoSvgPaintableClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = lumo_svg_paintable_finalize;
}

static void lumo_svg_paintable_init(LumoSvgPaintable* self) {
  // Runs inside g_object_new, before paintable_of fills the fields, so the path can be
  // dereferenced from then on.
  self->path = new std::string();
  self->handle = nullptr;
  self->width = 0;
  self->height = 0;
  self->has_tint = false;
  self->tint = {};
}

namespace lumo::gtk {

namespace {

// The paintable of a loaded document, or null for one without a positive intrinsic size.
LumoSvgPaintable* paintable_of(Ref<RsvgHandle> owned, std::string path,
                               const std::optional<core::Color>& tint, bool fit, double size) {
  // Borrowed from `owned`, which keeps the reference until the release below; the early returns
  // therefore free the document.
  RsvgHandle* handle = owned.get();
  double width = 0, height = 0;
  // Fails when the document's width and height do not resolve to pixels, as with percentages; the
  // viewBox size then stands in, and without a viewBox there is no size to use.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength w, h;
    RsvgRectangle viewbox;
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox,
                                         &viewbox);
    if (!has_viewbox) return nullptr;
    width = viewbox.width;
    height = viewbox.height;
  }
  if (!(width > 0) || !(height > 0)) return nullptr;
  double scale = 1;
  // With `fit` the longer side becomes `size` and the ratio is kept: 48 x 24 with size 96 scales
  // by 2 to 96 x 48. Without it `size` is ignored.
  if (fit) scale = size / (std::isnan(height) ? width : std::fmax(width, height));
  auto* self = LUMO_SVG_PAINTABLE(g_object_new(LUMO_TYPE_SVG_PAINTABLE, nullptr));
  *self->path = std::move(path);
  self->handle = owned.release();
  self->width = width * scale;
  self->height = height * scale;
  self->has_tint = tint.has_value();
  self->tint = tint.value_or(core::Color{});
  return self;
}

}  // namespace

// Returns a new reference that the caller owns, or null when the path is rejected, loading fails
// or the document has no usable size. A path with an embedded NUL is refused because c_str() would
// end there and name a different file.
LumoSvgPaintable* render_svg(std::string_view path, const std::optional<core::Color>& tint,
                             bool fit, double size) {
  if (!utf8::valid(path) || path.find('\0') != std::string_view::npos) return nullptr;
  std::string p(path);
  GError* error = nullptr;
  auto owned = Ref<RsvgHandle>::adopt(rsvg_handle_new_from_file(p.c_str(), &error));
  if (!owned) {
    log::warn("lumo_toolkit_gtk::vector", "SVG load failed for {}: {}", p,
              error != nullptr ? error->message : "");
    g_clear_error(&error);
    return nullptr;
  }
  return paintable_of(std::move(owned), std::move(p), tint, fit, size);
}

LumoSvgPaintable* render_svg_bytes(std::string_view bytes, const std::optional<core::Color>& tint) {
  GError* error = nullptr;
  auto owned = Ref<RsvgHandle>::adopt(rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error));
  if (!owned) {
    log::warn("lumo_toolkit_gtk::vector", "SVG load failed for {} bytes: {}", bytes.size(),
              error != nullptr ? error->message : "");
    g_clear_error(&error);
    return nullptr;
  }
  // Fitting is off, so the document keeps its intrinsic size and the 0 is never used.
  return paintable_of(std::move(owned), std::string(), tint, false, 0);
}

// Compares the text exactly as it was given to render_svg, so two spellings of the same file do
// not match. A null paintable matches nothing.
bool svg_matches_path(LumoSvgPaintable* paintable, std::string_view path) {
  return paintable != nullptr && *paintable->path == path;
}

double svg_width(LumoSvgPaintable* paintable) {
  return paintable->width;
}
double svg_height(LumoSvgPaintable* paintable) {
  return paintable->height;
}

void svg_set_tint(LumoSvgPaintable* paintable, const std::optional<core::Color>& tint) {
  paintable->has_tint = tint.has_value();
  paintable->tint = tint.value_or(core::Color{});
  // Makes the widgets showing the paintable draw again; without it they could keep the old tint.
  gdk_paintable_invalidate_contents(GDK_PAINTABLE(paintable));
}

namespace {

// Called by the loader once it knows the document's size, while svg_pixbuf is still running, so
// `data` can point at that function's `size` parameter. The longer side becomes `size`: 200 x 50
// with size 64 scales by 0.32 to 64 x 16.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  if (width < 1 || height < 1) return;
  const double size = *static_cast<const std::int32_t*>(data);
  const double scale = size / std::max(width, height);
  auto side = [](double v) {
    // Keeps a very thin side from rounding to nothing: 1000 x 1 with size 64 would give 0.064, and
    // becomes 1. The upper bound comes before the cast because converting a double beyond int's
    // range is undefined.
    const double r = std::fmax(1.0, std::round(v));
    return static_cast<int>(std::fmin(r, 2147483647.0));
  };
  gdk_pixbuf_loader_set_size(loader, side(width * scale), side(height * scale));
}

}  // namespace

GdkPixbuf* svg_pixbuf(std::string_view bytes, std::int32_t size) {
  GError* error = nullptr;
  const auto owned = Ref<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("svg", &error));
  GdkPixbufLoader* loader = owned.get();
  if (loader == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  // Has to be connected before the first write, since the signal can fire during it.
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &size);
  const bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // The error must be null again before it is passed to the next call.
  g_clear_error(&error);
  // Closing also runs after a failed write, as a loader must be closed before its last reference
  // goes. Both results count, because closing can succeed after a write that did not.
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  g_clear_error(&error);
  if (!written || !closed) return nullptr;
  // The loader's pixbuf is borrowed: the caller gets a reference of its own.
  return Ref<GdkPixbuf>::ref(gdk_pixbuf_loader_get_pixbuf(loader)).release();
}

}  // namespace lumo::gtk
