#include "pages/detail/detail_page.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "charts/ranges.hpp"
#include "lumo/base/format.hpp"
#include "lumo/charts/chart_value.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/canvas.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/forms.hpp"
#include "lumo/pieces/inputs.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/switch.hpp"
#include "lumo/pieces/picker.hpp"
#include "pages/common/pages.hpp"
#include "pages/watchlist/watchlist.hpp"
#include "quotes/analytics.hpp"
#include "quotes/quote.hpp"
#include "state/scene.hpp"

namespace tickora::detail_page {

using lumo::l10n_ui::Text;
using lumo::pieces::boxed;
using lumo::pieces::Column;
using lumo::pieces::Conditional;
using lumo::pieces::FontWeight;
using lumo::pieces::Label;
using lumo::pieces::piece;
using lumo::pieces::PiecePtr;
using lumo::pieces::Row;
using lumo::pieces::SharedFn;
using lumo::pieces::SpacingStep;
using lumo::pieces::TextStyleCode;

std::string volume_text(double v) {
  // Billions and millions through the page's one figure format, which bounds a huge volume too.
  if (v >= 1e9) return pages::fixed2(v / 1e9) + "B";
  if (v >= 1e6) return pages::fixed2(v / 1e6) + "M";
  if (v >= 1e3) return lumo::format("{:.1f}K", v / 1e3);
  if (v == 0 || (std::fabs(v) >= 0.01 && std::fabs(v) < 1e3)) {
    return lumo::charts::number_display_text(v);
  }
  // A volume no market has (far below zero, or a tiny fraction whose fixed form runs to hundreds
  // of digits): the bounded figure format.
  return pages::fixed2(v);
}

std::string name_text(const quotes::QuoteState& state) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  return quote != nullptr ? quote->name : std::string();
}

std::string price_text(const quotes::QuoteState& state) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  return quote != nullptr ? pages::fixed2(quote->price) : std::string("\u2026");
}

// What the person reads when the load failed: a sentence in the interface language that names the
// symbol. The load's own error text follows it as the technical detail.
std::string error_sentence(const std::string& symbol, const quotes::QuoteState& state) {
  if (quotes::failure_text(state) == nullptr) return {};
  return Text::message("detail_error_sentence").arg("symbol", symbol).resolve();
}

std::string error_text(const quotes::QuoteState& state) {
  // The sentence above it says in the language shown that the load failed: the detail is the
  // load's own text, once. A technical one (the transport's, the service's) reads left to right,
  // the application's own reads in the language it was made in. In a right-to-left layout the
  // detail is isolated in the direction of its first letter: the symbol that a catalog text names
  // is isolated in it and does not count, so an Arabic detail reads right to left.
  const std::string* failure = quotes::failure_text(state);
  if (failure == nullptr) return {};
  if (!lumo::core::is_rtl_language(lumo::l10n::current_locale())) return *failure;
  return "\u2068" + *failure + "\u2069";
}

double recent_mean(const quotes::Quote& quote, std::size_t n) {
  if (quote.closes.empty()) return quote.price;
  const charts::Window win = charts::last_sessions(quote.closes.size(), n);
  double sum = 0;
  for (std::size_t i = win.start; i < quote.closes.size(); ++i) sum += quote.closes[i];
  return sum / static_cast<double>(win.length);
}

std::string stat_text(const quotes::QuoteState& state, Stat stat) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  switch (stat) {
    case Stat::Open: return pages::fixed2(quote->open);
    case Stat::PrevClose: return pages::fixed2(quote->previous_close);
    case Stat::Volume: return volume_text(quote->day_volume);
    case Stat::Sma20: return pages::fixed2(recent_mean(*quote, 20));
    case Stat::Sma50: return pages::fixed2(recent_mean(*quote, 50));
    case Stat::Sessions: return std::to_string(quote->closes.size());
  }
  return {};
}

std::string range_low_text(const quotes::QuoteState& state, charts::LevelForm form) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  return quote != nullptr ? pages::fixed2(charts::level_ends(*quote, form).low) : std::string();
}

std::string range_high_text(const quotes::QuoteState& state, charts::LevelForm form) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  return quote != nullptr ? pages::fixed2(charts::level_ends(*quote, form).high) : std::string();
}

bool is_loading(const quotes::QuoteState& state) {
  return std::holds_alternative<quotes::QuoteLoading>(state);
}
bool is_failed(const quotes::QuoteState& state) {
  return std::holds_alternative<quotes::QuoteFailed>(state);
}

std::string change_text(const quotes::QuoteState& state, quotes::ChipMode mode) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  return watchlist::change_text(*quote, mode);
}

