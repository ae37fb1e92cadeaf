// Text values, labels and links.

#include <algorithm>
#include <cctype>
#include <format>
#include <memory>

#include "lumo/base/log.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/decorators.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {
namespace {

// Turns text values, labels and links into mounted nodes. Label::build reads text and colour once
// without tracking, renders markdown or takes the given runs, drops runs that fail validation,
// mounts the node, then installs bindings that push later changes. Link::build either reuses that
// label with one linked run or wraps it as a tappable button, depending on text link support. Link
// activations without a handler of their own end in open_link. The renderer, URL opener and
// support probe sit in process-wide slots that are read at the moment of use, so a replacement
// affects later renders, clicks and builds.
constexpr std::string_view kTarget = "lumo_pieces::leaves";

MarkdownRenderer& markdown_slot() {
  static MarkdownRenderer renderer;
  return renderer;
}

std::function<core::SupportLevel()>& link_probe_slot() {
  static std::function<core::SupportLevel()> probe;
  return probe;
}

UrlOpener& url_slot() {
  static UrlOpener opener;
  return opener;
}

// UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9) offset 1 is one, while offset 0
// and the end offset 2 are not; an offset at or past the end gives false, so a run may end exactly
// at the end of the text.
bool is_continuation_byte(std::string_view text, std::uint64_t offset) {
  return offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80;
}

// A colour compared strictly, so that a NaN component is applied again on every run.
struct StrictColor {
  Color color;
  friend bool operator==(const StrictColor& a, const StrictColor& b) {
    return same_color_strict(a.color, b.color);
  }
};

// Gives the part before the first colon in lower case: "HTTPS:x" yields "https". Text without a
// colon, or with another character before it as in "/a:b", yields an empty string, which open_link
// refuses.
std::string lower_scheme(std::string_view link) {
  std::string scheme;
  for (char c : link) {
    if (c == ':') return scheme;
    // The cast to unsigned char is required: the cctype functions are undefined for negative char
    // values, which non-ASCII bytes can be.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') break;
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return {};
}

// Makes one run over bytes 0 to length. It takes the label's font with the two digit and monospace
// flags cleared; the label's own font is left as it was.
TextRun link_run(const Label& label, std::optional<Color> color, const std::string& target,
                 std::size_t length) {
  TextRun run;
  run.foreground = color;
  run.font = label.font;
  run.font.tabular_digits = false;
  run.font.monospace = false;
  run.link = target;
  run.start = 0;
  run.end = length;
  return run;
}

}  // namespace

// ---- text values

std::string TextValue::get() const {
  // Runs the function in the caller's tracking scope, so reactive values it reads become
  // dependencies of the caller; get_untracked avoids that.
  if (const auto* fn = function()) return (*fn)();
  return std::get<std::string>(value_);
}

std::string TextValue::get_untracked() const {
  if (const auto* fn = function()) return reactive::untrack([&] { return (*fn)(); });
  return std::get<std::string>(value_);
}

void TextValue::bind(core::NodeId node, bool remeasure,
                     std::function<core::Props(const std::string&)> make_update) && {
  const auto* fn = function();
  // A fixed text never changes, so it gets no binding.
  if (fn == nullptr) return;
  // The first value is read untracked so that the code building the piece does not come to depend
  // on the text.
  std::string seed = reactive::untrack([&] { return (*fn)(); });
  // The function is copied into the binding because this TextValue is consumed and may be gone
  // when the binding runs again.
  core::bind_prop(
      node, std::move(seed), [f = *fn] { return f(); },
      [remeasure, make_update = std::move(make_update)](core::NodeId target,
                                                        const std::string& text) {
        core::tree::set_props(target, make_update(text), remeasure);
      });
}

// ---- markdown and runs

void set_markdown_renderer(MarkdownRenderer renderer) {
  markdown_slot() = std::move(renderer);
}

StyledText render_markdown(std::string_view markdown, const TextStyle& style) {
  // Without an installed renderer the markdown source is shown as it stands, markup characters
  // included, with no runs.
  if (const MarkdownRenderer& renderer = markdown_slot()) return renderer(markdown, style);
  return StyledText{std::string(markdown), {}};
}

// Returns the first problem found, or nothing when the runs are usable. Offsets are bytes and the
// end is exclusive: over "hello", 0..3 and 3..5 pass, while 0..3 and 2..5 fail at run 1. Empty
// runs are accepted.
std::optional<std::string> validate_runs(std::string_view text, const std::vector<TextRun>& runs) {
  std::uint64_t previous_end = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const TextRun& run = runs[i];
    if (run.start < previous_end) {
      return lumo::format(
          "run {} starts at {} but the previous run ends at {} — runs must be ascending and "
          "non-overlapping",
          i, run.start, previous_end);
    }
    if (run.end > text.size()) {
      return lumo::format("run {} ends at {} but the text is {} bytes", i, run.end, text.size());
    }
    // Together with the check above this gives start <= end <= size, so both offsets lie within
    // the text for the character check below.
    if (run.end < run.start) {
      return lumo::format("run {} has an inverted range {}..{}", i, run.start, run.end);
    }
    if (is_continuation_byte(text, run.start) || is_continuation_byte(text, run.end)) {
      return lumo::format("run {} range {}..{} splits a multi-byte character", i, run.start,
                          run.end);
    }
    previous_end = run.end;
  }
  return std::nullopt;
}

