#pragma once
// Asynchronous tasks as C++20 coroutines, polled on the main thread.
//
// A `Task<T>` is a lazily started coroutine. Its owner (the main-thread executor) drives it with
// `poll(waker)`: the coroutine runs until it completes or waits on something not ready yet. A
// waiting awaitable keeps the waker it was polled with and calls `Waker::wake` (from any thread)
// when it can make progress; the executor then polls the task again, on the main thread.
//
// Tasks await other tasks directly (`co_await child()`); the chain runs with symmetric transfer,
// and the root keeps a pointer to the innermost waiting frame so that the next poll resumes exactly
// there:
//
//     root task --awaits--> child task --awaits--> leaf awaitable (pending)
//         ^                                            |
//         +-- root.leaf_ points at the child frame,    +-- root.pending_ points at the leaf's
//         awaiter,
//             which resumes when the leaf is ready         polled first on every poll of the root
//
// Leaf awaitables are "pollable": a type with `std::optional<R> poll(const Waker&)` (ready value or
// pending); `co_await` on a pollable polls it at once and, when pending, suspends until a later
// poll finds it ready. Spurious wakes are harmless: a poll that finds the leaf still pending leaves
// the task suspended.
//
// Dropping a task destroys its frames (and the frames of the tasks it awaits), which cancels it.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumo {

// Thread-safe handle that asks the executor to poll a task again. Copies share one wake function.
class Waker {
 public:
  Waker() = default;
  explicit Waker(std::shared_ptr<const std::function<void()>> wake) : wake_(std::move(wake)) {}
  template <class F>
    requires std::is_invocable_v<F&>
  static Waker from(F f) {
    return Waker(std::make_shared<const std::function<void()>>(std::move(f)));
  }

  // Calls the wake function; does nothing for an empty waker. Callable from any thread.
  void wake() const {
    if (wake_) (*wake_)();
  }
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(wake_); }
  [[nodiscard]] bool same_as(const Waker& other) const { return wake_ == other.wake_; }

 private:
  std::shared_ptr<const std::function<void()>> wake_;
};

// The waker of the task being polled on this thread (empty outside a poll).
[[nodiscard]] const Waker& current_waker();

template <class T>
class Task;

namespace detail {

// A leaf awaitable waiting inside a task; polled by the root before its frame is resumed.
struct PendingPoll {
  virtual bool poll_ready(const Waker& waker) = 0;

 protected:
  ~PendingPoll() = default;
};

}  // namespace detail

// A pollable leaf: `std::optional<R> poll(const Waker&)`.
template <class F>
concept Pollable = requires(F& f, const Waker& w) {
  { f.poll(w) };
  typename std::remove_cvref_t<decltype(*f.poll(w))>;
};

namespace detail {

template <class F>
struct PollAwaiter final : PendingPoll {
  using Result =
      std::remove_cvref_t<decltype(*std::declval<F&>().poll(std::declval<const Waker&>()))>;
  F& future;
  std::optional<Result> result;

  explicit PollAwaiter(F& f) : future(f) {}
  bool await_ready() {
    result = future.poll(current_waker());
    return result.has_value();
  }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) noexcept {
    h.promise().root->pending = this;
  }
  bool poll_ready(const Waker& waker) override {
    result = future.poll(waker);
    return result.has_value();
  }
  Result await_resume() { return std::move(*result); }
};

struct PromiseBase;

// What a whole chain of awaiting tasks shares: the frame to resume next and the leaf it waits on.
struct RootState {
  std::coroutine_handle<> leaf;
  PendingPoll* pending = nullptr;
};

struct PromiseBase {
  RootState* root = nullptr;             // the chain's state, owned by the root promise
  RootState own_root;                    // used when this promise is the root
  std::coroutine_handle<> continuation;  // the awaiting parent, empty for the root
  std::exception_ptr exception;

  // Set only while Task::destroy runs: where a failure during the frame's destruction goes, and a
  // flag that tells whether the frame was freed.
  std::exception_ptr* destroy_failure = nullptr;
  bool* freed = nullptr;

