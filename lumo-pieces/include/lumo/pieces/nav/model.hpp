#pragma once
// The navigation model: an application's navigation rows, the entries a navigation piece keeps of
// them, their flattened columns and the display entries a sidebar shows. Pure logic: nothing here
// touches the element tree. Reading a computed title or badge, or calling a group's row source,
// subscribes the effect running at that moment, so a sidebar effect that flattens the items re-runs
// when any of them changes.
//
//   NavPages<RowKey> pages;
//   pages.items = NavItems<RowKey>({NavItem<RowKey>::take_row(std::move(watchlist), pages.pages),
//                                   NavItem<RowKey>::group({symbol_rows})});
//   auto entries = NavColumns<RowKey>::from_items(pages).display_entries();
//   if (!nav_rows_equal(entries, last)) publish(clone_row_records(entries));
//
// Every record exists for both id types of nav/key.hpp; the operations are compiled once per type.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/draw_list.hpp"
#include "lumo/pieces/nav/key.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {

// The page body of a row: a shared builder, called anew for every page it shows.
using PageBuilder = SharedFn<PiecePtr()>;

// Hashing of text keys that also finds a std::string_view.
struct NavTextHash {
  using is_transparent = void;
  [[nodiscard]] std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
using PageMap = std::unordered_map<std::string, PageBuilder, NavTextHash, std::equal_to<>>;

// A row that opens a section carries one.
struct NavSection {
  std::optional<std::string> key;  // the header's key and the regroup rules' section key
  TextValue title;
};

// Every field of a declared row but its page.
template <class K>
struct NavRowFields {
  static_assert(NavKey<K>);
  K id{};
  TextValue title;
  std::optional<std::string> icon;  // an icon name or a file path
  std::vector<core::MenuItem> menu;
  std::optional<TextValue> badge;
  std::optional<std::string> trailing_icon;
  std::optional<NavSection> section;  // present: the row opens a section
  std::optional<core::Color> icon_tint;
  std::optional<core::Color> trailing_tint;
  bool marked = false;  // the id counts for NavItems::contains_key
};

// One row as a navigation description declares it.
template <class K>
struct NavRowSpec : NavRowFields<K> {
  PageBuilder page;  // empty: the row has no page of its own
};

template <class K>
struct NavGroupEntry;

// Rows produced on demand and shown in the group's place. Either a source, called on every
// flattening (tracked, so it may read signals), which copies of the group share; or entries the
// group owns, rows and nested groups to any depth, which a copy of the group copies.
template <class K>
struct NavGroup {
  using Source = SharedFn<std::vector<NavRowSpec<K>>()>;
  std::variant<Source, std::vector<NavGroupEntry<K>>> rows;
};

template <class K>
struct NavGroupEntry {
  std::variant<NavRowSpec<K>, NavGroup<K>> value;
};

// What a navigation piece keeps of one entry of its description: a row (its page went to the
// static page map) or a group.
template <class K>
struct NavItem {
  std::variant<NavRowFields<K>, NavGroup<K>> value;

  [[nodiscard]] static NavItem row(NavRowFields<K> row) { return {std::move(row)}; }
  [[nodiscard]] static NavItem group(NavGroup<K> group) { return {std::move(group)}; }
  // The row item of `spec`; its page, if any, goes to `pages` under the row's id text.
  [[nodiscard]] static NavItem take_row(NavRowSpec<K> spec, PageMap& pages);

  [[nodiscard]] const NavRowFields<K>* as_row() const { return std::get_if<0>(&value); }
  [[nodiscard]] const NavGroup<K>* as_group() const { return std::get_if<1>(&value); }
};

// The rows a group shows now, in order: its source called once (tracked), or copies of its own
// rows with nested groups flattened in place.
template <class K>
[[nodiscard]] std::vector<NavRowSpec<K>> nav_group_rows(const NavGroup<K>& group);

template <class K>
struct NavPages;

// The shared, immutable item list of one navigation piece, in description order.
template <class K>
class NavItems {
 public:
  NavItems() = default;
  explicit NavItems(std::vector<NavItem<K>> items)
      : items_(std::make_shared<const std::vector<NavItem<K>>>(std::move(items))) {}

  [[nodiscard]] const std::vector<NavItem<K>>& list() const;
  [[nodiscard]] std::size_t size() const { return items_ ? items_->size() : 0; }

  // The title of the first row item whose key text is `key`; rows of groups are not searched.
  [[nodiscard]] static std::optional<TextValue> find_entry(const NavPages<K>& pages,
                                                           std::string_view key);
  // Whether a marked row, of an item or of a group (read without subscribing), has key text `key`.
  [[nodiscard]] static bool contains_key(const NavPages<K>& pages, std::string_view key);
  // The first stored id whose key text is `key`, borrowing the list for the walk.
  [[nodiscard]] static std::optional<K> find_id(core::BorrowCell<std::vector<K>>& ids,
                                                std::string_view key);

