#pragma once
// Keyed inline rows: one child per item, laid out by the parent's own layout.
//
//   Column(std::tuple{ForEach<std::string>([=] { return symbols.get(); },
//                                          [](const std::string& s) { return s; },
//                                          [](RowItem<std::string> row) { return watch_row(row);
//                                          })})
//
// When the items change, rows whose key is still there are kept (moved, and given their new item
// and key), new keys get new rows, rows of vanished keys are disposed of and removed, and the
// children are put in the new order with one set_children call (no widget moves: the next layout
// places the rows). Kept rows are never rebuilt. Rows are found by key through a
// map, so a reconcile costs time linear in the row count.

#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "lumo/core/bindings.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/lists/list.hpp"

namespace lumo::pieces {

template <class T, class K = std::string>
class ForEach {
 public:
  using Row = RowItem<T, K>;

  ForEach(SharedFn<std::vector<T>()> source, SharedFn<K(const T&)> key,
          SharedFn<PiecePtr(Row)> view)
      : source_(std::move(source)), key_(std::move(key)), view_(std::move(view)) {}

  NodeId build(NodeId parent) && {
    core::LayoutHints hints;
    hints.flatten = true;
    NodeId node = mount_child(parent, "lumo.layout", {}, std::make_shared<SlotLayout>(), hints);
    auto ctx = std::make_shared<Context>();
    ctx->state = std::make_shared<ListState<T, K>>(std::move(source_), std::move(key_));
    ctx->node = node;
    ctx->owner = reactive::Runtime::current_owner();
    ctx->view = std::move(view_);
    std::vector<std::uint64_t> keys =
        reactive::untrack([&] { return ctx->state->refresh_items(); });
    ctx->reconcile(keys);
    core::watch([ctx] { return ctx->state->refresh_items(); },
                [ctx](const std::vector<std::uint64_t>& now) { ctx->reconcile(now); });
    return node;
  }

 private:
  struct Entry {
    Row row;
    reactive::OwnerKey owner;
    NodeId node;
    std::uint64_t key = 0;
  };
  struct Context {
    std::shared_ptr<ListState<T, K>> state;
    NodeId node;
    reactive::OwnerKey owner;
    SharedFn<PiecePtr(Row)> view;
    core::BorrowCell<std::vector<Entry>> entries;

    // The node that the row's build appended under the ForEach node. A decorated piece answers
    // its own node, which may sit inside a wrapper (a context menu's anchor): the row is the
    // wrapper, so that is what is ordered and removed.
    [[nodiscard]] NodeId top_node(NodeId built) const {
      NodeId at = built;
      while (std::optional<NodeId> up = core::tree::parent_of(at)) {
        if (*up == node) return at;
        at = *up;
      }
      return built;
    }

    void reconcile(const std::vector<std::uint64_t>& keys) {
      if (!core::tree::contains(node)) return;
      std::vector<Entry> old = std::exchange(*entries.borrow_mut(), {});
      // Old rows by key, each key's rows in their old order: a new key takes the first of them.
      std::unordered_map<std::uint64_t, std::deque<std::size_t>> by_key;
      for (std::size_t j = 0; j < old.size(); ++j) by_key[old[j].key].push_back(j);
      std::vector<bool> taken(old.size(), false);
      std::vector<Entry> fresh;
      fresh.reserve(keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (auto it = by_key.find(keys[i]); it != by_key.end() && !it->second.empty()) {
          const std::size_t j = it->second.front();
          it->second.pop_front();
          taken[j] = true;
          Entry kept = std::move(old[j]);
          state->rebind_row(kept.row, i);
          fresh.push_back(std::move(kept));
          continue;
        }
        reactive::OwnerKey row_owner =
            reactive::with_owner(owner, [] { return reactive::Owner::create(); });
        std::optional<Row> row =
            reactive::with_owner(row_owner, [&] { return state->row_signals(i); });
        if (!row) {
          reactive::Owner::dispose(row_owner);
          continue;
        }
        reactive::OwnerKey content =
            reactive::with_owner(row_owner, [] { return reactive::Owner::create(); });
        NodeId built = reactive::with_owner(content, [&] { return build_boxed(view(*row), node); });
        fresh.push_back(Entry{*row, row_owner, top_node(built), keys[i]});
      }
      for (std::size_t j = 0; j < old.size(); ++j) {
        if (taken[j]) continue;
        reactive::Owner::dispose(old[j].owner);
        core::tree::remove(old[j].node);
      }
      std::vector<NodeId> order;
      order.reserve(fresh.size());
      for (const Entry& e : fresh) order.push_back(e.node);
      core::tree::set_children(node, std::move(order));
      core::run_pending_flush();
      *entries.borrow_mut() = std::move(fresh);
    }
  };

  SharedFn<std::vector<T>()> source_;
  SharedFn<K(const T&)> key_;
  SharedFn<PiecePtr(Row)> view_;
};

}  // namespace lumo::pieces
