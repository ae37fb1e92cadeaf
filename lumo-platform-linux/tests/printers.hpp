#pragma once
// Readable failure output for the D-Bus types.

#include <ostream>

#include "lumo/platform/dbus_value.hpp"

namespace lumo::platform {

inline void PrintTo(const DBusError& error, std::ostream* os) {
  *os << error.message();
}

inline void PrintTo(const DBusValue& value, std::ostream* os) {
  *os << "DBusValue of type " << value_signature(value);
}

}  // namespace lumo::platform
