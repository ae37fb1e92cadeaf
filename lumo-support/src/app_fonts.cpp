/*
 * Checks whether the application's font files are known to Pango and logs a warning for those that
 * are not. The check lists the context's family names once, then reads each file whole into memory
 * and asks the parser for the family name the file declares. The parser goes from the font header
 * through the table directory to the naming table, reading its numbers through a bounds-checked
 * reader, so short data ends the search instead of being read past its end. No state is kept
 * between calls.
 */
#include "lumo/support/app_fonts.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::support {
namespace {

// Big-endian reads that fail (return false) past the end instead of reading out of bounds.
struct Reader {
  std::string_view bytes;
  bool u16(std::size_t at, std::uint32_t& out) const {
    // Compares by subtraction, because at + 2 could wrap around for a huge offset and pass the
    // check.
    if (at > bytes.size() || bytes.size() - at < 2) return false;
    out = (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 8) |
          static_cast<unsigned char>(bytes[at + 1]);
    return true;
  }
  bool u32(std::size_t at, std::uint32_t& out) const {
    std::uint32_t hi, lo;
    if (!u16(at, hi) || !u16(at + 2, lo)) return false;
    out = (hi << 16) | lo;
    return true;
  }
};

// Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. An odd last byte is dropped.
std::string decode_utf16be(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    char32_t c = (static_cast<unsigned char>(s[i]) << 8) | static_cast<unsigned char>(s[i + 1]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < s.size()) {
      const char32_t low =
          (static_cast<unsigned char>(s[i + 2]) << 8) | static_cast<unsigned char>(s[i + 3]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    utf8::append(out, c);
  }
  return out;
}

// The lowering ignores the locale and leaves non-ASCII bytes alone, so accented letters must match
// byte for byte.
bool equal_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> font_file_family(std::string_view bytes) {
  const Reader r{bytes};
  std::uint32_t base = 0;
  // A collection stores the offset of its first font at byte 12; a single font starts at 0.
  if (bytes.starts_with("ttcf") && !r.u32(12, base)) return std::nullopt;
  std::uint32_t version, tables;
  if (!r.u32(base, version) || !r.u16(base + 4, tables)) return std::nullopt;
  if (version != 0x00010000u && version != 0x4F54544Fu /* OTTO */ &&
      version != 0x74727565u /* true */) {
    return std::nullopt;
  }
  std::uint32_t name_offset = 0;
  bool found = false;
  for (std::uint32_t i = 0; i < tables && !found; ++i) {
    const std::size_t record = base + 12 + std::size_t{i} * 16;
    if (record + 16 > bytes.size()) return std::nullopt;
    if (bytes.substr(record, 4) == "name") {
      // Table offsets count from the start of the file, in a collection too, so base is not added.
      found = r.u32(record + 8, name_offset);
    }
  }
  if (!found) return std::nullopt;
  std::uint32_t count, string_offset;
  if (!r.u16(name_offset + 2, count) || !r.u16(name_offset + 4, string_offset)) {
    return std::nullopt;
  }
  // Best record: typographic family over family, Windows/Unicode over Macintosh, English first.
  std::optional<std::string> best;
  int best_score = -1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t rec = std::size_t{name_offset} + 6 + std::size_t{i} * 12;
    std::uint32_t platform, encoding, language, name_id, length, offset;
    if (!r.u16(rec, platform) || !r.u16(rec + 2, encoding) || !r.u16(rec + 4, language) ||
        !r.u16(rec + 6, name_id) || !r.u16(rec + 8, length) || !r.u16(rec + 10, offset)) {
      // A cut-off record list ends the search but keeps the best name found so far.
      break;
    }
    if (name_id != 1 && name_id != 16) continue;
    const std::size_t start = std::size_t{name_offset} + string_offset + offset;
    if (start > bytes.size() || bytes.size() - start < length) continue;
    const std::string_view raw = bytes.substr(start, length);
    std::string text;
    // Name 16 scores 8 to 14 and name 1 at most 6, so a typographic family wins whatever its
    // platform. A Windows name 16 in US English gets 8 + 4 + 2 = 14.
    int score = name_id == 16 ? 8 : 0;
    if (platform == 3 || platform == 0) {
      text = decode_utf16be(raw);
      score += 4 + ((platform == 0 || language == 0x409) ? 2 : 0);
    } else if (platform == 1 && encoding == 0) {
      text = utf8::to_valid_lossy(raw);
      score += language == 0 ? 1 : 0;
    } else {
      continue;
    }
    // Strictly greater, so the first of equally scored records stays.
    if (!text.empty() && score > best_score) {
      best = std::move(text);
      best_score = score;
    }
  }
  return best;
}

void check_app_fonts(PangoContext* context, const std::vector<std::filesystem::path>& font_files) {
  if (font_files.empty()) return;
  PangoFontFamily** families = nullptr;
  int n = 0;
  pango_context_list_families(context, &families, &n);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.emplace_back(pango_font_family_get_name(families[i]));
  // Only the array belongs to the caller; Pango owns the families, and their names were copied
  // above.
  g_free(families);
  for (const auto& file : font_files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) continue;
    const auto family = font_file_family(s.view());
    if (!family) continue;
    bool known = false;
    for (const auto& name : names) known = known || equal_ascii_case(name, *family);
    if (!known) {
      log::warn("lumo_toolkit_gtk",
                "bundled font family {} ({}) did not register with Pango \u2014 labels using it "
                "will fall back to the default face",
                text::debug_quoted(*family), file.string());
    }
  }
}

void check_app_fonts(GtkWidget* widget, const std::vector<std::filesystem::path>& font_files) {
  check_app_fonts(gtk_widget_get_pango_context(widget), font_files);
}

}  // namespace lumo::support
