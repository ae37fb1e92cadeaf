// Asset, image and icon lookup.
#include "lumo/core/model/assets.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::core::assets {
namespace {

namespace fs = std::filesystem;
using lumo::testing::ScopedEnv;
using lumo::testing::TempDir;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(Assets, AssetRootWinsAndAnyObjectCounts) {
  TempDir first, second;
  write(first.path() / "demo" / "GC_F.json", "first");
  write(second.path() / "demo" / "GC_F.json", "second");
  fs::create_directories(second.path() / "folder");
  ScopedEnv env({{"LUMO_ASSET_ROOT", first.path().string()},
                 {"LUMO_PIECE_ASSET_ROOT", second.path().string()}});
  const auto bytes = read_asset(asset_path("demo", "/GC_F.json"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->text(), "first");
  EXPECT_EQ(resolve_asset("folder"), second.path() / "folder") << "a directory counts";
  EXPECT_FALSE(read_asset("folder")) << "but is not read";
  EXPECT_FALSE(resolve_image("folder")) << "nor taken as an image";
  EXPECT_FALSE(read_asset("missing.json"));
  EXPECT_FALSE(read_asset("demo/../../etc/passwd")) << "a name cannot leave its root";
  write(first.path() / "empty.txt", "");
  ASSERT_TRUE(read_asset("empty.txt"));
  EXPECT_EQ(read_asset("empty.txt")->size(), 0u);
}

TEST(Assets, ImageVariantsAndExtensions) {
  TempDir images, assets;
  write(images.path() / "logo.png", "png");
  write(assets.path() / "logo__light.svg", "svg");
  write(images.path() / "chart.pdf", "pdf");
  write(images.path() / "photo.jpeg.png", "x");
  ScopedEnv env({{"LUMO_IMAGE_ROOT", images.path().string()},
                 {"LUMO_VECTOR_RASTER_ROOT", std::nullopt},
                 {"LUMO_ASSET_ROOT", assets.path().string()}});
  // The suffixed name is tried in every root (with extensions) before the plain name.
  EXPECT_EQ(resolve_image("logo__light"), assets.path() / "logo__light.svg");
  EXPECT_EQ(resolve_image("logo__bold"), images.path() / "logo.png");
  EXPECT_EQ(resolve_image("chart"), images.path() / "chart.pdf");
  EXPECT_FALSE(resolve_image("photo.jpeg")) << "a name with an extension gets no other";
  EXPECT_FALSE(resolve_image("../x"));
}

TEST(Assets, VectorIconsFallBackToThePlainName) {
  TempDir svg;
  write(svg.path() / "star.svg", "<svg/>");
  ScopedEnv env({{"LUMO_VECTOR_SVG_ROOT", svg.path().string()}});
  EXPECT_EQ(resolve_vector_svg("star"), svg.path() / "star.svg");
  EXPECT_EQ(resolve_vector_svg("star__bold"), svg.path() / "star.svg");
  EXPECT_FALSE(resolve_vector_svg("moon__light"));
}

}  // namespace
}  // namespace lumo::core::assets
