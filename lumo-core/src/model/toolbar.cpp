// Toolbar declarations, their collection into bars, and the command ids of bar entries.
#include "lumo/core/model/toolbar.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/model/sort_orders.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_backend.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core::toolbar {
namespace {

// A group of entries for one owner node. Without a predicate it always shows. The entries keep the
// action ids they were declared with, as build_bar puts bar ids only on its copies.
struct Declaration {
  NodeId owner;
  std::vector<ToolbarEntry> entries;
  Visibility visible_when;
  std::optional<ToolbarScopeItem> scope;  // stamped on the entries when declared inside a scope
};

// Declarations hold what callers asked for. A pass builds each owner's bar from them into
// `cached`, compares it with `shown`, which mirrors what was last sent, and sends only the
// difference. There is one state per thread.
struct ToolbarState {
  BorrowCell<std::vector<ToolbarScope>> scopes;  // innermost last
  std::map<std::uint64_t, Declaration> declarations;
  std::uint64_t next_declaration = 1;
  std::unordered_map<std::uint64_t, ActionHandler> actions;
  // Keyed by owner and item id or menu path. An entry keeps its bar id across passes, even after
  // leaving the bar for a while.
  std::map<std::pair<NodeId, std::string>, std::uint64_t> bar_commands;
  std::unordered_map<std::uint64_t, std::uint64_t> forwards;  // bar id -> action id
  std::vector<OwnerBar> cached;
  std::map<NodeId, std::vector<ToolbarEntry>> shown;
  // The topmost node above each owner when its bar was last sent: the window whose header bar
  // holds its entries, still reachable once the owner has left the tree.
  std::map<NodeId, NodeId> windows;
  bool rebuild_requested = false;
  bool collecting = false;
  bool collect_again = false;
  std::uint64_t collections = 0;
};

std::unique_ptr<ToolbarState>& state_slot() {
  thread_local std::unique_ptr<ToolbarState> s = std::make_unique<ToolbarState>();
  return s;
}

ToolbarState& state() {
  return *state_slot();
}

void stamp_scope(std::vector<ToolbarEntry>& entries, std::optional<ToolbarScopeItem> scope) {
  if (!scope) return;
  for (ToolbarEntry& e : entries) e.scope = *scope;
}

// The entry with everything a field update can change reset.
ToolbarEntry shape(ToolbarEntry e) {
  // When two shapes are equal, the shown item can be changed in place through field_updates.
  // Whatever is left untouched here, such as the options of a choice, takes part in the
  // comparison, and a difference there means placing the item again.
  e.label.clear();
  e.tooltip.reset();
  e.enabled = ToolbarEnabled::Yes;
  std::visit(
      [](auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, ToolbarToggle>) c.on = false;
        if constexpr (std::is_same_v<T, ToolbarSearch>) {
          // Whether the field shows a count and scope labels is its shape; the texts are fields.
          ToolbarSearch kept;
          if (c.count) kept.count = std::string();
          if (!c.scopes.empty()) kept.scopes = {std::string()};
          c = std::move(kept);
        }
        if constexpr (std::is_same_v<T, ToolbarChoice>) c.selected = 0;
      },
      e.control);
  return e;
}

