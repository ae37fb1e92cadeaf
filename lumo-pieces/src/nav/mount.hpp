#pragma once
// NavMount, what the sidebar navigation piece keeps while it is mounted: the description it was
// given, the nodes, owners and page bodies it made, and what it has chosen and shown so far. The
// piece (piece.cpp) builds one per mount and tears it down with its owner; the functions over it
// live one file per concern, named with their entry points above each group of declarations.
//
//   outer "lumo.layout" (fills; stays for the piece's life)
//     └─ "lumo.nav" (stays for the piece's life; told each new presentation)
//          ├─ "lumo.nav_page" Sidebar ── column: header, "lumo.nav_menu"      (Sidebar, Stack)
//          ├─ "lumo.nav_page" Detail  ── the detail column                    (Sidebar)
//          ├─ "lumo.nav_page" Content ── page body (owner of its own)         (Sidebar, Stack)
//          └─ "lumo.nav_page" per row ── page body (owner of its own)         (Tabs, TabsMedium)
//
// The sidebar and detail pages, the tabs' parts and the toolbars of the rows are the chrome of a
// presentation: made again when the presentation changes. The page bodies are kept: a switch
// between the sidebar and the stack moves the one on view, whole; entering the tabs keeps it and
// builds one for every other row; leaving them keeps the one on view and tears down the others.
// Every page node is a layout root of its own: the GTK host sizes it and reports the size, and
// the page's content is laid out inside it.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <ranges>
#include <unordered_map>

#include "lumo/base/log.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/capability.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/widget.hpp"
#include "lumo/l10n/graphemes.hpp"
#include "lumo/l10n/keys.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/inputs.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/for_each.hpp"
#include "lumo/pieces/lists/list.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "lumo/pieces/lists/tree_piece.hpp"
#include "lumo/pieces/nav/cover.hpp"
#include "lumo/pieces/nav/page_factories.hpp"
#include "lumo/pieces/nav/piece.hpp"
#include "lumo/pieces/nav/state.hpp"
#include "lumo/pieces/nav_row_factories.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/posters.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces::nav_internal {

inline constexpr std::string_view kNavTarget = "lumo_pieces::nav";

// One page body: the page node it lives in, the owner everything built for it belongs to, and
// the row key it shows.
struct PageBody {
  std::string key;
  NodeId page;
  reactive::OwnerKey owner;
  bool closed = false;  // a gated row's body, built while its gate was closed: nothing in it
};

// Measures as the proposal and gives every child the whole node: the piece fills what it gets.
NodeId mount_fill(NodeId parent);

template <class K>
struct NavMount : std::enable_shared_from_this<NavMount<K>> {
  // ---- borrowed: the description and the scope around the piece, read where the mount needs them

  reactive::Signal<K> selection;
  NavPreference preferred = NavPreference::Automatic;
  std::optional<NavPresentation> requested;
  std::string title;
  SharedFn<PiecePtr()> header;
  SharedFn<PiecePtr()> footer;
  SharedFn<void(const core::EventPayload&)> on_event;
  std::optional<NavMenuFlagPair> menu_flag;   // the menu's flag and its request handler
  std::optional<core::TabConfig> tab_config;  // a tab view with its tab bar
  std::optional<TextValue> detail_title;
  std::optional<std::string> persist_key;
  SharedFn<bool(const K&)> known_key;  // a selected key that names no row but keeps its page
  NavPages<K> pages;
  NavRowRule<K> row_rule;
  std::optional<reactive::AnySignal<bool>> gate;
  SharedFn<bool(const K&)> gated_rows;
  SharedFn<std::string(const K&)> element_ids;  // a row's own element id; "" for the default
  std::vector<ToolbarSource> toolbars;          // of the sidebar column
  bool sidebar_toggle = true;
  // The detail column, with the rows beside the pages: built once per host, shown while
  // `detail_for` accepts the selected row.
  SharedFn<PiecePtr()> detail;
  double detail_width = 300.0;
  SharedFn<bool(const K&)> detail_for;
  PageInset page_inset = PageInset::None;  // the rows' pages' padded sides
  // The tree of sections: the collapsed section keys.
  std::optional<reactive::AnySignal<reactive::KeySet>> collapsed;
  SharedFn<void(const std::string&, bool)> on_section_toggled;
  // The search: its query, its placeholder and its options.
  std::optional<reactive::Signal<std::string>> query;
  TextValue query_placeholder;
  NavSearchOptions search_options;
  // The owner the piece was built under. Toolbars: the scope around the piece when it was built
  // (its predicate limits every scope the piece opens) and the window.
  reactive::OwnerKey owner;
  core::toolbar::Visibility outer_active;
  NodeId window;

