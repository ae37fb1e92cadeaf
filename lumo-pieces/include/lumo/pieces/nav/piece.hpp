#pragma once
// The sidebar navigation piece: an application's rows in a navigation menu beside (or instead of)
// the page of the selected row. The piece presents itself as a sidebar, a stack of pushed pages,
// or tabs (wide or medium), chosen from the description and the window's size class, and switches
// when the window crosses a class with the selection and the pushed page kept. The selection lives
// in the description's signal; routes reach the piece through the core navigation state, and the
// selected row is saved as the route under "lumo.nav." + the persistence key.
//
//   auto selection = reactive::Signal<std::string>::create("watchlist");
//   auto spec = NavSpec<std::string>::create(selection, NavPreference::Automatic)
//                   .title("Tickora")
//                   .row("watchlist", "Watchlist", [] { return watchlist_page(); })
//                   .row("manage", "Symbols", [] { return symbols_page(); })
//                   .search(query, "Search")      // optional: filters the menu's rows
//                   .with_menu_flag([=] { return on.get(); }, [=] { on.set(true); })  // optional
//                   .persist("main");
//   PiecePtr nav = nav_piece(std::move(spec));     // build it under the window's root
//
// Every page a row shows is built under an owner of its own and disposed, with its nodes, when the
// navigation leaves it; nothing built for a page outlives it.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/capability.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/pieces/nav/key.hpp"
#include "lumo/pieces/nav/model.hpp"
#include "lumo/pieces/nav/page_factories.hpp"
#include "lumo/pieces/nav/rules.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/pieces/toolbar.hpp"
#include "lumo/reactive/any_signal.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {

using core::NavPresentation;

// The presentation a description aims for when it leaves the choice to the window's size.
enum class NavPreference : std::uint8_t { Automatic = 0, Tabs = 1, Sidebar = 2 };

// The capability levels and size classes the presentation choice reads (a vertical class Unset:
// the window is not measured yet).
struct NavChoiceInputs {
  core::SupportLevel split = core::SupportLevel::Native;      // NavSplit
  core::SupportLevel tabs = core::SupportLevel::Native;       // NavTabs
  core::SupportLevel adaptive = core::SupportLevel::Native;   // NavTabsAdaptive
  core::SupportLevel represent = core::SupportLevel::Native;  // NavRepresent
  core::SizeClass vertical = core::SizeClass::Unset;
  core::SizeClass horizontal = core::SizeClass::Unset;
};

// The presentation in force for an explicit `requested` one, or for the automatic choice (none)
// with `preferred`.
[[nodiscard]] NavPresentation resolve_nav_presentation(std::optional<NavPresentation> requested,
                                                       NavPreference preferred,
                                                       const NavChoiceInputs& inputs);

// Rows that the user may drag to another section: `mobility` says how each row may move, and a
// drop the rules accept hands its plan to `on_regroup`.
template <class K>
struct RegroupHandlers {
  SharedFn<RowMobility(const K&)> mobility;
  SharedFn<void(RegroupPlan<K>)> on_regroup;
};

// How the user may move rows by dragging them: not at all, within their section, or across
// sections. The piece never moves a row itself; the handlers change the application's data and
// the rows follow it.
template <class K>
using NavRowRule = std::variant<std::monostate, ReorderHandlers<K>, RegroupHandlers<K>>;

// Where a navigation's search field sits: in the window's header bar where the renderer has a
// search field there, or above the rows.
enum class NavSearchPlacement : std::uint8_t { Automatic = 0, Toolbar = 1, Node = 2 };

// A navigation search's extras beside its query and placeholder.
struct NavSearchOptions {
  // The scopes' labels, read once when the piece is built and shown with the field (small dimmed
  // labels: before the header bar's field, or in a line below the field above the rows).
  std::vector<TextValue> scopes;
  // Suggestions for the query; read tracked, so they follow what they read as well. Above the
  // rows they are listed below the field, and picking one makes it the query and submits it.
  SharedFn<std::vector<std::string>(const std::string&)> suggestions;
  SharedFn<void(const std::string&)> on_submit;  // the field activated (Enter) with its text
  // A result count, shown with the field as the framework's "lumo_search_results" ("3 results")
  // and following every change of the signal.
  std::optional<reactive::AnySignal<std::uint64_t>> count;
  NavSearchPlacement placement = NavSearchPlacement::Automatic;
  // What shows with the field, wherever it sits: the scope labels, and the result count (each
  // only where there is one).
  bool show_scopes = true;
  bool show_count = true;
};

// The navigation menu's flag: fixed, or a closure read tracked (the menu sends it again whenever
// what the closure reads changes it).
using NavMenuFlag = std::variant<bool, SharedFn<bool()>>;

// The menu flag with what a menu flag request (event kind 47, `core::ev::MenuToggle`, on the
// "lumo.nav_menu" node) does while the flag reads false: `on_off` is called, then the flag is read
// again and sent to the menu. A request while it reads true sends it again and calls nothing.
struct NavMenuFlagPair {
  NavMenuFlag flag = false;
  SharedFn<void()> on_off;
};

