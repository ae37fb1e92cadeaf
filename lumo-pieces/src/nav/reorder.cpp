// The navigation piece's rows that move: the display entries, a drop checked against the
// description's rules, the list that stands in for the menu, and the notice of a refused drop.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal {

namespace {

// How long a refused drop's reason stays under the rows, unless the next drag clears it first.
constexpr std::uint32_t kRefusalShownMs = 6000;

}  // namespace

template <class K>
void NavMount<K>::refresh_entries() {
  if (!entries) return;
  NavColumns<K> shown;
  for (std::size_t i : menu_rows) {
    shown.ids.push_back(columns.ids[i]);
    shown.titles.push_back(columns.titles[i]);
    shown.icons.push_back(columns.icons[i]);
    shown.badges.push_back(columns.badges[i]);
    shown.trailing_icons.push_back(columns.trailing_icons[i]);
    shown.trailing_tints.push_back(columns.trailing_tints[i]);
    shown.section_titles.push_back(columns.section_titles[i]);
    shown.section_keys.push_back(columns.section_keys[i]);
    shown.icon_tints.push_back(columns.icon_tints[i]);
    shown.menus.push_back(columns.menus[i]);
  }
  std::vector<NavRow<K>> now = std::move(shown).display_entries();
  const std::vector<NavRow<K>> before = entries->get_untracked();
  if (nav_rows_equal(now, before)) return;
  const bool same_keys = std::ranges::equal(now, before, {}, &NavRow<K>::key, &NavRow<K>::key);
  entries->set(std::move(now));
  // The list keeps the rows of unchanged keys as they were built: rows changed in place (a
  // computed title or badge) are bound again to their new entries.
  if (same_keys && list_refresh) list_refresh->set(list_refresh->get_untracked() + 1);
}

template <class K>
std::vector<NavRow<K>> NavMount<K>::display_now() const {
  return entries ? entries->get_untracked() : std::vector<NavRow<K>>{};
}

template <class K>
std::optional<std::string> NavMount<K>::drop_refusal(std::uint64_t from, std::uint64_t to) const {
  const std::vector<NavRow<K>> rows = display_now();
  if (const auto* r = std::get_if<ReorderHandlers<K>>(&row_rule)) {
    if (from >= rows.size() || to >= rows.size() || rows[from].is_header() ||
        !r->movable(*rows[from].row_id)) {
      return std::string(kReorderRowFixed);
    }
    for (std::uint64_t p = std::min(from, to); p <= std::max(from, to); ++p) {
      if (rows[p].is_header() || !r->movable(*rows[p].row_id)) {
        return std::string(kReorderPathBlocked);
      }
    }
    return std::nullopt;
  }
  const auto& g = std::get<RegroupHandlers<K>>(row_rule);
  auto plan = NavLayout<K>::regroup(collect_nav_entries<K>(rows), g.mobility, from, to);
  if (!plan) return std::string(plan.error());
  return std::nullopt;
}

template <class K>
bool NavMount<K>::drop_refused(std::uint64_t from, std::uint64_t to) const {
  return drop_refusal(from, to).has_value();
}

template <class K>
void NavMount<K>::show_refusal(std::uint64_t from, std::uint64_t to) {
  if (!refusal) return;
  std::optional<std::string> why = drop_refusal(from, to);
  if (!why) return;
  refusal->set(std::move(*why));
  const std::uint64_t generation = ++refusal_generation;
  reactive::post_delayed(kRefusalShownMs, [weak = this->weak_from_this(), generation] {
    auto live = weak.lock();
    if (live && live->refusal_generation == generation) live->clear_refusal();
  });
}

template <class K>
void NavMount<K>::clear_refusal() {
  if (!refusal || refusal->get_untracked().empty()) return;
  ++refusal_generation;
  refusal->set(std::string());
}

template <class K>
PiecePtr NavMount<K>::refusal_notice() const {
  const reactive::Signal<std::string> text = *refusal;
  return boxed(Conditional([text] { return !text.get().empty(); },
                           [text] {
                             Label label = Label::plain(
                                 TextValue(SharedFn<std::string()>([text] { return text.get(); })));
                             label.wrap = true;
                             return boxed(PieceBuilder(std::move(label))
                                              .padding(6, 10, 6, 10)
                                              .background(Color{0.87, 0.33, 0.13, 0.18})
                                              .corner_radius(6)
                                              .padding(0, 8, 6, 8)
                                              .fill(true, false)
                                              .element_id("nav_reorder_refusal"));
                           }));
}

template <class K>
void NavMount<K>::drop(std::uint64_t from, std::uint64_t to) {
  const std::vector<NavRow<K>> rows = display_now();
  if (const auto* r = std::get_if<ReorderHandlers<K>>(&row_rule)) {
    if (from < rows.size() && to < rows.size() && !rows[from].is_header() &&
        !rows[to].is_header()) {
      r->on_reorder(*rows[from].row_id, *rows[to].row_id);
    }
  } else if (const auto* g = std::get_if<RegroupHandlers<K>>(&row_rule)) {
    auto plan = NavLayout<K>::regroup(collect_nav_entries<K>(rows), g->mobility, from, to);
    if (plan && *plan) g->on_regroup(std::move(**plan));
  }
  // The list moved its own copy of the row; whatever the handler did, the list shows the
  // entries as they are now.
  if (entries) entries->set(entries->get_untracked());
}