  PromiseBase() = default;
  PromiseBase(const PromiseBase&) = delete;
  PromiseBase& operator=(const PromiseBase&) = delete;
  ~PromiseBase() {
    if (freed != nullptr) *freed = true;
  }

  std::suspend_always initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept {
    if (destroy_failure != nullptr) {
      *destroy_failure = std::current_exception();
    } else {
      exception = std::current_exception();
    }
  }

  // `co_await pollable` polls it now and on each later poll of the chain until it is ready; tasks
  // and other awaitables pass through unchanged.
  template <class A>
  decltype(auto) await_transform(A&& awaitable) {
    if constexpr (Pollable<std::remove_reference_t<A>>) {
      return PollAwaiter<std::remove_reference_t<A>>(awaitable);
    } else {
      return std::forward<A>(awaitable);
    }
  }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      PromiseBase& self = h.promise();
      if (self.continuation) {
        self.root->leaf = self.continuation;
        return self.continuation;
      }
      self.root->leaf = nullptr;
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <class U>
    requires std::is_convertible_v<U&&, T>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
};

// Sets the thread's current waker for the duration of a poll.
class CurrentWakerScope {
 public:
  explicit CurrentWakerScope(const Waker& waker);
  ~CurrentWakerScope();
  CurrentWakerScope(const CurrentWakerScope&) = delete;
  CurrentWakerScope& operator=(const CurrentWakerScope&) = delete;

 private:
  const Waker* previous_;
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) noexcept : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  [[nodiscard]] bool valid() const noexcept { return static_cast<bool>(handle_); }
  [[nodiscard]] bool done() const noexcept { return handle_ && handle_.done(); }

  // Runs the task as a root until it completes (true) or waits (false). Main thread only.
  bool poll(const Waker& waker) {
    if (!handle_ || handle_.done()) return true;
    promise_type& p = handle_.promise();
    if (p.root == nullptr) {
      p.root = &p.own_root;
      p.own_root.leaf = handle_;
    }
    detail::CurrentWakerScope scope(waker);
    detail::RootState& root = *p.root;
    if (root.pending != nullptr) {
      if (!root.pending->poll_ready(waker)) return false;
      root.pending = nullptr;
    }
    root.leaf.resume();
    return handle_.done();
  }

  // Destroys the task's frame now and lets a failure escape that the destructor would have to
  // swallow: an exception thrown while the frame's locals are destroyed, or one the task ended
  // with that nobody took. The task is empty and its frame freed afterwards, whatever happens.
  void destroy() {
    if (!handle_) return;
    Handle h = std::exchange(handle_, {});
    promise_type& p = h.promise();
    std::exception_ptr stored = std::exchange(p.exception, nullptr);
    std::exception_ptr during;
    bool freed = false;
    p.destroy_failure = &during;
    p.freed = &freed;
    h.destroy();
    // A destructor that threw ends the frame's body at its final suspension point instead of
    // freeing it; it is freed from there.
    if (!freed) h.destroy();
    if (during) std::rethrow_exception(during);
    if (stored) std::rethrow_exception(stored);
  }

  // The result of a finished task; rethrows the exception it ended with.
  T take_result() {
    promise_type& p = handle_.promise();
    if (p.exception) std::rethrow_exception(p.exception);
    if constexpr (!std::is_void_v<T>) return std::move(*p.value);
  }

  // Awaiting a task from another task runs it inline in the same chain.
  struct Awaiter {
    Handle child;
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
      detail::PromiseBase& pp = parent.promise();
      promise_type& cp = child.promise();
      cp.root = pp.root;
      cp.continuation = parent;
      pp.root->leaf = child;
      return child;
    }
    T await_resume() {
      promise_type& cp = child.promise();
      if (cp.exception) std::rethrow_exception(cp.exception);
      if constexpr (!std::is_void_v<T>) return std::move(*cp.value);
    }
  };
  Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

 private:
  void reset() noexcept {
    if (handle_) {
      handle_.destroy();
      handle_ = {};
    }
  }
  Handle handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

}  // namespace detail

// A task that completes immediately with `value` (handy in tests and fallbacks).
template <class T>
Task<T> ready(T value) {
  co_return value;
}

}  // namespace lumo
