// The list piece's core: what a built list does whatever its item type. The typed half
// (`list_detail::ListRows`, implemented in list.hpp over a `ListState`) answers item counts, key
// hashes and rows and calls the application's key handlers; everything here works in rows and key
// hashes.
//
//   List<T, K>::build ──mount_list──> "lumo.list" node
//        │
//        └──build_list(node, ListOptions, ListRows)
//              ├─ event handlers: activate/select (through the rows), selection binding, reorder,
//              │  delete, swipe, first-visible reports
//              ├─ core::ListConfig: row count, ids, rows and headers, reorder/delete/swipe pairs
//              └─ watches: the items (E1), refresh trigger, scroll requests, the list flag, the
//                 bound selection and the selected rows
#include <charconv>
#include <limits>
#include <utility>

#include "lumo/core/bindings.hpp"
#include "lumo/core/events.hpp"
#include "lumo/pieces/lists/list.hpp"
#include "lumo/reactive/effect.hpp"

namespace lumo::pieces::list_detail {

namespace {

// The shared cells of one built list.
struct ListCore {
  std::shared_ptr<ListRows> rows;
  NodeId node;
  // What the native list shows after a local edit, until the next refresh compares with it.
  core::BorrowCell<std::optional<std::vector<std::uint64_t>>> pending;
  // One section key per item (empty without sections), from the last refresh or local edit.
  core::BorrowCell<std::vector<std::uint64_t>> section_keys;
  SharedFn<std::uint64_t(std::uint64_t)> section_key;
  bool reveal = false;
  // The list's own last selection: 0 none, 1 the id, 2 nothing recorded.
  std::uint8_t echo_tag = 2;
  std::uint64_t echo_id = 0;
  std::optional<SelectionBinding> selection;

  // Refreshes items and keys, then the section keys (no cell held while the application's
  // functions run).
  void refresh() {
    rows->refresh();
    if (section_key) {
      const std::uint64_t n = rows->len();
      std::vector<std::uint64_t> sections;
      sections.reserve(n);
      for (std::uint64_t i = 0; i < n; ++i) sections.push_back(section_key(i));
      *section_keys.borrow_mut() = std::move(sections);
    }
  }
  // The local edits: change the list's own vectors, record what the native list now shows as the
  // pending keys, and raise the row event.
  void delete_row(std::uint64_t i) {
    if (i >= rows->len()) return;
    rows->remove_item(i);
    bool sectioned = i < section_keys.borrow()->size();
    if (sectioned) {
      auto v = section_keys.borrow_mut();
      v->erase(v->begin() + static_cast<std::ptrdiff_t>(i));
    }
    *pending.borrow_mut() = rows->key_vector();
    core::dispatch_event(node.bits(), core::ev::RowDeleted{i});
  }
  void move_row(std::uint64_t from, std::uint64_t to) {
    const std::uint64_t n = rows->len();
    if (from >= n || to >= n) return;
    rows->move_item(from, to);
    {
      auto v = section_keys.borrow_mut();
      if (from < v->size() && to < v->size()) move_element(*v, from, to);
    }
    *pending.borrow_mut() = rows->key_vector();
    core::dispatch_event(node.bits(), core::ev::RowsReordered{from, to});
  }

