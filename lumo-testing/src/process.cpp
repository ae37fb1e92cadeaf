/*
 * Runs a program with pipes on its standard input and output and lets a test talk to it, with
 * deadlines on reading and waiting. The reading methods go through read_chunk, which appends to
 * both buffer_, which read_line and read_all consume, and transcript_, which wait_for_output
 * searches. The exit status is collected once and kept in status_; after that no signal is sent,
 * since the pid may belong to another process. Destroying a Child kills and reaps one not yet
 * waited for.
 */
#include "lumo/testing/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

extern char** environ;

namespace lumo::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as no limit; with 0 it still reports output
// that is already there.
int remaining_ms(Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Death by a signal follows the shell's convention: SIGTERM, 15 on Linux, gives 143.
std::optional<int> decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

}  // namespace

Child::Child(std::vector<std::string> argv, std::vector<std::string> extra_env, Errors errors) {
  int in[2];
  int out[2];
  // Close-on-exec keeps these ends out of programs started later; a stray copy of the write end
  // would keep the child from seeing the end of its input. The dup2 actions below give the child
  // copies without the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (errors == Errors::IntoOutput) posix_spawn_file_actions_adddup2(&actions, out[1], 2);

  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // An extra entry replaces an inherited variable of the same name (a child finds the first).
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  // The pointers in env point into these strings, so env is filled only once env_storage has
  // stopped growing.
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view inherited(*e);
    const bool replaced = std::ranges::any_of(
        extra_env, [&](const std::string& x) { return name_of(x) == name_of(inherited); });
    if (!replaced) env_storage.emplace_back(inherited);
  }
  for (auto& e : extra_env) env_storage.push_back(std::move(e));
  std::vector<char*> env;
  for (auto& e : env_storage) env.push_back(e.data());
  env.push_back(nullptr);

  int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
  // posix_spawnp returns its error code. The destructor does not run when a constructor throws, so
  // the remaining pipe ends are closed here.
  if (rc != 0) {
    ::close(in_);
    ::close(out_);
    pid_ = -1;
    ADD_FAILURE() << "could not start " << argv.front() << ": " << std::strerror(rc);
    throw std::runtime_error("spawn failed");
  }
}

Child::~Child() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool Child::write(std::string_view bytes) {
  // A child that has gone must not end the test process with SIGPIPE.
  struct sigaction ignore{};
  struct sigaction previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  bool ok = true;
  while (!bytes.empty()) {
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  return ok;
}

void Child::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

// False with out_ still open means no data came in time; false with out_ at -1 means the output
// ended. read_line relies on the difference.
bool Child::read_chunk(Clock::time_point until) {
  for (;;) {
    if (out_ < 0) return false;
    pollfd pfd{out_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, remaining_ms(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    transcript_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

// One deadline covers the whole call, however many chunks a line takes. Output "ab\ncd" followed
// by the end gives "ab", "cd", then nullopt.
std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    if (!read_chunk(until)) {
      // The last line may lack its newline once the output has ended.
      if (out_ >= 0 || buffer_.empty()) return std::nullopt;
      return std::exchange(buffer_, {});
    }
  }
}

std::string Child::read_all(std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  while (read_chunk(until)) {
  }
  return std::exchange(buffer_, {});
}

// Searches the whole transcript, so text that read_line already took still matches, and what is
// read here stays in buffer_ for later reads.
bool Child::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  while (transcript_.find(text) == std::string::npos) {
    if (!read_chunk(until)) return transcript_.find(text) != std::string::npos;
  }
  return true;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto until = Clock::now() + timeout;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = decode_status(status);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= until) return std::nullopt;
    // The pause doubles from 200 microseconds up to 20 ms, so a quick exit is noticed soon and a
    // long wait costs little.
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20'000));
  }
}

void Child::kill(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

std::string self_executable() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

}  // namespace lumo::testing
