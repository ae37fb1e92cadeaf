#pragma once
// An exclusive-borrow cell for per-thread state: a second borrow while one is held is a programming
// error (a re-entry), not a wait, and stops the program with "already borrowed" (or "already
// mutably borrowed" for a shared borrow of a cell held exclusively).

#include <cstdint>
#include <optional>
#include <utility>

#include "lumo/base/panic.hpp"

namespace lumo::core {

template <class T>
class BorrowCell {
 public:
  BorrowCell() = default;
  explicit BorrowCell(T value) : value_(std::move(value)) {}
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;

  // Exclusive borrow; released when the guard goes out of scope (also while unwinding).
  class Mut {
   public:
    explicit Mut(BorrowCell& cell) : cell_(&cell) { cell.state_ = -1; }
    Mut(Mut&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Mut& operator=(Mut&&) = delete;
    ~Mut() {
      if (cell_ != nullptr) cell_->state_ = 0;
    }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    BorrowCell* cell_;
  };

  // Shared borrow: several may be held at once, none together with an exclusive one.
  class Ref {
   public:
    explicit Ref(BorrowCell& cell) : cell_(&cell) { ++cell.state_; }
    Ref(Ref&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Ref& operator=(Ref&&) = delete;
    ~Ref() {
      if (cell_ != nullptr) --cell_->state_;
    }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }

   private:
    BorrowCell* cell_;
  };

  [[nodiscard]] Mut borrow_mut() {
    if (state_ != 0) panic("already borrowed");
    return Mut(*this);
  }
  [[nodiscard]] Ref borrow() {
    if (state_ < 0) panic("already mutably borrowed");
    return Ref(*this);
  }
  [[nodiscard]] std::optional<Mut> try_borrow_mut() {
    if (state_ != 0) return std::nullopt;
    return std::optional<Mut>(std::in_place, *this);
  }
  [[nodiscard]] bool is_borrowed() const { return state_ != 0; }
  [[nodiscard]] bool is_borrowed_mut() const { return state_ < 0; }

 private:
  T value_{};
  std::int32_t state_ = 0;  // 0 free, > 0 shared borrows, -1 exclusive
};

}  // namespace lumo::core
