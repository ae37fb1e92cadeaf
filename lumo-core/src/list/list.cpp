// Sections, the list driver, event translation and the guarded list edits.
#include "lumo/core/list/list.hpp"

#include <algorithm>
#include <bit>
#include <format>
#include <unordered_map>

#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/reactive_link.hpp"
#include "lumo/core/tree.hpp"

namespace lumo::core {
namespace {

// The list state of this thread: the cell host, weak references to the sectioned layouts and the
// reorder handlers that replace the guarded reorder for some lists.
struct ThreadLists {
  std::shared_ptr<CellHost> host;
  // Weak, so that an entry here does not keep the layout of a discarded list alive.
  std::unordered_map<NodeId, std::weak_ptr<ListSections>> sections;
  std::unordered_map<NodeId, std::shared_ptr<const list::ReorderHandler>> reorder_handlers;
};

ThreadLists& lists() {
  thread_local ThreadLists state;
  return state;
}

// std::clamp is undefined when the lower bound exceeds the upper one, so that case panics first.
std::uint64_t clamp_position(std::uint64_t value, std::uint64_t first, std::uint64_t last) {
  if (first > last) panic(lumo::format("min > max. min = {}, max = {}", first, last));
  return std::clamp(value, first, last);
}

// What a display position stands for. For a header, index is the first row of its section.
struct CellSite {
  bool header = false;
  std::uint64_t index = 0;
};

// Without sections, or past the end of the layout, the position itself is taken as the row index.
CellSite cell_site(const std::shared_ptr<ListSections>& sections, std::uint64_t position) {
  if (sections) {
    if (std::optional<list::Entry> entry = sections->entry(position)) {
      return {entry->header, entry->index};
    }
  }
  return {false, position};
}

// Fills a cell for a display position: an existing binding that can rebind only gets the new
// index, otherwise fresh content is built and mounted. Then pending reactive work is drained and
// the cell refreshed, which yields its height. Without a host, or while the tree is in use, the
// cell is left as it is.
void bind_list_cell(NodeId node, const std::shared_ptr<ListConfig>& config,
                    const std::shared_ptr<ListSections>& sections, std::uint64_t position,
                    const WidgetRef& cell, bool marked) {
  CellSite site = cell_site(sections, position);
  // The local shared pointer keeps the host alive even if another one is installed during the
  // callbacks below.
  std::shared_ptr<CellHost> host = lists().host;
  if (!host || !tree::is_free()) return;
  if (std::optional<CellHost::ListBinding> binding =
          host->list_cell_binding(node, cell, site.header);
      binding && binding->rebind) {
    (*binding->rebind)(site.index);
  } else {
    bool header = site.header && config->section_key;
    BuiltRow built = header ? config->build_header(site.index) : config->build_row(site.index);
    host->mount_list_cell(node, cell, std::move(built), site.header);
    run_pending_flush();
  }
  // Drained before the refresh, so that the height is taken after the effects of the new index or
  // content have run.
  reactive_link::drain();
  double height = host->refresh_list_cell(node, cell);
  if (marked) host->mark_list_cell(node, cell, height);
  run_pending_flush();
}

}  // namespace

namespace list {

// Derives the item id of a header from its section key and n, the number of earlier sections with
// the same key. A key that comes back later in the list thus gets another id. For a fixed n each
// step is reversible, so different keys cannot share an id; across different n a clash is only
// unlikely.
std::uint64_t section_id(std::uint64_t key, std::uint64_t n) {
  return std::rotl((n * 0x9E3779B97F4A7C15ULL) ^ key, 29) ^ 0xD1B54A32D192ED03ULL;
}

std::shared_ptr<RowGuard> new_row_guard(NodeId node, std::shared_ptr<ListConfig> config) {
  return std::make_shared<RowGuard>(RowGuard{.node = node, .config = std::move(config)});
}

// The index passes through unchanged if the config, its row rule or the mapping is absent.
std::optional<std::uint64_t> map_value_index(const RowGuard& guard, std::uint64_t index) {
  if (!guard.config || !guard.config->row_rule || !guard.config->row_rule->map_index) return index;
  return guard.config->row_rule->map_index(index);
}

void install_cell_host(std::shared_ptr<CellHost> host) {
  lists().host = std::move(host);
}
std::shared_ptr<CellHost> cell_host() {
  return lists().host;
}
// Drops the host, the section registry and the reorder handlers of the calling thread only.
void reset_thread_lists() {
  lists() = ThreadLists{};
}

// Entries whose layout has died are swept out on each registration, so the map does not fill up
// with them.
void register_sections(NodeId node, const std::shared_ptr<ListSections>& sections) {
  auto& registry = lists().sections;
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  registry[node] = sections;
}

// Gives null both for a node that was never registered and for one whose layout is gone.
std::shared_ptr<ListSections> sections_of(NodeId node) {
  auto& registry = lists().sections;
  auto it = registry.find(node);
  return it != registry.end() ? it->second.lock() : nullptr;
}

}  // namespace list

// ---- sections ----------------------------------------------------------------------------------

ListSections::ListSections(NodeId node, std::shared_ptr<ListConfig> config)
    : node_(node), config_(std::move(config)) {}

// The registry holds only a weak reference, so the caller must keep the result for sections_of to
// find it.
std::shared_ptr<ListSections> ListSections::create(NodeId node,
                                                   std::shared_ptr<ListConfig> config) {
  auto sections = std::make_shared<ListSections>(node, std::move(config));
  list::register_sections(node, sections);
  return sections;
}

// Lays out headers and rows in display order, and only when marked dirty or when the row count has
// changed. Keys that change under an equal count go unnoticed without mark_dirty. Rows with keys A
// A B A become header, 0, 1, header, 2, header, 3: row_to_display_ is 1, 2, 4, 6 and the headers
// sit at 0, 3 and 5.
void ListSections::rebuild() {
  std::uint64_t count = config_->row_count();
  if (!dirty_ && row_to_display_.size() == count) return;
  if (!config_->section_key) return;
  // The new layout grows in locals and is moved in at the end, so an exception from section_key
  // leaves the old one whole.
  std::vector<list::Entry> entries;
  std::vector<std::uint64_t> row_to_display;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sections;
  std::unordered_map<std::uint64_t, std::uint64_t> made;
  // Room for one header per four rows is an estimate; more headers merely make the vector grow.
  entries.reserve(count + count / 4 + 1);
  row_to_display.reserve(count);
  std::uint64_t previous = 0;
  for (std::uint64_t row = 0; row < count; ++row) {
    std::uint64_t key = config_->section_key(row);
    // Row 0 needs its own test, because previous starts at 0 and that may be a real key.
    if (row == 0 || key != previous) {
      std::uint64_t& n = made[key];
      sections.emplace_back(entries.size(), list::section_id(key, n));
      ++n;
      entries.push_back({.header = true, .index = row});
    }
    // Taken before the row is pushed, so it is the position the row is about to get.
    row_to_display.push_back(entries.size());
    entries.push_back({.header = false, .index = row});
    previous = key;
  }
  entries_ = std::move(entries);
  row_to_display_ = std::move(row_to_display);
  sections_ = std::move(sections);
  dirty_ = false;
}

std::optional<std::uint64_t> ListSections::display_index_of_row(std::uint64_t row) {
  rebuild();
  if (row >= row_to_display_.size()) return std::nullopt;
  return row_to_display_[row];
}

std::optional<list::Entry> ListSections::entry(std::uint64_t position) {
  rebuild();
  if (position >= entries_.size()) return std::nullopt;
  return entries_[position];
}

// Finds the span of row positions around a row, without its header, and the count of headers up to
// it. Subtracting that count from a position in the span gives the row index. With keys A A B A,
// position 4 yields first 4, last 4 and headers 2, hence row 2. Headers and positions out of range
// yield nothing.
std::optional<list::SectionRange> ListSections::section_range(std::uint64_t position) {
  rebuild();
  if (position >= entries_.size() || entries_[position].header) return std::nullopt;
  // The number of headers at or before the position.
  auto after = std::upper_bound(sections_.begin(), sections_.end(), position,
                                [](std::uint64_t p, const auto& s) { return p < s.first; });
  auto c = static_cast<std::uint64_t>(after - sections_.begin());
  if (c == 0) return std::nullopt;
  // The section starts right after its header and ends right before the next one, or at the last
  // entry. A header is always followed by a row, so first never exceeds last.
  std::uint64_t first = sections_[c - 1].first + 1;
  std::uint64_t last = c < sections_.size() ? sections_[c].first - 1 : entries_.size() - 1;
  return list::SectionRange{first, last, c};
}

// ---- driver ------------------------------------------------------------------------------------

namespace list {

// Builds the callbacks through which a list widget reads and edits its data. With sections, the
// positions they take are display positions, headers included, and are converted to row indices
// before they reach the config. The closures share ownership of config and sections. Optional
// callbacks are set according to what the config holds at this moment; a feature added to it later
// needs a new driver.
ListDriver make_driver(NodeId node, std::shared_ptr<ListConfig> config,
                       std::shared_ptr<ListSections> sections) {
  ListDriver d;
  d.row_count = [config, sections] {
    if (sections) {
      sections->rebuild();
      return static_cast<std::uint64_t>(sections->entries().size());
    }
    return config->row_count();
  };
  d.item_id = [config, sections](std::uint64_t position) {
    if (sections) {
      if (std::optional<Entry> entry = sections->entry(position)) {
        if (!entry->header) return config->row_id(entry->index);
        // The sections are sorted by header position and this position is a header, so the search
        // hits it exactly.
        auto range = std::ranges::lower_bound(sections->sections(), position, {},
                                              &std::pair<std::uint64_t, std::uint64_t>::first);
        return range->second;
      }
    }
    return config->row_id(position);
  };
  d.bind_cell = [node, config, sections](std::uint64_t position, const WidgetRef& cell) {
    bind_list_cell(node, config, sections, position, cell, false);
  };
  d.bind_marked_cell = [node, config, sections](std::uint64_t position, const WidgetRef& cell) {
    bind_list_cell(node, config, sections, position, cell, true);
  };
  d.cell_unbound = [node](const WidgetRef& cell) {
    if (auto host = lists().host; host && tree::is_free()) host->list_cell_unbound(node, cell);
  };
  // Unlike the other cell callbacks, a release is not skipped while the tree is in use but handed
  // to run_or_defer. It may run after this call returns, so the cell is captured by value and the
  // host is looked up only then.
  d.cell_released = [node](const WidgetRef& cell) {
    run_or_defer([node, cell] {
      if (auto host = lists().host) host->release_list_cell(node, cell);
    });
  };
  d.cell_height = [node](const WidgetRef& cell, double height) {
    if (auto host = lists().host; host && tree::is_free()) {
      host->set_list_cell_height(node, cell, height);
    }
  };
  // A height of 0.0 also stands for no recorded height, no host or a tree in use.
  d.recorded_height = [node](const WidgetRef& cell) {
    auto host = lists().host;
    if (!host || !tree::is_free()) return 0.0;
    return host->list_cell_height(node, cell).value_or(0.0);
  };
  if (config->report_first_visible) {
    // Held by shared pointer, so copies of the callback compare against the same last value. It
    // starts empty, which lets the first report through.
    auto last = std::make_shared<std::optional<std::uint64_t>>();
    d.first_visible = [node, sections, last](std::uint64_t position) {
      std::uint64_t value = position;
      if (sections) {
        std::optional<Entry> entry = sections->entry(position);
        if (!entry) return;
        // A header reports the first row of its section, so scrolling from the header to that row
        // sends no second event.
        value = entry->index;
      }
      if (*last == value) return;
      *last = value;
      dispatch_event(node.bits(), ev::Custom{.text = {},
                                             .name = "lumo-list-first-visible",
                                             .value = static_cast<double>(value)});
    };
  }
  if (sections) {
    d.is_header = [sections](std::uint64_t position) {
      std::optional<Entry> entry = sections->entry(position);
      return entry && entry->header;
    };
  }
  if (config->reorder) {
    // Tells where a dragged row may land, or -1 if nowhere. The target is first clamped into the
    // row's own section, then the guard is asked in row indices. With keys A A B A, dragging
    // position 1 to 6 clamps to 2, asks guard(0, 1), and an answer of 1 becomes position 2.
    d.reorder_target = [config, sections](std::uint64_t from, std::uint64_t to) -> std::int64_t {
      if (!sections) return config->reorder->guard(from, to);
      std::optional<SectionRange> s = sections->section_range(from);
      if (!s) return -1;
      std::uint64_t clamped = clamp_position(to, s->first, s->last);
      std::int64_t m = config->reorder->guard(from - s->headers, clamped - s->headers);
      if (m < 0) return -1;
      auto r = static_cast<std::uint64_t>(m) + s->headers;
      // The guard may pick a different row, so its answer is checked against the section again.
      if (r < s->first || r > s->last) return -1;
      return static_cast<std::int64_t>(r);
    };
    // Clamps and converts as reorder_target does, but does not ask the guard again.
    d.reorder_commit = [config, sections](std::uint64_t from, std::uint64_t to) {
      if (!sections) {
        config->reorder->commit(from, to);
        return;
      }
      std::optional<SectionRange> s = sections->section_range(from);
      if (!s) return;
      config->reorder->commit(from - s->headers,
                              clamp_position(to, s->first, s->last) - s->headers);
      // A move leaves the row count unchanged, so rebuild would otherwise keep the old layout.
      sections->mark_dirty();
    };
  }
  // Offered only without sections, where a position is already a row index.
  if (config->remove && !sections) {
    d.can_delete = [config](std::uint64_t row) { return config->remove->can_delete(row); };
    d.remove = [config](std::uint64_t row) { config->remove->remove(row); };
  }
  if (config->swipe) {
    // A header position, or one out of range, is no row.
    auto row_of = [config, sections](std::uint64_t position) -> std::optional<std::uint64_t> {
      if (sections) {
        std::optional<Entry> entry = sections->entry(position);
        if (!entry || entry->header) return std::nullopt;
        return entry->index;
      }
      if (position >= config->row_count()) return std::nullopt;
      return position;
    };
    d.swipe_offer = [config, row_of](std::uint64_t position, SwipeEdge edge) {
      std::optional<std::uint64_t> row = row_of(position);
      if (!row) return std::vector<SwipeAction>{};
      return config->swipe->offer(*row, edge);
    };
    d.swipe_perform = [config, row_of](std::uint64_t position, SwipeEdge edge,
                                       std::uint64_t action) {
      if (std::optional<std::uint64_t> row = row_of(position)) {
        config->swipe->perform(*row, edge, action);
      }
    };
  }
  return d;
}

// ---- operations --------------------------------------------------------------------------------

void configure(NodeId node, std::shared_ptr<ListConfig> config) {
  tree::configure_list(node, std::move(config));
  run_pending_flush();
}

void reload_rows(NodeId node) {
  // A reload may change section keys without changing the row count; lay the sections out again.
  if (std::shared_ptr<ListSections> sections = sections_of(node)) sections->mark_dirty();
  tree::reload_list_rows(node);
}

// Does not mark the sections dirty; if section keys may have changed, reload_rows is the call to
// use.
void refresh_rows(NodeId node) {
  tree::refresh_list_rows(node);
}
void set_flag(NodeId node, bool flag) {
  tree::set_list_flag(node, flag);
}
void set_value(NodeId node, std::uint64_t value) {
  tree::set_list_value(node, value);
}
void set_items(NodeId node, std::vector<std::uint64_t> items) {
  tree::set_list_items(node, std::move(items));
  run_pending_flush();
}

// Rewrites display positions in selection and activation events to row indices. An empty result
// means that the event concerned a header or an unknown position and is to be dropped. Lists
// without sections and other kinds of event pass through unchanged.
std::optional<EventPayload> translate_event(NodeId node, EventPayload event) {
  std::shared_ptr<ListSections> sections = sections_of(node);
  if (!sections) return event;
  auto row_at = [&](std::uint64_t position) -> std::optional<std::uint64_t> {
    std::optional<Entry> entry = sections->entry(position);
    if (!entry || entry->header) return std::nullopt;
    return entry->index;
  };
  if (const auto* selected = event.get_if<ev::Selected>()) {
    // A negative selection names no row, so it is passed on as it is.
    if (selected->selected < 0) return event;
    std::optional<std::uint64_t> row = row_at(static_cast<std::uint64_t>(selected->selected));
    if (!row) return std::nullopt;
    return EventPayload(ev::Selected{.selected = static_cast<std::int64_t>(*row)});
  }
  if (const auto* activated = event.get_if<ev::Activated>()) {
    std::optional<std::uint64_t> row = row_at(activated->position);
    if (!row) return std::nullopt;
    return EventPayload(ev::Activated{.position = *row});
  }
  if (const auto* multi = event.get_if<ev::MultiSelected>()) {
    std::vector<std::uint64_t> rows;
    for (std::uint64_t position : multi->positions) {
      // Values that are negative when read as signed are no positions. Headers are left out too,
      // and the event is still sent if no rows remain.
      if (static_cast<std::int64_t>(position) < 0) continue;
      if (std::optional<std::uint64_t> row = row_at(position)) rows.push_back(*row);
    }
    return EventPayload(ev::MultiSelected{.positions = std::move(rows)});
  }
  return event;
}

// The handler takes over reorder_row for this node entirely, including the bounds checks, the
// guard and the reload. A second call replaces the first handler.
void set_reorder_handler(NodeId node, ReorderHandler handler) {
  lists().reorder_handlers[node] = std::make_shared<const ReorderHandler>(std::move(handler));
}

// Presses a swipe action by row index, not display position, and returns its label. The offer is
// fetched anew, so a caller that chose from an earlier one can pass expected_label to make sure
// that the action number still means the same.
std::expected<std::string, std::string> perform_swipe(NodeId node, std::uint64_t row,
                                                      SwipeEdge edge, std::uint64_t action,
                                                      std::optional<std::string> expected_label) {
  std::shared_ptr<ListConfig> config = tree::list_state(node);
  if (!config) return std::unexpected("no list at this node");
  if (!config->swipe) return std::unexpected("list has no swipe actions");
  if (row >= config->row_count()) return std::unexpected("row index out of bounds");
  std::vector<SwipeAction> actions = config->swipe->offer(row, edge);
  if (action >= actions.size()) return std::unexpected("no such action in this row's offer");
  std::string label = actions[action].label;
  if (expected_label && *expected_label != label) {
    return std::unexpected(
        lumo::format("the offer holds {}, expected {} — not pressed", label, *expected_label));
  }
  config->swipe->perform(row, edge, action);
  return label;
}

// Takes a row index, so it also works on lists with sections, for which the driver offers no
// removal. The bounds are checked before the guard sees the row.
std::expected<void, std::string> delete_row(NodeId node, std::uint64_t row) {
  std::shared_ptr<ListConfig> config = tree::list_state(node);
  if (!config) return std::unexpected("no list at this node");
  if (!config->remove) return std::unexpected("list is not deletable");
  if (row >= config->row_count()) return std::unexpected("row index out of bounds");
  if (!config->remove->can_delete(row)) return std::unexpected("delete denied by the guard");
  config->remove->remove(row);
  reload_rows(node);
  return {};
}

// Moves a row by row index and returns the index where it landed, which the section limits or the
// guard may make different from the requested one.
std::expected<std::uint64_t, std::string> reorder_row(NodeId node, std::uint64_t from,
                                                      std::uint64_t to) {
  auto& handlers = lists().reorder_handlers;
  if (auto it = handlers.find(node); it != handlers.end()) {
    // The copy keeps the handler alive if it installs a replacement for itself while running.
    std::shared_ptr<const ReorderHandler> handler = it->second;
    return (*handler)(from, to);
  }
  std::shared_ptr<ListConfig> config = tree::list_state(node);
  if (!config) return std::unexpected("no list at this node");
  if (!config->reorder) return std::unexpected("list is not reorderable");
  std::uint64_t count = config->row_count();
  if (from >= count || to >= count) return std::unexpected("row index out of bounds");
  std::optional<SectionRange> window;
  if (std::shared_ptr<ListSections> sections = sections_of(node)) {
    sections->rebuild();
    const std::vector<std::uint64_t>& rows = sections->row_to_display();
    if (from < rows.size()) window = sections->section_range(rows[from]);
    if (window) {
      // Both ends are compared as display positions, then turned back into a row. With keys A A B
      // A, moving row 0 to row 3 aims at position 6, is clamped to 2 in the window 1..2 and
      // becomes row 1.
      std::uint64_t target = to < rows.size() ? rows[to] : window->last;
      to = clamp_position(target, window->first, window->last) - window->headers;
    }
  }
  std::int64_t guarded = config->reorder->guard(from, to);
  if (guarded < 0) return std::unexpected("reorder denied by the guard");
  // The bounds check above ensures that count is at least 1, so count - 1 cannot wrap.
  std::uint64_t landed = std::min(static_cast<std::uint64_t>(guarded), count - 1);
  if (window &&
      (landed + window->headers < window->first || landed + window->headers > window->last)) {
    return std::unexpected("reorder would leave the row's section");
  }
  // A row that stays where it is needs no commit, though the list is still reloaded.
  if (landed != from) config->reorder->commit(from, landed);
  reload_rows(node);
  return landed;
}

}  // namespace list
}  // namespace lumo::core
