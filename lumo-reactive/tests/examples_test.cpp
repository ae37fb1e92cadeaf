// The example at the top of signal.hpp, written out so that it keeps compiling and keeps doing
// what its comments say.

#include <gtest/gtest.h>

#include <vector>

#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::reactive {
namespace {

TEST(HeaderExamples, SignalHeaderExampleRunsAsDescribed) {
  lumo::testing::isolated([] {
    std::vector<int> shown;
    auto show = [&shown](int v) { shown.push_back(v); };

    Signal<int> count = Signal<int>::create(0);
    Effect::create([=] { show(count.get()); });  // tracked read: the effect re-runs on changes
    count.set(1);                                // marks and queues the effect; one flush request
    Runtime::drain();
    count.with([&](const int& v) { show(v); });  // read in place, no copy
    count.update([](int& v) { v += 2; });        // edit in place; always counts as a change
    Runtime::drain();

    EXPECT_EQ(shown, (std::vector<int>{0, 1, 1, 3}));
  });
}

}  // namespace
}  // namespace lumo::reactive
