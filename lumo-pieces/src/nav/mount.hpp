#pragma once
// NavMount, what the sidebar navigation piece keeps while it is mounted: the description it was
// given, the nodes, owners and page bodies it made, and what it has chosen and shown so far. The
// piece (piece.cpp) builds one per mount and tears it down with its owner. The mount holds state
// only; each concern is a file of its own entered through the few free functions declared for it
// at the end of this header (a namespace per concern), with its helpers private to its file.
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
#include <optional>
#include <ranges>
#include <unordered_map>

#include "lumo/base/log.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/capability.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout.hpp"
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
  // The size the host last gave a content page of the sidebar. The next one starts at it, so that
  // its content is first laid out (and its charts drawn) at the size it is shown at, not at its
  // own minimum before the host's size arrives.
  std::shared_ptr<std::optional<core::Size>> content_size =
      std::make_shared<std::optional<core::Size>>();
  std::string gate_popped;  // Stack: the gated row whose page the closing gate took off
  bool warned_unknown = false;
  bool provisional = false;  // the host was chosen before the window was measured
  // The detail column of the host: whether `detail_for` accepted the row applied last.
  bool detail_allowed = true;
  bool held = false;                     // this piece holds one hold on `scope`
  std::optional<std::int64_t> menu_row;  // the menu's selected row as last told
  std::uint64_t refusal_generation = 0;  // each refusal shown takes the next generation

  // ---- queries over the state, read by every concern

  [[nodiscard]] std::optional<std::size_t> index_of(std::string_view key) const {
    for (std::size_t i = 0; i < columns.ids.size(); ++i) {
      if (key_text(columns.ids[i]) == key) return i;
    }
    return std::nullopt;
  }

  [[nodiscard]] std::string selected_key() const {
    return std::string(key_text(selection.get_untracked()));
  }

  // The row with this key, else the key itself as an id.
  [[nodiscard]] K id_of(std::string_view key) const {
    if (auto i = index_of(key)) return columns.ids[*i];
    if constexpr (std::is_same_v<K, RowKey>) {
      return key.empty() ? RowKey{} : RowKey{std::string(key)};
    } else {
      return std::string(key);
    }
  }

  [[nodiscard]] bool rows_move() const { return row_rule.index() != 0; }

  // The renderer cannot move the menu's rows itself: a list of the display entries stands in.
  [[nodiscard]] bool list_form() const {
    return !tree_form() && rows_move() && reorder_level == core::SupportLevel::Emulated;
  }

  // The rows as a tree of sections that the user collapses and expands.
  [[nodiscard]] bool tree_form() const { return collapsed.has_value(); }

  // The display entries the list or the tree shows now (none in the menu's form).
  [[nodiscard]] std::vector<NavRow<K>> display_now() const {
    return entries ? entries->get_untracked() : std::vector<NavRow<K>>{};
  }
};

// The concerns, one file each, entered through the functions declared below. Each is compiled
// for the two key types the piece is built with; what a concern does inside stays in its file.

// ---- piece.cpp: the description taken in, the rows, the selection, events and routes

// An event of the navigation node: a tab picked, a back from the stack, the search above the
// rows set or submitted from outside.
template <class K>
void on_nav_event(NavMount<K>& m, const core::EventPayload& payload);

// ---- presentation.cpp: the host of each presentation and the switch between them
namespace nav_presentation {

// The navigation node with the chrome of the presentation in force and the pages it shows.
template <class K>
void build_host(NavMount<K>& m);

// Another presentation: the node is told, the chrome is made again, and the pages are kept as
// far as the new presentation shows them; then the selection is repaired.
template <class K>
void switch_to(NavMount<K>& m, NavPresentation next);

// The rows changed (`same_rows`: only their look): the tabs take the new titles, and pages and
// parts for the rows that came or went.
template <class K>
void rows_changed(NavMount<K>& m, bool same_rows);

template <class K>
void tear_down_host(NavMount<K>& m);

}  // namespace nav_presentation