namespace {

using pages::Grow;

PiecePtr label(SharedFn<std::string()> text, TextStyleCode style, const char* id = nullptr,
               FontWeight weight = FontWeight::Default) {
  Label l = Label::plain(std::move(text)).style(style);
  l.font.weight = weight;
  if (id == nullptr) return boxed(std::move(l));
  return boxed(piece(std::move(l)).id(id));
}

PiecePtr message_label(const char* message, TextStyleCode style) {
  return boxed(Label::plain(Text::message(message).into_shared()).style(style));
}

PiecePtr plain_chip(QuoteStateSignal state) {
  const lumo::reactive::Signal<quotes::ChipMode> chip = quotes::quote_store().chip;
  Label l = Label::plain(SharedFn<std::string()>([state, chip] {
              return pages::ltr_figure(change_text(state.get(), chip.get()));
            })).style(TextStyleCode::Note);
  l.set_color(lumo::core::Color{1, 1, 1, 1});
  return boxed(piece(std::move(l))
                   .padding(3, 8, 3, 8)
                   .background(SharedFn<lumo::core::Color()>([state] {
                     const quotes::Quote* quote = quotes::loaded_quote(state.get());
                     if (quote == nullptr) return lumo::core::Color{0.56, 0.56, 0.58, 1};
                     return quotes::day_change(*quote).rise() ? charts::RISE : charts::FALL;
                   }))
                   .corner_radius(7)
                   .id("detail_chg"));
}

PiecePtr legend_item(const char* message, lumo::core::Color colour) {
  lumo::pieces::ShapePiece swatch;
  swatch.spec = lumo::pieces::ShapeSpec{lumo::pieces::ShapeSpec::Rect{}};
  swatch.fill.value = lumo::pieces::ShapeFill::Solid{colour};
  return boxed(Row(
      std::tuple{piece(std::move(swatch)).frame(lumo::pieces::Frame::of_size(14, 3)),
                 Label::plain(Text::message(message).into_shared()).style(TextStyleCode::Footnote)},
      5.0));
}

lumo::pieces::PickerOptions<std::uint32_t> range_options() {
  lumo::pieces::PickerOptions<std::uint32_t> options;
  for (std::uint32_t i = 0; i < charts::RANGES.size(); ++i) {
    options.push_back({i, charts::range_label(i)});
  }
  return options;
}

bool interface_is_rtl() {
  return lumo::core::is_rtl_language(lumo::l10n::current_locale());
}

// The bar runs from low on the left to high on the right in every language, so the row of its
// ends is not mirrored: in a right-to-left locale the row starts at the right, with the high end.
PiecePtr range_ends(QuoteStateSignal state, charts::LevelForm form, bool rtl) {
  auto low = label([state, form] { return pages::ltr_figure(range_low_text(state.get(), form)); },
                   TextStyleCode::Footnote);
  auto high = label([state, form] { return pages::ltr_figure(range_high_text(state.get(), form)); },
                    TextStyleCode::Footnote);
  return boxed(piece(Row(std::tuple{rtl ? std::move(high) : std::move(low), lumo::pieces::Spacer{},
                                    rtl ? std::move(low) : std::move(high)}))
                   .fill(true, false));
}

PiecePtr range_block(QuoteStateSignal state, charts::LevelForm form) {
  const bool day = form == charts::LevelForm::Day;
  PiecePtr bar = day ? charts::day_range_view(state) : charts::week52_range_view(state);
  // One of the two rows of ends is shown, the one for the current language's direction.
  auto ends = piece(Column(std::tuple{
                        Conditional([] { return !interface_is_rtl(); },
                                    [state, form] { return range_ends(state, form, false); }),
                        Conditional([] { return interface_is_rtl(); },
                                    [state, form] { return range_ends(state, form, true); })}))
                  .fill(true, false);
  auto block = piece(Column(std::tuple{message_label(day ? "range_day" : "range_52w",
                                                     TextStyleCode::Annotation),
                                       piece(std::move(bar)).id(day ? "range_day" : "range_52w"),
                                       std::move(ends)},
                            2.0))
                   .fill(true, false);
  return boxed(Grow{boxed(std::move(block))});
}

PiecePtr stat_cell(QuoteStateSignal state, const char* message, Stat stat) {
  return boxed(Grow{boxed(
      piece(Column(
                std::tuple{
                    message_label(message, TextStyleCode::Annotation),
                    label([state, stat] { return pages::ltr_figure(stat_text(state.get(), stat)); },
                          TextStyleCode::Note, nullptr, FontWeight::Bold)},
                1.0))
          .fill(true, false))});
}

}  // namespace

