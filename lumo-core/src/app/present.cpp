// Presentations, the dialog mode and answers.
#include "lumo/core/app/present.hpp"

#include <cstdlib>
#include <cstring>

#include "app/app_state.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_backend.hpp"

namespace lumo::core::present {
namespace {

// Presents dialogs as futures. The first poll of a Presentation files an entry in the thread's
// pending map and, in native mode, has the tree show the dialog. An answer, from the event hook or
// from respond, removes that entry, fills the slot shared with the future and wakes it, and the
// next poll returns the response. The dialog mode is settled on first use and cannot change while
// an entry is pending.
app_detail::PresentState& state() {
  return app_detail::app_state().present;
}

}  // namespace

// Creating the future shows nothing; the dialog appears in the pending map only once it is polled.
Presentation::Presentation(DialogSpec spec, std::uint64_t id)
    : spec_(std::move(spec)), slot_(std::make_shared<app_detail::ResponseSlot>()), id_(id) {}

std::optional<DialogResponse> Presentation::poll(const Waker& waker) {
  // The response is moved out of the slot, so it is returned by one poll only.
  if (std::optional<DialogResponse> answer =
          std::exchange(*slot_->response.borrow_mut(), std::nullopt)) {
    return answer;
  }
  if (!started_) {
    started_ = true;
    if (!spec_) panic("present spec");
    DialogSpec spec = std::move(*spec_);
    spec_.reset();
    const bool native = dialog_mode() == DialogMode::Native;
    // Declared outside the block so that a replaced entry is destroyed after the map's borrow has
    // ended.
    std::optional<app_detail::PendingPresentation> former;
    {
      auto pending = state().pending.borrow_mut();
      // A pending entry has no empty form (what it presents is always some dialog): the entry is
      // made with its value, or an earlier one under this id is moved out and replaced.
      app_detail::PendingPresentation entry{spec, slot_, native};
      if (auto it = pending->find(id_); it != pending->end()) {
        former = std::move(it->second);
        it->second = std::move(entry);
      } else {
        pending->emplace(id_, std::move(entry));
      }
    }
    // Called with the map no longer borrowed, so the tree's work may reach the pending entries.
    if (native) tree::present_alert(id_, spec);
  }
  *slot_->waker.borrow_mut() = waker;
  return std::nullopt;
}

Presentation present(DialogSpec spec) {
  return Presentation(std::move(spec), thread_state().tasks.next_presentation_id++);
}

// The environment is read while the mode is undecided and the result is kept. Only the exact value
// "scripted" selects scripted dialogs; an unset variable or other text means native.
DialogMode dialog_mode() {
  DialogMode& mode = thread_state().tasks.dialog_mode;
  if (mode == DialogMode::Undecided) {
    const char* value = std::getenv("LUMO_TEST_DIALOGS");
    mode = value != nullptr && std::strcmp(value, "scripted") == 0 ? DialogMode::Scripted
                                                                   : DialogMode::Native;
  }
  return mode;
}

std::expected<void, std::string> set_dialog_mode(DialogMode mode) {
  // Setting the mode already in force succeeds even with dialogs pending; only a real change is
  // refused.
  if (mode != dialog_mode() && !state().pending.borrow()->empty()) {
    return std::unexpected(std::string(kModeChangeRefused));
  }
  thread_state().tasks.dialog_mode = mode;
  return {};
}

// The first answer wins: it erases the entry, so a later one under the same id finds nothing and
// is dropped.
void deliver_presentation_response(std::uint64_t id, DialogResponse response) {
  std::optional<app_detail::PendingPresentation> entry;
  {
    auto pending = state().pending.borrow_mut();
    auto it = pending->find(id);
    if (it == pending->end()) return;
    entry = std::move(it->second);
    pending->erase(it);
  }
  *entry->slot->response.borrow_mut() = std::move(response);
  // The waker is taken out first, so wake runs with no borrow held and the future may be polled
  // again.
  std::optional<Waker> waker = std::exchange(*entry->slot->waker.borrow_mut(), std::nullopt);
  if (waker) waker->wake();
}

bool respond(std::uint64_t id, DialogResponse response) {
  bool native = false;
  {
    auto pending = state().pending.borrow();
    auto it = pending->find(id);
    if (it == pending->end()) return false;
    // Read before delivery, which erases the entry. A native dialog is still on screen when
    // answered this way and has to be dismissed as well.
    native = it->second.native;
  }
  deliver_presentation_response(id, std::move(response));
  if (native) (void)tree::dismiss_dialog(id);
  return true;
}

// The map is ordered by id and present hands ids out in rising order, so the first entry is the
// oldest. With 3 and 5 pending, this gives 3 and newest_presentation gives 5.
std::optional<std::pair<std::uint64_t, DialogSpec>> pending_presentation() {
  auto pending = state().pending.borrow();
  if (pending->empty()) return std::nullopt;
  return std::pair{pending->begin()->first, pending->begin()->second.spec};
}

std::optional<std::pair<std::uint64_t, DialogSpec>> newest_presentation() {
  auto pending = state().pending.borrow();
  if (pending->empty()) return std::nullopt;
  return std::pair{pending->rbegin()->first, pending->rbegin()->second.spec};
}

void install_event_hook() {
  thread_state().hooks.dialog_answer = [](const EventPayload& payload) {
    if (const auto* answer = payload.get_if<ev::DialogAnswered>()) {
      deliver_presentation_response(answer->dialog, answer->response);
    }
  };
}

}  // namespace lumo::core::present