  // Shows the bound selection, scrolling to it when the reveal flag is set.
  void apply_selection() {
    std::optional<std::uint64_t> id = reactive::untrack([&] { return selection->selected_key(); });
    std::optional<std::uint64_t> found;
    if (id) found = rows->find_key(*id);
    std::optional<std::uint64_t> scroll;
    if (found) {
      if (std::exchange(reveal, false)) scroll = found;
    }
    post_selection_job(node, found, scroll);
  }
};

// The application's handlers, in the order the events reach them: activation and selection by
// key, the bound selection, reordering, deleting, swipe actions and first-visible reports.
void handle_events(const std::shared_ptr<ListCore>& core, const ListOptions& options) {
  const NodeId node = core->node;
  const std::shared_ptr<ListRows>& rows = core->rows;
  if (rows->activates()) {
    core::on_event(node, [rows](const core::EventPayload& p) {
      if (const auto* a = p.get_if<core::ev::Activated>()) {
        rows->activate(static_cast<std::int64_t>(a->position));
      }
    });
  }
  if (rows->selects()) {
    core::on_event(node, [rows](const core::EventPayload& p) {
      if (const auto* s = p.get_if<core::ev::Selected>()) {
        rows->select(s->selected);
      } else if (const auto* m = p.get_if<core::ev::MultiSelected>()) {
        rows->select_many(m->positions);
      }
    });
  }
  if (options.selection) {
    core::on_event(node, [core](const core::EventPayload& p) {
      std::optional<std::int64_t> row;
      if (const auto* s = p.get_if<core::ev::Selected>()) {
        row = s->selected;
      } else if (const auto* m = p.get_if<core::ev::MultiSelected>()) {
        row = m->positions.empty() ? -1 : static_cast<std::int64_t>(m->positions.front());
      } else {
        return;
      }
      if (std::optional<std::uint64_t> id = core->rows->key_hash_of_row(*row)) {
        core->echo_tag = 1;
        core->echo_id = *id;
        core->selection->set_selected(*id);
      } else {
        core->echo_tag = 0;
        core->selection->set_selected(std::nullopt);
      }
    });
  }
  if (options.reorder) {
    core::on_event(node, [f = options.reorder->on_move,
                          refused = options.reorder->on_refused](const core::EventPayload& p) {
      if (const auto* m = p.get_if<core::ev::RowsReordered>()) {
        f(m->from, m->to);
      } else if (const auto* c = p.get_if<core::ev::Custom>();
                 c != nullptr && refused && c->name == "lumo-list-move-refused") {
        std::uint64_t from = 0;
        const auto [end, error] =
            std::from_chars(c->text.data(), c->text.data() + c->text.size(), from);
        if (error != std::errc() || end != c->text.data() + c->text.size()) return;
        if (auto to = first_visible_row(c->value)) refused(from, *to);
      }
    });
  }
  if (options.on_delete) {
    core::on_event(node, [f = options.on_delete->on_delete](const core::EventPayload& p) {
      if (const auto* d = p.get_if<core::ev::RowDeleted>()) f(d->row);
    });
  }
  if (options.leading_swipe || options.trailing_swipe) {
    core::on_event(node, [lead = options.leading_swipe,
                          trail = options.trailing_swipe](const core::EventPayload& p) {
      const auto* s = p.get_if<core::ev::SwipeActionPerformed>();
      if (s == nullptr) return;
      const SwipeFn& side = s->edge != core::SwipeEdge::Leading ? trail : lead;
      if (!side) return;
      std::vector<SwipeAction> actions = side(s->row);
      if (s->action < actions.size() && actions[s->action].handler) actions[s->action].handler();
    });
  }
  if (options.first_visible) {
    core::on_event(node, [target = *options.first_visible](const core::EventPayload& p) {
      const auto* c = p.get_if<core::ev::Custom>();
      if (c == nullptr || c->name != "lumo-list-first-visible") return;
      if (auto row = first_visible_row(c->value)) target.set_if_changed(*row);
    });
  }
}

// What the native view asks the list: rows, ids, row and header content, and the reorder, delete
// and swipe pairs.
std::shared_ptr<core::ListConfig> make_config(const std::shared_ptr<ListCore>& core,
                                              const ListOptions& options) {
  const std::shared_ptr<ListRows>& rows = core->rows;
  auto config = std::make_shared<core::ListConfig>();
  config->lead_word = std::to_underlying(options.row_height.tag);
  config->lead_number = options.row_height.value;
  config->row_count = [rows] { return rows->len(); };
  config->row_id = [rows](std::uint64_t i) { return rows->key_at(i); };
  config->build_row = [rows](std::uint64_t i) { return rows->build_row(i); };
  if (options.reorder) {
    config->reorder = core::ListConfig::Reorder{
        .guard = [spec = *options.reorder](std::uint64_t from, std::uint64_t to) -> std::int64_t {
          if (!spec.enabled.read_untracked()) return -1;
          if (!spec.guard) return static_cast<std::int64_t>(to);
          MoveVerdict v = spec.guard(from, to);
          if (v.kind == MoveVerdict::Kind::Deny) return -1;
          std::uint64_t target = v.kind == MoveVerdict::Kind::Redirect ? v.row : to;
          // A row beyond the signed range cannot be named; it is clamped by the caller anyway.
          return static_cast<std::int64_t>(
              std::min<std::uint64_t>(target, std::numeric_limits<std::int64_t>::max()));
        },
        .commit = [core](std::uint64_t from, std::uint64_t to) { core->move_row(from, to); },
    };
  }
  if (options.on_delete) {
    config->remove = core::ListConfig::Delete{
        .can_delete =
            [spec = *options.on_delete](std::uint64_t i) {
              if (!spec.enabled.read_untracked()) return false;
              return !spec.guard || spec.guard(i);
            },
        .remove = [core](std::uint64_t i) { core->delete_row(i); },
    };
  }
  if (options.leading_swipe || options.trailing_swipe) {
    config->swipe = core::ListConfig::Swipe{
        .offer =
            [lead = options.leading_swipe, trail = options.trailing_swipe](std::uint64_t i,
                                                                           core::SwipeEdge edge) {
              std::vector<core::SwipeAction> offered;
              const SwipeFn& side = edge != core::SwipeEdge::Leading ? trail : lead;
              if (!side) return offered;
              for (const SwipeAction& a : side(i)) {
                offered.push_back(core::SwipeAction{
                    .presentation = OfferedDisplay{a.display, a.word},
                    .label = a.label.get(),
                    .flag_a = a.flag_a,
                    .flag_b = a.flag_b,
                });
              }
              return offered;
            },
        .perform =
            [core](std::uint64_t i, core::SwipeEdge edge, std::uint64_t action) {
              if (i >= core->rows->len()) return;
              core::dispatch_event(core->node.bits(),
                                   core::ev::SwipeActionPerformed{i, action, edge});
            },
    };
  }
  if (options.sectioned) {
    config->section_key = [core](std::uint64_t i) {
      auto v = core->section_keys.borrow();
      return i < v->size() ? (*v)[i] : std::uint64_t{0};
    };
    config->build_header = [rows](std::uint64_t i) { return rows->build_header(i); };
  }
  config->report_first_visible = options.first_visible.has_value();
  return config;
}

// E1, the items watch: each change of the items refreshes them and reloads the native list,
// unless the change only caught up with what a local edit already shows. Written out rather than
// as a core::watch, which would keep and copy a second key vector that nothing here compares with.
void watch_items(const std::shared_ptr<ListCore>& core, bool rebind_after_reload) {
  auto first_run = std::make_shared<bool>(true);
  reactive::Effect::create(
      [core, first_run, rebind = rebind_after_reload] {
        core->refresh();
        if (std::exchange(*first_run, false)) return;
        reactive::untrack([&] {
          std::optional<std::vector<std::uint64_t>> pending =
              std::exchange(*core->pending.borrow_mut(), std::nullopt);
          if (pending) {
            if (core->rows->keys_equal(*pending)) return;
            core::list::reload_rows(core->node);
          } else {
            core::list::reload_rows(core->node);
            if (rebind) core::list::refresh_rows(core->node);
          }
          core::run_pending_flush();
          if (core->selection) core->apply_selection();
        });
      },
      1);
}

// The bound selection: a change selects the row with the bound key, and scrolls to it unless it
// is the first value or the list's own echo of a row the person chose.
void watch_selection(const std::shared_ptr<ListCore>& core) {
  auto previous = std::make_shared<std::optional<std::optional<std::uint64_t>>>();
  auto first_run = std::make_shared<bool>(true);
  reactive::Effect::create(
      [core, previous, first_run] {
        std::optional<std::uint64_t> value = core->selection->selected_key();
        if (*previous && **previous == value) return;
        reactive::untrack([&] {
          bool was_first = std::exchange(*first_run, false);
          std::uint8_t echo = std::exchange(core->echo_tag, 2);
          bool own_echo = echo == 1 && value && core->echo_id == *value;
          core->reveal = value.has_value() && !was_first && !own_echo;
          core->apply_selection();
        });
        *previous = value;
      },
      0);
}

}  // namespace

ListProps list_props(const ListOptions& options, bool activatable, bool selects) {
  ListProps p;
  p.row_height_tag = options.row_height.tag;
  p.row_height = options.row_height.value;
  if (options.on_delete && options.on_delete->label) {
    p.delete_label = options.on_delete->label->get_untracked();
  }
  p.activatable = activatable;
  p.selectable = selects || options.selection;
  p.style = options.style;
  p.reorderable = options.reorder.has_value();
  // A sectioned list is not offered for deleting, though the delete pair stays configured.
  p.deletable = options.on_delete.has_value() && !options.sectioned;
  p.has_swipe_actions = options.leading_swipe || options.trailing_swipe;
  p.list_flag = options.list_flag.read_untracked();
  p.separators = options.separators;
  p.has_sections = options.sectioned;
  return p;
}

NodeId mount_list(NodeId parent, const ListProps& props) {
  core::LayoutHints hints;
  hints.fill_width = true;
  hints.fill_height = true;
  return mount_child(parent, "lumo.list", core::Props(native_list_props(props)), nullptr, hints);
}

void build_list(NodeId node, ListOptions options, std::shared_ptr<ListRows> rows) {
  auto core = std::make_shared<ListCore>();
  core->rows = std::move(rows);
  core->node = node;
  core->selection = options.selection;
  if (options.sectioned) core->section_key = options.section_key;

  handle_events(core, options);
  core::list::configure(node, make_config(core, options));

  reactive::untrack([&] { core->refresh(); });
  core::list::reload_rows(node);
  core::run_pending_flush();

  watch_items(core, options.rebind_after_reload);
  if (options.refresh_trigger) {
    core::watch_trigger(*options.refresh_trigger, [node] {
      core::list::refresh_rows(node);
      core::run_pending_flush();
    });
  }
  if (options.scroll_to) {
    // Every notified change acts, also to the same row: the value carries a change counter.
    auto changes = std::make_shared<std::uint64_t>(0);
    core::watch([s = *options.scroll_to, changes] { return std::pair(s.get(), ++*changes); },
                [node](const std::pair<std::optional<std::uint64_t>, std::uint64_t>& v) {
                  if (v.first) {
                    core::list::set_value(node, *v.first);
                    core::run_pending_flush();
                  }
                });
  }
  if (options.list_flag.reactive) {
    core::watch([f = options.list_flag.reactive] { return f(); },
                [node](const bool& flag) {
                  core::list::set_flag(node, flag);
                  core::run_pending_flush();
                });
  }
  if (options.selection) watch_selection(core);
  if (options.selected_rows) {
    auto previous = std::make_shared<std::optional<std::vector<std::uint64_t>>>();
    reactive::Effect::create(
        [node, f = options.selected_rows, previous] {
          std::vector<std::uint64_t> rows = f();
          if (*previous && **previous == rows) return;
          post_selected_rows(node, rows);
          *previous = std::move(rows);
        },
        0);
  }
}

}  // namespace lumo::pieces::list_detail