// Expects two entries with the same id and equal shape. It appends one update per changed field,
// except that label and tooltip travel together.
void field_updates(const ToolbarEntry& old, const ToolbarEntry& now,
                   std::vector<ToolbarItemUpdate>& out) {
  // The returned reference points into `out` and holds only until the next update is added, so
  // each one is filled before another is requested.
  auto update = [&](std::uint8_t kind) -> ToolbarItemUpdate& {
    out.push_back(ToolbarItemUpdate{.id = now.id, .kind = kind});
    return out.back();
  };
  const auto* old_search = std::get_if<ToolbarSearch>(&old.control);
  const auto* new_search = std::get_if<ToolbarSearch>(&now.control);
  if (old_search && new_search) {
    if (old_search->text != new_search->text) update(1).text = new_search->text;
    if (old_search->suggestions != new_search->suggestions) {
      update(5).texts = new_search->suggestions;
    }
    if (old_search->placeholder != new_search->placeholder) {
      update(7).text = new_search->placeholder;
    }
    if (old_search->count != new_search->count && new_search->count) {
      update(8).text = *new_search->count;  // both show a count: the shapes are equal
    }
    if (old_search->scopes != new_search->scopes) update(9).texts = new_search->scopes;
  }
  const auto* old_toggle = std::get_if<ToolbarToggle>(&old.control);
  const auto* new_toggle = std::get_if<ToolbarToggle>(&now.control);
  if (old_toggle && new_toggle && old_toggle->on != new_toggle->on) {
    update(2).number = new_toggle->on ? 1 : 0;
  }
  const auto* old_choice = std::get_if<ToolbarChoice>(&old.control);
  const auto* new_choice = std::get_if<ToolbarChoice>(&now.control);
  if (old_choice && new_choice && old_choice->selected != new_choice->selected) {
    update(3).number = new_choice->selected;
  }
  if (old.label != now.label || old.tooltip != now.tooltip) {
    ToolbarItemUpdate& u = update(6);
    u.text = now.label;
    u.tooltip = now.tooltip;
  }
  if (old.enabled != now.enabled) update(4).number = std::to_underlying(now.enabled);
}

// Indices into `seq` of one longest strictly increasing subsequence (patience method).
std::vector<std::size_t> longest_increasing(const std::vector<std::size_t>& seq) {
  // Each slot holds the index of the smallest value that ends a run of that length. For {2, 0, 1,
  // 3} the slots finish as 1, 2, 3, and the result is those indices, with the values 0, 1, 3.
  std::vector<std::size_t> tails;  // indices into seq, by run length
  std::vector<std::size_t> previous(seq.size(), SIZE_MAX);
  for (std::size_t i = 0; i < seq.size(); ++i) {
    // The lower bound keeps runs strict, since an equal value replaces a tail instead of extending
    // the run. The search compares values, although `tails` stores indices.
    auto it = std::ranges::lower_bound(tails, seq[i], std::less<>(),
                                       [&](std::size_t k) { return seq[k]; });
    if (it != tails.begin()) previous[i] = *std::prev(it);
    if (it == tails.end()) {
      tails.push_back(i);
    } else {
      *it = i;
    }
  }
  std::vector<std::size_t> run;
  // The links in `previous` lead from the last element back to the first, where SIZE_MAX ends
  // them. An empty sequence gives an empty run.
  for (std::size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = previous[k]) {
    run.push_back(k);
  }
  std::ranges::reverse(run);
  return run;
}

// Replaces each item's action id with a bar id tied to its place in the menu: the third item of
// the submenu at index 1 in entry "file" has the path "file/1/2". The key is the position, not the
// item, so `forwards` is rewritten on each pass.
void assign_menu_commands(ToolbarState& s, NodeId owner, std::vector<MenuItem>& items,
                          const std::string& path, std::set<std::uint64_t>& used) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    MenuItem& item = items[i];
    const std::string item_path = path + "/" + std::to_string(i);
    if (item.kind == MenuItem::Kind::Submenu) {
      assign_menu_commands(s, owner, item.children, item_path, used);
    } else if (item.command != 0) {
      auto [it, fresh] = s.bar_commands.try_emplace({owner, item_path}, 0);
      // Taken only for a new key, so rebuilding an unchanged menu gives the same ids and no
      // difference to send.
      if (fresh) it->second = menu::take_command_id();
      s.forwards[it->second] = item.command;
      item.command = it->second;
      used.insert(it->second);
    }
  }
}

