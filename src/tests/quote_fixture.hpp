#pragma once
// Shared set-up of the quote store tests: a private preference store and asset root, the
// data-source variables cleared, and each test body run on a thread of its own (so it starts with a
// fresh reactive runtime, task table, store and registry) with the task spawner installed and a
// manual main loop whose virtual clock the test moves.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "lumo/core/core_state.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/isolated.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "lumo/testing/wait.hpp"
#include "quotes/store.hpp"
#include "res/locales.hpp"

namespace tickora::quotes::testing {

class QuoteThreadTest : public ::testing::Test {
 public:
  void SetUp() override {
    env_.emplace(std::initializer_list<lumo::testing::ScopedEnv::Entry>{
        {"LUMO_PREFS_DIR", dir_.string()},
        {"LUMO_APP_ID", "org.example.Quotes"},
        {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
        {"LUMO_PIECE_ASSET_ROOT", std::nullopt}});
    for (const char* name : {"TICKORA_MOCK", "TICKORA_DEMO", "http_proxy", "HTTP_PROXY",
                             "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_->set(name, std::nullopt);
    }
  }
  // Queued preference saves land in this test's store, before its location goes away.
  void TearDown() override {
    lumo::prefs::file::flush();
    env_.reset();
  }

  // Sets (or, with none, unsets) one environment variable until the test ends.
  void set_env(const char* name, std::optional<std::string> value) {
    env_->set(name, std::move(value));
  }

  // Runs `body` on a fresh thread with a fresh runtime, the application's catalogs in English, the
  // task spawner and a manual loop.
  void on_ui_thread(const std::function<void(lumo::core::testing::ManualLoop&)>& body) {
    lumo::testing::isolated([&] {
      res::locales::install();
      lumo::l10n::set_current_locale("en");
      lumo::core::testing::ManualLoop loop;
      lumo::core::install_task_spawner();
      body(loop);
      lumo::core::shutdown_tasks();
    });
  }

  // Runs posted jobs and queued effects; when nothing is ready, moves the virtual clock to the next
  // delayed job (so sleeps pass at once) or lets a worker thread go on. True once `done` holds;
  // false after `limit` of real time.
  static bool pump_until(lumo::core::testing::ManualLoop& loop, const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return lumo::testing::eventually(
        [&] {
          loop.run_ready();
          lumo::reactive::Runtime::drain();
          if (done()) return true;
          if (loop.ready_count() == 0) {
            if (auto next = loop.next_deadline()) loop.advance(*next - loop.now_ms());
          }
          return false;
        },
        limit);
  }

  [[nodiscard]] std::string read_store() const {
    std::ifstream in(dir_ / "org.example.Quotes.store", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  [[nodiscard]] static std::size_t pending_tasks() {
    return lumo::core::thread_state().tasks.tasks.borrow_mut()->size();
  }

  lumo::testing::TempDir temp_{"quotes"};
  std::filesystem::path dir_ = temp_.path();

 private:
  std::optional<lumo::testing::ScopedEnv> env_;
};

}  // namespace tickora::quotes::testing
