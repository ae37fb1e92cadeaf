// The crossing from the server thread to the UI thread: a one-slot reply channel per attempt, an
// abandoned flag, and the retry loop; on the UI thread the readiness test, the id evidence and the
// reduced-motion flag.
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "lumo/base/format.hpp"
#include "lumo/base/text.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/posters.hpp"
#include "lumo/script/host.hpp"
#include "lumo/script_protocol/ids.hpp"

namespace lumo::script {
namespace {

using Clock = std::chrono::steady_clock;
using protocol::EvidenceClass;
namespace steps = protocol::steps;

std::atomic<std::uint32_t> g_request_counter{1};

// The channel's one slot. The job's sender closes it when it goes, sent or not, so a job dropped
// unrun wakes the waiting thread at once.
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Reply> reply;
  bool closed = false;
  std::atomic<bool> closed_flag{false};  // `closed`, readable without the lock
};

class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) noexcept = default;
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(std::nullopt); }

  void send(Reply reply) { close(std::move(reply)); }

 private:
  void close(std::optional<Reply> reply) {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mutex);
      if (reply && !slot_->reply) slot_->reply = std::move(reply);
      slot_->closed = true;
      slot_->closed_flag.store(true, std::memory_order_release);
    }
    slot_->changed.notify_all();
    slot_.reset();
  }

  std::shared_ptr<ReplySlot> slot_;
};

std::chrono::milliseconds from_seconds(double seconds) {
  // Beyond about three centuries a wait is as good as no deadline.
  constexpr double kLongest = 1e10;
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(seconds, kLongest) * 1000.0));
}

// The step's own timeout: only the waiting steps name one; otherwise the default.
std::chrono::milliseconds step_timeout(const Step& step, const BridgeTiming& timing) {
  std::optional<double> secs;
  if (const auto* s = step.get_if<steps::WaitFor>()) secs = s->timeout_secs;
  if (const auto* s = step.get_if<steps::RunTests>()) secs = s->timeout_secs;
  if (const auto* s = step.get_if<steps::WebEval>()) secs = s->timeout_secs;
  if (const auto* s = step.get_if<steps::AssertText>()) secs = s->timeout_secs;
  if (secs && *secs > 0) return from_seconds(*secs);
  return timing.default_step_timeout;
}

std::optional<EvidenceClass> evidence_class(const Step& step) {
  if (const auto* eval = step.get_if<steps::WebEval>()) {
    return eval->contains || eval->text ? EvidenceClass::Assertion : EvidenceClass::Observed;
  }
  switch (step.tag()) {
    case 6:   // scroll_to
    case 7:   // tap
    case 8:   // key
    case 9:   // drag
    case 10:  // hover
    case 11:  // pan
    case 12:  // pinch
    case 13:  // submit
    case 14:  // input
    case 15:  // set_value
    case 16:  // toggle
    case 18:  // select
    case 19:  // reorder
    case 22:  // expand
    case 23:  // tree_move
    case 24:  // delete_row
    case 25:  // swipe_row
    case 27:  // context_menu
    case 28:  // menu
    case 29:  // toolbar
    case 56:  // focus
      return EvidenceClass::Interaction;
    case 30:  // assert_visible
    case 33:  // assert_text
    case 34:  // assert_value
    case 35:  // assert_frame
    case 39:  // assert_native
    case 57:  // assert_focused
      return EvidenceClass::Assertion;
    case 2:  // wait_for
      return EvidenceClass::Observed;
    case 31:  // assert_missing
    case 32:  // assert_hidden
      return EvidenceClass::Negative;
    default: return std::nullopt;
  }
}

// Whether the step asks to be skipped when its element is absent, and the element is absent.
bool absent_if_present(const Step& step, const std::string& id) {
  bool if_present = false;
  if (const auto* s = step.get_if<steps::Tap>()) if_present = s->if_present;
  if (const auto* s = step.get_if<steps::Select>()) if_present = s->if_present;
  if (const auto* s = step.get_if<steps::ContextMenu>()) if_present = s->if_present;
  return if_present && !core::tree::find_by_element_id(id).has_value();
}

