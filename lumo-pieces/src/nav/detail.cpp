// The navigation piece's detail column: a page beside the content, shown while the description
// accepts the selected row; and the detail as a pane beside a row's page where the host has no
// column for it.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal::nav_detail {

namespace {

// Whether `detail_for` accepts the selected row, or the first row when none is selected; true
// without rows.
template <class K>
bool initial_detail_allowed(const NavMount<K>& m) {
  if (!m.detail_for || m.columns.ids.empty()) return true;
  const std::string key = m.selected_key();
  if (auto i = m.index_of(key); i && !key.empty()) return m.detail_for(m.columns.ids[*i]);
  return m.detail_for(m.columns.ids.front());
}

// Whether the layout leaves room beside a page: always beside the rows, never in the stack,
// and in tabs once the window is measured at least 600 wide.
template <class K>
bool wide_layout(const NavMount<K>& m) {
  switch (m.presentation) {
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

}  // namespace

template <class K>
void host_props(NavMount<K>& m, core::NavProps& props) {
  m.detail_allowed = initial_detail_allowed(m);
  m.detail_shown->set_if_changed(m.detail_allowed);
  props.sidebar_width = m.detail_width;
  props.sidebar_visible = m.detail_allowed;
}

template <class K>
void build_page(NavMount<K>& m, bool again) {
  m.detail_page = nav_pages::make_page(m, m.title, core::NavPageRole::Detail, 0);
  const NodeId fill = mount_fill(m.detail_page);
  const NavScopeGuard barrier(NavScopeEntry{NavBarrier{}});
  core::toolbar::with_scope(m.detail_page, m.window, nav_toolbars::detail_visibility(m),
                            core::ToolbarScopeItem::Detail,
                            [&] { (void)build_boxed(m.detail(), fill); });
  core::run_pending_flush();
  if (again) {
    core::tree::set_props_and_flush(
        m.nav, core::NavCommand{core::NavCommand::MiddleColumn{m.detail_allowed}}, false);
  }
}

template <class K>
void follow(NavMount<K>& m, std::string_view key) {
  if (m.detail_page.is_null() || !m.index_of(key)) return;
  const bool allowed = !m.detail_for || m.detail_for(m.id_of(key));
  if (allowed == m.detail_allowed) return;
  m.detail_allowed = allowed;
  m.detail_shown->set(allowed);
  if (core::tree::contains(m.nav)) {
    core::tree::set_props_and_flush(
        m.nav, core::NavCommand{core::NavCommand::MiddleColumn{allowed}}, false);
  }
}

template <class K>
std::optional<std::string> title_for(const NavMount<K>& m, std::string_view key) {
  if (!m.detail_title || !m.detail_capable || !m.index_of(key)) return std::nullopt;
  if (m.detail_for && !m.detail_for(m.id_of(key))) return std::nullopt;
  return reactive::untrack([&] { return m.detail_title->get(); });
}

template <class K>
bool pane_beside(const NavMount<K>& m, std::string_view key) {
  if (!m.detail || (m.detail_capable && m.presentation == NavPresentation::Sidebar)) return false;
  if (!m.index_of(key) || !wide_layout(m)) return false;
  return !m.detail_for || m.detail_for(m.id_of(key));
}

// The two key types the piece is built with.
template void host_props(NavMount<std::string>& m, core::NavProps& props);
template void host_props(NavMount<RowKey>& m, core::NavProps& props);
template void build_page(NavMount<std::string>& m, bool again);
template void build_page(NavMount<RowKey>& m, bool again);
template void follow(NavMount<std::string>& m, std::string_view key);
template void follow(NavMount<RowKey>& m, std::string_view key);
template std::optional<std::string> title_for(const NavMount<std::string>& m, std::string_view key);
template std::optional<std::string> title_for(const NavMount<RowKey>& m, std::string_view key);
template bool pane_beside(const NavMount<std::string>& m, std::string_view key);
template bool pane_beside(const NavMount<RowKey>& m, std::string_view key);

}  // namespace lumo::pieces::nav_internal::nav_detail
