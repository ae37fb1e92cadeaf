#pragma once
// Shared set-up of the quote store tests: a private preference store and asset root, the
// data-source variables cleared, and each test body run on a thread of its own (so it starts with a
// fresh reactive runtime, task table, store and registry) with the task spawner installed and a
// manual main loop whose virtual clock the test moves.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "lumo/core/core_state.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/testing/fresh_thread.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/reactive/runtime.hpp"
#include "quotes/store.hpp"

namespace tickora::quotes::testing {

class QuoteThreadTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tickora-quotes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::setenv("LUMO_PREFS_DIR", dir_.c_str(), 1);
    ::setenv("LUMO_APP_ID", "org.example.Quotes", 1);
    ::setenv("LUMO_ASSET_ROOT", TICKORA_ASSET_DIR, 1);
    ::unsetenv("LUMO_PIECE_ASSET_ROOT");
    for (const char* name : {"TICKORA_MOCK", "TICKORA_DEMO", "http_proxy", "HTTP_PROXY",
                             "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name :
         {"LUMO_PREFS_DIR", "LUMO_APP_ID", "LUMO_ASSET_ROOT", "TICKORA_MOCK", "TICKORA_DEMO"}) {
      ::unsetenv(name);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Runs `body` on a fresh thread with a fresh runtime, the task spawner and a manual loop.
  void on_ui_thread(const std::function<void(lumo::core::testing::ManualLoop&)>& body) {
    lumo::core::testing::on_fresh_thread([&] {
      lumo::core::testing::ManualLoop loop;
      lumo::core::install_task_spawner();
      body(loop);
      lumo::core::shutdown_tasks();
    });
  }

  // Runs posted jobs and queued effects; when nothing is ready, moves the virtual clock to the next
  // delayed job (so sleeps pass at once) or waits a little for a worker thread. True once `done`
  // holds; false after `limit` of real time.
  static bool pump_until(lumo::core::testing::ManualLoop& loop, const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      loop.run_ready();
      lumo::reactive::Runtime::drain();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      if (loop.ready_count() == 0) {
        if (auto next = loop.next_deadline()) {
          loop.advance(*next - loop.now_ms());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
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

  std::filesystem::path dir_;
};

}  // namespace tickora::quotes::testing
