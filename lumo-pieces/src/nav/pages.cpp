// The navigation piece's page bodies: each in a page node and an owner of its own, built when its
// row is shown (or, for a gated row, when its gate opens), pushed and popped on the stack, and
// carried from one presentation to the next.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal::nav_pages {

namespace {

constexpr std::string_view kNavTarget = "lumo_pieces::nav";

// The tabs show a page for every row; the sidebar and the stack one page at a time.
bool all_pages(NavPresentation p) {
  return p >= NavPresentation::Tabs;
}

// Whether a key can show a page: a row's, or one the fallback builds.
template <class K>
bool shows(const NavMount<K>& m, std::string_view key) {
  return m.index_of(key).has_value() || (!key.empty() && static_cast<bool>(m.pages.fallback));
}

template <class K>
bool is_gated(const NavMount<K>& m, std::string_view key) {
  if (!m.gate || key.empty()) return false;
  return !m.gated_rows || m.gated_rows(m.id_of(key));
}

template <class K>
bool gate_open(const NavMount<K>& m) {
  return m.gate && m.gate->object()->get_untracked();
}

// Whether the page of `key` may be built now.
template <class K>
bool page_open(NavMount<K>& m, const std::string& key) {
  return row_binding(m, key, {}).open();
}

// Builds the page of `key` under `page` in an owner of its own; a gated row behind its closed
// gate gets an empty body.
template <class K>
PageBody build_body(NavMount<K>& m, const std::string& key, NodeId page) {
  const reactive::OwnerKey body_owner = reactive::Owner::new_child_of(*m.host_owner);
  const NavRowBinding<K> row = row_binding(m, key, page);
  if (!row.open()) return PageBody{key, page, body_owner, true};
  reactive::with_owner(body_owner, [&] {
    // Navigation built inside the page sits one level deeper (the binding's scope).
    (void)build_boxed(NavPiece::binding_piece(row), mount_fill(page));
  });
  ++nav_counters().pages_built;
  core::run_pending_flush();
  return PageBody{key, page, body_owner};
}

// Disposes the body's owner first, so that nothing built for it reacts while its nodes go.
template <class K>
void dispose_body(NavMount<K>& m, PageBody& body, bool with_page) {
  reactive::Owner::dispose(body.owner);
  if (with_page) {
    drop_page(m, body.page);
  } else {
    // The removals are flushed with the work that follows (the next page's build).
    while (std::optional<NodeId> child = core::tree::first_child(body.page)) {
      core::tree::remove(*child);
    }
  }
  ++nav_counters().pages_disposed;
}

template <class K>
void note_unknown(NavMount<K>& m, std::string_view key) {
  if (key.empty() || m.index_of(key) || m.warned_unknown) return;
  m.warned_unknown = true;
  log::warn(kNavTarget, "navigation: no row \"{}\"; showing the fallback page", key);
}

// The content page beside the rows carries the detail title while it applies to the row shown,
// the navigation's title otherwise.
template <class K>
void retitle_content(NavMount<K>& m, std::string_view key) {
  if (!m.content || !core::tree::contains(m.content->page)) return;
  std::string now = nav_detail::title_for(m, key).value_or(m.title);
  if (now == m.content_title) return;
  m.content_title = std::move(now);
  core::tree::set_props_and_flush(
      m.content->page,
      core::NavPageProps{.title = m.content_title, .role = core::NavPageRole::Content}, false);
}

// A row page's entry position among the tabs: its row's, counted from 1 (1 for a key that names
// no row).
template <class K>
std::uint64_t position_of(const NavMount<K>& m, std::string_view key) {
  const std::optional<std::size_t> i = m.index_of(key);
  return i ? *i + 1 : 1;
}

// The title of the page pushed for `key`.
template <class K>
std::string pushed_title(const NavMount<K>& m, const std::string& key) {
  if (std::optional<std::string> titled = nav_detail::title_for(m, key)) return *titled;
  if (auto i = m.index_of(key)) return m.columns.titles[*i];
  return key;
}

}  // namespace

