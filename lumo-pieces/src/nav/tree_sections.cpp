// The navigation piece's tree of sections: collapsible section headers over the rows, their
// expanded set and the selection of a row inside them.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal {

template <class K>
reactive::KeySet NavMount<K>::expanded_now(const reactive::KeySet& collapsed_keys,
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

template <class K>
void NavMount<K>::toggle_section(const std::string& key, bool expanded) {
  constexpr std::string_view kHeader = "header:";
  if (!key.starts_with(kHeader)) return;
  const std::string section = key.substr(kHeader.size());
  reactive::key_set_toggle(*collapsed, expanded, section, reactive::ToggleForm::RemoveOnFlag);
  if (on_section_toggled) on_section_toggled(section, expanded);
}

template <class K>
void NavMount<K>::select_tree_keys(const std::vector<std::string>& keys) {
  for (const NavRow<K>& row : display_now()) {
    if (row.is_header() || std::ranges::find(keys, row.key) == keys.end()) continue;
    choose_row(row);
    return;
  }
}

template <class K>
PiecePtr NavMount<K>::sections_piece() {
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
  TreePiece<NavRow<K>> tree(
      std::move(sources),
      SharedFn<PiecePtr(RowItem<NavRow<K>, std::string>)>([](RowItem<NavRow<K>, std::string> row) {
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

// The two key types the piece is built with.
template reactive::KeySet NavMount<std::string>::expanded_now(
    const reactive::KeySet& collapsed_keys, const std::vector<NavRow<std::string>>& rows) const;
template reactive::KeySet NavMount<RowKey>::expanded_now(
    const reactive::KeySet& collapsed_keys, const std::vector<NavRow<RowKey>>& rows) const;
template void NavMount<std::string>::toggle_section(const std::string& key, bool expanded);
template void NavMount<RowKey>::toggle_section(const std::string& key, bool expanded);
template void NavMount<std::string>::select_tree_keys(const std::vector<std::string>& keys);
template void NavMount<RowKey>::select_tree_keys(const std::vector<std::string>& keys);
template PiecePtr NavMount<std::string>::sections_piece();
template PiecePtr NavMount<RowKey>::sections_piece();

}  // namespace lumo::pieces::nav_internal
