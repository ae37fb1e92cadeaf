#include "lumo/support/markdown.hpp"

#include <set>

namespace lumo::support {
namespace {

// Constructs nest this deep at most; a marker beyond it is an ordinary character. Real label text
// never comes near it, and it keeps the recursion's stack use bounded for any input.
constexpr int kMaxDepth = 64;

bool is_ascii_punctuation(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) ||
         (u >= 123 && u <= 126);
}

struct Flags {
  bool bold = false;
  bool italic = false;
  bool code = false;
  bool strike = false;
};

enum class Construct : std::uint8_t { Strong, Emphasis, Code, Strike, Link };

class Parser {
 public:
  Parser(std::string_view input, const TextFont& base) : in_(input), base_(base) {
    out_.text.reserve(input.size());
  }

  MarkdownText run() {
    node(Flags{}, nullptr, {}, 0);
    return std::move(out_);
  }

 private:
  // Reads until `closing` (when not empty) or the end; returns whether `closing` was found.
  bool node(Flags flags, const std::string* link, std::string_view closing, int depth) {
    std::size_t pending = out_.text.size();
    while (pos_ < in_.size()) {
      if (!closing.empty() && in_.substr(pos_).starts_with(closing)) {
        pos_ += closing.size();
        flush(flags, link, pending);
        return true;
      }
      const char c = in_[pos_];
      if (c == '\\' && pos_ + 1 < in_.size() && is_ascii_punctuation(in_[pos_ + 1])) {
        out_.text += in_[pos_ + 1];
        pos_ += 2;
        continue;
      }
      if (flags.code) {
        out_.text += c;
        ++pos_;
        continue;
      }
      const std::string_view rest = in_.substr(pos_);
      bool handled = false;
      if (rest.starts_with("**") || rest.starts_with("__")) {
        Flags inner = flags;
        inner.bold = true;
        inner.code = false;
        handled = inner_text(flags, link, pending, inner, link, rest.substr(0, 2),
                             rest.substr(0, 2), Construct::Strong, depth);
      } else if (c == '*' || c == '_') {
        Flags inner = flags;
        inner.italic = true;
        inner.code = false;
        handled = inner_text(flags, link, pending, inner, link, rest.substr(0, 1),
                             rest.substr(0, 1), Construct::Emphasis, depth);
      } else if (c == '`') {
        Flags inner = flags;
        inner.code = true;
        handled = inner_text(flags, link, pending, inner, link, "`", "`", Construct::Code, depth);
      } else if (rest.starts_with("~~")) {
        Flags inner = flags;
        inner.strike = true;
        inner.code = false;
        handled =
            inner_text(flags, link, pending, inner, link, "~~", "~~", Construct::Strike, depth);
      } else if (c == '[') {
        handled = link_text(flags, link, pending, depth);
      }
      if (!handled) {
        out_.text += c;
        ++pos_;
      }
    }
    flush(flags, link, pending);
    return false;
  }

  // Tries the construct at the read position. On success the outer pending piece has been emitted
  // before the inner runs and `pending` restarts; on failure everything is undone and the caller
  // writes the marker's first character.
  bool inner_text(Flags outer, const std::string* outer_link, std::size_t& pending, Flags inner,
                  const std::string* inner_link, std::string_view opening, std::string_view closing,
                  Construct kind, int depth) {
    if (depth >= kMaxDepth || failed_.contains({pos_, kind})) return false;
    // Without its closing marker anywhere after it, the construct cannot close.
    if (in_.find(closing, pos_ + opening.size()) == std::string_view::npos) return false;
    const std::size_t out_len = out_.text.size();
    const std::size_t run_count = out_.runs.size();
    const std::size_t start = pos_;
    pos_ += opening.size();
    if (!node(inner, inner_link, closing, depth + 1)) {
      out_.runs.resize(run_count);
      out_.text.resize(out_len);
      pos_ = start;
      // Whether a construct closes depends only on where it starts: remember the failure so that
      // re-reading the same text does not try it again (unmatched markers stay linear).
      failed_.insert({start, kind});
      return false;
    }
    emit_before(outer, outer_link, pending, out_len, run_count);
    pending = out_.text.size();
    return true;
  }

  bool link_text(Flags flags, const std::string* link, std::size_t& pending, int depth) {
    const std::size_t close = in_.find(']', pos_ + 1);
    if (close == std::string_view::npos || close + 1 >= in_.size() || in_[close + 1] != '(') {
      return false;
    }
    const std::size_t paren = in_.find(')', close + 2);
    if (paren == std::string_view::npos) return false;
    // The target of an outer link stays in force inside it.
    const std::string target(in_.substr(close + 2, paren - close - 2));
    Flags inner = flags;
    inner.code = false;
    const std::string* inner_link = link != nullptr ? link : &target;
    if (!inner_text(flags, link, pending, inner, inner_link, "[", "]", Construct::Link, depth)) {
      return false;
    }
    pos_ = paren + 1;
    return true;
  }

  [[nodiscard]] bool styled(const Flags& f, const std::string* link) const {
    return link != nullptr || f.bold || f.italic || f.code || f.strike;
  }

  TextRun make_run(const Flags& f, const std::string* link, std::size_t start, std::size_t end) {
    TextRun r;
    r.font.kind = base_.kind;
    r.font.size = base_.size;
    r.font.family = base_.family;
    r.font.italic = f.italic;
    r.font.monospace = f.code;
    r.font.weight = f.bold ? 6 : 255;
    if (link != nullptr) {
      r.foreground = core::Color{0, 0.478, 1, 1};
      r.link = *link;
      r.underline = true;
    }
    r.start = start;
    r.end = end;
    r.strikethrough = f.strike;
    return r;
  }

  // The outer piece [pending, end) written before an inner construct, inserted before its runs.
  void emit_before(const Flags& f, const std::string* link, std::size_t pending, std::size_t end,
                   std::size_t run_index) {
    if (end > pending && styled(f, link)) {
      out_.runs.insert(out_.runs.begin() + static_cast<std::ptrdiff_t>(run_index),
                       make_run(f, link, pending, end));
    }
  }

  void flush(const Flags& f, const std::string* link, std::size_t pending) {
    if (out_.text.size() > pending && styled(f, link)) {
      out_.runs.push_back(make_run(f, link, pending, out_.text.size()));
    }
  }

  std::string_view in_;
  const TextFont& base_;
  std::size_t pos_ = 0;
  MarkdownText out_;
  std::set<std::pair<std::size_t, Construct>> failed_;
};

}  // namespace

MarkdownText render_markdown(std::string_view markdown, const TextFont& base) {
  return Parser(markdown, base).run();
}

}  // namespace lumo::support
