#pragma once
// Presentations: dialogs that a task awaits. A presentation is shown natively through the tree,
// or, in the scripted dialog mode of automated runs (LUMO_TEST_DIALOGS exactly "scripted"), kept
// pending unshown until the automation host answers it with respond.
//
//   DialogResponse answer = co_await present::present(confirm_spec);

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "lumo/core/app/dialog.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/reactive/task.hpp"

namespace lumo::core::app_detail {
struct ResponseSlot;
}

namespace lumo::core::present {

inline constexpr std::string_view kModeChangeRefused =
    "answer pending dialogs with respond before changing dialog_mode";

// The awaitable of one presentation; the dialog is recorded (and shown) at its first poll.
class Presentation {
 public:
  Presentation(DialogSpec spec, std::uint64_t id);
  [[nodiscard]] std::uint64_t id() const { return id_; }
  std::optional<DialogResponse> poll(const Waker& waker);

 private:
  std::optional<DialogSpec> spec_;
  std::shared_ptr<app_detail::ResponseSlot> slot_;
  std::uint64_t id_;
  bool started_ = false;
};

// A new presentation under the next presentation id (ids start at 1).
[[nodiscard]] Presentation present(DialogSpec spec);
// Native or scripted; decided from LUMO_TEST_DIALOGS on first use.
[[nodiscard]] DialogMode dialog_mode();
// Refused with kModeChangeRefused when the mode would change while a dialog is pending.
[[nodiscard]] std::expected<void, std::string> set_dialog_mode(DialogMode mode);
// The answer of a native dialog; an id that is not pending is dropped.
void deliver_presentation_response(std::uint64_t id, DialogResponse response);
// Answers on the user's behalf (closing a native dialog); false when the id is not pending.
bool respond(std::uint64_t id, DialogResponse response);
// The pending presentation with the smallest id.
[[nodiscard]] std::optional<std::pair<std::uint64_t, DialogSpec>> pending_presentation();
// The pending presentation with the largest id: the one shown last.
[[nodiscard]] std::optional<std::pair<std::uint64_t, DialogSpec>> newest_presentation();
// Routes the event queue's dialog answers (ev::DialogAnswered) to deliver_presentation_response.
void install_event_hook();

}  // namespace lumo::core::present
