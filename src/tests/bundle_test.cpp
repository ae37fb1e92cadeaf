// Demo mode in a program that has no asset folder: once the start-up has loaded the resource
// bundle that LUMO_GRESOURCE names, every preset's demo document comes from the bundle, and so
// does the about logo.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lumo/core/model/assets.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/l10n/message.hpp"
#include "quote_fixture.hpp"
#include "quotes/load.hpp"
#include "quotes/mock.hpp"
#include "quotes/quote.hpp"
#include "quotes/symbols.hpp"

namespace tickora::quotes {
namespace {

using lumo::core::testing::ManualLoop;

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DemoBundleTest : public testing::QuoteThreadTest {
 public:
  void SetUp() override {
    QuoteThreadTest::SetUp();
    set_env("LUMO_ASSET_ROOT", std::nullopt);
    set_env("TICKORA_DEMO", "1");
    set_env("LUMO_GRESOURCE", TICKORA_GRESOURCE);
  }

  std::expected<Quote, std::string> run_load(ManualLoop& loop, const std::string& symbol) {
    std::optional<std::expected<Quote, std::string>> out;
    auto task = [](std::string s,
                   std::optional<std::expected<Quote, std::string>>* out) -> lumo::Task<void> {
      *out = co_await load_result(std::move(s));
    };
    (void)lumo::core::spawn_task(task(symbol, &out));
    EXPECT_TRUE(pump_until(loop, [&] { return out.has_value(); }));
    return out.value_or(std::unexpected("the load did not finish"));
  }
};

TEST_F(DemoBundleTest, PresetsLoadFromTheBundleWithoutAnAssetFolder) {
  ASSERT_FALSE(lumo::core::assets::resolve_asset("demo/GC_F.json"))
      << "this program must find no asset folder";
  on_ui_thread([&](ManualLoop& loop) {
    EXPECT_EQ(run_load(loop, "GC=F").error(),
              "GC_F.json: the bundled demo data is missing from this build")
        << "before the start-up has loaded the bundle";

    // The start-up step of the run entry that loads LUMO_GRESOURCE.
    (void)lumo::gtk::register_renderers(std::vector<lumo::gtk::RendererFactory>{});

    for (const Preset& preset : PRESETS) {
      SCOPED_TRACE(preset.symbol);
      const std::string symbol(preset.symbol);
      auto quote = run_load(loop, symbol);
      ASSERT_TRUE(quote.has_value()) << quote.error();
      const std::string document =
          file_text(std::filesystem::path(TICKORA_ASSET_DIR) / "demo" / demo_asset_name(symbol));
      EXPECT_EQ(*quote, parse_chart(document, symbol).value()) << "the bundled document";
    }
    EXPECT_EQ(lumo::l10n::strip_bidi_isolates(run_load(loop, "AAPL").error()),
              "AAPL: no demo data is bundled for this symbol");
    // The about description's logo is bundled under the asset name the application gives it.
    const auto logo = lumo::core::assets::read_asset("app_logo");
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(std::string(logo->text()),
              file_text(std::filesystem::path(TICKORA_ASSET_DIR) / "tickora-logo.svg"));
  });
}

}  // namespace
}  // namespace tickora::quotes
