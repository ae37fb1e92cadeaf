// The navigation piece's presentations: which one the window gets, the host node with the chrome
// of each, and the switch from one to another that keeps the page bodies.

#include "nav/mount.hpp"

namespace lumo::pieces {

NavPresentation resolve_nav_presentation(std::optional<NavPresentation> requested,
                                         NavPreference preferred, const NavChoiceInputs& in) {
  using P = NavPresentation;
  using L = core::SupportLevel;
  using C = core::SizeClass;
  const P fallback = in.split != L::Native ? P::Stack : P::Sidebar;
  if (requested) {
    switch (*requested) {
      case P::Sidebar: return in.split == L::Native ? P::Sidebar : P::Stack;
      case P::Stack: return P::Stack;
      case P::Tabs: return in.tabs != L::Unsupported ? P::Tabs : fallback;
      case P::TabsMedium: return in.tabs != L::Unsupported ? P::TabsMedium : fallback;
    }
    return fallback;
  }
  NavPreference p = preferred;
  if (p == NavPreference::Automatic && in.tabs == L::Unsupported) p = NavPreference::Sidebar;
  const bool measured = in.vertical != C::Unset;
  P result = P::Sidebar;
  if (p == NavPreference::Tabs) {
    result = P::Tabs;
  } else if (p == NavPreference::Sidebar) {
    if (in.split != L::Native) {
      result = P::Stack;
    } else {
      result = measured && in.represent != L::Unsupported && in.horizontal == C::Compact
                   ? P::Stack
                   : P::Sidebar;
    }
  } else {
    const P t = in.adaptive == L::Unsupported ? P::Stack : P::Tabs;
    if (in.represent == L::Unsupported) {
      result = in.split == L::Native ? P::Sidebar : t;
    } else if (in.split != L::Native) {
      result = t;
    } else if (!measured) {
      result = P::Sidebar;
    } else if (in.horizontal == C::Compact) {
      result = t;
    } else if (in.horizontal == C::Medium) {
      result = P::TabsMedium;
    } else {
      result = P::Sidebar;
    }
  }
  if (in.represent == L::Emulated && in.adaptive != L::Unsupported && in.tabs != L::Unsupported &&
      p != NavPreference::Sidebar) {
    result = P::Tabs;
  }
  return result;
}

}  // namespace lumo::pieces

