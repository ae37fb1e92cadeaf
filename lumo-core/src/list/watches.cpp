// Bindings and watches of lists and tree pieces.
#include "lumo/core/list/watches.hpp"

#include <algorithm>

#include "lumo/core/list/list.hpp"
#include "lumo/core/list/tree_driver.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/posters.hpp"

namespace lumo::core::list {

// Turns a key into a row position by searching row_keys: with keys 40, 7, 19, key 7 gives position
// 1. The first match wins if a key occurs twice. A key that is not among the rows clears the
// selection, just as no key does.
void apply_selected_key(NodeId list, const std::shared_ptr<ListShared>& shared,
                        std::optional<std::uint64_t> key) {
  std::optional<std::uint64_t> position;
  if (key) {
    auto it = std::ranges::find(shared->row_keys, *key);
    if (it != shared->row_keys.end()) {
      position = static_cast<std::uint64_t>(it - shared->row_keys.begin());
    }
  }
  // The exchange stands on the left of && so that the scroll request is used up even when the key
  // has no row; otherwise a later selection would inherit it.
  bool scroll = std::exchange(shared->scroll, false) && position.has_value();
  // The position is worked out now and captured by value, so a change of row_keys before the
  // posted call runs does not alter it. scroll is true only with a position, which makes the
  // dereference below valid.
  reactive::post_to_main([list, position, scroll] {
    set_items(list, position ? Keys{*position} : Keys{});
    if (scroll) set_value(list, *position);
  });
}

reactive::ReactiveKey selection_binding(NodeId list, std::function<Keys()> selection) {
  return bind(
      list, [selection = std::move(selection)] { return selection(); },
      [](NodeId node, const Keys& positions) {
        // The positions are copied into the closure because the posted call runs after this
        // reference may have ended.
        reactive::post_to_main([node, positions] { set_items(node, positions); });
      },
      AfterApply::Nothing);
}

// Applies the selected key and decides whether the list should scroll to it. The decision travels
// through shared->scroll, which apply_selected_key consumes.
reactive::ReactiveKey selected_key_binding(NodeId list, std::shared_ptr<ListShared> shared,
                                           std::function<std::optional<std::uint64_t>()> key) {
  return bind(
      list, [key = std::move(key)] { return key(); },
      [shared](NodeId node, const std::optional<std::uint64_t>& selected) {
        // skip and reported each count for one application only. Both are reset here whatever the
        // selected key is, so neither can affect a later change.
        const bool skip = std::exchange(shared->skip, false);
        ReportedKey reported = std::exchange(shared->reported, std::monostate{});
        const auto* reported_key = std::get_if<std::uint64_t>(&reported);
        // A key the view itself reported needs no scrolling: reported 7 with selected 7 gives
        // false, reported 7 with selected 9 gives true. No selection or a set skip also gives
        // false.
        shared->scroll =
            selected && !skip && !(reported_key != nullptr && *reported_key == *selected);
        // A custom apply_selected takes over the whole update. It receives only the node and the
        // key, so shared->scroll has to be written before this call.
        if (shared->apply_selected) {
          shared->apply_selected(node, selected);
        } else {
          apply_selected_key(node, shared, selected);
        }
      },
      AfterApply::Nothing);
}

reactive::ReactiveKey items_watch(NodeId list, std::shared_ptr<ListShared> shared,
                                  std::function<std::pair<Keys, Keys>()> refresh_items) {
  return watch([refresh_items = std::move(refresh_items)] { return refresh_items(); },
               [list, shared](const std::pair<Keys, Keys>& keys) {
                 // The keys are stored before any early return, since apply_selected_key looks up
                 // positions in row_keys and must see the new order even when no reload follows.
                 shared->row_keys = keys.first;
                 shared->second_keys = keys.second;
                 std::optional<Keys> pending = std::exchange(shared->pending_order, std::nullopt);
                 // With a pending order of 2, 1, 3 and new keys 2, 1, 3, the reload, the refresh
                 // and after_reload are all skipped. Any difference, in order or in content, goes
                 // on to a full reload.
                 if (pending && *pending == keys.first) return;  // the view shows this order
                 reload_rows(list);
                 // Rows are refreshed only when no order was pending at all; a pending order that
                 // did not match gets the reload without this extra refresh.
                 if (!pending && shared->refresh) refresh_rows(list);
                 if (shared->after_reload) shared->after_reload();
               });
}

reactive::ReactiveKey scroll_request_watch(NodeId list,
                                           std::function<std::optional<std::uint64_t>()> request) {
  return watch([request = std::move(request)] { return request(); },
               [list](const std::optional<std::uint64_t>& position) {
                 // An empty request leaves the scroll position alone.
                 if (position) set_value(list, *position);
               });
}

reactive::ReactiveKey flag_watch(NodeId list, std::function<bool()> flag) {
  return watch([flag = std::move(flag)] { return flag(); },
               [list](const bool& value) { set_flag(list, value); });
}

reactive::ReactiveKey refresh_watch(NodeId list, reactive::Signal<std::uint64_t> trigger) {
  return watch_trigger(trigger, [list] { refresh_rows(list); });
}

}  // namespace lumo::core::list

