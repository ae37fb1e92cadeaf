/*
 * Builds the page for editing the tracked symbols, together with the prompt and menu entries that
 * change the same list from elsewhere. Adding, removing and moving go through the quotes
 * functions, and the rows redraw from the store's symbols signal, so nothing here edits rows
 * directly. The page creates one status signal and hands it to the add handlers and the rows'
 * remove buttons; they end in report, which updates the status line and speaks the outcome. The
 * prompt has no status line, so it only announces. Typed text passes through clean_ticker and
 * quotes::storable_symbol before it is added, while presets go straight to quotes::add_symbol.
 */
#include "pages/manage/manage.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/base/text.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/layout.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/dialogs.hpp"
#include "lumo/pieces/forms.hpp"
#include "lumo/pieces/inputs.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/list.hpp"
#include "lumo/pieces/picker.hpp"
#include "lumo/pieces/sections.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/task.hpp"
#include "pages/common/pages.hpp"
#include "pages/common/save_notice.hpp"
#include "quotes/store.hpp"
#include "quotes/symbol_actions.hpp"
#include "quotes/symbols.hpp"

namespace tickora::pages {

// Each declaration serves all rows: manage_row pairs it with the row's key signal, and the key is
// the symbol itself, so a row and its remove button are told apart by symbol rather than by
// position.
const lumo::core::KeyedIdDeclaration SYMBOL_ROW_ID{"sym_row"};
const lumo::core::KeyedIdDeclaration SYMBOL_REMOVE_ID{"sym_remove"};

namespace {

using lumo::core::NodeId;
using lumo::l10n_ui::Text;
using lumo::pieces::boxed;
using lumo::pieces::Column;
using lumo::pieces::piece;
using lumo::pieces::PiecePtr;
using lumo::pieces::Row;
using lumo::pieces::SharedFn;
using lumo::reactive::Signal;

// Every row is the list's own height.
constexpr double ROW_HEIGHT = 52.0;

// What a screen reader hears of an outcome: an outcome about a symbol names it ("Added SPY"),
// since the list it changed may be out of view; the others are said as the line shows them.
std::string outcome_announcement(ManageStatus outcome, std::string_view symbol) {
  // Stays null for None, Empty and Invalid, which concern no listed symbol; the result is then
  // empty and report falls back to the status line's text.
  const char* message = nullptr;
  switch (outcome) {
    case ManageStatus::Added: message = "manage_announce_added"; break;
    case ManageStatus::Removed: message = "manage_announce_removed"; break;
    case ManageStatus::Exists: message = "manage_announce_exists"; break;
    default: break;
  }
  // A known outcome without a symbol also gives the empty text, since the message would have a gap
  // where the name belongs.
  if (message == nullptr || symbol.empty()) return {};
  return Text::message(message).arg("symbol", std::string(symbol)).resolve();
}

// Shows an outcome in the status line and says it to assistive technology (politely: it does
// not cut off what is being read).
void report(Signal<ManageStatus> status, ManageStatus outcome, std::string_view symbol = {}) {
  // Set before the text is built: the fallback below reads the outcome back from this signal and
  // would otherwise speak the previous one.
  status.set(outcome);
  std::string text = outcome_announcement(outcome, symbol);
  if (text.empty()) text = manage_status_text(status);
  // ManageStatus::None has neither an announcement nor a status text, so nothing is said for it.
  if (!text.empty()) lumo::core::tree::announce(std::move(text), 0);
}

// Says where a moved row now is ("Moved SPY to position 2 of 5"), by keyboard or by drag: the
// rows' order is not otherwise heard.
void announce_move(std::uint64_t to) {
  // Read after the move has been made, so the entry at `to` is the moved symbol. Untracked,
  // because this runs from an event and must not subscribe anything to the list.
  const quotes::SymbolList symbols = quotes::quote_store().symbols.get_untracked();
  // Guards the index below; an empty list also returns here. Positions are zero-based in the store
  // and spoken from one: `to` = 1 in a list of five is said as position 2 of 5.
  if (to >= symbols.size()) return;
  lumo::core::tree::announce(Text::message("manage_announce_moved")
                                 .arg("symbol", symbols[to])
                                 .arg("position", std::to_string(to + 1))
                                 .arg("count", std::to_string(symbols.size()))
                                 .resolve(),
                             0);
}

}  // namespace

// Trims the ends, then raises ASCII letters only: " spy " becomes "SPY". Spaces inside the text
// and non-ASCII letters stay as typed and are left to quotes::storable_symbol to judge; input of
// nothing but whitespace comes back empty, which callers test for first.
std::string clean_ticker(std::string_view typed) {
  return lumo::text::ascii_upper(lumo::text::trim_unicode(typed));
}

// Joins the symbol and its display name with an em dash. This is only what the picker shows; the
// option's value remains the bare symbol.
std::string preset_label(std::string_view symbol) {
  return lumo::format("{} \u2014 {}", symbol, quotes::display_name(symbol));
}

// Checks run from cheapest to last: blank, then not storable, then already listed. Blank and
// invalid input are reported without a symbol, so the spoken text is the same sentence the status
// line shows.
void add_from_field(Signal<std::string> field, Signal<ManageStatus> status) {
  const std::string ticker = clean_ticker(field.get_untracked());
  if (ticker.empty()) {
    report(status, ManageStatus::Empty);
    return;
  }
  if (!quotes::storable_symbol(ticker)) {
    report(status, ManageStatus::Invalid);
    return;
  }
  if (quotes::add_symbol(ticker)) {
    // The field is emptied only after a successful add; after a refusal the text stays so that it
    // can be corrected.
    field.set(std::string());
    report(status, ManageStatus::Added, ticker);
  } else {
    report(status, ManageStatus::Exists, ticker);
  }
}

// The selection is added as it stands, without clean_ticker, because the picker's values come from
// MANAGE_PRESETS. A false result from quotes::add_symbol is shown as Exists.
void add_preset(Signal<std::string> selection, Signal<ManageStatus> status) {
  const std::string symbol = selection.get_untracked();
  report(status, quotes::add_symbol(symbol) ? ManageStatus::Added : ManageStatus::Exists, symbol);
}

// The read is tracked, so the page's status label, which calls this inside its text function, is
// rewritten whenever an outcome is set. None gives an empty line.
std::string manage_status_text(Signal<ManageStatus> status) {
  switch (status.get()) {
    case ManageStatus::Added: return Text::message("manage_status_added").resolve();
    case ManageStatus::Removed: return Text::message("manage_status_removed").resolve();
    case ManageStatus::Exists: return Text::message("manage_status_exists").resolve();
    case ManageStatus::Empty: return Text::message("manage_status_empty").resolve();
    case ManageStatus::Invalid: return Text::message("manage_status_invalid").resolve();
    case ManageStatus::None: break;
  }
  return {};
}

// `row.item` is a signal, not a fixed string: texts read it with get() and follow it, while the
// click handlers read it untracked at the moment of the click.
PiecePtr manage_row(lumo::pieces::RowItem<std::string> row, Signal<ManageStatus> status) {
  const Signal<std::string> symbol = row.item;
  auto names =
      Column(std::tuple{styled_label(SharedFn<std::string()>([symbol] { return symbol.get(); }),
                                     TextStyleCode::BodyStrong),
                        styled_label(SharedFn<std::string()>(
                                         [symbol] { return quotes::display_name(symbol.get()); }),
                                     TextStyleCode::Caption)},
             1.0);
  auto remove =
      piece(lumo::pieces::Button::make(message("manage_remove"),
                                       [symbol, status] {
                                         // Copied before the removal, because the announcement
                                         // still needs the name once the symbol has left the list.
                                         const std::string removed = symbol.get_untracked();
                                         quotes::remove_symbol(removed);
                                         report(status, ManageStatus::Removed, removed);
                                       }))
          .accessible_texts(SharedFn<std::string()>([symbol] {
            // The visible label is the same on every row, so the spoken one names the symbol to
            // tell the buttons apart.
            return Text::message("a11y_remove_symbol").arg("symbol", symbol.get()).resolve();
          }))
          .keyed_id(SYMBOL_REMOVE_ID, row.key_signal);
  return boxed(piece(Row(std::tuple{piece(std::move(names)).fill(true, false),
                                    lumo::pieces::Spacer{}, std::move(remove)},
                         8.0))
                   .fill(true, false)
                   .padding(0, 4, 0, 4)
                   .activatable(SharedFn<std::string()>([symbol] {
                                  return Text::message("a11y_manage_row")
                                      .arg("symbol", symbol.get())
                                      .arg("name", quotes::display_name(symbol.get()))
                                      .resolve();
                                }),
                                [symbol] { open_symbol(symbol.get_untracked()); })
                   // On the row's control, the focus stop, rather than on the row inside it.
                   .outer_hook(lumo::pieces::keyed_id_hook(SYMBOL_ROW_ID, row.key_signal)));
}

PiecePtr manage_page() {
  const quotes::QuoteStore store = quotes::quote_store();
  const auto field = Signal<std::string>::create(std::string());
  const auto status = Signal<ManageStatus>::create(ManageStatus::None);
  // The picker starts on the first preset, so add_preset has a symbol even if the user never opens
  // it. MANAGE_PRESETS must not be empty, as front() requires an element.
  const auto selection = Signal<std::string>::create(std::string(MANAGE_PRESETS.front()));

  // The symbol serves as the row's key, which relies on the list holding no duplicates; the fixed
  // row height must match the one given to RowsHeight below.
  auto list =
      lumo::pieces::List<std::string>(
          [symbols = store.symbols] { return symbols.get(); },
          [](const std::string& symbol) { return symbol; },
          [status](lumo::pieces::RowItem<std::string> row) { return manage_row(row, status); })
          .row_height(lumo::pieces::RowHeight::fixed(ROW_HEIGHT))
          .reorder(lumo::pieces::MoveSpec{.on_move =
                                              [](std::uint64_t from, std::uint64_t to) {
                                                // The move comes first: announce_move looks up the
                                                // symbol at its new position.
                                                quotes::move_symbol(from, to);
                                                announce_move(to);
                                              }})
          .on_delete(lumo::pieces::DeleteSpec{
              .label = message("manage_remove"),
              .on_delete = [](std::uint64_t position) { quotes::remove_symbol_at(position); }});
  // As tall as all its rows: the page, not the list, scrolls, and a symbol added anywhere has its
  // row on the page at once.
  std::vector<PiecePtr> list_content;
  // The height follows the symbol count: five symbols at 52 each make 260.
  list_content.push_back(boxed(lumo::pieces::RowsHeight{
      boxed(piece(std::move(list)).id("sym_rows")),
      [symbols = store.symbols] { return symbols.get().size(); }, ROW_HEIGHT}));

  lumo::pieces::PickerOptions<std::string> presets;
  for (std::string_view symbol : MANAGE_PRESETS) {
    presets.push_back({std::string(symbol), preset_label(symbol)});
  }
  std::vector<PiecePtr> add_content;
  // The field under its label rather than beside it: the row of a form would measure the entry
  // below the width it asks for.
  add_content.push_back(boxed(styled_label(message("manage_symbol_label"), TextStyleCode::Note)));
  // Bound to the `field` signal, so add_from_field reads what was typed and clears the entry by
  // setting the signal.
  add_content.push_back(
      boxed(piece(lumo::pieces::TextField::bound(field).placeholder_text("SPY").limit(
                      quotes::MAX_SYMBOL_CHARS))
                .hook([](lumo::core::NodeId node) {
                  // The visible label is a separate piece above the field, so the hook ties the
                  // same text to the field's own node for assistive technology.
                  lumo::pieces::label_control(node, message("manage_symbol_label"));
                })
                .id("sym_field")));
  add_content.push_back(boxed(styled_label(message("manage_symbol_hint"), TextStyleCode::Caption)));
  add_content.push_back(
      boxed(piece(lumo::pieces::Button::make(message("manage_add"), [field, status] {
              add_from_field(field, status);
            })).id("sym_add")));
  add_content.push_back(boxed(lumo::pieces::FormRow{
      message("manage_preset_label"),
      piece(lumo::pieces::Picker<std::string>{
                .options = std::move(presets),
                .selected = [selection] { return std::optional(selection.get()); },
                .on_change = [selection](const std::string& symbol) { selection.set(symbol); },
            })
          .id("preset_picker")}));
  add_content.push_back(
      boxed(piece(lumo::pieces::Button::make(message("manage_add_preset"), [selection, status] {
              add_preset(selection, status);
            })).id("preset_add")));

  std::vector<PiecePtr> children;
  children.push_back(tickora::unsaved_settings_section());
  children.push_back(demo_notice_section());
  children.push_back(boxed(
      lumo::pieces::CardSection{std::move(list_content), message("manage_list_section"), {}}));
  children.push_back(
      boxed(lumo::pieces::CardSection{std::move(add_content), message("manage_add_section"), {}}));
  // Outside both cards because it serves both: removals in the list and additions below it write
  // the same signal.
  children.push_back(boxed(
      piece(styled_label(SharedFn<std::string()>([status] { return manage_status_text(status); }),
                         TextStyleCode::Caption))
          .id("sym_status")));
  return boxed(piece(Column(std::move(children), 12.0))
                   .padding(lumo::pieces::SpacingStep::S3)
                   .fill(true, true));
}

// Runs as a task that waits for the prompt. A dismissed prompt and a blank answer both end it
// silently; an unusable ticker is announced and nothing is added.
lumo::Task<void> add_symbol_dialog() {
  lumo::pieces::PromptDialog prompt =
      lumo::pieces::PromptDialog::make(Text::message("add_symbol_title").resolve())
          .message(Text::message("add_symbol_body").resolve());
  prompt.placeholder = "SPY";
  prompt.max_chars = quotes::MAX_SYMBOL_CHARS;
  const std::optional<std::string> answer = co_await std::move(prompt).show();
  if (!answer) co_return;
  // The same cleaning as the page's field, so "spy" typed in either place leads to the same entry.
  const std::string ticker = clean_ticker(*answer);
  if (ticker.empty()) co_return;
  if (!quotes::storable_symbol(ticker)) {
    lumo::core::tree::announce(Text::message("manage_status_invalid").resolve(), 0);
    co_return;
  }
  // Nothing on the page says what became of the ticker: a screen reader hears it.
  const bool added = quotes::add_symbol(ticker);
  // Needs no empty-text check as in report: the ticker is not blank here, and both outcomes have a
  // message of their own.
  lumo::core::tree::announce(
      outcome_announcement(added ? ManageStatus::Added : ManageStatus::Exists, ticker), 0);
}

lumo::pieces::MenuEntry add_symbol_menu() {
  // Captured while the menu is being built, since the handler runs later, when this owner need not
  // be the current one. Call this function under the owner that the dialog's task should belong
  // to.
  const lumo::reactive::OwnerKey owner = lumo::reactive::Runtime::current_owner();
  return lumo::pieces::MenuEntry::item(message("menu_add_symbol"))
      .id("add_symbol")
      .with_shortcut(lumo::pieces::Shortcut{.key = "n", .primary = true})
      .on_select([owner] {
        // Restores the captured owner around the spawn, so the task starts under it. The returned
        // handle is dropped on purpose; nothing here waits for the dialog.
        lumo::reactive::with_owner(owner,
                                   [] { (void)lumo::core::spawn_task(add_symbol_dialog()); });
      });
}

// Returns a single top-level submenu that holds both entries, as a vector so that it can be used
// as a menu's list of entries.
std::vector<lumo::pieces::MenuEntry> symbols_menu() {
  std::vector<lumo::pieces::MenuEntry> entries;
  entries.push_back(add_symbol_menu());
  entries.push_back(lumo::pieces::MenuEntry::item(message("menu_remove_symbol")).on_select([] {
    quotes::remove_current_symbol();
  }));
  std::vector<lumo::pieces::MenuEntry> menu;
  menu.push_back(lumo::pieces::MenuEntry::submenu(message("menu_symbols"), std::move(entries)));
  return menu;
}

}  // namespace tickora::pages
