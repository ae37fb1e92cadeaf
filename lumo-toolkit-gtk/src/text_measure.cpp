/*
 * Each measurement builds its own Pango context and layout, reads extents in Pango units and
 * returns them divided by 1024. The overload taking a `TextStyle` only turns the weight class into
 * a weight number and passes on to the `FontSpec` one, which gets its font from
 * `font_description`. `list_font_families` works in the other direction, folding the weights Pango
 * reports into the nine classes through `weight_class` and naming nameless faces with
 * `weight_face_name`. No state is kept here between calls.
 */
#include "text_measure.hpp"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "lumo/base/utf8.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/support/canvas.hpp"

namespace lumo::gtk {
namespace {

// Indexed by `FontWeight`, so the order must follow the classes: index 3 is "Regular", the class
// of weight 400.
constexpr std::array<std::string_view, 9> kWeightNames = {
    "Ultra Light", "Thin", "Light", "Regular", "Medium", "Semibold", "Bold", "Heavy", "Black"};

}  // namespace

// Rounds to the nearest hundred, halves upwards: 449 gives 499 / 100 - 1 = 3, while 450 gives 500
// / 100 - 1 = 4. Raising small weights to 100 first matters, since 0 would otherwise compute 0 - 1
// and wrap around.
FontWeight weight_class(std::uint16_t weight) {
  unsigned w = weight < 101 ? 100 : weight;
  if (w >= 900) w = 900;
  return static_cast<FontWeight>((w + 50) / 100 - 1);
}

std::string weight_face_name(FontWeight weight, bool italic) {
  // A class above 8 reads as "Black" instead of running past the table.
  std::string name(kWeightNames[std::min<FontWeight>(weight, 8)]);
  if (italic) name += " Italic";
  return name;
}

PangoFontDescription* font_description(std::string_view family, double weight, bool italic,
                                       double size) {
  PangoFontDescription* desc = pango_font_description_new();
  support::set_font_family(desc, family);
  // NaN fails the comparison too and becomes 400. Clamping comes before the cast, so a huge weight
  // never reaches the conversion to int.
  const int w = weight > 0 ? static_cast<int>(std::clamp(weight, 100.0, 1000.0)) : 400;
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(w));
  pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // Pango keeps the size as an integer of Pango units; a size outside that range or not a
  // positive number is measured at 0.
  const double units = size * PANGO_SCALE;
  // PANGO_SCALE is 1024, so a size of 13 is set as 13312 units.
  pango_font_description_set_absolute_size(desc, units > 0 && units < 2147483647.0 ? units : 0);
  return desc;
}

core::TextMetrics measure_text(std::string_view text, const TextStyle& style, double size) {
  // The inverse of `weight_class`: class 3 gives (3 + 1) * 100 = 400. An absent weight travels as
  // 0, which `font_description` reads as normal.
  const double weight = style.weight ? (static_cast<double>(*style.weight) + 1) * 100 : 0;
  return measure_text(text, core::FontSpec{style.family.value_or(""), size,
                                           static_cast<std::uint16_t>(weight), style.italic});
}

core::TextMetrics measure_text(std::string_view text, const core::FontSpec& font) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  const auto owned_context = Ref<PangoContext>::adopt(pango_font_map_create_context(map));
  PangoContext* context = owned_context.get();
  const auto owned_layout = Ref<PangoLayout>::adopt(pango_layout_new(context));
  PangoLayout* layout = owned_layout.get();
  PangoFontDescription* desc = font_description(font.family, font.weight, font.italic, font.size);
  pango_layout_set_font_description(layout, desc);
  // The layout took its own copy, so the description can be freed at once.
  pango_font_description_free(desc);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  // Pango refuses (with a warning) text that is not UTF-8; it is measured with U+FFFD instead.
  const std::string repaired = utf8::valid(text) ? std::string() : utf8::to_valid_lossy(text);
  // `shown` may point into `repaired`, which therefore has to stay alive until the layout has
  // copied the text.
  const std::string_view shown = utf8::valid(text) ? text : std::string_view(repaired);
  pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  // Text without ink (empty, or only spaces) has no ink position; some Pango versions place the
  // empty rectangle on the baseline.
  if (ink.width == 0 && ink.height == 0) ink.x = ink.y = 0;
  const int baseline = pango_layout_get_baseline(layout);

  // Cap height: the baseline of a capital H minus the top of its ink, in the same font.
  const auto owned_probe = Ref<PangoLayout>::adopt(pango_layout_new(context));
  PangoLayout* probe = owned_probe.get();
  // The description belongs to the layout; the probe copies it, so both layouts share one font.
  if (const PangoFontDescription* d = pango_layout_get_font_description(layout)) {
    pango_layout_set_font_description(probe, d);
  }
  pango_layout_set_single_paragraph_mode(probe, TRUE);
  pango_layout_set_text(probe, "H", 1);
  PangoRectangle probe_ink;
  pango_layout_get_extents(probe, &probe_ink, nullptr);
  // With the baseline at 15360 units and the ink top at 5120, the cap height is 15 - 5 = 10
  // pixels.
  const double cap = pango_layout_get_baseline(probe) / 1024.0 - probe_ink.y / 1024.0;

  core::TextMetrics m;
  m.ink = {ink.x / 1024.0, ink.y / 1024.0, ink.width / 1024.0, ink.height / 1024.0};
  m.logical = {logical.width / 1024.0, logical.height / 1024.0};
  m.baseline = baseline / 1024.0;
  m.cap_height = cap;
  return m;
}

std::vector<FontFamilyInfo> list_font_families() {
  std::vector<FontFamilyInfo> out;
  const auto context =
      Ref<PangoContext>::adopt(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  PangoFontFamily** family_array = nullptr;
  int n_families = 0;
  pango_context_list_families(context.get(), &family_array, &n_families);
  // Only the array is ours to free; the families in it belong to Pango. The same goes for the
  // faces below.
  const GFreePtr<PangoFontFamily*> families{family_array};
  for (int i = 0; i < n_families; ++i) {
    FontFamilyInfo info;
    info.name = pango_font_family_get_name(families.get()[i]);
    PangoFontFace** face_array = nullptr;
    int n_faces = 0;
    pango_font_family_list_faces(families.get()[i], &face_array, &n_faces);
    const GFreePtr<PangoFontFace*> faces{face_array};
    for (int k = 0; k < n_faces; ++k) {
      PangoFontDescription* d = pango_font_face_describe(faces.get()[k]);
      const int weight = pango_font_description_get_weight(d);
      const PangoStyle style = pango_font_description_get_style(d);
      pango_font_description_free(d);
      FontFaceInfo face;
      // Clamped before narrowing, so an out-of-range weight cannot wrap into a different class.
      face.weight = weight_class(static_cast<std::uint16_t>(std::clamp(weight, 0, 65535)));
      face.italic = style == PANGO_STYLE_ITALIC || style == PANGO_STYLE_OBLIQUE;
      const char* name = pango_font_face_get_face_name(faces.get()[k]);
      // A bold italic face without a name is listed as "Bold Italic".
      face.name =
          (name != nullptr && *name != '\0') ? name : weight_face_name(face.weight, face.italic);
      info.faces.push_back(std::move(face));
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace lumo::gtk
