#pragma once
// The environment a program test starts the built program in: a home of its own, and none of the
// variables of the test run that would hand the program data, settings, an identity or an
// accessibility bus of their own.
//
//   lumo::testing::TempDir dir("identity");
//   const auto env = fresh_home(dir.path() / "home");
//   auto app = ScriptDriver::launch(TICKORA_BIN, ...);   // inherits the environment set here

#include <filesystem>
#include <optional>

#include "lumo/testing/environment.hpp"

namespace tickora {

// Sets the variables until the returned value goes; `home` need not exist (the program makes the
// folders it writes).
inline lumo::testing::ScopedEnv fresh_home(const std::filesystem::path& home) {
  return lumo::testing::ScopedEnv{{"LUMO_GRESOURCE", std::nullopt},
                                  {"LUMO_ASSET_ROOT", std::nullopt},
                                  {"LUMO_PIECE_ASSET_ROOT", std::nullopt},
                                  {"LUMO_PREFS_DIR", std::nullopt},
                                  {"LUMO_DATA_DIR", std::nullopt},
                                  {"LUMO_APP_ID", std::nullopt},
                                  {"TICKORA_MOCK", std::nullopt},
                                  {"AT_SPI_BUS_ADDRESS", std::nullopt},
                                  {"NO_AT_BRIDGE", std::nullopt},
                                  {"HOME", home.string()},
                                  {"XDG_CONFIG_HOME", (home / "config").string()},
                                  {"XDG_DATA_HOME", (home / "data").string()},
                                  {"XDG_CACHE_HOME", (home / "cache").string()}};
}

}  // namespace tickora
