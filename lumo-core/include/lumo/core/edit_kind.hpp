#pragma once
// The clipboard commands of the edit menu and the two undo directions, as the edit events and the
// application's edit and undo handlers carry them.

#include <cstdint>

namespace lumo::core {

enum class EditKind : std::uint8_t { Cut = 0, Copy = 1, Paste = 2, SelectAll = 3 };
enum class UndoKind : std::uint8_t { Undo = 0, Redo = 1 };

}  // namespace lumo::core