// ---- menu.cpp: the menu of the rows and the parts a person clicks to pick a row
namespace nav_menu {

// The "lumo.nav_menu" node of the sidebar column, with a part per row it shows, the menu flag and
// its events.
template <class K>
PiecePtr piece(NavMount<K>& m);

// The rows changed: the menu rewrites the rows in `changed` (all of them without), and its parts
// follow the rows it shows.
template <class K>
void show_rows(NavMount<K>& m, std::optional<std::vector<std::uint32_t>> changed);

// New fractions: the menu rewrites the rows whose fraction changed.
template <class K>
void on_values(NavMount<K>& m, std::unordered_map<std::string, double> now);

// The menu (and the list or the tree standing in for it) shows the selected row, none in the stack
// while no page is pushed.
template <class K>
void show_selection(NavMount<K>& m);

// One part per tab, on the navigation node (Tabs, TabsMedium).
template <class K>
void make_tab_parts(NavMount<K>& m);

// The parts of the tabs and of the menu's rows go.
template <class K>
void drop_parts(NavMount<K>& m);

}  // namespace nav_menu

// ---- pages.cpp: the page bodies in owners of their own, the gate, the selected row shown. The
// other concerns place their own pages through it (the sidebar column, the detail column), so it
// has more entries than the rest: the page nodes, the row on view, the gate, and the tabs' pages,
// the pages carried over a switch and those torn down with the host.
namespace nav_pages {

// The page nodes.

// A page node under the navigation node, at `position` among its entries (0: none), laid out as
// a root of its own at the size its host reports.
template <class K>
NodeId make_page(NavMount<K>& m, std::string page_title, core::NavPageRole role,
                 std::uint64_t position);

template <class K>
void drop_page(NavMount<K>& m, NodeId page);

// The row on view.

// What the piece knows of the row `key` when it builds its page on `page` (none: for the
// row's facts alone): the node's scope, the pages, the row's title, its gate, the padded sides
// of its page, its toolbar scope and the pane beside it.
template <class K>
[[nodiscard]] NavRowBinding<K> row_binding(NavMount<K>& m, const std::string& key, NodeId page);

// Shows the page of `key` as the presentation in force does.
template <class K>
void show(NavMount<K>& m, const std::string& key);

// Pushes the page of `key` over the rows (Stack).
template <class K>
void push_content(NavMount<K>& m, const std::string& key);

// Removes the pushed page; `popped`: the view has already popped it.
template <class K>
void pop_content(NavMount<K>& m, bool popped = false);

// A pushed page's title follows its row's: a computed title may change after the push.
template <class K>
void retitle_pushed(NavMount<K>& m);

// The gate.

// The gate opened or closed: the gated pages on view are built, or emptied, again.
template <class K>
void on_gate(NavMount<K>& m);

// One hold on the node while a gated row's page is open beside the rows.
template <class K>
void update_hold(NavMount<K>& m);

// The tabs, a switch and the host's end.

// A page for every row, in row order: the pages of rows that have one stay (`extra`, the page
// on view before, among them), the others are built, and pages of keys that name no row go.
// The navigation node is told the pages' new order when it changed.
template <class K>
void keep_tab_pages(NavMount<K>& m, std::optional<PageBody> extra);

// The presentation goes from `old` to `next`. Before the node is told: leaving the tabs keeps
// only the page on view, entering them places it among the rows. After the new chrome: the
// pages take the new presentation's form (`unseen`: the old host showed nothing yet), a
// presentation that shows a row's page without one picks the first row, and the menu follows.
template <class K>
void before_switch(NavMount<K>& m, NavPresentation old, NavPresentation next);
template <class K>
void after_switch(NavMount<K>& m, NavPresentation old, NavPresentation next, bool unseen);

// Every page body is disposed, before the host's nodes go.
template <class K>
void dispose_bodies(NavMount<K>& m);

}  // namespace nav_pages

