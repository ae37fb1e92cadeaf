#pragma once
// The type-erased core under the typed signal, context and scope templates. Templates stay thin:
// they box values, check type tags and call into these functions, which do all the bookkeeping in
// one place.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <utility>

#include "lumo/reactive/keys.hpp"
#include "lumo/reactive/located_panic.hpp"

namespace lumo::reactive::detail {

// Type identity: the address of a per-type inline variable, unique in the program.
using TypeTag = const void*;
template <class T>
inline constexpr char kTypeTagAnchor = 0;
template <class T>
constexpr TypeTag type_tag() {
  return &kTypeTagAnchor<T>;
}

class ValueCell;

// What a cell needs to know about its value's type: the identity and how to destroy the cell.
struct CellType {
  TypeTag tag;
  void (*destroy)(ValueCell* cell);
};

// The shared cell of a signal's value: the type descriptor, a non-atomic reference count (the cell
// never leaves its thread), a borrow state (0 free, n > 0 while n reads are in flight, -1 while a
// write holds it) and, in the typed cell, the value.
class ValueCell {
 public:
  explicit ValueCell(const CellType& type) : type_(&type) {}
  ValueCell(const ValueCell&) = delete;
  ValueCell& operator=(const ValueCell&) = delete;

  [[nodiscard]] TypeTag type() const { return type_->tag; }
  void destroy() { type_->destroy(this); }

  std::uint32_t refs = 1;
  std::int32_t borrow = 0;

 protected:
  ~ValueCell() = default;

 private:
  const CellType* type_;
};

template <class T>
class TypedCell final : public ValueCell {
 public:
  explicit TypedCell(T&& v) : ValueCell(kType), value(std::move(v)) {}
  T value;

 private:
  static void destroy_cell(ValueCell* cell) { delete static_cast<TypedCell*>(cell); }
  static constexpr CellType kType{type_tag<T>(), &destroy_cell};
};

// A counted reference to a ValueCell.
class CellRef {
 public:
  CellRef() = default;
  // Takes over a reference the caller owns (a fresh cell has one).
  static CellRef adopt(ValueCell* cell) {
    CellRef r;
    r.cell_ = cell;
    return r;
  }
  CellRef(const CellRef& o) : cell_(o.cell_) {
    if (cell_) ++cell_->refs;
  }
  CellRef(CellRef&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
  CellRef& operator=(CellRef o) noexcept {
    std::swap(cell_, o.cell_);
    return *this;
  }
  ~CellRef() {
    if (cell_ && --cell_->refs == 0) cell_->destroy();
  }
  [[nodiscard]] ValueCell* get() const { return cell_; }
  ValueCell* operator->() const { return cell_; }
  explicit operator bool() const { return cell_ != nullptr; }
  // A new reference to a cell that someone else keeps alive.
  static CellRef share(ValueCell* cell) {
    ++cell->refs;
    return adopt(cell);
  }

 private:
  ValueCell* cell_ = nullptr;
};

[[noreturn]] void borrow_conflict(const std::source_location& caller);

// A read borrow of a cell for the length of a scope.
class ReadBorrow {
 public:
  ReadBorrow(ValueCell& cell, const std::source_location& caller) : cell_(cell) {
    if (cell.borrow < 0) borrow_conflict(caller);
    ++cell.borrow;
  }
  ~ReadBorrow() { --cell_.borrow; }
  ReadBorrow(const ReadBorrow&) = delete;
  ReadBorrow& operator=(const ReadBorrow&) = delete;

