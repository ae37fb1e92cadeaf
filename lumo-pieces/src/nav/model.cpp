// The navigation model's records: flattening into columns and display entries, the comparisons
// and the entry and page look-up.

#include "lumo/pieces/nav/model.hpp"

#include <utility>

#include "lumo/base/panic.hpp"
#include "lumo/pieces/value_equality.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {
namespace {

// Colours compare as numbers: a NaN component equals nothing.
bool tint_equal(const std::optional<core::Color>& a, const std::optional<core::Color>& b) {
  // Presence has to match before any component is read; after this check, looking at one side is
  // enough to know whether both hold a colour. A row with a NaN component differs even from
  // itself, so it counts as changed at every comparison.
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->r == b->r && a->g == b->g && a->b == b->b && a->a == b->a;
}

bool menus_equal(const std::vector<core::MenuItem>& a, const std::vector<core::MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!menu_items_equal(a[i], b[i])) return false;
  }
  return true;
}

// nav_entries::refresh publishes nothing when this finds all entries equal, so a field added to
// NavRow has to be compared here too, or a change in it alone never reaches the list.
template <class K>
bool entries_equal(const NavRow<K>& a, const NavRow<K>& b) {
  return a.key == b.key && a.parent == b.parent && a.row_id == b.row_id &&
         a.section_key == b.section_key && a.title == b.title && a.icon == b.icon &&
         tint_equal(a.icon_tint, b.icon_tint) && a.badge == b.badge &&
         a.trailing_icon == b.trailing_icon && tint_equal(a.trailing_tint, b.trailing_tint) &&
         menus_equal(a.menu, b.menu);
}

// Walks depth first, so rows come out in the order they are declared: a row a, a group of b and c,
// then a row d give a, b, c, d.
template <class K>
void append_group_rows(const NavGroup<K>& group, std::vector<NavRowSpec<K>>& out) {
  if (const auto* source = std::get_if<typename NavGroup<K>::Source>(&group.rows)) {
    // The source runs anew at each flattening and hands over a fresh vector, so its rows can be
    // moved out. The fixed entries below belong to the const group and are copied, since the group
    // may be flattened again.
    std::vector<NavRowSpec<K>> rows = (*source)();
    for (NavRowSpec<K>& row : rows) out.push_back(std::move(row));
    return;
  }
  for (const NavGroupEntry<K>& entry : std::get<1>(group.rows)) {
    if (const auto* row = std::get_if<NavRowSpec<K>>(&entry.value)) {
      out.push_back(*row);
    } else {
      append_group_rows(std::get<NavGroup<K>>(entry.value), out);
    }
  }
}

// The page of a resolve that found no builder: a layout node with nothing in it.
struct EmptyPage final : Piece {
  NodeId build(NodeId parent) && override { return mount_child(parent, "lumo.layout", {}); }
};

}  // namespace

template <class K>
NavItem<K> NavItem<K>::take_row(NavRowSpec<K> spec, PageMap& pages) {
  // The key text is read from the spec's id before the next line moves the fields away. Of two
  // rows with the same key, the later one's page stays in the map.
  if (spec.page) pages.insert_or_assign(std::string(key_text(spec.id)), std::move(spec.page));
  return row(std::move(static_cast<NavRowFields<K>&>(spec)));
}

template <class K>
std::vector<NavRowSpec<K>> nav_group_rows(const NavGroup<K>& group) {
  std::vector<NavRowSpec<K>> out;
  append_group_rows(group, out);
  return out;
}

template <class K>
const std::vector<NavItem<K>>& NavItems<K>::list() const {
  // A static empty list gives the returned reference something that outlives the call when there
  // are no items.
  static const std::vector<NavItem<K>> kNone;
  return items_ ? *items_ : kNone;
}

