// Signal creation, the tracked look-up of a value cell and the one write path.

#include "lumo/reactive/signal.hpp"

#include <format>

#include "lumo/base/panic.hpp"
#include "runtime_internal.hpp"

namespace lumo::reactive::detail {

ReactiveKey create_signal(OwnerKey owner, CellRef cell, const std::source_location& loc) {
  Access rt;
  ReactiveKey key = rt->create_node(NodeKind::Signal, owner, loc);
  rt->live_node(key).cell = std::move(cell);
  return key;
}

CellRef value_cell(ReactiveKey key) {
  Access rt;
  rt->track(key);
  if (const Node* n = rt->nodes.get(key)) return n->cell;
  return {};
}

void track(ReactiveKey key) {
  Access rt;
  rt->track(key);
}

void disposed_read(const std::source_location& created, const std::source_location& /*caller*/) {
  panic(
      std::format("lumo-reactive: read of disposed Signal created at {} (use try_with in closures "
                  "that can outlive their scope)",
                  format_location(created)));
}

namespace {

// Holds a cell for writing for the length of an edit.
class WriteBorrow {
 public:
  explicit WriteBorrow(ValueCell& cell) : cell_(cell) { cell.borrow = -1; }
  ~WriteBorrow() { cell_.borrow = 0; }
  WriteBorrow(const WriteBorrow&) = delete;
  WriteBorrow& operator=(const WriteBorrow&) = delete;

 private:
  ValueCell& cell_;
};

}  // namespace

void write(ReactiveKey key, TypeTag type, EditRef edit) {
  std::shared_ptr<const FlushScheduler> scheduler;
  {
    Access rt;
    Node* n = rt->nodes.get(key);
    if (n == nullptr || !n->cell) return;  // disposed or reused slot: the new value is dropped
    // The node keeps the cell alive: nothing below can reach the runtime to dispose it.
    ValueCell& cell = *n->cell.get();
    if (cell.borrow != 0) {
      panic(
          "lumo-reactive: wrote to a Signal while a with()/try_with() read of it is still in "
          "flight — "
          "the write would be lost. Finish the read closure first (copy the value out with get()) "
          "and "
          "write after it returns.");
    }
    bool changed = false;
    if (cell.type() == type) {
      WriteBorrow borrow(cell);
      changed = edit.call(edit.object, cell);
    }
    if (!changed) return;
    n->change_stamp = rt->clock++;
    rt->mark_subscribers(key, NodeState::Dirty);
    if (rt->batch_depth == 0 && !rt->draining && !rt->flush_scheduled) {
      rt->flush_scheduled = true;
      scheduler = rt->scheduler;
    }
  }
  if (scheduler) (*scheduler)();
}

}  // namespace lumo::reactive::detail
