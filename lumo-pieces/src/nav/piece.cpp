// The sidebar navigation piece: the mount, the host of each presentation, page bodies in scopes
// of their own, the selection, routes and the saved route. What the mount keeps, its node tree and
// the entries of its concerns are in nav/mount.hpp; this file takes the description in, follows
// the rows and the selection, and holds the node's events and the routes.

#include "lumo/pieces/nav/piece.hpp"

#include "nav/mount.hpp"

namespace lumo::pieces {

NavCounters& nav_counters() {
  thread_local NavCounters counters;
  return counters;
}

}  // namespace lumo::pieces

namespace lumo::pieces::nav_internal {

// Measures as the proposal and gives every child the whole node: the piece fills what it gets.
NodeId mount_fill(NodeId parent) {
  core::LayoutHints hints;
  hints.fill_width = true;
  hints.fill_height = true;
  return mount_child(parent, "lumo.layout", {}, std::make_shared<core::FillAllLayout>(), hints);
}

namespace {

// Whether the selection names no row but the description knows the key: its page stays.
template <class K>
bool known_extra(const NavMount<K>& m, const std::string& key) {
  return !key.empty() && !m.index_of(key) && m.known_key && m.known_key(m.id_of(key));
}

// The rows changed: a selected row that left takes its page with it, and the first row is
// selected in its place (none in the stack, which starts at its rows). The selection watch
// swaps the pages and the route follows the selection.
template <class K>
void repair_selection(NavMount<K>& m) {
  const std::string key = m.selected_key();
  if (key.empty() || m.index_of(key) || known_extra(m, key)) return;
  if (m.presentation != NavPresentation::Stack && !m.columns.ids.empty()) {
    m.selection.set(m.columns.ids.front());
  } else {
    m.selection.set(K{});
  }
}

// The rows changed: the menu rewrites the rows that show differently (or all of them when rows
// came or went); tabs take the new titles, or are built again when their rows changed.
template <class K>
void on_rows(NavMount<K>& m, const NavColumns<K>& now, const std::string& query_now) {
  const bool same_query = query_now == m.query_shown;
  const bool same_rows = now.ids == m.columns.ids &&
                         now.section_titles == m.columns.section_titles &&
                         now.section_keys == m.columns.section_keys;
  std::vector<std::uint32_t> changed;
  if (same_rows && !same_query) {
    // Only the search changed: the menu shows other rows, the tabs stay.
    m.query_shown = query_now;
    nav_search::filter_rows(m);
    nav_entries::refresh(m);
    nav_menu::show_rows(m, std::nullopt);
    return;
  }
  if (same_rows) {
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (NavColumns<K>::row_changed(m.columns, now, i) || now.menus[i] != m.columns.menus[i]) {
        changed.push_back(static_cast<std::uint32_t>(i));
      }
    }
    if (changed.empty()) return;
  }
  m.columns = now;
  m.query_shown = query_now;
  nav_entries::refresh(m);
  nav_pages::retitle_pushed(m);
  const std::vector<std::size_t> before = m.menu_rows;
  nav_search::filter_rows(m);
  // Rows changed in place keep their menu rows when the search lets the same rows through.
  const bool in_place = same_rows && before == m.menu_rows && m.query_shown.empty();
  nav_menu::show_rows(m, in_place ? std::optional(std::move(changed)) : std::nullopt);
  nav_presentation::rows_changed(m, same_rows);
  if (!same_rows) repair_selection(m);
}

// Back from the page pushed over the rows: the page goes and nothing is selected any more, so
// that a wider window later shows the first row's page, not the one left.
template <class K>
void back_out(NavMount<K>& m, bool popped) {
  nav_pages::pop_content(m, popped);
  if (!m.selected_key().empty()) m.selection.set(K{});
  nav_menu::show_selection(m);
}

template <class K>
bool route_navigate(NavMount<K>& m, const std::string& segment) {
  if (segment.empty()) {
    if (m.presentation == NavPresentation::Stack) {
      nav_pages::pop_content(m);
      nav_menu::show_selection(m);
    }
    return true;
  }
  // A route names a row: the fallback page is for a selection the application sets, not for
  // any text a link brings, which would open an empty page under a route of its own.
  if (!m.index_of(segment)) return false;
  const K id = m.id_of(segment);
  if (m.presentation == NavPresentation::Stack && segment == m.selected_key() && !m.content) {
    nav_pages::push_content(m, segment);
    nav_menu::show_selection(m);
    return true;
  }
  m.selection.set(id);
  return true;
}

template <class K>
bool route_back(NavMount<K>& m) {
  // A gated row open beside the rows, or pushed: the first back closes the gate and keeps the
  // row selected.
  const NavRowBinding<K> row = nav_pages::row_binding(m, m.selected_key(), {});
  if (row.gated() && row.open() &&
      (m.presentation == NavPresentation::Sidebar ||
       (m.presentation == NavPresentation::Stack && m.content))) {
    row.content_shown->set(false);
    return true;
  }
  if (m.presentation != NavPresentation::Stack || !m.content) return false;
  back_out(m, false);
  return true;
}

template <class K>
std::string route_top(const NavMount<K>& m) {
  if (m.presentation == NavPresentation::Stack && !m.content) return {};
  return m.selected_key();
}

}  // namespace

