#pragma once
// Chart texts measured the way the program's window measures them: each text laid out by Pango in
// a context of its own, its extents, baseline and the cap height of an "H" in the same font (the
// toolkit's measure of a tree text), answered through the chart's per-thread cache. A benchmark
// that installs no measurer draws with the chart's estimate and leaves the cost of text out.

#include <pango/pangocairo.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "lumo/charts/text_measure.hpp"
#include "lumo/support/canvas.hpp"

namespace lumo::bench {

inline std::optional<charts::TextMetrics> program_measure(std::string_view text,
                                                          const charts::FontSpec& font) {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_new();
  support::set_font_family(desc, font.family.value_or(""));
  const int weight = font.weight == core::FontWeight::Default
                         ? 400
                         : std::clamp(static_cast<int>(font.weight) * 100 + 100, 100, 1000);
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(desc, font.style != 0 ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  if (ink.width == 0 && ink.height == 0) ink.x = ink.y = 0;
  const double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);

  PangoLayout* probe = pango_layout_new(context);
  pango_layout_set_font_description(probe, pango_layout_get_font_description(layout));
  pango_layout_set_single_paragraph_mode(probe, TRUE);
  pango_layout_set_text(probe, "H", 1);
  PangoRectangle probe_ink;
  pango_layout_get_extents(probe, &probe_ink, nullptr);
  const double cap =
      pango_layout_get_baseline(probe) / double(PANGO_SCALE) - probe_ink.y / double(PANGO_SCALE);
  g_object_unref(probe);
  g_object_unref(layout);
  g_object_unref(context);
  const double s = PANGO_SCALE;
  return charts::TextMetrics{ink.x / s,         ink.y / s,          ink.width / s, ink.height / s,
                             logical.width / s, logical.height / s, baseline,      cap};
}

// Installs the measurer on this thread (its cache starts empty).
inline void use_program_measurer() {
  charts::set_text_measurer(program_measure);
}

}  // namespace lumo::bench