// ---- links

void set_url_opener(UrlOpener opener) {
  url_slot() = std::move(opener);
}

void set_link_support_probe(std::function<core::SupportLevel()> probe) {
  link_probe_slot() = std::move(probe);
}

void open_link(std::string_view link) {
  // A leading '#' marks a route inside the application: "#settings" opens the route "settings" and
  // skips the scheme check.
  if (!link.empty() && link.front() == '#') {
    (void)core::nav::open_route(link.substr(1));
    return;
  }
  const std::string scheme = lower_scheme(link);
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    log::warn(kTarget, "link refused: only http, https and mailto links open outside");
    return;
  }
  // An installed opener takes the place of the tree's own open_url; it is reached only after the
  // scheme check.
  if (const UrlOpener& opener = url_slot()) {
    opener(std::string(link));
  } else {
    (void)core::tree::open_url(std::string(link));
  }
}

// ---- label

NodeId Label::build(NodeId parent) && {
  std::string shown = text.get_untracked();
  std::vector<TextRun> shown_runs;
  if (markdown) {
    StyledText styled = render_markdown(shown, font.style);
    shown = std::move(styled.text);
    shown_runs = std::move(styled.runs);
  } else {
    // Runs set on the label count only without markdown; otherwise the renderer supplies them.
    shown_runs = runs;
  }
  if (!shown_runs.empty()) {
    if (std::optional<std::string> problem = validate_runs(shown, shown_runs)) {
      log::warn(kTarget, "label runs ignored — {}; the text renders unstyled", *problem);
      // One bad run discards them all, links included, since the offsets can no longer be relied
      // on together.
      shown_runs.clear();
    }
  }
  // Stays empty when the label has neither a fixed colour nor a colour function.
  std::optional<Color> shown_color;
  if (const auto* fixed = std::get_if<Color>(&color)) shown_color = *fixed;
  if (const auto* fn = std::get_if<SharedFn<Color()>>(&color)) {
    shown_color = reactive::untrack([&] { return (*fn)(); });
  }

  core::LabelProps props{.text = shown,
                         .color = shown_color,
                         .font = font,
                         .runs = shown_runs,
                         .dim = dim,
                         .wrap = wrap,
                         .align = align};
  NodeId node = mount_child(parent, "lumo.label", std::move(props));

  const bool any_link =
      std::ranges::any_of(shown_runs, [](const TextRun& r) { return r.link.has_value(); });
  // Markdown gets the handler even if the first text holds no link, because a later text may
  // render to one.
  if (on_link || markdown || any_link) {
    core::on_event(node, [handler = on_link](const core::EventPayload& payload) {
      const auto* link = payload.get_if<core::ev::LinkActivated>();
      if (link == nullptr) return;
      // The label's own handler replaces open_link, so it receives every activated uri, whatever
      // its scheme.
      if (handler) {
        handler(link->uri);
      } else {
        open_link(link->uri);
      }
    });
  }

  // Copied out because the update function outlives this label.
  const bool rendered = markdown;
  const TextStyle style = font.style;
  // Markdown is rendered again for each new text, as the old runs' offsets belong to the old text.
  // The node is measured again since its size may change.
  std::move(text).bind(node, true, [rendered, style](const std::string& t) -> core::Props {
    if (!rendered) return core::LabelUpdate{core::LabelUpdate::Text{t}};
    StyledText styled = render_markdown(t, style);
    return core::LabelUpdate{
        core::LabelUpdate::Styled{std::move(styled.text), std::move(styled.runs)}};
  });

  if (const auto* fn = std::get_if<SharedFn<Color()>>(&color)) {
    core::bind(
        node, [f = *fn] { return StrictColor{f()}; },
        [](NodeId target, const StrictColor& c) {
          // Passes false for remeasuring: a colour change leaves the size alone.
          core::tree::set_props(target, core::LabelUpdate{core::LabelUpdate::ColorChange{c.color}},
                                false);
        });
  }
  return node;
}

