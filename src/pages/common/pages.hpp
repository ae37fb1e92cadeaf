#pragma once
// What the application's pages share: their colours (rise and fall are the charts', charts::RISE
// and charts::FALL), the demo notice, the fixed-decimal figures
// and the way a page opens a symbol.
//
//   Column(std::vector<PiecePtr>{demo_notice_section(), ...})
//   Label::plain(fixed2(quote.price))   // "1234.50": no grouping, "." whatever the locale

#include <functional>
#include <string>
#include <string_view>

#include "lumo/core/draw_list.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/reactive/signal.hpp"
#include "state/figures.hpp"

namespace tickora::detail_page {
struct Slots;
}  // namespace tickora::detail_page

namespace tickora::pages {

using lumo::core::Color;

inline constexpr Color PENDING_GREY{0.5, 0.5, 0.5, 0.4};
inline constexpr Color CHIP_WHITE{1.0, 1.0, 1.0, 1.0};
inline constexpr Color DEMO_AMBER{0.95, 0.65, 0.10, 0.22};

using lumo::core::FontWeight;
using lumo::core::TextStyleCode;

// A label of `text` in the text style `style` and the weight `weight` (the style's own by default).
[[nodiscard]] lumo::pieces::Label styled_label(lumo::pieces::TextValue text, TextStyleCode style,
                                               FontWeight weight = FontWeight::Default);

// The application message `id`, resolved in the current locale whenever it is shown.
[[nodiscard]] lumo::pieces::TextValue message(std::string_view id);

// The figures of the pages follow the application's one rule (state/figures.hpp): two decimals,
// no grouping, the locale's digits, the dash "—" for a value that is not finite.
using ::tickora::fixed2;
using ::tickora::NO_FIGURE;

// A figure ("+2.58 (0.41%)", "-0.71%", "1234.50") as a label shows it: isolated left to right
// (U+2066 ... U+2069) while the layout runs right to left, so that its sign stays before its
// digits; unchanged otherwise, and an empty text stays empty.
[[nodiscard]] std::string ltr_figure(std::string figure);

// A row child that takes the room its row leaves over.
using lumo::pieces::Grow;

// The banner's text: `demo_notice_chosen` in the current locale.
[[nodiscard]] std::string demo_notice_text();
// The demo banner: the bold notice on an amber rounded background, id "demo_notice".
[[nodiscard]] lumo::pieces::PiecePtr demo_notice();
// The banner inside a conditional that shows it while the data source is the demo data.
[[nodiscard]] lumo::pieces::PiecePtr demo_notice_section();

// Whether the window tells the person that saved settings could not be read (set once at start-up
// when the preference store held lines or a size it could not read); a signal under the root owner.
[[nodiscard]] lumo::reactive::Signal<bool> settings_unread();
// The notice `settings_unread_notice`, bold on an amber rounded background (id
// "settings_unread_notice"), inside a conditional that shows it while settings_unread() holds.
[[nodiscard]] lumo::pieces::PiecePtr settings_unread_section();

// Opens the symbol's page in the current window. The symbol is first offered as a route to the
// navigation: a sidebar with a row for it selects that row. Otherwise it is pushed on the path of
// the stack that the window's route shows (the symbols stack on "manage", else the watchlist
// stack), unless it is already on top. An empty symbol opens nothing.
void open_symbol(std::string_view symbol);

// The symbol window's size.
inline constexpr double SYMBOL_WINDOW_WIDTH = 720.0;
inline constexpr double SYMBOL_WINDOW_HEIGHT = 640.0;

// The pieces the application's pages give the detail page's header: the watchlist's change chip
// and the demo notice.
[[nodiscard]] detail_page::Slots page_slots();

// The action that opens a further window titled with the symbol, 720 x 640, showing its symbol
// page (what a symbol page's "open_in_new_window" entry runs). The window has no window key and no
// remembered frame, so every run opens another window; the page is built in the new window's own
// scope and ends when that window closes.
[[nodiscard]] std::function<void()> open_page_window(std::string symbol);
// Runs `open_page_window(symbol)` at once.
void open_symbol_window(std::string_view symbol);

}  // namespace tickora::pages
