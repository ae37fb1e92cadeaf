#pragma once
// DialogSpec: what a presentation asks the user. Its answer is a DialogResponse
// (event_payload.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumo::core {

// How presentations reach the user: shown natively, or kept pending for the automation host to
// answer (scripted). Undecided until the first use reads LUMO_TEST_DIALOGS.
enum class DialogMode : std::uint8_t { Native = 0, Scripted = 1, Undecided = 2 };

// How an alert shows a button: the suggested default response, the close response, or a
// destructive response.
enum class AlertRole : std::uint8_t { Default = 0, Cancel = 1, Destructive = 2 };

struct AlertButton {
  std::string label;
  AlertRole role = AlertRole::Default;
  friend bool operator==(const AlertButton&, const AlertButton&) = default;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct DialogSpec {
  struct Alert {
    std::string title;
    std::vector<AlertButton> buttons;
    std::optional<std::string> message;
    std::uint8_t style = 0;
    friend bool operator==(const Alert&, const Alert&) = default;
  };
  struct Prompt {
    std::string title;
    std::string placeholder;
    std::string initial_text;
    std::string confirm_label;
    std::string cancel_label;
    std::optional<std::string> message;
    // The most code points the entry takes; none: no limit.
    std::optional<std::uint32_t> max_chars;
    friend bool operator==(const Prompt&, const Prompt&) = default;
  };
  struct OpenFiles {
    std::string title;
    std::vector<FileFilter> filters;
    bool allow_several = false;
    friend bool operator==(const OpenFiles&, const OpenFiles&) = default;
  };
  struct ChooseFolder {
    std::string title;
    friend bool operator==(const ChooseFolder&, const ChooseFolder&) = default;
  };
  struct SaveFile {
    std::string title;
    std::string initial_name;
    std::string extra_text;
    std::vector<FileFilter> filters;
    friend bool operator==(const SaveFile&, const SaveFile&) = default;
  };
  std::variant<Alert, Prompt, OpenFiles, ChooseFolder, SaveFile> value;
  friend bool operator==(const DialogSpec&, const DialogSpec&) = default;
};

}  // namespace lumo::core
