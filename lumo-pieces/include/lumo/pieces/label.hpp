#pragma once
// Labels and links.
//
//   Label::plain("Price").style(TextStyleCode::Note)  // one text in one font
//   Label(TextValue(title_fn)).markdown_text()       // markdown rendered into styled runs
//   Link{Label::plain("Docs"), "https://example.org/"}  // opens the target on activation
//
// A label builds one "lumo.label" node; a computed text and a computed colour are kept current by
// bindings that send only the part that changed (LabelUpdate).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumo/core/capability.hpp"
#include "lumo/core/draw_list.hpp"
#include "lumo/core/props.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"

namespace lumo::pieces {

using core::Color;
using core::Font;
using core::FontWeight;
using core::NodeId;
using core::TextRun;
using core::TextStyle;
using core::TextStyleCode;

// Plain text and its runs, as the markdown renderer gives them.
struct StyledText {
  std::string text;
  std::vector<TextRun> runs;
};
using MarkdownRenderer = std::function<StyledText(std::string_view markdown, const TextStyle&)>;
// The renderer that labels with markdown use (the toolkit installs its own); the default keeps the
// text as it is, without runs.
void set_markdown_renderer(MarkdownRenderer renderer);
[[nodiscard]] StyledText render_markdown(std::string_view markdown, const TextStyle& style);

// None when the runs are ascending, non-overlapping, inside the text and on UTF-8 character
// boundaries; otherwise the message about the first run that is not.
[[nodiscard]] std::optional<std::string> validate_runs(std::string_view text,
                                                       const std::vector<TextRun>& runs);

// Where link texts without a handler of their own go: "#route" opens the route through the
// navigation model (core::nav::open_route), anything else goes to the desktop's URL handler. Only
// http, https and mailto URLs are handed out; other schemes and the empty text are refused with a
// warning.
// Where URLs go; by default the tree's `open_url`.
using UrlOpener = std::function<void(std::string url)>;
void set_url_opener(UrlOpener opener);
void open_link(std::string_view link);

// How well the renderer shows links inside label text (Native: a link is a label with one linked
// run; otherwise the piece draws it as a tappable label); by default the tree's Cap::TextLinks.
void set_link_support_probe(std::function<core::SupportLevel()> probe);

struct Label {
  TextValue text;
  Font font;
  std::variant<std::monostate, Color, SharedFn<Color()>> color;
  std::vector<TextRun> runs;
  SharedFn<void(const std::string&)> on_link;
  bool wrap = true;
  bool dim = false;
  bool markdown = false;
  core::TextHAlign align = core::TextHAlign::Start;

  [[nodiscard]] static Label plain(TextValue text) { return Label{.text = std::move(text)}; }
  Label style(TextStyleCode code) && {
    font.style.code = code;
    return std::move(*this);
  }
  Label markdown_text() && {
    markdown = true;
    return std::move(*this);
  }
  void set_color(Color c) { color = c; }

  NodeId build(NodeId parent) &&;
};

struct Link {
  Label label;
  std::string target;

  NodeId build(NodeId parent) &&;
};

}  // namespace lumo::pieces