// ---- search.cpp: the search above the rows or in the header bar
namespace nav_search {

// The rows whose title holds the query, compared after Unicode case folding; all rows for an
// empty query.
template <class K>
void filter_rows(NavMount<K>& m);

// The field above the rows with the line of its scopes and result count and its suggestions,
// added to the sidebar column's `children`; nothing while the search is in the header bar.
template <class K>
void above_rows(const NavMount<K>& m, std::vector<PiecePtr>& children);

// The search as the header bar's field "lumo::search", in the toolbar scope open now and for
// the life of the current owner.
template <class K>
void toolbar_field(const NavMount<K>& m);

}  // namespace nav_search

// ---- entries.cpp: the display entries the list and the tree of sections show
namespace nav_entries {

// The display entries of the rows the search lets through; published only when they differ.
template <class K>
void refresh(NavMount<K>& m);

// One entry of the list or the tree: a header's title, or the row's content as the sidebar's
// list or tree row factory makes it (icon, title, badge, trailing icon). A row carries the
// element id "sidebar:" + its entry key and its context menu.
template <class K>
[[nodiscard]] PiecePtr row_piece(RowItem<NavRow<K>, std::string> row, bool tree_form);

// A row the user chose in the list or the tree: its route is reported, then it is selected;
// in the stack, the selected row whose page was popped is pushed again.
template <class K>
void choose(NavMount<K>& m, const NavRow<K>& row);

}  // namespace nav_entries

// ---- reorder.cpp: rows that move and the notice of a refused drop
namespace nav_reorder {

// The list standing in for the menu whose rows the renderer cannot move, and the notice of a
// refused drop below it, added to the sidebar column's `children`.
template <class K>
void list_pieces(NavMount<K>& m, std::vector<PiecePtr>& children);

// The menu moves its rows itself: the automation's reorder of it and the menu's own moves go
// through the rules.
template <class K>
void attach_to_menu(NavMount<K>& m);

}  // namespace nav_reorder

// ---- detail.cpp: the detail column and the pane beside a page
namespace nav_detail {

// The host's detail column, in `props`: its width and whether it shows for the row selected.
template <class K>
void host_props(NavMount<K>& m, core::NavProps& props);

// The detail column's page, with its content built behind a barrier (navigation inside it
// belongs to no row) in a toolbar scope of its own. `again`: a node made for another presentation
// hears whether the column shows now.
template <class K>
void build_page(NavMount<K>& m, bool again);

// The detail column follows the row applied: shown while `detail_for` accepts it.
template <class K>
void follow(NavMount<K>& m, std::string_view key);

// The description's detail title, where it applies to `key`: a detail column is in force and
// `detail_for` accepts the row.
template <class K>
[[nodiscard]] std::optional<std::string> title_for(const NavMount<K>& m, std::string_view key);

// The detail beside a row's page, where the host shows no detail column of its own and the
// layout has room: for the rows `detail_for` accepts.
template <class K>
[[nodiscard]] bool pane_beside(const NavMount<K>& m, std::string_view key);

}  // namespace nav_detail

// ---- toolbars.cpp: the toolbar scopes of the columns and pages
namespace nav_toolbars {

// The sidebar column's toolbars on `node` (the sidebar toggle while the rows sit beside the
// pages, then the description's, in order), with what `inside` builds in the same scope. Hidden
// while a row's page is pushed over the rows.
template <class K>
void sidebar_scope(const NavMount<K>& m, NodeId node, const std::function<void()>& inside);

// The toolbars of a row's page show while that row is the selected one, and a gated row's
// while its gate is open too.
template <class K>
[[nodiscard]] core::toolbar::Visibility page_visibility(const NavMount<K>& m,
                                                        const NavRowBinding<K>& row);

// The detail column's toolbars show while the column does.
template <class K>
[[nodiscard]] core::toolbar::Visibility detail_visibility(const NavMount<K>& m);

}  // namespace nav_toolbars

// ---- tree_sections.cpp: the tree of sections
namespace nav_sections {

// The tree's expanded headers, following the collapsed set and the headers on view.
template <class K>
void mount(NavMount<K>& m);

// The tree of the display entries for the sidebar column.
template <class K>
[[nodiscard]] PiecePtr piece(NavMount<K>& m);

}  // namespace nav_sections

}  // namespace lumo::pieces::nav_internal