template <class K>
std::expected<std::uint64_t, std::string> NavMount<K>::reorder_by_rules(std::uint64_t from,
                                                                        std::uint64_t to) {
  // The positions count the entries the sidebar shows: the list's, or the menu's rows with a
  // header before each section.
  std::vector<NavRow<K>> rows = display_now();
  if (!entries) {
    NavColumns<K> now = reactive::untrack([&] { return NavColumns<K>::from_items(pages); });
    rows = std::move(now).display_entries();
  }
  const NavLayout<K> layout = collect_nav_entries<K>(rows);
  if (const auto* r = std::get_if<ReorderHandlers<K>>(&row_rule)) {
    std::vector<std::optional<std::string>> titles;
    std::optional<std::string> pending;
    for (const NavRow<K>& row : rows) {
      if (row.is_header()) {
        pending = row.title;
      } else {
        titles.push_back(std::exchange(pending, std::nullopt));
      }
    }
    auto result = reorder_within_section<K>(layout.ids, titles, *r, from, to);
    if (!result) return std::unexpected(std::string(result.error()));
    return *result;
  }
  const auto& g = std::get<RegroupHandlers<K>>(row_rule);
  auto plan = NavLayout<K>::regroup(layout, g.mobility, from, to);
  if (!plan) return std::unexpected(std::string(plan.error()));
  if (*plan) g.on_regroup(std::move(**plan));
  return to;
}

template <class K>
void NavMount<K>::on_menu_move(const core::EventPayload& payload) {
  if (const auto* m = payload.get_if<core::ev::RowsReordered>()) {
    const auto* r = std::get_if<ReorderHandlers<K>>(&row_rule);
    if (r == nullptr || m->from >= columns.size() || m->to >= columns.size()) return;
    const K a = columns.ids[m->from];
    const K b = columns.ids[m->to];
    if (r->movable(a) && r->movable(b)) r->on_reorder(a, b);
  } else if (const auto* g = payload.get_if<core::ev::RowRegrouped>()) {
    const auto* rule = std::get_if<RegroupHandlers<K>>(&row_rule);
    if (rule == nullptr) return;
    const NavColumns<K> now = reactive::untrack([&] { return NavColumns<K>::from_items(pages); });
    std::optional<std::uint64_t> before;
    if (g->to < now.size()) before = g->to;
    auto plan = NavLayout<K>::regroup_rows(NavLayout<K>::from_columns(now), rule->mobility, g->from,
                                           g->section.value_or(0), before);
    if (plan && *plan) rule->on_regroup(std::move(**plan));
  }
}

template <class K>
std::optional<std::uint64_t> NavMount<K>::list_selected_hash() {
  if (list_pulse) (void)list_pulse->get();
  const std::string key(key_text(selection.get()));
  if (presentation == NavPresentation::Stack && !content) return std::nullopt;
  if (!index_of(key)) return std::nullopt;
  return row_key_hash(std::string("item:") + key);
}

template <class K>
void NavMount<K>::choose_row(const NavRow<K>& row) {
  core::nav::set_current_route(std::string(key_text(*row.row_id)), row.title);
  if (presentation == NavPresentation::Stack && key_text(*row.row_id) == selected_key() &&
      !content) {
    push_content(selected_key());
  } else {
    selection.set(*row.row_id);
  }
}

template <class K>
void NavMount<K>::on_list_selected(std::optional<std::uint64_t> hash) {
  if (!hash) return;
  for (const NavRow<K>& row : display_now()) {
    if (row_key_hash(row.key) != *hash) continue;
    if (!row.is_header()) choose_row(row);
    break;
  }
  if (list_pulse) list_pulse->set(list_pulse->get_untracked() + 1);
}