template <class K>
std::optional<TextValue> NavItems<K>::find_entry(const NavPages<K>& pages, std::string_view key) {
  // Looks only at rows that stand directly among the items; a key found only inside a group gives
  // nullopt.
  for (const NavItem<K>& item : pages.items.list()) {
    const NavRowFields<K>* row = item.as_row();
    if (row != nullptr && key_text(row->id) == key) return row->title.clone();
  }
  return std::nullopt;
}

template <class K>
bool NavItems<K>::contains_key(const NavPages<K>& pages, std::string_view key) {
  for (const NavItem<K>& item : pages.items.list()) {
    if (const NavRowFields<K>* row = item.as_row()) {
      if (row->marked && key_text(row->id) == key) return true;
      // An unmarked row with this key does not settle the answer: a later marked one still makes
      // it true.
      continue;
    }
    // The group is read without subscribing: a caller inside an effect does not depend on it.
    const std::vector<NavRowSpec<K>> rows =
        reactive::untrack([&] { return nav_group_rows(*item.as_group()); });
    for (const NavRowSpec<K>& r : rows) {
      if (r.marked && key_text(r.id) == key) return true;
    }
  }
  return false;
}

template <class K>
std::optional<K> NavItems<K>::find_id(core::BorrowCell<std::vector<K>>& ids, std::string_view key) {
  // The borrow lasts for the whole loop, as the loop walks the borrowed vector; the match is
  // returned as a copy, which outlives it.
  auto held = ids.borrow();
  for (const K& id : *held) {
    if (key_text(id) == key) return id;
  }
  return std::nullopt;
}

// A page registered with a fixed row wins over one from a group, then comes the fallback, then an
// empty page. A builder left empty by the look-up means that no group row has registered this key.
template <class K>
PiecePtr NavPages<K>::resolve(const NavPages& pages, const K& id) {
  const std::string_view key = key_text(id);
  PageBuilder dynamic;
  {
    auto map = pages.dynamic_pages.borrow();
    if (auto it = map->find(key); it != map->end()) dynamic = it->second;
  }
  // No borrow is held while a builder runs: it may flatten the items or resolve another page.
  if (auto it = pages.pages.find(key); it != pages.pages.end()) {
    // The local copy stays alive through the call, whatever the builder does to the map entry.
    PageBuilder builder = it->second;
    return builder();
  }
  if (dynamic) return dynamic();
  if (pages.fallback) return pages.fallback(id);
  return std::make_unique<EmptyPage>();
}

template <class K>
NavColumns<K> NavColumns<K>::from_items(const NavPages<K>& pages) {
  NavColumns out;
  for (const NavItem<K>& item : pages.items.list()) {
    if (const NavRowFields<K>* row = item.as_row()) {
      out.push_item(row->id, row->title.get(), *row);
      continue;
    }
    std::vector<NavRowSpec<K>> rows = nav_group_rows(*item.as_group());
    for (NavRowSpec<K>& spec : rows) {
      if (spec.page) {
        // The borrow ends with this block, before the title below is computed by code that may
        // itself resolve a page. Nothing here removes the entries of rows that have since left
        // their group.
        auto map = pages.dynamic_pages.borrow_mut();
        map->insert_or_assign(std::string(key_text(spec.id)), std::move(spec.page));
      }
      std::string title = spec.title.get();
      // The id is moved out of the spec, so push_item has to use its own id parameter and never
      // the id in the row it is given.
      K id = std::move(spec.id);
      out.push_item(std::move(id), std::move(title), spec);
    }
  }
  return out;
}

// Appends exactly one element to every column, empty optionals included, so that an index names
// the same row in all of them. A new column must be filled here and also copied in
// nav_entries::refresh.
template <class K>
void NavColumns<K>::push_item(K id, std::string title, const NavRowFields<K>& row) {
  std::optional<std::string> badge;
  if (row.badge) {
    std::string text = row.badge->get();
    // An empty text counts as no badge, so a computed badge can take itself away.
    if (!text.empty()) badge = std::move(text);
  }
  std::optional<std::string> section_title;
  std::optional<std::string> section_key;
  if (row.section) {
    section_title = row.section->title.get();
    section_key = row.section->key;
  }
  ids.push_back(std::move(id));
  titles.push_back(std::move(title));
  icons.push_back(row.icon);
  badges.push_back(std::move(badge));
  trailing_icons.push_back(row.trailing_icon);
  trailing_tints.push_back(row.trailing_tint);
  section_titles.push_back(std::move(section_title));
  section_keys.push_back(std::move(section_key));
  icon_tints.push_back(row.icon_tint);
  menus.push_back(row.menu);
}

