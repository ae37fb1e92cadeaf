// The sidebar navigation piece: the mount, the host of each presentation, page bodies in scopes
// of their own, the selection, routes and the saved route. What the mount keeps, its node tree and
// the files of its concerns are in nav/mount.hpp; this file takes the description in and holds the
// rows, the parts a person clicks, the menu flag, events and routes.

#include "lumo/pieces/nav/piece.hpp"

#include "nav/mount.hpp"

namespace lumo::pieces {

NavCounters& nav_counters() {
  thread_local NavCounters counters;
  return counters;
}

}  // namespace lumo::pieces

namespace lumo::pieces::nav_internal {

namespace {

// The menu flag's value: the fixed one, or the closure's answer (tracked where the caller tracks).
bool read_menu_flag(const NavMenuFlag& flag) {
  if (const auto* fixed = std::get_if<bool>(&flag)) return *fixed;
  return std::get<SharedFn<bool()>>(flag)();
}

// The menu flag as the menu node's one-byte props.
core::NavMenuChange menu_flag_props(bool on) {
  return core::NavMenuChange{core::NavMenuChange::Flag{on}};
}

}  // namespace

// Measures as the proposal and gives every child the whole node: the piece fills what it gets.
NodeId mount_fill(NodeId parent) {
  core::LayoutHints hints;
  hints.fill_width = true;
  hints.fill_height = true;
  return mount_child(parent, "lumo.layout", {}, std::make_shared<core::FillAllLayout>(), hints);
}

template <class K>
std::optional<std::size_t> NavMount<K>::index_of(std::string_view key) const {
  for (std::size_t i = 0; i < columns.ids.size(); ++i) {
    if (key_text(columns.ids[i]) == key) return i;
  }
  return std::nullopt;
}

template <class K>
std::string NavMount<K>::selected_key() const {
  return std::string(key_text(selection.get_untracked()));
}

template <class K>
K NavMount<K>::id_of(std::string_view key) const {
  if (auto i = index_of(key)) return columns.ids[*i];
  if constexpr (std::is_same_v<K, RowKey>) {
    return key.empty() ? RowKey{} : RowKey{std::string(key)};
  } else {
    return std::string(key);
  }
}

template <class K>
bool NavMount<K>::shows(std::string_view key) const {
  return index_of(key).has_value() || (!key.empty() && static_cast<bool>(pages.fallback));
}

template <class K>
core::NavMenuProps NavMount<K>::menu_props(std::optional<std::vector<std::uint32_t>> changed) {
  core::NavMenuProps props;
  props.selected = menu_position(selected_key());
  if (presentation == NavPresentation::Stack && !content) props.selected.reset();
  menu_row = props.selected;
  for (std::size_t i : menu_rows) {
    props.rows.push_back(core::NavMenuRow{.title = columns.titles[i],
                                          .icon = columns.icons[i],
                                          .detail = std::nullopt,
                                          .trailing = columns.badges[i],
                                          .menu = columns.menus[i],
                                          .progress = value_of(i)});
    props.sections.push_back(columns.section_titles[i]);
  }
  props.changed = std::move(changed);
  return props;
}

template <class K>
std::optional<double> NavMount<K>::value_of(std::size_t row) const {
  auto it = values.find(std::string(key_text(columns.ids[row])));
  return it == values.end() ? std::nullopt : std::optional(it->second);
}

template <class K>
void NavMount<K>::on_values(std::unordered_map<std::string, double> now) {
  std::vector<std::uint32_t> changed;
  for (std::size_t j = 0; j < menu_rows.size(); ++j) {
    const std::string key(key_text(columns.ids[menu_rows[j]]));
    auto a = values.find(key);
    auto b = now.find(key);
    const bool same =
        (a == values.end()) == (b == now.end()) && (a == values.end() || a->second == b->second);
    if (!same) changed.push_back(static_cast<std::uint32_t>(j));
  }
  values = std::move(now);
  if (changed.empty() || menu.is_null() || !core::tree::contains(menu)) return;
  core::tree::set_props_and_flush(menu, menu_props(std::move(changed)), false);
}

template <class K>
std::optional<std::int64_t> NavMount<K>::menu_position(std::string_view key) const {
  const std::optional<std::size_t> i = index_of(key);
  if (!i) return std::nullopt;
  auto it = std::ranges::find(menu_rows, *i);
  if (it == menu_rows.end()) return std::nullopt;
  return static_cast<std::int64_t>(it - menu_rows.begin());
}

template <class K>
core::NavCommand NavMount<K>::titles_command() const {
  core::NavCommand::Titles titles;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    titles.ids.emplace_back(key_text(columns.ids[i]));
    titles.titles.push_back(columns.titles[i]);
    titles.icons.push_back(columns.icons[i]);
  }
  return core::NavCommand{std::move(titles)};
}

