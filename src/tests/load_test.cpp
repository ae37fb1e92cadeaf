#include "quotes/load.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lumo/core/tasks.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/reactive/effect.hpp"
#include "quote_fixture.hpp"
#include "quotes/assets.hpp"
#include "quotes/mock.hpp"
#include "quotes/preferences.hpp"
#include "quotes/request.hpp"

namespace tickora::quotes {
namespace {

using lumo::core::testing::ManualLoop;
using lumo::reactive::Effect;
using lumo::reactive::Runtime;

using QuoteLoadTest = testing::QuoteThreadTest;

// Runs one load to its end on the manual loop.
std::expected<Quote, std::string> run_load(ManualLoop& loop, const std::string& symbol) {
  std::optional<std::expected<Quote, std::string>> out;
  auto task = [](std::string s,
                 std::optional<std::expected<Quote, std::string>>* out) -> lumo::Task<void> {
    *out = co_await load_result(std::move(s));
  };
  (void)lumo::core::spawn_task(task(symbol, &out));
  EXPECT_TRUE(testing::QuoteThreadTest::pump_until(loop, [&] { return out.has_value(); }));
  return out.value_or(std::unexpected("the load did not finish"));
}

TEST_F(QuoteLoadTest, DataSourceFollowsTheFlagsAndTheDemoChoice) {
  on_ui_thread([&](ManualLoop&) {
    std::vector<DataSource> seen;
    Effect::create([&] { seen.push_back(watched_data_source()); });
    EXPECT_EQ(data_source(), DataSource::Live);
    DEMO_PREF.signal().set(true);
    Runtime::drain();
    EXPECT_EQ(data_source(), DataSource::Demo);
    set_env("TICKORA_MOCK", "1");
    EXPECT_EQ(data_source(), DataSource::Mock) << "mock wins over the demo choice";
    set_env("TICKORA_MOCK", "FALSE");
    DEMO_PREF.signal().set(false);
    Runtime::drain();
    set_env("TICKORA_DEMO", "yes");
    EXPECT_EQ(data_source(), DataSource::Demo);
    EXPECT_EQ(seen, (std::vector<DataSource>{DataSource::Live, DataSource::Demo, DataSource::Live}))
        << "the watched form re-runs with the demo choice";
  });
}

// A proxy template that cannot form a URL: no attempt could send it, so the load fails at once,
// with no pause on the clock and no place taken at the gate.
TEST_F(QuoteLoadTest, ProxyTemplateThatCannotFormAUrlFailsAtOnce) {
  on_ui_thread([&](ManualLoop& loop) {
    PROXY_PREF.signal().set("bad proxy %u");
    Runtime::drain();
    const std::uint64_t start = loop.now_ms();
    auto result = run_load(loop, "SPY");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("request failed: bad url: \"bad proxy "))
        << result.error();
    EXPECT_EQ(loop.now_ms(), start) << "no pause between attempts";
    EXPECT_TRUE(proxy_gate().try_enter().has_value());
  });
}

TEST_F(QuoteLoadTest, MockLoadsAnswerTheChartRequestWithTheGeneratedDocument) {
  set_env("TICKORA_MOCK", "1");
  on_ui_thread([&](ManualLoop& loop) {
    auto gold = run_load(loop, "GC=F");
    ASSERT_TRUE(gold.has_value()) << gold.error();
    EXPECT_EQ(*gold, parse_chart(synthetic_chart_json("GC=F"), "GC=F").value());
    EXPECT_EQ(gold->closes.size(), 500u);
    // A space is sent as %20, which the mock does not undo: the document is made for "A%20B".
    auto spaced = run_load(loop, "A B");
    ASSERT_TRUE(spaced.has_value()) << spaced.error();
    EXPECT_EQ(spaced->symbol, "A B");
    EXPECT_EQ(spaced->name, "A%20B");
  });
}

TEST_F(QuoteLoadTest, DemoLoadsReadTheBundledDocuments) {
  set_env("TICKORA_DEMO", "1");
  on_ui_thread([&](ManualLoop& loop) {
    auto gold = run_load(loop, "GC=F");
    ASSERT_TRUE(gold.has_value()) << gold.error();
    EXPECT_EQ(gold->name, "Gold Futures");
    EXPECT_EQ(lumo::l10n::strip_bidi_isolates(run_load(loop, "AAPL").error()),
              "AAPL: no demo data is bundled for this symbol");

    // A root without the preset's file.
    std::filesystem::create_directories(dir_ / "assets" / "demo");
    set_env("LUMO_ASSET_ROOT", (dir_ / "assets").string());
    EXPECT_EQ(run_load(loop, "GC=F").error(),
              "GC_F.json: the bundled demo data is missing from this build");
    std::ofstream(dir_ / "assets" / "demo" / "SPY.json") << "{\"chart\":";
    EXPECT_TRUE(run_load(loop, "SPY").error().starts_with("SPY: malformed response ("));
  });
}

TEST_F(QuoteLoadTest, AssetPathsCannotLeaveTheirRoot) {
  const auto root = dir_ / "root";
  std::filesystem::create_directories(root / "demo" / "folder");
  std::ofstream(root / "demo" / "SPY.json") << "spy";
  std::ofstream(dir_ / "secret.txt") << "secret";
  set_env("LUMO_ASSET_ROOT", root.string());
  struct Case {
    std::string_view path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"demo/SPY.json", "spy"},         {"//demo/SPY.json", "spy"},  // leading "/" ignored
      {"../secret.txt", std::nullopt},  {"demo/../../secret.txt", std::nullopt},
      {"demo/..", std::nullopt},        {"demo/folder", std::nullopt},  // not a regular file
      {"demo/NONE.json", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(read_asset(c.path), c.expected);
  }
}

}  // namespace
}  // namespace tickora::quotes