template <class K>
void on_nav_event(NavMount<K>& m, const core::EventPayload& payload) {
  if (const auto* e = payload.get_if<core::ev::Selected>()) {
    if (m.presentation != NavPresentation::Tabs && m.presentation != NavPresentation::TabsMedium) {
      return;
    }
    if (e->selected < 0 || static_cast<std::size_t>(e->selected) >= m.columns.size()) return;
    const K id = m.columns.ids[static_cast<std::size_t>(e->selected)];
    if (key_text(id) != m.selected_key()) m.selection.set(id);
  } else if (const auto* back = payload.get_if<core::ev::BackRequested>()) {
    if (m.presentation == NavPresentation::Stack) {
      back_out(m, back->source == core::BackSource::Popped);
    }
  } else if (const auto* typed = payload.get_if<core::ev::SearchChanged>()) {
    // The window's search above the rows, set from outside: the query, and the field with it.
    if (m.query && !m.search_in_toolbar && m.query->get_untracked() != typed->text) {
      m.query->set(typed->text);
    }
  } else if (const auto* sent = payload.get_if<core::ev::SearchSubmitted>()) {
    if (m.query && !m.search_in_toolbar && m.search_options.on_submit) {
      m.search_options.on_submit(sent->text);
    }
  }
}

// The two key types the piece is built with.
template void on_nav_event(NavMount<std::string>& m, const core::EventPayload& payload);
template void on_nav_event(NavMount<RowKey>& m, const core::EventPayload& payload);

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
    nav_search::filter_rows(*m);
    nav_entries::refresh(*m);
    if (m->tree_form()) nav_sections::mount(*m);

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
    nav_presentation::build_host(*m);

    std::weak_ptr<NavMount<K>> weak = m;
    // The selected row's page.
    auto last_key = std::make_shared<std::string>(m->selected_key());
    core::watch([selection = m->selection] { return std::string(key_text(selection.get())); },
                [weak, last_key](const std::string& key) {
                  if (key == *last_key) return;
                  *last_key = key;
                  if (auto live = weak.lock()) nav_pages::show(*live, key);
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
          if (auto live = weak.lock()) on_rows(*live, now.first, now.second);
        });
    // The presentation follows the window's size class.
    if (!m->requested && m->levels.represent == core::SupportLevel::Native &&
        m->levels.split == core::SupportLevel::Native) {
      core::watch([] { return core::ambient::read_current(); },
                  [weak](const core::SizeClasses&) {
                    if (auto live = weak.lock()) nav_presentation::switch_to(*live, choose(*live));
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
      nav_menu::on_values(*m, reactive::untrack(read));
      core::watch(read, [weak](const std::unordered_map<std::string, double>& now) {
        if (auto live = weak.lock()) nav_menu::on_values(*live, now);
      });
    }
    if (m->gate) {
      core::watch([gate = *m->gate] { return gate.get(); },
                  [weak](const bool&) {
                    if (auto live = weak.lock()) nav_pages::on_gate(*live);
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
    reactive::on_cleanup([m] { nav_presentation::tear_down_host(*m); });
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
      return live && route_navigate(*live, segment);
    };
    handler.back = [weak] {
      auto live = weak.lock();
      return live && route_back(*live);
    };
    handler.top_key = [weak] {
      auto live = weak.lock();
      return live ? route_top(*live) : std::string();
    };
    handler.accept_pending = [](const std::string&) { return false; };
    handler.segments = [weak] {
      auto live = weak.lock();
      std::vector<std::string> out;
      if (live) {
        if (std::string top = route_top(*live); !top.empty()) out.push_back(std::move(top));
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