 private:
  std::shared_ptr<const std::vector<NavItem<K>>> items_;
};

// How a navigation piece finds its pages; shared by its effects and handlers.
template <class K>
struct NavPages {
  PageMap pages;  // static pages, keyed by id text; fixed at mount
  mutable core::BorrowCell<PageMap> dynamic_pages;  // pages of group rows; added or replaced only
  NavItems<K> items;
  SharedFn<PiecePtr(const K&)> fallback;  // empty: none

  // The page of `id`, built anew: static page, else a group row's page, else the fallback (given
  // the id itself), else an empty page (one layout node with nothing in it).
  [[nodiscard]] static PiecePtr resolve(const NavPages& pages, const K& id);
};

// One display entry of a sidebar: a section header (no row_id) or a row.
template <class K>
struct NavRow {
  std::string key;                         // "header:" + header key text, or "item:" + id text
  std::optional<std::string> parent;       // rows: the key of the header above, if any
  std::optional<K> row_id;                 // absent: a header entry
  std::optional<std::string> section_key;  // headers: the section's key
  std::string title;
  std::optional<std::string> icon;
  std::optional<core::Color> icon_tint;
  std::optional<std::string> badge;
  std::optional<std::string> trailing_icon;
  std::optional<core::Color> trailing_tint;
  std::vector<core::MenuItem> menu;

  [[nodiscard]] bool is_header() const { return !row_id.has_value(); }
};

// The flattened rows as ten parallel columns, element i of each belonging to row i.
template <class K>
struct NavColumns {
  std::vector<K> ids;
  std::vector<std::string> titles;
  std::vector<std::optional<std::string>> icons;
  std::vector<std::optional<std::string>> badges;  // a badge read as "" is stored as absent
  std::vector<std::optional<std::string>> trailing_icons;
  std::vector<std::optional<core::Color>> trailing_tints;
  std::vector<std::optional<std::string>> section_titles;  // present: the row opens a section
  std::vector<std::optional<std::string>> section_keys;
  std::vector<std::optional<core::Color>> icon_tints;
  std::vector<std::vector<core::MenuItem>> menus;

  [[nodiscard]] std::size_t size() const { return ids.size(); }

  // Flattens `pages.items`, reading texts and calling group sources tracked; the pages of group
  // rows are registered in `pages.dynamic_pages` (a later row with the same id text replaces).
  [[nodiscard]] static NavColumns from_items(const NavPages<K>& pages);
  // Appends one row to every column; the badge and section title are read here.
  void push_item(K id, std::string title, const NavRowFields<K>& row);
  // The display entries: a header entry before every row that opens a section, then the row.
  [[nodiscard]] std::vector<NavRow<K>> display_entries() &&;
  // Whether row `row` shows differently in `now` than in `before`: title, icon, icon tint, badge,
  // trailing icon or trailing tint. `row` must be below both lengths.
  [[nodiscard]] static bool row_changed(const NavColumns& before, const NavColumns& now,
                                        std::size_t row);
};

// Whether two display lists are equal entry by entry. Colours compare as numbers, so a NaN
// component never equals anything, itself included.
template <class K>
[[nodiscard]] bool nav_rows_equal(const std::vector<NavRow<K>>& a, const std::vector<NavRow<K>>& b);

// The title of a gated navigation piece's node.
struct NavRowLabel {
  std::string id;
  std::optional<TextValue> title;
  std::optional<TextValue> alt_title;    // shown while the content page is
  reactive::Signal<bool> content_shown;  // true while the piece's content page is shown
};

// The alternative title while content is shown and one is set, else the title, else the id.
// `content_shown` is always read (tracked), so an effect computing the label depends on it.
[[nodiscard]] std::string nav_row_label(const NavRowLabel& label);

#define LUMO_NAV_MODEL_EXTERN(K)                                                    \
  extern template struct NavItem<K>;                                                \
  extern template class NavItems<K>;                                                \
  extern template struct NavPages<K>;                                               \
  extern template struct NavColumns<K>;                                             \
  extern template std::vector<NavRowSpec<K>> nav_group_rows<K>(const NavGroup<K>&); \
  extern template bool nav_rows_equal<K>(const std::vector<NavRow<K>>&,             \
                                         const std::vector<NavRow<K>>&);
LUMO_NAV_MODEL_EXTERN(std::string)
LUMO_NAV_MODEL_EXTERN(RowKey)
#undef LUMO_NAV_MODEL_EXTERN

}  // namespace lumo::pieces
