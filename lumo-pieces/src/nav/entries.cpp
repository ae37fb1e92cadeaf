// The navigation piece's display entries: the rows the search lets through with a header before
// each section, as the list of rows that move and the tree of sections show them, drawn one
// entry at a time, and the row a person chooses among them.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal::nav_entries {

template <class K>
void refresh(NavMount<K>& m) {
  if (!m.entries) return;
  NavColumns<K> shown;
  for (std::size_t i : m.menu_rows) {
    shown.ids.push_back(m.columns.ids[i]);
    shown.titles.push_back(m.columns.titles[i]);
    shown.icons.push_back(m.columns.icons[i]);
    shown.badges.push_back(m.columns.badges[i]);
    shown.trailing_icons.push_back(m.columns.trailing_icons[i]);
    shown.trailing_tints.push_back(m.columns.trailing_tints[i]);
    shown.section_titles.push_back(m.columns.section_titles[i]);
    shown.section_keys.push_back(m.columns.section_keys[i]);
    shown.icon_tints.push_back(m.columns.icon_tints[i]);
    shown.menus.push_back(m.columns.menus[i]);
  }
  std::vector<NavRow<K>> now = std::move(shown).display_entries();
  const std::vector<NavRow<K>> before = m.entries->get_untracked();
  if (nav_rows_equal(now, before)) return;
  const bool same_keys = std::ranges::equal(now, before, {}, &NavRow<K>::key, &NavRow<K>::key);
  m.entries->set(std::move(now));
  // The list keeps the rows of unchanged keys as they were built: rows changed in place (a
  // computed title or badge) are bound again to their new entries.
  if (same_keys && m.list_refresh) m.list_refresh->set(m.list_refresh->get_untracked() + 1);
}

template <class K>
PiecePtr row_piece(RowItem<NavRow<K>, std::string> row, bool tree_form) {
  const bool header = reactive::untrack([&] { return row.get().is_header(); });
  if (header) {
    auto title = SharedFn<std::string()>(
        [row] { return row.with([](const NavRow<K>& r) { return r.title; }); });
    Label label = Label::plain(TextValue(title));
    label.dim = true;
    label.wrap = false;
    label.font.weight = FontWeight::Bold;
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
                         node, std::make_shared<const std::function<std::vector<core::MenuItem>()>>(
                                   [row] { return row.item.get_untracked().menu; }));
                     core::run_pending_flush();
                   }));
}

template <class K>
void choose(NavMount<K>& m, const NavRow<K>& row) {
  core::nav::set_current_route(std::string(key_text(*row.row_id)), row.title);
  if (m.presentation == NavPresentation::Stack && key_text(*row.row_id) == m.selected_key() &&
      !m.content) {
    nav_pages::push_content(m, m.selected_key());
  } else {
    m.selection.set(*row.row_id);
  }
}

// The two key types the piece is built with.
template void refresh(NavMount<std::string>& m);
template void refresh(NavMount<RowKey>& m);
template PiecePtr row_piece<std::string>(RowItem<NavRow<std::string>, std::string> row,
                                         bool tree_form);
template PiecePtr row_piece<RowKey>(RowItem<NavRow<RowKey>, std::string> row, bool tree_form);
template void choose(NavMount<std::string>& m, const NavRow<std::string>& row);
template void choose(NavMount<RowKey>& m, const NavRow<RowKey>& row);

}  // namespace lumo::pieces::nav_internal::nav_entries
