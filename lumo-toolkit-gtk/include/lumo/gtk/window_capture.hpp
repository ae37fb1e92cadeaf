#pragma once
// Renders a realized window as it looks now into memory, for tests and screenshots.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

struct WindowPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // unpremultiplied, row after row

  struct Rgba {
    int r, g, b, a;
  };
  [[nodiscard]] Rgba at(int x, int y) const;
  // Writes the pixels as a PNG; false when it could not be written.
  bool save_png(const std::filesystem::path& path) const;
};

// The widget rendered by its native's renderer at its current size; none before it is realized.
[[nodiscard]] std::optional<WindowPixels> render_widget(GtkWidget* widget);

}  // namespace lumo::gtk