PiecePtr loading_label() {
  return boxed(piece(Row(std::tuple{lumo::pieces::ProgressBar::spinner({true, {}}),
                                    message_label("detail_loading", TextStyleCode::Note)},
                         8.0))
                   .id("detail_loading"));
}

PiecePtr error_label(const std::string& symbol, QuoteStateSignal state) {
  Label sentence = Label::plain(SharedFn<std::string()>([symbol, state] {
                     return error_sentence(symbol, state.get());
                   })).style(TextStyleCode::Note);
  sentence.set_color(charts::down());
  Label detail = Label::plain(SharedFn<std::string()>([state] {
                   return error_text(state.get());
                 })).style(TextStyleCode::Footnote);
  // The sentence shows up when the load fails: a screen reader hears it as it appears.
  if (std::string text = error_sentence(symbol, state.get_untracked()); !text.empty()) {
    lumo::core::tree::announce(std::move(text), 0);
  }
  return boxed(piece(Column(std::tuple{piece(std::move(sentence)).id("detail_error"),
                                       piece(std::move(detail)).id("detail_error_detail")},
                            2.0))
                   .fill(true, false));
}

PiecePtr overlay_legend() {
  return boxed(piece(Row(std::tuple{legend_item("overlay_sma20", charts::average20(0.95)),
                                    legend_item("overlay_sma50", charts::average50(0.95))},
                         12.0))
                   .id("overlay_legend"));
}

PiecePtr analysis_panel(QuoteStateSignal state, charts::ProfileSelection profile,
                        Analysis selection) {
  switch (selection) {
    case Analysis::DailyMoves:
      return boxed(piece(charts::daily_moves_view(state, std::function<std::string()>([] {
                                                    return Text::message("axis_return").resolve();
                                                  })))
                       .id("analysis_returns"));
    case Analysis::MonthlyReturns:
      return boxed(piece(charts::monthly_returns_view(state)).id("analysis_monthly"));
    case Analysis::VolumeProfile:
      return boxed(
          piece(charts::volume_profile_view(state, std::move(profile))).id("analysis_profile"));
    case Analysis::Drawdown: break;
  }
  return boxed(piece(charts::drawdown_view(state)).id("analysis_drawdown"));
}

}  // namespace tickora::detail_page

