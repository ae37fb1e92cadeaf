// The navigation piece's detail column: a page beside the content, shown while the description
// accepts the selected row.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal {

template <class K>
core::toolbar::Visibility NavMount<K>::detail_guard() const {
  return within_outer([shown = *detail_shown] { return shown.get(); });
}

template <class K>
void NavMount<K>::detail_check(std::string_view key) {
  if (detail_page.is_null() || !index_of(key)) return;
  const bool allowed = !detail_for || detail_for(id_of(key));
  if (allowed == detail_allowed) return;
  detail_allowed = allowed;
  detail_shown->set(allowed);
  if (core::tree::contains(nav)) {
    core::tree::set_props_and_flush(nav, core::NavCommand{core::NavCommand::MiddleColumn{allowed}},
                                    false);
  }
}

template <class K>
bool NavMount<K>::detail_titled(std::string_view key) const {
  if (!detail_title || !detail_capable || !index_of(key)) return false;
  return !detail_for || detail_for(id_of(key));
}

template <class K>
std::string NavMount<K>::detail_title_now() const {
  return reactive::untrack([&] { return detail_title->get(); });
}

template <class K>
bool NavMount<K>::initial_detail_allowed() const {
  if (!detail_for || columns.ids.empty()) return true;
  const std::string key = selected_key();
  if (auto i = index_of(key); i && !key.empty()) return detail_for(columns.ids[*i]);
  return detail_for(columns.ids.front());
}

template <class K>
void NavMount<K>::build_detail_page() {
  detail_page = make_page(title, core::NavPageRole::Detail, 0);
  const NodeId fill = mount_fill(detail_page);
  const NavScopeGuard barrier(NavScopeEntry{NavBarrier{}});
  core::toolbar::with_scope(detail_page, window, detail_guard(), core::ToolbarScopeItem::Detail,
                            [&] { (void)build_boxed(detail(), fill); });
  core::run_pending_flush();
}

// The two key types the piece is built with.
template core::toolbar::Visibility NavMount<std::string>::detail_guard() const;
template core::toolbar::Visibility NavMount<RowKey>::detail_guard() const;
template void NavMount<std::string>::detail_check(std::string_view key);
template void NavMount<RowKey>::detail_check(std::string_view key);
template bool NavMount<std::string>::detail_titled(std::string_view key) const;
template bool NavMount<RowKey>::detail_titled(std::string_view key) const;
template std::string NavMount<std::string>::detail_title_now() const;
template std::string NavMount<RowKey>::detail_title_now() const;
template bool NavMount<std::string>::initial_detail_allowed() const;
template bool NavMount<RowKey>::initial_detail_allowed() const;
template void NavMount<std::string>::build_detail_page();
template void NavMount<RowKey>::build_detail_page();

}  // namespace lumo::pieces::nav_internal
