#include "lumo/prefs/route_store.hpp"

#include "lumo/prefs/file.hpp"

namespace lumo::prefs {

std::string PreferenceRouteStore::store_key(std::string_view persistence_key) {
  std::string key = "lumo.nav.";
  key += persistence_key;
  return key;
}

std::optional<std::string> PreferenceRouteStore::load(std::string_view persistence_key) const {
  return file::get(store_key(persistence_key));
}

// A page switch must not wait for the disk: the save goes to the store's writer thread, and a route
// that is stored already is not written again.
void PreferenceRouteStore::save(std::string_view persistence_key, std::string_view route) const {
  const std::string key = store_key(persistence_key);
  if (file::get(key) == route) return;
  (void)file::set_later(key, route);
}

}  // namespace lumo::prefs
