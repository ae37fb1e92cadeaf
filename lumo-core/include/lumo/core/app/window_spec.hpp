#pragma once
// WindowSpec, the description of a window to open, and StatusItemSpec, what the shell's tray item
// is started with.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lumo::core {

struct WindowSpec {
  // When set, the window's size request (the shell adds its header bar's height).
  std::optional<std::pair<double, double>> minimum_size;
  std::optional<double> extra_a;
  std::optional<double> extra_b;
  std::optional<double> extra_c;
  std::string title = "Lumo";
  std::optional<std::string> subtitle;
  std::optional<std::string> version_text;
  // The window's line in the remembered frames file.
  std::optional<std::string> frame_key;
  // Makes the window single-instance: opening it again brings the open one forward.
  std::optional<std::string> key;
  double width = 480.0;
  double height = 640.0;
  std::optional<double> extra_d;
  std::shared_ptr<const void> extra_ref;
  std::uint8_t present_later = 0;
  // 1: shrink the window's height to its content when the content ends above it.
  std::uint8_t fit_height = 0;
  std::uint8_t decorated = 1;
  std::uint8_t resizable = 1;
  std::uint8_t title_bar_mode = 0;
  // An auxiliary window never keeps the application alive.
  std::uint8_t auxiliary = 0;
  std::uint8_t style = 3;
};

struct StatusItemSpec {
  std::string title;
  std::string icon_name;
};

}  // namespace lumo::core
