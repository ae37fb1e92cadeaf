// The application id, its directory name and the per-user directories.
#include "lumo/base/paths.hpp"

#include <gtest/gtest.h>

#include "lumo/testing/environment.hpp"

namespace lumo::paths {
namespace {

using lumo::testing::ScopedEnv;

TEST(Paths, AppDirName) {
  // Spaces at the ends are dropped and each separator, reserved or control character becomes one
  // underscore: the seven between a and b give seven, while U+0085, two bytes long, gives one. An
  // empty result, "." or ".." cannot name a folder of its own, so a fixed name replaces it.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"dev.tickora.Tickora", "dev.tickora.Tickora"},
      {"  org/example:Quotes ", "org_example_Quotes"},
      {"a\"*<>?\\|b", "a_______b"},
      {"tab\there\x7f", "tab_here_"},
      {"c1\xc2\x85x", "c1_x"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"..", "lumo-app"},
      {" . ", "lumo-app"},
      {"", "lumo-app"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(app_dir_name(id), name) << id;
}

TEST(Paths, AppIdFallsBackToTheBuiltInId) {
  {
    ScopedEnv id({{"LUMO_APP_ID", "org.example.Quotes"}});
    EXPECT_EQ(app_id(), "org.example.Quotes");
  }
  // An empty value and one that is not UTF-8 (0xFF never occurs in it) count as unset.
  for (const char* value : {"", "bad\xff"}) {
    ScopedEnv id({{"LUMO_APP_ID", value}});
    EXPECT_EQ(app_id(), builtin_app_id()) << value;
  }
}

TEST(Paths, UserDirPrecedence) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    DirKind kind;
    std::optional<std::string> dir;
  };
  // LUMO_DATA_DIR is used without the app name: /d itself for data, /d/config and /d/cache for the
  // others. Folders from XDG or HOME get the name appended. A relative value is passed over for
  // the next source: with "rel", the config folder comes from /x.
  const std::vector<Case> cases = {
      {"cache dir wins for cache",
       {{"LUMO_CACHE_DIR", "/c"}, {"LUMO_DATA_DIR", "/d"}},
       DirKind::Cache,
       "/c"},
      {"data dir for config",
       {{"LUMO_DATA_DIR", "/d"}, {"XDG_CONFIG_HOME", "/x"}},
       DirKind::Config,
       "/d/config"},
      {"data dir itself for data", {{"LUMO_DATA_DIR", "/d"}}, DirKind::Data, "/d"},
      {"data dir joined for cache", {{"LUMO_DATA_DIR", "/d"}}, DirKind::Cache, "/d/cache"},
      {"relative data dir ignored",
       {{"LUMO_DATA_DIR", "rel"}, {"XDG_CONFIG_HOME", "/x"}},
       DirKind::Config,
       "/x/app"},
      {"home for data", {{"HOME", "/h"}}, DirKind::Data, "/h/.local/share/app"},
      {"home for cache", {{"HOME", "/h"}}, DirKind::Cache, "/h/.cache/app"},
      {"relative xdg ignored",
       {{"XDG_CACHE_HOME", "x"}, {"HOME", "/h"}},
       DirKind::Cache,
       "/h/.cache/app"},
      {"nothing usable", {}, DirKind::Config, std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv env({});
    for (const char* name : {"LUMO_CACHE_DIR", "LUMO_DATA_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_CONFIG_HOME", "HOME"}) {
      // Stays empty for a variable the case does not list, so a HOME from the machine running the
      // test cannot decide the result.
      std::optional<std::string> value;
      for (const auto& [n, v] : c.env) {
        // Compared as string_view, since == on two const char* would compare addresses.
        if (std::string_view(n) == name) value = v;
      }
      env.set(name, value);
    }
    auto dir = user_dir(c.kind, "app");
    EXPECT_EQ(dir ? std::optional<std::string>(dir->string()) : std::nullopt, c.dir) << c.name;
  }
}

}  // namespace
}  // namespace lumo::paths