std::optional<std::string> evidence_family(const std::string& id) {
  auto manifest = protocol::declarations_registry();
  if (!manifest) return std::nullopt;
  auto entry = protocol::parse_element_key(manifest->get().declarations, id);
  if (!entry) return std::nullopt;
  return entry->get().family;
}

// The UI thread's side of one attempt.
void handle_script_request(ReplySender sender, const Step& step,
                           const std::shared_ptr<std::atomic<bool>>& abandoned,
                           std::uint32_t request_number) {
  if (abandoned->load()) return;
  if (!core::tree::is_installed()) {
    sender.send(Reply::not_ready());
    return;
  }
  sender.send(run_request(step, request_number));
}

}  // namespace

std::optional<double> parse_main_timeout(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::optional<double> value = text::parse_decimal(text);
  if (!value || !(*value > 0) || !std::isfinite(*value)) return std::nullopt;
  return value;
}

BridgeTiming BridgeTiming::from_env() {
  BridgeTiming timing;
  if (auto secs = parse_main_timeout(std::getenv("LUMO_SCRIPT_MAIN_TIMEOUT_SECS"))) {
    timing.main_timeout = from_seconds(*secs);
  }
  return timing;
}

std::uint32_t next_request_number() {
  return g_request_counter.fetch_add(1);
}

Reply run_on_main_thread(const Step& step) {
  return run_on_main_thread(step, BridgeTiming::from_env());
}

Reply run_on_main_thread(const Step& step, const BridgeTiming& timing) {
  const std::uint32_t number = next_request_number();
  const std::chrono::milliseconds timeout = step_timeout(step, timing);
  const Clock::time_point deadline = Clock::now() + timeout;
  const std::chrono::milliseconds wait = std::max(timeout, timing.main_timeout);
  for (;;) {
    Reply reply;
    if (!reactive::main_poster_installed()) {
      // Before the back end has started there is no UI thread to run anything on.
      reply = Reply::not_ready();
    } else {
      auto slot = std::make_shared<ReplySlot>();
      auto abandoned = std::make_shared<std::atomic<bool>>(false);
      reactive::post_to_main(
          [sender = ReplySender(slot), step = Step(step), abandoned, number]() mutable {
            handle_script_request(std::move(sender), step, abandoned, number);
          });
      // Most steps are answered within a fraction of a millisecond: look for the reply a short
      // while before sleeping, which saves the waiting thread's wake-up on every step.
      const Clock::time_point spin_until = Clock::now() + std::chrono::microseconds(200);
      while (!slot->closed_flag.load(std::memory_order_acquire) && Clock::now() < spin_until) {
        std::this_thread::yield();
      }
      std::unique_lock lock(slot->mutex);
      const bool answered = slot->changed.wait_for(lock, wait, [&] { return slot->closed; });
      if (!answered || !slot->reply) {
        abandoned->store(true);
        const auto seconds = std::llround(std::chrono::duration<double>(wait).count());
        return Reply::stalled(lumo::format(
            "main thread did not respond within {}s — raise LUMO_SCRIPT_MAIN_TIMEOUT_SECS if "
            "this machine is just slow",
            seconds));
      }
      reply = std::move(*slot->reply);
    }
    if (reply.ok || !reply.retryable) return reply;
    if (Clock::now() > deadline) return reply;
    std::this_thread::sleep_for(reply.fast_retry ? timing.fast_retry_pause : timing.retry_pause);
  }
}

Reply run_request(const Step& step, std::uint32_t request_number) {
  const std::optional<EvidenceClass> evidence = evidence_class(step);
  const std::vector<std::string> ids = protocol::step_element_ids(step);
  const bool ruled_out = !ids.empty() && absent_if_present(step, ids.front());
  Reply reply = execute_step(step, request_number);
  if (reply.ok && !ruled_out && !ids.empty() && evidence) {
    if (std::optional<std::string> family = evidence_family(ids.front())) {
      reply.id_evidence = {protocol::IdEvidence{std::move(*family), *evidence}};
    }
  }
  reply.fast_animations = core::motion::reduce_motion();
  return reply;
}

}  // namespace lumo::script
