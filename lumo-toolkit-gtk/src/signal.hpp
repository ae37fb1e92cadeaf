#pragma once
// Signal connections whose handlers run inside ffi_guard: a panic (or any exception) in a handler
// is logged as "panic contained at an FFI boundary: ...", the recovery hook runs, and GTK gets the
// fallback answer (0: FALSE, "proceed", for boolean signals). The handler is freed with the
// connection.
//
//   lumo::gtk::connect<void(GtkButton*)>(button, "clicked", [node](GtkButton*) { ... });

#include <glib-object.h>

#include <functional>
#include <utility>

#include "lumo/base/panic.hpp"

namespace lumo::gtk {

namespace detail {
template <class Sig>
struct Guarded;
template <class R, class... A>
struct Guarded<R(A...)> {
  using Fn = std::function<R(A...)>;
  static R call(A... args, gpointer data) {
    auto* fn = static_cast<Fn*>(data);
    if constexpr (std::is_void_v<R>) {
      lumo::ffi_guard([&] { (*fn)(args...); });
    } else {
      return lumo::ffi_guard(R{}, [&] { return (*fn)(args...); });
    }
  }
  static void destroy(gpointer data, GClosure*) { delete static_cast<Fn*>(data); }
};
}  // namespace detail

// Connects `handler` (callable as Sig, the signal's arguments without the user data) to `signal`.
template <class Sig, class F>
gulong connect(gpointer instance, const char* signal, F&& handler,
               GConnectFlags flags = static_cast<GConnectFlags>(0)) {
  using G = detail::Guarded<Sig>;
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(&G::call),
                               new typename G::Fn(std::forward<F>(handler)), &G::destroy, flags);
}

}  // namespace lumo::gtk