template <class K>
NodeId make_page(NavMount<K>& m, std::string page_title, core::NavPageRole role,
                 std::uint64_t position) {
  NodeId page = core::tree::create_node(
      "lumo.nav_page", core::NavPageProps{.title = std::move(page_title), .role = role},
      std::make_shared<core::FillAllLayout>(), core::LayoutHints{}, true);
  if (position != 0) {
    core::tree::set_props_and_flush(page, core::NavPagePosition{position}, false);
  }
  core::tree::append_child(m.nav, page);
  core::tree::add_root(page);
  std::shared_ptr<std::optional<core::Size>> kept;
  if (role == core::NavPageRole::Content && m.presentation == NavPresentation::Sidebar) {
    kept = m.content_size;
    if (*kept) core::tree::set_window_root_size(page, (*kept)->width, (*kept)->height);
  }
  core::on_event(page, [page, kept](const core::EventPayload& payload) {
    if (const auto* e = payload.get_if<core::ev::Resized>()) {
      if (kept) *kept = core::Size{e->width, e->height};
      core::tree::set_window_root_size_and_relayout(page, e->width, e->height);
      core::run_pending_flush();
    }
  });
  m.page_nodes.push_back(page);
  core::run_pending_flush();
  return page;
}

template <class K>
void drop_page(NavMount<K>& m, NodeId page) {
  std::erase(m.page_nodes, page);
  if (core::tree::contains(page)) core::tree::remove_root_and_node(page);
  core::run_pending_flush();
}

template <class K>
NavRowBinding<K> row_binding(NavMount<K>& m, const std::string& key, NodeId page) {
  NavRowBinding<K> row;
  row.scope = m.scope;
  row.pages = std::shared_ptr<const NavPages<K>>(m.shared_from_this(), &m.pages);
  row.row_id = key;
  if (auto i = m.index_of(key)) {
    row.title = TextValue(m.columns.titles[*i]);
    row.inset = m.page_inset;
  }
  if (is_gated(m, key)) row.content_shown = m.gate;
  if (!page.is_null()) {
    // Toolbars declared inside the page belong to it.
    row.toolbar = std::make_shared<const NavToolbarScope>(NavToolbarScope{
        .owner = page,
        .window = m.window,
        .active = nav_toolbars::page_visibility(m, row),
        .item = row.gated() ? core::ToolbarScopeItem::Detail : core::ToolbarScopeItem::Page});
    if (nav_detail::pane_beside(m, key)) {
      row.pane = m.detail;
      row.pane_width = m.detail_width;
    }
  }
  return row;
}

template <class K>
void on_gate(NavMount<K>& m) {
  if (!m.host_owner) return;
  switch (m.presentation) {
    case NavPresentation::Sidebar:
      if (m.content && is_gated(m, m.content->key) && m.content->closed == gate_open(m)) {
        const std::string key = m.content->key;
        const NodeId page = m.content->page;
        dispose_body(m, *m.content, false);
        m.content = build_body(m, key, page);
        core::tree::relayout();
        core::run_pending_flush();
      }
      break;
    case NavPresentation::Stack:
      // A closed gate takes the pushed gated page off; opening it again brings the page back.
      if (m.content && is_gated(m, m.content->key) && !gate_open(m)) {
        m.gate_popped = m.content->key;
        pop_content(m);
      } else if (!m.content && gate_open(m) && m.gate_popped == m.selected_key() &&
                 !m.gate_popped.empty()) {
        push_content(m, m.gate_popped);
      }
      if (gate_open(m)) m.gate_popped.clear();
      nav_menu::show_selection(m);
      break;
    case NavPresentation::Tabs:
    case NavPresentation::TabsMedium:
      for (PageBody& body : m.tabs) {
        if (!is_gated(m, body.key) || body.closed != gate_open(m)) continue;
        const std::string key = body.key;
        const NodeId page = body.page;
        dispose_body(m, body, false);
        body = build_body(m, key, page);
      }
      core::tree::relayout();
      core::run_pending_flush();
      break;
  }
  update_hold(m);
}

template <class K>
void update_hold(NavMount<K>& m) {
  const NavRowBinding<K> row = row_binding(m, m.selected_key(), {});
  const bool want =
      m.scope && m.presentation == NavPresentation::Sidebar && row.gated() && row.open();
  if (want == m.held || !m.scope) return;
  m.held = want;
  nav_hold_count(*m.scope, want);
}

