// Start-up of the real program (the tickora binary) against its floor, a bare libadwaita window in
// C showing one line of text (startup_floor.c): time from exec to the first painted frame, the
// processor time spent until that frame (all threads; a loaded machine stretches it far less than
// the wall time), and resident memory ten seconds after it. Both are measured by the same
// preloaded probe (startup_probe.c), at the same window size (LUMO_WINDOW, which both read), and
// launched alternately, so that a change of machine load hits both alike.
//
// Each case names its conditions, and compares only launches made under the same ones:
//   cache:0  warm: a second start. Each program keeps its own per-user cache folder (Mesa's shader
//            cache lives there), filled by one launch that is not counted.
//   cache:1  first start: every launch gets a new, empty cache folder, so each compiles the
//            shaders its first frame needs.
//   cairo:0  GTK's default renderer; cairo:1  GSK_RENDERER=cairo.
// GTK's accessibility is on, as a person runs it (GTK_A11Y is removed from the environment): on a
// session bus without an accessibility bus (dbus-run-session's), the run stands in for the AT-SPI
// registry, so that both programs find one and export their widgets as they would on a desktop.
// Needs a display; each launch is a fresh process with its own application id and per-user
// directories. Run by hand:
//   xvfb-run -a dbus-run-session build/release/bench/bench_startup
// With STARTUP_BENCH_BASELINE naming an earlier build of the tickora binary, every case launches
// that build as well, in turn with the two others, and reports its figures and the program's
// against it (new / old) from the same run.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lumo/testing/atspi.hpp"

extern char** environ;

namespace {

// Both programs open at this size; the floor reads the variable as the program does.
constexpr const char* kWindow = "1280x800";

// The phases of a launch, between the moments the probe reports (bench/startup_probe.c): exec to
// the libraries loaded (before main), to the first activation (GTK's and the application's
// start-up), to the first window's first widget mapped (the window's content built and shown), to
// the first frame's start (the frame clock's wait), to its layout done, to its paint done.
constexpr std::array<const char*, 6> kPhaseNames{"load",  "init",   "build",
                                                 "queue", "layout", "paint"};
constexpr std::array<std::string_view, 5> kPhaseMarks{"loaded", "activate", "map", "update",
                                                      "layout"};

struct Sample {
  double first_frame_ms = 0;
  double first_frame_cpu_ms = 0;  // processor time to the first frame, all threads
  double rss_mb = 0;
  std::array<double, kPhaseNames.size()> phase_ms{};  // each phase's length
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

enum class Cache { Warm, FirstStart };

// Whether the session bus has an accessibility bus (a desktop session's launcher, or a stand-in).
bool accessibility_bus_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned != FALSE;
}

// Gives the launches an accessibility bus for the whole run when the session has none; false when
// none can be had.
bool ensure_accessibility_bus() {
  static const bool present = [] {
    if (accessibility_bus_present()) return true;
    static std::unique_ptr<lumo::testing::atspi::RegistryStandIn> registry;
    auto started = lumo::testing::atspi::RegistryStandIn::start(std::chrono::seconds(10));
    if (!started) {
      std::fprintf(stderr, "no accessibility bus: %s\n", started.error().c_str());
      return false;
    }
    registry = std::move(*started);
    return true;
  }();
  return present;
}

// What a launch is given besides the probe: the conditions of its case, its environment entries
// and a preference store written for its application id.
struct Setup {
  bool cairo = false;
  bool measure_rss = false;  // wait ten seconds after the frame for the resident size
  std::vector<std::string> env;
  std::string store;  // the store file's text; empty: none is written
};

// Variables the launches set themselves, or leave to GTK's defaults, whatever the caller has.
bool replaced_variable(std::string_view entry) {
  for (std::string_view name :
       {"LD_PRELOAD=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "GSK_RENDERER=",
        "GDK_DISABLE=", "GTK_A11Y=", "LUMO_WINDOW=", "STARTUP_PROBE_RSS_AFTER_MS="}) {
    if (entry.starts_with(name)) return true;
  }
  return false;
}

// Starts `program` with the probe preloaded, a fresh application id and `cache_dir` as its cache
// folder, and reads its two lines.
bool launch(const char* program, int run, const std::string& cache_dir, const Setup& setup,
            Sample& out) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!replaced_variable(*e)) env_text.emplace_back(*e);
  }
  env_text.emplace_back(std::string("LD_PRELOAD=") + STARTUP_PROBE_LIB);
  env_text.emplace_back("LUMO_LOG=warn");
  env_text.emplace_back(std::string("LUMO_WINDOW=") + kWindow);
  env_text.emplace_back("XDG_CONFIG_HOME=" + scratch_dir() + "/config");
  env_text.emplace_back("XDG_DATA_HOME=" + scratch_dir() + "/data");
  env_text.emplace_back("XDG_CACHE_HOME=" + cache_dir);
  if (setup.cairo) env_text.emplace_back("GSK_RENDERER=cairo");
  if (!setup.measure_rss) env_text.emplace_back("STARTUP_PROBE_RSS_AFTER_MS=200");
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
  long long first = 0, first_cpu = 0;
  std::array<long long, kPhaseMarks.size()> marks{};
  unsigned long long rss = 0;
  char word[32];
  while (std::fscanf(in, "%31s", word) == 1) {
    if (std::string(word) == "phase") {
      char name[32];
      long long at = 0;
      if (std::fscanf(in, "%31s %lld", name, &at) != 2) break;
      const auto mark = std::ranges::find(kPhaseMarks, std::string_view(name));
      // The first report of each counts (an application may be activated again).
      if (mark != kPhaseMarks.end() && marks[mark - kPhaseMarks.begin()] == 0) {
        marks[mark - kPhaseMarks.begin()] = at;
      }
    } else if (std::string(word) == "first-frame") {
      if (std::fscanf(in, "%lld", &first) != 1) break;
    } else if (std::string(word) == "first-frame-cpu") {
      if (std::fscanf(in, "%lld", &first_cpu) != 1) break;
    } else if (std::string(word) == "rss") {
      if (std::fscanf(in, "%llu", &rss) != 1) break;
    }
  }
  std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  if (first == 0 || rss == 0) return false;
  out.first_frame_ms = static_cast<double>(first - started) / 1000.0;
  out.first_frame_cpu_ms = static_cast<double>(first_cpu) / 1000.0;
  out.rss_mb = static_cast<double>(rss) / 1e6;
  // A phase whose mark is missing counts as empty; its time goes to the next one.
  long long previous = started;
  for (std::size_t i = 0; i < out.phase_ms.size(); ++i) {
    const long long end = i < marks.size() ? marks[i] : first;
    if (end == 0) continue;
    out.phase_ms[i] = static_cast<double>(end - previous) / 1000.0;
    previous = end;
  }
  return true;
}

