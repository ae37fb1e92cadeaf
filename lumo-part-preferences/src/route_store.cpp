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

void PreferenceRouteStore::save(std::string_view persistence_key, std::string_view route) const {
  (void)file::set(store_key(persistence_key), route);
}

}  // namespace lumo::prefs
