#pragma once
// The GTK back end's answers to the element tree's capability questions.

#include <cstdint>
#include <optional>

namespace lumo::gtk {

// Support levels: 0 supported, 1 supported with limitations, 2 not supported.
// Capability ids are the element tree's (0 SearchField ... 89 ListSections); an id outside that
// range is not supported. Announce (63: the display's accessibility contexts are GTK's AT-SPI
// ones, so announcements reach a screen reader) and TransparentWindow (81) are asked of the
// running system on every call. StatusItem (84) is answered from what is known of the session bus:
// the first question starts a probe on a thread of its own, which then follows the status-item
// host's name on the bus; until its first answer the capability is not supported.
[[nodiscard]] std::uint8_t toolkit_capability(std::uint8_t id);

// Whether the status-item host is on the bus as last heard; none before the probe's first answer.
[[nodiscard]] std::optional<bool> status_watcher_known();

}  // namespace lumo::gtk