NodeId Link::build(NodeId parent) && {
  const auto& probe = link_probe_slot();
  // An installed probe overrides the capability the tree reports.
  if ((probe ? probe() : core::tree::capability(core::Cap::TextLinks)) ==
      core::SupportLevel::Native) {
    std::optional<Color> own_color;
    if (const auto* fixed = std::get_if<Color>(&label.color)) own_color = *fixed;
    if (const auto* fn = std::get_if<SharedFn<Color()>>(&label.color)) {
      own_color = reactive::untrack([&] { return (*fn)(); });
    }
    std::string shown = label.text.get_untracked();
    label.runs = {link_run(label, own_color, target, shown.size())};
    // The label's own binding is replaced by one that keeps the single linked run over the text.
    TextValue text = std::move(label.text);
    // With a fixed text Label::build installs no text binding; its plain text updates would
    // otherwise compete with the styled ones below.
    label.text = TextValue(shown);
    // Copied before the label is moved into build.
    TextRun run = label.runs.front();
    NodeId node = std::move(label).build(parent);
    std::move(text).bind(node, true, [run](const std::string& t) -> core::Props {
      TextRun whole = run;
      // The run must grow with the text: from "Docs" to "Documentation" the end goes from 4 to 13,
      // otherwise only the first four bytes would stay linked.
      whole.end = t.size();
      return core::LabelUpdate{core::LabelUpdate::Styled{t, {whole}}};
    });
    core::on_event(node, [target = target](const core::EventPayload& payload) {
      if (payload.get_if<core::ev::TappedAt>() != nullptr) open_link(target);
    });
    return node;
  }
  // Only a label without any colour gets this blue; a fixed colour or a colour function is kept.
  if (std::holds_alternative<std::monostate>(label.color)) label.color = Color{0, 0.478, 1, 1};
  core::AccessibilityRecord role;
  // The fallback is an ordinary label that reacts to taps, so the button role tells assistive
  // technology that it can be pressed.
  role.role = core::AccessibilityRole::Button;
  return PieceBuilder(std::move(label))
      .on_event([target = target](const core::EventPayload& payload) {
        if (payload.get_if<core::ev::TappedAt>() != nullptr) open_link(target);
      })
      .accessibility(role)
      .build(parent);
}

}  // namespace lumo::pieces
