// The sidebar navigation piece: the mount, the host of each presentation, page bodies in scopes
// of their own, the selection, routes and the saved route.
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
#include "lumo/pieces/nav/piece.hpp"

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
#include "lumo/pieces/nav/state.hpp"
#include "lumo/pieces/nav_row_factories.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/posters.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {

namespace {

constexpr std::string_view kNavTarget = "lumo_pieces::nav";
// How long a refused drop's reason stays under the rows, unless the next drag clears it first.
constexpr std::uint32_t kRefusalShownMs = 6000;

std::uint8_t level_of(core::Cap id) {
  return static_cast<std::uint8_t>(core::tree::capability(id));
}

// The menu flag's value: the fixed one, or the closure's answer (tracked where the caller tracks).
bool read_menu_flag(const NavMenuFlag& flag) {
  if (const auto* fixed = std::get_if<bool>(&flag)) return *fixed;
  return std::get<SharedFn<bool()>>(flag)();
}

// The menu flag as the menu node's one-byte props.
core::NavMenuChange menu_flag_props(bool on) {
  return core::NavMenuChange{core::NavMenuChange::Flag{on}};
}

// A search's result count as shown with its field: "3 results" in the current language.
std::string search_count_text(std::uint64_t count) {
  return l10n::tr(l10n::key::lumo_search_results, {{"count", static_cast<double>(count)}});
}

}  // namespace

NavCounters& nav_counters() {
  thread_local NavCounters counters;
  return counters;
}

NavPresentation resolve_nav_presentation(std::optional<NavPresentation> requested,
                                         NavPreference preferred, const NavChoiceInputs& in) {
  using P = NavPresentation;
  const P fallback = in.split != 0 ? P::Stack : P::Sidebar;
  if (requested) {
    switch (*requested) {
      case P::Sidebar: return in.split == 0 ? P::Sidebar : P::Stack;
      case P::Stack: return P::Stack;
      case P::Tabs: return in.tabs != 2 ? P::Tabs : fallback;
      case P::TabsMedium: return in.tabs != 2 ? P::TabsMedium : fallback;
    }
    return fallback;
  }
  NavPreference p = preferred;
  if (p == NavPreference::Automatic && in.tabs == 2) p = NavPreference::Sidebar;
  const bool measured = in.vertical != 255;
  P result = P::Sidebar;
  if (p == NavPreference::Tabs) {
    result = P::Tabs;
  } else if (p == NavPreference::Sidebar) {
    if (in.split != 0) {
      result = P::Stack;
    } else {
      result = measured && in.represent <= 1 && in.horizontal == 0 ? P::Stack : P::Sidebar;
    }
  } else {
    const P t = in.adaptive == 2 ? P::Stack : P::Tabs;
    if (in.represent == 2) {
      result = in.split == 0 ? P::Sidebar : t;
    } else if (in.split != 0) {
      result = t;
    } else if (!measured) {
      result = P::Sidebar;
    } else if (in.horizontal == 0) {
      result = t;
    } else if (in.horizontal == 1) {
      result = P::TabsMedium;
    } else {
      result = P::Sidebar;
    }
  }
  if (in.represent == 1 && in.adaptive != 2 && in.tabs != 2 && p != NavPreference::Sidebar) {
    result = P::Tabs;
  }
  return result;
}

namespace {

// One page body: the page node it lives in, the owner everything built for it belongs to, and
// the row key it shows.
struct PageBody {
  std::string key;
  NodeId page;
  reactive::OwnerKey owner;
  bool closed = false;  // a gated row's body, built while its gate was closed: nothing in it
};

// The navigation node takes the room it is offered, whatever its widget would like: its width
// chooses the presentation, so the presentation's widgets must not choose its width. Its pages are
// layout roots of their own, placed where the host puts them.
class NavHostLayout final : public core::Layout {
 public:
  core::Size measure(core::LayoutProxy&, const std::vector<NodeId>&,
                     core::Proposal proposal) override {
    return {proposal.width.value_or(0), proposal.height.value_or(0)};
  }
  void place(core::LayoutProxy&, const std::vector<NodeId>&, core::Rect) override {}
};

// Takes the length a proposal offers and, where it offers none, the children's own; gives every
// child the whole node. A short list of rows thus still fills the column below its header.
class FillOfferLayout final : public core::Layout {
 public:
  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override {
    core::Size own;
    if (!proposal.width || !proposal.height) {
      for (NodeId child : children) {
        const core::Size size = ctx.measure_child(child, proposal);
        own.width = std::max(own.width, size.width);
        own.height = std::max(own.height, size.height);
      }
    }
    return {proposal.width.value_or(own.width), proposal.height.value_or(own.height)};
  }
  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override {
    for (NodeId child : children) {
      ctx.place_child(child, core::Rect{0, 0, bounds.width, bounds.height});
    }
  }
};

// Measures as the proposal and gives every child the whole node: the piece fills what it gets.
NodeId mount_fill(NodeId parent) {
  core::LayoutHints hints;
  hints.fill_width = true;
  hints.fill_height = true;
  return mount_child(parent, "lumo.layout", {}, std::make_shared<core::FillAllLayout>(), hints);
}

template <class K>
struct NavMount : std::enable_shared_from_this<NavMount<K>> {
  // From the description.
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
  NavChoiceInputs levels;
  NavRowRule<K> row_rule;
  std::optional<reactive::AnySignal<bool>> gate;
  SharedFn<bool(const K&)> gated_rows;
  SharedFn<std::string(const K&)> element_ids;     // a row's own element id; "" for the default
  std::unordered_map<std::string, double> values;  // the rows' fractions, by key text
  std::uint8_t reorder_level = 2;       // NavReorder: 0 the menu moves rows, 1 a list stands in
  std::vector<ToolbarSource> toolbars;  // of the sidebar column
  bool sidebar_toggle = true;
  std::uint8_t toolbar_level = 0;  // Toolbar: 2 when the renderer has no toolbar
  // The detail column, with the rows beside the pages: built once per host, shown while
  // `detail_for` accepts the selected row.
  SharedFn<PiecePtr()> detail;
  double detail_width = 300.0;
  SharedFn<bool(const K&)> detail_for;
  bool detail_capable = false;             // a detail builder and a renderer with a content list
  PageInset page_inset = PageInset::None;  // the rows' pages' padded sides
  // The tree of sections: the collapsed section keys, and the header entry keys shown expanded.
  std::optional<reactive::AnySignal<reactive::KeySet>> collapsed;
  SharedFn<void(const std::string&, bool)> on_section_toggled;
  std::optional<reactive::Signal<reactive::KeySet>> expanded_headers;

  // The piece.
  NodeId outer;
  reactive::OwnerKey owner;
  NavColumns<K> columns;  // as last shown
  // The search: its query, the query the menu shows, and the rows it lets through (indices into
  // `columns`, in order); every row without a search.
  std::optional<reactive::Signal<std::string>> query;
  TextValue query_placeholder;
  NavSearchOptions search_options;
  std::vector<std::string> search_scopes;  // the scope labels as read when the piece was built
  bool search_in_toolbar = false;          // the field is the header bar's "lumo::search"
  std::string query_shown;
  std::vector<std::size_t> menu_rows;
  NavPresentation presentation = NavPresentation::Sidebar;
  bool content_pushed = false;  // Stack: the selected row's page is pushed
  std::string content_title;    // the title the content page (Sidebar) or pushed page shows
  std::string gate_popped;      // Stack: the gated row whose page the closing gate took off
  bool warned_unknown = false;
  bool provisional = false;  // the host was chosen before the window was measured
  // Toolbars: the scope around the piece when it was built (its predicate limits every scope the
  // piece opens), the window, and whether a row's page is pushed over the rows (Stack).
  core::toolbar::Visibility outer_active;
  NodeId window;
  std::optional<reactive::Signal<bool>> pushed;
  // The detail column of the host: whether `detail_for` accepted the row applied last, and the
  // same as a signal, read by the column's toolbar scope.
  bool detail_allowed = true;
  std::optional<reactive::Signal<bool>> detail_shown;
  NodeId detail_page;

  // The host: its owner lives with the piece; the chrome's is made again for every presentation.
  std::optional<reactive::OwnerKey> host_owner;
  std::optional<reactive::OwnerKey> chrome_owner;
  NodeId menu_page;
  NodeId nav;
  std::shared_ptr<NavScope> scope;  // the host node's scope, open while its pages build
  bool held = false;                // this piece holds one hold on `scope`
  NodeId menu;
  std::optional<std::int64_t> menu_row;  // the menu's selected row as last told
  std::vector<NodeId> page_nodes;        // every page node of the host, each a layout root
  std::optional<PageBody> content;       // Sidebar: the selected row's body; Stack: the pushed page
  std::vector<PageBody> tabs;            // Tabs: one body per row, in row order
  // What a person clicks to pick a row, each a part node with the row's element id: the tabs'
  // buttons (Tabs) and the menu's rows, with the ids the menu's parts carry.
  std::vector<NodeId> tab_parts;
  std::vector<NodeId> row_parts;
  std::vector<std::string> row_part_ids;
  // The list form of rows that move: the display entries it shows, and a pulse that makes its
  // selection be shown again.
  std::optional<reactive::Signal<std::vector<NavRow<K>>>> entries;
  std::optional<reactive::Signal<std::uint64_t>> list_pulse;
  std::optional<reactive::Signal<std::uint64_t>> list_refresh;  // rebinds the list's rows
  NodeId reorder_list;
  // Why the list's last drop was refused, shown under the rows until the next drag or for a few
  // seconds (empty: nothing to say); each refusal shown takes the next generation.
  std::optional<reactive::Signal<std::string>> refusal;
  std::uint64_t refusal_generation = 0;

  // ---- rows -----------------------------------------------------------------------------------

  [[nodiscard]] std::optional<std::size_t> index_of(std::string_view key) const {
    for (std::size_t i = 0; i < columns.ids.size(); ++i) {
      if (key_text(columns.ids[i]) == key) return i;
    }
    return std::nullopt;
  }
  [[nodiscard]] std::string selected_key() const {
    return std::string(key_text(selection.get_untracked()));
  }
  [[nodiscard]] K id_of(std::string_view key) const {
    if (auto i = index_of(key)) return columns.ids[*i];
    if constexpr (std::is_same_v<K, RowKey>) {
      return key.empty() ? RowKey{} : RowKey{std::string(key)};
    } else {
      return std::string(key);
    }
  }
  // Whether a key can show a page: a row's, or one the fallback builds.
  [[nodiscard]] bool shows(std::string_view key) const {
    return index_of(key).has_value() || (!key.empty() && static_cast<bool>(pages.fallback));
  }

