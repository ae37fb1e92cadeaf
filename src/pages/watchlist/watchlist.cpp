/*
 * Builds the watchlist page out of closures over the quote store's signals and the state signal of
 * a symbol's quote resource. header() stacks the sections and hands the store's symbol list to
 * them; symbol_row() fetches the resource for one symbol and shares its state between the name,
 * price, sparkline and chip. The text functions turn a quote, a state or a list into strings, and
 * the closures call them again when a signal they read changes. The sort picker and the chip
 * button write to the store, which leads back to the same closures.
 */
#include "pages/watchlist/watchlist.hpp"

#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "charts/analysis.hpp"
#include "charts/performance_card.hpp"
#include "charts/ranges.hpp"
#include "lumo/base/format.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/after_first_paint.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/for_each.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "lumo/pieces/picker.hpp"
#include "pages/common/pages.hpp"
#include "pages/common/save_notice.hpp"
#include "quotes/analytics.hpp"
#include "quotes/load.hpp"
#include "quotes/quote.hpp"

namespace tickora::watchlist {

// scoped_key joins one of these declarations with a symbol. ROW_ID serves twice: symbol_row() puts
// the id on the row and row_stops() looks the row up by it, so both must build the id in the same
// way or the keys find no row to move to.
const lumo::core::KeyedIdDeclaration ROW_ID{"wl_row"};
const lumo::core::KeyedIdDeclaration PRICE_ID{"wl_price"};
const lumo::core::KeyedIdDeclaration CHANGE_ID{"wl_chg"};

namespace {

using lumo::core::StackAlignment;
using lumo::l10n_ui::Text;
using lumo::pieces::boxed;
using lumo::pieces::Column;
using lumo::pieces::Conditional;
using lumo::pieces::piece;
using lumo::pieces::PiecePtr;
using lumo::pieces::Row;
using lumo::pieces::SharedFn;
using lumo::pieces::SpacingStep;
using lumo::reactive::Signal;
using pages::FontWeight;
using pages::styled_label;
using pages::TextStyleCode;

// The placeholder of a figure that cannot be computed.
constexpr std::string_view kDash = "\u2014";
// The price of a quote that is not loaded.
constexpr std::string_view kPending = "\u2026";
// The chip's sign of a fall.
constexpr std::string_view kMinus = "\u2212";

// Live leaves the switch and shares the last return, so the function has a text on every path. The
// header calls it inside a label closure rather than once, which lets the line follow the source.
std::string data_source_text() {
  switch (quotes::watched_data_source()) {
    case quotes::DataSource::Mock: return Text::message("data_mock").resolve();
    case quotes::DataSource::Demo: return Text::message("data_demo").resolve();
    case quotes::DataSource::Live: break;
  }
  return Text::message("data_live").resolve();
}

// The change of a symbol is passed in as a function, the same one the row order uses, so the
// breadth figures and a sort by change rest on the same numbers. The result is empty when no
// breadth can be given, and breadth_texts() handles that case.
std::optional<quotes::Breadth> current_breadth(const quotes::SymbolList& symbols) {
  return quotes::market_breadth(symbols, &quotes::tracked_change);
}

// `sign`, the figure and `suffix`; a figure that cannot be written stands alone as the dash,
// without a sign or a "%" that would belong to no number.
std::string signed_figure(std::string_view sign, double value, std::string_view suffix = {}) {
  if (!std::isfinite(value)) return std::string(pages::NO_FIGURE);
  // The caller has already chosen the sign, so just the magnitude is formatted; otherwise a fall
  // would carry two signs. With "-", -1.234 and "%", the result is "-1.23%".
  return lumo::format("{}{}{}", sign, pages::fixed2(std::fabs(value)), suffix);
}

}  // namespace

std::string signed_percent(double pct) {
  // A fall is written with "-" here, unlike the chip; "+" for zero and rises.
  return signed_figure(pct < 0 ? "-" : "+", pct, "%");
}

// One sign, taken from rise(), stands for the whole change. In Both mode it goes before the
// amount, and the bracketed percentage gets an empty sign: an amount of -1.234 with -0.456 percent
// reads "−1.23 (0.46%)". Both leaves the switch and is handled by the last return.
std::string change_text(const quotes::Quote& quote, quotes::ChipMode mode) {
  const quotes::DayChange change = quotes::day_change(quote);
  const std::string_view sign = change.rise() ? std::string_view("+") : kMinus;
  switch (mode) {
    case quotes::ChipMode::Percent: return signed_figure(sign, change.percent, "%");
    case quotes::ChipMode::Absolute: return signed_figure(sign, change.amount);
    case quotes::ChipMode::Both: break;
  }
  // A percentage that cannot be written keeps its brackets: "+1.00e+300 (—)".
  return lumo::format("{} ({})", signed_figure(sign, change.amount),
                      signed_figure("", change.percent, "%"));
}

std::string price_text(const quotes::QuoteState& state) {
  if (const quotes::Quote* quote = quotes::loaded_quote(state)) return pages::fixed2(quote->price);
  return std::string(kPending);
}

std::string row_accessible_name(const std::string& symbol, const quotes::QuoteState& state) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return symbol;
  // The message id carries the direction, so the amount and the percentage go in as magnitudes: an
  // amount of -2.584 is passed as "2.58" to a "down" message. Direction and a writable percentage
  // together select one of four ids, and all four need a translation with these argument names.
  const quotes::DayChange day = quotes::day_change(*quote);
  // A percentage too large to be written is left out of the sentence rather than read as a dash.
  const bool with_pct = std::isfinite(day.percent);
  const char* message = day.rise() ? (with_pct ? "a11y_change_up" : "a11y_change_up_amount")
                                   : (with_pct ? "a11y_change_down" : "a11y_change_down_amount");
  const std::string change = Text::message(message)
                                 .arg("change", pages::fixed2(std::fabs(day.amount)))
                                 .arg("pct", pages::fixed2(std::fabs(day.percent)))
                                 .resolve();
  // The change, already resolved to a phrase of its own, enters the row's sentence as a single
  // argument. A translation can therefore place the whole phrase where its grammar wants it.
  return Text::message("a11y_watchlist_row")
      .arg("symbol", symbol)
      .arg("name", quote->name)
      .arg("price", pages::fixed2(quote->price))
      .arg("change", change)
      .resolve();
}

