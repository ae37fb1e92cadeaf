// Signal creation, the tracked look-up of a value cell and the one write path.

#include "lumo/reactive/signal.hpp"

#include <exception>
#include <format>

#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"
#include "runtime_internal.hpp"

namespace lumo::reactive {

void panic_at(std::string message, const std::source_location& where) {
  throw LocatedPanic(std::move(message), where);
}

namespace detail {
namespace {

// A handle made by another thread's runtime: its key would name this thread's node in that slot.
[[noreturn]] void foreign_handle(const std::source_location& created,
                                 const std::source_location& where) {
  panic_at(lumo::format("lumo-reactive: a Signal created on another thread was used on this thread "
                        "(signals belong to the thread that created them); it was created at {}",
                        format_location(created)),
           where);
}

// The node a handle names on this runtime, or null (gone, reused slot, default handle). Panics for
// a handle of another runtime.
Node* handle_node(RuntimeState& rt, const Handle& h, const std::source_location& where) {
  if (h.runtime != rt.id) [[unlikely]] {
    if (h.runtime == 0) return nullptr;
    foreign_handle(h.location, where);
  }
  return rt.nodes.get(h.key);
}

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

void create_signal(OwnerKey owner, CellRef cell, Handle& handle) {
  Access rt;
  ReactiveKey key = rt->create_node(NodeKind::Signal, owner, handle.location);
  rt->live_node(key).cell = std::move(cell);
  handle.key = key;
  handle.runtime = rt->id;
  handle.serial = rt->next_serial();
}

CellRef value_cell(const Handle& h, const std::source_location* caller) {
  Access rt;
  const Node* n = handle_node(*rt, h, caller ? *caller : h.location);
  rt->track(h.key);
  if (n == nullptr || !n->cell) return {};
  remember_read(h, n->cell.get());
  return n->cell;
}

namespace {

// The read with every check in order and its panics, for whatever the fast path below leaves to it.
[[gnu::noinline]] const ValueCell& read_cell_checked(const Handle& h, TypeTag type,
                                                     std::source_location caller) {
  Access rt;
  const Node* n = handle_node(*rt, h, caller);
  if (n == nullptr) [[unlikely]]
    disposed_read(h.location, caller);
  rt->track(h.key);
  ValueCell* cell = n->cell.get();
  if (cell == nullptr || cell->type() != type) [[unlikely]]
    disposed_read(h.location, caller);
  if (cell->borrow < 0) [[unlikely]]
    borrow_conflict(caller);
  remember_read(h, cell);
  return *cell;
}

// The end of a fast read whose source is not where the observer's last run had it.
[[gnu::noinline]] const ValueCell& read_cell_relinked(RuntimeState& rt, const Handle& h,
                                                      ValueCell& cell) {
  rt.track_slow(h.key, rt.observer_key, *rt.observer_fx);
  remember_read(h, &cell);
  return cell;
}

}  // namespace

// The common read (a live signal of this runtime, free for reading, read again in the order of the
// observer's last run) makes no call and takes no hold: it runs no code of anyone else's, so
// nothing can reach the runtime between its look-up and its return. Anything else goes to the
// checked read, which starts over; the fast path changes nothing before it gives up.
const ValueCell& read_cell(const Handle& h, TypeTag type, std::source_location caller) {
  RuntimeState* rt = t_runtime;
  if (rt == nullptr || rt->held || h.runtime != rt->id) [[unlikely]]
    return read_cell_checked(h, type, caller);
  Node* n = rt->nodes.get(h.key);
  if (n == nullptr) [[unlikely]]
    return read_cell_checked(h, type, caller);
  ValueCell* cell = n->cell.get();
  if (cell == nullptr || cell->borrow < 0 || cell->type() != type) [[unlikely]]
    return read_cell_checked(h, type, caller);
  if (!rt->track_in_order(h.key)) [[unlikely]]
    return read_cell_relinked(*rt, h, *cell);
  remember_read(h, cell);
  return *cell;
}

void track(const Handle& h) {
  Access rt;
  if (h.runtime != rt->id && h.runtime != 0) foreign_handle(h.location, h.location);
  rt->track(h.key);
}

void disposed_read(const std::source_location& created, const std::source_location& caller) {
  panic_at(
      lumo::format("lumo-reactive: read of disposed Signal created at {} (use try_with in closures "
                   "that can outlive their scope)",
                   format_location(created)),
      caller);
}

void borrow_conflict(const std::source_location& caller) {
  panic_at("lumo-reactive: a Signal's value was read while a write to it is in progress", caller);
}

namespace {

[[noreturn, gnu::noinline, gnu::cold]] void write_in_flight(std::source_location caller) {
  panic_at(
      "lumo-reactive: wrote to a Signal while a with()/try_with() read of it is still in flight — "
      "the write would be lost. Finish the read closure first (copy the value out with get()) and "
      "write after it returns.",
      caller);
}

// Calls the flush scheduler, for the write that asked for the flush: takes a reference to it with
// the runtime held and calls it after the runtime is released.
[[gnu::noinline]] void call_flush_scheduler() {
  std::shared_ptr<const FlushScheduler> scheduler;
  {
    Access rt;
    scheduler = rt->scheduler;
  }
  if (scheduler) (*scheduler)();
}

}  // namespace

namespace {

// Stamps a changed signal, marks what read it and asks for a flush when nothing will drain
// otherwise; true when the flush scheduler is to be called (after the runtime is released).
[[gnu::always_inline]] inline bool announce_change(RuntimeState& rt, Node& n) {
  n.change_stamp = rt.clock++;
  if (!n.subscribers.empty()) rt.mark_subscribers(n, NodeState::Dirty);
  if (rt.batch_depth == 0 && !rt.draining && !rt.flush_scheduled) {
    rt.flush_scheduled = true;
    return rt.scheduler != nullptr;
  }
  return false;
}

// The write with every check in order, for whatever the fast path below leaves to it.
[[gnu::noinline]] void write_checked(const Handle& h, TypeTag type, EditRef edit,
                                     std::source_location caller) {
  bool flush = false;
  std::exception_ptr failure;
  {
    Access rt;
    Node* n = handle_node(*rt, h, caller);
    if (n == nullptr || !n->cell) return;  // disposed or reused slot: the new value is dropped
    // The node keeps the cell alive: nothing below can reach the runtime to dispose it.
    ValueCell& cell = *n->cell.get();
    if (cell.borrow != 0) [[unlikely]]
      write_in_flight(caller);
    if (cell.type() != type) return;  // another type: no change
    bool changed;
    {
      WriteBorrow borrow(cell);
      try {
        changed = edit.call(edit.object, cell);
      } catch (...) {
        // An edit that throws may have changed the value part way (an update that appended one
        // element of two): the subscribers hear of it as of any change, then the caller gets the
        // failure.
        failure = std::current_exception();
        changed = true;
      }
    }
    if (!changed) return;
    flush = announce_change(*rt, *n);
  }
  if (flush) call_flush_scheduler();
  if (failure) std::rethrow_exception(failure);
}

// The marking of the fast write's change, with the runtime held: ends the hold (also when the
// marking fails, out of memory) and calls the flush scheduler when asked.
[[gnu::always_inline]] inline void announce_and_release(RuntimeState& rt, Node& n) {
  bool flush;
  try {
    flush = announce_change(rt, n);
  } catch (...) {
    release(rt);
    throw;
  }
  release(rt);
  if (flush) [[unlikely]]
    call_flush_scheduler();
}

// An edit that threw, called in its catch handler with the runtime held: the edit may have changed
// the value part way (an update that appended one element of two), so the subscribers hear of it as
// of any change; the caller then rethrows. Kept out of line, away from the common write.
[[gnu::noinline, gnu::cold]] void announce_failed_edit(RuntimeState& rt, Node& n) {
  announce_and_release(rt, n);
}

}  // namespace

// The common write (a live signal of this runtime, its cell free, the value type matching) takes
// the runtime only for the edit and the marking, without the checked path's bookkeeping; anything
// else goes to the checked write, which starts over (the fast path changes nothing before it gives
// up).
void write(const Handle& h, TypeTag type, EditRef edit, std::source_location caller) {
  RuntimeState* rt = t_runtime;
  if (rt == nullptr || rt->held || h.runtime != rt->id) [[unlikely]]
    return write_checked(h, type, edit, caller);
  Node* n = rt->nodes.get(h.key);
  if (n == nullptr) [[unlikely]]
    return write_checked(h, type, edit, caller);
  // The node keeps the cell alive: nothing below can reach the runtime to dispose it.
  ValueCell* cell = n->cell.get();
  if (cell == nullptr || cell->borrow != 0 || cell->type() != type) [[unlikely]]
    return write_checked(h, type, edit, caller);
  rt->held = true;
  t_last_read.serial = 0;
  cell->borrow = -1;
  bool changed;
  try {
    changed = edit.call(edit.object, *cell);
  } catch (...) {
    cell->borrow = 0;
    announce_failed_edit(*rt, *n);
    throw;
  }
  cell->borrow = 0;
  if (changed) return announce_and_release(*rt, *n);
  release(*rt);
}

}  // namespace detail
}  // namespace lumo::reactive