  [[nodiscard]] core::NavMenuProps menu_props(std::optional<std::vector<std::uint32_t>> changed) {
    core::NavMenuProps props;
    props.selected = menu_position(selected_key());
    if (presentation == NavPresentation::Stack && !content) props.selected.reset();
    menu_row = props.selected;
    for (std::size_t i : menu_rows) {
      props.rows.push_back(core::NavMenuRow{.title = columns.titles[i],
                                            .icon = columns.icons[i],
                                            .detail = std::nullopt,
                                            .trailing = columns.badges[i],
                                            .menu = columns.menus[i],
                                            .progress = value_of(i)});
      props.sections.push_back(columns.section_titles[i]);
    }
    props.changed = std::move(changed);
    return props;
  }

  [[nodiscard]] std::optional<double> value_of(std::size_t row) const {
    auto it = values.find(std::string(key_text(columns.ids[row])));
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }

  // New fractions: the menu rewrites the rows whose fraction changed.
  void on_values(std::unordered_map<std::string, double> now) {
    std::vector<std::uint32_t> changed;
    for (std::size_t j = 0; j < menu_rows.size(); ++j) {
      const std::string key(key_text(columns.ids[menu_rows[j]]));
      auto a = values.find(key);
      auto b = now.find(key);
      const bool same =
          (a == values.end()) == (b == now.end()) && (a == values.end() || a->second == b->second);
      if (!same) changed.push_back(static_cast<std::uint32_t>(j));
    }
    values = std::move(now);
    if (changed.empty() || menu.is_null() || !core::tree::contains(menu)) return;
    core::tree::set_props_and_flush(menu, menu_props(std::move(changed)), false);
  }

  // The menu's position of the row with this key, when the search lets it through.
  [[nodiscard]] std::optional<std::int64_t> menu_position(std::string_view key) const {
    const std::optional<std::size_t> i = index_of(key);
    if (!i) return std::nullopt;
    auto it = std::ranges::find(menu_rows, *i);
    if (it == menu_rows.end()) return std::nullopt;
    return static_cast<std::int64_t>(it - menu_rows.begin());
  }

  // The rows whose title holds the query, compared after Unicode case folding; all rows for an
  // empty query.
  void filter_rows() {
    menu_rows.clear();
    const std::string needle = l10n::fold_case(query_shown);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (needle.empty() || l10n::fold_case(columns.titles[i]).find(needle) != std::string::npos) {
        menu_rows.push_back(i);
      }
    }
  }