// The earlier build to compare with, or none.
const char* baseline_bin() {
  const char* path = std::getenv("STARTUP_BENCH_BASELINE");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Each phase's mean length over `runs` launches, as "<who>_<phase>_ms".
void report_phases(benchmark::State& state, std::string_view who, const Sample& total, int runs) {
  for (std::size_t i = 0; i < kPhaseNames.size(); ++i) {
    state.counters[std::string(who) + "_" + kPhaseNames[i] + "_ms"] = total.phase_ms[i] / runs;
  }
}

// One case: the real program (`app`) and the floor launched in turn under the same conditions,
// the order swapped every other iteration; the iteration's time is the real program's.
void run_case(benchmark::State& state, const Setup& app) {
  const Cache cache = state.range(0) == 0 ? Cache::Warm : Cache::FirstStart;
  Setup tickora = app;
  tickora.cairo = state.range(1) != 0;
  Setup floor_setup;
  floor_setup.cairo = tickora.cairo;
  floor_setup.measure_rss = tickora.measure_rss;
  const std::string warm_app = scratch_dir() + "/cache-tickora";
  const std::string warm_floor = scratch_dir() + "/cache-floor";
  auto cache_for = [&](const char* who, int run) {
    if (cache == Cache::Warm) return std::string(who[0] == 't' ? warm_app : warm_floor);
    return scratch_dir() + "/first-" + who + "-" + std::to_string(run);
  };
  auto fail = [&](const char* why) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_dir(), ignored);
    state.SkipWithError(why);
  };
  if (!ensure_accessibility_bus()) return fail("no accessibility bus (no session bus?)");
  const char* baseline = baseline_bin();
  const std::string warm_baseline = scratch_dir() + "/cache-baseline";
  int runs = 0;
  if (cache == Cache::Warm) {
    // The uncounted first start of each, which fills its cache folder.
    Sample ignored;
    Setup quick_app = tickora, quick_floor = floor_setup;
    quick_app.measure_rss = quick_floor.measure_rss = false;
    if (!launch(TICKORA_BIN, 1000, warm_app, quick_app, ignored) ||
        !launch(STARTUP_FLOOR_BIN, 1001, warm_floor, quick_floor, ignored) ||
        (baseline != nullptr && !launch(baseline, 1002, warm_baseline, quick_app, ignored))) {
      return fail("a program did not report its first frame (no display?)");
    }
  }
  Sample app_total, floor_total, baseline_total;
  std::vector<double> ratios, baseline_ratios;
  for (auto _ : state) {
    Sample ours, floor, old;
    // Each iteration launches the programs in another order, so that none always goes first.
    enum Who { App, Floor, Baseline };
    std::array<Who, 3> order{App, Floor, Baseline};
    std::rotate(order.begin(), order.begin() + runs % (baseline != nullptr ? 3 : 2),
                order.begin() + (baseline != nullptr ? 3 : 2));
    bool ok = true;
    for (Who who : order) {
      if (!ok) break;
      switch (who) {
        case App:
          ok = launch(TICKORA_BIN, 3 * runs, cache_for("tickora", runs), tickora, ours);
          break;
        case Floor:
          ok =
              launch(STARTUP_FLOOR_BIN, 3 * runs + 1, cache_for("floor", runs), floor_setup, floor);
          break;
        case Baseline:
          if (baseline == nullptr) break;
          ok = launch(baseline, 3 * runs + 2,
                      cache == Cache::Warm
                          ? warm_baseline
                          : scratch_dir() + "/first-baseline-" + std::to_string(runs),
                      tickora, old);
          break;
      }
    }
    if (!ok) return fail("a program did not report its first frame (no display?)");
    state.SetIterationTime(ours.first_frame_ms / 1000.0);
    app_total.first_frame_ms += ours.first_frame_ms;
    app_total.first_frame_cpu_ms += ours.first_frame_cpu_ms;
    app_total.rss_mb += ours.rss_mb;
    floor_total.first_frame_ms += floor.first_frame_ms;
    floor_total.first_frame_cpu_ms += floor.first_frame_cpu_ms;
    floor_total.rss_mb += floor.rss_mb;
    for (std::size_t i = 0; i < kPhaseNames.size(); ++i) {
      app_total.phase_ms[i] += ours.phase_ms[i];
      floor_total.phase_ms[i] += floor.phase_ms[i];
      baseline_total.phase_ms[i] += old.phase_ms[i];
    }
    baseline_total.first_frame_ms += old.first_frame_ms;
    baseline_total.first_frame_cpu_ms += old.first_frame_cpu_ms;
    baseline_total.rss_mb += old.rss_mb;
    ratios.push_back(ours.first_frame_ms / floor.first_frame_ms);
    if (baseline != nullptr) baseline_ratios.push_back(ours.first_frame_ms / old.first_frame_ms);
    ++runs;
  }
  if (baseline != nullptr) {
    state.counters["baseline_first_frame_ms"] = baseline_total.first_frame_ms / runs;
    state.counters["baseline_vs_floor"] =
        baseline_total.first_frame_ms / floor_total.first_frame_ms;
    state.counters["new_vs_baseline"] = app_total.first_frame_ms / baseline_total.first_frame_ms;
    state.counters["median_new_vs_baseline"] = median(baseline_ratios);
    state.counters["cpu_new_vs_baseline"] =
        app_total.first_frame_cpu_ms / baseline_total.first_frame_cpu_ms;
    if (tickora.measure_rss) {
      state.counters["baseline_rss_MB"] = baseline_total.rss_mb / runs;
    }
    report_phases(state, "baseline", baseline_total, runs);
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch_dir(), ignored);
  state.counters["tickora_first_frame_ms"] = app_total.first_frame_ms / runs;
  state.counters["floor_first_frame_ms"] = floor_total.first_frame_ms / runs;
  state.counters["first_frame_ratio"] = app_total.first_frame_ms / floor_total.first_frame_ms;
  state.counters["median_ratio"] = median(ratios);
  state.counters["tickora_cpu_ms"] = app_total.first_frame_cpu_ms / runs;
  state.counters["floor_cpu_ms"] = floor_total.first_frame_cpu_ms / runs;
  state.counters["cpu_ratio"] = app_total.first_frame_cpu_ms / floor_total.first_frame_cpu_ms;
  // Where the difference lies: each phase's mean length, the program's and the floor's.
  report_phases(state, "tickora", app_total, runs);
  report_phases(state, "floor", floor_total, runs);
  if (tickora.measure_rss) {
    state.counters["tickora_rss_MB"] = app_total.rss_mb / runs;
    state.counters["floor_rss_MB"] = floor_total.rss_mb / runs;
    state.counters["rss_ratio"] = app_total.rss_mb / floor_total.rss_mb;
  }
}

