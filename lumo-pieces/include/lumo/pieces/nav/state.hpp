#pragma once
// The per-thread state that nested navigation pieces share, and the split of a piece's page
// entries into those to keep and those to drop.
//
//   auto [kept, dropped] = partition_by_keys(std::move(stack), row_ids, known, selected);
//   for (auto& page : dropped) tear_down(page);

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/reactive/any_signal.hpp"

namespace lumo::pieces {

// A page entry: anything with a key text; the partitions move the rest along unchanged.
template <class E>
concept KeyedEntry = requires(const E& e) {
  { e.key } -> std::convertible_to<std::string_view>;
};

// (matching, rest): the entries whose key text is `key`, and all others (all of them when `key` is
// absent). Both keep the order the entries came in.
template <KeyedEntry E>
[[nodiscard]] std::pair<std::vector<E>, std::vector<E>> partition_by_key(
    std::vector<E> entries, std::optional<std::string_view> key) {
  std::pair<std::vector<E>, std::vector<E>> out;
  for (E& e : entries) {
    const bool match = key && std::string_view(e.key) == *key;
    (match ? out.first : out.second).push_back(std::move(e));
  }
  return out;
}

// (kept, rest): an entry is kept when its key text is one of `keys`, or when `allow_extra` is set
// and its key text is `extra`. Both keep the order the entries came in.
template <KeyedEntry E>
[[nodiscard]] std::pair<std::vector<E>, std::vector<E>> partition_by_keys(
    std::vector<E> entries, const std::vector<std::string>& keys, bool allow_extra,
    std::string_view extra) {
  std::pair<std::vector<E>, std::vector<E>> out;
  for (E& e : entries) {
    const std::string_view k(e.key);
    bool keep = allow_extra && k == extra;
    for (std::size_t i = 0; !keep && i < keys.size(); ++i) keep = keys[i] == k;
    (keep ? out.first : out.second).push_back(std::move(e));
  }
  return out;
}

// The scope of one navigation node, open while the content of its pages builds: what is built
// inside it is nested one navigation level deeper.
struct NavScope {
  std::uint64_t node_bits = 0;  // the "lumo.nav" node whose pages are building
  // Holds on the node's own back navigation: while any is placed, the view may not pop its last
  // page by itself. Pieces built in the node's pages add and remove holds with nav_hold_count.
  std::uint64_t hold_count = 0;
};
// A scope-stack entry that hides the scopes below it from the content built above it.
struct NavBarrier {};
using NavScopeEntry = std::variant<NavBarrier, std::shared_ptr<NavScope>>;

// One record per thread, made on first use and dropped when the thread ends.
struct NavState {
  // The scopes enclosing the piece being built; the length is the current navigation depth.
  core::BorrowCell<std::vector<NavScopeEntry>> scopes;
  // Guards of the pages being built while every page stays alive (is this page the shown one?).
  core::BorrowCell<std::vector<SharedFn<bool()>>> page_guards;
  std::uint64_t next_activation = 1;  // source of increasing activation stamps
  core::BorrowCell<std::unordered_map<std::uint64_t, std::uint64_t>> holds;

  // Adds one hold under `key`.
  void add_hold(std::uint64_t key);
  // Removes one hold under `key`, never below 0.
  void release_hold(std::uint64_t key);
  // The hold count under `key` (0 when none).
  [[nodiscard]] std::uint64_t hold_count(std::uint64_t key);

  // This thread's record, made with the initial values on the first call; using it after the
  // thread's record was destroyed is a programming error.
  [[nodiscard]] static NavState& init_thread_local();
};

// Keeps `entry` on this thread's scope stack for its own lifetime (also when a build unwinds).
class NavScopeGuard {
 public:
  explicit NavScopeGuard(NavScopeEntry entry);
  ~NavScopeGuard();
  NavScopeGuard(const NavScopeGuard&) = delete;
  NavScopeGuard& operator=(const NavScopeGuard&) = delete;

 private:
  std::size_t depth_;  // the stack's size before the push
};

// The navigation depth of what is building now: the number of open scope entries.
[[nodiscard]] std::uint64_t nav_depth();

// The innermost open scope; none when no scope is open or the innermost entry is a barrier.
[[nodiscard]] std::shared_ptr<NavScope> current_nav_scope();

// The toolbar scope open now, as a navigation piece keeps it to open scopes of its own later: the
// window its entries go to, its predicate, its owner and its kind.
struct ToolbarScopeSnapshot {
  core::NodeId window;
  core::toolbar::Visibility active;  // none: always
  core::toolbar::ScopeOwner owner;
  core::ToolbarScopeItem item = core::ToolbarScopeItem::None;
};
[[nodiscard]] ToolbarScopeSnapshot capture_toolbar_scope();

// Whether a route handler registered now takes part in the current route and in back requests:
// while the page it was built in is the one shown (the toolbar scope open now answers true; always
// when none is open). A tab's stack thus drops out of the route while another tab is selected.
[[nodiscard]] std::function<bool()> nav_route_guard();

// The predicate of a gated row's page: true while every given flag reads true (an absent one
// counts as true) and the toolbar scope open now, if any, answers true.
[[nodiscard]] core::toolbar::Visibility nav_page_predicate(
    std::vector<std::optional<reactive::AnySignal<bool>>> flags);

// Adds one hold to `scope` (`hold`) or removes one (never below 0). When the count crosses zero
// the scope's node is told whether its view may pop its last page by itself.
void nav_hold_count(NavScope& scope, bool hold);

}  // namespace lumo::pieces