template <class K>
void show(NavMount<K>& m, const std::string& key) {
  note_unknown(m, key);
  nav_detail::follow(m, key);
  switch (m.presentation) {
    case NavPresentation::Sidebar: {
      if (m.content && m.content->key == key) break;
      if (m.content) dispose_body(m, *m.content, true);
      m.content.reset();
      if (!key.empty() || m.index_of(key)) {
        m.content_title = m.title;
        m.content = build_body(m, key, make_page(m, m.title, core::NavPageRole::Content, 0));
      }
      retitle_content(m, key);
      core::run_pending_flush();
      break;
    }
    case NavPresentation::Stack: {
      if (m.content && m.content->key == key) break;
      pop_content(m);
      m.gate_popped.clear();
      // A gated row behind a closed gate pushes nothing; its page comes when the gate opens.
      if (shows(m, key) && page_open(m, key)) {
        push_content(m, key);
      } else if (shows(m, key)) {
        m.gate_popped = key;
      }
      break;
    }
    case NavPresentation::Tabs:
    case NavPresentation::TabsMedium: {
      if (auto i = m.index_of(key)) {
        core::tree::set_props_and_flush(m.nav, core::NavCommand{core::NavCommand::Select{*i}},
                                        false);
      }
      break;
    }
  }
  nav_menu::show_selection(m);
  update_hold(m);
}

template <class K>
void push_content(NavMount<K>& m, const std::string& key) {
  const std::string page_title = pushed_title(m, key);
  const NodeId page = make_page(m, page_title, core::NavPageRole::Content, 0);
  m.content = build_body(m, key, page);
  m.content_title = page_title;
  m.content_pushed = true;
  m.pushed->set_if_changed(true);
}

template <class K>
void pop_content(NavMount<K>& m, bool popped) {
  if (!m.content) return;
  if (!popped && core::tree::contains(m.nav)) {
    core::tree::set_props_and_flush(m.nav, core::NavCommand{core::NavCommand::Pop{}}, false);
  }
  dispose_body(m, *m.content, true);
  m.content.reset();
  m.content_pushed = false;
  m.pushed->set_if_changed(false);
}

template <class K>
void retitle_pushed(NavMount<K>& m) {
  if (m.presentation != NavPresentation::Stack || !m.content) return;
  const std::optional<std::size_t> i = m.index_of(m.content->key);
  if (!i || nav_detail::title_for(m, m.content->key).has_value() ||
      m.columns.titles[*i] == m.content_title) {
    return;
  }
  m.content_title = m.columns.titles[*i];
  if (core::tree::contains(m.content->page)) {
    core::tree::set_props_and_flush(
        m.content->page,
        core::NavPageProps{.title = m.content_title, .role = core::NavPageRole::Content}, false);
  }
}

template <class K>
void keep_tab_pages(NavMount<K>& m, std::optional<PageBody> extra) {
  std::vector<PageBody> old = std::move(m.tabs);
  m.tabs.clear();
  if (extra) old.push_back(std::move(*extra));
  std::vector<std::optional<PageBody>> by_row(m.columns.size());
  for (PageBody& body : old) {
    const std::optional<std::size_t> i = m.index_of(body.key);
    if (i && !by_row[*i]) {
      by_row[*i] = std::move(body);
    } else {
      dispose_body(m, body, true);
    }
  }
  for (std::size_t i = 0; i < m.columns.size(); ++i) {
    if (!by_row[i]) {
      const std::string row_key(key_text(m.columns.ids[i]));
      const NodeId page = make_page(m, m.columns.titles[i], core::NavPageRole::Content, i + 1);
      by_row[i] = build_body(m, row_key, page);
    }
    m.tabs.push_back(std::move(*by_row[i]));
  }
  // The node keeps its pages in the order they came; the tabs follow the rows.
  std::vector<std::uint64_t> order;
  for (const PageBody& body : m.tabs) {
    auto it = std::ranges::find(m.page_nodes, body.page);
    if (it == m.page_nodes.end()) return;
    order.push_back(static_cast<std::uint64_t>(it - m.page_nodes.begin()));
  }
  if (order.size() != m.page_nodes.size() ||
      std::ranges::equal(order, std::views::iota(std::uint64_t{0}, order.size()))) {
    return;
  }
  std::vector<NodeId> nodes;
  for (std::uint64_t k : order) nodes.push_back(m.page_nodes[k]);
  m.page_nodes = std::move(nodes);
  core::tree::set_props_and_flush(m.nav, core::NavCommand{core::NavCommand::Reorder{order}}, false);
}

template <class K>
void before_switch(NavMount<K>& m, NavPresentation old, NavPresentation next) {
  if (all_pages(old) && !all_pages(next)) {
    // Leaving the tabs: the page on view stays, every other goes.
    const std::string key = m.selected_key();
    std::optional<PageBody> kept;
    for (PageBody& body : m.tabs) {
      if (!kept && body.key == key) {
        kept = body;
      } else {
        dispose_body(m, body, true);
      }
    }
    m.tabs.clear();
    m.content = std::move(kept);
  }
  if (!all_pages(old) && all_pages(next) && m.content) {
    // The page on view becomes one of the tabs: the node shows it as its row's.
    core::tree::set_props_and_flush(m.content->page,
                                    core::NavPagePosition{position_of(m, m.content->key)}, false);
  }
}

