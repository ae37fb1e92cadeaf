#pragma once
// An optional value kept in a heap block of its own: one pointer wide, and empty without a block.
//
// For the fields of a mark record that most marks leave unset (range ends, groups, value labels,
// gradients, captions, identifiers): a chart of 100 000 marks holds 100 000 records, and each
// std::optional of a channel kept in place would add 88 bytes to every one of them, set or not.
// The interface is std::optional's, so that code reads and writes these fields as optionals;
// copies copy the value, moves hand the block over.

#include <concepts>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace lumo::charts {

template <class T>
class BoxedOptional {
 public:
  using value_type = T;

  BoxedOptional() = default;
  BoxedOptional(std::nullopt_t) {}  // NOLINT(google-explicit-constructor)
  template <class U = T>
    requires(!std::same_as<std::remove_cvref_t<U>, BoxedOptional> &&
             !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
             std::constructible_from<T, U &&>)
  BoxedOptional(U&& value)  // NOLINT(google-explicit-constructor)
      : box_(std::make_unique<T>(std::forward<U>(value))) {}
  BoxedOptional(const std::optional<T>& o) {  // NOLINT(google-explicit-constructor)
    if (o) box_ = std::make_unique<T>(*o);
  }
  BoxedOptional(std::optional<T>&& o) {  // NOLINT(google-explicit-constructor)
    if (o) box_ = std::make_unique<T>(std::move(*o));
  }
  BoxedOptional(const BoxedOptional& o) : box_(o.box_ ? std::make_unique<T>(*o.box_) : nullptr) {}
  BoxedOptional(BoxedOptional&&) noexcept = default;
  BoxedOptional& operator=(const BoxedOptional& o) {
    if (this != &o) assign(o.box_.get());
    return *this;
  }
  BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
  BoxedOptional& operator=(std::nullopt_t) {
    box_.reset();
    return *this;
  }
  template <class U = T>
    requires(!std::same_as<std::remove_cvref_t<U>, BoxedOptional> &&
             !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
             std::constructible_from<T, U &&>)
  BoxedOptional& operator=(U&& value) {
    if (box_) {
      *box_ = T(std::forward<U>(value));
    } else {
      box_ = std::make_unique<T>(std::forward<U>(value));
    }
    return *this;
  }
  BoxedOptional& operator=(const std::optional<T>& o) {
    assign(o ? &*o : nullptr);
    return *this;
  }
  BoxedOptional& operator=(std::optional<T>&& o) {
    if (!o) {
      box_.reset();
    } else if (box_) {
      *box_ = std::move(*o);
    } else {
      box_ = std::make_unique<T>(std::move(*o));
    }
    return *this;
  }

  [[nodiscard]] bool has_value() const { return box_ != nullptr; }
  explicit operator bool() const { return box_ != nullptr; }
  [[nodiscard]] T& operator*() { return *box_; }
  [[nodiscard]] const T& operator*() const { return *box_; }
  [[nodiscard]] T* operator->() { return box_.get(); }
  [[nodiscard]] const T* operator->() const { return box_.get(); }
  template <class U>
  [[nodiscard]] T value_or(U&& fallback) const {
    return box_ ? *box_ : static_cast<T>(std::forward<U>(fallback));
  }
  void reset() { box_.reset(); }
  template <class... Args>
  T& emplace(Args&&... args) {
    box_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *box_;
  }
  // A std::optional holding a copy of the value, for code written against std::optional.
  operator std::optional<T>() const {  // NOLINT(google-explicit-constructor)
    return box_ ? std::optional<T>(*box_) : std::nullopt;
  }

  friend bool operator==(const BoxedOptional& a, const BoxedOptional& b)
    requires std::equality_comparable<T>
  {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
  }
  friend bool operator==(const BoxedOptional& a, const std::optional<T>& b)
    requires std::equality_comparable<T>
  {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
  }
  friend bool operator==(const BoxedOptional& a, std::nullopt_t) { return !a; }
  template <class U>
    requires(!std::same_as<U, BoxedOptional> && !std::same_as<U, std::nullopt_t> &&
             !std::same_as<U, std::optional<T>> &&
             requires(const T& t, const U& u) {
               { t == u } -> std::convertible_to<bool>;
             })
  friend bool operator==(const BoxedOptional& a, const U& value) {
    return a && *a == value;
  }

 private:
  void assign(const T* from) {
    if (from == nullptr) {
      box_.reset();
    } else if (box_) {
      *box_ = *from;
    } else {
      box_ = std::make_unique<T>(*from);
    }
  }

  std::unique_ptr<T> box_;
};

// A container kept in a heap block of its own: one pointer wide, and without a block while empty.
//
// For the lists of a mark record that most marks leave empty (dash patterns, extra fields). It
// reads as a const C (a conversion, and the common read members); it is written whole, by
// assignment, so that an empty container never holds a block. Copies copy the container, moves
// hand the block over.
template <class C>
class BoxedContainer {
 public:
  using value_type = typename C::value_type;
  using const_iterator = typename C::const_iterator;

  BoxedContainer() = default;
  BoxedContainer(C value) { assign(std::move(value)); }  // NOLINT(google-explicit-constructor)
  BoxedContainer(std::initializer_list<value_type> values) { assign(C(values)); }
  BoxedContainer(const BoxedContainer& o) : box_(o.box_ ? std::make_unique<C>(*o.box_) : nullptr) {}
  BoxedContainer(BoxedContainer&&) noexcept = default;
  BoxedContainer& operator=(const BoxedContainer& o) {
    if (this != &o) box_ = o.box_ ? std::make_unique<C>(*o.box_) : nullptr;
    return *this;
  }
  BoxedContainer& operator=(BoxedContainer&&) noexcept = default;
  BoxedContainer& operator=(C value) {
    assign(std::move(value));
    return *this;
  }
  BoxedContainer& operator=(std::initializer_list<value_type> values) {
    assign(C(values));
    return *this;
  }

  // The container; a shared empty one while there is no block.
  [[nodiscard]] const C& get() const { return box_ ? *box_ : empty_container(); }
  operator const C&() const { return get(); }  // NOLINT(google-explicit-constructor)
  [[nodiscard]] bool empty() const { return !box_; }
  [[nodiscard]] std::size_t size() const { return box_ ? box_->size() : 0; }
  [[nodiscard]] const_iterator begin() const { return get().begin(); }
  [[nodiscard]] const_iterator end() const { return get().end(); }
  template <class K>
  [[nodiscard]] auto find(const K& key) const {
    return get().find(key);
  }
  void clear() { box_.reset(); }

  friend bool operator==(const BoxedContainer& a, const BoxedContainer& b) {
    return a.get() == b.get();
  }
  friend bool operator==(const BoxedContainer& a, const C& b) { return a.get() == b; }

 private:
  static const C& empty_container() {
    static const C kEmpty;
    return kEmpty;
  }
  void assign(C value) {
    if (value.empty()) {
      box_.reset();
    } else if (box_) {
      *box_ = std::move(value);
    } else {
      box_ = std::make_unique<C>(std::move(value));
    }
  }

  std::unique_ptr<C> box_;  // never an empty container
};

}  // namespace lumo::charts
