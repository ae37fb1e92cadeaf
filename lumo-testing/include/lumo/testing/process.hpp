#pragma once
// Child processes for tests: tools the tests talk to (servers, dbus-monitor, the test binary itself
// in another role). Standard input and output are pipes the test holds; standard error is
// inherited or joins the output.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::testing {

class Child {
 public:
  // Where the child's standard error goes.
  enum class Errors { Inherited, IntoOutput };

  // Starts `argv[0]` (looked up on PATH) with the given arguments and extra environment entries
  // ("NAME=value", replacing an inherited variable of that name). A failure to start fails the
  // test at once.
  explicit Child(std::vector<std::string> argv, std::vector<std::string> extra_env = {},
                 Errors errors = Errors::Inherited);
  ~Child();  // kills (SIGKILL) and reaps the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  [[nodiscard]] int pid() const { return pid_; }
  // Writes to the child's standard input; false when the pipe is closed.
  bool write(std::string_view bytes);
  void close_input();
  // One line of standard output (without its newline), or nullopt at end of output or when
  // `timeout` passed first.
  [[nodiscard]] std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Everything the child writes until it closes its output, bounded by `timeout`.
  [[nodiscard]] std::string read_all(std::chrono::milliseconds timeout);
  // Reads until `text` has appeared in the output (true) or `timeout` passed or the output ended
  // first (false).
  [[nodiscard]] bool wait_for_output(std::string_view text,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // All the output read so far, whichever call read it.
  [[nodiscard]] const std::string& output() const { return transcript_; }
  // Waits for the child to end and gives its exit status (128 + signal for a killed child), or
  // nullopt when `timeout` passed first (the child is left running).
  [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds timeout);
  // Sends `signal` to the child.
  void kill(int signal);

 private:
  // Reads what is there, waiting until `until`: false at the end of the output or when the time
  // passed first.
  bool read_chunk(std::chrono::steady_clock::time_point until);

  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;      // read and not yet handed out
  std::string transcript_;  // everything read
  std::optional<int> status_;
};

// The path of the running executable (for tests that start themselves in another role).
[[nodiscard]] std::string self_executable();

}  // namespace lumo::testing
