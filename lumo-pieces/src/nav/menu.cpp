// The navigation piece's menu: the "lumo.nav_menu" node of the sidebar column with the rows the
// search lets through, their fractions and the menu flag, and the parts a person clicks to pick a
// row, one per menu row and one per tab.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal::nav_menu {

namespace {

// Takes the length a proposal offers and, where it offers none, the children's own; gives every
// child the whole node. A short list of rows thus still fills the column below its header.
class FillOfferLayout final : public core::Layout {
 public:
  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override {
    core::Size own;
    if (!proposal.width || !proposal.height) {
      for (NodeId child : children) {
        const core::Size size = ctx.measure_child(child, proposal);
        own.width = std::max(own.width, size.width);
        own.height = std::max(own.height, size.height);
      }
    }
    return {proposal.width.value_or(own.width), proposal.height.value_or(own.height)};
  }
  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override {
    for (NodeId child : children) {
      ctx.place_child(child, core::Rect{0, 0, bounds.width, bounds.height});
    }
  }
};

// The menu flag's value: the fixed one, or the closure's answer (tracked where the caller tracks).
bool read_menu_flag(const NavMenuFlag& flag) {
  if (const auto* fixed = std::get_if<bool>(&flag)) return *fixed;
  return std::get<SharedFn<bool()>>(flag)();
}

// The menu flag as the menu node's one-byte props.
core::NavMenuChange menu_flag_props(bool on) {
  return core::NavMenuChange{core::NavMenuChange::Flag{on}};
}

// The menu's position of the row with this key, when the search lets it through.
template <class K>
std::optional<std::int64_t> menu_position(const NavMount<K>& m, std::string_view key) {
  const std::optional<std::size_t> i = m.index_of(key);
  if (!i) return std::nullopt;
  auto it = std::ranges::find(m.menu_rows, *i);
  if (it == m.menu_rows.end()) return std::nullopt;
  return static_cast<std::int64_t>(it - m.menu_rows.begin());
}

template <class K>
std::optional<double> value_of(const NavMount<K>& m, std::size_t row) {
  auto it = m.values.find(std::string(key_text(m.columns.ids[row])));
  return it == m.values.end() ? std::nullopt : std::optional(it->second);
}

template <class K>
core::NavMenuProps menu_props(NavMount<K>& m, std::optional<std::vector<std::uint32_t>> changed) {
  core::NavMenuProps props;
  props.selected = menu_position(m, m.selected_key());
  if (m.presentation == NavPresentation::Stack && !m.content) props.selected.reset();
  m.menu_row = props.selected;
  for (std::size_t i : m.menu_rows) {
    props.rows.push_back(core::NavMenuRow{.title = m.columns.titles[i],
                                          .icon = m.columns.icons[i],
                                          .detail = std::nullopt,
                                          .trailing = m.columns.badges[i],
                                          .menu = m.columns.menus[i],
                                          .progress = value_of(m, i)});
    props.sections.push_back(m.columns.section_titles[i]);
  }
  props.changed = std::move(changed);
  return props;
}

// The element id of a row's tab and menu row: the description's, else "sidebar:" and the row's
// entry key, the id the list form's rows carry.
template <class K>
std::string element_id_of(const NavMount<K>& m, const K& id) {
  if (m.element_ids) {
    std::string own = m.element_ids(id);
    if (!own.empty()) return own;
  }
  return sidebar_row_id(std::string("item:") + std::string(key_text(id))).text;
}

// A node standing for the tab button or menu row at `index` of `host`'s widget: it carries the
// element id, is a layout root at the size the host reports for that widget, and a tap or
// press on it picks the row as a click on the widget does. Removed with the host.
NodeId make_part(NodeId host, std::size_t index, const std::string& id,
                 std::function<void()> pick) {
  const NodeId part =
      core::tree::create_node("lumo.nav_part", core::NavPagePosition{index},
                              std::make_shared<core::FillAllLayout>(), core::LayoutHints{}, true);
  core::tree::add_root(part);
  // The part is no child of the host node (whose children are its pages): it is told the
  // host's widget instead, without keeping it alive.
  if (std::optional<core::WidgetRef> widget = core::tree::native_widget(host)) {
    core::tree::set_props_and_flush(part, std::weak_ptr<core::NativeWidget>(*widget), false);
  }
  core::tree::set_element_id(part, id);
  core::on_event(part, [part, pick = std::move(pick)](const core::EventPayload& payload) {
    if (const auto* e = payload.get_if<core::ev::Resized>()) {
      core::tree::set_window_root_size_and_relayout(part, e->width, e->height);
      core::run_pending_flush();
    } else if (payload.get_if<core::ev::Clicked>() != nullptr ||
               payload.get_if<core::ev::TappedAt>() != nullptr) {
      pick();
    }
  });
  core::run_pending_flush();
  return part;
}

void drop_part_nodes(std::vector<NodeId>& parts) {
  for (NodeId part : parts) {
    if (core::tree::contains(part)) core::tree::remove_root_and_node(part);
  }
  parts.clear();
  core::run_pending_flush();
}

// A row picked in the menu, by its position there: its route is reported and it is selected; in
// the stack, the selected row whose page was popped is pushed again.
template <class K>
void on_menu_selected(NavMount<K>& m, std::int64_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m.menu_rows.size()) return;
  const K id = m.columns.ids[m.menu_rows[static_cast<std::size_t>(index)]];
  core::nav::set_current_route(std::string(key_text(id)), std::nullopt);
  if (m.presentation == NavPresentation::Stack && key_text(id) == m.selected_key() && !m.content) {
    // The row already selected, its page popped earlier: push it again.
    nav_pages::push_content(m, m.selected_key());
    show_selection(m);
    return;
  }
  m.selection.set(id);
}

