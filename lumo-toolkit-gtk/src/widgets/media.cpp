// Pictures (asset names, files, resources and encoded bytes, SVG with a tint) and canvases (a
// drawing area that replays the node's compiled drawing list).
#include <adwaita.h>

#include <filesystem>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "input/input.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/model/assets.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/support/canvas.hpp"
#include "signal.hpp"
#include "svg.hpp"
#include "widgets/widgets.hpp"

namespace lumo::gtk::widgets {
namespace {

// What a picture was asked to show; the source is kept so that a new tint can reload it.
struct ImageRecord {
  std::optional<core::Color> tint;
  core::ImageSource source;
  bool symbolic = false;
};

support::StateMap<ImageRecord>& image_records() {
  thread_local support::StateMap<ImageRecord> table;
  return table;
}

// The pictures that show an SVG in the theme's foreground (symbolic, no tint of their own): they
// follow the desktop from light to dark. The table's value is the picture itself, so that
// forgetting it also takes it out of the set.
std::unordered_set<GtkWidget*>& default_tinted() {
  thread_local std::unordered_set<GtkWidget*> set;
  return set;
}
support::StateMap<GtkWidget*>& default_tinted_entries() {
  thread_local support::StateMap<GtkWidget*> table(
      [](GtkWidget* picture) { default_tinted().erase(picture); });
  return table;
}

support::StateMap<std::shared_ptr<const support::DrawOps>>& canvas_drawings() {
  thread_local support::StateMap<std::shared_ptr<const support::DrawOps>> table;
  return table;
}

bool ends_with_svg(std::string_view name) {
  return name.size() >= 3 && g_ascii_strcasecmp(name.substr(name.size() - 3).data(), "svg") == 0;
}

// Whether encoded bytes are an SVG document (text that opens with an XML declaration or the svg
// element, after any white space).
bool is_svg_document(const std::vector<std::uint8_t>& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  return text.starts_with("<svg") || text.starts_with("<?xml");
}

// Encoded bytes: an SVG document drawn like an SVG asset (in the tint, or the theme's foreground
// when symbolic), else a raster image.
void set_bytes(GtkPicture* picture, const core::ImageSource::Bytes& bytes,
               const ImageRecord& record) {
  if (bytes == nullptr || bytes->empty()) return;
  if (is_svg_document(*bytes)) {
    std::optional<core::Color> tint = record.tint;
    if (!tint && record.symbolic) tint = default_content_color();
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (const auto paintable = Ref<LumoSvgPaintable>::adopt(render_svg_bytes(text, tint))) {
      gtk_picture_set_paintable(picture, GDK_PAINTABLE(paintable.get()));
    }
    return;
  }
  const auto data = Ref<GBytes>::adopt(g_bytes_new(bytes->data(), bytes->size()));
  GError* error = nullptr;
  const auto texture = Ref<GdkTexture>::adopt(gdk_texture_new_from_bytes(data.get(), &error));
  if (!texture) {
    g_clear_error(&error);
    return;
  }
  gtk_picture_set_paintable(picture, GDK_PAINTABLE(texture.get()));
}

// An SVG asset (tinted when asked), a bundled resource, then a raster asset or file.
void set_named(GtkPicture* picture, const std::string& name, const ImageRecord& record) {
  if (name.empty()) return;
  std::optional<std::filesystem::path> svg = core::assets::resolve_asset(name);
  if (svg && !ends_with_svg(svg->string())) svg.reset();
  if (!svg && ends_with_svg(name) && std::filesystem::exists(name)) svg = name;
  Ref<GtkIconPaintable> themed;
  if (!svg && !core::assets::resolve_image(name) && name.find('/') == std::string::npos) {
    // A name of the icon theme, as navigation rows give their icons: its SVG file is drawn in the
    // tint like an asset, so it follows the text colour as the theme's own icons do.
    GtkWidget* widget = GTK_WIDGET(picture);
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(widget));
    if (gtk_icon_theme_has_icon(theme, name.c_str())) {
      themed = Ref<GtkIconPaintable>::adopt(gtk_icon_theme_lookup_icon(
          theme, name.c_str(), nullptr, 16, gtk_widget_get_scale_factor(widget),
          gtk_widget_get_direction(widget), static_cast<GtkIconLookupFlags>(0)));
      if (themed) {
        const auto file = Ref<GFile>::adopt(gtk_icon_paintable_get_file(themed.get()));
        char* path = file ? g_file_get_path(file.get()) : nullptr;
        if (path != nullptr && ends_with_svg(path)) svg = std::filesystem::path(path);
        g_free(path);
      }
    }
  }
  if (svg) {
    std::optional<core::Color> tint = record.tint;
    if (!tint && record.symbolic) tint = default_content_color();
    if (const auto paintable =
            Ref<LumoSvgPaintable>::adopt(render_svg(svg->string(), tint, false, 0))) {
      gtk_picture_set_paintable(picture, GDK_PAINTABLE(paintable.get()));
    }
    return;
  }
  const std::string resource = "/lumo/images/" + name;
  if (g_resources_get_info(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                           nullptr)) {
    gtk_picture_set_resource(picture, resource.c_str());
    return;
  }
  if (std::optional<std::filesystem::path> file = core::assets::resolve_image(name)) {
    gtk_picture_set_filename(picture, file->c_str());
  } else if (std::filesystem::path(name).is_absolute() && std::filesystem::is_regular_file(name)) {
    gtk_picture_set_filename(picture, name.c_str());
  } else if (themed) {
    gtk_picture_set_paintable(picture, GDK_PAINTABLE(themed.get()));
  }
}

void show_image(GtkPicture* picture, const ImageRecord& record) {
  GtkWidget* widget = GTK_WIDGET(picture);
  if (record.symbolic && !record.tint) {
    if (default_tinted().insert(widget).second) default_tinted_entries().insert(widget, widget);
  } else if (default_tinted().contains(widget)) {
    default_tinted_entries().remove(widget);
  }
  if (const auto* name = std::get_if<std::string>(&record.source.value)) {
    set_named(picture, *name, record);
  } else {
    set_bytes(picture, std::get<core::ImageSource::Bytes>(record.source.value), record);
  }
}

void draw_canvas(GtkDrawingArea* area, cairo_t* cr, int, int, gpointer) {
  lumo::ffi_guard([&] {
    // One draw at a time per area: the painter never asks for a nested draw of the same area.
    static thread_local GtkDrawingArea* drawing = nullptr;
    if (drawing == area) return;
    std::optional<std::shared_ptr<const support::DrawOps>> ops = canvas_drawings().get(area);
    if (!ops || *ops == nullptr) return;
    drawing = area;
    // GTK records the drawing and paints the record at the window's scale: fills finer than a
    // pixel are measured in the pixels they end up on.
    double pixel_scale = 1.0;
    if (cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_RECORDING) {
      GtkNative* native = gtk_widget_get_native(GTK_WIDGET(area));
      GdkSurface* surface = native != nullptr ? gtk_native_get_surface(native) : nullptr;
      pixel_scale = surface != nullptr ? gdk_surface_get_scale(surface)
                                       : gtk_widget_get_scale_factor(GTK_WIDGET(area));
    }
    support::paint_canvas(cr, **ops, {}, pixel_scale);
    drawing = nullptr;
  });
}

}  // namespace