template <class K>
std::string NavMount<K>::element_id_of(const K& id) const {
  if (element_ids) {
    std::string own = element_ids(id);
    if (!own.empty()) return own;
  }
  return sidebar_row_id(std::string("item:") + std::string(key_text(id))).text;
}

template <class K>
NodeId NavMount<K>::make_part(NodeId host, std::size_t index, const std::string& id,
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

template <class K>
void NavMount<K>::drop_parts(std::vector<NodeId>& parts) {
  for (NodeId part : parts) {
    if (core::tree::contains(part)) core::tree::remove_root_and_node(part);
  }
  parts.clear();
  core::run_pending_flush();
}

template <class K>
void NavMount<K>::sync_row_parts() {
  if (menu.is_null() || !core::tree::contains(menu) || !host_owner) return;
  std::vector<std::string> ids;
  for (std::size_t i : menu_rows) ids.push_back(element_id_of(columns.ids[i]));
  if (ids == row_part_ids && row_parts.size() == ids.size()) return;
  drop_parts(row_parts);
  std::weak_ptr<NavMount> weak = this->weak_from_this();
  reactive::with_owner(*host_owner, [&] {
    for (std::size_t j = 0; j < ids.size(); ++j) {
      row_parts.push_back(make_part(menu, j, ids[j], [weak, j] {
        if (auto m = weak.lock()) m->on_menu_selected(static_cast<std::int64_t>(j));
      }));
    }
  });
  row_part_ids = std::move(ids);
}

template <class K>
void NavMount<K>::pick_tab(std::size_t index) {
  if (index >= columns.size()) return;
  const K id = columns.ids[index];
  if (key_text(id) != selected_key()) selection.set(id);
}

template <class K>
void NavMount<K>::attach_menu_flag() {
  const NavMenuFlagPair pair = *menu_flag;
  (void)core::bind(
      menu, [flag = pair.flag] { return read_menu_flag(flag); },
      [](NodeId node, const bool& on) { core::tree::set_props(node, menu_flag_props(on), false); });
  core::on_event(menu, [node = menu, pair](const core::EventPayload& payload) {
    if (!payload.is<core::ev::MenuToggle>()) return;
    if (!reactive::untrack([&] { return read_menu_flag(pair.flag); })) pair.on_off();
    const bool now = reactive::untrack([&] { return read_menu_flag(pair.flag); });
    if (core::tree::contains(node)) {
      core::tree::set_props_and_flush(node, menu_flag_props(now), false);
    }
  });
}

template <class K>
void NavMount<K>::on_rows(const NavColumns<K>& now, const std::string& query_now) {
  const bool same_query = query_now == query_shown;
  const bool same_rows = now.ids == columns.ids && now.section_titles == columns.section_titles &&
                         now.section_keys == columns.section_keys;
  std::vector<std::uint32_t> changed;
  if (same_rows && !same_query) {
    // Only the search changed: the menu shows other rows, the tabs stay.
    query_shown = query_now;
    filter_rows();
    refresh_entries();
    if (!menu.is_null() && core::tree::contains(menu)) {
      core::tree::set_props_and_flush(menu, menu_props(std::nullopt), false);
      sync_row_parts();
    }
    return;
  }
  if (same_rows) {
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (NavColumns<K>::row_changed(columns, now, i) || now.menus[i] != columns.menus[i]) {
        changed.push_back(static_cast<std::uint32_t>(i));
      }
    }
    if (changed.empty()) return;
  }
  columns = now;
  query_shown = query_now;
  refresh_entries();
  retitle_pushed();
  const std::vector<std::size_t> before = menu_rows;
  filter_rows();
  // Rows changed in place keep their menu rows when the search lets the same rows through.
  const bool in_place = same_rows && before == menu_rows && query_shown.empty();
  if (!menu.is_null() && core::tree::contains(menu)) {
    core::tree::set_props_and_flush(
        menu, menu_props(in_place ? std::optional(std::move(changed)) : std::nullopt), false);
    sync_row_parts();
  }
  if (presentation == NavPresentation::Tabs || presentation == NavPresentation::TabsMedium) {
    core::tree::set_props_and_flush(nav, titles_command(), false);
    if (!same_rows) {
      // Pages only for rows that came, and only the pages of rows that left go.
      keep_tab_pages(std::nullopt);
      reactive::with_owner(*chrome_owner, [&] { make_tab_parts(); });
      show(selected_key());
      core::tree::relayout();
      core::run_pending_flush();
    }
  }
  if (!same_rows) repair_selection();
}

