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
// children are put in the new order with one set_children call. Kept rows are never rebuilt.

#include <memory>
#include <optional>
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

    void reconcile(const std::vector<std::uint64_t>& keys) {
      if (!core::tree::contains(node)) return;
      std::vector<Entry> old = std::exchange(*entries.borrow_mut(), {});
      std::vector<Entry> fresh;
      fresh.reserve(keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) {
        auto it = std::ranges::find(old, keys[i], &Entry::key);
        if (it != old.end()) {
          Entry kept = std::move(*it);
          old.erase(it);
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
        fresh.push_back(Entry{*row, row_owner, built, keys[i]});
      }
      for (Entry& gone : old) {
        reactive::Owner::dispose(gone.owner);
        core::tree::remove(gone.node);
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