  // ---- owned: the nodes, owners and signals the mount made, ended with the piece or its host

  NodeId outer;
  // The host: its owner lives with the piece; the chrome's is made again for every presentation.
  std::optional<reactive::OwnerKey> host_owner;
  std::optional<reactive::OwnerKey> chrome_owner;
  NodeId menu_page;
  NodeId nav;
  std::shared_ptr<NavScope> scope;  // the host node's scope, open while its pages build
  NodeId menu;
  std::vector<NodeId> page_nodes;   // every page node of the host, each a layout root
  std::optional<PageBody> content;  // Sidebar: the selected row's body; Stack: the pushed page
  std::vector<PageBody> tabs;       // Tabs: one body per row, in row order
  // What a person clicks to pick a row, each a part node with the row's element id: the tabs'
  // buttons (Tabs) and the menu's rows, with the ids the menu's parts carry.
  std::vector<NodeId> tab_parts;
  std::vector<NodeId> row_parts;
  std::vector<std::string> row_part_ids;
  NodeId detail_page;
  // Whether a row's page is pushed over the rows (Stack), read by the toolbar scopes.
  std::optional<reactive::Signal<bool>> pushed;
  // The detail column's `detail_allowed` as a signal, read by the column's toolbar scope.
  std::optional<reactive::Signal<bool>> detail_shown;
  // The tree of sections: the header entry keys shown expanded.
  std::optional<reactive::Signal<reactive::KeySet>> expanded_headers;
  // The list form of rows that move: the display entries it shows, and a pulse that makes its
  // selection be shown again.
  std::optional<reactive::Signal<std::vector<NavRow<K>>>> entries;
  std::optional<reactive::Signal<std::uint64_t>> list_pulse;
  std::optional<reactive::Signal<std::uint64_t>> list_refresh;  // rebinds the list's rows
  NodeId reorder_list;
  // Why the list's last drop was refused, shown under the rows until the next drag or for a few
  // seconds (empty: nothing to say).
  std::optional<reactive::Signal<std::string>> refusal;

  // ---- state: what the mount has read, chosen and shown so far

  // The renderer's answers, read when the piece was built.
  NavChoiceInputs levels;
  // NavReorder: Native the menu moves rows, Emulated a list stands in.
  core::SupportLevel reorder_level = core::SupportLevel::Unsupported;
  core::SupportLevel toolbar_level = core::SupportLevel::Native;  // Toolbar
  bool detail_capable = false;  // a detail builder and a renderer with a content list
  std::unordered_map<std::string, double> values;  // the rows' fractions, by key text
  NavColumns<K> columns;                           // as last shown
  // The search: the scope labels as read when the piece was built, where the field is, the query
  // the menu shows, and the rows it lets through (indices into `columns`, in order); every row
  // without a search.
  std::vector<std::string> search_scopes;
  bool search_in_toolbar = false;  // the field is the header bar's "lumo::search"
  std::string query_shown;
  std::vector<std::size_t> menu_rows;
  NavPresentation presentation = NavPresentation::Sidebar;
  bool content_pushed = false;  // Stack: the selected row's page is pushed
  std::string content_title;    // the title the content page (Sidebar) or pushed page shows
  std::string gate_popped;      // Stack: the gated row whose page the closing gate took off
  bool warned_unknown = false;
  bool provisional = false;  // the host was chosen before the window was measured
  // The detail column of the host: whether `detail_for` accepted the row applied last.
  bool detail_allowed = true;
  bool held = false;                     // this piece holds one hold on `scope`
  std::optional<std::int64_t> menu_row;  // the menu's selected row as last told
  std::uint64_t refusal_generation = 0;  // each refusal shown takes the next generation

  // ---- piece.cpp: the description taken in, the rows, the parts a person clicks, the menu flag,
  // events and routes

  [[nodiscard]] std::optional<std::size_t> index_of(std::string_view key) const;

