// The navigation piece's tree of sections: collapsible section headers over the rows, their
// expanded set and the selection of a row inside them.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal::nav_sections {

namespace {

constexpr std::string_view kHeader = "header:";

// The header entry keys of the sections that are not collapsed.
template <class K>
reactive::KeySet expanded_now(const reactive::KeySet& collapsed_keys,
                              const std::vector<NavRow<K>>& rows) {
  reactive::KeySet out;
  for (const NavRow<K>& row : rows) {
    if (!row.is_header()) continue;
    std::string_view section = row.key;
    if (section.starts_with(kHeader)) section.remove_prefix(kHeader.size());
    if (!collapsed_keys.contains(std::string(section))) out.insert(row.key);
  }
  return out;
}

// A header collapsed or expanded by the user: its section key goes into or out of the
// collapsed set, then the description hears of it. Rows have no section to collapse.
template <class K>
void toggle_section(NavMount<K>& m, const std::string& key, bool expanded) {
  if (!key.starts_with(kHeader)) return;
  const std::string section = key.substr(kHeader.size());
  reactive::key_set_toggle(*m.collapsed, expanded, section, reactive::ToggleForm::RemoveOnFlag);
  if (m.on_section_toggled) m.on_section_toggled(section, expanded);
}

// Rows chosen in the tree: the first row among them in display order (headers choose nothing).
template <class K>
void select_tree_keys(NavMount<K>& m, const std::vector<std::string>& keys) {
  for (const NavRow<K>& row : m.display_now()) {
    if (row.is_header() || std::ranges::find(keys, row.key) == keys.end()) continue;
    nav_entries::choose(m, row);
    return;
  }
}

}  // namespace

template <class K>
void mount(NavMount<K>& m) {
  m.expanded_headers = reactive::Signal<reactive::KeySet>::create(
      reactive::untrack([&] { return expanded_now(m.collapsed->get(), m.display_now()); }));
  std::weak_ptr<NavMount<K>> weak = m.weak_from_this();
  core::watch(
      [weak, collapsed = *m.collapsed, entries = *m.entries] {
        auto live = weak.lock();
        return live ? expanded_now(collapsed.get(), entries.get()) : reactive::KeySet{};
      },
      [weak](const reactive::KeySet& now) {
        auto live = weak.lock();
        if (live && live->expanded_headers->get_untracked() != now) {
          live->expanded_headers->set(now);
        }
      });
}

template <class K>
PiecePtr piece(NavMount<K>& m) {
  std::weak_ptr<NavMount<K>> weak = m.weak_from_this();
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
        return nav_entries::row_piece<K>(std::move(row), true);
      }));
  tree = std::move(tree)
             .expanded(reactive::AnySignal<reactive::KeySet>::create(*m.expanded_headers))
             .on_expand([weak](const std::string& key, bool expanded) {
               if (auto live = weak.lock()) toggle_section(*live, key, expanded);
             })
             .selected([selection = m.selection] {
               return std::vector<std::string>{"item:" + std::string(key_text(selection.get()))};
             })
             .on_select([weak](const std::vector<std::string>& keys) {
               if (auto live = weak.lock()) select_tree_keys(*live, keys);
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
template void mount(NavMount<std::string>& m);
template void mount(NavMount<RowKey>& m);
template PiecePtr piece(NavMount<std::string>& m);
template PiecePtr piece(NavMount<RowKey>& m);

}  // namespace lumo::pieces::nav_internal::nav_sections