// Without a breadth all six texts become the dash, so the tiles keep their place and the captions
// still have something to insert. The values are matched to the struct by position and all are
// strings: a swapped pair would still compile and show under the wrong caption, so keep this order
// in step with BreadthTexts.
BreadthTexts breadth_texts(const quotes::SymbolList& symbols) {
  const std::optional<quotes::Breadth> b = current_breadth(symbols);
  if (!b) {
    const std::string dash(kDash);
    return {dash, dash, dash, dash, dash, dash};
  }
  return {std::to_string(b->advancing),
          std::to_string(b->declining),
          b->best_symbol,
          b->worst_symbol,
          signed_percent(b->best_change),
          signed_percent(b->worst_change)};
}

PiecePtr empty_state() {
  return boxed(
      piece(Column(std::tuple{styled_label(pages::message("watchlist_empty"), TextStyleCode::Note),
                              styled_label(pages::message("watchlist_empty_hint"),
                                           TextStyleCode::Caption)},
                   4.0))
          .padding(SpacingStep::S2)
          .surface(lumo::core::SurfaceStyle::Card, 10)
          .id("watchlist_empty"));
}

// The id goes on the value label, not on the tile around it, so a lookup by id reaches the figure
// itself. With no colour given, the label keeps the one its style sets.
PiecePtr breadth_tile(SharedFn<std::string()> value, SharedFn<std::string()> caption,
                      std::optional<lumo::core::Color> value_color, std::string id) {
  lumo::pieces::Label value_label =
      styled_label(std::move(value), TextStyleCode::Small, FontWeight::Bold);
  if (value_color) value_label.set_color(*value_color);
  return boxed(piece(Column(std::tuple{piece(std::move(value_label)).id(std::move(id)),
                                       styled_label(std::move(caption), TextStyleCode::Footnote)},
                            1.0))
                   .fill(true, false));
}