  [[nodiscard]] core::NavCommand titles_command() const {
    core::NavCommand::Titles titles;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      titles.ids.emplace_back(key_text(columns.ids[i]));
      titles.titles.push_back(columns.titles[i]);
      titles.icons.push_back(columns.icons[i]);
    }
    return core::NavCommand{std::move(titles)};
  }

  // ---- parts ----------------------------------------------------------------------------------

  // The element id of a row's tab and menu row: the description's, else "sidebar:" and the row's
  // entry key, the id the list form's rows carry.
  [[nodiscard]] std::string element_id_of(const K& id) const {
    if (element_ids) {
      std::string own = element_ids(id);
      if (!own.empty()) return own;
    }
    return sidebar_row_id(std::string("item:") + std::string(key_text(id))).text;
  }

  // A node standing for the tab button or menu row at `index` of `host`'s widget: it carries the
  // element id, is a layout root at the size the host reports for that widget, and a tap or
  // press on it picks the row as a click on the widget does. Removed with the host.
  NodeId make_part(NodeId host, std::size_t index, const std::string& id,
                   std::function<void()> pick) {
    const NodeId part =
        core::tree::create_node("lumo.nav_part", core::NavPagePosition{index},
                                std::make_shared<core::FillAllLayout>(), core::LayoutHints{}, true);
    core::tree::add_root(part);
    // The part is no child of the host node (whose children are its pages): it is told the
    // host's widget instead, without keeping it alive.
    if (std::optional<core::WidgetRef> widget = core::tree::native_widget(host)) {
      core::tree::set_props_and_flush(part, std::weak_ptr<core::NativeWidget>(*widget), false);
    }
    core::tree::set_element_id(part, id);
    core::on_event(part, [part, pick = std::move(pick)](const core::EventPayload& payload) {
      if (const auto* e = payload.get_if<core::ev::Resized>()) {
        core::tree::set_window_root_size_and_relayout(part, e->width, e->height);
        core::run_pending_flush();
      } else if (payload.get_if<core::ev::Clicked>() != nullptr ||
                 payload.get_if<core::ev::TappedAt>() != nullptr) {
        pick();
      }
    });
    core::run_pending_flush();
    return part;
  }

  static void drop_parts(std::vector<NodeId>& parts) {
    for (NodeId part : parts) {
      if (core::tree::contains(part)) core::tree::remove_root_and_node(part);
    }
    parts.clear();
    core::run_pending_flush();
  }

  // One part per row the menu shows, made again when the rows or their ids change.
  void sync_row_parts() {
    if (menu.is_null() || !core::tree::contains(menu) || !host_owner) return;
    std::vector<std::string> ids;
    for (std::size_t i : menu_rows) ids.push_back(element_id_of(columns.ids[i]));
    if (ids == row_part_ids && row_parts.size() == ids.size()) return;
    drop_parts(row_parts);
    std::weak_ptr<NavMount> weak = this->weak_from_this();
    reactive::with_owner(*host_owner, [&] {
      for (std::size_t j = 0; j < ids.size(); ++j) {
        row_parts.push_back(make_part(menu, j, ids[j], [weak, j] {
          if (auto m = weak.lock()) m->on_menu_selected(static_cast<std::int64_t>(j));
        }));
      }
    });
    row_part_ids = std::move(ids);
  }

  // A tab picked by a tap on its part: as a click on the tab.
  void pick_tab(std::size_t index) {
    if (index >= columns.size()) return;
    const K id = columns.ids[index];
    if (key_text(id) != selected_key()) selection.set(id);
  }

  // ---- pages ----------------------------------------------------------------------------------

  // A page node under the navigation node, at `position` among its entries (0: none), laid out as
  // a root of its own at the size its host reports.
  NodeId make_page(std::string page_title, core::NavPageRole role, std::uint64_t position) {
    NodeId page = core::tree::create_node(
        "lumo.nav_page", core::NavPageProps{.title = std::move(page_title), .role = role},
        std::make_shared<core::FillAllLayout>(), core::LayoutHints{}, true);
    if (position != 0) {
      core::tree::set_props_and_flush(page, core::NavPagePosition{position}, false);
    }
    core::tree::append_child(nav, page);
    core::tree::add_root(page);
    core::on_event(page, [page](const core::EventPayload& payload) {
      if (const auto* e = payload.get_if<core::ev::Resized>()) {
        core::tree::set_window_root_size_and_relayout(page, e->width, e->height);
        core::run_pending_flush();
      }
    });
    page_nodes.push_back(page);
    core::run_pending_flush();
    return page;
  }

  void drop_page(NodeId page) {
    std::erase(page_nodes, page);
    if (core::tree::contains(page)) core::tree::remove_root_and_node(page);
    core::run_pending_flush();
  }

  // ---- toolbar scopes ---------------------------------------------------------------------------

  // `own` limited by the toolbar scope the piece was built in; none when neither says anything.
  [[nodiscard]] core::toolbar::Visibility within_outer(std::function<bool()> own) const {
    if (!own && !outer_active) return nullptr;
    return std::make_shared<const std::function<bool()>>(
        [outer = outer_active, own = std::move(own)] {
          if (outer && !(*outer)()) return false;
          return !own || own();
        });
  }

  // The toolbars of a row's page show while that row is the selected one, and a gated row's
  // while its gate is open too.
  [[nodiscard]] core::toolbar::Visibility page_guard(const NavRowBinding<K>& row) const {
    return within_outer(
        [selection = selection, key = row.row_id, open = nav_page_predicate({row.content_shown})] {
          return key_text(selection.get()) == key && (*open)();
        });
  }

  // The sidebar column's toolbars: hidden while a row's page is pushed over the rows.
  [[nodiscard]] core::toolbar::Visibility sidebar_guard() const {
    if (presentation != NavPresentation::Stack) return within_outer(nullptr);
    return within_outer([pushed = *pushed] { return !pushed.get(); });
  }

  // The detail column's toolbars show while the column does.
  [[nodiscard]] core::toolbar::Visibility detail_guard() const {
    return within_outer([shown = *detail_shown] { return shown.get(); });
  }

  // Whether the layout leaves room beside a page: always beside the rows, never in the stack,
  // and in tabs once the window is measured at least 600 wide.
  [[nodiscard]] bool wide_layout() const {
    switch (presentation) {
      case NavPresentation::Sidebar: return true;
      case NavPresentation::Stack: return false;
      case NavPresentation::Tabs:
      case NavPresentation::TabsMedium: {
        const core::SizeClasses classes =
            reactive::untrack([] { return core::ambient::read_current(); });
        return classes.first != core::SizeClass::Unset &&
               static_cast<std::uint8_t>(classes.second) != 0;
      }
    }
    return false;
  }

  // The detail beside a row's page, where the host shows no detail column of its own and the
  // layout has room: for the rows `detail_for` accepts.
  [[nodiscard]] bool pane_beside(std::string_view key) const {
    if (!detail || (detail_capable && presentation == NavPresentation::Sidebar)) return false;
    if (!index_of(key) || !wide_layout()) return false;
    return !detail_for || detail_for(id_of(key));
  }

  // What the piece knows of the row `key` when it builds its page on `page` (none: for the
  // row's facts alone): the node's scope, the pages, the row's title, its gate, the padded sides
  // of its page, its toolbar scope and the pane beside it.
  [[nodiscard]] NavRowBinding<K> row_binding(const std::string& key, NodeId page) {
    NavRowBinding<K> row;
    row.scope = scope;
    row.pages = std::shared_ptr<const NavPages<K>>(this->shared_from_this(), &pages);
    row.row_id = key;
    if (auto i = index_of(key)) {
      row.title = TextValue(columns.titles[*i]);
      row.inset = page_inset;
    }
    if (is_gated(key)) row.content_shown = gate;
    if (!page.is_null()) {
      // Toolbars declared inside the page belong to it.
      row.toolbar = std::make_shared<const NavToolbarScope>(NavToolbarScope{
          .owner = page,
          .window = window,
          .active = page_guard(row),
          .item = row.gated() ? core::ToolbarScopeItem::Detail : core::ToolbarScopeItem::Page});
      if (pane_beside(key)) {
        row.pane = detail;
        row.pane_width = detail_width;
      }
    }
    return row;
  }

  // Builds the page of `key` under `page` in an owner of its own; a gated row behind its closed
  // gate gets an empty body.
  PageBody build_body(const std::string& key, NodeId page) {
    const reactive::OwnerKey body_owner = reactive::Owner::new_child_of(*host_owner);
    const NavRowBinding<K> row = row_binding(key, page);
    if (!row.open()) return PageBody{key, page, body_owner, true};
    reactive::with_owner(body_owner, [&] {
      // Navigation built inside the page sits one level deeper (the binding's scope).
      (void)build_boxed(NavPiece::binding_piece(row), mount_fill(page));
    });
    ++nav_counters().pages_built;
    core::run_pending_flush();
    return PageBody{key, page, body_owner};
  }

  // ---- the gate -------------------------------------------------------------------------------

  [[nodiscard]] bool is_gated(std::string_view key) const {
    if (!gate || key.empty()) return false;
    return !gated_rows || gated_rows(id_of(key));
  }
  [[nodiscard]] bool gate_open() const { return gate && gate->object()->get_untracked(); }
  // Whether the page of `key` may be built now.
  [[nodiscard]] bool page_open(const std::string& key) { return row_binding(key, {}).open(); }

  // The gate opened or closed: the gated pages on view are built, or emptied, again.
  void on_gate() {
    if (!host_owner) return;
    switch (presentation) {
      case NavPresentation::Sidebar:
        if (content && is_gated(content->key) && content->closed == gate_open()) {
          const std::string key = content->key;
          const NodeId page = content->page;
          dispose_body(*content, false);
          content = build_body(key, page);
          core::tree::relayout();
          core::run_pending_flush();
        }
        break;
      case NavPresentation::Stack:
        // A closed gate takes the pushed gated page off; opening it again brings the page back.
        if (content && is_gated(content->key) && !gate_open()) {
          gate_popped = content->key;
          pop_content();
        } else if (!content && gate_open() && gate_popped == selected_key() &&
                   !gate_popped.empty()) {
          push_content(gate_popped);
        }
        if (gate_open()) gate_popped.clear();
        sync_menu_selection();
        break;
      case NavPresentation::Tabs:
      case NavPresentation::TabsMedium:
        for (PageBody& body : tabs) {
          if (!is_gated(body.key) || body.closed != gate_open()) continue;
          const std::string key = body.key;
          const NodeId page = body.page;
          dispose_body(body, false);
          body = build_body(key, page);
        }
        core::tree::relayout();
        core::run_pending_flush();
        break;
    }
    update_hold();
  }

  // One hold on the node while a gated row's page is open beside the rows.
  void update_hold() {
    const NavRowBinding<K> row = row_binding(selected_key(), {});
    const bool want =
        scope && presentation == NavPresentation::Sidebar && row.gated() && row.open();
    if (want == held || !scope) return;
    held = want;
    nav_hold_count(*scope, want);
  }

  // Disposes the body's owner first, so that nothing built for it reacts while its nodes go.
  void dispose_body(PageBody& body, bool with_page) {
    reactive::Owner::dispose(body.owner);
    if (with_page) {
      drop_page(body.page);
    } else {
      // The removals are flushed with the work that follows (the next page's build).
      while (std::optional<NodeId> child = core::tree::first_child(body.page)) {
        core::tree::remove(*child);
      }
    }
    ++nav_counters().pages_disposed;
  }

  void note_unknown(std::string_view key) {
    if (key.empty() || index_of(key) || warned_unknown) return;
    warned_unknown = true;
    log::warn(kNavTarget, "navigation: no row \"{}\"; showing the fallback page", key);
  }

  // The detail column follows the row applied: shown while `detail_for` accepts it.
  void detail_check(std::string_view key) {
    if (detail_page.is_null() || !index_of(key)) return;
    const bool allowed = !detail_for || detail_for(id_of(key));
    if (allowed == detail_allowed) return;
    detail_allowed = allowed;
    detail_shown->set(allowed);
    if (core::tree::contains(nav)) {
      core::tree::set_props_and_flush(
          nav, core::NavCommand{core::NavCommand::MiddleColumn{allowed}}, false);
    }
  }

  // The description's detail title applies to `key`: a detail column is in force and
  // `detail_for` accepts the row.
  [[nodiscard]] bool detail_titled(std::string_view key) const {
    if (!detail_title || !detail_capable || !index_of(key)) return false;
    return !detail_for || detail_for(id_of(key));
  }
  [[nodiscard]] std::string detail_title_now() const {
    return reactive::untrack([&] { return detail_title->get(); });
  }
  // The content page beside the rows carries the detail title while it applies to the row shown,
  // the navigation's title otherwise.
  void retitle_content(std::string_view key) {
    if (!content || !core::tree::contains(content->page)) return;
    std::string now = detail_titled(key) ? detail_title_now() : title;
    if (now == content_title) return;
    content_title = std::move(now);
    core::tree::set_props_and_flush(
        content->page,
        core::NavPageProps{.title = content_title, .role = core::NavPageRole::Content}, false);
  }

  // Shows the page of `key` as the presentation in force does.
  void show(const std::string& key) {
    note_unknown(key);
    detail_check(key);
    switch (presentation) {
      case NavPresentation::Sidebar: {
        if (content && content->key == key) break;
        if (content) dispose_body(*content, true);
        content.reset();
        if (!key.empty() || index_of(key)) {
          content_title = title;
          content = build_body(key, make_page(title, core::NavPageRole::Content, 0));
        }
        retitle_content(key);
        core::run_pending_flush();
        break;
      }
      case NavPresentation::Stack: {
        if (content && content->key == key) break;
        pop_content();
        gate_popped.clear();
        // A gated row behind a closed gate pushes nothing; its page comes when the gate opens.
        if (shows(key) && page_open(key)) {
          push_content(key);
        } else if (shows(key)) {
          gate_popped = key;
        }
        break;
      }
      case NavPresentation::Tabs:
      case NavPresentation::TabsMedium: {
        if (auto i = index_of(key)) {
          core::tree::set_props_and_flush(nav, core::NavCommand{core::NavCommand::Select{*i}},
                                          false);
        }
        break;
      }
    }
    sync_menu_selection();
    update_hold();
  }

  // A row page's entry position among the tabs: its row's, counted from 1 (1 for a key that names
  // no row).
  [[nodiscard]] std::uint64_t position_of(std::string_view key) const {
    const std::optional<std::size_t> i = index_of(key);
    return i ? *i + 1 : 1;
  }
  // The title of the page pushed for `key`.
  [[nodiscard]] std::string pushed_title(const std::string& key) const {
    if (detail_titled(key)) return detail_title_now();
    if (auto i = index_of(key)) return columns.titles[*i];
    return key;
  }

  void push_content(const std::string& key) {
    const std::string page_title = pushed_title(key);
    const NodeId page = make_page(page_title, core::NavPageRole::Content, 0);
    content = build_body(key, page);
    content_title = page_title;
    content_pushed = true;
    pushed->set_if_changed(true);
  }
  // Removes the pushed page; `popped`: the view has already popped it.
  void pop_content(bool popped = false) {
    if (!content) return;
    if (!popped && core::tree::contains(nav)) {
      core::tree::set_props_and_flush(nav, core::NavCommand{core::NavCommand::Pop{}}, false);
    }
    dispose_body(*content, true);
    content.reset();
    content_pushed = false;
    pushed->set_if_changed(false);
  }

  void sync_menu_selection() {
    if (list_pulse) list_pulse->set(list_pulse->get_untracked() + 1);
    if (menu.is_null() || !core::tree::contains(menu)) return;
    std::optional<std::int64_t> row;
    const bool shown = presentation != NavPresentation::Stack || content.has_value();
    if (shown) row = menu_position(selected_key());
    if (row == menu_row) return;
    menu_row = row;
    core::tree::set_props_and_flush(menu, core::NavMenuChange{core::NavMenuChange::Select{row}},
                                    false);
  }

  // ---- rows that move -------------------------------------------------------------------------

  [[nodiscard]] bool rows_move() const { return row_rule.index() != 0; }
  // The renderer cannot move the menu's rows itself: a list of the display entries stands in.
  [[nodiscard]] bool list_form() const { return !tree_form() && rows_move() && reorder_level == 1; }
  // The rows as a tree of sections that the user collapses and expands.
  [[nodiscard]] bool tree_form() const { return collapsed.has_value(); }

  // The display entries of the rows the search lets through; published only when they differ.
  void refresh_entries() {
    if (!entries) return;
    NavColumns<K> shown;
    for (std::size_t i : menu_rows) {
      shown.ids.push_back(columns.ids[i]);
      shown.titles.push_back(columns.titles[i]);
      shown.icons.push_back(columns.icons[i]);
      shown.badges.push_back(columns.badges[i]);
      shown.trailing_icons.push_back(columns.trailing_icons[i]);
      shown.trailing_tints.push_back(columns.trailing_tints[i]);
      shown.section_titles.push_back(columns.section_titles[i]);
      shown.section_keys.push_back(columns.section_keys[i]);
      shown.icon_tints.push_back(columns.icon_tints[i]);
      shown.menus.push_back(columns.menus[i]);
    }
    std::vector<NavRow<K>> now = std::move(shown).display_entries();
    const std::vector<NavRow<K>> before = entries->get_untracked();
    if (nav_rows_equal(now, before)) return;
    const bool same_keys = std::ranges::equal(now, before, {}, &NavRow<K>::key, &NavRow<K>::key);
    entries->set(std::move(now));
    // The list keeps the rows of unchanged keys as they were built: rows changed in place (a
    // computed title or badge) are bound again to their new entries.
    if (same_keys && list_refresh) list_refresh->set(list_refresh->get_untracked() + 1);
  }

  [[nodiscard]] std::vector<NavRow<K>> display_now() const {
    return entries ? entries->get_untracked() : std::vector<NavRow<K>>{};
  }

  // Why a drag of the entry at display position `from` to `to` is refused, in the rules' words;
  // none when it is let through. A reorder stays within its section over movable rows; a regroup
  // asks the regroup rules.
  [[nodiscard]] std::optional<std::string> drop_refusal(std::uint64_t from,
                                                        std::uint64_t to) const {
    const std::vector<NavRow<K>> rows = display_now();
    if (const auto* r = std::get_if<ReorderHandlers<K>>(&row_rule)) {
      if (from >= rows.size() || to >= rows.size() || rows[from].is_header() ||
          !r->movable(*rows[from].row_id)) {
        return std::string(kReorderRowFixed);
      }
      for (std::uint64_t p = std::min(from, to); p <= std::max(from, to); ++p) {
        if (rows[p].is_header() || !r->movable(*rows[p].row_id)) {
          return std::string(kReorderPathBlocked);
        }
      }
      return std::nullopt;
    }
    const auto& g = std::get<RegroupHandlers<K>>(row_rule);
    auto plan = NavLayout<K>::regroup(collect_nav_entries<K>(rows), g.mobility, from, to);
    if (!plan) return std::string(plan.error());
    return std::nullopt;
  }
  [[nodiscard]] bool drop_refused(std::uint64_t from, std::uint64_t to) const {
    return drop_refusal(from, to).has_value();
  }

  // A drag let go over a refused place: the rules' text shows under the rows for a while.
  void show_refusal(std::uint64_t from, std::uint64_t to) {
    if (!refusal) return;
    std::optional<std::string> why = drop_refusal(from, to);
    if (!why) return;
    refusal->set(std::move(*why));
    const std::uint64_t generation = ++refusal_generation;
    reactive::post_delayed(kRefusalShownMs, [weak = this->weak_from_this(), generation] {
      auto live = weak.lock();
      if (live && live->refusal_generation == generation) live->clear_refusal();
    });
  }
  void clear_refusal() {
    if (!refusal || refusal->get_untracked().empty()) return;
    ++refusal_generation;
    refusal->set(std::string());
  }

  // The refusal text under the rows, while there is one.
  [[nodiscard]] PiecePtr refusal_notice() const {
    const reactive::Signal<std::string> text = *refusal;
    return boxed(Conditional([text] { return !text.get().empty(); },
                             [text] {
                               Label label = Label::plain(TextValue(
                                   SharedFn<std::string()>([text] { return text.get(); })));
                               label.wrap = true;
                               return boxed(PieceBuilder(std::move(label))
                                                .padding(6, 10, 6, 10)
                                                .background(Color{0.87, 0.33, 0.13, 0.18})
                                                .corner_radius(6)
                                                .padding(0, 8, 6, 8)
                                                .fill(true, false)
                                                .element_id("nav_reorder_refusal"));
                             }));
  }

  // A drop the check let through: the application's handler changes its data, and the rows
  // follow. A header at either end, or a position beyond the entries, calls nothing.
  void drop(std::uint64_t from, std::uint64_t to) {
    const std::vector<NavRow<K>> rows = display_now();
    if (const auto* r = std::get_if<ReorderHandlers<K>>(&row_rule)) {
      if (from < rows.size() && to < rows.size() && !rows[from].is_header() &&
          !rows[to].is_header()) {
        r->on_reorder(*rows[from].row_id, *rows[to].row_id);
      }
    } else if (const auto* g = std::get_if<RegroupHandlers<K>>(&row_rule)) {
      auto plan = NavLayout<K>::regroup(collect_nav_entries<K>(rows), g->mobility, from, to);
      if (plan && *plan) g->on_regroup(std::move(**plan));
    }
    // The list moved its own copy of the row; whatever the handler did, the list shows the
    // entries as they are now.
    if (entries) entries->set(entries->get_untracked());
  }

  // The rules' answer to a move asked by display positions (the automation host's reorder): the
  // position the row lands at, or the rules' refusal text.
  [[nodiscard]] std::expected<std::uint64_t, std::string> reorder_by_rules(std::uint64_t from,
                                                                           std::uint64_t to) {
    // The positions count the entries the sidebar shows: the list's, or the menu's rows with a
    // header before each section.
    std::vector<NavRow<K>> rows = display_now();
    if (!entries) {
      NavColumns<K> now = reactive::untrack([&] { return NavColumns<K>::from_items(pages); });
      rows = std::move(now).display_entries();
    }
    const NavLayout<K> layout = collect_nav_entries<K>(rows);
    if (const auto* r = std::get_if<ReorderHandlers<K>>(&row_rule)) {
      std::vector<std::optional<std::string>> titles;
      std::optional<std::string> pending;
      for (const NavRow<K>& row : rows) {
        if (row.is_header()) {
          pending = row.title;
        } else {
          titles.push_back(std::exchange(pending, std::nullopt));
        }
      }
      auto result = reorder_within_section<K>(layout.ids, titles, *r, from, to);
      if (!result) return std::unexpected(std::string(result.error()));
      return *result;
    }
    const auto& g = std::get<RegroupHandlers<K>>(row_rule);
    auto plan = NavLayout<K>::regroup(layout, g.mobility, from, to);
    if (!plan) return std::unexpected(std::string(plan.error()));
    if (*plan) g.on_regroup(std::move(**plan));
    return to;
  }

  // The menu's own row moves (a renderer that moves rows natively): a move checks only its two
  // rows; a regroup names the moved row, the first row of the target section (none: row 0) and the
  // row it lands before (a position beyond the rows: the section's end).
  void on_menu_move(const core::EventPayload& payload) {
    if (const auto* m = payload.get_if<core::ev::RowsReordered>()) {
      const auto* r = std::get_if<ReorderHandlers<K>>(&row_rule);
      if (r == nullptr || m->from >= columns.size() || m->to >= columns.size()) return;
      const K a = columns.ids[m->from];
      const K b = columns.ids[m->to];
      if (r->movable(a) && r->movable(b)) r->on_reorder(a, b);
    } else if (const auto* g = payload.get_if<core::ev::RowRegrouped>()) {
      const auto* rule = std::get_if<RegroupHandlers<K>>(&row_rule);
      if (rule == nullptr) return;
      const NavColumns<K> now = reactive::untrack([&] { return NavColumns<K>::from_items(pages); });
      std::optional<std::uint64_t> before;
      if (g->to < now.size()) before = g->to;
      auto plan = NavLayout<K>::regroup_rows(NavLayout<K>::from_columns(now), rule->mobility,
                                             g->from, g->section.value_or(0), before);
      if (plan && *plan) rule->on_regroup(std::move(**plan));
    }
  }

  // The list's selected entry: the selected row's, except in the stack while its page is not
  // pushed.
  [[nodiscard]] std::optional<std::uint64_t> list_selected_hash() {
    if (list_pulse) (void)list_pulse->get();
    const std::string key(key_text(selection.get()));
    if (presentation == NavPresentation::Stack && !content) return std::nullopt;
    if (!index_of(key)) return std::nullopt;
    return row_key_hash(std::string("item:") + key);
  }

  // A row the user chose in the list or the tree: its route is reported, then it is selected;
  // in the stack, the selected row whose page was popped is pushed again.
  void choose_row(const NavRow<K>& row) {
    core::nav::set_current_route(std::string(key_text(*row.row_id)), row.title);
    if (presentation == NavPresentation::Stack && key_text(*row.row_id) == selected_key() &&
        !content) {
      push_content(selected_key());
    } else {
      selection.set(*row.row_id);
    }
  }

  // The user picked the entry with this key hash: a row is selected (and its route reported); a
  // header changes nothing and the highlight goes back to the selected row.
  void on_list_selected(std::optional<std::uint64_t> hash) {
    if (!hash) return;
    for (const NavRow<K>& row : display_now()) {
      if (row_key_hash(row.key) != *hash) continue;
      if (!row.is_header()) choose_row(row);
      break;
    }
    if (list_pulse) list_pulse->set(list_pulse->get_untracked() + 1);
  }

  // One entry of the list or the tree: a header's title, or the row's content as the sidebar's
  // list or tree row factory makes it (icon, title, badge, trailing icon). A row carries the
  // element id "sidebar:" + its entry key and its context menu.
  static PiecePtr list_row(RowItem<NavRow<K>, std::string> row, bool tree_form) {
    const bool header = reactive::untrack([&] { return row.get().is_header(); });
    if (header) {
      auto title = SharedFn<std::string()>(
          [row] { return row.with([](const NavRow<K>& r) { return r.title; }); });
      Label label = Label::plain(TextValue(title));
      label.dim = true;
      label.wrap = false;
      label.font.weight = 6;  // 700
      return boxed(PieceBuilder(std::move(label)).padding(8, 8, 2, 8).fill(true, false));
    }
    const SharedFn<PiecePtr(RowItem<NavRow<K>, std::string>)> factory =
        tree_form ? sidebar_tree_row_factory<NavRow<K>, std::string>()
                  : sidebar_list_row_factory<NavRow<K>, std::string>();
    return boxed(PieceBuilder(factory(row))
                     .padding(6, 8, 6, 8)
                     .fill(true, false)
                     .keyed_id(kSidebarRowId, row.key_signal)
                     .hook([row](NodeId node) {
                       core::tree::context_menu_fn(
                           node,
                           std::make_shared<const std::function<std::vector<core::MenuItem>()>>(
                               [row] { return row.item.get_untracked().menu; }));
                       core::run_pending_flush();
                     }));
  }

  PiecePtr reorder_list_piece() {
    std::weak_ptr<NavMount> weak = this->weak_from_this();
    auto source = SharedFn<std::vector<NavRow<K>>()>([weak] {
      auto live = weak.lock();
      return live && live->entries ? live->entries->get() : std::vector<NavRow<K>>{};
    });
    auto key = SharedFn<std::string(const NavRow<K>&)>([](const NavRow<K>& r) { return r.key; });
    MoveSpec move;
    move.guard = [weak](std::uint64_t from, std::uint64_t to) {
      auto live = weak.lock();
      if (!live) return MoveVerdict{MoveVerdict::Kind::Deny, 0};
      // A new drag over the rows: the last refusal has been read.
      live->clear_refusal();
      return !live->drop_refused(from, to) ? MoveVerdict{}
                                           : MoveVerdict{MoveVerdict::Kind::Deny, 0};
    };
    move.on_move = [weak](std::uint64_t from, std::uint64_t to) {
      if (auto live = weak.lock()) live->drop(from, to);
    };
    move.on_refused = [weak](std::uint64_t from, std::uint64_t to) {
      if (auto live = weak.lock()) live->show_refusal(from, to);
    };
    SelectionBinding binding;
    binding.selected_key = [weak]() -> std::optional<std::uint64_t> {
      auto live = weak.lock();
      return live ? live->list_selected_hash() : std::nullopt;
    };
    binding.set_selected = [weak](std::optional<std::uint64_t> hash) {
      if (auto live = weak.lock()) live->on_list_selected(hash);
    };
    struct ReorderList {
      List<NavRow<K>, std::string> list;
      std::weak_ptr<NavMount> mount;
      NodeId build(NodeId parent) && {
        const NodeId node = std::move(list).build(parent);
        core::tree::set_element_id(node, "nav_reorder_list");
        if (auto m = mount.lock()) {
          m->reorder_list = node;
          core::list::set_reorder_handler(
              node,
              [weak = mount](std::uint64_t from,
                             std::uint64_t to) -> std::expected<std::uint64_t, std::string> {
                auto live = weak.lock();
                if (!live) return std::unexpected(std::string("no list at this node"));
                return live->reorder_by_rules(from, to);
              });
        }
        return node;
      }
    };
    // The list node fills the column itself (a fill decorator around it would measure it at its
    // natural height, a row or two).
    return boxed(PieceBuilder(ReorderList{
        List<NavRow<K>, std::string>(std::move(source), std::move(key),
                                     SharedFn<PiecePtr(RowItem<NavRow<K>, std::string>)>(
                                         [](RowItem<NavRow<K>, std::string> row) {
                                           return NavMount::list_row(std::move(row), false);
                                         }))
            .reorder(std::move(move))
            .selection(std::move(binding))
            .refresh_trigger(*list_refresh),
        weak}));
  }

  // ---- the search above the rows ----------------------------------------------------------------

  // A small dimmed one-line label.
  static PiecePtr small_label(TextValue text) {
    Label label = Label::plain(std::move(text)).style(8);
    label.dim = true;
    label.wrap = false;
    return boxed(std::move(label));
  }

  // The line below the search field above the rows: the scope labels at its start and the result
  // count at its end, which follows the count signal; none without either.
  [[nodiscard]] PiecePtr search_line() const {
    const std::optional<reactive::AnySignal<std::uint64_t>> count =
        search_options.show_count ? search_options.count : std::nullopt;
    const std::vector<std::string> scopes =
        search_options.show_scopes ? search_scopes : std::vector<std::string>{};
    if (!count && scopes.empty()) return nullptr;
    std::vector<PiecePtr> parts;
    for (const std::string& scope : scopes) parts.push_back(small_label(TextValue(scope)));
    parts.push_back(boxed(Spacer{}));
    if (count) {
      parts.push_back(small_label(TextValue(
          SharedFn<std::string()>([count = *count] { return search_count_text(count.get()); }))));
    }
    return boxed(PieceBuilder(Row<std::vector<PiecePtr>>{std::move(parts), 6})
                     .padding(0, 12, 0, 12)
                     .fill(true, false));
  }

  // The suggestions for the query, listed below the field above the rows: one flat button each,
  // which makes its text the query and submits it. Follows the query and what the suggestions
  // read.
  [[nodiscard]] PiecePtr search_suggestions() const {
    const reactive::Signal<std::string> q = *query;
    const SharedFn<std::vector<std::string>(const std::string&)> suggest =
        search_options.suggestions;
    const SharedFn<void(const std::string&)> submit = search_options.on_submit;
    ForEach<std::string> rows(
        SharedFn<std::vector<std::string>()>([q, suggest] { return suggest(q.get()); }),
        SharedFn<std::string(const std::string&)>([](const std::string& s) { return s; }),
        SharedFn<PiecePtr(RowItem<std::string>)>([q, submit](RowItem<std::string> row) {
          Button button =
              Button::make(TextValue(SharedFn<std::string()>([row] { return row.get(); })),
                           SharedFn<void()>([q, submit, row] {
                             const std::string text = row.item.get_untracked();
                             if (q.get_untracked() != text) q.set(text);
                             if (submit) submit(text);
                           }));
          button.style = ButtonStyle{core::ButtonLook::Borderless, {}};
          return boxed(PieceBuilder(std::move(button)).fill(true, false));
        }));
    std::vector<PiecePtr> children;
    children.push_back(boxed(std::move(rows)));
    return boxed(PieceBuilder(Column<std::vector<PiecePtr>>{std::move(children), 0})
                     .padding(0, 8, 0, 8)
                     .fill(true, false));
  }

  // ---- the menu flag ----------------------------------------------------------------------------

  // The menu flag of the menu built now: a value binding sends the flag
  // to the menu on its first run and whenever it changes; a menu flag request calls the
  // description's `on_off` while the flag reads false, then sends the flag as it reads now. Both
  // live with the host's owner, as the menu does.
  void attach_menu_flag() {
    const NavMenuFlagPair pair = *menu_flag;
    (void)core::bind(
        menu, [flag = pair.flag] { return read_menu_flag(flag); },
        [](NodeId node, const bool& on) {
          core::tree::set_props(node, menu_flag_props(on), false);
        });
    core::on_event(menu, [node = menu, pair](const core::EventPayload& payload) {
      if (!payload.is<core::ev::MenuToggle>()) return;
      if (!reactive::untrack([&] { return read_menu_flag(pair.flag); })) pair.on_off();
      const bool now = reactive::untrack([&] { return read_menu_flag(pair.flag); });
      if (core::tree::contains(node)) {
        core::tree::set_props_and_flush(node, menu_flag_props(now), false);
      }
    });
  }

  // ---- host -----------------------------------------------------------------------------------

  void build_menu_page() {
    const NodeId side = make_page(title, core::NavPageRole::Sidebar, 0);
    menu_page = side;
    std::vector<PiecePtr> children;
    if (header) children.push_back(header());
    if (query && !search_in_toolbar) {
      // Enter in the field hands its text to the description.
      SharedFn<void()> submit;
      if (search_options.on_submit) {
        submit = [q = *query, on_submit = search_options.on_submit] {
          on_submit(q.get_untracked());
        };
      }
      children.push_back(boxed(PieceBuilder(TextField::bound(*query)
                                                .placeholder_text(query_placeholder)
                                                .submit(std::move(submit)))
                                   .padding(4, 8, 0, 8)
                                   .fill(true, false)));
      if (PiecePtr line = search_line()) children.push_back(std::move(line));
      if (search_options.suggestions) children.push_back(search_suggestions());
    }
    struct MenuPiece {
      std::weak_ptr<NavMount> mount;
      NodeId build(NodeId parent) && {
        auto m = mount.lock();
        // The rows take the whole height below the header, however few they are, so that the
        // column reads as one sidebar.
        core::LayoutHints hints;
        hints.fill_width = true;
        hints.fill_height = true;
        const NodeId fill =
            mount_child(parent, "lumo.layout", {}, std::make_shared<FillOfferLayout>(), hints);
        m->menu = mount_child(fill, "lumo.nav_menu", m->menu_props(std::nullopt));
        // A menu that moves its rows itself carries the id of the rows that move.
        core::tree::set_element_id(m->menu, m->rows_move() ? "nav_reorder_list" : "nav_menu");
        m->sync_row_parts();
        if (m->rows_move()) {
          core::list::set_reorder_handler(
              m->menu,
              [weak = mount](std::uint64_t from,
                             std::uint64_t to) -> std::expected<std::uint64_t, std::string> {
                auto live = weak.lock();
                if (!live) return std::unexpected(std::string("no list at this node"));
                return live->reorder_by_rules(from, to);
              });
        }
        if (m->menu_flag) m->attach_menu_flag();
        if (m->on_event) {
          // Every event of the menu reaches the description's handler, as the navigation node's do.
          core::on_event(m->menu, [handler = m->on_event](const core::EventPayload& payload) {
            handler(payload);
          });
        }
        core::on_event(m->menu, [weak = mount](const core::EventPayload& payload) {
          auto live = weak.lock();
          if (!live) return;
          if (const auto* e = payload.get_if<core::ev::Selected>()) {
            live->on_menu_selected(e->selected);
          } else if (live->rows_move()) {
            live->on_menu_move(payload);
          }
        });
        return fill;
      }
    };
    if (tree_form()) {
      children.push_back(sections_piece());
    } else if (list_form()) {
      children.push_back(reorder_list_piece());
      children.push_back(refusal_notice());
    } else {
      // Its own node is the column's child, so that the column sees its filling hints and gives
      // it the height below the header (a fill decorator around it would hide them).
      children.push_back(boxed(MenuPiece{this->weak_from_this()}));
    }
    const NodeId fill = mount_fill(side);
    const NavScopeGuard guard(scope);
    core::toolbar::with_scope(
        side, window, sidebar_guard(), core::ToolbarScopeItem::SidebarPage, [&] {
          sidebar_toolbars();
          PiecePtr column = boxed(
              PieceBuilder(Column<std::vector<PiecePtr>>{std::move(children), 4}).fill(true, true));
          if (footer) {
            // The rows' column takes what the footer leaves (in a node whose own hints fill, so
            // that the stack sees them); the footer sits centred below.
            struct Filling {
              PiecePtr inner;
              NodeId build(NodeId parent) && {
                const NodeId node = mount_fill(parent);
                (void)build_boxed(std::move(inner), node);
                return node;
              }
            };
            std::vector<PiecePtr> parts;
            parts.push_back(boxed(Filling{std::move(column)}));
            parts.push_back(footer());
            column = boxed(PieceBuilder(Column<std::vector<PiecePtr>>{std::move(parts), 0,
                                                                      core::StackAlignment::Center})
                               .fill(true, true));
          }
          (void)build_boxed(std::move(column), fill);
        });
  }

  // The sidebar column's toolbars: the sidebar toggle while the rows sit beside the pages, then
  // the description's, in order.
  void sidebar_toolbars() {
    if (sidebar_toggle && preferred != NavPreference::Tabs && toolbar_level != 2 &&
        presentation == NavPresentation::Sidebar) {
      Toolbar::build(std::nullopt, ToolbarItem::sidebar_toggle(nav).into_list());
    }
    if (search_in_toolbar) search_toolbar_field();
    for (const ToolbarSource& source : toolbars) Toolbar::build(std::nullopt, source);
  }

  // The search as the header bar's field "lumo::search", in the toolbar scope open now and for
  // the life of the current owner: what a person types becomes the query (and is not pushed back
  // to the field), a query set by the program reaches the field, the suggestions and the result
  // count follow their sources, a computed placeholder rebuilds the item with its new text, and
  // Enter hands the text to the description. The scope labels show with the field.
  void search_toolbar_field() {
    auto last = std::make_shared<std::string>(query->get_untracked());
    // The item as last declared, kept so that a rebuild for a new placeholder keeps the rest.
    auto shown = std::make_shared<std::vector<core::ToolbarEntry>>();
    const reactive::OwnerKey owner = reactive::Runtime::current_owner();
    const std::uint64_t action = core::toolbar::register_action(
        std::make_shared<const std::function<void(const core::ToolbarValue&)>>(
            [owner, last, shown, q = *query,
             submit = search_options.on_submit](const core::ToolbarValue& value) {
              if (!reactive::Owner::is_alive(owner)) return;
              if (const auto* edited = std::get_if<core::ToolbarValue::EditedText>(&value.value)) {
                *last = edited->text;
                (void)core::toolbar::apply_update(
                    *shown, {.id = "lumo::search", .kind = 1, .text = edited->text});
                q.set(edited->text);
              } else if (const auto* sent =
                             std::get_if<core::ToolbarValue::SubmittedText>(&value.value)) {
                if (submit) submit(sent->text);
              }
            }));
    reactive::on_cleanup([action] { core::toolbar::unregister_action(action); });
    const std::string placeholder = reactive::untrack([&] { return query_placeholder.get(); });
    const std::optional<reactive::AnySignal<std::uint64_t>> count =
        search_options.show_count ? search_options.count : std::nullopt;
    core::ToolbarEntry entry;
    entry.id = "lumo::search";
    entry.label = placeholder;
    entry.control = core::ToolbarSearch{
        .text = *last,
        .placeholder = placeholder,
        .suggestions = search_options.suggestions
                           ? reactive::untrack([&] { return search_options.suggestions(*last); })
                           : std::vector<std::string>{},
        .count = count ? std::optional(reactive::untrack(
                             [&] { return search_count_text(count->object()->get_untracked()); }))
                       : std::nullopt,
        .scopes = search_options.show_scopes ? search_scopes : std::vector<std::string>{}};
    entry.command = action;
    shown->push_back(entry);
    const std::uint64_t declaration = core::toolbar::register_items(std::nullopt, {entry});
    reactive::on_cleanup([declaration] { core::toolbar::retract(declaration); });
    // One change of the item: the declaration's, and the copy's.
    auto update = [declaration, shown](const core::ToolbarItemUpdate& u) {
      (void)core::toolbar::apply_update(*shown, u);
      core::toolbar::update_item(declaration, u);
    };
    core::watch([q = *query] { return q.get(); },
                [update, last](const std::string& now) {
                  if (now == *last) return;
                  *last = now;
                  update({.id = "lumo::search", .kind = 1, .text = now});
                });
    if (search_options.suggestions) {
      core::watch([q = *query, suggest = search_options.suggestions] { return suggest(q.get()); },
                  [update](const std::vector<std::string>& now) {
                    update({.id = "lumo::search", .kind = 5, .texts = now});
                  });
    }
    if (count) {
      // Every change of the count reaches the field (a change of the language too).
      core::watch([count = *count] { return search_count_text(count.get()); },
                  [update, shown](const std::string& now) {
                    if (std::get<core::ToolbarSearch>(shown->front().control).count == now) return;
                    update({.id = "lumo::search", .kind = 8, .text = now});
                  });
    }
    if (query_placeholder.is_shared()) {
      core::watch([text = query_placeholder] { return text.get(); },
                  [declaration, shown](const std::string& now) {
                    core::ToolbarEntry& item = shown->front();
                    item.label = now;
                    std::get<core::ToolbarSearch>(item.control).placeholder = now;
                    core::toolbar::replace_items(declaration, *shown);
                  });
    }
  }

  // ---- the tree of sections
  // -----------------------------------------------------------------------

  // The header entry keys of the sections that are not collapsed.
  [[nodiscard]] reactive::KeySet expanded_now(const reactive::KeySet& collapsed_keys,
                                              const std::vector<NavRow<K>>& rows) const {
    reactive::KeySet out;
    constexpr std::string_view kHeader = "header:";
    for (const NavRow<K>& row : rows) {
      if (!row.is_header()) continue;
      std::string_view section = row.key;
      if (section.starts_with(kHeader)) section.remove_prefix(kHeader.size());
      if (!collapsed_keys.contains(std::string(section))) out.insert(row.key);
    }
    return out;
  }

  // A header collapsed or expanded by the user: its section key goes into or out of the
  // collapsed set, then the description hears of it. Rows have no section to collapse.
  void toggle_section(const std::string& key, bool expanded) {
    constexpr std::string_view kHeader = "header:";
    if (!key.starts_with(kHeader)) return;
    const std::string section = key.substr(kHeader.size());
    reactive::key_set_toggle(*collapsed, expanded, section, reactive::ToggleForm::RemoveOnFlag);
    if (on_section_toggled) on_section_toggled(section, expanded);
  }

  // Rows chosen in the tree: the first row among them in display order (headers choose nothing).
  void select_tree_keys(const std::vector<std::string>& keys) {
    for (const NavRow<K>& row : display_now()) {
      if (row.is_header() || std::ranges::find(keys, row.key) == keys.end()) continue;
      choose_row(row);
      return;
    }
  }

  PiecePtr sections_piece() {
    std::weak_ptr<NavMount> weak = this->weak_from_this();
    TreeSources<NavRow<K>> sources{
        .items = SharedFn<std::vector<NavRow<K>>()>([weak] {
          auto live = weak.lock();
          return live && live->entries ? live->entries->get() : std::vector<NavRow<K>>{};
        }),
        .key = SharedFn<std::string(const NavRow<K>&)>([](const NavRow<K>& r) { return r.key; }),
        .parent = SharedFn<std::optional<std::string>(const NavRow<K>&)>(
            [](const NavRow<K>& r) { return r.parent; }),
    };
    TreePiece<NavRow<K>> tree(std::move(sources),
                              SharedFn<PiecePtr(RowItem<NavRow<K>, std::string>)>(
                                  [](RowItem<NavRow<K>, std::string> row) {
                                    return NavMount::list_row(std::move(row), true);
                                  }));
    tree = std::move(tree)
               .expanded(reactive::AnySignal<reactive::KeySet>::create(*expanded_headers))
               .on_expand([weak](const std::string& key, bool expanded) {
                 if (auto live = weak.lock()) live->toggle_section(key, expanded);
               })
               .selected([selection = selection] {
                 return std::vector<std::string>{"item:" + std::string(key_text(selection.get()))};
               })
               .on_select([weak](const std::vector<std::string>& keys) {
                 if (auto live = weak.lock()) live->select_tree_keys(keys);
               })
               .item_text([weak](const std::string& key) {
                 auto live = weak.lock();
                 if (!live) return std::string();
                 for (const NavRow<K>& row : live->display_now()) {
                   if (row.key == key) return row.title;
                 }
                 return std::string();
               });
    struct Sections {
      TreePiece<NavRow<K>> tree;
      NodeId build(NodeId parent) && {
        const NodeId node = std::move(tree).build(parent);
        core::tree::set_element_id(node, "nav_sections");
        core::run_pending_flush();
        return node;
      }
    };
    return boxed(PieceBuilder(Sections{std::move(tree)}));
  }

  // Whether `detail_for` accepts the selected row, or the first row when none is selected; true
  // without rows.
  [[nodiscard]] bool initial_detail_allowed() const {
    if (!detail_for || columns.ids.empty()) return true;
    const std::string key = selected_key();
    if (auto i = index_of(key); i && !key.empty()) return detail_for(columns.ids[*i]);
    return detail_for(columns.ids.front());
  }

  // The detail column's page, with its content built behind a barrier (navigation inside it
  // belongs to no row) in a toolbar scope of its own.
  void build_detail_page() {
    detail_page = make_page(title, core::NavPageRole::Detail, 0);
    const NodeId fill = mount_fill(detail_page);
    const NavScopeGuard barrier(NavScopeEntry{NavBarrier{}});
    core::toolbar::with_scope(detail_page, window, detail_guard(), core::ToolbarScopeItem::Detail,
                              [&] { (void)build_boxed(detail(), fill); });
    core::run_pending_flush();
  }

  void build_host() {
    ++nav_counters().hosts_built;
    nav_counters().last_host = presentation;
    host_owner = reactive::Owner::new_child_of(owner);
    reactive::with_owner(*host_owner, [&] {
      core::NavProps props;
      props.presentation = presentation;
      props.tabs = tab_config;
      // The detail column sits between the rows and the pages, while they are side by side.
      if (detail_capable) {
        detail_allowed = initial_detail_allowed();
        detail_shown->set_if_changed(detail_allowed);
        props.sidebar_width = detail_width;
        props.sidebar_visible = detail_allowed;
      }
      core::LayoutHints hints;
      hints.fill_width = true;
      hints.fill_height = true;
      nav = mount_child(outer, "lumo.nav", props, std::make_shared<NavHostLayout>(), hints);
      core::tree::set_element_id(nav, "nav");
      scope = std::make_shared<NavScope>(NavScope{nav.bits()});
      held = false;
      core::on_event(nav, [weak = this->weak_from_this()](const core::EventPayload& payload) {
        if (auto m = weak.lock()) m->on_nav_event(payload);
      });
      if (on_event) {
        core::on_event(
            nav, [handler = on_event](const core::EventPayload& payload) { handler(payload); });
      }
      if (query && !search_in_toolbar) {
        // A search above the rows: the node is the window's search, which the automation's
        // "lumo::search" reaches with search events.
        core::input::register_window_search(nav);
        reactive::on_cleanup([node = nav] { core::input::unregister_window_search(node); });
      }
    });
    build_chrome();
    const std::string key = selected_key();
    switch (presentation) {
      case NavPresentation::Sidebar: show(key); break;
      case NavPresentation::Stack: break;
      case NavPresentation::Tabs:
      case NavPresentation::TabsMedium:
        keep_tab_pages(std::nullopt);
        show(key);
        break;
    }
    sync_menu_selection();
    core::tree::relayout();
    core::run_pending_flush();
    update_hold();
  }

  // The chrome of the presentation in force: the sidebar's page with the rows (and the detail
  // column beside the pages), or the tabs' titles, parts and the navigation's toolbars.
  void build_chrome(bool again = false) {
    chrome_owner = reactive::Owner::new_child_of(*host_owner);
    reactive::with_owner(*chrome_owner, [&] {
      switch (presentation) {
        case NavPresentation::Sidebar:
          build_menu_page();
          if (detail_capable) {
            build_detail_page();
            // A node made for another presentation hears whether the column shows now.
            if (again) {
              core::tree::set_props_and_flush(
                  nav, core::NavCommand{core::NavCommand::MiddleColumn{detail_allowed}}, false);
            }
          }
          break;
        case NavPresentation::Stack: build_menu_page(); break;
        case NavPresentation::Tabs:
        case NavPresentation::TabsMedium:
          core::tree::set_props_and_flush(nav, titles_command(), false);
          // Without a sidebar column the navigation's own toolbars belong to its node.
          core::toolbar::with_scope(nav, window, within_outer(nullptr),
                                    core::ToolbarScopeItem::SidebarPage,
                                    [&] { sidebar_toolbars(); });
          make_tab_parts();
          break;
      }
    });
  }

  void make_tab_parts() {
    drop_parts(tab_parts);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      tab_parts.push_back(
          make_part(nav, i, element_id_of(columns.ids[i]), [weak = this->weak_from_this(), i] {
            if (auto m = weak.lock()) m->pick_tab(i);
          }));
    }
  }

  void tear_down_chrome() {
    if (!chrome_owner) return;
    reactive::Owner::dispose(*chrome_owner);
    chrome_owner.reset();
    // What the chrome declared in the header bar (the sidebar toggle among it) leaves now, while
    // its pages still lead to their window, and before the next chrome declares its own.
    core::toolbar::collect_items();
    for (NodeId page : {menu_page, detail_page}) {
      if (!page.is_null()) drop_page(page);
    }
    menu_page = {};
    detail_page = {};
    menu = {};
    menu_row.reset();
    reorder_list = {};
    drop_parts(tab_parts);
    drop_parts(row_parts);
    row_part_ids.clear();
  }

  // A page for every row, in row order: the pages of rows that have one stay (`extra`, the page
  // on view before, among them), the others are built, and pages of keys that name no row go.
  // The navigation node is told the pages' new order when it changed.
  void keep_tab_pages(std::optional<PageBody> extra) {
    std::vector<PageBody> old = std::move(tabs);
    tabs.clear();
    if (extra) old.push_back(std::move(*extra));
    std::vector<std::optional<PageBody>> by_row(columns.size());
    for (PageBody& body : old) {
      const std::optional<std::size_t> i = index_of(body.key);
      if (i && !by_row[*i]) {
        by_row[*i] = std::move(body);
      } else {
        dispose_body(body, true);
      }
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!by_row[i]) {
        const std::string row_key(key_text(columns.ids[i]));
        const NodeId page = make_page(columns.titles[i], core::NavPageRole::Content, i + 1);
        by_row[i] = build_body(row_key, page);
      }
      tabs.push_back(std::move(*by_row[i]));
    }
    // The node keeps its pages in the order they came; the tabs follow the rows.
    std::vector<std::uint64_t> order;
    for (const PageBody& body : tabs) {
      auto it = std::ranges::find(page_nodes, body.page);
      if (it == page_nodes.end()) return;
      order.push_back(static_cast<std::uint64_t>(it - page_nodes.begin()));
    }
    if (order.size() != page_nodes.size() ||
        std::ranges::equal(order, std::views::iota(std::uint64_t{0}, order.size()))) {
      return;
    }
    std::vector<NodeId> nodes;
    for (std::uint64_t k : order) nodes.push_back(page_nodes[k]);
    page_nodes = std::move(nodes);
    core::tree::set_props_and_flush(nav, core::NavCommand{core::NavCommand::Reorder{order}}, false);
  }

  void tear_down_host() {
    if (!host_owner) return;
    for (PageBody& body : tabs) dispose_body(body, false);
    tabs.clear();
    if (content) dispose_body(*content, false);
    content.reset();
    core::run_pending_flush();
    tear_down_chrome();
    reactive::Owner::dispose(*host_owner);
    host_owner.reset();
    core::toolbar::collect_items();
    for (NodeId page : std::vector<NodeId>(page_nodes)) drop_page(page);
    if (core::tree::contains(nav)) core::tree::remove(nav);
    nav = {};
    core::run_pending_flush();
  }

  // Another presentation: the node is told, the chrome is made again, and the pages are kept as
  // far as the new presentation shows them; then the selection is repaired.
  void switch_to(NavPresentation next) {
    if (!core::tree::contains(outer) || !host_owner) return;
    if (next == presentation) return;
    const NavPresentation old = presentation;
    const auto all_pages = [](NavPresentation p) { return p >= NavPresentation::Tabs; };
    // A host chosen before the window was measured showed nothing to the user yet.
    const bool unseen = provisional;
    provisional = false;
    tear_down_chrome();
    if (all_pages(old) && !all_pages(next)) {
      // Leaving the tabs: the page on view stays, every other goes.
      const std::string key = selected_key();
      std::optional<PageBody> kept;
      for (PageBody& body : tabs) {
        if (!kept && body.key == key) {
          kept = body;
        } else {
          dispose_body(body, true);
        }
      }
      tabs.clear();
      content = std::move(kept);
    }
    if (!all_pages(old) && all_pages(next) && content) {
      // The page on view becomes one of the tabs: the node shows it as its row's.
      core::tree::set_props_and_flush(content->page,
                                      core::NavPagePosition{position_of(content->key)}, false);
    }
    presentation = next;
    nav_counters().last_host = next;
    core::tree::set_props_and_flush(nav, core::NavCommand{core::NavCommand::Presentation{next}},
                                    false);
    build_chrome(true);
    if (!all_pages(old) && all_pages(next)) {
      std::optional<PageBody> shown = std::move(content);
      content.reset();
      content_pushed = false;
      pushed->set_if_changed(false);
      keep_tab_pages(std::move(shown));
    } else if (next == NavPresentation::Stack && content) {
      // The page on view is pushed over the rows; one built before the window was measured, or
      // a gated row's behind its closed gate, is not.
      if (unseen || content->closed) {
        if (content->closed) gate_popped = content->key;
        pop_content();
      } else {
        content_pushed = true;
        pushed->set_if_changed(true);
        content_title = pushed_title(content->key);
        core::tree::set_props_and_flush(
            content->page,
            core::NavPageProps{.title = content_title, .role = core::NavPageRole::Content}, false);
      }
    } else if (next == NavPresentation::Sidebar) {
      content_pushed = false;
      pushed->set_if_changed(false);
      content_title.clear();
      if (content) retitle_content(content->key);
    }
    // Outside the stack (and with a detail column in it too) nothing selected picks the first row.
    if ((next != NavPresentation::Stack || detail_capable) && selected_key().empty() &&
        !index_of("") && !columns.ids.empty()) {
      selection.set(columns.ids.front());
    }
    if (next != NavPresentation::Stack) show(selected_key());
    sync_menu_selection();
    core::tree::relayout();
    core::run_pending_flush();
    update_hold();
  }

  // The rows changed: the menu rewrites the rows that show differently (or all of them when rows
  // came or went); tabs take the new titles, or are built again when their rows changed.
  void on_rows(const NavColumns<K>& now, const std::string& query_now) {
    const bool same_query = query_now == query_shown;
    const bool same_rows = now.ids == columns.ids && now.section_titles == columns.section_titles &&
                           now.section_keys == columns.section_keys;
    std::vector<std::uint32_t> changed;
    if (same_rows && !same_query) {
      // Only the search changed: the menu shows other rows, the tabs stay.
      query_shown = query_now;
      filter_rows();
      refresh_entries();
      if (!menu.is_null() && core::tree::contains(menu)) {
        core::tree::set_props_and_flush(menu, menu_props(std::nullopt), false);
        sync_row_parts();
      }
      return;
    }
    if (same_rows) {
      for (std::size_t i = 0; i < now.size(); ++i) {
        if (NavColumns<K>::row_changed(columns, now, i) || now.menus[i] != columns.menus[i]) {
          changed.push_back(static_cast<std::uint32_t>(i));
        }
      }
      if (changed.empty()) return;
    }
    columns = now;
    query_shown = query_now;
    refresh_entries();
    retitle_pushed();
    const std::vector<std::size_t> before = menu_rows;
    filter_rows();
    // Rows changed in place keep their menu rows when the search lets the same rows through.
    const bool in_place = same_rows && before == menu_rows && query_shown.empty();
    if (!menu.is_null() && core::tree::contains(menu)) {
      core::tree::set_props_and_flush(
          menu, menu_props(in_place ? std::optional(std::move(changed)) : std::nullopt), false);
      sync_row_parts();
    }
    if (presentation == NavPresentation::Tabs || presentation == NavPresentation::TabsMedium) {
      core::tree::set_props_and_flush(nav, titles_command(), false);
      if (!same_rows) {
        // Pages only for rows that came, and only the pages of rows that left go.
        keep_tab_pages(std::nullopt);
        reactive::with_owner(*chrome_owner, [&] { make_tab_parts(); });
        show(selected_key());
        core::tree::relayout();
        core::run_pending_flush();
      }
    }
    if (!same_rows) repair_selection();
  }

  // Whether the selection names no row but the description knows the key: its page stays.
  [[nodiscard]] bool known_extra(const std::string& key) const {
    return !key.empty() && !index_of(key) && known_key && known_key(id_of(key));
  }

  // The rows changed: a selected row that left takes its page with it, and the first row is
  // selected in its place (none in the stack, which starts at its rows). The selection watch
  // swaps the pages and the route follows the selection.
  void repair_selection() {
    const std::string key = selected_key();
    if (key.empty() || index_of(key) || known_extra(key)) return;
    if (presentation != NavPresentation::Stack && !columns.ids.empty()) {
      selection.set(columns.ids.front());
    } else {
      selection.set(K{});
    }
  }

  // A pushed page's title follows its row's: a computed title may change after the push.
  void retitle_pushed() {
    if (presentation != NavPresentation::Stack || !content) return;
    const std::optional<std::size_t> i = index_of(content->key);
    if (!i || detail_titled(content->key) || columns.titles[*i] == content_title) return;
    content_title = columns.titles[*i];
    if (core::tree::contains(content->page)) {
      core::tree::set_props_and_flush(
          content->page,
          core::NavPageProps{.title = content_title, .role = core::NavPageRole::Content}, false);
    }
  }

  // ---- events ---------------------------------------------------------------------------------

  void on_menu_selected(std::int64_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= menu_rows.size()) return;
    const K id = columns.ids[menu_rows[static_cast<std::size_t>(index)]];
    core::nav::set_current_route(std::string(key_text(id)), std::nullopt);
    if (presentation == NavPresentation::Stack && key_text(id) == selected_key() && !content) {
      // The row already selected, its page popped earlier: push it again.
      push_content(selected_key());
      sync_menu_selection();
      return;
    }
    selection.set(id);
  }

  void on_nav_event(const core::EventPayload& payload) {
    if (const auto* e = payload.get_if<core::ev::Selected>()) {
      if (presentation != NavPresentation::Tabs && presentation != NavPresentation::TabsMedium) {
        return;
      }
      if (e->selected < 0 || static_cast<std::size_t>(e->selected) >= columns.size()) return;
      const K id = columns.ids[static_cast<std::size_t>(e->selected)];
      if (key_text(id) != selected_key()) selection.set(id);
    } else if (const auto* back = payload.get_if<core::ev::BackRequested>()) {
      if (presentation == NavPresentation::Stack) {
        back_out(back->source == core::BackSource::Popped);
      }
    } else if (const auto* typed = payload.get_if<core::ev::SearchChanged>()) {
      // The window's search above the rows, set from outside: the query, and the field with it.
      if (query && !search_in_toolbar && query->get_untracked() != typed->text) {
        query->set(typed->text);
      }
    } else if (const auto* sent = payload.get_if<core::ev::SearchSubmitted>()) {
      if (query && !search_in_toolbar && search_options.on_submit) {
        search_options.on_submit(sent->text);
      }
    }
  }

  // ---- routes ---------------------------------------------------------------------------------

  bool route_navigate(const std::string& segment) {
    if (segment.empty()) {
      if (presentation == NavPresentation::Stack) {
        pop_content();
        sync_menu_selection();
      }
      return true;
    }
    // A route names a row: the fallback page is for a selection the application sets, not for
    // any text a link brings, which would open an empty page under a route of its own.
    if (!index_of(segment)) return false;
    const K id = id_of(segment);
    if (presentation == NavPresentation::Stack && segment == selected_key() && !content) {
      push_content(segment);
      sync_menu_selection();
      return true;
    }
    selection.set(id);
    return true;
  }
  bool route_back() {
    // A gated row open beside the rows, or pushed: the first back closes the gate and keeps the
    // row selected.
    const NavRowBinding<K> row = row_binding(selected_key(), {});
    if (row.gated() && row.open() &&
        (presentation == NavPresentation::Sidebar ||
         (presentation == NavPresentation::Stack && content))) {
      row.content_shown->set(false);
      return true;
    }
    if (presentation != NavPresentation::Stack || !content) return false;
    back_out(false);
    return true;
  }

  // Back from the page pushed over the rows: the page goes and nothing is selected any more, so
  // that a wider window later shows the first row's page, not the one left.
  void back_out(bool popped) {
    pop_content(popped);
    if (!selected_key().empty()) selection.set(K{});
    sync_menu_selection();
  }
  [[nodiscard]] std::string route_top() const {
    if (presentation == NavPresentation::Stack && !content) return {};
    return selected_key();
  }
};

