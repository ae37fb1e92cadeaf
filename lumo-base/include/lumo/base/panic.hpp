#pragma once
// Misuse and broken invariants: lumo::panic throws lumo::Panic with the exact message; guards at
// callback boundaries (GTK signals, posted jobs, the event flush) contain it, log it and run the
// recovery hook.

#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace lumo {

// The exception a panic raises. Never let it unwind into a C frame: wrap callbacks in ffi_guard.
class Panic : public std::exception {
 public:
  explicit Panic(std::string message) : message_(std::move(message)) {}
  // A panic that names the call that misused the API (the caller's location, not the thrower's).
  Panic(std::string message, const std::source_location& where)
      : message_(std::move(message)), where_(where) {}
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] const std::optional<std::source_location>& location() const noexcept {
    return where_;
  }

 private:
  std::string message_;
  std::optional<std::source_location> where_;
};

// Stops the current operation with `message`; the nearest guard contains it.
[[noreturn]] void panic(std::string message);

// Process-wide recovery hook, set at most once (later settings are ignored); run after every
// contained panic so that the reactive runtime can drop what the interrupted turn left half done.
using RecoveryHook = void (*)();
// Returns true when this call installed the hook.
bool set_recovery_hook(RecoveryHook hook);
[[nodiscard]] RecoveryHook recovery_hook();

// Text of the exception being handled: the panic message, what() of other exceptions, and
// `non_text` (by default "<non-string panic>") for anything else. Call only inside a catch block.
[[nodiscard]] std::string current_panic_text(std::string_view non_text = "<non-string panic>");

// current_panic_text, followed by " (at file:line:column)" when the panic names its caller's
// location: the form in which guards log what they contained. Call only inside a catch block.
[[nodiscard]] std::string current_panic_report(std::string_view non_text = "<non-string panic>");

// Logs "panic contained at an FFI boundary: <report>" (target lumo_support::ffi_guard, level
// error), the report being current_panic_report's, and runs the recovery hook. Call only inside a
// catch block.
void contain_current_panic();

// Runs `body` and returns its result; after a panic (or any other exception) it logs it, runs the
// recovery hook and returns `fallback`. Nothing escapes, so it is safe around callbacks that C code
// invokes.
template <class T, class F>
T ffi_guard(T fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    contain_current_panic();
    return fallback;
  }
}

// Variant for callbacks without a result.
template <class F>
void ffi_guard(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    contain_current_panic();
  }
}

}  // namespace lumo