// One part per row the menu shows, made again when the rows or their ids change.
template <class K>
void sync_row_parts(NavMount<K>& m) {
  if (m.menu.is_null() || !core::tree::contains(m.menu) || !m.host_owner) return;
  std::vector<std::string> ids;
  for (std::size_t i : m.menu_rows) ids.push_back(element_id_of(m, m.columns.ids[i]));
  if (ids == m.row_part_ids && m.row_parts.size() == ids.size()) return;
  drop_part_nodes(m.row_parts);
  std::weak_ptr<NavMount<K>> weak = m.weak_from_this();
  reactive::with_owner(*m.host_owner, [&] {
    for (std::size_t j = 0; j < ids.size(); ++j) {
      m.row_parts.push_back(make_part(m.menu, j, ids[j], [weak, j] {
        if (auto live = weak.lock()) on_menu_selected(*live, static_cast<std::int64_t>(j));
      }));
    }
  });
  m.row_part_ids = std::move(ids);
}

// A tab picked by a tap on its part: as a click on the tab.
template <class K>
void pick_tab(NavMount<K>& m, std::size_t index) {
  if (index >= m.columns.size()) return;
  const K id = m.columns.ids[index];
  if (key_text(id) != m.selected_key()) m.selection.set(id);
}

// The menu flag of the menu built now: a value binding sends the flag
// to the menu on its first run and whenever it changes; a menu flag request calls the
// description's `on_off` while the flag reads false, then sends the flag as it reads now. Both
// live with the host's owner, as the menu does.
template <class K>
void attach_menu_flag(NavMount<K>& m) {
  const NavMenuFlagPair pair = *m.menu_flag;
  (void)core::bind(
      m.menu, [flag = pair.flag] { return read_menu_flag(flag); },
      [](NodeId node, const bool& on) { core::tree::set_props(node, menu_flag_props(on), false); });
  core::on_event(m.menu, [node = m.menu, pair](const core::EventPayload& payload) {
    if (!payload.is<core::ev::MenuToggle>()) return;
    if (!reactive::untrack([&] { return read_menu_flag(pair.flag); })) pair.on_off();
    const bool now = reactive::untrack([&] { return read_menu_flag(pair.flag); });
    if (core::tree::contains(node)) {
      core::tree::set_props_and_flush(node, menu_flag_props(now), false);
    }
  });
}