template <class K>
void after_switch(NavMount<K>& m, NavPresentation old, NavPresentation next, bool unseen) {
  if (!all_pages(old) && all_pages(next)) {
    std::optional<PageBody> shown = std::move(m.content);
    m.content.reset();
    m.content_pushed = false;
    m.pushed->set_if_changed(false);
    keep_tab_pages(m, std::move(shown));
  } else if (next == NavPresentation::Stack && m.content) {
    // The page on view is pushed over the rows; one built before the window was measured, or
    // a gated row's behind its closed gate, is not.
    if (unseen || m.content->closed) {
      if (m.content->closed) m.gate_popped = m.content->key;
      pop_content(m);
    } else {
      m.content_pushed = true;
      m.pushed->set_if_changed(true);
      m.content_title = pushed_title(m, m.content->key);
      core::tree::set_props_and_flush(
          m.content->page,
          core::NavPageProps{.title = m.content_title, .role = core::NavPageRole::Content}, false);
    }
  } else if (next == NavPresentation::Sidebar) {
    m.content_pushed = false;
    m.pushed->set_if_changed(false);
    m.content_title.clear();
    if (m.content) retitle_content(m, m.content->key);
  }
  // Outside the stack (and with a detail column in it too) nothing selected picks the first row.
  if ((next != NavPresentation::Stack || m.detail_capable) && m.selected_key().empty() &&
      !m.index_of("") && !m.columns.ids.empty()) {
    m.selection.set(m.columns.ids.front());
  }
  if (next != NavPresentation::Stack) show(m, m.selected_key());
  nav_menu::show_selection(m);
  core::tree::relayout();
  core::run_pending_flush();
  update_hold(m);
}

template <class K>
void dispose_bodies(NavMount<K>& m) {
  for (PageBody& body : m.tabs) dispose_body(m, body, false);
  m.tabs.clear();
  if (m.content) dispose_body(m, *m.content, false);
  m.content.reset();
}

// The two key types the piece is built with.
template NodeId make_page(NavMount<std::string>& m, std::string page_title, core::NavPageRole role,
                          std::uint64_t position);
template NodeId make_page(NavMount<RowKey>& m, std::string page_title, core::NavPageRole role,
                          std::uint64_t position);
template void drop_page(NavMount<std::string>& m, NodeId page);
template void drop_page(NavMount<RowKey>& m, NodeId page);
template NavRowBinding<std::string> row_binding(NavMount<std::string>& m, const std::string& key,
                                                NodeId page);
template NavRowBinding<RowKey> row_binding(NavMount<RowKey>& m, const std::string& key,
                                           NodeId page);
template void on_gate(NavMount<std::string>& m);
template void on_gate(NavMount<RowKey>& m);
template void update_hold(NavMount<std::string>& m);
template void update_hold(NavMount<RowKey>& m);
template void show(NavMount<std::string>& m, const std::string& key);
template void show(NavMount<RowKey>& m, const std::string& key);
template void push_content(NavMount<std::string>& m, const std::string& key);
template void push_content(NavMount<RowKey>& m, const std::string& key);
template void pop_content(NavMount<std::string>& m, bool popped);
template void pop_content(NavMount<RowKey>& m, bool popped);
template void retitle_pushed(NavMount<std::string>& m);
template void retitle_pushed(NavMount<RowKey>& m);
template void keep_tab_pages(NavMount<std::string>& m, std::optional<PageBody> extra);
template void keep_tab_pages(NavMount<RowKey>& m, std::optional<PageBody> extra);
template void before_switch(NavMount<std::string>& m, NavPresentation old, NavPresentation next);
template void before_switch(NavMount<RowKey>& m, NavPresentation old, NavPresentation next);
template void after_switch(NavMount<std::string>& m, NavPresentation old, NavPresentation next,
                           bool unseen);
template void after_switch(NavMount<RowKey>& m, NavPresentation old, NavPresentation next,
                           bool unseen);
template void dispose_bodies(NavMount<std::string>& m);
template void dispose_bodies(NavMount<RowKey>& m);

}  // namespace lumo::pieces::nav_internal::nav_pages
