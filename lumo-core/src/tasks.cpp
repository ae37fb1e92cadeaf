#include "lumo/core/tasks.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/reactive_link.hpp"
#include "lumo/reactive/posters.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core {
namespace {

TaskState* task_state() {
  CoreState* state = try_thread_state();
  return state != nullptr ? &state->tasks : nullptr;
}

// The waker of a task is its id: a wake posts a poll of that id to the main loop.
Waker task_waker(std::uint64_t id) {
  return Waker::from([id] { reactive::post_to_main([id] { poll_task(id); }); });
}

}  // namespace

std::uint64_t spawn_task(Task<void> task) {
  TaskState* tasks = task_state();
  if (tasks == nullptr || tasks->shutting_down) return 0;
  const std::uint64_t id = tasks->next_task_id++;
  {
    auto table = tasks->tasks.borrow_mut();
    (*table)[id] = TaskEntry{std::move(task), task_waker(id)};
  }
  poll_task(id);
  return id;
}

void poll_task(std::uint64_t id) {
  TaskState* tasks = task_state();
  if (tasks == nullptr || tasks->shutting_down) return;
  std::optional<Task<void>> future;
  Waker waker;
  {
    auto table = tasks->tasks.borrow_mut();
    auto it = table->find(id);
    if (it == table->end()) return;  // finished or cancelled
    if (!it->second.future) {
      // Polled further up the stack (a nested main-loop run): have that poll repeat.
      tasks->woken.borrow_mut()->push_back(id);
      return;
    }
    future = std::move(it->second.future);
    it->second.future.reset();
    waker = it->second.waker;
  }
  for (;;) {
    bool ready;
    try {
      ready = future->poll(waker);
    } catch (...) {
      tasks->tasks.borrow_mut()->erase(id);
      std::erase(*tasks->woken.borrow_mut(), id);
      throw;
    }
    if (ready) {
      tasks->tasks.borrow_mut()->erase(id);
      std::erase(*tasks->woken.borrow_mut(), id);
      Task<void> done = std::move(*future);
      future.reset();
      done.take_result();  // a task that ended with a panic passes it on
      return;
    }
    {
      auto woken = tasks->woken.borrow_mut();
      auto again = std::ranges::find(*woken, id);
      if (again != woken->end()) {
        woken->erase(again);
        continue;
      }
    }
    auto table = tasks->tasks.borrow_mut();
    auto it = table->find(id);
    if (it != table->end()) {
      it->second.future = std::move(future);
    } else {
      future.reset();  // cancelled during the poll
    }
    return;
  }
}

void cancel_task(std::uint64_t id) {
  TaskState* tasks = task_state();
  if (tasks == nullptr) return;
  std::optional<TaskEntry> entry;
  {
    auto table = tasks->tasks.borrow_mut();
    auto it = table->find(id);
    if (it == table->end()) return;
    entry = std::move(it->second);
    table->erase(it);
  }
  // The frame is dropped after the table is released: its destructors may use tasks again.
}

void shutdown_tasks() {
  TaskState* tasks = task_state();
  if (tasks == nullptr || std::exchange(tasks->shutting_down, true)) return;
  std::unordered_map<std::uint64_t, TaskEntry> pending = std::move(*tasks->tasks.borrow_mut());
  tasks->tasks.borrow_mut()->clear();
  tasks->woken.borrow_mut()->clear();
  for (auto& [id, entry] : pending) {
    try {
      // An explicit destroy step: the task's destructor cannot report a panic.
      if (entry.future) entry.future->destroy();
      entry.future.reset();
    } catch (...) {
      log::warn("lumo_core::present",
                "an async task panicked during shutdown; continuing task cleanup");
      reactive_link::reset_runtime();
    }
  }
}

void install_task_spawner() {
  reactive::Runtime::set_spawner([](Task<void> task) -> reactive::CancelFn {
    std::uint64_t id = spawn_task(std::move(task));
    return [id] { cancel_task(id); };
  });
}

// ---- Sleep
// ---------------------------------------------------------------------------------------

struct Sleep::Shared {
  std::mutex mutex;
  std::optional<Waker> waker;
  std::atomic<bool> fired{false};

  // Runs on the main loop once the delay has passed.
  static void fire(const std::shared_ptr<Shared>& shared) {
    shared->fired.store(true, std::memory_order_release);
    std::optional<Waker> waker;
    {
      std::lock_guard lock(shared->mutex);
      waker = std::move(shared->waker);
      shared->waker.reset();
    }
    if (waker) waker->wake();
  }
};

Sleep::Sleep(std::uint32_t delay_ms) : shared_(std::make_shared<Shared>()), delay_ms_(delay_ms) {}

std::optional<std::monostate> Sleep::poll(const Waker& waker) {
  if (shared_->fired.load(std::memory_order_acquire)) return std::monostate{};
  {
    std::lock_guard lock(shared_->mutex);
    shared_->waker = waker;
  }
  if (!scheduled_) {
    scheduled_ = true;
    reactive::post_delayed(delay_ms_, [shared = shared_] { Shared::fire(shared); });
  }
  return std::nullopt;
}

// ---- URLs to open
// --------------------------------------------------------------------------------

namespace {

struct UrlQueue {
  std::mutex mutex;
  std::deque<std::string> urls;
};

UrlQueue& url_queue() {
  static UrlQueue* queue = new UrlQueue();  // never destroyed: used from exit paths
  return *queue;
}

thread_local std::function<void(std::string)> t_open_url_handler;

// Without a handler the URLs stay queued: the handler installed later drains them.
void drain_open_urls() {
  if (!t_open_url_handler) return;
  for (std::string& url : take_open_urls()) t_open_url_handler(url);
}

}  // namespace

void queue_open_url(std::string url) {
  if (url.empty()) return;
  {
    UrlQueue& queue = url_queue();
    std::lock_guard lock(queue.mutex);
    queue.urls.push_back(std::move(url));
  }
  if (reactive::main_poster_installed()) reactive::post_to_main([] { drain_open_urls(); });
}

std::vector<std::string> take_open_urls() {
  UrlQueue& queue = url_queue();
  std::lock_guard lock(queue.mutex);
  std::vector<std::string> out(std::make_move_iterator(queue.urls.begin()),
                               std::make_move_iterator(queue.urls.end()));
  queue.urls.clear();
  return out;
}

void set_open_url_handler(std::function<void(std::string)> handler) {
  t_open_url_handler = std::move(handler);
  if (t_open_url_handler && reactive::main_poster_installed()) {
    reactive::post_to_main([] { drain_open_urls(); });
  }
}

}  // namespace lumo::core
