// The built-in edit and undo commands and their handler slots.
#include "lumo/core/model/edit_commands.hpp"

#include <utility>

#include "lumo/core/borrow_cell.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core {
namespace {

struct EditHandlers {
  BorrowCell<EditKindHandler> edit;
  BorrowCell<EditKindHandler> undo;
};

EditHandlers& handlers() {
  thread_local EditHandlers h;
  return h;
}

// The menu model registers the six commands and hands every activation to one hook, by the
// command's standard role: roles cut to select all are edit kinds 0 to 3, undo and redo are undo
// kinds 0 and 1.
void route_role(StandardAction role) {
  const auto code = static_cast<std::uint8_t>(role);
  if (role <= StandardAction::SelectAll) {
    invoke_edit_handler(code);
  } else if (role == StandardAction::Undo || role == StandardAction::Redo) {
    (void)invoke_undo_handler(
        static_cast<std::uint8_t>(code - static_cast<std::uint8_t>(StandardAction::Undo)));
  }
}

// The hook goes with the menu state when that is reset, so it is set again with every request.
menu::CommandId command_for_role(StandardAction role) {
  menu::set_edit_action_hook(route_role);
  return menu::edit_command(role);
}

// Takes a second reference to the slot's handler and releases the slot before the call; the
// handler's writes land as one batch.
bool invoke(BorrowCell<EditKindHandler>& slot, std::uint8_t kind) {
  EditKindHandler handler = *slot.borrow_mut();
  if (!handler) return false;
  reactive::batch([&] { (*handler)(kind); });
  return true;
}

}  // namespace

menu::CommandId edit_command(std::uint8_t kind) {
  if (kind > 3) return 0;
  return command_for_role(static_cast<StandardAction>(kind));
}

menu::CommandId undo_command(std::uint8_t kind) {
  if (kind > 1) return 0;
  return command_for_role(
      static_cast<StandardAction>(static_cast<std::uint8_t>(StandardAction::Undo) + kind));
}

void set_edit_handler(EditKindHandler handler) {
  EditKindHandler old = std::exchange(*handlers().edit.borrow_mut(), std::move(handler));
}

void set_undo_handler(EditKindHandler handler) {
  EditKindHandler old = std::exchange(*handlers().undo.borrow_mut(), std::move(handler));
}

void invoke_edit_handler(std::uint8_t kind) {
  (void)invoke(handlers().edit, kind);
}

bool invoke_undo_handler(std::uint8_t kind) {
  return invoke(handlers().undo, kind);
}

bool handle_edit_event(const EventPayload& payload) {
  if (const auto* edit = payload.get_if<ev::EditCommand>()) {
    invoke_edit_handler(edit->command);
    return true;
  }
  if (const auto* undo = payload.get_if<ev::UndoRedo>()) {
    (void)invoke_undo_handler(undo->redo);
    return true;
  }
  return false;
}

}  // namespace lumo::core
