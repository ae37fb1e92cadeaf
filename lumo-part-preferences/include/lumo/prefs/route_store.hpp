#pragma once
// Saved navigation routes in the preference store, under "lumo.nav." followed by the navigation's
// persistence key. Stateless: every load and save goes to the store; a save of a changed route is
// queued for the store's writer thread (file::set_later), so a page switch never waits for the
// disk, and a route already stored is not written again.
//
// The navigation layer installs one at start-up when no other route store is installed; the class
// keeps the navigation layer's two operations so that it can stand behind its route-store
// interface.

#include <optional>
#include <string>
#include <string_view>

namespace lumo::prefs {

class PreferenceRouteStore {
 public:
  // "lumo.nav." + persistence key.
  [[nodiscard]] static std::string store_key(std::string_view persistence_key);

  // The saved route text, or none.
  [[nodiscard]] std::optional<std::string> load(std::string_view persistence_key) const;
  // Queues the route text when it differs from the stored one; a refused save is ignored (the route
  // is only a convenience).
  void save(std::string_view persistence_key, std::string_view route) const;
};

}  // namespace lumo::prefs
