#pragma once
// The application's identity, described once and attached to the settings description: the native
// about dialog shows it, or a custom about page when the description carries one.
//
//   About about = About{}.name("Tickora").version("0.1.7").build("9")
//                        .link(Text::message("lumo_about_website").into_shared(), kWebsite);

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/settings/model.hpp"

namespace lumo::settings {

struct AboutLink {
  TextValue title;
  std::string url;
};

class About {
 public:
  [[nodiscard]] About name(TextValue text) &&;
  [[nodiscard]] About version(std::string text) &&;
  [[nodiscard]] About build(std::string text) &&;
  [[nodiscard]] About icon(TextValue icon_name) &&;
  [[nodiscard]] About tagline(TextValue text) &&;
  [[nodiscard]] About copyright(TextValue text) &&;
  [[nodiscard]] About acknowledgements(TextValue text) &&;
  [[nodiscard]] About licenses(TextValue text) &&;
  [[nodiscard]] About privacy(std::string url) &&;
  [[nodiscard]] About link(TextValue title, std::string url) &&;
  // A piece that replaces the native about dialog.
  [[nodiscard]] About custom_page(PieceFn builder) &&;

  std::vector<AboutLink> links;
  std::optional<std::string> version_;
  std::optional<std::string> build_;
  std::optional<std::string> privacy_url;
  std::optional<TextValue> name_, tagline_, copyright_, icon_, acknowledgements_, licenses_;
  std::optional<PieceFn> custom_page_;
};

// The application name the about views show: the description's name, else "Tickora".
[[nodiscard]] std::string about_name(const About& about);
// The message "lumo_about_version" with the description's version (else the application model's),
// followed by " (build)" when a build is given; none when no version is known.
[[nodiscard]] std::optional<std::string> version_text(const About& about);
// The acknowledgements split at line feeds (a carriage return before one is dropped), each line
// trimmed of white space, blank lines left out.
[[nodiscard]] std::vector<std::string> acknowledgement_lines(std::string_view text);

}  // namespace lumo::settings