namespace lumo::core::tree_piece {

// Lists the parents from the nearest up to the root, without the item itself: if 5 lies under 3
// and 3 under 1, the result for 5 is 3, 1. With a loop where 3 lies under 5 again, it stops after
// 3.
std::vector<std::uint64_t> ancestors_of(const TreeShared& shared, std::uint64_t item) {
  std::vector<std::uint64_t> out;
  std::optional<std::uint64_t> parent = shared.parent_of(item);
  // A cycle in the piece's parent map must not hang the UI thread.
  while (parent && std::ranges::find(out, *parent) == out.end() && *parent != item) {
    out.push_back(*parent);
    parent = shared.parent_of(*parent);
  }
  return out;
}

reactive::ReactiveKey selection_binding(
    NodeId tree, std::function<std::optional<std::uint64_t>()> selected,
    std::function<std::vector<std::uint64_t>(std::uint64_t)> positions) {
  return bind(
      tree, [selected = std::move(selected)] { return selected(); },
      [positions = std::move(positions)](NodeId node, const std::optional<std::uint64_t>& item) {
        // No selected item leaves the rows as they are, unlike the list binding above, where an
        // empty set of positions is still applied.
        if (!item) return;
        // positions is called here, while the closure is being built; only the call to set_items
        // waits for the main loop.
        reactive::post_to_main([node, rows = positions(*item)] { list::set_items(node, rows); });
      },
      AfterApply::Nothing);
}

reactive::ReactiveKey items_watch(NodeId tree, std::shared_ptr<TreeShared> shared,
                                  std::function<std::vector<std::string>()> item_keys) {
  return watch([item_keys = std::move(item_keys)] { return item_keys(); },
               [tree, shared](const std::vector<std::string>& keys) {
                 std::vector<std::uint64_t> hashes;
                 hashes.reserve(keys.size());
                 // Items are known to the tree only by hash. The other watches hash with the same
                 // key_hash, which is what lets a key from reveal_key or select_key match an item
                 // set here.
                 for (const std::string& key : keys) hashes.push_back(shared->key_hash(key));
                 set_items(tree, std::move(hashes));
               });
}

reactive::ReactiveKey reveal_watch(NodeId, std::shared_ptr<TreeShared> shared,
                                   std::function<std::optional<std::string>()> reveal_key,
                                   std::function<void(std::uint64_t, bool)> expand,
                                   std::function<std::vector<std::uint64_t>()> visible_rows,
                                   reactive::Signal<std::optional<std::uint64_t>> scroll_target) {
  return watch([reveal_key = std::move(reveal_key)] { return reveal_key(); },
               [shared, expand = std::move(expand), visible_rows = std::move(visible_rows),
                scroll_target](const std::optional<std::string>& key) {
                 if (!key) return;
                 std::uint64_t item = shared->key_hash(*key);
                 // The ancestors are opened before visible_rows is read, so that the list can
                 // already contain the rows this uncovers.
                 for (std::uint64_t ancestor : ancestors_of(*shared, item)) expand(ancestor, true);
                 std::vector<std::uint64_t> rows = visible_rows();
                 auto it = std::ranges::find(rows, item);
                 // An item without a visible row causes no scroll, but the ancestors opened above
                 // stay open.
                 if (it == rows.end()) return;
                 // The target is a row index, not an item: visible rows 10, 20, 30 and item 30
                 // give 2.
                 scroll_target.set(static_cast<std::uint64_t>(it - rows.begin()));
               });
}

reactive::ReactiveKey select_watch(NodeId tree, std::shared_ptr<TreeShared> shared,
                                   std::function<std::optional<std::string>()> select_key) {
  return watch([select_key = std::move(select_key)] { return select_key(); },
               [tree, shared](const std::optional<std::string>& key) {
                 if (!key) return;
                 std::uint64_t item = shared->key_hash(*key);
                 std::vector<std::uint64_t> ancestors = ancestors_of(*shared, item);
                 // ancestors_of returns the nearest parent first, so walking it backwards opens
                 // the outermost one first, and each node is expanded after the node that contains
                 // it.
                 for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
                   set_node_flag(tree, *it, ItemExpansion::Expanded);
                   // Recorded by hand so that expanded_watch, which compares against this set,
                   // knows the node is already open.
                   shared->expanded.insert(*it);
                   // The order of the tests matters: build_node runs only for lazy children, and
                   // on_expanded only when build_node returned true for this node.
                   if (shared->lazy_children && shared->build_node && shared->build_node(*it) &&
                       shared->on_expanded) {
                     shared->on_expanded(*it);
                   }
                 }
                 // The item is selected last, once the whole path to it has been expanded.
                 set_value(tree, item);
               });
}

