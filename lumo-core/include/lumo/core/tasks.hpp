#pragma once
// Main-thread tasks, sleeps and the queue of URLs to open.
//
// A task is a coroutine (lumo::Task<void>) kept in the thread's task table under an id (ids start
// at 1; 0 means "refused"). Its waker posts the next poll of that id through the main poster, so a
// task may be woken from any thread and is always polled on the UI thread, never re-entrantly:
//
//   std::uint64_t id = spawn_task(load());        // polled once at once
//   ...                                           // a wake posts poll_task(id) to the main loop
//   cancel_task(id);                               // drops the coroutine frame
//
// Sleep is the timer future of the UI thread, built on the delayed poster.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/reactive/task.hpp"

namespace lumo::core {

// Stores the task and polls it once; answers its id, or 0 when the task was refused (after
// shutdown, or once the thread's state is gone). A panic of the first poll reaches the caller.
[[nodiscard]] std::uint64_t spawn_task(Task<void> task);
// Polls the task once (again at once when a wake arrived during the poll); a finished or cancelled
// id polls nothing. A poll requested while the task is being polled is remembered, not run nested.
void poll_task(std::uint64_t id);
// Drops the task; when it is being polled, the running poll drops it when it returns.
void cancel_task(std::uint64_t id);
// Refuses new tasks from now on and drops the pending ones (a panic while dropping one is logged
// and the cleanup goes on).
void shutdown_tasks();
// Makes spawn_task the reactive runtime's spawner (the back end calls it once at launch).
void install_task_spawner();

// Ready once the delay has passed. The delay is posted once, on the first pending poll; later polls
// only refresh the waker.
class Sleep {
 public:
  struct Shared;
  explicit Sleep(std::uint32_t delay_ms);
  std::optional<std::monostate> poll(const Waker& waker);

 private:
  std::shared_ptr<Shared> shared_;
  std::uint32_t delay_ms_;
  bool scheduled_ = false;
};

[[nodiscard]] inline Sleep sleep(std::uint32_t delay_ms) {
  return Sleep(delay_ms);
}

// Appends a URL to the process-wide queue (any thread) and posts a drain when a main poster exists.
// An empty text is ignored.
void queue_open_url(std::string url);
// Takes the queued URLs in order.
[[nodiscard]] std::vector<std::string> take_open_urls();
// The handler that the posted drain gives each URL to (the application model's URL opener).
void set_open_url_handler(std::function<void(std::string)> handler);

}  // namespace lumo::core
