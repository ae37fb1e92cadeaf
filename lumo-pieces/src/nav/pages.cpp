// The navigation piece's page bodies: each in a page node and an owner of its own, built when its
// row is shown (or, for a gated row, when its gate opens), pushed and popped on the stack.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal {

template <class K>
NodeId NavMount<K>::make_page(std::string page_title, core::NavPageRole role,
                              std::uint64_t position) {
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

template <class K>
void NavMount<K>::drop_page(NodeId page) {
  std::erase(page_nodes, page);
  if (core::tree::contains(page)) core::tree::remove_root_and_node(page);
  core::run_pending_flush();
}

template <class K>
NavRowBinding<K> NavMount<K>::row_binding(const std::string& key, NodeId page) {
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

template <class K>
PageBody NavMount<K>::build_body(const std::string& key, NodeId page) {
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

template <class K>
bool NavMount<K>::is_gated(std::string_view key) const {
  if (!gate || key.empty()) return false;
  return !gated_rows || gated_rows(id_of(key));
}

template <class K>
void NavMount<K>::on_gate() {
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
      } else if (!content && gate_open() && gate_popped == selected_key() && !gate_popped.empty()) {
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

template <class K>
void NavMount<K>::update_hold() {
  const NavRowBinding<K> row = row_binding(selected_key(), {});
  const bool want = scope && presentation == NavPresentation::Sidebar && row.gated() && row.open();
  if (want == held || !scope) return;
  held = want;
  nav_hold_count(*scope, want);
}

template <class K>
void NavMount<K>::dispose_body(PageBody& body, bool with_page) {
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

template <class K>
void NavMount<K>::note_unknown(std::string_view key) {
  if (key.empty() || index_of(key) || warned_unknown) return;
  warned_unknown = true;
  log::warn(kNavTarget, "navigation: no row \"{}\"; showing the fallback page", key);
}

template <class K>
void NavMount<K>::retitle_content(std::string_view key) {
  if (!content || !core::tree::contains(content->page)) return;
  std::string now = detail_titled(key) ? detail_title_now() : title;
  if (now == content_title) return;
  content_title = std::move(now);
  core::tree::set_props_and_flush(
      content->page, core::NavPageProps{.title = content_title, .role = core::NavPageRole::Content},
      false);
}

template <class K>
void NavMount<K>::show(const std::string& key) {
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
        core::tree::set_props_and_flush(nav, core::NavCommand{core::NavCommand::Select{*i}}, false);
      }
      break;
    }
  }
  sync_menu_selection();
  update_hold();
}

template <class K>
std::uint64_t NavMount<K>::position_of(std::string_view key) const {
  const std::optional<std::size_t> i = index_of(key);
  return i ? *i + 1 : 1;
}

template <class K>
std::string NavMount<K>::pushed_title(const std::string& key) const {
  if (detail_titled(key)) return detail_title_now();
  if (auto i = index_of(key)) return columns.titles[*i];
  return key;
}

template <class K>
void NavMount<K>::push_content(const std::string& key) {
  const std::string page_title = pushed_title(key);
  const NodeId page = make_page(page_title, core::NavPageRole::Content, 0);
  content = build_body(key, page);
  content_title = page_title;
  content_pushed = true;
  pushed->set_if_changed(true);
}

template <class K>
void NavMount<K>::pop_content(bool popped) {
  if (!content) return;
  if (!popped && core::tree::contains(nav)) {
    core::tree::set_props_and_flush(nav, core::NavCommand{core::NavCommand::Pop{}}, false);
  }
  dispose_body(*content, true);
  content.reset();
  content_pushed = false;
  pushed->set_if_changed(false);
}

template <class K>
void NavMount<K>::sync_menu_selection() {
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

template <class K>
void NavMount<K>::retitle_pushed() {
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

// The two key types the piece is built with.
template NodeId NavMount<std::string>::make_page(std::string page_title, core::NavPageRole role,
                                                 std::uint64_t position);
template NodeId NavMount<RowKey>::make_page(std::string page_title, core::NavPageRole role,
                                            std::uint64_t position);
template void NavMount<std::string>::drop_page(NodeId page);
template void NavMount<RowKey>::drop_page(NodeId page);
template NavRowBinding<std::string> NavMount<std::string>::row_binding(const std::string& key,
                                                                       NodeId page);
template NavRowBinding<RowKey> NavMount<RowKey>::row_binding(const std::string& key, NodeId page);
template PageBody NavMount<std::string>::build_body(const std::string& key, NodeId page);
template PageBody NavMount<RowKey>::build_body(const std::string& key, NodeId page);
template bool NavMount<std::string>::is_gated(std::string_view key) const;
template bool NavMount<RowKey>::is_gated(std::string_view key) const;
template void NavMount<std::string>::on_gate();
template void NavMount<RowKey>::on_gate();
template void NavMount<std::string>::update_hold();
template void NavMount<RowKey>::update_hold();
template void NavMount<std::string>::dispose_body(PageBody& body, bool with_page);
template void NavMount<RowKey>::dispose_body(PageBody& body, bool with_page);
template void NavMount<std::string>::note_unknown(std::string_view key);
template void NavMount<RowKey>::note_unknown(std::string_view key);
template void NavMount<std::string>::retitle_content(std::string_view key);
template void NavMount<RowKey>::retitle_content(std::string_view key);
template void NavMount<std::string>::show(const std::string& key);
template void NavMount<RowKey>::show(const std::string& key);
template std::uint64_t NavMount<std::string>::position_of(std::string_view key) const;
template std::uint64_t NavMount<RowKey>::position_of(std::string_view key) const;
template std::string NavMount<std::string>::pushed_title(const std::string& key) const;
template std::string NavMount<RowKey>::pushed_title(const std::string& key) const;
template void NavMount<std::string>::push_content(const std::string& key);
template void NavMount<RowKey>::push_content(const std::string& key);
template void NavMount<std::string>::pop_content(bool popped);
template void NavMount<RowKey>::pop_content(bool popped);
template void NavMount<std::string>::sync_menu_selection();
template void NavMount<RowKey>::sync_menu_selection();
template void NavMount<std::string>::retitle_pushed();
template void NavMount<RowKey>::retitle_pushed();

}  // namespace lumo::pieces::nav_internal