// An application's description of a navigation piece; consumed whole when the piece is built.
template <class K>
struct NavSpec {
  static_assert(NavKey<K>);
  using Entry = std::variant<NavRowSpec<K>, NavGroup<K>>;

  reactive::Signal<K> selection;  // nothing selected: "" (or the absent id in the optional form)
  NavPreference preferred = NavPreference::Automatic;
  std::optional<NavPresentation> presentation;  // none: chosen by the window's size class
  TextValue nav_title;                          // read once when the piece is built
  std::vector<Entry> entries;
  SharedFn<PiecePtr()> header;  // above the rows in the sidebar column
  SharedFn<PiecePtr()> footer;  // below the rows in the sidebar column
  // Every event of the navigation node (a tab view's new-tab button among them) and of its
  // navigation menu ("lumo.nav_menu": row picks, menu flag requests, ...).
  SharedFn<void(const core::EventPayload&)> on_event;
  // The rows as a tab view with its own tab bar: a new-tab button at the bar's end when
  // `allow_new`, with `new_tab_text` as its tooltip.
  std::optional<core::TabConfig> tabs;
  // The title of a row's page while the detail column is in force and `detail_for` accepts the
  // row (the row's own title otherwise).
  std::optional<TextValue> detail_title;
  SharedFn<PiecePtr(const K&)> fallback_page;  // for a key without a page of its own
  // A selected key that names no row: its page stays when the rows change while this accepts it;
  // otherwise the page goes and the first row is selected (none in the stack presentation).
  SharedFn<bool(const K&)> known_key;
  std::optional<std::string> persist_key;  // saved route under "lumo.nav." + key
  bool routable = true;                    // registers a route handler
  // A search field (the header bar's "lumo::search", or above the rows); the menu lists the rows
  // whose title holds the query, compared without regard to case in any script.
  std::optional<reactive::Signal<std::string>> query;
  TextValue query_placeholder;
  NavSearchOptions search_options;
  // Rows the user may drag; the sidebar then lists them in "nav_reorder_list".
  NavRowRule<K> row_rule;
  // Gated rows: their pages are built only while the gate reads true. The rows `gated_rows`
  // accepts are gated (every row without it). While a gated row's page is open beside the rows,
  // the piece holds its node's back navigation, and a back closes the gate before it leaves the
  // row.
  std::optional<reactive::AnySignal<bool>> gate;
  SharedFn<bool(const K&)> gated_rows;
  // Per-row fractions (clamped to 0..1; not finite: none), shown as a progress bar at the end of
  // the row; read tracked, so the rows follow what it reads.
  SharedFn<std::vector<std::pair<K, std::optional<double>>>()> row_values;
  // The navigation menu's flag and its request handler (rows as "lumo.nav_menu" only: the list and
  // tree forms have no menu). The menu sends the flag as its one-byte props when the menu is
  // built and whenever it changes; the GTK renderer keeps it without showing anything.
  std::optional<NavMenuFlagPair> menu_flag;
  // Toolbars of the sidebar column, in order. With `sidebar_toggle` (and a description that does
  // not prefer tabs) a sidebar toggle comes first while the rows sit beside the pages.
  std::vector<ToolbarSource> toolbars;
  bool sidebar_toggle = true;
  // The detail column: built once between the rows and the pages while the rows sit beside the
  // pages, `detail_width` wide, and shown while `detail_for` accepts the selected row (every row
  // without it). Its toolbars show while the column does.
  SharedFn<PiecePtr()> detail;
  double detail_width = 300.0;
  SharedFn<bool(const K&)> detail_for;
  // Rows as a tree of sections ("nav_sections"): the header keys of the collapsed sections. A
  // section the user collapses or expands is written here, then `on_section_toggled` is told.
  std::optional<reactive::AnySignal<reactive::KeySet>> collapsed_sections;
  SharedFn<void(const std::string&, bool)> on_section_toggled;
  // The element id of each row's tab and menu row, what a person clicks to pick the row; a row
  // it answers "" for (or every row without it) carries "sidebar:" and its entry key.
  SharedFn<std::string(const K&)> element_ids;
  // The rows' pages in a padded frame: 20 points on the two sides the word names.
  PageInset page_inset = PageInset::None;

