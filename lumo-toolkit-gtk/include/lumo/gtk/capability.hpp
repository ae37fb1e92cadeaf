#pragma once
// The GTK back end's answers to the element tree's capability questions.

#include <cstdint>

namespace lumo::gtk {

// Support levels: 0 supported, 1 supported with limitations, 2 not supported.
// Capability ids are the element tree's (0 SearchField ... 89 ListSections); an id outside that
// range is not supported. Announce (63), TransparentWindow (81) and StatusItem (84) are asked of
// the running system on every call.
[[nodiscard]] std::uint8_t toolkit_capability(std::uint8_t id);

}  // namespace lumo::gtk
