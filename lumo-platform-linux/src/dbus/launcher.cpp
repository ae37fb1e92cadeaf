// The launcher entry's Update signal.

#include "lumo/platform/launcher.hpp"

#include <cmath>
#include <format>

#include "lumo/base/format.hpp"

namespace lumo::platform {

// Publishes a launcher entry's count, progress and urgency as one D-Bus signal. The app id first
// loses a trailing ".desktop"; the shortened id then goes into the application URI and, hashed
// here with 64-bit FNV-1a, into the object path, so both spellings of an id address the same
// entry.
std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// "mail.desktop" and "mail" both give "mail". The result is a view into the caller's text and must
// not outlive it.
std::string_view launcher_app_id(std::string_view app_id) {
  if (app_id.size() >= 8 && app_id.ends_with(".desktop")) app_id.remove_suffix(8);
  return app_id;
}

std::string launcher_entry_path(std::string_view id) {
  return lumo::format("/com/canonical/unity/launcherentry/{}", fnv1a_64(id));
}

DBusResult<void> launcher_entry_update(const DBusConnection& connection, std::string_view app_id,
                                       const LauncherProps& props) {
  const std::string_view id = launcher_app_id(app_id);
  double progress = props.progress.value_or(0.0);
  // A NaN passes unchanged, as the comparisons below leave it alone.
  if (progress < 0.0) progress = 0.0;
  if (progress > 1.0) progress = 1.0;
  // Absent fields are sent too, as a zero or false value, with count-visible or progress-visible
  // false for a missing count or progress.
  const std::vector<DBusProperty> entries = {
      {"count", DBusValue::int64(props.count.value_or(0))},
      {"count-visible", DBusValue::boolean(props.count.has_value())},
      {"progress", DBusValue::dbl(progress)},
      {"progress-visible", DBusValue::boolean(props.progress.has_value())},
      {"urgent", DBusValue::boolean(props.urgent.value_or(false))},
  };
  return connection.emit_signal(launcher_entry_path(id), "com.canonical.Unity.LauncherEntry",
                                "Update",
                                {DBusValue::string(lumo::format("application://{}.desktop", id)),
                                 property_dictionary(entries)});
}

}  // namespace lumo::platform