template <class K>
bool NavMount<K>::known_extra(const std::string& key) const {
  return !key.empty() && !index_of(key) && known_key && known_key(id_of(key));
}

template <class K>
void NavMount<K>::repair_selection() {
  const std::string key = selected_key();
  if (key.empty() || index_of(key) || known_extra(key)) return;
  if (presentation != NavPresentation::Stack && !columns.ids.empty()) {
    selection.set(columns.ids.front());
  } else {
    selection.set(K{});
  }
}

template <class K>
void NavMount<K>::on_menu_selected(std::int64_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= menu_rows.size()) return;
  const K id = columns.ids[menu_rows[static_cast<std::size_t>(index)]];
  core::nav::set_current_route(std::string(key_text(id)), std::nullopt);
  if (presentation == NavPresentation::Stack && key_text(id) == selected_key() && !content) {
    // The row already selected, its page popped earlier: push it again.
    push_content(selected_key());
    sync_menu_selection();
    return;
  }
  selection.set(id);
}

template <class K>
void NavMount<K>::on_nav_event(const core::EventPayload& payload) {
  if (const auto* e = payload.get_if<core::ev::Selected>()) {
    if (presentation != NavPresentation::Tabs && presentation != NavPresentation::TabsMedium) {
      return;
    }
    if (e->selected < 0 || static_cast<std::size_t>(e->selected) >= columns.size()) return;
    const K id = columns.ids[static_cast<std::size_t>(e->selected)];
    if (key_text(id) != selected_key()) selection.set(id);
  } else if (const auto* back = payload.get_if<core::ev::BackRequested>()) {
    if (presentation == NavPresentation::Stack) {
      back_out(back->source == core::BackSource::Popped);
    }
  } else if (const auto* typed = payload.get_if<core::ev::SearchChanged>()) {
    // The window's search above the rows, set from outside: the query, and the field with it.
    if (query && !search_in_toolbar && query->get_untracked() != typed->text) {
      query->set(typed->text);
    }
  } else if (const auto* sent = payload.get_if<core::ev::SearchSubmitted>()) {
    if (query && !search_in_toolbar && search_options.on_submit) {
      search_options.on_submit(sent->text);
    }
  }
}

template <class K>
bool NavMount<K>::route_navigate(const std::string& segment) {
  if (segment.empty()) {
    if (presentation == NavPresentation::Stack) {
      pop_content();
      sync_menu_selection();
    }
    return true;
  }
  // A route names a row: the fallback page is for a selection the application sets, not for
  // any text a link brings, which would open an empty page under a route of its own.
  if (!index_of(segment)) return false;
  const K id = id_of(segment);
  if (presentation == NavPresentation::Stack && segment == selected_key() && !content) {
    push_content(segment);
    sync_menu_selection();
    return true;
  }
  selection.set(id);
  return true;
}

