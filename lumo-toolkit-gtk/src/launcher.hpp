#pragma once
// The application's entry in the desktop's launcher or dock: a count badge, a progress value and
// an urgency mark, merged into one record that is sent whole on every change.

#include <cstdint>
#include <optional>
#include <string>

#include "lumo/platform/dbus_connection.hpp"
#include "lumo/platform/launcher.hpp"

namespace lumo::gtk {

// The id the launcher entry uses when LUMO_APP_ID gives none.
inline constexpr std::string_view kBuiltInLauncherId = "com.tickora.Tickora";

struct BadgeRequest {
  enum class Kind : std::uint8_t { Cleared, Count, Other };
  Kind kind = Kind::Cleared;
  std::uint32_t count = 0;
  std::string text;  // Other only
};

// The launcher record of this thread and the connection it is sent on.
class Launcher {
 public:
  // A badge changes only the count: cleared or 0 hides it; another kind of badge is ignored.
  void set_app_badge(const BadgeRequest& badge);
  // Kinds 0 and 1 hide progress and urgency, 2 and 3 show progress, 4 and above also mark the
  // entry urgent.
  void set_app_progress(std::uint64_t kind, double value);
  // Stores the record whole and sends it.
  void update_launcher_state(const platform::LauncherProps& props);

  [[nodiscard]] const platform::LauncherProps& state() const { return state_; }
  [[nodiscard]] const std::optional<platform::DBusConnection>& connection() const {
    return connection_;
  }

 private:
  void send_launcher_entry(const std::string& id);

  platform::LauncherProps state_;
  std::optional<platform::DBusConnection> connection_;
};

// LUMO_APP_ID when set, valid UTF-8 and not empty, else the built-in id; read on every call.
[[nodiscard]] std::string launcher_id();

// The launcher of the calling thread.
[[nodiscard]] Launcher& thread_launcher();

}  // namespace lumo::gtk
