/*
 * Checks how a family name is read from font bytes and when an unregistered family is warned
 * about. The helpers build tiny big-endian fonts in memory, so no font files need to be shipped.
 * One test passes those bytes straight to the parser; the other writes them to a temporary
 * directory and inspects the captured log.
 */
#include "lumo/support/app_fonts.hpp"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lumo/base/log.hpp"

namespace lumo::support {
namespace {

// High byte first, as sfnt requires: 0x409 becomes 04 09. Bits above the low 16 are dropped by the
// casts.
void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xff);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xffff);
}
// Gives each character a zero high byte, which is correct UTF-16 only for ASCII input.
std::string utf16be(std::string_view ascii) {
  std::string out;
  for (char c : ascii) put16(out, static_cast<unsigned char>(c));
  return out;
}

// A minimal sfnt with only a naming table holding the given (platform, name id, text) records.
struct NameRecord {
  std::uint32_t platform, name_id;
  std::string text;
};
std::string font_with_names(const std::vector<NameRecord>& records, bool collection = false) {
  std::string strings;
  std::string table;
  put16(table, 0);
  put16(table, static_cast<std::uint32_t>(records.size()));
  // Where the strings start, counted from the table's start: with two records, 6 + 24 = 30.
  put16(table, static_cast<std::uint32_t>(6 + 12 * records.size()));
  for (const auto& r : records) {
    const std::string encoded = r.platform == 1 ? r.text : utf16be(r.text);
    put16(table, r.platform);
    put16(table, r.platform == 1 ? 0 : 1);
    put16(table, r.platform == 1 ? 0 : 0x409);
    put16(table, r.name_id);
    put16(table, static_cast<std::uint32_t>(encoded.size()));
    // Offset within the string storage, so it must be taken before this record's text is appended.
    put16(table, static_cast<std::uint32_t>(strings.size()));
    strings += encoded;
  }
  table += strings;
  std::string font;
  const std::uint32_t base = collection ? 16 : 0;
  if (collection) {
    font += "ttcf";
    put32(font, 0x00010000);
    put32(font, 1);
    put32(font, base);
  }
  put32(font, 0x00010000);
  put16(font, 1);
  put16(font, 16);
  put16(font, 0);
  put16(font, 0);
  font += "name";
  put32(font, 0);
  // Counted from the start of the file, hence the base: 28 for a single font, 44 behind the
  // 16-byte collection header.
  put32(font, base + 12 + 16);
  put32(font, static_cast<std::uint32_t>(table.size()));
  return font + table;
}

TEST(FontFileFamily, ReadsTheNamingTable) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> family;
  };
  // The last 10 bytes are "Inter" in UTF-16, so the truncated case loses exactly that string and
  // falls back to name id 1.
  const std::string full = font_with_names({{3, 1, "Inter SemiBold"}, {3, 16, "Inter"}});
  const std::vector<Case> cases = {
      {"family", font_with_names({{3, 1, "Inter"}}), "Inter"},
      {"typographic family wins", full, "Inter"},
      {"mac roman", font_with_names({{1, 1, "Old Face"}}), "Old Face"},
      {"windows over mac", font_with_names({{1, 1, "Mac"}, {3, 1, "Win"}}), "Win"},
      {"collection", font_with_names({{3, 1, "Coll"}}, true), "Coll"},
      {"no family record", font_with_names({{3, 4, "Full Name"}}), std::nullopt},
      {"not a font", "hello world, this is text", std::nullopt},
      {"empty", "", std::nullopt},
      {"truncated", full.substr(0, full.size() - 10), "Inter SemiBold"},
      {"header only", full.substr(0, 20), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(font_file_family(c.bytes), c.family);
  }
  // Every prefix of a font parses without reading past its end.
  for (std::size_t n = 0; n < full.size(); ++n) (void)font_file_family(full.substr(0, n));
}

TEST(CheckAppFonts, WarnsOnlyForFamiliesPangoDoesNotKnow) {
  // The process id keeps concurrent runs from sharing a directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("lumo-fonts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto unknown = dir / "unknown.ttf";
  const auto lower = dir / "lower.ttf";
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // check reads them.
  std::ofstream(unknown, std::ios::binary) << font_with_names({{3, 1, "No Such Family Xq"}});
  // Differs from the installed family only in case and must not warn; this needs DejaVu Sans on
  // the machine.
  std::ofstream(lower, std::ios::binary) << font_with_names({{3, 1, "dejavu sans"}});
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  log::Capture capture(log::Level::Warn);
  check_app_fonts(context, {unknown, lower, dir / "missing.ttf"});
  const auto entries = capture.entries();
  // Stops here on a mismatch, since the next lines index the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].target, "lumo_toolkit_gtk");
  EXPECT_EQ(entries[0].message,
            "bundled font family \"No Such Family Xq\" (" + unknown.string() +
                ") did not register with Pango \u2014 labels using it will fall back to the "
                "default face");
  g_object_unref(context);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumo::support
