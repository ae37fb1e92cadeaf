// The clipboard tools, run as child processes with the text on their standard input.

#include "lumo/platform/clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <format>

#include "lumo/base/log.hpp"

extern char** environ;

namespace lumo::platform::clipboard {

namespace {

// Writing to a tool that already exited raises SIGPIPE, which would end the process. The signal
// is blocked on this thread for the write and a pending one is consumed before unblocking.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  ~SigpipeBlock() {
    if (raised_ && !was_pending_) {
      sigset_t pipe_set;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void note_broken_pipe() { raised_ = true; }

 private:
  sigset_t old_{};
  bool was_pending_ = false;
  bool raised_ = false;
};

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll (0 once it has passed).
int millis_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
}

enum class Write : std::uint8_t { Done, Refused, TimedOut };

// Writes the whole text to the non-blocking pipe by `deadline`.
Write write_all(int fd, std::string_view text, SigpipeBlock& block, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, millis_left(deadline));
      if (ready == 0) return Write::TimedOut;
      if (ready < 0 && errno != EINTR) return Write::Refused;
      continue;
    }
    if (n < 0 && errno == EPIPE) block.note_broken_pipe();
    return Write::Refused;
  }
  return Write::Done;
}

bool reap(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Waits for the child's exit until `deadline`: true with its status once it has been reaped,
// false when it is still running at the deadline (or cannot be waited for).
bool wait_until(pid_t pid, int* status, Clock::time_point deadline, bool* timed_out) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  while (true) {
    const pid_t done = ::waitpid(pid, status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      if (pidfd >= 0) ::close(pidfd);
      return false;
    }
    if (done == 0) {
      const int left = millis_left(deadline);
      if (left == 0) {
        if (pidfd >= 0) ::close(pidfd);
        *timed_out = true;
        return false;
      }
      if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        (void)::poll(&p, 1, left);
      } else {
        // Without process descriptors: look again shortly.
        (void)::poll(nullptr, 0, std::min(left, 10));
      }
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return true;
}

std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return lumo::format("{} s", limit.count() / 1000);
  return lumo::format("{} ms", limit.count());
}

// Runs one tool; an empty text on success, else what went wrong.
std::string run_tool(const std::string& program, const std::vector<std::string>& arguments,
                     std::string_view text, std::chrono::milliseconds limit) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::strerror(errno);
  const int read_end = pipe_fds[0];
  const int write_end = pipe_fds[1];
  // Only our end is non-blocking: the tool's end is a file description of its own.
  ::fcntl(write_end, F_SETFL, ::fcntl(write_end, F_GETFL) | O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, read_end, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(read_end);
  if (spawned != 0) {
    ::close(write_end);
    return spawned == ENOENT ? std::string("not found") : std::string(std::strerror(spawned));
  }

  const auto deadline = Clock::now() + limit;
  Write written;
  {
    SigpipeBlock block;
    written = write_all(write_end, text, block, deadline);
  }
  ::close(write_end);
  int status = 0;
  bool timed_out = written == Write::TimedOut;
  if (written == Write::Done && wait_until(pid, &status, deadline, &timed_out)) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFEXITED(status)) return lumo::format("exited with status {}", WEXITSTATUS(status));
    return lumo::format("ended by signal {}", WTERMSIG(status));
  }
  // Not done in time, refused its input, or could not be waited for: kill it and reap it.
  ::kill(pid, SIGKILL);
  reap(pid, &status);
  if (timed_out) return "did not finish within " + limit_text(limit);
  if (written == Write::Refused) return "did not take the text";
  return "could not be waited for";
}

}  // namespace

bool run_clipboard_tool(const std::string& program, const std::vector<std::string>& arguments,
                        std::string_view text, std::chrono::milliseconds limit) {
  return run_tool(program, arguments, text, limit).empty();
}

bool copy_text(std::string_view text) {
  const std::pair<std::string, std::vector<std::string>> wayland{"wl-copy",
                                                                 {"--type", "text/plain"}};
  const std::pair<std::string, std::vector<std::string>> x11{"xclip",
                                                             {"-selection", "clipboard", "-in"}};
  const bool on_wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
  const auto& first = on_wayland ? wayland : x11;
  const auto& fallback = on_wayland ? x11 : wayland;
  const std::string first_failure = run_tool(first.first, first.second, text, kToolTimeLimit);
  if (first_failure.empty()) return true;
  const std::string fallback_failure =
      run_tool(fallback.first, fallback.second, text, kToolTimeLimit);
  if (fallback_failure.empty()) return true;
  lumo::log::warn("lumo_platform_linux::clipboard", "text not copied: {} {}; {} {}", first.first,
                  first_failure, fallback.first, fallback_failure);
  return false;
}

}  // namespace lumo::platform::clipboard
