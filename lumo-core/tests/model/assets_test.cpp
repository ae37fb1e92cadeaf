// Asset, image and icon lookup.
#include "lumo/core/model/assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <span>
#include <vector>

#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::core::assets {
namespace {

namespace fs = std::filesystem;
using lumo::testing::ScopedEnv;
using lumo::testing::TempDir;

// Checks how names of assets, images and icons turn into paths and bytes. Each test fills
// throwaway folders through write, points environment variables at them with ScopedEnv, and asks
// by name, so the file that comes back shows which root was preferred. Folders and variables
// belong to one test, but the installed asset reader belongs to the whole process.
void write(const fs::path& path, std::string_view text) {
  // An ofstream creates no directories, so a nested path such as demo/GC_F.json needs its parents
  // made first.
  fs::create_directories(path.parent_path());
  // The stream is a temporary, flushed and closed at the end of this statement, so the text is on
  // disk before a lookup starts.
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

// The process's asset reader (a resource bundle, in the program) answers first; names it does not
// have come from the folders, and a name that would leave its root reaches neither. The reader is
// installed once for the whole test program, so it only knows names no other test uses.
TEST(Assets, InstalledReaderAnswersBeforeTheFolders) {
  // The installed reader outlives this test and notes each name it is asked for, so it shares
  // ownership of the list instead of referring to a local.
  auto asked = std::make_shared<std::vector<std::string>>();
  std::weak_ptr<const void> kept;
  auto reader = [asked, &kept](std::string_view name) -> std::optional<MappedBytes> {
    asked->emplace_back(name);
    // Other names must return before kept is touched, because kept is a local captured by
    // reference and later lookups still come through this reader.
    if (name != "bundle/only.json" && name != "bundle/both.json") return std::nullopt;
    auto owner = std::make_shared<const std::string>("from the bundle");
    // The weak pointer watches the string without keeping it alive, so it shows whether the
    // returned bytes do.
    kept = owner;
    return MappedBytes::from_owner(owner, std::as_bytes(std::span(*owner)));
  };
  ASSERT_TRUE(install_asset_reader(reader));
  EXPECT_FALSE(install_asset_reader([](std::string_view) -> std::optional<MappedBytes> {
    return MappedBytes::from_owner(nullptr, {});
  })) << "one reader per process";

  TempDir folder;
  write(folder.path() / "bundle" / "both.json", "from the folder");
  write(folder.path() / "demo" / "folder_only.json", "folder");
  ScopedEnv env(
      {{"LUMO_ASSET_ROOT", folder.path().string()}, {"LUMO_PIECE_ASSET_ROOT", std::nullopt}});
  {
    // The inner block ends the life of bytes, which the expired check after it depends on.
    const auto bytes = read_asset("bundle/only.json");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->text(), "from the bundle");
    EXPECT_FALSE(kept.expired()) << "the bytes keep what they view alive";
  }
  EXPECT_TRUE(kept.expired()) << "and release it with the last copy";
  EXPECT_EQ(read_asset("bundle/both.json")->text(), "from the bundle");
  EXPECT_EQ(read_asset("demo/folder_only.json")->text(), "folder")
      << "the folders stay the fallback";
  EXPECT_FALSE(read_asset("bundle/../bundle/only.json"));
  // The name with ".." is absent from this list, so it was refused before the reader was asked.
  EXPECT_EQ(*asked, (std::vector<std::string>{"bundle/only.json", "bundle/both.json",
                                              "demo/folder_only.json"}));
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
  // No root holds logo__bold with an extension, so the suffix is dropped and logo finds logo.png.
  EXPECT_EQ(resolve_image("logo__bold"), images.path() / "logo.png");
  EXPECT_EQ(resolve_image("chart"), images.path() / "chart.pdf");
  // The file photo.jpeg.png exists, so a lookup that added .png to every name would wrongly find
  // it.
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
