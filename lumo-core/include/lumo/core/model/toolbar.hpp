#pragma once
// Toolbar state: the entries pieces declare for an owner node, the bars the collection makes of
// them, and the command ids through which the native toolbar reaches an entry's action.
//
// Declarations are collected into one bar per owner: visible declarations in declaration order,
// entries sorted by placement (start side first), the first of equal ids kept. Each entry with an
// action gets a bar command id that is stable per (owner, entry id); dispatching that id as a menu
// command is forwarded to the registered action. Only the difference reaches the back end: entries
// on the longest run that kept its relative order stay and get field updates; the rest are placed.
// Requests made inside a batch or an effect drain collect once, at the end of the turn.
//
// Toolbar scopes say who owns what is declared now: a page pushes one while its content builds and
// pops it afterwards. Entries registered while a scope is innermost belong to the scope's owner
// node and carry its byte; without a scope they belong to the current window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/node_id.hpp"

namespace lumo::core {

struct ToolbarButton {
  friend bool operator==(const ToolbarButton&, const ToolbarButton&) = default;
};
struct ToolbarToggle {
  bool on = false;
  friend bool operator==(const ToolbarToggle&, const ToolbarToggle&) = default;
};
struct ToolbarMenu {
  std::vector<MenuItem> items;
  friend bool operator==(const ToolbarMenu&, const ToolbarMenu&) = default;
};
// A search field; with a result count (a display text such as "3 results") shown beside it, and
// the labels of the search's scopes shown with it.
struct ToolbarSearch {
  std::string text;
  std::string placeholder;
  std::vector<std::string> suggestions;
  std::optional<std::string> count;  // none: the search shows no count
  std::vector<std::string> scopes;
  friend bool operator==(const ToolbarSearch&, const ToolbarSearch&) = default;
};
struct ToolbarChoice {
  std::vector<std::string> options;
  std::uint64_t selected = 0;
  friend bool operator==(const ToolbarChoice&, const ToolbarChoice&) = default;
};
// A dimmed text (the entry's label) and a vertical separator.
struct ToolbarCaption {
  friend bool operator==(const ToolbarCaption&, const ToolbarCaption&) = default;
};
struct ToolbarSeparator {
  friend bool operator==(const ToolbarSeparator&, const ToolbarSeparator&) = default;
};
using ToolbarControl = std::variant<ToolbarButton, ToolbarToggle, ToolbarMenu, ToolbarSearch,
                                    ToolbarChoice, ToolbarCaption, ToolbarSeparator>;

// Where an entry sits in the window's header bar. The two start placements go to the start side,
// every other to the end side; within a bar the order is Start, StartAfter, Default, End, then
// EndAfter and EndLast together.
enum class ToolbarPlacement : std::uint8_t {
  Default = 0,
  Start = 1,
  StartAfter = 2,
  End = 3,
  EndAfter = 4,
  EndLast = 5,
};
[[nodiscard]] constexpr bool is_start_side(ToolbarPlacement placement) {
  return placement == ToolbarPlacement::Start || placement == ToolbarPlacement::StartAfter;
}

// Whether the user can use an entry.
enum class ToolbarEnabled : std::uint8_t { No = 0, Yes = 1 };

// The kind of toolbar scope an entry was declared in: who owns the entries declared inside.
enum class ToolbarScopeItem : std::uint8_t {
  None = 0,         // outside any scope: the window's own entries
  SidebarPage = 1,  // the sidebar column of a navigation piece
  Detail = 2,       // a navigation piece's detail column, or the page of a gated row
  Page = 3,         // a page of a navigation piece or of a navigation stack
  NoHandle = 255,   // a scope that holds no predicate to release
};

struct ToolbarEntry {
  std::string id;  // unique within one bar
  std::string label;
  std::optional<std::string> tooltip;
  MenuIcon icon;
  ToolbarControl control;
  std::uint64_t command = 0;  // declared: the action id; in a bar: the bar command id; 0: none
  ToolbarEnabled enabled = ToolbarEnabled::Yes;
  ToolbarPlacement placement = ToolbarPlacement::Default;
  ToolbarScopeItem scope = ToolbarScopeItem::None;  // the scope it was declared in
  friend bool operator==(const ToolbarEntry&, const ToolbarEntry&) = default;
};

// One change to the entry with `id`. Kinds: 0 focus a search field; 1 search text (`text`);
// 2 toggle state (`number` != 0); 3 selected option (`number`, ignored when out of range);
// 4 enabled (`number`); 5 search suggestions (`texts`); 6 label (`text`) and tooltip (`tooltip`);
// 7 search placeholder (`text`; the entries are left as they are); 8 search result count
// (`text`, the count's display text; only on a search that shows a count); 9 search scope labels
// (`texts`).
struct ToolbarItemUpdate {
  std::string id;
  std::uint8_t kind = 0;
  std::string text;
  std::optional<std::string> tooltip;
  std::vector<std::string> texts;
  std::uint64_t number = 0;
  friend bool operator==(const ToolbarItemUpdate&, const ToolbarItemUpdate&) = default;
};

// Handed to the back end: place an entry at a position of the bar, or remove an entry by id.
struct ToolbarBarChange {
  enum class Op : std::uint8_t { Place, Remove };
  Op op = Op::Place;
  std::size_t position = 0;
  ToolbarEntry entry;
  std::string id;
};

}  // namespace lumo::core

