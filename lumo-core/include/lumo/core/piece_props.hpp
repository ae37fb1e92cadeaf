#pragma once
// Props records of the container, scroll and image nodes that the pieces create and the renderer
// styles. The renderer recognises each by its exact type.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumo/core/draw_list.hpp"
#include "lumo/core/orientation.hpp"

namespace lumo::core {

// How a container's surface is styled (`ContainerProps::surface`).
enum class SurfaceStyle : std::uint8_t { Card = 0, Background = 1, None = 255 };

// The props of every "lumo.container" node.
// - surface card: the CSS class "card" and nothing else (background, radius and clip unused);
// - surface background: the CSS class "background", with the radius and clip but no colour;
// - surface none: background, radius and clip through a per-widget style when any is set.
struct ContainerProps {
  std::optional<Color> background;
  double corner_radius = 0;
  bool clip = false;
  SurfaceStyle surface = SurfaceStyle::None;
  friend bool operator==(const ContainerProps&, const ContainerProps&) = default;
};

// Restyles a "lumo.container" widget's background alone.
struct BackgroundProps {
  std::optional<Color> background;
  friend bool operator==(const BackgroundProps&, const BackgroundProps&) = default;
};

// The props of a "lumo.scroll" node.
struct ScrollProps {
  ScrollAxis axis = ScrollAxis::Vertical;
  friend bool operator==(const ScrollProps&, const ScrollProps&) = default;
};

// What an image node shows: an asset name or file path, or encoded bytes (shared bytes compare by
// buffer identity).
struct ImageSource {
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
  std::variant<std::string, Bytes> value;
  friend bool operator==(const ImageSource&, const ImageSource&) = default;
};

// The props of a "lumo.divider" node: a horizontal or a vertical line.
struct DividerProps {
  Orientation orientation = Orientation::Horizontal;
  friend bool operator==(const DividerProps&, const DividerProps&) = default;
};

// How a picture fills its node: inside it or covering it, keeping its proportions, or stretched.
enum class ImageFit : std::uint8_t { Contain = 0, Cover = 1, Fill = 2 };

struct ImageProps {
  std::optional<double> aspect;  // width ÷ height
  std::optional<Color> tint;     // colour of a vector image
  ImageSource source;
  std::uint8_t flag = 0;
  bool symbolic = false;  // without a tint: the theme's foreground on a vector image
  ImageFit fit = ImageFit::Contain;
  friend bool operator==(const ImageProps&, const ImageProps&) = default;
};

// A new source for an existing image node.
struct ImageUpdate {
  ImageSource source;
  friend bool operator==(const ImageUpdate&, const ImageUpdate&) = default;
};

}  // namespace lumo::core
