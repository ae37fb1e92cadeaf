// Confirmation and prompt dialogs through the presentation service.

#include "lumo/pieces/dialogs.hpp"

#include <utility>

#include "lumo/core/app/dialog.hpp"
#include "lumo/core/app/present.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {
namespace {

// Read untracked, so opening a dialog inside an effect doesn't subscribe that effect to whatever
// the translation reads.
std::string translated(std::string_view id) {
  return reactive::untrack([&] { return l10n::tr(id); });
}

// The coroutines take their specification by value: the dialog record is gone by the first poll.
Task<bool> confirm(core::DialogSpec spec) {
  core::DialogResponse answer = co_await core::present::present(std::move(spec));
  const auto* pressed = std::get_if<core::DialogResponse::ButtonPressed>(&answer.value);
  // Position 1 is the confirming button, because ConfirmDialog::show lists cancel first, at 0.
  // Changing that order would invert the answer. Any other response counts as a refusal.
  co_return pressed != nullptr && pressed->position == 1;
}

Task<std::optional<std::string>> prompt(core::DialogSpec spec) {
  core::DialogResponse answer = co_await core::present::present(std::move(spec));
  // Confirming an empty field yields an empty string, while any other response yields nullopt, so
  // callers can tell the two apart.
  if (auto* text = std::get_if<core::DialogResponse::TextEntered>(&answer.value)) {
    co_return std::move(text->text);
  }
  co_return std::nullopt;
}

}  // namespace

// Texts are resolved at this point. A reactive message that changes later doesn't alter a dialog
// already made.
ConfirmDialog ConfirmDialog::make(const TextValue& message) {
  ConfirmDialog d;
  d.message = message.get_untracked();
  d.confirm_text = translated("lumo_ok");
  d.cancel_text = translated("lumo_cancel");
  return d;
}

// The setters work on temporaries only and move the dialog along, so calls are chained from make()
// to show().
ConfirmDialog ConfirmDialog::confirm_label(const TextValue& label) && {
  confirm_text = label.get_untracked();
  return std::move(*this);
}

ConfirmDialog ConfirmDialog::detail(const TextValue& detail) && {
  detail_text = detail.get_untracked();
  return std::move(*this);
}

// Uses the dialog up: its strings are moved into the specification.
Task<bool> ConfirmDialog::show() && {
  core::DialogSpec::Alert alert;
  alert.title = std::move(message);
  // The order matters to confirm(), which recognises the buttons by position and not by role.
  alert.buttons = {
      core::AlertButton{std::move(cancel_text), core::AlertRole::Cancel},
      core::AlertButton{std::move(confirm_text),
                        destructive ? core::AlertRole::Destructive : core::AlertRole::Default}};
  alert.message = std::move(detail_text);
  alert.style = 0;
  return confirm(core::DialogSpec{std::move(alert)});
}

PromptDialog PromptDialog::make(const TextValue& title) {
  PromptDialog d;
  d.title = title.get_untracked();
  d.confirm_text = translated("lumo_ok");
  d.cancel_text = translated("lumo_cancel");
  return d;
}

PromptDialog PromptDialog::message(const TextValue& message) && {
  message_text = message.get_untracked();
  return std::move(*this);
}

PromptDialog PromptDialog::initial_text(const TextValue& text) && {
  initial = text.get_untracked();
  return std::move(*this);
}

Task<std::optional<std::string>> PromptDialog::show() && {
  core::DialogSpec::Prompt spec;
  spec.title = std::move(title);
  spec.placeholder = std::move(placeholder);
  spec.initial_text = initial.value_or(std::string());
  spec.confirm_label = std::move(confirm_text);
  spec.cancel_label = std::move(cancel_text);
  // An empty message isn't passed on, so the specification keeps its default.
  if (!message_text.empty()) spec.message = std::move(message_text);
  spec.max_chars = max_chars;
  return prompt(core::DialogSpec{std::move(spec)});
}

}  // namespace lumo::pieces