// Flattens the visible declarations of one owner into a bar, drops repeated ids and swaps action
// ids for bar ids. It works on copies, so the declarations keep their action ids and the next pass
// can start from them again.
std::vector<ToolbarEntry> build_bar(ToolbarState& s, NodeId owner) {
  std::vector<std::pair<std::uint64_t, std::vector<ToolbarEntry>>> groups;
  for (const auto& [id, decl] : s.declarations) {
    if (decl.owner != owner) continue;
    // Untracked, so evaluating the predicate does not subscribe a running computation to the
    // values it reads.
    if (decl.visible_when && !reactive::untrack([&] { return (*decl.visible_when)(); })) continue;
    groups.emplace_back(id, decl.entries);
  }
  sort_orders::toolbar_groups(groups);
  std::vector<ToolbarEntry> entries;
  for (auto& [id, group] : groups) std::ranges::move(group, std::back_inserter(entries));
  sort_orders::toolbar_entries(
      entries, [](const ToolbarEntry& e) { return std::to_underlying(e.placement); });
  std::vector<ToolbarEntry> bar;
  std::set<std::string, std::less<>> seen;
  for (ToolbarEntry& e : entries) {
    // Comes after both sorts, so the first in bar order wins, not the first declared. plan_bar
    // finds entries by id and depends on this uniqueness.
    if (!seen.insert(e.id).second) {
      log::warn(kTarget,
                "toolbar item id {} appears twice in one window's bar; only the first is shown "
                "(docs/toolbars.md: ids are unique within a bar)",
                text::debug_quoted(e.id));
      continue;
    }
    bar.push_back(std::move(e));
  }
  std::set<std::uint64_t> used;
  for (ToolbarEntry& e : bar) {
    if (auto* menu = std::get_if<ToolbarMenu>(&e.control)) {
      assign_menu_commands(s, owner, menu->items, e.id, used);
    }
    if (e.command == 0) continue;
    auto [it, fresh] = s.bar_commands.try_emplace({owner, e.id}, 0);
    if (fresh) it->second = menu::take_command_id();
    s.forwards[it->second] = e.command;
    e.command = it->second;
    used.insert(it->second);
  }
  // Entries that left the bar keep their ids for their return, but no longer forward anywhere.
  for (const auto& [key, bar_id] : s.bar_commands) {
    if (key.first == owner && !used.contains(bar_id)) s.forwards.erase(bar_id);
  }
  return bar;
}

// Placements go out first, as one batch, and a zero result from it skips the field updates. A plan
// without placements sends its updates directly.
void send(NodeId owner, const BarPlan& plan) {
  bool send_updates = true;
  if (!plan.placements.empty()) {
    std::vector<ToolbarBarChange> changes = plan.placements;
    send_updates = tree::with_backend([&](TreeBackend& t) {
                     return t.set_toolbar_items(owner, std::move(changes));
                   }) != 0;
  }
  if (!send_updates) return;
  for (const ToolbarItemUpdate& u : plan.updates) {
    (void)tree::with_backend([&](TreeBackend& t) { return t.update_toolbar_item(owner, u); });
  }
}

OwnerBar* cached_bar(ToolbarState& s, NodeId owner) {
  auto it = std::ranges::find(s.cached, owner, &OwnerBar::owner);
  return it == s.cached.end() ? nullptr : &*it;
}

}  // namespace

// Returns whether the update fitted: an unknown id or a control of the wrong type gives false and
// changes nothing. update_item uses the result to avoid a needless pass.
bool apply_update(std::vector<ToolbarEntry>& entries, const ToolbarItemUpdate& u) {
  auto it = std::ranges::find(entries, u.id, &ToolbarEntry::id);
  if (it == entries.end()) return false;
  ToolbarEntry& e = *it;
  auto* search = std::get_if<ToolbarSearch>(&e.control);
  switch (u.kind) {
    case 0: return search != nullptr;
    case 1:
      if (!search) return false;
      search->text = u.text;
      return true;
    case 2:
      if (auto* toggle = std::get_if<ToolbarToggle>(&e.control)) {
        toggle->on = u.number != 0;
        return true;
      }
      return false;
    case 3:
      // The index must name an option: with three options, 0 to 2 are accepted and 3 is refused.
      if (auto* choice = std::get_if<ToolbarChoice>(&e.control);
          choice && u.number < choice->options.size()) {
        choice->selected = u.number;
        return true;
      }
      return false;
    case 4: e.enabled = u.number != 0 ? ToolbarEnabled::Yes : ToolbarEnabled::No; return true;
    case 5:
      if (!search) return false;
      search->suggestions = u.texts;
      return true;
    case 6:
      e.label = u.text;
      e.tooltip = u.tooltip;
      return true;
    case 8:
      if (!search || !search->count) return false;
      search->count = u.text;
      return true;
    case 9:
      if (!search) return false;
      search->scopes = u.texts;
      return true;
    default: return false;
  }
}