  [[nodiscard]] static NavSpec create(reactive::Signal<K> selection, NavPreference preferred) {
    NavSpec spec;
    spec.selection = selection;
    spec.preferred = preferred;
    return spec;
  }
  NavSpec title(TextValue text) && {
    nav_title = std::move(text);
    return std::move(*this);
  }
  NavSpec with_header(SharedFn<PiecePtr()> builder) && {
    header = std::move(builder);
    return std::move(*this);
  }
  NavSpec with_footer(SharedFn<PiecePtr()> builder) && {
    footer = std::move(builder);
    return std::move(*this);
  }
  NavSpec events(SharedFn<void(const core::EventPayload&)> handler) && {
    on_event = std::move(handler);
    return std::move(*this);
  }
  NavSpec tab_view(core::TabConfig config) && {
    tabs = std::move(config);
    return std::move(*this);
  }
  NavSpec with_detail_title(TextValue text) && {
    detail_title = std::move(text);
    return std::move(*this);
  }
  NavSpec row(K id, TextValue title, PageBuilder page) && {
    NavRowSpec<K> spec;
    spec.id = std::move(id);
    spec.title = std::move(title);
    spec.page = std::move(page);
    entries.emplace_back(std::move(spec));
    return std::move(*this);
  }
  NavSpec push(NavRowSpec<K> spec) && {
    entries.emplace_back(std::move(spec));
    return std::move(*this);
  }
  NavSpec group(typename NavGroup<K>::Source source) && {
    entries.emplace_back(NavGroup<K>{std::move(source)});
    return std::move(*this);
  }
  NavSpec with_fallback_page(SharedFn<PiecePtr(const K&)> builder) && {
    fallback_page = std::move(builder);
    return std::move(*this);
  }
  NavSpec known(SharedFn<bool(const K&)> accepts) && {
    known_key = std::move(accepts);
    return std::move(*this);
  }
  NavSpec persist(std::string key) && {
    persist_key = std::move(key);
    return std::move(*this);
  }
  NavSpec search(reactive::Signal<std::string> text, TextValue placeholder,
                 NavSearchOptions options = {}) && {
    query = text;
    query_placeholder = std::move(placeholder);
    search_options = std::move(options);
    return std::move(*this);
  }
  NavSpec reorder(ReorderHandlers<K> handlers) && {
    row_rule = std::move(handlers);
    return std::move(*this);
  }
  NavSpec regroup(RegroupHandlers<K> handlers) && {
    row_rule = std::move(handlers);
    return std::move(*this);
  }
  NavSpec gated(reactive::AnySignal<bool> open, SharedFn<bool(const K&)> rows = {}) && {
    gate = open;
    gated_rows = std::move(rows);
    return std::move(*this);
  }
  NavSpec values(SharedFn<std::vector<std::pair<K, std::optional<double>>>()> source) && {
    row_values = std::move(source);
    return std::move(*this);
  }
  NavSpec with_menu_flag(bool fixed, SharedFn<void()> on_off) && {
    menu_flag = NavMenuFlagPair{.flag = fixed, .on_off = std::move(on_off)};
    return std::move(*this);
  }
  // A flag read from a closure (a lambda, or a SharedFn<bool()>).
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, bool> && std::is_invocable_r_v<bool, F&>)
  NavSpec with_menu_flag(F&& flag, SharedFn<void()> on_off) && {
    menu_flag = NavMenuFlagPair{.flag = SharedFn<bool()>(std::forward<F>(flag)),
                                .on_off = std::move(on_off)};
    return std::move(*this);
  }
  NavSpec toolbar(ToolbarSource source) && {
    toolbars.push_back(std::move(source));
    return std::move(*this);
  }
  NavSpec without_sidebar_toggle() && {
    sidebar_toggle = false;
    return std::move(*this);
  }
  NavSpec with_detail(SharedFn<PiecePtr()> builder, double width = 300.0,
                      SharedFn<bool(const K&)> rows = {}) && {
    detail = std::move(builder);
    detail_width = width;
    detail_for = std::move(rows);
    return std::move(*this);
  }
  NavSpec sections(reactive::AnySignal<reactive::KeySet> collapsed,
                   SharedFn<void(const std::string&, bool)> on_toggled = {}) && {
    collapsed_sections = collapsed;
    on_section_toggled = std::move(on_toggled);
    return std::move(*this);
  }
  NavSpec row_element_ids(SharedFn<std::string(const K&)> ids) && {
    element_ids = std::move(ids);
    return std::move(*this);
  }
  NavSpec padded_pages(PageInset sides) && {
    page_inset = sides;
    return std::move(*this);
  }
  NavSpec present(NavPresentation value) && {
    presentation = value;
    return std::move(*this);
  }
};

// A row with an id and a title and nothing else; set its icon, badge, section and page directly.
template <class K>
[[nodiscard]] NavRowSpec<K> nav_row(K id, TextValue title) {
  NavRowSpec<K> row;
  row.id = std::move(id);
  row.title = std::move(title);
  return row;
}

// The navigation piece of a description: one "lumo.nav" node (with its pages) that fills the
// space it is given.
template <class K>
[[nodiscard]] PiecePtr nav_piece(NavSpec<K> spec);

// Counters of one thread's navigation pieces, for tests and benchmarks.
struct NavCounters {
  std::uint64_t pages_built = 0;     // page bodies built
  std::uint64_t pages_disposed = 0;  // page bodies torn down
  std::uint64_t hosts_built = 0;     // "lumo.nav" nodes built (one more per presentation switch)
  NavPresentation last_host = NavPresentation::Sidebar;  // the presentation of the last one
};
[[nodiscard]] NavCounters& nav_counters();

extern template PiecePtr nav_piece<std::string>(NavSpec<std::string>);
extern template PiecePtr nav_piece<RowKey>(NavSpec<RowKey>);

}  // namespace lumo::pieces