template <class K>
bool NavMount<K>::route_back() {
  // A gated row open beside the rows, or pushed: the first back closes the gate and keeps the
  // row selected.
  const NavRowBinding<K> row = row_binding(selected_key(), {});
  if (row.gated() && row.open() &&
      (presentation == NavPresentation::Sidebar ||
       (presentation == NavPresentation::Stack && content))) {
    row.content_shown->set(false);
    return true;
  }
  if (presentation != NavPresentation::Stack || !content) return false;
  back_out(false);
  return true;
}

template <class K>
void NavMount<K>::back_out(bool popped) {
  pop_content(popped);
  if (!selected_key().empty()) selection.set(K{});
  sync_menu_selection();
}

template <class K>
std::string NavMount<K>::route_top() const {
  if (presentation == NavPresentation::Stack && !content) return {};
  return selected_key();
}

// The two key types the piece is built with.
template std::optional<std::size_t> NavMount<std::string>::index_of(std::string_view key) const;
template std::optional<std::size_t> NavMount<RowKey>::index_of(std::string_view key) const;
template std::string NavMount<std::string>::selected_key() const;
template std::string NavMount<RowKey>::selected_key() const;
template std::string NavMount<std::string>::id_of(std::string_view key) const;
template RowKey NavMount<RowKey>::id_of(std::string_view key) const;
template bool NavMount<std::string>::shows(std::string_view key) const;
template bool NavMount<RowKey>::shows(std::string_view key) const;
template core::NavMenuProps NavMount<std::string>::menu_props(
    std::optional<std::vector<std::uint32_t>> changed);
template core::NavMenuProps NavMount<RowKey>::menu_props(
    std::optional<std::vector<std::uint32_t>> changed);
template std::optional<double> NavMount<std::string>::value_of(std::size_t row) const;
template std::optional<double> NavMount<RowKey>::value_of(std::size_t row) const;
template void NavMount<std::string>::on_values(std::unordered_map<std::string, double> now);
template void NavMount<RowKey>::on_values(std::unordered_map<std::string, double> now);
template std::optional<std::int64_t> NavMount<std::string>::menu_position(
    std::string_view key) const;
template std::optional<std::int64_t> NavMount<RowKey>::menu_position(std::string_view key) const;
template core::NavCommand NavMount<std::string>::titles_command() const;
template core::NavCommand NavMount<RowKey>::titles_command() const;
template std::string NavMount<std::string>::element_id_of(const std::string& id) const;
template std::string NavMount<RowKey>::element_id_of(const RowKey& id) const;
template NodeId NavMount<std::string>::make_part(NodeId host, std::size_t index,
                                                 const std::string& id, std::function<void()> pick);
template NodeId NavMount<RowKey>::make_part(NodeId host, std::size_t index, const std::string& id,
                                            std::function<void()> pick);
template void NavMount<std::string>::drop_parts(std::vector<NodeId>& parts);
template void NavMount<RowKey>::drop_parts(std::vector<NodeId>& parts);
template void NavMount<std::string>::sync_row_parts();
template void NavMount<RowKey>::sync_row_parts();
template void NavMount<std::string>::pick_tab(std::size_t index);
template void NavMount<RowKey>::pick_tab(std::size_t index);
template void NavMount<std::string>::attach_menu_flag();
template void NavMount<RowKey>::attach_menu_flag();
template void NavMount<std::string>::on_rows(const NavColumns<std::string>& now,
                                             const std::string& query_now);
template void NavMount<RowKey>::on_rows(const NavColumns<RowKey>& now,
                                        const std::string& query_now);
