/*
 * Raises failures as Panic exceptions and turns the exception being handled into text, so that it
 * can be logged and stopped at an FFI boundary. The functions that inspect it use a bare throw, so
 * they must run inside a catch handler; with no current exception the language calls
 * std::terminate.
 */
#include "lumo/base/panic.hpp"

#include <atomic>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"

namespace lumo {
namespace {
std::atomic<RecoveryHook> g_recovery_hook{nullptr};
}  // namespace

void panic(std::string message) {
  throw Panic(std::move(message));
}

bool set_recovery_hook(RecoveryHook hook) {
  RecoveryHook expected = nullptr;
  // Succeeds only while no hook is stored, so the first non-null hook stays and later calls return
  // false.
  return g_recovery_hook.compare_exchange_strong(expected, hook);
}

RecoveryHook recovery_hook() {
  return g_recovery_hook.load();
}

std::string current_panic_text(std::string_view non_text) {
  try {
    throw;
  } catch (const Panic& p) {
    return p.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(non_text);
  }
}

std::string current_panic_report(std::string_view non_text) {
  try {
    throw;
  } catch (const Panic& p) {
    if (!p.location()) return p.message();
    const std::source_location& at = *p.location();
    return lumo::format("{} (at {}:{}:{})", p.message(), at.file_name(), at.line(), at.column());
  } catch (...) {
    // The same exception is still current here, so the rethrow inside current_panic_text sees it
    // again.
    return current_panic_text(non_text);
  }
}

void contain_current_panic() {
  std::string text = current_panic_report();
  log::error("lumo_support::ffi_guard", "panic contained at an FFI boundary: {}", text);
  if (RecoveryHook hook = recovery_hook()) {
    // The hook must not take the process down with it; a second failure is only logged.
    try {
      hook();
    } catch (...) {
      // Within this handler the current exception is the hook's, so the text describes the second
      // failure.
      log::error("lumo_support::ffi_guard", "recovery hook failed: {}", current_panic_text());
    }
  }
}

}  // namespace lumo