  [[nodiscard]] std::string selected_key() const;

  [[nodiscard]] K id_of(std::string_view key) const;

  // Whether a key can show a page: a row's, or one the fallback builds.
  [[nodiscard]] bool shows(std::string_view key) const;

  [[nodiscard]] core::NavMenuProps menu_props(std::optional<std::vector<std::uint32_t>> changed);

  [[nodiscard]] std::optional<double> value_of(std::size_t row) const;

  // New fractions: the menu rewrites the rows whose fraction changed.
  void on_values(std::unordered_map<std::string, double> now);

  // The menu's position of the row with this key, when the search lets it through.
  [[nodiscard]] std::optional<std::int64_t> menu_position(std::string_view key) const;

  [[nodiscard]] core::NavCommand titles_command() const;

  // The element id of a row's tab and menu row: the description's, else "sidebar:" and the row's
  // entry key, the id the list form's rows carry.
  [[nodiscard]] std::string element_id_of(const K& id) const;

  // A node standing for the tab button or menu row at `index` of `host`'s widget: it carries the
  // element id, is a layout root at the size the host reports for that widget, and a tap or
  // press on it picks the row as a click on the widget does. Removed with the host.
  NodeId make_part(NodeId host, std::size_t index, const std::string& id,
                   std::function<void()> pick);

  static void drop_parts(std::vector<NodeId>& parts);

  // One part per row the menu shows, made again when the rows or their ids change.
  void sync_row_parts();

  // A tab picked by a tap on its part: as a click on the tab.
  void pick_tab(std::size_t index);

  // The menu flag of the menu built now: a value binding sends the flag
  // to the menu on its first run and whenever it changes; a menu flag request calls the
  // description's `on_off` while the flag reads false, then sends the flag as it reads now. Both
  // live with the host's owner, as the menu does.
  void attach_menu_flag();

  // The rows changed: the menu rewrites the rows that show differently (or all of them when rows
  // came or went); tabs take the new titles, or are built again when their rows changed.
  void on_rows(const NavColumns<K>& now, const std::string& query_now);

  // Whether the selection names no row but the description knows the key: its page stays.
  [[nodiscard]] bool known_extra(const std::string& key) const;

  // The rows changed: a selected row that left takes its page with it, and the first row is
  // selected in its place (none in the stack, which starts at its rows). The selection watch
  // swaps the pages and the route follows the selection.
  void repair_selection();

  void on_menu_selected(std::int64_t index);

  void on_nav_event(const core::EventPayload& payload);

  bool route_navigate(const std::string& segment);

  bool route_back();

  // Back from the page pushed over the rows: the page goes and nothing is selected any more, so
  // that a wider window later shows the first row's page, not the one left.
  void back_out(bool popped);

  [[nodiscard]] std::string route_top() const;

  // ---- presentation.cpp: the host of each presentation and the switch between them (build_host,
  // switch_to)

  // Whether the layout leaves room beside a page: always beside the rows, never in the stack,
  // and in tabs once the window is measured at least 600 wide.
  [[nodiscard]] bool wide_layout() const;

  // The detail beside a row's page, where the host shows no detail column of its own and the
  // layout has room: for the rows `detail_for` accepts.
  [[nodiscard]] bool pane_beside(std::string_view key) const;

  void build_menu_page();

  void build_host();

  // The chrome of the presentation in force: the sidebar's page with the rows (and the detail
  // column beside the pages), or the tabs' titles, parts and the navigation's toolbars.
  void build_chrome(bool again = false);

  void make_tab_parts();

  void tear_down_chrome();

  // A page for every row, in row order: the pages of rows that have one stay (`extra`, the page
  // on view before, among them), the others are built, and pages of keys that name no row go.
  // The navigation node is told the pages' new order when it changed.
  void keep_tab_pages(std::optional<PageBody> extra);

  void tear_down_host();

  // Another presentation: the node is told, the chrome is made again, and the pages are kept as
  // far as the new presentation shows them; then the selection is repaired.
  void switch_to(NavPresentation next);

  // ---- pages.cpp: the page bodies in owners of their own, the gate, the selected row shown (show)

  // A page node under the navigation node, at `position` among its entries (0: none), laid out as
  // a root of its own at the size its host reports.
  NodeId make_page(std::string page_title, core::NavPageRole role, std::uint64_t position);

