/*
 * Turns text styles into what GTK and Pango take: markup strings, attribute lists, accelerator
 * names and CSS for tinted buttons. Runs are byte ranges in UTF-8 text; validate_runs reports the
 * first bad one, while styled_text_markup simply leaves bad ones unstyled. number_markup wraps
 * that run markup in an outer span with the base style, and label_attr_list expresses a base style
 * as attributes instead. Both resolve size and weight through the same helpers. The tint functions
 * pick a readable text colour and install each colour key once per thread.
 */
#include "lumo/support/styled_text.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <format>
#include <limits>
#include <set>

#include "lumo/base/format.hpp"
#include "lumo/base/int_sizes.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::support {
namespace {

// Continuation bytes in UTF-8 have the form 10xxxxxx, so an index on one lies inside a character:
// in a two-byte "é", index 1 is refused. The end is accepted first, because there is no byte to
// read there.
bool is_char_boundary(std::string_view text, std::size_t i) {
  if (i == 0 || i == text.size()) return true;
  if (i > text.size()) return false;
  return (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

double clamp01(double v) {
  // std::clamp would pass NaN through, and casting that to an integer is undefined.
  return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

// Channel × 255 truncated, as two lowercase hex digits.
void append_hex_truncated(std::string& out, double channel) {
  // 0.5 becomes 127.5 and then "7f". number_markup rounds its colours instead and gets "80" for
  // the same value.
  out += lumo::format("{:02x}", static_cast<unsigned>(clamp01(channel) * 255.0));
}

// Pango counts 1024 units to a point, so kind 3 at 15 points gives 15360. Kinds 11 and 12 take the
// caller's size.
std::int32_t pango_size(std::uint8_t kind, double custom_size) {
  if (kind == 11 || kind == 12) return truncate_i32(custom_size * 1024);
  return static_cast<std::int32_t>(kind_point_size(kind) * 1024);
}

// 255 means that no weight was chosen, and the kind decides: code 5 (600) for kind 4, code 3 (400)
// for the others.
std::uint8_t weight_code(std::uint8_t kind, std::uint8_t weight) {
  if (weight != 255) return weight;
  return kind == 4 ? 5 : 3;
}

// Writes the value as it is, so free text has to go through markup_escape first.
void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

}  // namespace

double kind_point_size(std::uint8_t kind) {
  static constexpr double kSizes[] = {26, 22, 17, 15, 13, 11, 13, 12, 10, 10, 10};
  return kind <= 10 ? kSizes[kind] : 13;
}

// Codes above 8 use the last entry. An unset 255 would thus become 1000, which is why callers
// resolve it with weight_code beforehand.
int markup_weight(std::uint8_t code) {
  static constexpr int kWeights[] = {200, 100, 300, 400, 500, 600, 700, 900, 1000};
  return kWeights[std::min<std::uint8_t>(code, 8)];
}

// Appends to out. Working byte by byte is fine for UTF-8, as the bytes of longer characters never
// equal these ASCII ones.
void markup_escape(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// Walks the runs in order, with p as the first byte not yet written. The runs have to be ascending
// and non-overlapping, the order validate_runs checks for.
std::string styled_text_markup(std::string_view text, const std::vector<TextRun>& runs,
                               double base_size) {
  std::string out;
  out.reserve(text.size() + 24 * runs.size());
  std::size_t p = 0;
  for (const auto& run : runs) {
    // Skipping a run leaves p alone, so its text comes out later as plain text.
    if (run.start > run.end || run.end > text.size() || !is_char_boundary(text, run.start) ||
        !is_char_boundary(text, run.end)) {
      continue;
    }
    if (p < run.start) markup_escape(text.substr(p, run.start - p), out);
    if (run.link) {
      out += "<a href=\"";
      markup_escape(*run.link, out);
      out += "\">";
    }
    const bool scaled = !(run.font.scale == 1.0);
    const bool span = run.foreground || run.background || scaled || run.font.monospace;
    if (span) {
      out += "<span";
      if (run.foreground) {
        std::string hex = "#";
        append_hex_truncated(hex, run.foreground->r);
        append_hex_truncated(hex, run.foreground->g);
        append_hex_truncated(hex, run.foreground->b);
        attribute(out, "foreground", hex);
      }
      if (run.background) {
        std::string hex = "#";
        append_hex_truncated(hex, run.background->r);
        append_hex_truncated(hex, run.background->g);
        append_hex_truncated(hex, run.background->b);
        attribute(out, "background", hex);
      }
      if (run.font.monospace) attribute(out, "font_family", "monospace");
      if (scaled) {
        // A scale applies to the run's own size for kinds 11 and 12, and otherwise to the base
        // size.
        const double s = (run.font.kind == 11 || run.font.kind == 12) ? run.font.size : base_size;
        // 13 points at scale 1.5 give 19.5 * 1024 = 19968. fmax sets a floor of one point and also
        // replaces NaN.
        const double n = std::round(std::fmax(s * run.font.scale, 1.0) * 1024);
        // The cap lies just under the largest 64-bit integer, so even infinity can be cast.
        attribute(out, "size", lumo::format("{}", static_cast<std::int64_t>(std::fmin(n, 9.0e18))));
      }
      out += '>';
    }
    // 255 is an unset weight, not a heavy one, so it stays out of the bold range.
    const bool bold = run.font.weight >= 5 && run.font.weight <= 254;
    if (bold) out += "<b>";
    if (run.font.italic) out += "<i>";
    if (run.underline) out += "<u>";
    if (run.strikethrough) out += "<s>";
    markup_escape(text.substr(run.start, run.end - run.start), out);
    // Closing tags mirror the opening order, as markup has to nest.
    if (run.strikethrough) out += "</s>";
    if (run.underline) out += "</u>";
    if (run.font.italic) out += "</i>";
    if (bold) out += "</b>";
    if (span) out += "</span>";
    if (run.link) out += "</a>";
    p = run.end;
  }
  if (p < text.size()) markup_escape(text.substr(p), out);
  return out;
}

// Returns a message for the first run that breaks a rule, or nullopt. Runs may touch, so a start
// equal to the previous end passes, and so do empty runs.
std::optional<std::string> validate_runs(std::string_view text, const std::vector<TextRun>& runs) {
  std::size_t previous_end = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& r = runs[i];
    if (r.start < previous_end) {
      return lumo::format(
          "run {} starts at {} but the previous run ends at {} \u2014 runs must be ascending and "
          "non-overlapping",
          i, r.start, previous_end);
    }
    if (r.end > text.size()) {
      return lumo::format("run {} ends at {} but the text is {} bytes", i, r.end, text.size());
    }
    if (r.start > r.end)
      return lumo::format("run {} has an inverted range {}..{}", i, r.start, r.end);
    if (!is_char_boundary(text, r.start) || !is_char_boundary(text, r.end)) {
      return lumo::format("run {} range {}..{} splits a multi-byte character", i, r.start, r.end);
    }
    previous_end = r.end;
  }
  return std::nullopt;
}

// The caller owns the returned list and must unref it. The inserted attributes belong to the list
// and cover the whole text, as no range is set on them.
PangoAttrList* label_attr_list(const TextFont& font, const std::optional<core::Color>& color) {
  PangoAttrList* list = pango_attr_list_new();
  // Monospace wins over a custom family; number_markup follows the same order.
  if (font.monospace) {
    pango_attr_list_insert(list, pango_attr_family_new("monospace"));
  } else if (font.kind == 12) {
    pango_attr_list_insert(list, pango_attr_family_new(font.family.c_str()));
  }
  pango_attr_list_insert(list, pango_attr_size_new(pango_size(font.kind, font.size)));
  pango_attr_list_insert(list, pango_attr_weight_new(static_cast<PangoWeight>(
                                   markup_weight(weight_code(font.kind, font.weight)))));
  if (font.italic) pango_attr_list_insert(list, pango_attr_style_new(PANGO_STYLE_ITALIC));
  if (font.tabular) pango_attr_list_insert(list, pango_attr_font_features_new("tnum 1"));
  if (color) {
    auto channel = [](double c) { return static_cast<guint16>(std::round(clamp01(c) * 65535)); };
    pango_attr_list_insert(
        list, pango_attr_foreground_new(channel(color->r), channel(color->g), channel(color->b)));
    if (color->a < 1) {
      const guint16 alpha = channel(color->a);
      // Pango treats an alpha of 0 as not set, so a fully transparent colour is sent as 1 of
      // 65535.
      pango_attr_list_insert(list, pango_attr_foreground_alpha_new(alpha == 0 ? 1 : alpha));
    }
  }
  return list;
}

void label_attributes(GtkLabel* label, const TextFont& font,
                      const std::optional<core::Color>& color) {
  PangoAttrList* list = label_attr_list(font, color);
  gtk_label_set_attributes(label, list);
  // The label holds its own reference, so the one from label_attr_list is released here.
  pango_attr_list_unref(list);
}

std::string number_markup(std::string_view text, const std::vector<TextRun>& runs,
                          const TextStyleRecord& style) {
  const std::int32_t size = pango_size(style.code, style.custom_size);
  const std::uint8_t step = weight_code(style.code, style.weight_override);
  std::string out = "<span";
  if (style.monospace) {
    attribute(out, "font_family", "monospace");
  } else if (style.code == 12) {
    // The family is escaped: a quote or an ampersand in it must not break the label's markup.
    std::string family;
    markup_escape(style.custom_family, family);
    attribute(out, "font_family", family);
  }
  attribute(out, "size", std::to_string(size));
  attribute(out, "weight", std::to_string(markup_weight(step)));
  if (style.italic) attribute(out, "style", "italic");
  if (style.tabular) attribute(out, "font_features", "tnum 1");
  if (style.color) {
    auto channel = [](double c) {
      return static_cast<unsigned>(std::clamp(std::round(clamp01(c) * 255), 0.0, 255.0));
    };
    attribute(out, "foreground",
              lumo::format("#{:02x}{:02x}{:02x}", channel(style.color->r), channel(style.color->g),
                           channel(style.color->b)));
    if (style.color->a < 1) {
      // Written as a decimal from 0 to 65535, truncated: 0.5 gives 32767.
      attribute(out, "alpha",
                std::to_string(static_cast<std::uint16_t>(clamp01(style.color->a) * 65535)));
    }
  }
  out += '>';
  // Given in points, not Pango units, because styled_text_markup multiplies by 1024 itself. With
  // code 3, a run at scale 2 gets 15 * 2 * 1024 = 30720.
  const double base =
      (style.code == 11 || style.code == 12) ? style.custom_size : kind_point_size(style.code);
  out += styled_text_markup(text, runs, base);
  out += "</span>";
  return out;
}

// Builds the GTK accelerator form, modifiers first: primary, shift and "S" give
// "<Primary><Shift>s".
std::string accelerator_string(const Shortcut& s) {
  std::string out;
  if (s.primary) out += "<Primary>";
  if (s.shift) out += "<Shift>";
  if (s.alt) out += "<Alt>";
  if (s.control) out += "<Control>";
  const std::string& key = s.key;
  if (key == "Enter" || key == "Return") return out + "Return";
  if (key == "Space") return out + "space";
  if (key == "Backspace" || key == "Delete") return out + "Delete";
  if (!key.empty()) {
    const auto d = utf8::decode(key, 0);
    // Only a key that is exactly one character is translated; a longer name such as "F5" is passed
    // on unchanged.
    if (d.valid && d.length == key.size()) {
      const char32_t c = d.code_point;
      if (c < 0x80 && std::isalnum(static_cast<unsigned char>(c))) {
        return out + static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      // Punctuation needs its key name, so "," becomes "comma". The returned name belongs to GDK
      // and is not freed, unlike the g_utf8_strdown copy below.
      if (const char* name = gdk_keyval_name(gdk_unicode_to_keyval(c))) return out + name;
      gchar* lower = g_utf8_strdown(key.c_str(), static_cast<gssize>(key.size()));
      out += lower;
      g_free(lower);
      return out;
    }
  }
  return out + key;
}

// Chooses black or white by the WCAG contrast ratio, using linearised channels and ignoring alpha.
// A tie goes to black.
core::Color contrasting_text_color(const core::Color& c) {
  auto linear = [](double channel) {
    const double v = clamp01(channel);
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double l = 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  // Left is the contrast with black, right with white. Grey 0.5 has luminance near 0.214, giving
  // about 5.3 against 4.0, so black; the switch lies near 0.179.
  if ((l + 0.05) / 0.05 >= 1.05 / (l + 0.05)) return {0, 0, 0, 1};
  return {1, 1, 1, 1};
}

// Six hex digits without "#", alpha left out: (1, 0.5, 0) gives "ff7f00".
std::string color_key(const core::Color& color) {
  std::string out;
  append_hex_truncated(out, color.r);
  append_hex_truncated(out, color.g);
  append_hex_truncated(out, color.b);
  return out;
}

// The key is placed after "#" as the background colour, so it has to be hex digits like those from
// color_key.
std::string tint_css(std::string_view key, const core::Color& background,
                     std::string_view css_class) {
  return lumo::format("button.{} {{ background-image: image(#{}); color: #{}; }}", css_class, key,
                      color_key(contrasting_text_color(background)));
}

// Returns true only when this call added the rule. The key alone is remembered, so a later call
// with the same key installs nothing, whatever its background or class.
bool ensure_tint_css(std::string_view key, const core::Color& background,
                     std::string_view css_class) {
  thread_local std::set<std::string, std::less<>> installed;
  if (installed.contains(key)) return false;
  GdkDisplay* display = gdk_display_get_default();
  // Leaves the key unrecorded, so a later call can still install it once a display exists.
  if (display == nullptr) return false;
  GtkCssProvider* provider = gtk_css_provider_new();
  const std::string css = tint_css(key, background, css_class);
  gtk_css_provider_load_from_string(provider, css.c_str());
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider), 600);
  g_object_unref(provider);  // the display keeps its own reference
  installed.emplace(key);
  return true;
}

}  // namespace lumo::support
