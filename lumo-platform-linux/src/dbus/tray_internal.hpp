#pragma once
// What the status notifier item and the menu object share.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "lumo/platform/tray.hpp"

namespace lumo::platform {

// The org.freedesktop.DBus.Properties block of the introspection fragment.
std::string_view properties_interface_fragment();

// Get, GetAll and Set of org.freedesktop.DBus.Properties for an object whose own interface is
// `own_interface`, answered from `all` and `one`.
MethodResult answer_properties(
    const IncomingCall& call, std::string_view own_interface,
    const std::function<std::vector<DBusProperty>()>& all,
    const std::function<std::optional<DBusValue>(std::string_view)>& one);

}  // namespace lumo::platform