  void drop_page(NodeId page);

  // What the piece knows of the row `key` when it builds its page on `page` (none: for the
  // row's facts alone): the node's scope, the pages, the row's title, its gate, the padded sides
  // of its page, its toolbar scope and the pane beside it.
  [[nodiscard]] NavRowBinding<K> row_binding(const std::string& key, NodeId page);

  // Builds the page of `key` under `page` in an owner of its own; a gated row behind its closed
  // gate gets an empty body.
  PageBody build_body(const std::string& key, NodeId page);

  [[nodiscard]] bool is_gated(std::string_view key) const;

  [[nodiscard]] bool gate_open() const { return gate && gate->object()->get_untracked(); }

  // Whether the page of `key` may be built now.
  [[nodiscard]] bool page_open(const std::string& key) { return row_binding(key, {}).open(); }

  // The gate opened or closed: the gated pages on view are built, or emptied, again.
  void on_gate();

  // One hold on the node while a gated row's page is open beside the rows.
  void update_hold();

  // Disposes the body's owner first, so that nothing built for it reacts while its nodes go.
  void dispose_body(PageBody& body, bool with_page);

  void note_unknown(std::string_view key);

  // The content page beside the rows carries the detail title while it applies to the row shown,
  // the navigation's title otherwise.
  void retitle_content(std::string_view key);

  // Shows the page of `key` as the presentation in force does.
  void show(const std::string& key);

  // A row page's entry position among the tabs: its row's, counted from 1 (1 for a key that names
  // no row).
  [[nodiscard]] std::uint64_t position_of(std::string_view key) const;

  // The title of the page pushed for `key`.
  [[nodiscard]] std::string pushed_title(const std::string& key) const;

  void push_content(const std::string& key);

  // Removes the pushed page; `popped`: the view has already popped it.
  void pop_content(bool popped = false);

  void sync_menu_selection();

  // A pushed page's title follows its row's: a computed title may change after the push.
  void retitle_pushed();

  // ---- search.cpp: the search above the rows or in the header bar (filter_rows,
  // search_toolbar_field)

  // The rows whose title holds the query, compared after Unicode case folding; all rows for an
  // empty query.
  void filter_rows();

  // A small dimmed one-line label.
  static PiecePtr small_label(TextValue text);

  // The line below the search field above the rows: the scope labels at its start and the result
  // count at its end, which follows the count signal; none without either.
  [[nodiscard]] PiecePtr search_line() const;

  // The suggestions for the query, listed below the field above the rows: one flat button each,
  // which makes its text the query and submits it. Follows the query and what the suggestions
  // read.
  [[nodiscard]] PiecePtr search_suggestions() const;

  // The search as the header bar's field "lumo::search", in the toolbar scope open now and for
  // the life of the current owner: what a person types becomes the query (and is not pushed back
  // to the field), a query set by the program reaches the field, the suggestions and the result
  // count follow their sources, a computed placeholder rebuilds the item with its new text, and
  // Enter hands the text to the description. The scope labels show with the field.
  void search_toolbar_field();

  // ---- reorder.cpp: rows that move and the notice of a refused drop (refresh_entries,
  // reorder_list_piece)

  [[nodiscard]] bool rows_move() const { return row_rule.index() != 0; }

  // The renderer cannot move the menu's rows itself: a list of the display entries stands in.
  [[nodiscard]] bool list_form() const {
    return !tree_form() && rows_move() && reorder_level == core::SupportLevel::Emulated;
  }

  // The rows as a tree of sections that the user collapses and expands.
  [[nodiscard]] bool tree_form() const { return collapsed.has_value(); }

  // The display entries of the rows the search lets through; published only when they differ.
  void refresh_entries();

  [[nodiscard]] std::vector<NavRow<K>> display_now() const;

  // Why a drag of the entry at display position `from` to `to` is refused, in the rules' words;
  // none when it is let through. A reorder stays within its section over movable rows; a regroup
  // asks the regroup rules.
  [[nodiscard]] std::optional<std::string> drop_refusal(std::uint64_t from, std::uint64_t to) const;

  [[nodiscard]] bool drop_refused(std::uint64_t from, std::uint64_t to) const;