// Finds removals by id, then the largest set of entries that can stay in their order, and places
// the others. For shown A, B, C and next B, C, A with equal shapes, the old positions are 1, 2, 0;
// the longest rising run keeps B and C, and only A is placed, at position 2. Ids must be unique
// within each list.
BarPlan plan_bar(const std::vector<ToolbarEntry>& shown, const std::vector<ToolbarEntry>& next) {
  BarPlan plan;
  for (const ToolbarEntry& old : shown) {
    if (std::ranges::find(next, old.id, &ToolbarEntry::id) == next.end()) {
      plan.placements.push_back(
          {.op = ToolbarBarChange::Op::Remove, .position = 0, .entry = {}, .id = old.id});
    }
  }
  std::vector<std::size_t> matched_new;  // positions in `next` with a matching old entry
  std::vector<std::size_t> old_positions;
  for (std::size_t i = 0; i < next.size(); ++i) {
    auto it = std::ranges::find(shown, next[i].id, &ToolbarEntry::id);
    // An entry whose id is known but whose shape changed is not matched, so it is placed again
    // under the same id without a removal.
    if (it != shown.end() && shape(*it) == shape(next[i])) {
      matched_new.push_back(i);
      old_positions.push_back(static_cast<std::size_t>(it - shown.begin()));
    }
  }
  std::vector<bool> stays(next.size(), false);
  for (std::size_t k : longest_increasing(old_positions)) stays[matched_new[k]] = true;
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (!stays[i]) {
      plan.placements.push_back(
          {.op = ToolbarBarChange::Op::Place, .position = i, .entry = next[i], .id = next[i].id});
      continue;
    }
    const ToolbarEntry& old = *std::ranges::find(shown, next[i].id, &ToolbarEntry::id);
    field_updates(old, next[i], plan.updates);
  }
  return plan;
}

// Leaves the declaration's scope empty, so neither this call nor a later replace_items overwrites
// the scope set on the entries.
std::uint64_t declare(NodeId owner, std::vector<ToolbarEntry> entries, Visibility visible_when) {
  ToolbarState& s = state();
  const std::uint64_t id = s.next_declaration++;
  s.declarations[id] = Declaration{owner, std::move(entries), std::move(visible_when), {}};
  request_rebuild();
  return id;
}

void push_scope(NodeId owner, NodeId window, Visibility active, ToolbarScopeItem item) {
  state().scopes.borrow_mut()->push_back(
      ToolbarScope{.owner = owner, .window = window, .active = std::move(active), .item = item});
}

void pop_scope() {
  std::optional<ToolbarScope> popped;
  {
    auto scopes = state().scopes.borrow_mut();
    if (scopes->empty()) return;
    popped = std::move(scopes->back());
    scopes->pop_back();
  }
  // `popped` goes here, with the stack free again.
}

void with_scope(NodeId owner, NodeId window, Visibility active, ToolbarScopeItem item,
                const std::function<void()>& build) {
  push_scope(owner, window, std::move(active), item);
  // The destructor pops on every way out of `build`, an exception included, which keeps the stack
  // balanced.
  struct Pop {
    Pop() = default;
    Pop(const Pop&) = delete;
    Pop& operator=(const Pop&) = delete;
    ~Pop() { pop_scope(); }
  } pop;
  build();
}

ScopeOwner scope_owner() {
  {
    auto scopes = state().scopes.borrow();
    if (!scopes->empty()) return {.scoped = true, .node = scopes->back().owner};
  }
  return {.scoped = false, .node = windows::current_window()};
}

NodeId scope_window() {
  {
    auto scopes = state().scopes.borrow();
    if (!scopes->empty()) return scopes->back().window;
  }
  return windows::current_window();
}

Visibility current_scope() {
  auto scopes = state().scopes.borrow();
  return scopes->empty() ? Visibility{} : scopes->back().active;
}

ToolbarScopeItem scope_item() {
  auto scopes = state().scopes.borrow();
  return scopes->empty() ? ToolbarScopeItem::None : scopes->back().item;
}

std::size_t scope_depth() {
  return state().scopes.borrow()->size();
}