 private:
  ValueCell& cell_;
};

// What a Signal handle carries: the node's key, the number of the runtime that created it, the
// signal's serial and the location of the code that created it.
//
// The serial is unique in the process: no two signals ever get the same one, on any thread, so it
// names one signal of one runtime with one value type in a single word. Handles made from a bare
// key (the public constructor) carry kNoSerial and never take the repeated-read shortcut.
inline constexpr std::uint64_t kNoSerial = ~std::uint64_t{0};
struct Handle {
  ReactiveKey key;
  std::uint32_t runtime = 0;
  std::uint64_t serial = kNoSerial;
  std::source_location location;
};

// The calling thread's last tracked read: the signal's serial and its cell. It stays valid only
// until the runtime's next bookkeeping step (every exclusive access clears it), so while it is
// valid nothing has changed since that read: the same observer is on top of the stack and already
// has the node among its sources, and the node and its cell still live. A repeated read of the
// same signal (a body that reads one value many times) then takes the cell from here instead of
// reaching the runtime: one comparison of the serial, which also settles the runtime and the
// value's type. A write to the cell, a disposal or a push or pop of the observer stack all take the
// access first, so none of them can leave a stale entry behind.
struct LastRead {
  std::uint64_t serial = 0;  // 0 (never issued): no entry
  ValueCell* cell = nullptr;
};
[[gnu::tls_model("initial-exec")]] inline thread_local LastRead t_last_read;

// Records a tracked read through `h` (see LastRead).
inline void remember_read(const Handle& h, ValueCell* cell) {
  t_last_read = {h.serial != kNoSerial ? h.serial : 0, cell};
}

// Whether `h` names the thread's last tracked read and nothing changed since.
[[nodiscard]] inline bool is_last_read(const Handle& h) {
  return t_last_read.serial == h.serial;
}
// The cell of the last read, after is_last_read said yes.
template <class T>
[[nodiscard]] inline TypedCell<T>& last_read_cell() {
  return *static_cast<TypedCell<T>*>(t_last_read.cell);
}

// A non-owning reference to an edit of a cell's value: returns whether the value changed.
struct EditRef {
  void* object;
  bool (*call)(void* object, ValueCell& cell);
};

// "file:line:column".
[[nodiscard]] std::string format_location(const std::source_location& loc);

// Signals. A handle used on another thread's runtime panics with a text that says so, at `caller`
// when it is known. Runtime 0 names nothing (a default handle): reads find no value and writes do
// nothing.
//
// Creates the node and fills in the handle's key, runtime and serial.
void create_signal(OwnerKey owner, CellRef cell, Handle& handle);
// A new reference to the node's cell, after recording the read for the observer on top of the
// stack.
[[nodiscard]] CellRef value_cell(const Handle& h, const std::source_location* caller);
// A tracked look-up of the node's cell without taking a reference, for a read that copies a
// trivially copyable value at once (no code can run between the look-up and the copy). The cell
// holds a value of `type`: a node that is gone or holds another type fails as a read of a disposed
// signal, and a cell held by a write fails with the borrow conflict.
[[nodiscard]] const ValueCell& read_cell(const Handle& h, TypeTag type,
                                         std::source_location caller);
// The whole write path: liveness, in-flight guard, type check, edit, stamp, marking, flush request
// (the scheduler is called after the runtime is released).
void write(const Handle& h, TypeTag type, EditRef edit, std::source_location caller);
[[noreturn]] void disposed_read(const std::source_location& created,
                                const std::source_location& caller);
void track(const Handle& h);

// Effects. The body is stored in the same heap block as the effect's run bookkeeping, right behind
// it, so a run reaches one block for both; BodyOps is what the runtime knows of the body's type.
struct BodyOps {
  std::size_t size;
  std::size_t align;
  void (*move_to)(void* from, void* to);  // move-constructs the body at `to`
  void (*run)(void* body);
  void (*destroy)(void* body) noexcept;
};
template <class F>
inline constexpr BodyOps kBodyOps{
    sizeof(F),
    alignof(F),
    [](void* from, void* to) { ::new (to) F(std::move(*static_cast<F*>(from))); },
    [](void* body) { (*static_cast<F*>(body))(); },
    [](void* body) noexcept { static_cast<F*>(body)->~F(); },
};
// Creates an effect under the current owner with the body moved out of `body` (of the type `ops`
// describes) and runs it once.
ReactiveKey create_effect(const BodyOps& ops, void* body, std::uint8_t priority,
                          const std::source_location& location);

// Observer stack and owner slot, for the scope templates.
void push_observer(ReactiveKey key);
void pop_observer();
// Unwind form: pops unless the runtime is held or gone (the later reset clears the stack then).
void pop_observer_unwinding() noexcept;
void set_current_owner_unwinding(OwnerKey owner) noexcept;
// Panics for an owner key of another thread, at `where`.
[[nodiscard]] OwnerKey exchange_current_owner(OwnerKey owner, const std::source_location& where);

// Batches.
void enter_batch();
void leave_batch_unwinding() noexcept;
// Leaves a batch and drains when it was the outermost one and work is pending.
void leave_batch();

// Contexts: the box a context value lives in.
class ContextBox {
 public:
  explicit ContextBox(TypeTag type) : type_(type) {}
  virtual ~ContextBox() = default;
  [[nodiscard]] TypeTag type() const { return type_; }

 private:
  TypeTag type_;
};
template <class T>
class TypedContext final : public ContextBox {
 public:
  explicit TypedContext(T&& v) : ContextBox(type_tag<T>()), value(std::move(v)) {}
  T value;
};

void provide_context(OwnerKey owner, std::unique_ptr<ContextBox> box);
// Runs `copy(box, out)` on the nearest context value of `type` (under the runtime's hold); false
// when none.
bool use_context(OwnerKey owner, TypeTag type, void (*copy)(const ContextBox&, void*), void* out);

}  // namespace lumo::reactive::detail