namespace lumo::pieces::nav_internal::nav_presentation {

namespace {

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

template <class K>
core::NavCommand titles_command(const NavMount<K>& m) {
  core::NavCommand::Titles titles;
  for (std::size_t i = 0; i < m.columns.size(); ++i) {
    titles.ids.emplace_back(key_text(m.columns.ids[i]));
    titles.titles.push_back(m.columns.titles[i]);
    titles.icons.push_back(m.columns.icons[i]);
  }
  return core::NavCommand{std::move(titles)};
}

// The sidebar column: the header, the search above the rows, the rows in the form they take
// (the menu, the list of rows that move, or the tree of sections), the footer, and the column's
// toolbars.
template <class K>
void build_menu_page(NavMount<K>& m) {
  const NodeId side = nav_pages::make_page(m, m.title, core::NavPageRole::Sidebar, 0);
  m.menu_page = side;
  std::vector<PiecePtr> children;
  if (m.header) children.push_back(m.header());
  nav_search::above_rows(m, children);
  if (m.tree_form()) {
    children.push_back(nav_sections::piece(m));
  } else if (m.list_form()) {
    nav_reorder::list_pieces(m, children);
  } else {
    children.push_back(nav_menu::piece(m));
  }
  const NodeId fill = mount_fill(side);
  const NavScopeGuard guard(m.scope);
  nav_toolbars::sidebar_scope(m, side, [&] {
    PiecePtr column =
        boxed(PieceBuilder(Column<std::vector<PiecePtr>>{std::move(children), 4}).fill(true, true));
    if (m.footer) {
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
      parts.push_back(m.footer());
      column = boxed(PieceBuilder(Column<std::vector<PiecePtr>>{std::move(parts), 0,
                                                                core::StackAlignment::Center})
                         .fill(true, true));
    }
    (void)build_boxed(std::move(column), fill);
  });
}

// The chrome of the presentation in force: the sidebar's page with the rows (and the detail
// column beside the pages), or the tabs' titles, parts and the navigation's toolbars.
template <class K>
void build_chrome(NavMount<K>& m, bool again = false) {
  m.chrome_owner = reactive::Owner::new_child_of(*m.host_owner);
  reactive::with_owner(*m.chrome_owner, [&] {
    switch (m.presentation) {
      case NavPresentation::Sidebar:
        build_menu_page(m);
        if (m.detail_capable) nav_detail::build_page(m, again);
        break;
      case NavPresentation::Stack: build_menu_page(m); break;
      case NavPresentation::Tabs:
      case NavPresentation::TabsMedium:
        core::tree::set_props_and_flush(m.nav, titles_command(m), false);
        // Without a sidebar column the navigation's own toolbars belong to its node.
        nav_toolbars::sidebar_scope(m, m.nav, {});
        nav_menu::make_tab_parts(m);
        break;
    }
  });
}

template <class K>
void tear_down_chrome(NavMount<K>& m) {
  if (!m.chrome_owner) return;
  reactive::Owner::dispose(*m.chrome_owner);
  m.chrome_owner.reset();
  // What the chrome declared in the header bar (the sidebar toggle among it) leaves now, while
  // its pages still lead to their window, and before the next chrome declares its own.
  core::toolbar::collect_items();
  for (NodeId page : {m.menu_page, m.detail_page}) {
    if (!page.is_null()) nav_pages::drop_page(m, page);
  }
  m.menu_page = {};
  m.detail_page = {};
  m.menu = {};
  m.menu_row.reset();
  m.reorder_list = {};
  nav_menu::drop_parts(m);
}

}  // namespace

template <class K>
void build_host(NavMount<K>& m) {
  ++nav_counters().hosts_built;
  nav_counters().last_host = m.presentation;
  m.host_owner = reactive::Owner::new_child_of(m.owner);
  reactive::with_owner(*m.host_owner, [&] {
    core::NavProps props;
    props.presentation = m.presentation;
    props.tabs = m.tab_config;
    // The detail column sits between the rows and the pages, while they are side by side.
    if (m.detail_capable) nav_detail::host_props(m, props);
    core::LayoutHints hints;
    hints.fill_width = true;
    hints.fill_height = true;
    m.nav = mount_child(m.outer, "lumo.nav", props, std::make_shared<NavHostLayout>(), hints);
    core::tree::set_element_id(m.nav, "nav");
    m.scope = std::make_shared<NavScope>(NavScope{m.nav.bits()});
    m.held = false;
    core::on_event(m.nav, [weak = m.weak_from_this()](const core::EventPayload& payload) {
      if (auto live = weak.lock()) on_nav_event(*live, payload);
    });
    if (m.on_event) {
      core::on_event(
          m.nav, [handler = m.on_event](const core::EventPayload& payload) { handler(payload); });
    }
    if (m.query && !m.search_in_toolbar) {
      // A search above the rows: the node is the window's search, which the automation's
      // "lumo::search" reaches with search events.
      core::input::register_window_search(m.nav);
      reactive::on_cleanup([node = m.nav] { core::input::unregister_window_search(node); });
    }
  });
  build_chrome(m);
  const std::string key = m.selected_key();
  switch (m.presentation) {
    case NavPresentation::Sidebar: nav_pages::show(m, key); break;
    case NavPresentation::Stack: break;
    case NavPresentation::Tabs:
    case NavPresentation::TabsMedium:
      nav_pages::keep_tab_pages(m, std::nullopt);
      nav_pages::show(m, key);
      break;
  }
  nav_menu::show_selection(m);
  core::tree::relayout();
  core::run_pending_flush();
  nav_pages::update_hold(m);
}

template <class K>
void rows_changed(NavMount<K>& m, bool same_rows) {
  if (m.presentation != NavPresentation::Tabs && m.presentation != NavPresentation::TabsMedium) {
    return;
  }
  core::tree::set_props_and_flush(m.nav, titles_command(m), false);
  if (same_rows) return;
  // Pages only for rows that came, and only the pages of rows that left go.
  nav_pages::keep_tab_pages(m, std::nullopt);
  reactive::with_owner(*m.chrome_owner, [&] { nav_menu::make_tab_parts(m); });
  nav_pages::show(m, m.selected_key());
  core::tree::relayout();
  core::run_pending_flush();
}

template <class K>
void tear_down_host(NavMount<K>& m) {
  if (!m.host_owner) return;
  nav_pages::dispose_bodies(m);
  core::run_pending_flush();
  tear_down_chrome(m);
  reactive::Owner::dispose(*m.host_owner);
  m.host_owner.reset();
  core::toolbar::collect_items();
  // From the last page back: a host that numbers its pages by place renames none of the others.
  const std::vector<NodeId> pages(m.page_nodes.rbegin(), m.page_nodes.rend());
  for (NodeId page : pages) nav_pages::drop_page(m, page);
  if (core::tree::contains(m.nav)) core::tree::remove(m.nav);
  m.nav = {};
  core::run_pending_flush();
}

template <class K>
void switch_to(NavMount<K>& m, NavPresentation next) {
  if (!core::tree::contains(m.outer) || !m.host_owner) return;
  if (next == m.presentation) return;
  const NavPresentation old = m.presentation;
  // A host chosen before the window was measured showed nothing to the user yet.
  const bool unseen = m.provisional;
  m.provisional = false;
  tear_down_chrome(m);
  nav_pages::before_switch(m, old, next);
  m.presentation = next;
  nav_counters().last_host = next;
  core::tree::set_props_and_flush(m.nav, core::NavCommand{core::NavCommand::Presentation{next}},
                                  false);
  build_chrome(m, true);
  nav_pages::after_switch(m, old, next, unseen);
}

// The two key types the piece is built with.
template void build_host(NavMount<std::string>& m);
template void build_host(NavMount<RowKey>& m);
template void rows_changed(NavMount<std::string>& m, bool same_rows);
template void rows_changed(NavMount<RowKey>& m, bool same_rows);
template void tear_down_host(NavMount<std::string>& m);
template void tear_down_host(NavMount<RowKey>& m);
template void switch_to(NavMount<std::string>& m, NavPresentation next);
template void switch_to(NavMount<RowKey>& m, NavPresentation next);

}  // namespace lumo::pieces::nav_internal::nav_presentation
