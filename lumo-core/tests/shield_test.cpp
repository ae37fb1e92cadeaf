// The shield question: false in this program, and a tracked read of the thread's shield trigger.
#include "lumo/core/shield.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::core {
namespace {

TEST(Shield, NoShieldIsUpAndAskingSubscribesToTheTrigger) {
  lumo::testing::isolated([] {
    EXPECT_FALSE(shield::trigger_key()) << "the trigger is made by the first question";
    int runs = 0;
    bool answer = true;
    const reactive::ReactiveKey effect = reactive::Effect::create([&] {
      ++runs;
      answer = shield::is_active();
    });
    reactive::Runtime::drain();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(answer);
    const std::optional<reactive::ReactiveKey> trigger = shield::trigger_key();
    ASSERT_TRUE(trigger);
    std::optional<reactive::NodeInfo> effect_info = reactive::inspect_node(effect);
    ASSERT_TRUE(effect_info);
    EXPECT_THAT(effect_info->sources, ::testing::Contains(*trigger));
    std::optional<reactive::NodeInfo> trigger_info = reactive::inspect_node(*trigger);
    ASSERT_TRUE(trigger_info);
    EXPECT_EQ(trigger_info->owner, reactive::Runtime::root_owner())
        << "the trigger outlives the owner that asked first";

    // Asking again, outside any observer, keeps the one trigger and subscribes nothing new.
    EXPECT_FALSE(shield::is_active());
    EXPECT_EQ(shield::trigger_key(), trigger);
    EXPECT_THAT(reactive::inspect_node(*trigger)->subscribers, ::testing::ElementsAre(effect));
  });
}

}  // namespace
}  // namespace lumo::core
