// The framework-drawn about page: the application's icon, name, version, tagline, links and
// copyright, with the acknowledgements and licenses on subpages of their own.

#include "lumo/core/element_key.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/canvas.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/settings/views.hpp"
#include "views_internal.hpp"

namespace lumo::settings {
namespace {

using pieces::boxed;
using pieces::Label;
using pieces::PieceBuilder;
using pieces::PiecePtr;

// Draws the about description as one centred column inside a scroll view, adding a part only for
// what the description holds. A custom page takes precedence over the whole built-in layout. Long
// texts are not shown in the column: each becomes a navigation row whose builder makes a scrolling
// text page when it is called.
constexpr core::TextStyleCode kTitleStyle = core::TextStyleCode::Heading;  // 17 pt

PiecePtr identified(Label label, std::string id) {
  return boxed(PieceBuilder(std::move(label)).element_id(std::move(id)));
}

Label centred(Label label) {
  label.align = core::TextHAlign::Center;
  return label;
}

PiecePtr link(TextValue title, std::string url, std::string id) {
  Label label = centred(detail::body(std::move(title)));
  return boxed(
      PieceBuilder(pieces::Link{std::move(label), std::move(url)}).element_id(std::move(id)));
}

}  // namespace

// The padding sits inside the scroll view, so it scrolls along with the text.
PiecePtr text_subpage(TextValue text) {
  return boxed(pieces::Scroll{boxed(PieceBuilder(detail::body(std::move(text))).padding(16))});
}

// Answers an empty column rather than nullptr when there is no description, so callers can build
// the result without a check.
PiecePtr about_page(const Installed& settings) {
  if (!settings.about) return boxed(pieces::Column{std::vector<PiecePtr>{}, 0});
  const About& about = *settings.about;
  if (about.custom_page_) {
    // A custom builder that returns nullptr falls through to the built-in page.
    if (PiecePtr custom = (*about.custom_page_)()) return custom;
  }
  std::vector<PiecePtr> parts;
  // The icon name is read once, without tracking; a name that yields no image source leaves the
  // picture out.
  if (std::optional<core::ImageSource> logo =
          about.icon_ ? detail::icon_source(about.icon_->get_untracked()) : std::nullopt) {
    pieces::ImagePiece image;
    image.source = std::move(*logo);
    parts.push_back(boxed(
        PieceBuilder(std::move(image)).frame(pieces::Frame::of_size(96, 96)).corner_radius(20)));
  }
  Label name = centred(
      Label{.text = about.name_.value_or(TextValue(std::string("Tickora")))}.style(kTitleStyle));
  name.font.weight = core::FontWeight::Bold;
  parts.push_back(identified(std::move(name), "about_name"));
  if (std::optional<std::string> version = version_text(about)) {
    Label label = centred(detail::body(std::move(*version)));
    label.dim = true;
    parts.push_back(identified(std::move(label), "about_version"));
  }
  if (about.tagline_) {
    parts.push_back(identified(centred(detail::body(*about.tagline_)), "about_tagline"));
  }
  // Links are keyed by their position, so the second one gets the key "1". Reordering the links
  // therefore moves the ids to other links.
  static constexpr core::KeyedIdDeclaration kAboutLink{"about_link"};
  for (std::size_t i = 0; i < about.links.size(); ++i) {
    parts.push_back(link(about.links[i].title, about.links[i].url,
                         core::make_element_key(kAboutLink, std::to_string(i)).text));
  }
  if (about.privacy_url) {
    parts.push_back(link(l10n_ui::Text::message("lumo_about_privacy").into_shared(),
                         *about.privacy_url, "about_privacy"));
  }
  std::vector<detail::BoxedRow> rows;
  // `rows` is captured by reference because this lambda runs only within this function. The inner
  // builder can run after the function has returned, so it holds its own copy of `text`.
  auto text_row = [&rows](const char* message, const TextValue& text) {
    Row row = Row::navigation_piece(l10n_ui::Text::message(message).into_shared(),
                                    [text] { return text_subpage(text); });
    rows.push_back({row_view(row), detail::row_padding(row)});
  };
  if (about.acknowledgements_) text_row("lumo_about_acknowledgements", *about.acknowledgements_);
  if (about.licenses_) text_row("lumo_about_licenses", *about.licenses_);
  if (!rows.empty()) {
    parts.push_back(
        boxed(PieceBuilder(detail::boxed_group(std::nullopt, std::move(rows), std::nullopt))
                  .padding(12, 0, 4, 0)));
  }
  if (about.copyright_) {
    Label copyright = centred(detail::small_dim(*about.copyright_));
    parts.push_back(identified(std::move(copyright), "about_copyright"));
  }
  // `parts` is moved here, so everything shown has to be added before this point; the order of the
  // pushes is the order on the page.
  PiecePtr column =
      boxed(PieceBuilder(pieces::Column{std::move(parts), 8, pieces::StackAlignment::Center})
                .element_id("about_page")
                .padding(20)
                .fill(true, false));
  return boxed(pieces::Scroll{detail::clamped(std::move(column))});
}

}  // namespace lumo::settings
