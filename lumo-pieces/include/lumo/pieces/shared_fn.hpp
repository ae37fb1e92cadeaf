#pragma once
// SharedFn: a function object shared by reference count. Copies share the one function object (one
// count increment); the captures are destroyed when the last holder lets go. One allocation per
// callable: the control block and the function object live in one block.
//
//   SharedFn<bool()> visible = [on] { return on.get(); };
//   SharedFn<bool()> copy = visible;   // the same function object
//   visible();                          // any number of calls

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace lumo::pieces {

template <class Sig>
class SharedFn;

template <class R, class... A>
class SharedFn<R(A...)> {
  struct Base {
    virtual ~Base() = default;
    virtual R call(A... args) const = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F fn) : f(std::move(fn)) {}
    R call(A... args) const override { return std::invoke(f, std::forward<A>(args)...); }
    mutable F f;
  };

 public:
  SharedFn() = default;
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, SharedFn> &&
             std::is_invocable_r_v<R, std::remove_cvref_t<F>&, A...>)
  SharedFn(F&& f)  // NOLINT: implicit, so that setters take lambdas
      : fn_(std::make_shared<const Impl<std::remove_cvref_t<F>>>(std::forward<F>(f))) {}

  R operator()(A... args) const { return fn_->call(std::forward<A>(args)...); }
  [[nodiscard]] explicit operator bool() const { return fn_ != nullptr; }
  [[nodiscard]] long use_count() const { return fn_.use_count(); }
  [[nodiscard]] bool same_function(const SharedFn& other) const { return fn_ == other.fn_; }

 private:
  std::shared_ptr<const Base> fn_;
};

}  // namespace lumo::pieces
