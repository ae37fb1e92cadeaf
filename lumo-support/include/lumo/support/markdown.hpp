#pragma once
// A small inline subset of Markdown for labels: *emphasis*, **strong**, `code`, ~~strikethrough~~
// and [links](target), nested freely, with backslash escapes. No block elements: line breaks and
// "#" or "-" at a line start pass through unchanged; unmatched markers stay as ordinary text.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumo/support/styled_text.hpp"

namespace lumo::support {

struct MarkdownText {
  std::string text;           // the text with the markers removed
  std::vector<TextRun> runs;  // ascending, non-overlapping
};

// Never fails. `base` gives the kind, size and family of every run.
[[nodiscard]] MarkdownText render_markdown(std::string_view markdown, const TextFont& base);

}  // namespace lumo::support