namespace lumo::core::toolbar {

inline constexpr std::string_view kTarget = "lumo_core::toolbar";

using ActionHandler = std::shared_ptr<const std::function<void(const ToolbarValue&)>>;
using Visibility = std::shared_ptr<const std::function<bool()>>;

// Applies an update to the first entry with its id; true when that entry changed (kind 0: when it
// is a search field).
bool apply_update(std::vector<ToolbarEntry>& entries, const ToolbarItemUpdate& update);

// The bar changes between what the back end shows and the new bar: entries matched by id and
// shape on the longest run of increasing old positions stay and get field updates; every other
// new entry is placed at its position.
struct BarPlan {
  std::vector<ToolbarBarChange> placements;
  std::vector<ToolbarItemUpdate> updates;
};
[[nodiscard]] BarPlan plan_bar(const std::vector<ToolbarEntry>& shown,
                               const std::vector<ToolbarEntry>& next);

// One open toolbar scope: the node that owns the entries declared inside it, the window it belongs
// to, an optional predicate saying when its entries are shown, and a byte the entries carry.
struct ToolbarScope {
  NodeId owner;
  NodeId window;
  Visibility active;
  ToolbarScopeItem item = ToolbarScopeItem::None;
};

void push_scope(NodeId owner, NodeId window, Visibility active, ToolbarScopeItem item);
// Removes the innermost scope and releases its predicate (after the stack is free again, so the
// predicate's captures may touch the toolbar as they go); nothing when no scope is open.
void pop_scope();
// Pushes a scope, runs `build` and pops the scope again, also when `build` throws.
void with_scope(NodeId owner, NodeId window, Visibility active, ToolbarScopeItem item,
                const std::function<void()>& build);

struct ScopeOwner {
  bool scoped = false;  // false: no scope is open and `node` is the current window
  NodeId node;
};
// The innermost scope's owner; without a scope, the current window (else the first root).
[[nodiscard]] ScopeOwner scope_owner();
// The innermost scope's window; without a scope, the current window (else the first root).
[[nodiscard]] NodeId scope_window();
// The innermost scope's predicate (a new reference); none when no scope is open or it has none.
[[nodiscard]] Visibility current_scope();
// The innermost scope's kind; None when no scope is open.
[[nodiscard]] ToolbarScopeItem scope_item();
// How many scopes are open.
[[nodiscard]] std::size_t scope_depth();

// Declares entries for `owner` as given (no scope is consulted).
std::uint64_t declare(NodeId owner, std::vector<ToolbarEntry> entries,
                      Visibility visible_when = {});
// Declares entries for the innermost open scope: they belong to its owner and carry its byte, now
// and after every replace_items of the declaration. With no scope open they belong to `anchor`,
// else to the current window, and carry 0. `visible_when` is kept as given: callers that want the
// scope's predicate to hide the entries pass it (combined with their own condition); it is read
// untracked by the collection, so a change of what it reads collects again only when someone asks
// (request_rebuild).
std::uint64_t register_items(std::optional<NodeId> anchor, std::vector<ToolbarEntry> entries,
                             Visibility visible_when = {});
// Removes every declaration owned by `owner` and collects again; its bar empties at that pass.
void remove_owner_entries(NodeId owner);
// A window's teardown: takes out the declarations of every owner that is the window's root or
// lies below it, releases their actions (and the menu commands of their buttons and menus) that
// no remaining declaration uses, and forgets those owners' cached and shown bars and bar command
// ids. Nothing is sent to the back end: the window goes with its bar.
void release_window(NodeId root);
// Releases entries that left the toolbar: each action id that no current declaration and no item
// of the application menu uses loses its handler, and for a button or a menu its menu command too
// (the framework's and the built-in edit commands stay).
void release_entries(const std::vector<ToolbarEntry>& entries);
void replace_items(std::uint64_t declaration, std::vector<ToolbarEntry> entries);
void retract(std::uint64_t declaration);
// Applies one field update to the first entry of the declaration with its id and collects again
// when it changed something; an unknown declaration or id changes nothing.
void update_item(std::uint64_t declaration, const ToolbarItemUpdate& update);
// Stores a value-carrying entry's action under a fresh id of the command counter.
std::uint64_t register_action(ActionHandler handler);
// Forgets an action: values reported for its id no longer run anything.
void unregister_action(std::uint64_t id);

void request_rebuild();
void collect_items();
// A value from the native toolbar for a bar command id: kept in the bar, then the action runs.
void apply_item_value(std::uint64_t command, const ToolbarValue& value);

struct OwnerBar {
  NodeId owner;
  std::vector<ToolbarEntry> entries;
};
[[nodiscard]] std::vector<OwnerBar> bars();
// How many collections ran on this thread (each pass counts once).
[[nodiscard]] std::uint64_t collection_count();
// Test support: forgets this thread's toolbar state.
void reset_toolbar_state();

}  // namespace lumo::core::toolbar