template <class K>
struct MenuPiece {
  std::weak_ptr<NavMount<K>> mount;
  NodeId build(NodeId parent) && {
    auto m = mount.lock();
    // The rows take the whole height below the header, however few they are, so that the
    // column reads as one sidebar.
    core::LayoutHints hints;
    hints.fill_width = true;
    hints.fill_height = true;
    const NodeId fill =
        mount_child(parent, "lumo.layout", {}, std::make_shared<FillOfferLayout>(), hints);
    m->menu = mount_child(fill, "lumo.nav_menu", menu_props(*m, std::nullopt));
    // A menu that moves its rows itself carries the id of the rows that move.
    core::tree::set_element_id(m->menu, m->rows_move() ? "nav_reorder_list" : "nav_menu");
    sync_row_parts(*m);
    if (m->menu_flag) attach_menu_flag(*m);
    if (m->on_event) {
      // Every event of the menu reaches the description's handler, as the navigation node's do.
      core::on_event(m->menu, [handler = m->on_event](const core::EventPayload& payload) {
        handler(payload);
      });
    }
    core::on_event(m->menu, [weak = mount](const core::EventPayload& payload) {
      auto live = weak.lock();
      if (!live) return;
      if (const auto* e = payload.get_if<core::ev::Selected>())
        on_menu_selected(*live, e->selected);
    });
    if (m->rows_move()) nav_reorder::attach_to_menu(*m);
    return fill;
  }
};

}  // namespace

template <class K>
PiecePtr piece(NavMount<K>& m) {
  // Its own node is the column's child, so that the column sees its filling hints and gives
  // it the height below the header (a fill decorator around it would hide them).
  return boxed(MenuPiece<K>{m.weak_from_this()});
}

template <class K>
void show_rows(NavMount<K>& m, std::optional<std::vector<std::uint32_t>> changed) {
  if (m.menu.is_null() || !core::tree::contains(m.menu)) return;
  core::tree::set_props_and_flush(m.menu, menu_props(m, std::move(changed)), false);
  sync_row_parts(m);
}

template <class K>
void on_values(NavMount<K>& m, std::unordered_map<std::string, double> now) {
  std::vector<std::uint32_t> changed;
  for (std::size_t j = 0; j < m.menu_rows.size(); ++j) {
    const std::string key(key_text(m.columns.ids[m.menu_rows[j]]));
    auto a = m.values.find(key);
    auto b = now.find(key);
    const bool same = (a == m.values.end()) == (b == now.end()) &&
                      (a == m.values.end() || a->second == b->second);
    if (!same) changed.push_back(static_cast<std::uint32_t>(j));
  }
  m.values = std::move(now);
  if (changed.empty() || m.menu.is_null() || !core::tree::contains(m.menu)) return;
  core::tree::set_props_and_flush(m.menu, menu_props(m, std::move(changed)), false);
}

template <class K>
void show_selection(NavMount<K>& m) {
  if (m.list_pulse) m.list_pulse->set(m.list_pulse->get_untracked() + 1);
  if (m.menu.is_null() || !core::tree::contains(m.menu)) return;
  std::optional<std::int64_t> row;
  const bool shown = m.presentation != NavPresentation::Stack || m.content.has_value();
  if (shown) row = menu_position(m, m.selected_key());
  if (row == m.menu_row) return;
  m.menu_row = row;
  core::tree::set_props_and_flush(m.menu, core::NavMenuChange{core::NavMenuChange::Select{row}},
                                  false);
}

template <class K>
void make_tab_parts(NavMount<K>& m) {
  drop_part_nodes(m.tab_parts);
  for (std::size_t i = 0; i < m.columns.size(); ++i) {
    m.tab_parts.push_back(
        make_part(m.nav, i, element_id_of(m, m.columns.ids[i]), [weak = m.weak_from_this(), i] {
          if (auto live = weak.lock()) pick_tab(*live, i);
        }));
  }
}

template <class K>
void drop_parts(NavMount<K>& m) {
  drop_part_nodes(m.tab_parts);
  drop_part_nodes(m.row_parts);
  m.row_part_ids.clear();
}

// The two key types the piece is built with.
template PiecePtr piece(NavMount<std::string>& m);
template PiecePtr piece(NavMount<RowKey>& m);
template void show_rows(NavMount<std::string>& m,
                        std::optional<std::vector<std::uint32_t>> changed);
template void show_rows(NavMount<RowKey>& m, std::optional<std::vector<std::uint32_t>> changed);
template void on_values(NavMount<std::string>& m, std::unordered_map<std::string, double> now);
template void on_values(NavMount<RowKey>& m, std::unordered_map<std::string, double> now);
template void show_selection(NavMount<std::string>& m);
template void show_selection(NavMount<RowKey>& m);
template void make_tab_parts(NavMount<std::string>& m);
template void make_tab_parts(NavMount<RowKey>& m);
template void drop_parts(NavMount<std::string>& m);
template void drop_parts(NavMount<RowKey>& m);

}  // namespace lumo::pieces::nav_internal::nav_menu