// The tiles take the signal, not a list, and read it inside their closures; a list read here once
// would freeze the figures at the moment the strip was built. Up and down have fixed captions,
// while best and worst show a symbol and carry its change in the caption.
PiecePtr breadth_donut(Signal<quotes::SymbolList> symbols) {
  std::vector<PiecePtr> children;
  children.push_back(boxed(piece(charts::breadth_view(symbols)).id("breadth_donut")));
  children.push_back(breadth_tile([symbols] { return breadth_texts(symbols.get()).up; },
                                  [] { return Text::message("breadth_up").resolve(); },
                                  charts::RISE, "breadth_up"));
  children.push_back(breadth_tile([symbols] { return breadth_texts(symbols.get()).down; },
                                  [] { return Text::message("breadth_down").resolve(); },
                                  charts::FALL, "breadth_down"));
  children.push_back(
      breadth_tile([symbols] { return breadth_texts(symbols.get()).best; },
                   [symbols] {
                     // The percentage is isolated before it enters the sentence, so in a
                     // right-to-left caption "+1.20%" keeps its sign in front while the words
                     // around it run the other way.
                     return Text::message("breadth_best")
                         .arg("pct", pages::ltr_figure(breadth_texts(symbols.get()).best_pct))
                         .resolve();
                   },
                   std::nullopt, "breadth_best"));
  children.push_back(
      breadth_tile([symbols] { return breadth_texts(symbols.get()).worst; },
                   [symbols] {
                     return Text::message("breadth_worst")
                         .arg("pct", pages::ltr_figure(breadth_texts(symbols.get()).worst_pct))
                         .resolve();
                   },
                   std::nullopt, "breadth_worst"));
  return boxed(piece(Row(std::move(children), 10.0))
                   .id("breadth")
                   .fill(true, false)
                   .padding(SpacingStep::S2)
                   .surface(lumo::core::SurfaceStyle::Card, 10));
}

PiecePtr chip_mode_picker() {
  const quotes::QuoteStore store = quotes::quote_store();
  // This one closure feeds both the button's label and the second accessible text, so what is
  // shown and what is read out cannot drift apart. A press just cycles the mode in the store; the
  // closure reads the new mode from there.
  SharedFn<std::string()> state([chip = store.chip] {
    switch (chip.get()) {
      case quotes::ChipMode::Percent: return Text::message("chip_percent").resolve();
      case quotes::ChipMode::Absolute: return Text::message("chip_absolute").resolve();
      case quotes::ChipMode::Both: break;
    }
    return Text::message("chip_both").resolve();
  });
  // The button shows its state; a reader hears its job, then the state.
  return boxed(piece(lumo::pieces::Button::make(state, [] { quotes::cycle_chip_mode(); }))
                   .accessible_texts(SharedFn<std::string()>(
                                         [] { return Text::message("a11y_chip_mode").resolve(); }),
                                     state)
                   .id("chip_mode"));
}

PiecePtr sort_row() {
  const quotes::QuoteStore store = quotes::quote_store();
  lumo::pieces::PickerOptions<quotes::SortMode> options{
      {quotes::SortMode::Manual, pages::message("sort_manual")},
      {quotes::SortMode::Name, pages::message("sort_name")},
      {quotes::SortMode::Change, pages::message("sort_change")},
  };
  // The picker keeps no choice of its own here: `selected` reads the store's sort mode and
  // `on_change` hands a new one to the store. A mode changed elsewhere therefore shows in the
  // picker too.
  lumo::pieces::Picker<quotes::SortMode> picker{
      .options = std::move(options),
      .selected = [sort = store.sort] { return std::optional(sort.get()); },
      .on_change = [](const quotes::SortMode& mode) { quotes::set_sort_mode(mode); },
  };
  return boxed(piece(Row(std::tuple{piece(std::move(picker))
                                        .accessible_texts(SharedFn<std::string()>(
                                            [] { return Text::message("a11y_sort_by").resolve(); }))
                                        .id("sort_picker"),
                                    chip_mode_picker()},
                         8.0))
                   .fill(true, false));
}

