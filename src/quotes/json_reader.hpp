#pragma once
// Chart documents read by the shared strict JSON reader (lumo/base/json_reader.hpp), whose
// problems say where they are: "expected value at line 1 column 1". The chart reader walks the
// reader's compact tree (lumo::json::Document), so a document is held once, at 16 bytes a value; a
// repeated object key keeps its last value; integers keep their signed/unsigned form, larger ones
// become floats.
// A text longer than kMaxDocumentBytes is refused unread ("document larger than 8 MiB"): documents
// are read on the UI thread, and a chart is a few hundred kilobytes at most.
// Package-internal: only the chart reader uses it.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "lumo/base/json_reader.hpp"

namespace tickora::quotes::detail {

inline constexpr std::size_t kMaxDocumentBytes = std::size_t{8} << 20;

[[nodiscard]] std::expected<lumo::json::Document, std::string> read_json(std::string_view text);

}  // namespace tickora::quotes::detail
