/*
 * Gives the pages their shared label, text and figure helpers, the demo notice and the step that
 * opens a symbol. The notice sits behind a condition on the data source, so it is built only while
 * that source is Demo. Opening a symbol tries a route first and falls back to pushing the symbol
 * onto a navigation path of the current scene.
 */
#include "pages/mod/pages.hpp"

#include <string>
#include <utility>
#include <vector>

#include "lib/scene.hpp"
#include "lumo/base/format.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/conditional.hpp"
#include "quotes/load.hpp"

namespace tickora::pages {

using lumo::l10n_ui::Text;
using lumo::pieces::boxed;
using lumo::pieces::Label;
using lumo::pieces::PiecePtr;
using lumo::pieces::SharedFn;
using lumo::pieces::TextValue;

Label styled_label(TextValue text, std::uint64_t style, bool bold) {
  Label label = Label::plain(std::move(text)).style(style);
  if (bold) label.font.weight = BOLD_WEIGHT;
  return label;
}

TextValue message(std::string_view id) {
  return Text::message(id).into_shared();
}

std::string fixed2(double value) {
  return lumo::format("{:.2f}", value);
}

// U+2066 and U+2069 make the figure a left-to-right isolate, so right-to-left text around it
// cannot move its sign, "%" or brackets to the other end. An empty figure stays empty, because the
// marks alone would make it a non-empty text.
std::string ltr_figure(std::string figure) {
  if (figure.empty() || !lumo::core::direction::env_locale_is_rtl()) return figure;
  return "\u2066" + figure + "\u2069";
}

std::string demo_notice_text() {
  return Text::message("demo_notice_chosen").resolve();
}

PiecePtr demo_notice() {
  return boxed(
      lumo::pieces::piece(
          styled_label(SharedFn<std::string()>([] { return demo_notice_text(); }), 7, true))
          .id("demo_notice")
          .padding(12, 10, 12, 10)
          .background(DEMO_AMBER)
          .corner_radius(10));
}

PiecePtr demo_notice_section() {
  return boxed(lumo::pieces::Conditional(
      [] { return quotes::watched_data_source() == quotes::DataSource::Demo; },
      [] { return demo_notice(); }));
}

void open_symbol(std::string_view symbol) {
  if (symbol.empty()) return;
  // A navigation that shows the symbol takes it first: the sidebar selects the symbol's own row.
  // The symbol is one route segment, whatever characters it holds ("BTC/USD", "EURUSD=X").
  if (lumo::core::nav::open_route(lumo::core::nav::percent_encode(symbol))) return;
  const Scene scene = current_scene();
  const bool on_symbols = scene.route.get_untracked() == "manage";
  const lumo::reactive::Signal<std::vector<std::string>> path =
      on_symbols ? scene.symbols_path : scene.watchlist_path;
  std::vector<std::string> now = path.get_untracked();
  // Just the last entry is compared: with the path at SPY, opening SPY again changes nothing,
  // while opening DIA gives SPY, DIA.
  if (!now.empty() && now.back() == symbol) return;
  now.emplace_back(symbol);
  path.set(std::move(now));
}

}  // namespace tickora::pages