template bool NavMount<std::string>::known_extra(const std::string& key) const;
template bool NavMount<RowKey>::known_extra(const std::string& key) const;
template void NavMount<std::string>::repair_selection();
template void NavMount<RowKey>::repair_selection();
template void NavMount<std::string>::on_menu_selected(std::int64_t index);
template void NavMount<RowKey>::on_menu_selected(std::int64_t index);
template void NavMount<std::string>::on_nav_event(const core::EventPayload& payload);
template void NavMount<RowKey>::on_nav_event(const core::EventPayload& payload);
template bool NavMount<std::string>::route_navigate(const std::string& segment);
template bool NavMount<RowKey>::route_navigate(const std::string& segment);
template bool NavMount<std::string>::route_back();
template bool NavMount<RowKey>::route_back();
template void NavMount<std::string>::back_out(bool popped);
template void NavMount<RowKey>::back_out(bool popped);
template std::string NavMount<std::string>::route_top() const;
template std::string NavMount<RowKey>::route_top() const;

namespace {

template <class K>
class NavPieceImpl final : public Piece {
 public:
  explicit NavPieceImpl(NavSpec<K> spec) : spec_(std::move(spec)) {}

  NodeId build(NodeId parent) && override {
    auto m = std::make_shared<NavMount<K>>();
    m->owner = reactive::Runtime::current_owner();
    m->selection = spec_.selection;
    m->preferred = spec_.preferred;
    m->requested = spec_.presentation;
    m->title = reactive::untrack([&] { return spec_.nav_title.get(); });
    m->header = std::move(spec_.header);
    m->footer = std::move(spec_.footer);
    m->on_event = std::move(spec_.on_event);
    m->menu_flag = std::move(spec_.menu_flag);
    m->tab_config = std::move(spec_.tabs);
    m->detail_title = std::move(spec_.detail_title);
    m->persist_key = std::move(spec_.persist_key);
    m->known_key = std::move(spec_.known_key);
    m->levels = NavChoiceInputs{.split = core::tree::capability(core::Cap::NavSplit),
                                .tabs = core::tree::capability(core::Cap::NavTabs),
                                .adaptive = core::tree::capability(core::Cap::NavTabsAdaptive),
                                .represent = core::tree::capability(core::Cap::NavRepresent)};
    std::vector<NavItem<K>> items;
    for (auto& entry : spec_.entries) {
      if (auto* row = std::get_if<NavRowSpec<K>>(&entry)) {
        items.push_back(NavItem<K>::take_row(std::move(*row), m->pages.pages));
      } else {
        items.push_back(NavItem<K>::group(std::move(std::get<NavGroup<K>>(entry))));
      }
    }
    m->pages.items = NavItems<K>(std::move(items));
    m->pages.fallback = std::move(spec_.fallback_page);
    m->columns = reactive::untrack([&] { return NavColumns<K>::from_items(m->pages); });
    m->row_rule = std::move(spec_.row_rule);
    m->gate = spec_.gate;
    m->gated_rows = std::move(spec_.gated_rows);
    m->element_ids = std::move(spec_.element_ids);
    m->reorder_level = core::tree::capability(core::Cap::NavReorder);
    m->toolbars = std::move(spec_.toolbars);
    m->sidebar_toggle = spec_.sidebar_toggle;
    m->toolbar_level = core::tree::capability(core::Cap::Toolbar);
    const ToolbarScopeSnapshot around = capture_toolbar_scope();
    m->outer_active = around.active;
    m->window = around.window;
    m->pushed = reactive::Signal<bool>::create(false);
    m->detail = std::move(spec_.detail);
    m->detail_width = spec_.detail_width;
    m->detail_for = std::move(spec_.detail_for);
    m->detail_capable =
        static_cast<bool>(m->detail) &&
        core::tree::capability(core::Cap::NavContentList) != core::SupportLevel::Unsupported;
    m->detail_shown = reactive::Signal<bool>::create(true);
    m->page_inset = spec_.page_inset;
    m->collapsed = spec_.collapsed_sections;
    m->on_section_toggled = std::move(spec_.on_section_toggled);
    if (m->list_form() || m->tree_form()) {
      m->entries = reactive::Signal<std::vector<NavRow<K>>>::create({});
      m->list_pulse = reactive::Signal<std::uint64_t>::create(0);
      m->list_refresh = reactive::Signal<std::uint64_t>::create(0);
    }
    if (m->list_form()) m->refusal = reactive::Signal<std::string>::create(std::string());
    m->query = spec_.query;
    m->query_placeholder = spec_.query_placeholder;
    m->search_options = std::move(spec_.search_options);
    for (const TextValue& label : m->search_options.scopes) {
      m->search_scopes.push_back(reactive::untrack([&] { return label.get(); }));
    }
    if (m->query) {
      // Automatic: the header bar, where the renderer has toolbars with a search field.
      const bool search_field =
          core::tree::capability(core::Cap::ToolbarSearch) != core::SupportLevel::Unsupported;
      switch (m->search_options.placement) {
        case NavSearchPlacement::Automatic:
          m->search_in_toolbar =
              m->toolbar_level != core::SupportLevel::Unsupported && search_field;
          break;
        case NavSearchPlacement::Toolbar: m->search_in_toolbar = search_field; break;
        case NavSearchPlacement::Node: m->search_in_toolbar = false; break;
      }
    }
    if (m->query) m->query_shown = m->query->get_untracked();
    m->filter_rows();
    m->refresh_entries();
    if (m->tree_form()) {
      // The tree's expanded headers follow the collapsed set and the headers on view.
      m->expanded_headers = reactive::Signal<reactive::KeySet>::create(reactive::untrack(
          [&] { return m->expanded_now(m->collapsed->get(), m->display_now()); }));
      std::weak_ptr<NavMount<K>> weak_tree = m;
      core::watch(
          [weak_tree, collapsed = *m->collapsed, entries = *m->entries] {
            auto live = weak_tree.lock();
            return live ? live->expanded_now(collapsed.get(), entries.get()) : reactive::KeySet{};
          },
          [weak_tree](const reactive::KeySet& now) {
            auto live = weak_tree.lock();
            if (live && live->expanded_headers->get_untracked() != now) {
              live->expanded_headers->set(now);
            }
          });
    }

    // The saved route, unless a deep link is about to open its own.
    if (m->persist_key && !core::nav::has_launch_deep_link()) {
      if (std::optional<std::string> saved = core::nav::load_saved_route(*m->persist_key)) {
        if (saved->empty()) {
          m->selection.set(K{});
        } else if (auto i = m->index_of(*saved)) {
          m->selection.set(m->columns.ids[*i]);
        }
      }
    }
    // Nothing selected: the first row, except where the stack starts at its rows.
    NavPresentation first = choose(*m);
    if (m->selected_key().empty() && !m->index_of("") && !m->columns.ids.empty() &&
        first != NavPresentation::Stack) {
      m->selection.set(m->columns.ids.front());
    }
    m->presentation = first;
    m->provisional = reactive::untrack([] { return core::ambient::read_current(); }).first ==
                     core::SizeClass::Unset;
    m->outer = mount_fill(parent);
    m->build_host();

    std::weak_ptr<NavMount<K>> weak = m;
    // The selected row's page.
    auto last_key = std::make_shared<std::string>(m->selected_key());
    core::watch([selection = m->selection] { return std::string(key_text(selection.get())); },
                [weak, last_key](const std::string& key) {
                  if (key == *last_key) return;
                  *last_key = key;
                  if (auto live = weak.lock()) live->show(key);
                });
    // The rows: rebuilt from the items on every change, shown only when they differ.
    core::watch(
        [weak, query = m->query] {
          auto live = weak.lock();
          if (!live) return std::pair(NavColumns<K>{}, std::string());
          return std::pair(NavColumns<K>::from_items(live->pages),
                           query ? query->get() : std::string());
        },
        [weak](const std::pair<NavColumns<K>, std::string>& now) {
          if (auto live = weak.lock()) live->on_rows(now.first, now.second);
        });
    // The presentation follows the window's size class.
    if (!m->requested && m->levels.represent == core::SupportLevel::Native &&
        m->levels.split == core::SupportLevel::Native) {
      core::watch([] { return core::ambient::read_current(); },
                  [weak](const core::SizeClasses&) {
                    if (auto live = weak.lock()) live->switch_to(choose(*live));
                  });
    }
    if (spec_.row_values) {
      auto read = [source = spec_.row_values] {
        std::unordered_map<std::string, double> out;
        for (const auto& [id, value] : source()) {
          if (value && std::isfinite(*value)) {
            out[std::string(key_text(id))] = std::clamp(*value, 0.0, 1.0);
          }
        }
        return out;
      };
      m->on_values(reactive::untrack(read));
      core::watch(read, [weak](const std::unordered_map<std::string, double>& now) {
        if (auto live = weak.lock()) live->on_values(now);
      });
    }
    if (m->gate) {
      core::watch([gate = *m->gate] { return gate.get(); },
                  [weak](const bool&) {
                    if (auto live = weak.lock()) live->on_gate();
                  });
    }
    if (spec_.routable) register_routes(m);
    if (m->persist_key) {
      core::nav::save_route(*m->persist_key, m->selected_key());
      auto saved = std::make_shared<std::string>(m->selected_key());
      core::watch([selection = m->selection] { return std::string(key_text(selection.get())); },
                  [key = *m->persist_key, saved](const std::string& now) {
                    if (now == *saved) return;
                    *saved = now;
                    core::nav::save_route(key, now);
                  });
    }
    reactive::on_cleanup([m] { m->tear_down_host(); });
    return m->outer;
  }