template <class K>
class NavPieceImpl final : public Piece {
 public:
  explicit NavPieceImpl(NavSpec<K> spec) : spec_(std::move(spec)) {}

  NodeId build(NodeId parent) && override {
    auto m = std::make_shared<NavMount<K>>();
    m->owner = reactive::Runtime::current_owner();
    m->selection = spec_.selection;
    m->preferred = spec_.preferred;
    m->requested = spec_.presentation;
    m->title = reactive::untrack([&] { return spec_.nav_title.get(); });
    m->header = std::move(spec_.header);
    m->footer = std::move(spec_.footer);
    m->on_event = std::move(spec_.on_event);
    m->menu_flag = std::move(spec_.menu_flag);
    m->tab_config = std::move(spec_.tabs);
    m->detail_title = std::move(spec_.detail_title);
    m->persist_key = std::move(spec_.persist_key);
    m->known_key = std::move(spec_.known_key);
    m->levels = NavChoiceInputs{.split = level_of(core::Cap::NavSplit),
                                .tabs = level_of(core::Cap::NavTabs),
                                .adaptive = level_of(core::Cap::NavTabsAdaptive),
                                .represent = level_of(core::Cap::NavRepresent)};
    std::vector<NavItem<K>> items;
    for (auto& entry : spec_.entries) {
      if (auto* row = std::get_if<NavRowSpec<K>>(&entry)) {
        items.push_back(NavItem<K>::take_row(std::move(*row), m->pages.pages));
      } else {
        items.push_back(NavItem<K>::group(std::move(std::get<NavGroup<K>>(entry))));
      }
    }
    m->pages.items = NavItems<K>(std::move(items));
    m->pages.fallback = std::move(spec_.fallback_page);
    m->columns = reactive::untrack([&] { return NavColumns<K>::from_items(m->pages); });
    m->row_rule = std::move(spec_.row_rule);
    m->gate = spec_.gate;
    m->gated_rows = std::move(spec_.gated_rows);
    m->element_ids = std::move(spec_.element_ids);
    m->reorder_level = level_of(core::Cap::NavReorder);
    m->toolbars = std::move(spec_.toolbars);
    m->sidebar_toggle = spec_.sidebar_toggle;
    m->toolbar_level = level_of(core::Cap::Toolbar);
    const ToolbarScopeSnapshot around = capture_toolbar_scope();
    m->outer_active = around.active;
    m->window = around.window;
    m->pushed = reactive::Signal<bool>::create(false);
    m->detail = std::move(spec_.detail);
    m->detail_width = spec_.detail_width;
    m->detail_for = std::move(spec_.detail_for);
    m->detail_capable = static_cast<bool>(m->detail) && level_of(core::Cap::NavContentList) != 2;
    m->detail_shown = reactive::Signal<bool>::create(true);
    m->page_inset = spec_.page_inset;
    m->collapsed = spec_.collapsed_sections;
    m->on_section_toggled = std::move(spec_.on_section_toggled);
    if (m->list_form() || m->tree_form()) {
      m->entries = reactive::Signal<std::vector<NavRow<K>>>::create({});
      m->list_pulse = reactive::Signal<std::uint64_t>::create(0);
      m->list_refresh = reactive::Signal<std::uint64_t>::create(0);
    }
    if (m->list_form()) m->refusal = reactive::Signal<std::string>::create(std::string());
    m->query = spec_.query;
    m->query_placeholder = spec_.query_placeholder;
    m->search_options = std::move(spec_.search_options);
    for (const TextValue& label : m->search_options.scopes) {
      m->search_scopes.push_back(reactive::untrack([&] { return label.get(); }));
    }
    if (m->query) {
      // Automatic: the header bar, where the renderer has toolbars with a search field.
      const std::uint8_t search_level = level_of(core::Cap::ToolbarSearch);
      switch (m->search_options.placement) {
        case NavSearchPlacement::Automatic:
          m->search_in_toolbar = m->toolbar_level != 2 && search_level != 2;
          break;
        case NavSearchPlacement::Toolbar: m->search_in_toolbar = search_level != 2; break;
        case NavSearchPlacement::Node: m->search_in_toolbar = false; break;
      }
    }
    if (m->query) m->query_shown = m->query->get_untracked();
    m->filter_rows();
    m->refresh_entries();
    if (m->tree_form()) {
      // The tree's expanded headers follow the collapsed set and the headers on view.
      m->expanded_headers = reactive::Signal<reactive::KeySet>::create(reactive::untrack(
          [&] { return m->expanded_now(m->collapsed->get(), m->display_now()); }));
      std::weak_ptr<NavMount<K>> weak_tree = m;
      core::watch(
          [weak_tree, collapsed = *m->collapsed, entries = *m->entries] {
            auto live = weak_tree.lock();
            return live ? live->expanded_now(collapsed.get(), entries.get()) : reactive::KeySet{};
          },
          [weak_tree](const reactive::KeySet& now) {
            auto live = weak_tree.lock();
            if (live && live->expanded_headers->get_untracked() != now) {
              live->expanded_headers->set(now);
            }
          });
    }

    // The saved route, unless a deep link is about to open its own.
    if (m->persist_key && !core::nav::has_launch_deep_link()) {
      if (std::optional<std::string> saved = core::nav::load_saved_route(*m->persist_key)) {
        if (saved->empty()) {
          m->selection.set(K{});
        } else if (auto i = m->index_of(*saved)) {
          m->selection.set(m->columns.ids[*i]);
        }
      }
    }
    // Nothing selected: the first row, except where the stack starts at its rows.
    NavPresentation first = choose(*m);
    if (m->selected_key().empty() && !m->index_of("") && !m->columns.ids.empty() &&
        first != NavPresentation::Stack) {
      m->selection.set(m->columns.ids.front());
    }
    m->presentation = first;
    m->provisional = reactive::untrack([] { return core::ambient::read_current(); }).first ==
                     core::SizeClass::Unset;
    m->outer = mount_fill(parent);
    m->build_host();

    std::weak_ptr<NavMount<K>> weak = m;
    // The selected row's page.
    auto last_key = std::make_shared<std::string>(m->selected_key());
    core::watch([selection = m->selection] { return std::string(key_text(selection.get())); },
                [weak, last_key](const std::string& key) {
                  if (key == *last_key) return;
                  *last_key = key;
                  if (auto live = weak.lock()) live->show(key);
                });
    // The rows: rebuilt from the items on every change, shown only when they differ.
    core::watch(
        [weak, query = m->query] {
          auto live = weak.lock();
          if (!live) return std::pair(NavColumns<K>{}, std::string());
          return std::pair(NavColumns<K>::from_items(live->pages),
                           query ? query->get() : std::string());
        },
        [weak](const std::pair<NavColumns<K>, std::string>& now) {
          if (auto live = weak.lock()) live->on_rows(now.first, now.second);
        });
    // The presentation follows the window's size class.
    if (!m->requested && m->levels.represent == 0 && m->levels.split == 0) {
      core::watch([] { return core::ambient::read_current(); },
                  [weak](const core::SizeClasses&) {
                    if (auto live = weak.lock()) live->switch_to(choose(*live));
                  });
    }
    if (spec_.row_values) {
      auto read = [source = spec_.row_values] {
        std::unordered_map<std::string, double> out;
        for (const auto& [id, value] : source()) {
          if (value && std::isfinite(*value)) {
            out[std::string(key_text(id))] = std::clamp(*value, 0.0, 1.0);
          }
        }
        return out;
      };
      m->on_values(reactive::untrack(read));
      core::watch(read, [weak](const std::unordered_map<std::string, double>& now) {
        if (auto live = weak.lock()) live->on_values(now);
      });
    }
    if (m->gate) {
      core::watch([gate = *m->gate] { return gate.get(); },
                  [weak](const bool&) {
                    if (auto live = weak.lock()) live->on_gate();
                  });
    }
    if (spec_.routable) register_routes(m);
    if (m->persist_key) {
      core::nav::save_route(*m->persist_key, m->selected_key());
      auto saved = std::make_shared<std::string>(m->selected_key());
      core::watch([selection = m->selection] { return std::string(key_text(selection.get())); },
                  [key = *m->persist_key, saved](const std::string& now) {
                    if (now == *saved) return;
                    *saved = now;
                    core::nav::save_route(key, now);
                  });
    }
    reactive::on_cleanup([m] { m->tear_down_host(); });
    return m->outer;
  }

