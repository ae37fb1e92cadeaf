// Start-up of the real program (the tickora binary) against its floor, a bare libadwaita window in
// C showing one line of text (startup_floor.c): time from exec to the first painted frame, and
// resident memory ten seconds after it. Both are measured by the same preloaded probe
// (startup_probe.c) and launched alternately, so that a change of machine load hits both alike.
// Needs a display; each launch is a fresh process with its own application id and per-user
// directories. Run by hand:
//   xvfb-run -a dbus-run-session build/release/bench/bench_startup
#include <benchmark/benchmark.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double first_frame_ms = 0;
  double rss_mb = 0;
};

// A private directory for the launches' preference, data and cache files, removed after the case.
const std::string& scratch_dir() {
  static const std::string dir = [] {
    gchar* made = g_dir_make_tmp("lumo-startup-bench-XXXXXX", nullptr);
    std::string path = made != nullptr ? made : "/tmp";
    g_free(made);
    return path;
  }();
  return dir;
}

// What a launch of the real program is given besides the probe: its environment entries, and a
// preference store written for its application id.
struct Setup {
  std::vector<std::string> env;
  std::string store;  // the store file's text; empty: none is written
};

// Starts `program` with the probe preloaded and a fresh application id, and reads its two lines.
bool launch(const char* program, int run, Sample& out, const Setup& setup = {}) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("LD_PRELOAD=") || entry.starts_with("XDG_CONFIG_HOME=") ||
        entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_CACHE_HOME=")) {
      continue;
    }
    env_text.emplace_back(entry);
  }
  env_text.emplace_back(std::string("LD_PRELOAD=") + STARTUP_PROBE_LIB);
  env_text.emplace_back("LUMO_LOG=warn");
  env_text.emplace_back("XDG_CONFIG_HOME=" + scratch_dir() + "/config");
  env_text.emplace_back("XDG_DATA_HOME=" + scratch_dir() + "/data");
  env_text.emplace_back("XDG_CACHE_HOME=" + scratch_dir() + "/cache");
  const std::string app_id =
      "dev.lumo.StartupBench.r" + std::to_string(getpid()) + "x" + std::to_string(run);
  env_text.emplace_back("LUMO_APP_ID=" + app_id);
  for (const std::string& entry : setup.env) env_text.push_back(entry);
  if (!setup.store.empty()) {
    const std::string prefs = scratch_dir() + "/prefs";
    std::filesystem::create_directories(prefs);
    if (FILE* file = std::fopen((prefs + "/" + app_id + ".store").c_str(), "w")) {
      std::fputs(setup.store.c_str(), file);
      std::fclose(file);
    }
    env_text.emplace_back("LUMO_PREFS_DIR=" + prefs);
  }
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  const gint64 started = g_get_monotonic_time();
  const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return false;
  }
  FILE* in = fdopen(pipe_fds[0], "r");
  long long first = 0;
  unsigned long long rss = 0;
  char word[32];
  while (std::fscanf(in, "%31s", word) == 1) {
    if (std::string(word) == "first-frame") {
      if (std::fscanf(in, "%lld", &first) != 1) break;
    } else if (std::string(word) == "rss") {
      if (std::fscanf(in, "%llu", &rss) != 1) break;
    }
  }
  std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  if (first == 0 || rss == 0) return false;
  out.first_frame_ms = static_cast<double>(first - started) / 1000.0;
  out.rss_mb = static_cast<double>(rss) / 1e6;
  return true;
}

// Each iteration launches both programs, the order swapped every other time; the iteration's time
// is the real program's.
void BM_StartupTickoraVsFloor(benchmark::State& state) {
  Sample app_total, floor_total;
  int runs = 0;
  for (auto _ : state) {
    Sample app, floor;
    const bool app_first = runs % 2 == 0;
    bool ok = true;
    if (app_first) ok = launch(TICKORA_BIN, 2 * runs, app);
    ok = ok && launch(STARTUP_FLOOR_BIN, 2 * runs + 1, floor);
    if (!app_first) ok = ok && launch(TICKORA_BIN, 2 * runs, app);
    if (!ok) {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_dir(), ignored);
      state.SkipWithError("a program did not report its first frame (no display?)");
      return;
    }
    state.SetIterationTime(app.first_frame_ms / 1000.0);
    app_total.first_frame_ms += app.first_frame_ms;
    app_total.rss_mb += app.rss_mb;
    floor_total.first_frame_ms += floor.first_frame_ms;
    floor_total.rss_mb += floor.rss_mb;
    ++runs;
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch_dir(), ignored);
  state.counters["tickora_first_frame_ms"] = app_total.first_frame_ms / runs;
  state.counters["floor_first_frame_ms"] = floor_total.first_frame_ms / runs;
  state.counters["first_frame_ratio"] = app_total.first_frame_ms / floor_total.first_frame_ms;
  state.counters["tickora_rss_MB"] = app_total.rss_mb / runs;
  state.counters["floor_rss_MB"] = floor_total.rss_mb / runs;
  state.counters["rss_ratio"] = app_total.rss_mb / floor_total.rss_mb;
}
BENCHMARK(BM_StartupTickoraVsFloor)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// The watchlist filled from the bundled demo data, twelve symbols tracked, against the same floor.
// The probe reports the first painted frame; the demo loads are tasks that start before it.
void BM_StartupDemoWatchlistOfTwelveVsFloor(benchmark::State& state) {
  const Setup demo{{"TICKORA_DEMO=1", std::string("LUMO_GRESOURCE=") + TICKORA_GRESOURCE},
                   // "=" is written "\e" in the store.
                   "tickora.symbols=SPY,DIA,IWM,EFA,TLT,GC\\eF,SI\\eF,CL\\eF,NG\\eF,HG\\eF,"
                   "EURUSD\\eX,BTC-USD\n"};
  Sample app_total, floor_total;
  int runs = 0;
  for (auto _ : state) {
    Sample app, floor;
    const bool app_first = runs % 2 == 0;
    bool ok = true;
    if (app_first) ok = launch(TICKORA_BIN, 2 * runs, app, demo);
    ok = ok && launch(STARTUP_FLOOR_BIN, 2 * runs + 1, floor);
    if (!app_first) ok = ok && launch(TICKORA_BIN, 2 * runs, app, demo);
    if (!ok) {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_dir(), ignored);
      state.SkipWithError("a program did not report its first frame (no display?)");
      return;
    }
    state.SetIterationTime(app.first_frame_ms / 1000.0);
    app_total.first_frame_ms += app.first_frame_ms;
    app_total.rss_mb += app.rss_mb;
    floor_total.first_frame_ms += floor.first_frame_ms;
    floor_total.rss_mb += floor.rss_mb;
    ++runs;
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch_dir(), ignored);
  state.counters["tickora_first_frame_ms"] = app_total.first_frame_ms / runs;
  state.counters["floor_first_frame_ms"] = floor_total.first_frame_ms / runs;
  state.counters["first_frame_ratio"] = app_total.first_frame_ms / floor_total.first_frame_ms;
  state.counters["tickora_rss_MB"] = app_total.rss_mb / runs;
  state.counters["floor_rss_MB"] = floor_total.rss_mb / runs;
  state.counters["rss_ratio"] = app_total.rss_mb / floor_total.rss_mb;
}
BENCHMARK(BM_StartupDemoWatchlistOfTwelveVsFloor)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace
