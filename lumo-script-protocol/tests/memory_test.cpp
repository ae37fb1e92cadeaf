/*
 * Checks how memory size text becomes an exact unsigned 64-bit byte count, or an empty optional
 * when it cannot. One table pairs each text with its expected result and a single loop runs
 * parse_memory_size over it, so a new rule needs just a new row.
 */
#include "lumo/script_protocol/memory.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumo::script::protocol {
namespace {

TEST(MemorySize, ParsesExactByteCounts) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> bytes;
  };
  // Units such as k and MB are powers of 1000 and the KiB forms powers of 1024, so 1.5KiB is 1.5 *
  // 1024 = 1536. A fraction passes only if the product is whole: 0.5k is 500, but 0.0001KB is a
  // tenth of a byte. 16777216TiB is 2^24 * 2^40 = 2^64, one past the largest result.
  const Case cases[] = {
      {"500MB", 500'000'000},
      {"500 MB", 500'000'000},
      {"500mb", 500'000'000},
      {"500Mb", 500'000'000},
      {"1G", 1'000'000'000},
      {"1.5G", 1'500'000'000},
      {"512MiB", 536'870'912},
      {"1.5KiB", 1536},
      {"2.5 kb", 2500},
      {"\t7 ", 7},
      {"\xE2\x80\x83"
       "3k\xC2\xA0",
       3000},  // em space before, no-break space after
      {"0", 0},
      {"1.0", 1},
      {"007", 7},
      {"0.5k", 500},
      {"3b", 3},
      {"2T", 2'000'000'000'000},
      {"1TiB", 1'099'511'627'776},
      {"18446744073709551615", 18'446'744'073'709'551'615ULL},
      {"15.999999999999999999TiB", std::nullopt},  // not whole bytes
      {"16777215.9999999999999999999999999999TiB", std::nullopt},
      // Refused.
      {"1.5", std::nullopt},
      {"0.5b", std::nullopt},
      {"0.0001KB", std::nullopt},
      {".5KB", std::nullopt},
      {"5.", std::nullopt},
      {"5.G", std::nullopt},
      {"5..0", std::nullopt},
      {"1.2.3MB", std::nullopt},
      {"1e3", std::nullopt},
      {"1,000", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {"5 k b", std::nullopt},
      {"5KiBytes", std::nullopt},
      {"5Ki", std::nullopt},
      {"5PB", std::nullopt},
      {"10 XB", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"16777216TiB", std::nullopt},
      {"99999999999999999999999999999999999999999", std::nullopt},  // beyond 128 bits
      {"1.0000000000000000000000000000000000000000001", std::nullopt},
      {"\xFF"
       "5",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_memory_size(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace lumo::script::protocol
