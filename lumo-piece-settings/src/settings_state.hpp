#pragma once
// SettingsState: the per-thread record of the installed settings, shared by the files of the
// package.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lumo/settings/settings.hpp"
#include "lumo/settings/views.hpp"

namespace lumo::settings {

struct SettingsState {
  std::shared_ptr<Installed> installed;
  std::shared_ptr<Presenter> presenter;
  std::uint64_t route_handler = 0;
  // The locale that was current when the stored appearance was first applied.
  std::optional<std::string> start_locale;
  bool appearance_applied = false;
  // The builders of the subpages opened with `open_subpage`, by id.
  std::map<std::string, PieceFn, std::less<>> subpages;
  // Set while `open` asks the routes for "settings", so that the settings' own route handler
  // does not answer by opening them again.
  bool opening_route = false;
  // Root views mounted now; while there is one, subpages open on its stack.
  std::size_t root_views = 0;
  // The toolkit's native settings panel, when its presentation installed one.
  NativePanel native_panel;
  // The toolkit's own row presentation, when one is installed.
  RowPieces row_pieces;
};

[[nodiscard]] SettingsState& state();

}  // namespace lumo::settings
