#pragma once
// A window's whole description: WindowSpec, what a window opens with, and the presentation,
// title-bar and material choices it holds; and StatusItemSpec, what the shell's tray item is
// started with.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lumo::core {

// How a window opens: as a top-level window, or as a dialog over the application's active window
// when one is shown (a top-level window otherwise), built on first presentation or at once.
enum class WindowPresentation : std::uint8_t { Window = 0, Dialog = 1, DialogNow = 2 };

// A window's title bar: a standard header bar above the content, an overlay (the content fills the
// window and the window controls float over its two top corners), or none (any other value).
enum class TitleBarMode : std::uint8_t { HeaderBar = 0, Overlay = 1, Hidden = 2 };

// A window's material: opaque (any value but Transparent), or a transparent background.
enum class WindowMaterial : std::uint8_t { Opaque = 3, Transparent = 4 };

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
  bool present_later = false;
  // Shrinks the window's height to its content when the content ends above it.
  bool fit_height = false;
  bool decorated = true;
  bool resizable = true;
  TitleBarMode title_bar_mode = TitleBarMode::HeaderBar;
  // A window opened as a dialog is auxiliary: it never keeps the application alive.
  WindowPresentation presentation = WindowPresentation::Window;
  WindowMaterial style = WindowMaterial::Opaque;
};

struct StatusItemSpec {
  std::string title;
  std::string icon_name;
};

}  // namespace lumo::core