// Uses up the columns. With rows a, b, c and a section titled on b with key t, the entries are
// item:a without a parent, header:t, then item:b and item:c, both with parent header:t.
template <class K>
std::vector<NavRow<K>> NavColumns<K>::display_entries() && {
  std::vector<NavRow<K>> out;
  std::optional<std::string> header;
  const std::size_t n = ids.size();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (section_titles[i]) {
      std::string key = "header:";
      // Without a section key the header is named after the row it precedes, so this must run
      // before that row's id is moved out below.
      key += section_keys[i] ? std::string_view(*section_keys[i]) : key_text(ids[i]);
      header = key;
      NavRow<K> entry;
      entry.key = std::move(key);
      entry.section_key = section_keys[i];
      entry.title = *section_titles[i];
      out.push_back(std::move(entry));
    }
    NavRow<K> entry;
    // The prefixes keep a row and a section of the same name apart, as in item:mail and
    // header:mail. nav_menu builds its default element ids from the same item: form.
    entry.key = "item:";
    entry.key += key_text(ids[i]);
    entry.parent = header;
    entry.row_id = std::move(ids[i]);
    entry.title = std::move(titles[i]);
    entry.icon = std::move(icons[i]);
    entry.icon_tint = icon_tints[i];
    entry.badge = std::move(badges[i]);
    entry.trailing_icon = std::move(trailing_icons[i]);
    entry.trailing_tint = trailing_tints[i];
    entry.menu = std::move(menus[i]);
    out.push_back(std::move(entry));
  }
  return out;
}

// Compares by position, so both sides must hold the same rows in the same order and the index must
// be in range for both. Ids, sections and menus are not looked at.
template <class K>
bool NavColumns<K>::row_changed(const NavColumns& before, const NavColumns& now, std::size_t row) {
  return before.titles[row] != now.titles[row] || before.icons[row] != now.icons[row] ||
         !tint_equal(before.icon_tints[row], now.icon_tints[row]) ||
         before.badges[row] != now.badges[row] ||
         before.trailing_icons[row] != now.trailing_icons[row] ||
         !tint_equal(before.trailing_tints[row], now.trailing_tints[row]);
}

template <class K>
bool nav_rows_equal(const std::vector<NavRow<K>>& a, const std::vector<NavRow<K>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!entries_equal(a[i], b[i])) return false;
  }
  return true;
}

std::string nav_row_label(const NavRowLabel& label) {
  // Read before any choice is made, so a tracking caller depends on it even when there is no
  // alternative title and the answer would not change.
  const bool content = label.content_shown.get();
  if (content && label.alt_title) return label.alt_title->get();
  if (label.title) return label.title->get();
  return label.id;
}

#define LUMO_NAV_MODEL_INSTANTIATE(K)                                        \
  template struct NavItem<K>;                                                \
  template class NavItems<K>;                                                \
  template struct NavPages<K>;                                               \
  template struct NavColumns<K>;                                             \
  template std::vector<NavRowSpec<K>> nav_group_rows<K>(const NavGroup<K>&); \
  template bool nav_rows_equal<K>(const std::vector<NavRow<K>>&, const std::vector<NavRow<K>>&);
// The templates are defined in this source file, so another key type needs its own line here to
// link.
LUMO_NAV_MODEL_INSTANTIATE(std::string)
LUMO_NAV_MODEL_INSTANTIATE(RowKey)

}  // namespace lumo::pieces