  // A drag let go over a refused place: the rules' text shows under the rows for a while.
  void show_refusal(std::uint64_t from, std::uint64_t to);

  void clear_refusal();

  // The refusal text under the rows, while there is one.
  [[nodiscard]] PiecePtr refusal_notice() const;

  // A drop the check let through: the application's handler changes its data, and the rows
  // follow. A header at either end, or a position beyond the entries, calls nothing.
  void drop(std::uint64_t from, std::uint64_t to);

  // The rules' answer to a move asked by display positions (the automation host's reorder): the
  // position the row lands at, or the rules' refusal text.
  [[nodiscard]] std::expected<std::uint64_t, std::string> reorder_by_rules(std::uint64_t from,
                                                                           std::uint64_t to);

  // The menu's own row moves (a renderer that moves rows natively): a move checks only its two
  // rows; a regroup names the moved row, the first row of the target section (none: row 0) and the
  // row it lands before (a position beyond the rows: the section's end).
  void on_menu_move(const core::EventPayload& payload);

  // The list's selected entry: the selected row's, except in the stack while its page is not
  // pushed.
  [[nodiscard]] std::optional<std::uint64_t> list_selected_hash();

  // A row the user chose in the list or the tree: its route is reported, then it is selected;
  // in the stack, the selected row whose page was popped is pushed again.
  void choose_row(const NavRow<K>& row);

  // The user picked the entry with this key hash: a row is selected (and its route reported); a
  // header changes nothing and the highlight goes back to the selected row.
  void on_list_selected(std::optional<std::uint64_t> hash);

  // One entry of the list or the tree: a header's title, or the row's content as the sidebar's
  // list or tree row factory makes it (icon, title, badge, trailing icon). A row carries the
  // element id "sidebar:" + its entry key and its context menu.
  static PiecePtr list_row(RowItem<NavRow<K>, std::string> row, bool tree_form);

  PiecePtr reorder_list_piece();

  // ---- detail.cpp: the detail column (build_detail_page)

  // The detail column's toolbars show while the column does.
  [[nodiscard]] core::toolbar::Visibility detail_guard() const;

  // The detail column follows the row applied: shown while `detail_for` accepts it.
  void detail_check(std::string_view key);

  // The description's detail title applies to `key`: a detail column is in force and
  // `detail_for` accepts the row.
  [[nodiscard]] bool detail_titled(std::string_view key) const;

  [[nodiscard]] std::string detail_title_now() const;

  // Whether `detail_for` accepts the selected row, or the first row when none is selected; true
  // without rows.
  [[nodiscard]] bool initial_detail_allowed() const;

  // The detail column's page, with its content built behind a barrier (navigation inside it
  // belongs to no row) in a toolbar scope of its own.
  void build_detail_page();

  // ---- toolbars.cpp: the toolbar scopes of the columns and pages (sidebar_toolbars)

  // `own` limited by the toolbar scope the piece was built in; none when neither says anything.
  [[nodiscard]] core::toolbar::Visibility within_outer(std::function<bool()> own) const;

  // The toolbars of a row's page show while that row is the selected one, and a gated row's
  // while its gate is open too.
  [[nodiscard]] core::toolbar::Visibility page_guard(const NavRowBinding<K>& row) const;

  // The sidebar column's toolbars: hidden while a row's page is pushed over the rows.
  [[nodiscard]] core::toolbar::Visibility sidebar_guard() const;

  // The sidebar column's toolbars: the sidebar toggle while the rows sit beside the pages, then
  // the description's, in order.
  void sidebar_toolbars();

  // ---- tree_sections.cpp: the tree of sections (sections_piece)

  // The header entry keys of the sections that are not collapsed.
  [[nodiscard]] reactive::KeySet expanded_now(const reactive::KeySet& collapsed_keys,
                                              const std::vector<NavRow<K>>& rows) const;

  // A header collapsed or expanded by the user: its section key goes into or out of the
  // collapsed set, then the description hears of it. Rows have no section to collapse.
  void toggle_section(const std::string& key, bool expanded);

  // Rows chosen in the tree: the first row among them in display order (headers choose nothing).
  void select_tree_keys(const std::vector<std::string>& keys);

  PiecePtr sections_piece();
};

}  // namespace lumo::pieces::nav_internal