// While no quote is loaded the chip has no text and a grey ground. The text closure reads the
// quote state and the chip mode, the colour closure just the state, since the mode alters the
// wording but not the direction. Both ask rise(), so the "+" goes with the RISE colour and the
// minus with FALL.
PiecePtr change_chip(quotes::QuoteResource resource, lumo::core::KeyedElementId id) {
  const quotes::QuoteStore store = quotes::quote_store();
  auto state = resource.state;
  lumo::pieces::Label label =
      styled_label(SharedFn<std::string()>([state, chip = store.chip]() -> std::string {
                     // The state is held in a local for as long as the pointer obtained from it is
                     // used; asking loaded_quote() about a temporary could leave the pointer
                     // dangling.
                     const quotes::QuoteState now = state.get();
                     const quotes::Quote* quote = quotes::loaded_quote(now);
                     if (quote == nullptr) return {};
                     return pages::ltr_figure(change_text(*quote, chip.get()));
                   }),
                   TextStyleCode::Note);
  label.set_color(pages::CHIP_WHITE);
  return boxed(piece(std::move(label))
                   .id(std::move(id.text))
                   .padding(3, 8, 3, 8)
                   .background(SharedFn<lumo::core::Color()>([state] {
                     const quotes::QuoteState now = state.get();
                     const quotes::Quote* quote = quotes::loaded_quote(now);
                     if (quote == nullptr) return pages::PENDING_GREY;
                     return quotes::day_change(*quote).rise() ? charts::RISE : charts::FALL;
                   }))
                   .corner_radius(7));
}

namespace {

// The rows' focus stops, in the order the page shows them.
std::vector<lumo::core::NodeId> row_stops() {
  // The order is worked out with the same sorted_symbols call as the list in header(), so a key
  // press moves the way the eye does; change one and the other must follow. Reads are untracked
  // because this answers one key press and should not subscribe whoever calls it.
  const quotes::QuoteStore store = quotes::quote_store();
  std::vector<lumo::core::NodeId> stops;
  for (const std::string& symbol : quotes::sorted_symbols(
           store.symbols.get_untracked(), store.sort.get_untracked(), &quotes::tracked_change)) {
    const std::string id = lumo::pieces::scoped_key(ROW_ID, symbol).text;
    // A symbol whose row is not in the tree at this moment is skipped, so the stops hold just
    // nodes that exist.
    if (auto node = lumo::core::tree::find_by_element_id(id)) stops.push_back(*node);
  }
  return stops;
}

}  // namespace

// The symbol is fixed for the life of the row: the ids, the failure sentence and the open action
// all capture it. What varies comes through the state signal, which the closures hold by value, so
// they keep working after this function has returned.
PiecePtr symbol_row(std::string symbol) {
  const quotes::QuoteResource resource = quotes::quote_resource(symbol);
  auto state = resource.state;
  auto name_column =
      piece(Column(std::tuple{styled_label(symbol, TextStyleCode::BodyStrong, FontWeight::Bold),
                              styled_label(SharedFn<std::string()>([state]() -> std::string {
                                             const quotes::QuoteState now = state.get();
                                             const quotes::Quote* quote = quotes::loaded_quote(now);
                                             return quote != nullptr ? quote->name : std::string();
                                           }),
                                           TextStyleCode::Caption)},
                   2.0))
          .fill(true, false);
  auto price =
      piece(styled_label(SharedFn<std::string()>([state] { return price_text(state.get()); }),
                         TextStyleCode::Subheading, FontWeight::Bold))
          .id(lumo::pieces::scoped_key(PRICE_ID, symbol).text);
  auto price_column =
      Column(std::tuple{std::move(price),
                        change_chip(resource, lumo::pieces::scoped_key(CHANGE_ID, symbol))},
             3.0, StackAlignment::End);

  // A row whose load fails looks pending: a screen reader hears the failure, when the row comes
  // up failed and whenever its load fails later, as on the detail page.
  const auto say_failure = [symbol](const bool& failed) {
    if (!failed) return;
    lumo::core::tree::announce(
        Text::message("detail_error_sentence").arg("symbol", symbol).resolve(), 0);
  };
  // The direct call covers a failure that is already there when the row is built, and the watch
  // covers the later ones. The first read is untracked so that building the row does not itself
  // depend on the state. A change back to not failed reaches say_failure as false and stays
  // silent.
  say_failure(quotes::failure_text(state.get_untracked()) != nullptr);
  lumo::core::watch([state] { return quotes::failure_text(state.get()) != nullptr; }, say_failure);

  std::vector<PiecePtr> children;
  // The name takes the width the figures leave and wraps in it: a long company name gives way,
  // the price and the chip keep their whole width at the trailing edge.
  children.push_back(boxed(pages::Grow{boxed(std::move(name_column))}));
  children.push_back(charts::sparkline_view(state));
  children.push_back(boxed(std::move(price_column)));
  // The whole card is one activatable element whose spoken name is computed from the state, so it
  // grows from the bare ticker to the full sentence once the quote arrives. The element id must
  // stay the ROW_ID one, since row_stops() searches for it.
  return boxed(piece(Row(std::move(children), 12.0))
                   .fill(true, false)
                   .padding(SpacingStep::S2)
                   .surface(lumo::core::SurfaceStyle::Card, 10)
                   .activatable(SharedFn<std::string()>([symbol, state] {
                                  return row_accessible_name(symbol, state.get());
                                }),
                                [symbol] { pages::open_symbol(symbol); })
                   .element_id(lumo::pieces::scoped_key(ROW_ID, symbol).text)
                   // Home, End, Page Up and Page Down go from row to row.
                   .outer_hook(lumo::pieces::row_keys_hook(&row_stops)));
}

