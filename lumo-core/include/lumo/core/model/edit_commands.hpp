#pragma once
// The built-in edit and undo commands and the application's handlers behind them.
//
// The application menu gives its Cut, Copy, Paste and Select All items the edit commands and its
// Undo and Redo items the undo commands; each command is registered once per thread, on the first
// request for its id, and passes its kind to the installed handler. The main window's root hands
// the edit and undo events to the same handlers (handle_edit_event), and the automation host's
// undo and redo steps call invoke_undo_handler. Without a handler the commands do nothing.
//
// Handlers are called with no borrow held on their slot, so a handler may replace itself.

#include <cstdint>
#include <functional>
#include <memory>

#include "lumo/core/edit_kind.hpp"
#include "lumo/core/forward.hpp"
#include "lumo/core/model/menu.hpp"

namespace lumo::core {

using EditHandler = std::shared_ptr<const std::function<void(EditKind kind)>>;
using UndoHandler = std::shared_ptr<const std::function<void(UndoKind kind)>>;

// The command id of an edit or undo kind, registered on first request (0 for a value outside the
// enum's).
[[nodiscard]] menu::CommandId edit_command(EditKind kind);
[[nodiscard]] menu::CommandId undo_command(UndoKind kind);

// Installs (or, with nullptr, removes) the application's handler of this thread.
void set_edit_handler(EditHandler handler);
void set_undo_handler(UndoHandler handler);

// Calls the installed handler with the kind; nothing without one.
void invoke_edit_handler(EditKind kind);
// As invoke_edit_handler; answers whether a handler was installed.
bool invoke_undo_handler(UndoKind kind);

// The main window root's share of its events: an EditCommand goes to the edit handler and an
// UndoRedo to the undo handler; answers whether the event was one of the two.
bool handle_edit_event(const EventPayload& payload);

}  // namespace lumo::core