// The conditions of every case: warm and first start, each on the default and the cairo renderer.
void conditions(benchmark::internal::Benchmark* b) {
  b->ArgNames({"cache", "cairo"});
  for (int cache : {0, 1}) {
    for (int cairo : {0, 1}) b->Args({cache, cairo});
  }
  b->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
}

// The program with nothing tracked.
void BM_StartupTickoraVsFloor(benchmark::State& state) {
  run_case(state, Setup{});
}
BENCHMARK(BM_StartupTickoraVsFloor)->Apply(conditions);

// The watchlist filled from the bundled demo data, twelve symbols tracked, against the same floor.
// The probe reports the first painted frame; the demo loads are tasks that start before it. The
// warm case on the default renderer also reports the resident size ten seconds after the frame.
void BM_StartupDemoWatchlistOfTwelveVsFloor(benchmark::State& state) {
  Setup demo{.env = {"TICKORA_DEMO=1", std::string("LUMO_GRESOURCE=") + TICKORA_GRESOURCE},
             // "=" is written "\e" in the store.
             .store =
                 "tickora.symbols=SPY,DIA,IWM,EFA,TLT,GC\\eF,SI\\eF,CL\\eF,NG\\eF,HG\\eF,"
                 "EURUSD\\eX,BTC-USD\n"};
  demo.measure_rss = state.range(0) == 0 && state.range(1) == 0;
  run_case(state, demo);
}
BENCHMARK(BM_StartupDemoWatchlistOfTwelveVsFloor)->Apply(conditions);

}  // namespace
