#pragma once
// Shared set-up of the page tests: a private preference store, the bundled asset root, the
// data-source variables cleared, and each body run on a thread of its own (fresh runtime, store,
// registry and locale) with the application catalogs installed, a headless element tree, the
// task spawner and a window's Scene (the watchlist's performance card reads its range).
// `pump_until` runs posted jobs and effects and moves the harness's virtual clock.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "lumo/core/tasks.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/isolated.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "lumo/testing/wait.hpp"
#include "res/locales.hpp"
#include "state/scene.hpp"

namespace tickora::testing {

class PagesTest : public ::testing::Test {
 public:
  void SetUp() override {
    env_.emplace(std::initializer_list<lumo::testing::ScopedEnv::Entry>{
        {"LUMO_PREFS_DIR", dir_.path().string()},
        {"LUMO_APP_ID", "org.example.Pages"},
        {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
        {"LUMO_PIECE_ASSET_ROOT", std::nullopt},
        {"LUMO_LOCALE", "en"}});
    for (const char* name : {"TICKORA_MOCK", "TICKORA_DEMO", "http_proxy", "HTTP_PROXY",
                             "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_->set(name, std::nullopt);
    }
  }
  void TearDown() override {
    lumo::prefs::file::flush();
    env_.reset();
  }

  void set_env(const char* name, std::optional<std::string> value) {
    env_->set(name, std::move(value));
  }
  // The preference store file of the test's application id.
  [[nodiscard]] std::filesystem::path store_file() const {
    return dir_.path() / "org.example.Pages.store";
  }
  [[nodiscard]] const std::filesystem::path& prefs_dir() const { return dir_.path(); }

  // Runs `body` on a fresh thread with the catalogs, a tree and the task spawner.
  void on_ui_thread(const std::function<void(lumo::core::testing::TreeHarness&)>& body) {
    lumo::testing::isolated([&] {
      res::locales::install();
      lumo::core::testing::TreeHarness harness(960, 640);
      lumo::core::install_task_spawner();
      lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), Scene::create());
      body(harness);
      lumo::core::shutdown_tasks();
    });
  }

  static bool pump_until(lumo::core::testing::TreeHarness& h, const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return lumo::testing::eventually(
        [&] {
          h.loop().run_ready();
          lumo::reactive::Runtime::drain();
          if (done()) return true;
          if (h.loop().ready_count() == 0) {
            if (auto next = h.loop().next_deadline()) h.loop().advance(*next - h.loop().now_ms());
          }
          return false;
        },
        limit);
  }
  static void settle(lumo::core::testing::TreeHarness& h) {
    h.loop().run_ready();
    lumo::reactive::Runtime::drain();
    h.loop().run_ready();
  }

 private:
  lumo::testing::TempDir dir_;
  std::optional<lumo::testing::ScopedEnv> env_;
};

// The text of the node with element id `id`, isolation marks removed; none when no such node.
inline std::optional<std::string> text_of(std::string_view id) {
  std::optional<lumo::core::NodeId> node = lumo::core::tree::find_by_element_id(id);
  if (!node) return std::nullopt;
  std::optional<lumo::core::NodeValue> value = lumo::core::tree::node_value(*node);
  if (!value) return std::nullopt;
  return lumo::l10n::strip_bidi_isolates(value->text);
}

}  // namespace tickora::testing
