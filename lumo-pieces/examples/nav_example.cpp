// The navigation example's description and pages.
#include "nav_example.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "lumo/core/app/appearance.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/l10n/graphemes.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/inputs.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/nav/cover.hpp"
#include "lumo/pieces/nav/stack.hpp"
#include "lumo/pieces/toolbar.hpp"

namespace lumo::pieces::nav_example {

namespace {

// The id is the key that the selection signal holds and that row_title() looks up, so it has to be
// unique over all three tables; the title is display text, and it is also what the search
// compares.
struct RowInfo {
  const char* id;
  const char* title;
  const char* icon;
};

// Three sections: markets (10 rows), symbols (15 rows), tools (5 rows).
constexpr std::array<RowInfo, 10> kMarkets{{
    {"watchlist", "Watchlist", "view-list-symbolic"},
    {"alerts", "Alerts", "alarm-symbolic"},
    {"movers", "Top movers", "go-up-symbolic"},
    {"losers", "Top losers", "go-down-symbolic"},
    {"indices", "Indices", "view-grid-symbolic"},
    {"currencies", "Currencies", "preferences-desktop-locale-symbolic"},
    {"crypto", "Crypto", "network-wired-symbolic"},
    {"bonds", "Bonds", "document-open-symbolic"},
    {"futures", "Futures", "document-open-recent-symbolic"},
    {"calendar", "Calendar", "x-office-calendar-symbolic"},
}};
// A symbol's id is its title as well: row_title() finds it in neither RowInfo table and hands the
// id back.
constexpr std::array<const char*, 15> kSymbols{"AAPL", "MSFT", "GOOG", "AMZN", "NVDA",
                                               "META", "TSLA", "NFLX", "AMD",  "INTC",
                                               "IBM",  "ORCL", "SAP",  "ASML", "ADBE"};
// These seven rows bring row_ids() to 10 + 15 + 7 = 32 ids. navigation() matches "account" by its
// id twice, for the page and for the gate, so a new id here has to be changed there too.
constexpr std::array<RowInfo, 7> kTools{{
    {"manage", "Manage symbols", "document-edit-symbolic"},
    {"import", "Import", "document-save-symbolic"},
    {"export", "Export", "send-to-symbolic"},
    {"sync", "Sync", "network-transmit-receive-symbolic"},
    {"account", "Account", "avatar-default-symbolic"},
    {"settings", "Settings", "preferences-system-symbolic"},
    {"about", "About", "help-about-symbolic"},
}};

// A page's content with its header-bar button: declared while the page builds, so the button
// belongs to the page and shows while the page does.
struct WithRefresh {
  std::string id;
  PiecePtr content;
  // Moves the content out, so a value can be built once; page_of() makes a new one for each page.
  NodeId build(NodeId parent) && {
    Toolbar::build(std::nullopt,
                   ToolbarItem::new_button("refresh_" + id, "Refresh " + row_title(id))
                       .icon_name("view-refresh-symbolic")
                       .with_tooltip("Refresh " + row_title(id))
                       .placed(core::ToolbarPlacement::End)
                       .into_list());
    return build_boxed(std::move(content), parent);
  }
};

// A row's page; with `sheet`, a button that opens the row's quote sheet.
PageBuilder page_of(std::string id,
                    std::optional<reactive::Signal<std::optional<std::string>>> sheet = {}) {
  // The lambda holds copies because it runs after page_of() has returned. The pieces are made
  // inside it and the id is copied, not moved, so that each call gives a complete page.
  return PageBuilder([id, sheet] {
    std::vector<PiecePtr> lines;
    lines.push_back(boxed(Label::plain(TextValue(page_heading(id)))));
    lines.push_back(boxed(Label::plain(TextValue("Row id: " + id))));
    if (sheet) {
      // Setting the signal is all the button does: WithSheet mounts the cover on the same signal,
      // and the cover then asks for the sheet of this id.
      lines.push_back(boxed(
          Button::make(TextValue("Open quote sheet"), [sheet = *sheet, id] { sheet.set(id); })));
    }
    return boxed(
        WithRefresh{id, boxed(PieceBuilder(Column<std::vector<PiecePtr>>{std::move(lines), 8})
                                  .padding(16, 16, 16, 16)
                                  .fill(true, true))});
  });
}

bool is_symbol(const std::string& id) {
  // A std::string is compared with a const char* here, so the characters are compared, not the
  // addresses.
  return std::ranges::find(kSymbols, id) != kSymbols.end();
}

// The detail column: the selected symbol's details.
PiecePtr detail_column(reactive::Signal<std::string> selection) {
  std::vector<PiecePtr> lines;
  // The selection is read inside the function and not while the column is built, so the heading
  // can follow a later selection without a new column.
  lines.push_back(boxed(Label::plain(TextValue(
      SharedFn<std::string()>([selection] { return detail_heading(selection.get()); })))));
  lines.push_back(boxed(Label::plain(TextValue("Last, change, range"))));
  return boxed(PieceBuilder(Column<std::vector<PiecePtr>>{std::move(lines), 8})
                   .padding(16, 12, 16, 12)
                   .fill(true, true));
}

// Writes the keys as one comma-separated text, which saved_sections() reads back: {"tools",
// "markets"} gives "markets,tools" and an empty set gives "". A section key must therefore not
// contain a comma.
std::string join_keys(const reactive::KeySet& keys) {
  std::vector<std::string> sorted(keys.begin(), keys.end());
  // Sorting makes the text depend on the keys alone and not on the set's iteration order.
  std::ranges::sort(sorted);
  std::string out;
  for (const std::string& k : sorted) out += (out.empty() ? "" : ",") + k;
  return out;
}

// The account row's page: a stack of its own, whose root offers two pages.
PageBuilder account_page(reactive::Signal<std::vector<std::string>> path) {
  // The path signal comes from State and not from the page, so a page built anew starts from the
  // path that was left there.
  return PageBuilder([path] {
    auto root = SharedFn<PiecePtr()>([path] {
      std::vector<PiecePtr> lines;
      lines.push_back(boxed(Label::plain(TextValue("Account page"))));
      for (const char* page : {"Profile", "Keys"}) {
        const std::string name = page;
        lines.push_back(boxed(Button::make(TextValue(name), [path, name] {
          // Works on a copy and sets the whole vector back, so the change goes through the signal:
          // from an empty path, "Keys" gives {"Keys"}. The read is untracked because a click only
          // needs the value of that moment.
          std::vector<std::string> now = path.get_untracked();
          now.push_back(name);
          path.set(std::move(now));
        })));
      }
      return boxed(PieceBuilder(Column<std::vector<PiecePtr>>{std::move(lines), 8})
                       .padding(16, 16, 16, 16)
                       .fill(true, true));
    });
    // Each path entry is the name given to the pages function, so "Profile" shows "Profile
    // settings".
    return nav_stack(
        NavStack::create(path, root).with_title("Account").pages([](const std::string& page) {
          return boxed(PieceBuilder(Label::plain(TextValue(page + " settings")))
                           .padding(16, 16, 16, 16)
                           .fill(true, true));
        }));
  });
}

// A symbol's quote sheet: what the cover shows while the symbol's key is presented.
PiecePtr quote_sheet(const std::string& id, reactive::Signal<std::optional<std::string>> sheet) {
  std::vector<PiecePtr> lines;
  lines.push_back(boxed(Label::plain(TextValue(sheet_heading(id)))));
  lines.push_back(boxed(Label::plain(TextValue("Bid, ask, last trade, volume"))));
  lines.push_back(boxed(Spacer{}));
  // An empty optional is the closed state of the signal that the cover is presented from, so this
  // needs no access to the cover itself.
  lines.push_back(boxed(Button::make(TextValue("Close"), [sheet] { sheet.set(std::nullopt); })));
  return boxed(PieceBuilder(Column<std::vector<PiecePtr>>{std::move(lines), 8})
                   .padding(20, 20, 20, 20)
                   .fill(true, true));
}

// The navigation with the quote sheets' cover laid over the window above it.
struct WithSheet {
  PiecePtr navigation;
  reactive::Signal<std::optional<std::string>> sheet;
  NodeId build(NodeId parent) && {
    // The navigation is built first and the cover is mounted after it under the same parent, not
    // inside the navigation's node.
    const NodeId node = build_boxed(std::move(navigation), parent);
    (void)NavCover::mount(
        NavCoverSpec{
            .content = [sheet = sheet](const std::string& id) { return quote_sheet(id, sheet); },
            .background = [](const std::string& id) -> std::optional<core::Color> {
              return sheet_background(id, core::appearance::is_dark());
            },
            .presented = sheet,
            // A sheet: it goes by its "Close" button.
            .flag1 = 1,
            .flag2 = 0},
        parent);
    // Callers get the navigation's node; the result of the mount is dropped on purpose.
    return node;
  }
};

// The switch above the rows that opens the account row's gate.
PiecePtr unlock_switch(reactive::Signal<bool> unlocked) {
  std::vector<PiecePtr> parts;
  parts.push_back(boxed(PieceBuilder(Label::plain(TextValue("Unlock account"))).fill(true, false)));
  // The toggle works on the very signal that navigation() passes to gated(), so no further code
  // links the switch to the account row.
  parts.push_back(boxed(Toggle{unlocked}));
  return boxed(PieceBuilder(Row<std::vector<PiecePtr>>{std::move(parts), 8})
                   .padding(4, 12, 0, 12)
                   .fill(true, false));
}

}  // namespace

State make_state() {
  // The values are matched to State's fields by position. Selection, query and submitted have the
  // same type, so swapping them would still compile. The result count starts at that of an empty
  // query, 32.
  return State{reactive::Signal<std::string>::create(std::string()),
               reactive::Signal<std::uint32_t>::create(3),
               reactive::Signal<std::string>::create(std::string()),
               reactive::Signal<bool>::create(false),
               reactive::Signal<std::vector<std::string>>::create({}),
               reactive::Signal<double>::create(0.4),
               reactive::Signal<reactive::KeySet>::create({}),
               reactive::Signal<std::optional<std::string>>::create(std::nullopt),
               reactive::Signal<std::uint64_t>::create(rows_found(std::string())),
               reactive::Signal<std::string>::create(std::string())};
}

std::uint64_t rows_found(const std::string& query) {
  // Both sides are case-folded, so "TOP" finds "Top movers" and "Top losers" and gives 2. An empty
  // needle is found at position 0 of every title and counts all rows.
  const std::string needle = l10n::fold_case(query);
  return static_cast<std::uint64_t>(std::ranges::count_if(row_ids(), [&](const std::string& id) {
    return l10n::fold_case(row_title(id)).find(needle) != std::string::npos;
  }));
}

std::vector<std::string> suggestions_for(const std::string& query) {
  std::vector<std::string> out;
  const std::string needle = l10n::fold_case(query);
  // Every title starts with an empty text, so without this return an empty query would suggest the
  // first five rows.
  if (needle.empty()) return out;
  for (const std::string& id : row_ids()) {
    const std::string title = row_title(id);
    if (l10n::fold_case(title).starts_with(needle)) out.push_back(title);
    // Stops at five in row order: "a" gives Alerts, AAPL, AMZN, AMD and ASML, and ADBE, Account
    // and About are left out.
    if (out.size() == 5) break;
  }
  return out;
}

std::string sheet_heading(const std::string& id) {
  return id + " quote sheet";
}

// The hue is a whole degree taken from the id's hash, as a fraction from 0 up to but not including
// 1. Two ids can share a hue, and std::hash may give other values under another standard library.
core::Color sheet_background(const std::string& id, bool dark) {
  // Each symbol its own hue, soft on the style's background.
  const double hue = static_cast<double>(std::hash<std::string>{}(id) % 360) / 360.0;
  // Shade is the middle and tint the swing of each channel: 0.12 to 0.32 when dark, 0.80 to 1.00
  // when light, so no clamping is needed.
  const double shade = dark ? 0.22 : 0.90;
  const double tint = dark ? 0.10 : -0.10;
  // The cosines are a third of a turn apart and cancel out, so the channels average to the shade
  // at every hue. Hue 0 in dark gives red 0.32, green 0.17 and blue 0.17.
  return core::Color{shade + tint * std::cos(hue * 6.283185307179586),
                     shade + tint * std::cos((hue - 1.0 / 3.0) * 6.283185307179586),
                     shade + tint * std::cos((hue + 1.0 / 3.0) * 6.283185307179586), 1.0};
}

std::string detail_heading(const std::string& id) {
  return id + " details";
}

reactive::KeySet saved_sections(const std::string& persist_key) {
  reactive::KeySet out;
  const std::optional<std::string> saved = core::nav::load_saved_route(persist_key + ".sections");
  if (!saved) return out;
  // The view points into `saved`, which lives to the end of the function; emplace makes the set's
  // own copy of each key.
  std::string_view rest = *saved;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view key = rest.substr(0, comma);
    // Skips empty parts, so "markets,,tools" gives two keys; a repeated key is kept once by the
    // set.
    if (!key.empty()) out.emplace(key);
    // The last key has no comma after it. Without the check, npos + 1 would wrap to 0, the rest
    // would stay the same and the loop would not end.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

const std::vector<std::string>& row_ids() {
  // Built on the first call and kept for the whole program, so the returned reference stays valid.
  // The order is that in which navigation() pushes the rows, and "first match" in the search
  // relies on it.
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (const RowInfo& r : kMarkets) out.emplace_back(r.id);
    for (const char* s : kSymbols) out.emplace_back(s);
    for (const RowInfo& r : kTools) out.emplace_back(r.id);
    return out;
  }();
  return ids;
}

std::string row_title(const std::string& id) {
  for (const RowInfo& r : kMarkets) {
    if (id == r.id) return r.title;
  }
  for (const RowInfo& r : kTools) {
    if (id == r.id) return r.title;
  }
  // Reached by the symbols and by any unknown id, so a title is never missing.
  return id;
}

std::string page_heading(const std::string& id) {
  return row_title(id) + " page";
}

PiecePtr navigation(const State& state, NavPreference preferred,
                    std::optional<std::string> persist_key, Extras extras) {
  // The search's count: the rows it finds, as the menu lists them.
  state.results.set(rows_found(state.query.get_untracked()));
  // The direct set above gives the right count for a query already in the state; this keeps it
  // current when the query changes.
  core::watch([query = state.query] { return rows_found(query.get()); },
              [results = state.results](const std::uint64_t& found) { results.set(found); });
  NavSearchOptions search;
  search.scopes = {TextValue("Names"), TextValue("Tickers")};
  search.count = reactive::AnySignal<std::uint64_t>::create(state.results);
  if (extras.search_above) {
    search.placement = NavSearchPlacement::Node;
    search.suggestions = [](const std::string& query) { return suggestions_for(query); };
    // The text submitted selects the first row whose title holds it.
    search.on_submit = [submitted = state.submitted,
                        selection = state.selection](const std::string& text) {
      // Recorded before the search, so the text is kept even when no row matches; the selection
      // then stays as it was.
      submitted.set(text);
      const std::string needle = l10n::fold_case(text);
      for (const std::string& id : row_ids()) {
        if (l10n::fold_case(row_title(id)).find(needle) != std::string::npos) {
          // The first match in row order wins: "top" selects "movers", not "losers". An empty text
          // matches at once and selects "watchlist".
          selection.set(id);
          return;
        }
      }
    };
  }
  auto spec = NavSpec<std::string>::create(state.selection, preferred)
                  .title("Markets")
                  .search(state.query, "Search rows", std::move(search));
  // Each call on the spec consumes it and hands it back, hence the repeated move and assignment.
  // Only the first row of a table carries the section.
  for (std::size_t i = 0; i < kMarkets.size(); ++i) {
    NavRowSpec<std::string> row = nav_row<std::string>(kMarkets[i].id, kMarkets[i].title);
    row.icon = kMarkets[i].icon;
    row.page = page_of(kMarkets[i].id);
    if (i == 0) row.section = NavSection{"markets", "Markets"};
    if (row.id == "alerts") {
      const reactive::Signal<std::uint32_t> alerts = state.alerts;
      row.badge = TextValue(SharedFn<std::string()>([alerts] {
        const std::uint32_t n = alerts.get();
        // With no alerts the badge text is empty instead of "0"; the starting value 3 shows "3".
        return n == 0 ? std::string() : std::to_string(n);
      }));
    }
    if (row.id == "movers") row.badge = TextValue("12");
    spec = std::move(spec).push(std::move(row));
  }
  for (std::size_t i = 0; i < kSymbols.size(); ++i) {
    NavRowSpec<std::string> row = nav_row<std::string>(kSymbols[i], kSymbols[i]);
    row.icon = "starred-symbolic";
    // Only symbols get the sheet signal, so only their pages have the "Open quote sheet" button.
    row.page = page_of(kSymbols[i], state.sheet);
    if (i == 0) row.section = NavSection{"symbols", "Symbols"};
    spec = std::move(spec).push(std::move(row));
  }
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    NavRowSpec<std::string> row = nav_row<std::string>(kTools[i].id, kTools[i].title);
    row.icon = kTools[i].icon;
    row.page = row.id == "account" ? account_page(state.account_path) : page_of(kTools[i].id);
    if (i == 0) row.section = NavSection{"tools", "Tools"};
    spec = std::move(spec).push(std::move(row));
  }
  // For a key without a row, the page's heading uses the key itself, as row_title() returns
  // unknown ids unchanged.
  spec = std::move(spec).with_fallback_page(SharedFn<PiecePtr(const std::string&)>(
      [](const std::string& key) { return page_of(key)(); }));
  if (extras.sections) {
    SharedFn<void(const std::string&, bool)> on_toggled;
    if (persist_key) {
      // Replaces whatever the state held, with an empty set if nothing was saved, before the
      // sections take the signal below.
      state.collapsed.set(saved_sections(*persist_key));
      on_toggled = [key = *persist_key + ".sections", collapsed = state.collapsed](
                       const std::string&, bool) {
        // Saves the whole set as it stands after the toggle, so the section and flag passed in are
        // not needed. The key must have the same ".sections" ending that saved_sections() adds.
        core::nav::save_route(key, join_keys(collapsed.get_untracked()));
      };
    }
    spec = std::move(spec).sections(reactive::AnySignal<reactive::KeySet>::create(state.collapsed),
                                    std::move(on_toggled));
  }
  if (extras.detail) {
    spec = std::move(spec).with_detail(
        [selection = state.selection] { return detail_column(selection); }, 220.0,
        [](const std::string& id) { return is_symbol(id); });
  }
  if (extras.padded) spec = std::move(spec).padded_pages(PageInset::Horizontal);
  // The key is moved away here, so the code above that reads it has to stay ahead of this line.
  if (persist_key) spec = std::move(spec).persist(std::move(*persist_key));
  spec =
      std::move(spec)
          .with_header([unlocked = state.unlocked] { return unlock_switch(unlocked); })
          .gated(reactive::AnySignal<bool>::create(state.unlocked),
                 [](const std::string& id) { return id == "account"; })
          .values([sync = state.sync] {
            return std::vector<std::pair<std::string, std::optional<double>>>{{"sync", sync.get()}};
          });
  // The cover gets the same sheet signal as the symbols' pages, which is what joins their button
  // to it.
  return boxed(WithSheet{nav_piece(std::move(spec)), state.sheet});
}

}  // namespace lumo::pieces::nav_example
