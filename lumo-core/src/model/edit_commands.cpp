// The built-in edit and undo commands and their handler slots.
#include "lumo/core/model/edit_commands.hpp"

#include <utility>

#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core {
namespace {

struct EditHandlers {
  BorrowCell<EditHandler> edit;
  BorrowCell<UndoHandler> undo;
};

EditHandlers& handlers() {
  thread_local EditHandlers h;
  return h;
}

// The menu model registers the six commands and hands every activation to one hook, by the
// command's standard role: roles cut to select all are the edit kinds, undo and redo the undo
// kinds.
void route_role(StandardAction role) {
  switch (role) {
    case StandardAction::Cut: invoke_edit_handler(EditKind::Cut); break;
    case StandardAction::Copy: invoke_edit_handler(EditKind::Copy); break;
    case StandardAction::Paste: invoke_edit_handler(EditKind::Paste); break;
    case StandardAction::SelectAll: invoke_edit_handler(EditKind::SelectAll); break;
    case StandardAction::Undo: (void)invoke_undo_handler(UndoKind::Undo); break;
    case StandardAction::Redo: (void)invoke_undo_handler(UndoKind::Redo); break;
    default: break;
  }
}

// The hook goes with the menu state when that is reset, so it is set again with every request.
menu::CommandId command_for_role(StandardAction role) {
  menu::set_edit_action_hook(route_role);
  return menu::edit_command(role);
}

// Takes a second reference to the slot's handler and releases the slot before the call; the
// handler's writes land as one batch.
template <class Handler, class Kind>
bool invoke(BorrowCell<Handler>& slot, Kind kind) {
  Handler handler = *slot.borrow_mut();
  if (!handler) return false;
  reactive::batch([&] { (*handler)(kind); });
  return true;
}

}  // namespace

menu::CommandId edit_command(EditKind kind) {
  switch (kind) {
    case EditKind::Cut: return command_for_role(StandardAction::Cut);
    case EditKind::Copy: return command_for_role(StandardAction::Copy);
    case EditKind::Paste: return command_for_role(StandardAction::Paste);
    case EditKind::SelectAll: return command_for_role(StandardAction::SelectAll);
  }
  return 0;
}

menu::CommandId undo_command(UndoKind kind) {
  switch (kind) {
    case UndoKind::Undo: return command_for_role(StandardAction::Undo);
    case UndoKind::Redo: return command_for_role(StandardAction::Redo);
  }
  return 0;
}

void set_edit_handler(EditHandler handler) {
  EditHandler old = std::exchange(*handlers().edit.borrow_mut(), std::move(handler));
}

void set_undo_handler(UndoHandler handler) {
  UndoHandler old = std::exchange(*handlers().undo.borrow_mut(), std::move(handler));
}

void invoke_edit_handler(EditKind kind) {
  (void)invoke(handlers().edit, kind);
}

bool invoke_undo_handler(UndoKind kind) {
  return invoke(handlers().undo, kind);
}

bool handle_edit_event(const EventPayload& payload) {
  if (const auto* edit = payload.get_if<ev::EditCommand>()) {
    invoke_edit_handler(edit->command);
    return true;
  }
  if (const auto* undo = payload.get_if<ev::UndoRedo>()) {
    (void)invoke_undo_handler(undo->redo ? UndoKind::Redo : UndoKind::Undo);
    return true;
  }
  return false;
}

}  // namespace lumo::core
