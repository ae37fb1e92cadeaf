// The clipboard tools, run as child processes with the text on their standard input.

#include "lumo/platform/clipboard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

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

bool write_all(int fd, std::string_view text, SigpipeBlock& block) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) block.note_broken_pipe();
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool wait_child(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

bool run_clipboard_tool(const std::string& program, const std::vector<std::string>& arguments,
                        std::string_view text) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  const int read_end = pipe_fds[0];
  const int write_end = pipe_fds[1];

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
    return false;
  }

  bool written;
  {
    SigpipeBlock block;
    written = write_all(write_end, text, block);
  }
  ::close(write_end);
  int status = 0;
  if (!written) {
    ::kill(pid, SIGKILL);
    wait_child(pid, &status);
    return false;
  }
  if (!wait_child(pid, &status)) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool copy_text(std::string_view text) {
  const std::pair<std::string, std::vector<std::string>> wayland{"wl-copy",
                                                                 {"--type", "text/plain"}};
  const std::pair<std::string, std::vector<std::string>> x11{"xclip",
                                                             {"-selection", "clipboard", "-in"}};
  const bool on_wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
  const auto& first = on_wayland ? wayland : x11;
  const auto& fallback = on_wayland ? x11 : wayland;
  if (run_clipboard_tool(first.first, first.second, text)) return true;
  return run_clipboard_tool(fallback.first, fallback.second, text);
}

}  // namespace lumo::platform::clipboard
