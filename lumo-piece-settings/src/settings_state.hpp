#pragma once
// SettingsState: the per-thread record of the installed settings, shared by the files of the
// package.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lumo/settings/settings.hpp"

namespace lumo::settings {

struct SettingsState {
  std::shared_ptr<Installed> installed;
  std::shared_ptr<Presenter> presenter;
  std::uint64_t route_handler = 0;
  // The locale that was current when the stored appearance was first applied.
  std::optional<std::string> start_locale;
  bool appearance_applied = false;
};

[[nodiscard]] SettingsState& state();

}  // namespace lumo::settings
