// The built-in edit and undo commands: one id per kind, and every road (the menu command, the root
// window's events, a direct call) ends at the application's handler.
#include "lumo/core/model/edit_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumo/core/event_payload.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::core {
namespace {

using ::testing::ElementsAre;

std::string kind_name(EditKind kind) {
  switch (kind) {
    case EditKind::Cut: return "cut";
    case EditKind::Copy: return "copy";
    case EditKind::Paste: return "paste";
    case EditKind::SelectAll: return "select all";
  }
  return "?";
}
std::string kind_name(UndoKind kind) {
  return kind == UndoKind::Undo ? "undo" : "redo";
}

// A handler that notes "name kind" for each call.
EditHandler edit_recorder(std::vector<std::string>& calls, std::string name) {
  return std::make_shared<const std::function<void(EditKind)>>(
      [&calls, name](EditKind kind) { calls.push_back(name + " " + kind_name(kind)); });
}
UndoHandler undo_recorder(std::vector<std::string>& calls) {
  return std::make_shared<const std::function<void(UndoKind)>>(
      [&calls](UndoKind kind) { calls.push_back(kind_name(kind)); });
}

TEST(EditCommands, EachKindHasOneIdRegisteredOnFirstRequest) {
  lumo::testing::isolated([] {
    const menu::CommandId cut = edit_command(EditKind::Cut);
    EXPECT_NE(cut, 0u);
    EXPECT_EQ(edit_command(EditKind::Cut), cut) << "asked twice, registered once";
    std::vector<menu::CommandId> ids{cut};
    for (EditKind kind : {EditKind::Copy, EditKind::Paste, EditKind::SelectAll}) {
      ids.push_back(edit_command(kind));
    }
    ids.push_back(undo_command(UndoKind::Undo));
    ids.push_back(undo_command(UndoKind::Redo));
    std::vector<menu::CommandId> sorted = ids;
    std::ranges::sort(sorted);
    EXPECT_EQ(std::ranges::unique(sorted).begin(), sorted.end()) << "six distinct commands";
    for (menu::CommandId id : ids) EXPECT_TRUE(menu::has_command(id));
    EXPECT_EQ(edit_command(static_cast<EditKind>(4)), 0u);
    EXPECT_EQ(undo_command(static_cast<UndoKind>(2)), 0u);
  });
}

TEST(EditCommands, CommandsEventsAndCallsReachTheHandlers) {
  lumo::testing::isolated([] {
    std::vector<std::string> calls;
    // Without handlers every road does nothing; only the undo call says so.
    menu::dispatch_command(edit_command(EditKind::Copy));
    menu::dispatch_command(undo_command(UndoKind::Undo));
    EXPECT_FALSE(invoke_undo_handler(UndoKind::Undo));
    EXPECT_TRUE(handle_edit_event(ev::EditCommand{.command = EditKind::Paste}));

    set_edit_handler(edit_recorder(calls, "edit"));
    set_undo_handler(undo_recorder(calls));
    menu::dispatch_command(edit_command(EditKind::Copy));
    menu::dispatch_command(edit_command(EditKind::SelectAll));
    menu::dispatch_command(undo_command(UndoKind::Redo));
    menu::dispatch_command(undo_command(UndoKind::Undo));
    EXPECT_TRUE(handle_edit_event(ev::EditCommand{.command = EditKind::Paste}));
    EXPECT_TRUE(handle_edit_event(ev::UndoRedo{.redo = true}));
    EXPECT_FALSE(handle_edit_event(ev::Clicked{}));
    invoke_edit_handler(EditKind::Cut);
    EXPECT_TRUE(invoke_undo_handler(UndoKind::Undo));
    EXPECT_THAT(calls, ElementsAre("edit copy", "edit select all", "redo", "undo", "edit paste",
                                   "redo", "edit cut", "undo"));

    set_undo_handler(nullptr);
    EXPECT_FALSE(invoke_undo_handler(UndoKind::Redo));
  });
}

// The slot is free while its handler runs: a handler may replace itself (a borrow held across the
// call would stop the program with "already borrowed").
TEST(EditCommands, AHandlerMayReplaceItself) {
  lumo::testing::isolated([] {
    std::vector<std::string> calls;
    set_edit_handler(std::make_shared<const std::function<void(EditKind)>>([&calls](EditKind kind) {
      calls.push_back("first " + kind_name(kind));
      set_edit_handler(edit_recorder(calls, "second"));
    }));
    invoke_edit_handler(EditKind::Paste);
    invoke_edit_handler(EditKind::SelectAll);
    EXPECT_THAT(calls, ElementsAre("first paste", "second select all"));
  });
}

}  // namespace
}  // namespace lumo::core
