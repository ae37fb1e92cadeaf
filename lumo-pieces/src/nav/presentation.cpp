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

namespace lumo::pieces::nav_internal {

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

}  // namespace

template <class K>
bool NavMount<K>::wide_layout() const {
  switch (presentation) {
    case NavPresentation::Sidebar: return true;
    case NavPresentation::Stack: return false;
    case NavPresentation::Tabs:
    case NavPresentation::TabsMedium: {
      const core::SizeClasses classes =
          reactive::untrack([] { return core::ambient::read_current(); });
      return classes.first != core::SizeClass::Unset && classes.second != core::SizeClass::Compact;
    }
  }
  return false;
}

template <class K>
bool NavMount<K>::pane_beside(std::string_view key) const {
  if (!detail || (detail_capable && presentation == NavPresentation::Sidebar)) return false;
  if (!index_of(key) || !wide_layout()) return false;
  return !detail_for || detail_for(id_of(key));
}

template <class K>
void NavMount<K>::build_menu_page() {
  const NodeId side = make_page(title, core::NavPageRole::Sidebar, 0);
  menu_page = side;
  std::vector<PiecePtr> children;
  if (header) children.push_back(header());
  if (query && !search_in_toolbar) {
    // Enter in the field hands its text to the description.
    SharedFn<void()> submit;
    if (search_options.on_submit) {
      submit = [q = *query, on_submit = search_options.on_submit] { on_submit(q.get_untracked()); };
    }
    children.push_back(boxed(
        PieceBuilder(
            TextField::bound(*query).placeholder_text(query_placeholder).submit(std::move(submit)))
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

template <class K>
void NavMount<K>::build_host() {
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
      core::on_event(nav,
                     [handler = on_event](const core::EventPayload& payload) { handler(payload); });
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

template <class K>
void NavMount<K>::build_chrome(bool again) {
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
                                  core::ToolbarScopeItem::SidebarPage, [&] { sidebar_toolbars(); });
        make_tab_parts();
        break;
    }
  });
}

template <class K>
void NavMount<K>::make_tab_parts() {
  drop_parts(tab_parts);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    tab_parts.push_back(
        make_part(nav, i, element_id_of(columns.ids[i]), [weak = this->weak_from_this(), i] {
          if (auto m = weak.lock()) m->pick_tab(i);
        }));
  }
}

template <class K>
void NavMount<K>::tear_down_chrome() {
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

template <class K>
void NavMount<K>::keep_tab_pages(std::optional<PageBody> extra) {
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

template <class K>
void NavMount<K>::tear_down_host() {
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

template <class K>
void NavMount<K>::switch_to(NavPresentation next) {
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
    core::tree::set_props_and_flush(content->page, core::NavPagePosition{position_of(content->key)},
                                    false);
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

// The two key types the piece is built with.
template bool NavMount<std::string>::wide_layout() const;
template bool NavMount<RowKey>::wide_layout() const;
template bool NavMount<std::string>::pane_beside(std::string_view key) const;
template bool NavMount<RowKey>::pane_beside(std::string_view key) const;
template void NavMount<std::string>::build_menu_page();
template void NavMount<RowKey>::build_menu_page();
template void NavMount<std::string>::build_host();
template void NavMount<RowKey>::build_host();
template void NavMount<std::string>::build_chrome(bool again);
template void NavMount<RowKey>::build_chrome(bool again);
template void NavMount<std::string>::make_tab_parts();
template void NavMount<RowKey>::make_tab_parts();
template void NavMount<std::string>::tear_down_chrome();
template void NavMount<RowKey>::tear_down_chrome();
template void NavMount<std::string>::keep_tab_pages(std::optional<PageBody> extra);
template void NavMount<RowKey>::keep_tab_pages(std::optional<PageBody> extra);
template void NavMount<std::string>::tear_down_host();
template void NavMount<RowKey>::tear_down_host();
template void NavMount<std::string>::switch_to(NavPresentation next);
template void NavMount<RowKey>::switch_to(NavPresentation next);

}  // namespace lumo::pieces::nav_internal
