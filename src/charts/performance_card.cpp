/*
 * Builds a watchlist card that stacks a range picker, three charts and two read-out lines, and
 * formats the text of those lines. The risk and correlation charts each share a hover signal with
 * the label below them: the chart is handed the signal, and the label's text function reads the
 * record from it and passes it to the matching formatter. The picker reads and writes the range
 * signal of the current scene, so the selection lives outside the card.
 */
#include "charts/performance_card.hpp"

#include <tuple>
#include <utility>

#include "charts/ranges.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/after_first_paint.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/picker.hpp"
#include "state/scene.hpp"

namespace tickora::watchlist {

using lumo::l10n_ui::Text;
using lumo::pieces::boxed;
using lumo::pieces::Column;
using lumo::pieces::Label;
using lumo::pieces::piece;
using lumo::pieces::PiecePtr;
using lumo::pieces::Row;
using lumo::pieces::SharedFn;

Text risk_readout_text(std::string ret, std::string symbol, std::string vol) {
  return Text::message("wl_risk_readout")
      .arg("ret", std::move(ret))
      .arg("symbol", std::move(symbol))
      .arg("vol", std::move(vol));
}

std::string hover_readout(const std::optional<lumo::charts::ReadOut>& hover, const Text& none) {
  // A record without rows still gives a sentence, with return and symbol left empty; the none text
  // is kept for no record at all.
  if (!hover) return none.resolve();
  std::string ret, symbol;
  if (!hover->rows.empty()) {
    ret = hover->rows.front().value_text;
    symbol = hover->rows.front().label;
  }
  // The record's heading goes in as the volatility, so whatever fills the record must put the
  // formatted volatility there and not a name.
  return risk_readout_text(std::move(ret), std::move(symbol), hover->title).resolve();
}

std::string correlation_readout(const std::optional<lumo::charts::ReadOut>& hover,
                                const Text& none) {
  // Here a record without rows counts as nothing hovered, since the pair and its coefficient both
  // need the first row.
  if (!hover || hover->rows.empty()) return none.resolve();
  const lumo::charts::ReadOutRow& cell = hover->rows.front();
  // The coefficient is formatted from the number, not from the row's ready-made text. The
  // comparison with 0 also holds for negative zero, which is replaced by 0.0 and so loses its
  // sign.
  return Text::message("wl_corr_readout")
      .arg("symbol", hover->title)
      .arg("against", cell.label)
      .arg("r", lumo::l10n::format_number(2, cell.value == 0 ? 0.0 : cell.value))
      .resolve();
}

namespace {

PiecePtr title(const char* message) {
  return boxed(Label::plain(Text::message(message).into_shared())
                   .style(lumo::pieces::TextStyleCode::BodyStrong));
}

using ReadoutFn = std::string (*)(const std::optional<lumo::charts::ReadOut>&, const Text&);

// The label gets a function instead of a finished string, so each evaluation reads the hover
// signal and resolves the none message again. Only the pointer to the message key is captured: it
// must outlive the label, as the string literals passed below do.
PiecePtr readout(charts::HoverSignal hover, const char* none, const char* id, ReadoutFn text) {
  return boxed(piece(Label::plain(SharedFn<std::string()>([hover, none, text] {
                       return text(hover.get(), Text::message(none));
                     })).style(lumo::pieces::TextStyleCode::Annotation))
                   .id(id));
}

}  // namespace

PiecePtr performance_card(charts::SymbolsSignal symbols) {
  const Scene scene = current_scene();
  const lumo::reactive::Signal<std::uint32_t> range = scene.range;
  // Both signals start without a record, so each line shows its none text until a chart reports a
  // hover. They are separate because the two charts fill heading and rows with different meanings.
  const auto risk_hover = charts::HoverSignal::create(std::nullopt);
  const auto correlation_hover = charts::HoverSignal::create(std::nullopt);

  // A factory, not a piece: each branch of the header below calls it to get a picker of its own.
  // Both pickers hold the same range signal, so the chosen range survives a change of layout.
  auto picker = [range] {
    lumo::pieces::PickerOptions<std::uint32_t> options;
    for (std::uint32_t i = 0; i < charts::RANGES.size(); ++i) {
      // The option's value is the index into RANGES, which is also what the range signal stores
      // and what range_label expects.
      options.push_back({i, charts::range_label(i)});
    }
    return piece(lumo::pieces::Picker<std::uint32_t>{
                     .options = std::move(options),
                     .selected = [range]() -> std::optional<std::uint32_t> { return range.get(); },
                     .on_change = [range](const std::uint32_t& v) { range.set(v); },
                     .style = lumo::pieces::PickerStyle::Segmented})
        .accessible_texts(lumo::pieces::SharedFn<std::string()>(
            [] { return lumo::l10n_ui::Text::message("a11y_range").resolve(); }))
        .id("wl_range_picker");
  };
  // The title beside the picker; in a compact window, where the two do not fit side by side,
  // the picker goes under the title.
  auto header =
      lumo::pieces::Conditional(
          [] {
            // The size class is read inside the condition function, not once while the card is
            // built, so the choice follows the value at each evaluation.
            return lumo::core::ambient::read_current().second == lumo::core::SizeClass::Compact;
          },
          [picker] { return boxed(Column(std::tuple{title("performance_title"), picker()}, 8.0)); })
          .otherwise([picker] {
            return boxed(piece(Row(std::tuple{title("performance_title"), picker()}, 8.0))
                             .fill(true, false));
          });

  // The order of the calls below is the order from top to bottom, and each read-out has to follow
  // its own chart.
  std::vector<PiecePtr> children;
  children.push_back(boxed(std::move(header)));
  children.push_back(boxed(piece(charts::performance_view(symbols)).id("performance_chart")));
  children.push_back(title("wl_risk_title"));
  children.push_back(boxed(piece(charts::risk_return_view(symbols, risk_hover)).id("risk_return")));
  children.push_back(readout(risk_hover, "wl_risk_none", "risk_readout", hover_readout));
  // The correlation grid lies below the first screen: it follows the application's first frame.
  children.push_back(boxed(lumo::pieces::AfterFirstPaint([symbols, correlation_hover] {
    // The signals are captured by value because this function may run after performance_card has
    // returned. The correlation chart and its read-out are built in the same call and share one
    // hover signal.
    std::vector<PiecePtr> rest;
    rest.push_back(title("wl_corr_title"));
    rest.push_back(
        boxed(piece(charts::correlation_view(symbols, correlation_hover)).id("correlation")));
    // The risk chart's sentence names a symbol's return and volatility; a correlation cell is a
    // pair and its coefficient, and has a sentence of its own.
    rest.push_back(
        readout(correlation_hover, "wl_corr_none", "correlation_readout", correlation_readout));
    return rest;
  })));
  return boxed(piece(Column<std::vector<PiecePtr>>{std::move(children), 8.0})
                   .padding(lumo::pieces::SpacingStep::S2)
                   .surface(lumo::core::SurfaceStyle::Card, 10)
                   .id("performance"));
}

}  // namespace tickora::watchlist
