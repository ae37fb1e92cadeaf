// The built-in edit and undo commands: one id per kind, and every road (the menu command, the root
// window's events, a direct call) ends at the application's handler.
#include "lumo/core/model/edit_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/testing/isolated.hpp"

namespace lumo::core {
namespace {

using ::testing::ElementsAre;

// A handler that notes "name kind" for each call.
EditKindHandler recorder(std::vector<std::string>& calls, std::string name) {
  return std::make_shared<const std::function<void(std::uint8_t)>>(
      [&calls, name](std::uint8_t kind) { calls.push_back(name + " " + std::to_string(kind)); });
}

TEST(EditCommands, EachKindHasOneIdRegisteredOnFirstRequest) {
  lumo::testing::isolated([] {
    const menu::CommandId cut = edit_command(0);
    EXPECT_NE(cut, 0u);
    EXPECT_EQ(edit_command(0), cut) << "asked twice, registered once";
    std::vector<menu::CommandId> ids{cut};
    for (std::uint8_t kind = 1; kind <= 3; ++kind) ids.push_back(edit_command(kind));
    ids.push_back(undo_command(0));
    ids.push_back(undo_command(1));
    std::vector<menu::CommandId> sorted = ids;
    std::ranges::sort(sorted);
    EXPECT_EQ(std::ranges::unique(sorted).begin(), sorted.end()) << "six distinct commands";
    for (menu::CommandId id : ids) EXPECT_TRUE(menu::has_command(id));
    EXPECT_EQ(edit_command(4), 0u);
    EXPECT_EQ(undo_command(2), 0u);
  });
}

TEST(EditCommands, CommandsEventsAndCallsReachTheHandlers) {
  lumo::testing::isolated([] {
    std::vector<std::string> calls;
    // Without handlers every road does nothing; only the undo call says so.
    menu::dispatch_command(edit_command(1));
    menu::dispatch_command(undo_command(0));
    EXPECT_FALSE(invoke_undo_handler(0));
    EXPECT_TRUE(handle_edit_event(ev::EditCommand{.command = 2}));

    set_edit_handler(recorder(calls, "edit"));
    set_undo_handler(recorder(calls, "undo"));
    menu::dispatch_command(edit_command(1));
    menu::dispatch_command(edit_command(3));
    menu::dispatch_command(undo_command(1));
    menu::dispatch_command(undo_command(0));
    EXPECT_TRUE(handle_edit_event(ev::EditCommand{.command = 2}));
    EXPECT_TRUE(handle_edit_event(ev::UndoRedo{.redo = 1}));
    EXPECT_FALSE(handle_edit_event(ev::Clicked{}));
    invoke_edit_handler(0);
    EXPECT_TRUE(invoke_undo_handler(0));
    EXPECT_THAT(calls, ElementsAre("edit 1", "edit 3", "undo 1", "undo 0", "edit 2", "undo 1",
                                   "edit 0", "undo 0"));

    set_undo_handler(nullptr);
    EXPECT_FALSE(invoke_undo_handler(1));
  });
}

// The slot is free while its handler runs: a handler may replace itself (a borrow held across the
// call would stop the program with "already borrowed").
TEST(EditCommands, AHandlerMayReplaceItself) {
  lumo::testing::isolated([] {
    std::vector<std::string> calls;
    set_edit_handler(
        std::make_shared<const std::function<void(std::uint8_t)>>([&calls](std::uint8_t kind) {
          calls.push_back("first " + std::to_string(kind));
          set_edit_handler(recorder(calls, "second"));
        }));
    invoke_edit_handler(2);
    invoke_edit_handler(3);
    EXPECT_THAT(calls, ElementsAre("first 2", "second 3"));
  });
}

}  // namespace
}  // namespace lumo::core
