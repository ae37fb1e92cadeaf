#include "lumo/prefs/typed.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "lumo/base/log.hpp"
#include "lumo/prefs/file.hpp"

namespace lumo::prefs::typed {

bool override_active(const char* name) {
  if (name == nullptr) return false;
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

reactive::Signal<std::vector<std::string>> unsaved_keys() {
  using Keys = reactive::Signal<std::vector<std::string>>;
  thread_local std::optional<Keys> keys;
  if (!keys) keys = Keys::create_in(reactive::Runtime::root_owner(), {});
  return *keys;
}

void note_write_result(std::string_view key, bool succeeded) {
  // The list changes (and notifies) only when the key joins or leaves it.
  auto keys = unsaved_keys();
  const std::vector<std::string> current = keys.get_untracked();
  auto at = std::ranges::lower_bound(current, key);
  const bool listed = at != current.end() && *at == key;
  if (succeeded) {
    if (listed) keys.update([key](std::vector<std::string>& v) { std::erase(v, key); });
    return;
  }
  if (!listed) {
    keys.update([key](std::vector<std::string>& v) {
      v.insert(std::ranges::lower_bound(v, key), std::string(key));
    });
  }
  log::warn("lumo_part_preferences::typed",
            "lumo-part-preferences: the store refused to write `{}`; the value will not survive a "
            "relaunch",
            key);
}

bool remove_key(std::string_view key) {
  (void)file::remove(key);
  bool succeeded = !file::get(key).has_value();
  note_write_result(key, succeeded);
  return succeeded;
}

namespace detail {

std::optional<std::string> initial_text(std::string_view key, const char* override_variable) {
  if (override_active(override_variable)) return std::nullopt;
  return file::get(key);
}

file::WriteResult write_text(std::string_view key, const std::string& text) {
  return file::set(key, text);
}

void persist_text(std::string_view key, bool is_default, const std::string& text) {
  if (is_default) {
    remove_key(key);
    return;
  }
  note_write_result(key, write_text(key, text).has_value());
}

namespace {
struct CacheEntry {
  std::type_index type;
  std::any signal;
};
using PreferenceCache = std::map<std::string, CacheEntry, std::less<>>;

PreferenceCache& preference_cache() {
  thread_local PreferenceCache cache;
  return cache;
}
}  // namespace

const std::any* cached_signal(std::string_view key, std::type_index type) {
  auto& cache = preference_cache();
  auto it = cache.find(key);
  if (it == cache.end() || it->second.type != type) return nullptr;
  return &it->second.signal;
}

void cache_signal(std::string_view key, std::type_index type, std::any signal) {
  preference_cache().insert_or_assign(std::string(key), CacheEntry{type, std::move(signal)});
}

}  // namespace detail
}  // namespace lumo::prefs::typed
