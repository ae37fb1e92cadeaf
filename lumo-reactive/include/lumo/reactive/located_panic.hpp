#pragma once
// A panic of the reactive runtime that remembers where the failing call was made: the message stays
// the fixed text, and `where()` names the caller's file, line and column.
//
//   try { signal.get(); } catch (const LocatedPanic& p) { log(p.message(), p.where()); }

#include <source_location>
#include <string>

#include "lumo/base/panic.hpp"

namespace lumo::reactive {

class LocatedPanic : public lumo::Panic {
 public:
  LocatedPanic(std::string message, const std::source_location& where)
      : Panic(std::move(message), where) {}
  [[nodiscard]] const std::source_location& where() const noexcept { return *location(); }
};

// Throws a LocatedPanic with `message`, reported at `where`.
[[noreturn]] void panic_at(std::string message, const std::source_location& where);

}  // namespace lumo::reactive
