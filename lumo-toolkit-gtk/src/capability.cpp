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
#include <utility>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/platform/dbus_connection.hpp"

namespace lumo::gtk {
namespace {

using core::Cap;
using core::SupportLevel;

// Marks the three answers that depend on the running system.
constexpr auto kRuntime = static_cast<SupportLevel>(255);

// Level per capability; kRuntime marks the answers asked of the running system. Only what this
// back end really does is supported. Drag sources and drop targets set on nodes are GTK drag
// controllers carrying the transfer format: drags inside the application, drops of other
// applications' accepted types, the first item's types offered to them, several items, file
// references as their MIME representations, and drops read when they arrive.
constexpr std::array<SupportLevel, core::kCapCount> kLevels = [] {
  std::array<SupportLevel, core::kCapCount> levels{};
  levels.fill(SupportLevel::Unsupported);
  for (Cap id : {Cap::SearchField,
                 Cap::ComboBox,
                 Cap::Stepper,
                 Cap::ColorPicker,
                 Cap::ListRecycling,
                 Cap::ListReorder,
                 Cap::ListItem,
                 Cap::Tree,
                 Cap::TreeSections,
                 Cap::BaselineAlignment,
                 Cap::TextRuns,
                 Cap::TextLinks,
                 Cap::Snapshot,
                 Cap::NavSplit,
                 Cap::NavTabs,
                 Cap::NavContentList,
                 Cap::NavTabsAdaptive,
                 Cap::NavRepresent,
                 Cap::Appearance,
                 Cap::AppMenu,
                 Cap::Dialogs,
                 Cap::FileDialogs,
                 Cap::FolderDialog,
                 Cap::Animation,
                 Cap::TextEditable,
                 Cap::MultiWindow,
                 Cap::Toolbar,
                 Cap::ToolbarSearch,
                 Cap::Inspector,
                 Cap::Split,
                 Cap::Cursor,
                 Cap::FontList,
                 Cap::ReduceMotion,
                 Cap::ImageDecode,
                 Cap::ImageEncode,
                 Cap::CanvasBitmap,
                 Cap::CanvasPdf,
                 Cap::WindowStates,
                 Cap::WindowFullscreen,
                 Cap::WindowGeometry,
                 Cap::FramelessWindow,
                 Cap::OverlayTitleBar,
                 Cap::DragRegion,
                 Cap::Monitors,
                 Cap::DragDrop,
                 Cap::DragExternalImport,
                 Cap::DragExternalExport,
                 Cap::DragMultipleItems,
                 Cap::DragFileReferences,
                 Cap::DragDeferredReceipt}) {
    levels[std::to_underlying(id)] = SupportLevel::Native;
  }
  for (Cap id :
       {Cap::DateTimePicker, Cap::PullRefresh, Cap::Pager, Cap::PullRefreshGesture, Cap::NavReorder,
        Cap::Cover, Cap::AppBadgeCount, Cap::AppProgress, Cap::ListSections}) {
    levels[std::to_underlying(id)] = SupportLevel::Emulated;
  }
  for (Cap id : {Cap::Announce, Cap::TransparentWindow, Cap::StatusItem}) {
    levels[std::to_underlying(id)] = kRuntime;
  }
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

SupportLevel status_item_level() {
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
  return probe.present.load() == 1 ? SupportLevel::Native : SupportLevel::Unsupported;
}

}  // namespace

std::optional<bool> status_watcher_known() {
  const std::uint8_t present = watcher_probe().present.load();
  if (present == kUnknown) return std::nullopt;
  return present == 1;
}

SupportLevel toolkit_capability(Cap id) {
  const std::size_t index = std::to_underlying(id);
  if (index >= kLevels.size()) return SupportLevel::Unsupported;
  if (kLevels[index] != kRuntime) return kLevels[index];
  switch (id) {
    case Cap::Announce: return can_announce() ? SupportLevel::Native : SupportLevel::Unsupported;
    case Cap::TransparentWindow:
      return transparent_windows() ? SupportLevel::Native : SupportLevel::Unsupported;
    default: return status_item_level();
  }
}

}  // namespace lumo::gtk