// Sends only the differences to the tree: with 1 and 2 open and a new list of 2 and 3, it expands
// 3, collapses 1 and leaves 2 untouched.
reactive::ReactiveKey expanded_watch(NodeId tree, std::shared_ptr<TreeShared> shared,
                                     std::function<std::vector<std::uint64_t>()> expanded) {
  return watch([expanded = std::move(expanded)] { return expanded(); },
               [tree, shared](const std::vector<std::uint64_t>& items) {
                 std::unordered_set<std::uint64_t> next(items.begin(), items.end());
                 // This walks the list rather than the set to keep the source's order, so parents
                 // listed before their children are expanded first.
                 for (std::uint64_t item : items) {
                   if (!shared->expanded.contains(item))
                     set_node_flag(tree, item, ItemExpansion::Expanded);
                 }
                 for (std::uint64_t item : shared->expanded) {
                   if (!next.contains(item)) set_node_flag(tree, item, ItemExpansion::Collapsed);
                 }
                 // Replaced only after both loops, because each of them compares with the previous
                 // set.
                 shared->expanded = std::move(next);
               });
}

reactive::ReactiveKey row_watch(NodeId row,
                                std::function<std::pair<std::uint64_t, std::uint16_t>()> source,
                                std::function<void(std::uint64_t)> build_item,
                                reactive::Signal<double> depth,
                                std::function<std::optional<std::string>(std::uint64_t)> id_of) {
  return watch([source = std::move(source)] { return source(); },
               [row, build_item = std::move(build_item), depth,
                id_of = std::move(id_of)](const std::pair<std::uint64_t, std::uint16_t>& value) {
                 build_item(value.first);
                 depth.set(static_cast<double>(value.second));
                 if (!id_of) return;
                 // No id for an item leaves the row's current element id in place. The flush runs
                 // only when a new id was set.
                 if (std::optional<std::string> id = id_of(value.first)) {
                   tree::set_element_id(row, std::move(*id));
                   run_pending_flush();
                 }
               });
}

}  // namespace lumo::core::tree_piece