PiecePtr header() {
  const quotes::QuoteStore store = quotes::quote_store();
  const Signal<quotes::SymbolList> symbols = store.symbols;
  // Shared by the breadth strip, the performance card and the sort row, so the three come and go
  // together. The empty-state card tests the opposite, and so exactly one of the two sides shows
  // for any list.
  const SharedFn<bool()> listed = [symbols] { return !symbols.get().empty(); };

  std::vector<PiecePtr> children;
  children.push_back(boxed(
      piece(styled_label(pages::message("watchlist_title"), TextStyleCode::Title, FontWeight::Bold))
          .id("watchlist_title")));
  children.push_back(
      boxed(piece(styled_label(SharedFn<std::string()>([] { return data_source_text(); }),
                               TextStyleCode::Annotation))
                .id("data_source")));
  children.push_back(tickora::unsaved_settings_section());
  children.push_back(pages::settings_unread_section());
  children.push_back(pages::demo_notice_section());
  children.push_back(boxed(
      Conditional([symbols] { return symbols.get().empty(); }, [] { return empty_state(); })));
  children.push_back(boxed(Conditional(listed, [symbols] { return breadth_donut(symbols); })));
  children.push_back(boxed(Conditional(listed, [symbols] { return performance_card(symbols); })));
  // The sort row, the rows and the attribution lie below the first screen: they follow the
  // application's first frame, which then builds, lays out and draws only what it shows.
  children.push_back(boxed(lumo::pieces::AfterFirstPaint([store, listed] {
    std::vector<PiecePtr> rest;
    rest.push_back(boxed(Conditional(listed, [] { return sort_row(); })));
    // Rows are keyed by the symbol itself, which is also what their element ids are made from, so
    // the list must hold a symbol once. The source reads the list, the sort mode and, through
    // tracked_change, the changes, so each of them can reorder the rows.
    rest.push_back(boxed(lumo::pieces::ForEach<std::string>(
        [store] {
          return quotes::sorted_symbols(store.symbols.get(), store.sort.get(),
                                        &quotes::tracked_change);
        },
        [](const std::string& symbol) { return symbol; },
        [](lumo::pieces::RowItem<std::string> row) {
          // An untracked read is enough because the key is the item: a different symbol means a
          // different key and so another row, never a new item in this one.
          return symbol_row(row.item.get_untracked());
        })));
    // The attribution has no condition around it, so it stays on the page even when no symbol is
    // tracked.
    rest.push_back(
        boxed(styled_label(pages::message("data_attribution"), TextStyleCode::Footnote)));
    return rest;
  })));
  return boxed(piece(Column(std::move(children), 10.0)).padding(SpacingStep::S3).fill(true, true));
}

}  // namespace tickora::watchlist