 private:
  static NavPresentation choose(const NavMount<K>& m) {
    NavChoiceInputs in = m.levels;
    const core::SizeClasses classes =
        reactive::untrack([] { return core::ambient::read_current(); });
    if (classes.first != core::SizeClass::Unset) {
      in.vertical = static_cast<std::uint8_t>(classes.first);
      in.horizontal = static_cast<std::uint8_t>(classes.second);
    }
    return resolve_nav_presentation(m.requested, m.preferred, in);
  }

  static void register_routes(const std::shared_ptr<NavMount<K>>& m) {
    std::weak_ptr<NavMount<K>> weak = m;
    core::nav::RouteHandler handler;
    handler.navigate = [weak](const std::string& segment) {
      auto live = weak.lock();
      return live && live->route_navigate(segment);
    };
    handler.back = [weak] {
      auto live = weak.lock();
      return live && live->route_back();
    };
    handler.top_key = [weak] {
      auto live = weak.lock();
      return live ? live->route_top() : std::string();
    };
    handler.accept_pending = [](const std::string&) { return false; };
    handler.segments = [weak] {
      auto live = weak.lock();
      std::vector<std::string> out;
      if (live) {
        if (std::string top = live->route_top(); !top.empty()) out.push_back(std::move(top));
      }
      return out;
    };
    // Inside a cover's content the handler goes before those the cover was presented over.
    const NavOrderContext order = current_nav_order();
    handler.activation = nav_order_activation(order);
    handler.is_active = [weak, shown = nav_route_guard()] { return !weak.expired() && shown(); };
    handler.depth = nav_depth() + order.base;
    const std::uint64_t id = core::nav::register_route_handler(std::move(handler));
    reactive::on_cleanup([id] { core::nav::remove_route_handler(id); });
  }

  NavSpec<K> spec_;
};

}  // namespace

template <class K>
PiecePtr nav_piece(NavSpec<K> spec) {
  return std::make_unique<NavPieceImpl<K>>(std::move(spec));
}

template PiecePtr nav_piece<std::string>(NavSpec<std::string>);
template PiecePtr nav_piece<RowKey>(NavSpec<RowKey>);

}  // namespace lumo::pieces