 private:
  static NavPresentation choose(const NavMount<K>& m) {
    NavChoiceInputs in = m.levels;
    const core::SizeClasses classes =
        reactive::untrack([] { return core::ambient::read_current(); });
    if (classes.first != core::SizeClass::Unset) {
      in.vertical = classes.first;
      in.horizontal = classes.second;
    }
    return resolve_nav_presentation(m.requested, m.preferred, in);
  }

  static void register_routes(const std::shared_ptr<NavMount<K>>& m) {
    std::weak_ptr<NavMount<K>> weak = m;
    core::nav::RouteHandler handler;
    handler.navigate = [weak](const std::string& segment) {
      auto live = weak.lock();
      return live && live->route_navigate(segment);
    };
    handler.back = [weak] {
      auto live = weak.lock();
      return live && live->route_back();
    };
    handler.top_key = [weak] {
      auto live = weak.lock();
      return live ? live->route_top() : std::string();
    };
    handler.accept_pending = [](const std::string&) { return false; };
    handler.segments = [weak] {
      auto live = weak.lock();
      std::vector<std::string> out;
      if (live) {
        if (std::string top = live->route_top(); !top.empty()) out.push_back(std::move(top));
      }
      return out;
    };
    // Inside a cover's content the handler goes before those the cover was presented over.
    const NavOrderContext order = current_nav_order();
    handler.activation = nav_order_activation(order);
    handler.is_active = [weak, shown = nav_route_guard()] { return !weak.expired() && shown(); };
    handler.depth = nav_depth() + order.base;
    const std::uint64_t id = core::nav::register_route_handler(std::move(handler));
    reactive::on_cleanup([id] { core::nav::remove_route_handler(id); });
  }

  NavSpec<K> spec_;
};

}  // namespace

}  // namespace lumo::pieces::nav_internal

namespace lumo::pieces {

template <class K>
PiecePtr nav_piece(NavSpec<K> spec) {
  return std::make_unique<nav_internal::NavPieceImpl<K>>(std::move(spec));
}

template PiecePtr nav_piece<std::string>(NavSpec<std::string>);
template PiecePtr nav_piece<RowKey>(NavSpec<RowKey>);

}  // namespace lumo::pieces