// The owner is that of the innermost scope, else the anchor, else the current window; an anchor
// given inside a scope is therefore ignored.
std::uint64_t register_items(std::optional<NodeId> anchor, std::vector<ToolbarEntry> entries,
                             Visibility visible_when) {
  std::optional<NodeId> owner;
  std::optional<ToolbarScopeItem> scope;
  {
    auto scopes = state().scopes.borrow();
    if (!scopes->empty()) {
      owner = scopes->back().owner;
      scope = scopes->back().item;
    }
  }
  if (!owner) owner = anchor ? *anchor : windows::current_window();
  // Unlike in `declare`, a scope is recorded even when none is open, so the stamp here and in
  // later replace_items calls overrides what the entries carry.
  if (!scope) scope = ToolbarScopeItem::None;
  stamp_scope(entries, scope);
  ToolbarState& s = state();
  const std::uint64_t id = s.next_declaration++;
  s.declarations[id] = Declaration{*owner, std::move(entries), std::move(visible_when), scope};
  request_rebuild();
  return id;
}

void remove_owner_entries(NodeId owner) {
  // Taken out first and dropped after the table is consistent again: a predicate's captures may
  // touch the toolbar as they go.
  std::vector<Declaration> removed;
  auto& declarations = state().declarations;
  for (auto it = declarations.begin(); it != declarations.end();) {
    if (it->second.owner == owner) {
      removed.push_back(std::move(it->second));
      it = declarations.erase(it);
    } else {
      ++it;
    }
  }
  if (removed.empty()) return;
  std::vector<ToolbarEntry> entries;
  for (Declaration& decl : removed) std::ranges::move(decl.entries, std::back_inserter(entries));
  // Must follow the erasing above, because release_entries keeps each action that a remaining
  // declaration refers to.
  release_entries(entries);
  request_rebuild();
}

namespace {

// Whether `node` is `root` or lies below it in the tree.
bool within(NodeId node, NodeId root) {
  // Climbs from `node` through its parents, so the tree must still hold that path; a detached node
  // no longer counts as inside its window.
  for (std::optional<NodeId> at = node; at; at = tree::parent_of(*at)) {
    if (*at == root) return true;
  }
  return false;
}

void collect_menu_actions(const std::vector<MenuItem>& items, std::set<std::uint64_t>& out) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::Submenu) {
      collect_menu_actions(item.children, out);
    } else if (item.command != 0) {
      out.insert(item.command);
    }
  }
}

// The action ids an entry refers to: its own, and those of its menu's items.
void entry_actions(const ToolbarEntry& e, std::set<std::uint64_t>& out) {
  if (e.command != 0) out.insert(e.command);
  if (const auto* menu = std::get_if<ToolbarMenu>(&e.control))
    collect_menu_actions(menu->items, out);
}

}  // namespace

// Drops the handlers of actions that nothing uses any more. The entries must already be out of the
// declarations, or they would count as users of their own actions and nothing would go. An action
// shared with another declaration stays.
void release_entries(const std::vector<ToolbarEntry>& entries) {
  ToolbarState& s = state();
  std::set<std::uint64_t> used;
  for (const auto& [id, decl] : s.declarations) {
    for (const ToolbarEntry& e : decl.entries) entry_actions(e, used);
  }
  // Commands the application menu or the framework still uses stay registered.
  for (menu::CommandId id : menu::menu_command_ids()) used.insert(id);
  std::vector<ActionHandler> dropped;  // released after the maps are consistent again
  for (const ToolbarEntry& e : entries) {
    std::set<std::uint64_t> own;
    entry_actions(e, own);
    // Only buttons and menus also have their ids removed from the menu's commands; for other
    // controls just the handler goes.
    const bool commands = std::holds_alternative<ToolbarButton>(e.control) ||
                          std::holds_alternative<ToolbarMenu>(e.control);
    for (std::uint64_t action : own) {
      if (used.contains(action)) continue;
      if (auto it = s.actions.find(action); it != s.actions.end()) {
        dropped.push_back(std::move(it->second));
        s.actions.erase(it);
      }
      if (commands && !menu::is_reserved_command(action)) menu::unregister_command(action);
    }
  }
}

