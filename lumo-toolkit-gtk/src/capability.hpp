#pragma once
// The GTK back end's answers to the element tree's capability questions.

#include <optional>

#include "lumo/core/capability.hpp"

namespace lumo::gtk {

// An id outside the element tree's capabilities is not supported. Announce (the display's
// accessibility contexts are GTK's AT-SPI ones, so announcements reach a screen reader) and
// TransparentWindow are asked of the running system on every call. StatusItem is answered from
// what is known of the session bus:
// the first question starts a probe on a thread of its own, which then follows the status-item
// host's name on the bus; until its first answer the capability is not supported.
[[nodiscard]] core::SupportLevel toolkit_capability(core::Cap id);

// Whether the status-item host is on the bus as last heard; none before the probe's first answer.
[[nodiscard]] std::optional<bool> status_watcher_known();

}  // namespace lumo::gtk
