// Start-up of the program against its floor, a bare libadwaita window in C (startup_floor.c):
// time from exec to the first painted frame, and resident memory two seconds after it. Needs a
// display (run under xvfb-run); each iteration starts a fresh process. Run by hand:
//   xvfb-run -a dbus-run-session build/release/bench/bench_startup
#include <benchmark/benchmark.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double first_frame_ms = 0;
  double rss_mb = 0;
};

// Starts the program with STARTUP_PROBE set and a fresh application id, and reads its two lines.
bool launch(const char* program, int run, Sample& out) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.emplace_back("STARTUP_PROBE=1");
  env_text.emplace_back("LUMO_LOG=warn");
  env_text.emplace_back("LUMO_APP_ID=dev.lumo.StartupBench.r" + std::to_string(getpid()) + "x" +
                        std::to_string(run));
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

void run_startup(benchmark::State& state, const char* program) {
  double frame_total = 0, rss_total = 0;
  int runs = 0;
  for (auto _ : state) {
    Sample s;
    if (!launch(program, runs, s)) {
      state.SkipWithError("the program did not report its first frame (no display?)");
      return;
    }
    state.SetIterationTime(s.first_frame_ms / 1000.0);
    frame_total += s.first_frame_ms;
    rss_total += s.rss_mb;
    ++runs;
  }
  state.counters["first_frame_ms"] = frame_total / runs;
  state.counters["rss_MB"] = rss_total / runs;
}

void BM_StartupFloorC(benchmark::State& state) {
  run_startup(state, STARTUP_FLOOR_BIN);
}
void BM_StartupTickora(benchmark::State& state) {
  run_startup(state, STARTUP_APP_BIN);
}
BENCHMARK(BM_StartupFloorC)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupTickora)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