core::Color default_content_color() {
  const bool dark = adw_style_manager_get_dark(adw_style_manager_get_default());
  const double c = dark ? 1.0 : 26.0 / 255.0;
  return core::Color{c, c, c, 1};
}

std::size_t media_records(GtkWidget* widget) {
  return image_records().contains(widget) + canvas_drawings().contains(widget) +
         default_tinted_entries().contains(widget);
}

void retint_vector_pictures() {
  // A snapshot with a reference each: showing a picture may change the set.
  std::vector<Ref<GtkWidget>> pictures;
  for (GtkWidget* picture : default_tinted()) pictures.push_back(Ref<GtkWidget>::ref(picture));
  for (const Ref<GtkWidget>& picture : pictures) {
    if (std::optional<ImageRecord> record = image_records().get(picture.get())) {
      show_image(GTK_PICTURE(picture.get()), *record);
    }
  }
}

GtkWidget* create_image(std::string_view kind, const core::Props& props, std::uint64_t) {
  const auto* p = std::any_cast<core::ImageProps>(&props);
  if (p == nullptr) return placeholder_label(kind);
  GtkWidget* widget = gtk_picture_new();
  static constexpr GtkContentFit kFit[] = {GTK_CONTENT_FIT_CONTAIN, GTK_CONTENT_FIT_COVER,
                                           GTK_CONTENT_FIT_FILL};
  const auto fit = static_cast<std::size_t>(p->fit);
  gtk_picture_set_content_fit(GTK_PICTURE(widget), kFit[fit < 3 ? fit : 0]);
  ImageRecord record{.tint = p->tint, .source = p->source, .symbolic = p->symbolic};
  show_image(GTK_PICTURE(widget), record);
  image_records().insert(widget, std::move(record));
  return widget;
}

bool update_image(GtkWidget* widget, const core::Props& update) {
  const auto* u = std::any_cast<core::ImageUpdate>(&update);
  if (u == nullptr || !GTK_IS_PICTURE(widget)) return false;
  std::optional<ImageRecord> record = image_records().get(widget);
  if (!record) return false;
  if (record->source == u->source) return true;
  record->source = u->source;
  show_image(GTK_PICTURE(widget), *record);
  image_records().insert(widget, std::move(*record));
  return true;
}

GtkWidget* create_canvas(std::string_view, const core::Props&, std::uint64_t node) {
  // A drawing is a picture to assistive technology (GTK takes the role only at construction). It
  // is no focus stop until its piece makes it one: a chart with a name is, a decoration is not.
  GtkWidget* area = GTK_WIDGET(
      g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr));
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw_canvas, nullptr, nullptr);
  gtk_widget_set_focusable(area, FALSE);
  show_focus_ring(area);
  add_focus_controller(area, node);
  GtkGesture* press = gtk_gesture_click_new();
  connect<void(GtkGestureClick*, int, double, double)>(
      press, "pressed", [](GtkGestureClick* g, int, double, double) {
        gtk_widget_grab_focus(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g)));
      });
  gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(press));
  add_node_key_controller(area, node);
  return area;
}

void redraw_canvas(GtkWidget* canvas, support::DrawOps ops) {
  canvas_drawings().insert(canvas, std::make_shared<const support::DrawOps>(std::move(ops)));
  gtk_widget_queue_draw(canvas);
}

}  // namespace lumo::gtk::widgets
