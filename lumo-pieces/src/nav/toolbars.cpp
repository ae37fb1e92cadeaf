// The navigation piece's toolbar scopes: which toolbars show while a column or a page is on view,
// within the scope the piece was built in.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal::nav_toolbars {

namespace {

// `own` limited by the toolbar scope the piece was built in; none when neither says anything.
template <class K>
core::toolbar::Visibility within_outer(const NavMount<K>& m, std::function<bool()> own) {
  if (!own && !m.outer_active) return nullptr;
  return std::make_shared<const std::function<bool()>>(
      [outer = m.outer_active, own = std::move(own)] {
        if (outer && !(*outer)()) return false;
        return !own || own();
      });
}

// The sidebar column's toolbars: hidden while a row's page is pushed over the rows.
template <class K>
core::toolbar::Visibility sidebar_guard(const NavMount<K>& m) {
  if (m.presentation != NavPresentation::Stack) return within_outer(m, nullptr);
  return within_outer(m, [pushed = *m.pushed] { return !pushed.get(); });
}

// The sidebar toggle while the rows sit beside the pages, the search field of the header bar,
// then the description's toolbars, in order.
template <class K>
void sidebar_toolbars(const NavMount<K>& m) {
  if (m.sidebar_toggle && m.preferred != NavPreference::Tabs &&
      m.toolbar_level != core::SupportLevel::Unsupported &&
      m.presentation == NavPresentation::Sidebar) {
    Toolbar::build(std::nullopt, ToolbarItem::sidebar_toggle(m.nav).into_list());
  }
  if (m.search_in_toolbar) nav_search::toolbar_field(m);
  for (const ToolbarSource& source : m.toolbars) Toolbar::build(std::nullopt, source);
}

}  // namespace

template <class K>
void sidebar_scope(const NavMount<K>& m, NodeId node, const std::function<void()>& inside) {
  core::toolbar::with_scope(node, m.window, sidebar_guard(m), core::ToolbarScopeItem::SidebarPage,
                            [&] {
                              sidebar_toolbars(m);
                              if (inside) inside();
                            });
}

template <class K>
core::toolbar::Visibility page_visibility(const NavMount<K>& m, const NavRowBinding<K>& row) {
  return within_outer(m, [selection = m.selection, key = row.row_id,
                          open = nav_page_predicate({row.content_shown})] {
    return key_text(selection.get()) == key && (*open)();
  });
}

template <class K>
core::toolbar::Visibility detail_visibility(const NavMount<K>& m) {
  return within_outer(m, [shown = *m.detail_shown] { return shown.get(); });
}

// The two key types the piece is built with.
template void sidebar_scope(const NavMount<std::string>& m, NodeId node,
                            const std::function<void()>& inside);
template void sidebar_scope(const NavMount<RowKey>& m, NodeId node,
                            const std::function<void()>& inside);
template core::toolbar::Visibility page_visibility(const NavMount<std::string>& m,
                                                   const NavRowBinding<std::string>& row);
template core::toolbar::Visibility page_visibility(const NavMount<RowKey>& m,
                                                   const NavRowBinding<RowKey>& row);
template core::toolbar::Visibility detail_visibility(const NavMount<std::string>& m);
template core::toolbar::Visibility detail_visibility(const NavMount<RowKey>& m);

}  // namespace lumo::pieces::nav_internal::nav_toolbars
