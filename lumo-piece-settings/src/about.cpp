// The about description and the texts its views share.

#include "lumo/settings/about.hpp"

#include "lumo/base/text.hpp"
#include "lumo/l10n/message.hpp"

namespace lumo::settings {

// Builds the about description step by step and turns it into the plain texts its views show. Each
// setter consumes the temporary it is called on and returns it moved, so calls chain in one
// expression; a second call replaces the value, except for links, which add up in call order. The
// functions below only read the finished description.
About About::name(TextValue text) && {
  name_ = std::move(text);
  return std::move(*this);
}
About About::version(std::string text) && {
  version_ = std::move(text);
  return std::move(*this);
}
About About::build(std::string text) && {
  build_ = std::move(text);
  return std::move(*this);
}
About About::icon(TextValue icon_name) && {
  icon_ = std::move(icon_name);
  return std::move(*this);
}
About About::tagline(TextValue text) && {
  tagline_ = std::move(text);
  return std::move(*this);
}
About About::copyright(TextValue text) && {
  copyright_ = std::move(text);
  return std::move(*this);
}
About About::acknowledgements(TextValue text) && {
  acknowledgements_ = std::move(text);
  return std::move(*this);
}
About About::licenses(TextValue text) && {
  licenses_ = std::move(text);
  return std::move(*this);
}
About About::privacy(std::string url) && {
  privacy_url = std::move(url);
  return std::move(*this);
}
About About::link(TextValue title, std::string url) && {
  links.push_back({std::move(title), std::move(url)});
  return std::move(*this);
}
About About::custom_page(PieceFn builder) && {
  custom_page_ = std::move(builder);
  return std::move(*this);
}

std::string about_name(const About& about) {
  return about.name_ ? about.name_->get_untracked() : std::string("Tickora");
}

// A build alone gives no text, since the version is checked first. With build "42" the translated
// version text gains " (42)"; an empty build adds no brackets.
std::optional<std::string> version_text(const About& about) {
  if (!about.version_) return std::nullopt;
  std::string text = l10n::tr("lumo_about_version", {{"version", *about.version_}});
  if (about.build_ && !about.build_->empty()) {
    text += " (";
    text += *about.build_;
    text += ")";
  }
  return text;
}

// Returns copies, so the result may outlive `text`. "A\r\n\n B " gives "A" and "B": blank lines
// are dropped.
std::vector<std::string> acknowledgement_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim_unicode(line);
    if (!line.empty()) lines.emplace_back(line);
    // The last line has no newline; npos + 1 would wrap to 0 and the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace lumo::settings