// Forgets what is kept for the owners inside `root`. They are found through the tree, so this has
// to run before those nodes are detached.
void release_window(NodeId root) {
  ToolbarState& s = state();
  std::set<NodeId> owners;
  for (const auto& [id, decl] : s.declarations) {
    if (within(decl.owner, root)) owners.insert(decl.owner);
  }
  // An owner may have lost its declarations and still have a bar built or shown, so all three
  // tables are searched.
  for (const OwnerBar& bar : s.cached) {
    if (within(bar.owner, root)) owners.insert(bar.owner);
  }
  for (const auto& [owner, bar] : s.shown) {
    if (within(owner, root)) owners.insert(owner);
  }
  if (owners.empty()) return;
  std::vector<Declaration> removed;
  for (auto it = s.declarations.begin(); it != s.declarations.end();) {
    if (owners.contains(it->second.owner)) {
      removed.push_back(std::move(it->second));
      it = s.declarations.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<ToolbarEntry> entries;
  for (Declaration& decl : removed) std::ranges::move(decl.entries, std::back_inserter(entries));
  release_entries(entries);
  std::erase_if(s.cached, [&](const OwnerBar& bar) { return owners.contains(bar.owner); });
  std::erase_if(s.shown, [&](const auto& item) { return owners.contains(item.first); });
  std::erase_if(s.windows, [&](const auto& item) { return owners.contains(item.first); });
  for (auto it = s.bar_commands.begin(); it != s.bar_commands.end();) {
    if (owners.contains(it->first.first)) {
      s.forwards.erase(it->second);
      it = s.bar_commands.erase(it);
    } else {
      ++it;
    }
  }
  // No rebuild is requested here, so the shortened forwarding table is handed over directly.
  menu::set_command_forwarding({s.forwards.begin(), s.forwards.end()});
}

// The entries that leave are released once the table holds the new ones, so an action that the
// new entries still use stays, and they are dropped last: their captures may touch the toolbar.
void replace_items(std::uint64_t declaration, std::vector<ToolbarEntry> entries) {
  ToolbarState& s = state();
  auto it = s.declarations.find(declaration);
  if (it == s.declarations.end()) return;
  stamp_scope(entries, it->second.scope);
  std::vector<ToolbarEntry> old = std::exchange(it->second.entries, std::move(entries));
  release_entries(old);
  request_rebuild();
}

void retract(std::uint64_t declaration) {
  // Extracting keeps the declaration and its predicate alive until the function returns, while
  // release_entries already sees the table without it.
  auto taken = state().declarations.extract(declaration);
  if (taken.empty()) return;
  release_entries(taken.mapped().entries);
  request_rebuild();
}

// Changes only the declared entry; the next pass finds the difference from `shown` and sends it.
void update_item(std::uint64_t declaration, const ToolbarItemUpdate& update) {
  ToolbarState& s = state();
  auto it = s.declarations.find(declaration);
  if (it == s.declarations.end()) return;
  if (apply_update(it->second.entries, update)) request_rebuild();
}

void unregister_action(std::uint64_t id) {
  state().actions.erase(id);
}

std::uint64_t register_action(ActionHandler handler) {
  // Action ids come from the same source as bar ids, so apply_item_value can treat a command
  // without a forward as an action id.
  const std::uint64_t id = menu::take_command_id();
  state().actions[id] = std::move(handler);
  return id;
}

// The flag folds many requests into one pass, and the pass itself clears it. When
// defer_to_turn_end returns true the pass runs here at once; otherwise it is left to the deferred
// callback.
void request_rebuild() {
  ToolbarState& s = state();
  if (s.rebuild_requested) return;
  s.rebuild_requested = true;
  if (reactive::Runtime::defer_to_turn_end([] { collect_items(); })) collect_items();
}

// Rebuilds each owner's bar, sends the difference and records the result as shown. Predicates and
// backend calls may lead back here; a nested call only notes that another round is needed, and the
// outer loop then repeats with the declarations as they are by then.
void collect_items() {
  ToolbarState& s = state();
  if (s.collecting) {
    s.collect_again = true;
    return;
  }
  s.collecting = true;
  do {
    s.collect_again = false;
    // Cleared before building, so a request raised during this round is not mistaken for one
    // already handled.
    s.rebuild_requested = false;
    ++s.collections;
    std::vector<NodeId> owners;
    for (const auto& [id, decl] : s.declarations) owners.push_back(decl.owner);
    // Owners with a built bar but no declarations are still visited, so that an empty bar is
    // planned and their entries are removed.
    for (const OwnerBar& bar : s.cached) owners.push_back(bar.owner);
    sort_orders::toolbar_owners(owners);
    std::vector<NodeId> gone;
    for (NodeId owner : owners) {
      std::vector<ToolbarEntry> bar = build_bar(s, owner);
      if (OwnerBar* cached = cached_bar(s, owner)) {
        cached->entries = bar;
      } else {
        s.cached.push_back({owner, bar});
      }
      // An owner seen for the first time gets an empty shown list, which turns each entry of its
      // bar into a placement.
      const BarPlan plan = plan_bar(s.shown[owner], bar);
      // An owner removed before this pass (a page torn down with its declarations) no longer
      // reaches its window: its entries leave through the window's root.
      NodeId target = owner;
      if (tree::contains(owner)) {
        NodeId top = owner;
        while (std::optional<NodeId> up = tree::parent_of(top)) top = *up;
        s.windows[owner] = top;
      } else {
        gone.push_back(owner);
        if (auto it = s.windows.find(owner); it != s.windows.end() && tree::contains(it->second)) {
          target = it->second;
        }
      }
      send(target, plan);
      state().shown[owner] = std::move(bar);
    }
    // A removed owner whose bar is now empty is forgotten.
    for (NodeId owner : gone) {
      // An owner outside the tree that still has entries keeps its records, because a later pass
      // needs them to remove those entries.
      if (!s.shown[owner].empty()) continue;
      std::erase_if(s.cached, [&](const OwnerBar& bar) { return bar.owner == owner; });
      s.shown.erase(owner);
      s.windows.erase(owner);
    }
  } while (s.collect_again);
  s.collecting = false;
  menu::set_command_forwarding({s.forwards.begin(), s.forwards.end()});
}

// Takes a value that came from a bar item, with `command` as its bar id. Text, flag and choice
// values are written to the declaration, the built bar and the shown bar before the handler runs.
// If `shown` lagged behind, the next pass would send the same value back as a change.
void apply_item_value(std::uint64_t command, const ToolbarValue& value) {
  ToolbarState& s = state();
  std::optional<ToolbarItemUpdate> update;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ToolbarValue::EditedText>) {
          update = ToolbarItemUpdate{.id = {}, .kind = 1, .text = v.text};
        } else if constexpr (std::is_same_v<T, ToolbarValue::Flag>) {
          update = ToolbarItemUpdate{.id = {}, .kind = 2, .number = v.on};
        } else if constexpr (std::is_same_v<T, ToolbarValue::Choice>) {
          update = ToolbarItemUpdate{.id = {}, .kind = 3, .number = v.value};
        }
      },
      value.value);
  for (OwnerBar& bar : s.cached) {
    auto it = std::ranges::find(bar.entries, command, &ToolbarEntry::command);
    if (it == bar.entries.end()) continue;
    if (update) {
      update->id = it->id;
      for (auto& [id, decl] : s.declarations) {
        if (decl.owner == bar.owner) (void)apply_update(decl.entries, *update);
      }
      (void)apply_update(bar.entries, *update);
      (void)apply_update(s.shown[bar.owner], *update);
    }
    break;
  }
  auto forward = s.forwards.find(command);
  const std::uint64_t action = forward == s.forwards.end() ? command : forward->second;
  auto handler = s.actions.find(action);
  if (handler == s.actions.end()) return;
  // The copy lets the handler unregister its own action while it runs.
  ActionHandler run = handler->second;
  (*run)(value);
}

std::vector<OwnerBar> bars() {
  return state().cached;
}

std::uint64_t collection_count() {
  return state().collections;
}

void reset_toolbar_state() {
  // The old state goes after the slot holds the new one, so what it releases sees a usable state.
  std::unique_ptr<ToolbarState> old = std::exchange(state_slot(), std::make_unique<ToolbarState>());
  old.reset();
}

}  // namespace lumo::core::toolbar