namespace tickora::pages {

using namespace tickora::detail_page;  // NOLINT: the page is made of the detail pieces

PiecePtr detail_page(std::string symbol, Slots slots) {
  const quotes::QuoteResource resource = quotes::quote_resource(symbol);
  const QuoteStateSignal state = resource.state;
  const Scene scene = current_scene();
  const quotes::QuoteStore store = quotes::quote_store();
  (void)quotes::overlay_effect();
  const auto analysis = lumo::reactive::Signal<Analysis>::create(Analysis::Drawdown);
  const charts::ProfileSelection profile =
      lumo::reactive::Signal<std::optional<lumo::charts::ReadOut>>::create(std::nullopt);
  const lumo::reactive::Signal<bool> overlay = store.overlay;
  const lumo::reactive::Signal<std::uint32_t> range = scene.range;

  std::vector<PiecePtr> children;
  // The name beside the price and the chip; below 840 points of window width (the tabs, a narrow
  // sidebar page, a symbol window) the price and the chip go on a line of their own under the
  // name, so that the header never runs past the page's edge.
  auto name_block =
      piece(Column(
                std::tuple{
                    label([state] { return name_text(state.get()); }, TextStyleCode::Heading,
                          "detail_name", FontWeight::Bold),
                    piece(Label::plain(symbol).style(TextStyleCode::Caption)).id("detail_symbol")},
                2.0))
          .fill(true, false);
  auto figures = Row(
      std::tuple{label([state] { return pages::ltr_figure(price_text(state.get())); },
                       TextStyleCode::Display, "detail_price", FontWeight::Bold),
                 slots.change_chip ? slots.change_chip(resource, "detail_chg") : plain_chip(state)},
      12.0);
  children.push_back(
      boxed(piece(lumo::pieces::AdaptiveStack(
                      std::tuple{Grow{boxed(std::move(name_block))}, std::move(figures)}, 12.0,
                      lumo::pieces::StackAlignment::Center, lumo::core::SizeClass::Medium))
                .fill(true, false)));
  if (slots.demo_notice) children.push_back(slots.demo_notice());
  children.push_back(boxed(
      Conditional([state] { return is_loading(state.get()); }, [] { return loading_label(); })));
  children.push_back(boxed(Conditional([state] { return is_failed(state.get()); },
                                       [symbol, state] { return error_label(symbol, state); })));
  children.push_back(
      boxed(piece(lumo::pieces::Picker<std::uint32_t>{
                      .options = range_options(),
                      .selected = [range]() -> std::optional<std::uint32_t> { return range.get(); },
                      .on_change = [range](const std::uint32_t& v) { range.set(v); },
                      .style = lumo::pieces::PickerStyle::Segmented})
                .accessible_texts(
                    SharedFn<std::string()>([] { return Text::message("a11y_range").resolve(); }))
                .id("range_picker")));
  children.push_back(charts::price_chart_view(state));
  children.push_back(boxed(piece(Row(std::tuple{message_label("overlay_label", TextStyleCode::Note),
                                                piece(lumo::pieces::Toggle{overlay})
                                                    .hook([](lumo::core::NodeId node) {
                                                      lumo::pieces::label_control(
                                                          node, pages::message("overlay_label"));
                                                    })
                                                    .id("overlay_toggle"),
                                                Conditional([overlay] { return overlay.get(); },
                                                            [] { return overlay_legend(); })},
                                     10.0))
                               .fill(true, false)));
  children.push_back(charts::volume_chart_view(state));

  lumo::pieces::PickerOptions<Analysis> analyses;
  analyses.push_back({Analysis::Drawdown, Text::message("analysis_drawdown").into_shared()});
  analyses.push_back({Analysis::DailyMoves, Text::message("analysis_returns").into_shared()});
  analyses.push_back({Analysis::MonthlyReturns, Text::message("analysis_monthly").into_shared()});
  analyses.push_back({Analysis::VolumeProfile, Text::message("analysis_profile").into_shared()});
  // One slot per analysis, each rebuilt only when its own condition flips, so that a change of
  // selection removes the previous chart and builds the new one.
  auto panel_for = [state, profile, analysis](Analysis which) {
    return boxed(Conditional(
        [analysis, which] {
          const Analysis v = analysis.get();
          return (v > Analysis::VolumeProfile ? Analysis::Drawdown : v) == which;
        },
        [state, profile, which] { return analysis_panel(state, profile, which); }));
  };
  // The analysis picker under its title, with the page's whole width: where the page is narrower
  // than the picker (the tabs of a compact window, a page beside the sidebar's rows, a long
  // language) its segments' texts go on two lines. The panels share one height, that of the
  // tallest analysis, so that a choice never moves the picker or what lies under it.
  children.push_back(boxed(
      piece(Column(
                std::tuple{
                    piece(Column(
                              std::tuple{
                                  message_label("analysis_label", TextStyleCode::Note),
                                  piece(lumo::pieces::Picker<Analysis>{
                                            .options = std::move(analyses),
                                            .selected = [analysis]() -> std::optional<Analysis> {
                                              return analysis.get();
                                            },
                                            .on_change =
                                                [analysis](const Analysis& v) { analysis.set(v); },
                                            .style = lumo::pieces::PickerStyle::Segmented})
                                      .accessible_texts(SharedFn<std::string()>(
                                          [] { return Text::message("analysis_label").resolve(); }))
                                      .id("analysis_picker")},
                              8.0))
                        .fill(true, false),
                    piece(Column(std::tuple{panel_for(Analysis::Drawdown),
                                            panel_for(Analysis::DailyMoves),
                                            panel_for(Analysis::MonthlyReturns),
                                            panel_for(Analysis::VolumeProfile)}))
                        .frame(lumo::pieces::Frame::of_height(charts::ANALYSIS_HEIGHT))
                        .fill(true, false)
                        .id("analysis_panel")},
                8.0))
          .fill(true, false)));
  children.push_back(boxed(piece(Row(std::tuple{range_block(state, charts::LevelForm::Day),
                                                range_block(state, charts::LevelForm::Week52)},
                                     18.0))
                               .fill(true, false)));
  children.push_back(boxed(
      piece(Column(std::tuple{piece(Row(std::tuple{stat_cell(state, "stat_open", Stat::Open),
                                                   stat_cell(state, "stat_prev_close",
                                                             Stat::PrevClose),
                                                   stat_cell(state, "stat_volume", Stat::Volume)},
                                        14.0))
                                  .fill(true, false),
                              piece(Row(std::tuple{stat_cell(state, "stat_sma20", Stat::Sma20),
                                                   stat_cell(state, "stat_sma50", Stat::Sma50),
                                                   stat_cell(state, "stat_days", Stat::Sessions)},
                                        14.0))
                                  .fill(true, false)},
                   14.0))
          .padding(SpacingStep::S2)
          .surface(lumo::core::SurfaceStyle::Card, 10)
          .fill(true, false)));
  children.push_back(message_label("data_attribution", TextStyleCode::Footnote));

  return boxed(piece(Column<std::vector<PiecePtr>>{std::move(children), 12.0})
                   .padding(SpacingStep::S3)
                   .fill(true, true));
}

}  // namespace tickora::pages
