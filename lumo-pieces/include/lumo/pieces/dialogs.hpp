#pragma once
// Modal questions awaited as tasks: a confirmation (true only for the confirm button) and a text
// prompt (the entered text, or none).
//
//   bool sure = co_await ConfirmDialog::make("Remove AAPL?").detail("It leaves every list.")
//                    .destructive_action().show();
//   std::optional<std::string> symbol = co_await PromptDialog::make("Add symbol").show();
//
// Each hands a dialog specification to the application model's presentation service at its
// first poll and completes when the back end (or, in the scripted dialog mode, the automation
// host) answers. Texts are read once, when the dialog is made or filled.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "lumo/pieces/text_value.hpp"
#include "lumo/reactive/task.hpp"

namespace lumo::pieces {

struct ConfirmDialog {
  std::string message;
  std::string confirm_text;  // "lumo_ok" in the locale current when the dialog is made
  std::string cancel_text;   // "lumo_cancel"
  std::optional<std::string> detail_text;
  bool destructive = false;

  [[nodiscard]] static ConfirmDialog make(const TextValue& message);
  ConfirmDialog confirm_label(const TextValue& label) &&;
  ConfirmDialog detail(const TextValue& detail) &&;
  ConfirmDialog destructive_action() && {
    destructive = true;
    return std::move(*this);
  }
  // Cancel first (the close response), then confirm (destructive or the default response).
  [[nodiscard]] Task<bool> show() &&;
};

struct PromptDialog {
  std::string title;
  std::string message_text;
  std::string placeholder;
  std::string confirm_text;
  std::string cancel_text;
  std::optional<std::string> initial;
  // The most code points the entry takes (a longer paste is cut, never inside a grapheme
  // cluster); none: no limit.
  std::optional<std::uint32_t> max_chars;

  [[nodiscard]] static PromptDialog make(const TextValue& title);
  PromptDialog message(const TextValue& message) &&;
  PromptDialog initial_text(const TextValue& text) &&;
  PromptDialog limit(std::uint32_t chars) && {
    max_chars = chars;
    return std::move(*this);
  }
  [[nodiscard]] Task<std::optional<std::string>> show() &&;
};

}  // namespace lumo::pieces
