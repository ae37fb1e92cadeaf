// The navigation piece's toolbar scopes: which toolbars show while a column or a page is on view,
// within the scope the piece was built in.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal {

template <class K>
core::toolbar::Visibility NavMount<K>::within_outer(std::function<bool()> own) const {
  if (!own && !outer_active) return nullptr;
  return std::make_shared<const std::function<bool()>>(
      [outer = outer_active, own = std::move(own)] {
        if (outer && !(*outer)()) return false;
        return !own || own();
      });
}

template <class K>
core::toolbar::Visibility NavMount<K>::page_guard(const NavRowBinding<K>& row) const {
  return within_outer(
      [selection = selection, key = row.row_id, open = nav_page_predicate({row.content_shown})] {
        return key_text(selection.get()) == key && (*open)();
      });
}

template <class K>
core::toolbar::Visibility NavMount<K>::sidebar_guard() const {
  if (presentation != NavPresentation::Stack) return within_outer(nullptr);
  return within_outer([pushed = *pushed] { return !pushed.get(); });
}

template <class K>
void NavMount<K>::sidebar_toolbars() {
  if (sidebar_toggle && preferred != NavPreference::Tabs &&
      toolbar_level != core::SupportLevel::Unsupported &&
      presentation == NavPresentation::Sidebar) {
    Toolbar::build(std::nullopt, ToolbarItem::sidebar_toggle(nav).into_list());
  }
  if (search_in_toolbar) search_toolbar_field();
  for (const ToolbarSource& source : toolbars) Toolbar::build(std::nullopt, source);
}

// The two key types the piece is built with.
template core::toolbar::Visibility NavMount<std::string>::within_outer(
    std::function<bool()> own) const;
template core::toolbar::Visibility NavMount<RowKey>::within_outer(std::function<bool()> own) const;
template core::toolbar::Visibility NavMount<std::string>::page_guard(
    const NavRowBinding<std::string>& row) const;
template core::toolbar::Visibility NavMount<RowKey>::page_guard(
    const NavRowBinding<RowKey>& row) const;
template core::toolbar::Visibility NavMount<std::string>::sidebar_guard() const;
template core::toolbar::Visibility NavMount<RowKey>::sidebar_guard() const;
template void NavMount<std::string>::sidebar_toolbars();
template void NavMount<RowKey>::sidebar_toolbars();

}  // namespace lumo::pieces::nav_internal
