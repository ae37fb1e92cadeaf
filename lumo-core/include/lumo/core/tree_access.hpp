#pragma once
// The access rule of the thread's tree, for code that calls TreeBackend operations the free
// functions of lumo/core/tree.hpp do not name.
//
//   tree::with_backend([&](TreeBackend& t) { t.set_cursor(node, cursor); });
//   Status opened = tree::with_shell([&](ShellServices& s) { return s.open_url(url); });
//
// Every form takes the thread's tree slot exclusively for the call and releases it afterwards,
// also when the call unwinds, so no event is delivered in between:
// - with_backend / with_shell: stop with "lumo: no tree installed on this thread" without a tree
//   and with the slot's "already borrowed" failure from inside a tree operation; after the call,
//   the pending flush runs (queued events, then deferred calls);
// - with_backend_raw / with_shell_raw: the same without the flush; the caller runs
//   run_pending_flush() right after;
// - try_with_backend / try_with_shell: none, and no flush, when the thread's state is gone, no tree
//   is installed or a tree operation is running; after a call, the pending flush runs;
// - try_with_backend_raw / try_with_shell_raw: as try_with_backend, without the flush.
//
// The templates only package the call: the rule itself is compiled once, in tree.cpp.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace lumo::core {

class TreeBackend;
class ShellServices;

void run_pending_flush();

namespace tree {

// Whether a tree call is running on this thread (the slot is held).
[[nodiscard]] bool is_busy();
// Whether a tree is installed and no tree call is running, so a call can be made now.
[[nodiscard]] bool is_free();
// Stops with "lumo: no tree installed on this thread" when no tree is installed.
void expect_installed();

namespace detail {

template <class T>
using Call = void (*)(void* context, T& target);

// The access rule around `call(context, tree)`; panics as with_backend says.
void call_backend(Call<TreeBackend> call, void* context);
void call_shell(Call<ShellServices> call, void* context);
// The non-panicking rule: false, and nothing called, when the tree is unavailable.
[[nodiscard]] bool try_call_backend(Call<TreeBackend> call, void* context);
[[nodiscard]] bool try_call_shell(Call<ShellServices> call, void* context);

template <class T, class G>
void invoke(void* context, T& target) {
  (*static_cast<G*>(context))(target);
}

// Runs `f` through `caller` and answers what `f` answered (by value, or the reference it gave).
template <class T, class F, class Caller>
decltype(auto) through(Caller caller, F& f) {
  using R = std::invoke_result_t<F&, T&>;
  if constexpr (std::is_void_v<R>) {
    auto call = [&](T& target) { f(target); };
    caller(&invoke<T, decltype(call)>, &call);
  } else if constexpr (std::is_reference_v<R>) {
    std::remove_reference_t<R>* out = nullptr;
    auto call = [&](T& target) { out = std::addressof(f(target)); };
    caller(&invoke<T, decltype(call)>, &call);
    return static_cast<R>(*out);
  } else {
    std::optional<R> out;
    auto call = [&](T& target) { out.emplace(f(target)); };
    caller(&invoke<T, decltype(call)>, &call);
    return R(std::move(*out));
  }
}

// The non-panicking form: the answer, or none when the call was not made (void calls answer
// whether they were made).
template <class T, class F, class Caller>
auto attempt(Caller caller, F& f) {
  using R = std::invoke_result_t<F&, T&>;
  if constexpr (std::is_void_v<R>) {
    auto call = [&](T& target) { f(target); };
    return caller(&invoke<T, decltype(call)>, &call);
  } else {
    std::optional<R> out;
    auto call = [&](T& target) { out.emplace(f(target)); };
    (void)caller(&invoke<T, decltype(call)>, &call);
    return out;
  }
}

}  // namespace detail

template <class F>
decltype(auto) with_backend_raw(F&& f) {
  return detail::through<TreeBackend>(&detail::call_backend, f);
}

template <class F>
decltype(auto) with_backend(F&& f) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&, TreeBackend&>>) {
    with_backend_raw(f);
    run_pending_flush();
  } else {
    decltype(auto) result = with_backend_raw(f);
    run_pending_flush();
    return result;
  }
}

template <class F>
decltype(auto) with_shell_raw(F&& f) {
  return detail::through<ShellServices>(&detail::call_shell, f);
}

template <class F>
decltype(auto) with_shell(F&& f) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&, ShellServices&>>) {
    with_shell_raw(f);
    run_pending_flush();
  } else {
    decltype(auto) result = with_shell_raw(f);
    run_pending_flush();
    return result;
  }
}

template <class F>
auto try_with_backend_raw(F&& f) {
  return detail::attempt<TreeBackend>(&detail::try_call_backend, f);
}

template <class F>
auto try_with_backend(F&& f) {
  auto result = detail::attempt<TreeBackend>(&detail::try_call_backend, f);
  if (result) run_pending_flush();
  return result;
}

template <class F>
auto try_with_shell_raw(F&& f) {
  return detail::attempt<ShellServices>(&detail::try_call_shell, f);
}

template <class F>
auto try_with_shell(F&& f) {
  auto result = detail::attempt<ShellServices>(&detail::try_call_shell, f);
  if (result) run_pending_flush();
  return result;
}

}  // namespace tree
}  // namespace lumo::core
