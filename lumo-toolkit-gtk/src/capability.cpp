#include "capability.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/platform/dbus_connection.hpp"

namespace lumo::gtk {
namespace {

constexpr std::uint8_t kRuntime = 255;

// Level per id 0..89; kRuntime marks the three answers that depend on the running system. Only
// what this back end really does is supported: drag sources and drop targets set on nodes
// (DragDrop and its variants, 8 to 13) reach no GTK drag controller, so those answer "not
// supported".
constexpr std::array<std::uint8_t, 90> kLevels = [] {
  std::array<std::uint8_t, 90> levels{};
  levels.fill(2);
  for (int id :
       {0,  1,  2,  4,  16, 19, 24, 25, 27, 28, 29, 30, 33, 34, 35, 38, 40, 41, 42, 43, 44,
        45, 49, 52, 56, 57, 58, 59, 60, 61, 62, 64, 65, 67, 68, 69, 70, 74, 79, 80, 83, 87}) {
    levels[id] = 0;
  }
  for (int id : {3, 5, 6, 7, 20, 46, 53, 85, 89}) levels[id] = 1;
  for (int id : {63, 81, 84}) levels[id] = kRuntime;
  return levels;
}();

// Announcements reach assistive technology only through GTK's AT-SPI accessibility contexts (not
// with GTK_A11Y set to "none" or "test"); a widget made for the question shows which one the
// display uses.
bool can_announce() {
  if (dlsym(RTLD_DEFAULT, "gtk_accessible_announce") == nullptr) return false;
  if (gdk_display_get_default() == nullptr) return false;
  const auto probe = Ref<GtkWidget>::ref_sink(gtk_label_new(nullptr));
  const auto context =
      Ref<GtkATContext>::adopt(gtk_accessible_get_at_context(GTK_ACCESSIBLE(probe.get())));
  return context && std::string_view(G_OBJECT_TYPE_NAME(context.get())) == "GtkAtSpiContext";
}

bool transparent_windows() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && gdk_display_is_composited(display) && gdk_display_is_rgba(display);
}

// The status-item host (a StatusNotifierWatcher on the session bus), asked once on a thread of its
// own through the project's D-Bus client and then followed through the bus's NameOwnerChanged
// signals, so that the UI thread never waits for the bus. Until the first answer comes the host
// counts as absent.
constexpr std::string_view kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr std::uint8_t kUnknown = 255;

struct WatcherProbe {
  std::atomic<std::uint8_t> present{kUnknown};  // 0 absent, 1 present, kUnknown not yet asked
  std::once_flag started;
  std::mutex mutex;
  std::optional<platform::DBusConnection> connection;  // kept for the subscription
};

// Never destroyed: the bus's reader thread may still deliver a signal while the process exits.
WatcherProbe& watcher_probe() {
  static auto* probe = new WatcherProbe;
  return *probe;
}

void on_name_owner_changed(const platform::DBusMessage& message) {
  if (message.body.size() < 3) return;
  const auto* name = message.body[0].get_if<std::string>();
  const auto* owner = message.body[2].get_if<std::string>();
  if (name == nullptr || owner == nullptr || *name != kWatcherName) return;
  watcher_probe().present.store(owner->empty() ? 0 : 1);
}

void ask_the_bus() {
  WatcherProbe& probe = watcher_probe();
  auto bus = platform::connect_session_bus();
  if (!bus) {
    log::debug("lumo_toolkit_gtk", "status item probe: {}", bus.error().message());
    std::uint8_t unknown = kUnknown;
    probe.present.compare_exchange_strong(unknown, 0);
    return;
  }
  bus->subscribe_signal(platform::SignalMatch{}
                            .with_sender(std::string(platform::kBusName))
                            .with_interface(std::string(platform::kBusInterface))
                            .with_member("NameOwnerChanged"),
                        [](const platform::DBusConnection&, const platform::DBusMessage& message) {
                          on_name_owner_changed(message);
                        });
  (void)bus->add_match(
      lumo::format("type='signal',sender='{}',interface='{}',member='NameOwnerChanged',arg0='{}'",
                   platform::kBusName, platform::kBusInterface, kWatcherName));
  const bool owned = bus->name_has_owner(kWatcherName);
  // A change the signal already reported is newer than this answer.
  std::uint8_t unknown = kUnknown;
  probe.present.compare_exchange_strong(unknown, owned ? 1 : 0);
  std::lock_guard lock(probe.mutex);
  probe.connection = std::move(*bus);
}

std::uint8_t status_item_level() {
  WatcherProbe& probe = watcher_probe();
  std::call_once(probe.started, [] {
    try {
      // Nothing may leave the thread's function: an escaping exception would end the process.
      std::thread([] {
        try {
          ask_the_bus();
        } catch (const std::exception& error) {
          log::warn("lumo_toolkit_gtk", "status item probe failed: {}", error.what());
        }
      }).detach();
    } catch (const std::system_error& error) {
      log::warn("lumo_toolkit_gtk", "status item probe not started: {}", error.what());
      watcher_probe().present.store(0);
    }
  });
  return probe.present.load() == 1 ? 0 : 2;
}

}  // namespace

std::optional<bool> status_watcher_known() {
  const std::uint8_t present = watcher_probe().present.load();
  if (present == kUnknown) return std::nullopt;
  return present == 1;
}

std::uint8_t toolkit_capability(std::uint8_t id) {
  if (id >= kLevels.size()) return 2;
  if (kLevels[id] != kRuntime) return kLevels[id];
  switch (id) {
    case 63: return can_announce() ? 0 : 2;
    case 81: return transparent_windows() ? 0 : 2;
    default: return status_item_level();
  }
}

}  // namespace lumo::gtk