template <class K>
PiecePtr NavMount<K>::list_row(RowItem<NavRow<K>, std::string> row, bool tree_form) {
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
PiecePtr NavMount<K>::reorder_list_piece() {
  std::weak_ptr<NavMount> weak = this->weak_from_this();
  auto source = SharedFn<std::vector<NavRow<K>>()>([weak] {
    auto live = weak.lock();
    return live && live->entries ? live->entries->get() : std::vector<NavRow<K>>{};
  });
  auto key = SharedFn<std::string(const NavRow<K>&)>([](const NavRow<K>& r) { return r.key; });
  MoveSpec move;
  move.guard = [weak](std::uint64_t from, std::uint64_t to) {
    auto live = weak.lock();
    if (!live) return MoveVerdict{MoveVerdict::Kind::Deny, 0};
    // A new drag over the rows: the last refusal has been read.
    live->clear_refusal();
    return !live->drop_refused(from, to) ? MoveVerdict{} : MoveVerdict{MoveVerdict::Kind::Deny, 0};
  };
  move.on_move = [weak](std::uint64_t from, std::uint64_t to) {
    if (auto live = weak.lock()) live->drop(from, to);
  };
  move.on_refused = [weak](std::uint64_t from, std::uint64_t to) {
    if (auto live = weak.lock()) live->show_refusal(from, to);
  };
  SelectionBinding binding;
  binding.selected_key = [weak]() -> std::optional<std::uint64_t> {
    auto live = weak.lock();
    return live ? live->list_selected_hash() : std::nullopt;
  };
  binding.set_selected = [weak](std::optional<std::uint64_t> hash) {
    if (auto live = weak.lock()) live->on_list_selected(hash);
  };
  struct ReorderList {
    List<NavRow<K>, std::string> list;
    std::weak_ptr<NavMount> mount;
    NodeId build(NodeId parent) && {
      const NodeId node = std::move(list).build(parent);
      core::tree::set_element_id(node, "nav_reorder_list");
      if (auto m = mount.lock()) {
        m->reorder_list = node;
        core::list::set_reorder_handler(
            node,
            [weak = mount](std::uint64_t from,
                           std::uint64_t to) -> std::expected<std::uint64_t, std::string> {
              auto live = weak.lock();
              if (!live) return std::unexpected(std::string("no list at this node"));
              return live->reorder_by_rules(from, to);
            });
      }
      return node;
    }
  };
  // The list node fills the column itself (a fill decorator around it would measure it at its
  // natural height, a row or two).
  return boxed(PieceBuilder(ReorderList{
      List<NavRow<K>, std::string>(std::move(source), std::move(key),
                                   SharedFn<PiecePtr(RowItem<NavRow<K>, std::string>)>(
                                       [](RowItem<NavRow<K>, std::string> row) {
                                         return NavMount::list_row(std::move(row), false);
                                       }))
          .reorder(std::move(move))
          .selection(std::move(binding))
          .refresh_trigger(*list_refresh),
      weak}));
}

// The two key types the piece is built with.
template void NavMount<std::string>::refresh_entries();
template void NavMount<RowKey>::refresh_entries();
template std::vector<NavRow<std::string>> NavMount<std::string>::display_now() const;
template std::vector<NavRow<RowKey>> NavMount<RowKey>::display_now() const;
template std::optional<std::string> NavMount<std::string>::drop_refusal(std::uint64_t from,
                                                                        std::uint64_t to) const;
template std::optional<std::string> NavMount<RowKey>::drop_refusal(std::uint64_t from,
                                                                   std::uint64_t to) const;
template bool NavMount<std::string>::drop_refused(std::uint64_t from, std::uint64_t to) const;
template bool NavMount<RowKey>::drop_refused(std::uint64_t from, std::uint64_t to) const;
template void NavMount<std::string>::show_refusal(std::uint64_t from, std::uint64_t to);
template void NavMount<RowKey>::show_refusal(std::uint64_t from, std::uint64_t to);
template void NavMount<std::string>::clear_refusal();
template void NavMount<RowKey>::clear_refusal();
template PiecePtr NavMount<std::string>::refusal_notice() const;
template PiecePtr NavMount<RowKey>::refusal_notice() const;
template void NavMount<std::string>::drop(std::uint64_t from, std::uint64_t to);
template void NavMount<RowKey>::drop(std::uint64_t from, std::uint64_t to);
template std::expected<std::uint64_t, std::string> NavMount<std::string>::reorder_by_rules(
    std::uint64_t from, std::uint64_t to);
template std::expected<std::uint64_t, std::string> NavMount<RowKey>::reorder_by_rules(
    std::uint64_t from, std::uint64_t to);
template void NavMount<std::string>::on_menu_move(const core::EventPayload& payload);
template void NavMount<RowKey>::on_menu_move(const core::EventPayload& payload);
template std::optional<std::uint64_t> NavMount<std::string>::list_selected_hash();
template std::optional<std::uint64_t> NavMount<RowKey>::list_selected_hash();
template void NavMount<std::string>::choose_row(const NavRow<std::string>& row);
template void NavMount<RowKey>::choose_row(const NavRow<RowKey>& row);
template void NavMount<std::string>::on_list_selected(std::optional<std::uint64_t> hash);
template void NavMount<RowKey>::on_list_selected(std::optional<std::uint64_t> hash);
template PiecePtr NavMount<std::string>::list_row(RowItem<NavRow<std::string>, std::string> row,
                                                  bool tree_form);
template PiecePtr NavMount<RowKey>::list_row(RowItem<NavRow<RowKey>, std::string> row,
                                             bool tree_form);
template PiecePtr NavMount<std::string>::reorder_list_piece();
template PiecePtr NavMount<RowKey>::reorder_list_piece();

}  // namespace lumo::pieces::nav_internal
