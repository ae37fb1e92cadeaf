// The navigation piece's rows that move: a drop checked against the description's rules, the list
// that stands in for the menu, the menu's own moves, and the notice of a refused drop.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal::nav_reorder {

namespace {

// How long a refused drop's reason stays under the rows, unless the next drag clears it first.
constexpr std::uint32_t kRefusalShownMs = 6000;

// Why a drag of the entry at display position `from` to `to` is refused, in the rules' words;
// none when it is let through. A reorder stays within its section over movable rows; a regroup
// asks the regroup rules.
template <class K>
std::optional<std::string> drop_refusal(const NavMount<K>& m, std::uint64_t from,
                                        std::uint64_t to) {
  const std::vector<NavRow<K>> rows = m.display_now();
  if (const auto* r = std::get_if<ReorderHandlers<K>>(&m.row_rule)) {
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
  const auto& g = std::get<RegroupHandlers<K>>(m.row_rule);
  auto plan = NavLayout<K>::regroup(collect_nav_entries<K>(rows), g.mobility, from, to);
  if (!plan) return std::string(plan.error());
  return std::nullopt;
}

template <class K>
void clear_refusal(NavMount<K>& m) {
  if (!m.refusal || m.refusal->get_untracked().empty()) return;
  ++m.refusal_generation;
  m.refusal->set(std::string());
}

// A drag let go over a refused place: the rules' text shows under the rows for a while.
template <class K>
void show_refusal(NavMount<K>& m, std::uint64_t from, std::uint64_t to) {
  if (!m.refusal) return;
  std::optional<std::string> why = drop_refusal(m, from, to);
  if (!why) return;
  m.refusal->set(std::move(*why));
  const std::uint64_t generation = ++m.refusal_generation;
  reactive::post_delayed(kRefusalShownMs, [weak = m.weak_from_this(), generation] {
    auto live = weak.lock();
    if (live && live->refusal_generation == generation) clear_refusal(*live);
  });
}

// The refusal text under the rows, while there is one.
template <class K>
PiecePtr refusal_notice(const NavMount<K>& m) {
  const reactive::Signal<std::string> text = *m.refusal;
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

// A drop the check let through: the application's handler changes its data, and the rows
// follow. A header at either end, or a position beyond the entries, calls nothing.
template <class K>
void drop(NavMount<K>& m, std::uint64_t from, std::uint64_t to) {
  const std::vector<NavRow<K>> rows = m.display_now();
  if (const auto* r = std::get_if<ReorderHandlers<K>>(&m.row_rule)) {
    if (from < rows.size() && to < rows.size() && !rows[from].is_header() &&
        !rows[to].is_header()) {
      r->on_reorder(*rows[from].row_id, *rows[to].row_id);
    }
  } else if (const auto* g = std::get_if<RegroupHandlers<K>>(&m.row_rule)) {
    auto plan = NavLayout<K>::regroup(collect_nav_entries<K>(rows), g->mobility, from, to);
    if (plan && *plan) g->on_regroup(std::move(**plan));
  }
  // The list moved its own copy of the row; whatever the handler did, the list shows the
  // entries as they are now.
  if (m.entries) m.entries->set(m.entries->get_untracked());
}

// The rules' answer to a move asked by display positions (the automation host's reorder): the
// position the row lands at, or the rules' refusal text.
template <class K>
std::expected<std::uint64_t, std::string> reorder_by_rules(NavMount<K>& m, std::uint64_t from,
                                                           std::uint64_t to) {
  // The positions count the entries the sidebar shows: the list's, or the menu's rows with a
  // header before each section.
  std::vector<NavRow<K>> rows = m.display_now();
  if (!m.entries) {
    NavColumns<K> now = reactive::untrack([&] { return NavColumns<K>::from_items(m.pages); });
    rows = std::move(now).display_entries();
  }
  const NavLayout<K> layout = collect_nav_entries<K>(rows);
  if (const auto* r = std::get_if<ReorderHandlers<K>>(&m.row_rule)) {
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
  const auto& g = std::get<RegroupHandlers<K>>(m.row_rule);
  auto plan = NavLayout<K>::regroup(layout, g.mobility, from, to);
  if (!plan) return std::unexpected(std::string(plan.error()));
  if (*plan) g.on_regroup(std::move(**plan));
  return to;
}

// The automation's reorder of the rows at `node` (the menu or the list) asks the rules.
template <class K>
void set_reorder_handler(NavMount<K>& m, NodeId node) {
  core::list::set_reorder_handler(
      node,
      [weak = m.weak_from_this()](std::uint64_t from,
                                  std::uint64_t to) -> std::expected<std::uint64_t, std::string> {
        auto live = weak.lock();
        if (!live) return std::unexpected(std::string("no list at this node"));
        return reorder_by_rules(*live, from, to);
      });
}

// The menu's own row moves (a renderer that moves rows natively): a move checks only its two
// rows; a regroup names the moved row, the first row of the target section (none: row 0) and the
// row it lands before (a position beyond the rows: the section's end).
template <class K>
void on_menu_move(NavMount<K>& m, const core::EventPayload& payload) {
  if (const auto* e = payload.get_if<core::ev::RowsReordered>()) {
    const auto* r = std::get_if<ReorderHandlers<K>>(&m.row_rule);
    if (r == nullptr || e->from >= m.columns.size() || e->to >= m.columns.size()) return;
    const K a = m.columns.ids[e->from];
    const K b = m.columns.ids[e->to];
    if (r->movable(a) && r->movable(b)) r->on_reorder(a, b);
  } else if (const auto* g = payload.get_if<core::ev::RowRegrouped>()) {
    const auto* rule = std::get_if<RegroupHandlers<K>>(&m.row_rule);
    if (rule == nullptr) return;
    const NavColumns<K> now = reactive::untrack([&] { return NavColumns<K>::from_items(m.pages); });
    std::optional<std::uint64_t> before;
    if (g->to < now.size()) before = g->to;
    auto plan = NavLayout<K>::regroup_rows(NavLayout<K>::from_columns(now), rule->mobility, g->from,
                                           g->section.value_or(0), before);
    if (plan && *plan) rule->on_regroup(std::move(**plan));
  }
}

// The list's selected entry: the selected row's, except in the stack while its page is not
// pushed.
template <class K>
std::optional<std::uint64_t> list_selected_hash(const NavMount<K>& m) {
  if (m.list_pulse) (void)m.list_pulse->get();
  const std::string key(key_text(m.selection.get()));
  if (m.presentation == NavPresentation::Stack && !m.content) return std::nullopt;
  if (!m.index_of(key)) return std::nullopt;
  return row_key_hash(std::string("item:") + key);
}

// The user picked the entry with this key hash: a row is selected (and its route reported); a
// header changes nothing and the highlight goes back to the selected row.
template <class K>
void on_list_selected(NavMount<K>& m, std::optional<std::uint64_t> hash) {
  if (!hash) return;
  for (const NavRow<K>& row : m.display_now()) {
    if (row_key_hash(row.key) != *hash) continue;
    if (!row.is_header()) nav_entries::choose(m, row);
    break;
  }
  if (m.list_pulse) m.list_pulse->set(m.list_pulse->get_untracked() + 1);
}

template <class K>
PiecePtr reorder_list_piece(NavMount<K>& m) {
  std::weak_ptr<NavMount<K>> weak = m.weak_from_this();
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
    clear_refusal(*live);
    return !drop_refusal(*live, from, to).has_value() ? MoveVerdict{}
                                                      : MoveVerdict{MoveVerdict::Kind::Deny, 0};
  };
  move.on_move = [weak](std::uint64_t from, std::uint64_t to) {
    if (auto live = weak.lock()) drop(*live, from, to);
  };
  move.on_refused = [weak](std::uint64_t from, std::uint64_t to) {
    if (auto live = weak.lock()) show_refusal(*live, from, to);
  };
  SelectionBinding binding;
  binding.selected_key = [weak]() -> std::optional<std::uint64_t> {
    auto live = weak.lock();
    return live ? list_selected_hash(*live) : std::nullopt;
  };
  binding.set_selected = [weak](std::optional<std::uint64_t> hash) {
    if (auto live = weak.lock()) on_list_selected(*live, hash);
  };
  struct ReorderList {
    List<NavRow<K>, std::string> list;
    std::weak_ptr<NavMount<K>> mount;
    NodeId build(NodeId parent) && {
      const NodeId node = std::move(list).build(parent);
      core::tree::set_element_id(node, "nav_reorder_list");
      if (auto live = mount.lock()) {
        live->reorder_list = node;
        set_reorder_handler(*live, node);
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
                                         return nav_entries::row_piece<K>(std::move(row), false);
                                       }))
          .reorder(std::move(move))
          .selection(std::move(binding))
          .refresh_trigger(*m.list_refresh),
      weak}));
}

}  // namespace

template <class K>
void list_pieces(NavMount<K>& m, std::vector<PiecePtr>& children) {
  children.push_back(reorder_list_piece(m));
  children.push_back(refusal_notice(m));
}

template <class K>
void attach_to_menu(NavMount<K>& m) {
  set_reorder_handler(m, m.menu);
  core::on_event(m.menu, [weak = m.weak_from_this()](const core::EventPayload& payload) {
    if (auto live = weak.lock()) on_menu_move(*live, payload);
  });
}

// The two key types the piece is built with.
template void list_pieces(NavMount<std::string>& m, std::vector<PiecePtr>& children);
template void list_pieces(NavMount<RowKey>& m, std::vector<PiecePtr>& children);
template void attach_to_menu(NavMount<std::string>& m);
template void attach_to_menu(NavMount<RowKey>& m);

}  // namespace lumo::pieces::nav_internal::nav_reorder
