#pragma once
// The bindings and watches through which a list or tree piece hands the native view its items,
// selection, expansion and scroll position. Selection changes are posted to the main loop, so that
// rows reloaded by an items watch of the same drain exist when the row is selected; item orders the
// native view already shows (after its own move or deletion) are not reloaded a second time.
//
//   auto shared = std::make_shared<list::ListShared>();
//   list::items_watch(node, shared, [=] { return keys_of(items.get()); });
//   list::selected_key_binding(node, shared, [=] { return selected.get(); });

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "lumo/core/bindings.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::core::list {

using Keys = std::vector<std::uint64_t>;

// The key the list's own selection handling reported last: nothing yet, no selection, or a key.
using ReportedKey = std::variant<std::monostate, std::nullopt_t, std::uint64_t>;

// The list piece's state that its bindings read and write.
struct ListShared {
  Keys row_keys;
  Keys second_keys;
  std::optional<Keys> pending_order;  // left by the list's own move or delete handling
  ReportedKey reported = std::monostate{};
  bool scroll = false;   // whether the next selection job scrolls to the row
  bool skip = true;      // until the first selected-key apply
  bool refresh = false;  // re-apply row bindings after a reload
  std::function<void()> after_reload;
  // Selects the row of the current selected key; by default `apply_selected_key`.
  std::function<void(NodeId, std::optional<std::uint64_t>)> apply_selected;
};

// Finds the key among the rows and posts a job that selects its row and, when the scroll flag is
// set, scrolls to it; an absent key or one that is not a row clears the selection.
void apply_selected_key(NodeId list, const std::shared_ptr<ListShared>& shared,
                        std::optional<std::uint64_t> key);

reactive::ReactiveKey selection_binding(NodeId list, std::function<Keys()> selection);
reactive::ReactiveKey selected_key_binding(NodeId list, std::shared_ptr<ListShared> shared,
                                           std::function<std::optional<std::uint64_t>()> key);
// `refresh_items` answers the row keys and the second key list.
reactive::ReactiveKey items_watch(NodeId list, std::shared_ptr<ListShared> shared,
                                  std::function<std::pair<Keys, Keys>()> refresh_items);
reactive::ReactiveKey scroll_request_watch(NodeId list,
                                           std::function<std::optional<std::uint64_t>()> request);
reactive::ReactiveKey flag_watch(NodeId list, std::function<bool()> flag);
reactive::ReactiveKey refresh_watch(NodeId list, reactive::Signal<std::uint64_t> trigger);

}  // namespace lumo::core::list

namespace lumo::core::tree_piece {

// The tree piece's state that its watches read and write. Items are their key hashes.
struct TreeShared {
  std::function<std::uint64_t(std::string_view)> key_hash;
  // The parent of an item, none for a top-level item.
  std::function<std::optional<std::uint64_t>(std::uint64_t)> parent_of;
  std::unordered_set<std::uint64_t> expanded;
  bool lazy_children = false;
  // Builds the node of an item whose children are built lazily; true when one was built.
  std::function<bool(std::uint64_t)> build_node;
  std::function<void(std::uint64_t)> on_expanded;  // the piece's expansion callback
};

// Ancestors of an item, nearest first.
[[nodiscard]] std::vector<std::uint64_t> ancestors_of(const TreeShared& shared, std::uint64_t item);

reactive::ReactiveKey selection_binding(
    NodeId tree, std::function<std::optional<std::uint64_t>()> selected,
    std::function<std::vector<std::uint64_t>(std::uint64_t)> positions);
reactive::ReactiveKey items_watch(NodeId tree, std::shared_ptr<TreeShared> shared,
                                  std::function<std::vector<std::string>()> item_keys);
// Expands the item's ancestors (nearest first) and writes its row position into `scroll_target`.
reactive::ReactiveKey reveal_watch(NodeId tree, std::shared_ptr<TreeShared> shared,
                                   std::function<std::optional<std::string>()> reveal_key,
                                   std::function<void(std::uint64_t, bool)> expand,
                                   std::function<std::vector<std::uint64_t>()> visible_rows,
                                   reactive::Signal<std::optional<std::uint64_t>> scroll_target);
// Expands the item's ancestors from the outermost in, then selects it.
reactive::ReactiveKey select_watch(NodeId tree, std::shared_ptr<TreeShared> shared,
                                   std::function<std::optional<std::string>()> select_key);
// Expands what the new set adds and collapses what it drops, against the tree's current set.
reactive::ReactiveKey expanded_watch(NodeId tree, std::shared_ptr<TreeShared> shared,
                                     std::function<std::vector<std::uint64_t>()> expanded);

// One per tree row: when the row is rebound to another (item, depth), rebuilds its content, writes
// the depth and, when the tree has an id function (`id_of` not empty), gives the row node the
// item's id.
reactive::ReactiveKey row_watch(NodeId row,
                                std::function<std::pair<std::uint64_t, std::uint16_t>()> source,
                                std::function<void(std::uint64_t)> build_item,
                                reactive::Signal<double> depth,
                                std::function<std::optional<std::string>(std::uint64_t)> id_of);

}  // namespace lumo::core::tree_piece
