#pragma once
// The tray item: an org.kde.StatusNotifierItem object at "/StatusNotifierItem" and its dbusmenu
// menu at "/MenuBar", answered on the connection's reader thread from a shared `TrayState`. User
// actions become `TrayEvent`s handed to the shell's sink; the shell changes the item through the
// `TrayService` setters. No GTK here.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lumo/platform/dbus_connection.hpp"

namespace lumo::platform {

struct TrayPixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // ARGB32 (alpha in the top byte), row by row, width x height entries.
  std::vector<std::uint32_t> pixels;

  // None when a size is negative, width x height overflows, or the byte length is not
  // width x height x 4.
  [[nodiscard]] static std::optional<TrayPixmap> from_rgba(std::int32_t width, std::int32_t height,
                                                           std::span<const std::uint8_t> rgba);
  // The (iiay) struct, each pixel written A, R, G, B; none for an inconsistent pixmap.
  [[nodiscard]] std::optional<DBusValue> to_value() const;

  friend bool operator==(const TrayPixmap&, const TrayPixmap&) = default;
};

struct TrayProps {
  std::string id;
  std::string title;
  std::string tooltip;
  std::string icon_name;
  std::string icon_theme_path;
  std::vector<TrayPixmap> icon_pixmaps;
  bool item_is_menu = false;
  // 0 "Active", 1 "Passive", 2 "NeedsAttention".
  std::uint8_t status = 0;
  // 0 "ApplicationStatus", 1 "Communications", 2 "SystemServices", 3 "Hardware".
  std::uint8_t category = 0;
};

struct TrayMenuItem {
  std::string label;
  // Non-empty for a submenu.
  std::vector<TrayMenuItem> children;
  // Unique within the menu, never 0 (0 is the invisible root).
  std::int32_t id = 0;
  bool enabled = true;
  bool visible = true;
  bool separator = false;
  // 0 not a toggle, 1 checked, 2 unchecked.
  std::uint8_t toggle = 0;

  [[nodiscard]] static TrayMenuItem make_separator(std::int32_t id);

  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

namespace tray_event {
struct Activate {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Activate&, const Activate&) = default;
};
struct SecondaryActivate {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const SecondaryActivate&, const SecondaryActivate&) = default;
};
struct ContextMenu {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const ContextMenu&, const ContextMenu&) = default;
};
struct Scroll {
  std::int32_t delta = 0;
  bool horizontal = false;
  friend bool operator==(const Scroll&, const Scroll&) = default;
};
struct MenuItemClicked {
  std::int32_t id = 0;
  friend bool operator==(const MenuItemClicked&, const MenuItemClicked&) = default;
};
}  // namespace tray_event

// A user action; the alternatives are in tag order 0 to 4.
using TrayEvent =
    std::variant<tray_event::Activate, tray_event::SecondaryActivate, tray_event::ContextMenu,
                 tray_event::Scroll, tray_event::MenuItemClicked>;

// Receives each event on the D-Bus reader thread while the sink lock is held; must return
// quickly.
using TrayEventSink = std::function<void(const TrayEvent&)>;

// A sink that hands each event to `handler` on the main thread, through the main poster.
[[nodiscard]] TrayEventSink main_loop_sink(std::function<void(const TrayEvent&)> handler);

// The state shared by the item and its menu.
class TrayState {
 public:
  TrayState(TrayProps props, std::vector<TrayMenuItem> items, TrayEventSink sink);

  [[nodiscard]] TrayProps props_snapshot() const;
  // Hands the event to the sink under the sink lock.
  void post_event(const TrayEvent& event);

  // Guards props, items and revision.
  mutable std::mutex mutex;
  TrayProps props;
  std::vector<TrayMenuItem> items;
  // 1 at registration, one more at every menu replacement.
  std::uint32_t revision = 1;

 private:
  std::mutex sink_mutex_;
  TrayEventSink sink_;
};

// ---- the item's properties

[[nodiscard]] std::optional<DBusValue> sni_property(std::string_view name, const TrayProps& props);
[[nodiscard]] std::vector<DBusProperty> sni_all_properties(const TrayProps& props);
[[nodiscard]] std::shared_ptr<ExportedObject> status_notifier_item_object(
    std::shared_ptr<TrayState> state);

// ---- the menu

[[nodiscard]] std::optional<DBusValue> dbusmenu_property(std::string_view name);
[[nodiscard]] std::vector<DBusProperty> dbusmenu_all_properties();
[[nodiscard]] std::vector<DBusProperty> menu_item_properties(const TrayMenuItem& item);
[[nodiscard]] std::vector<DBusProperty> root_item_properties();
// The (ia{sv}av) layout struct; a negative depth includes every level, 0 none.
[[nodiscard]] DBusValue menu_layout_node(std::int32_t id, std::vector<DBusProperty> properties,
                                         const std::vector<TrayMenuItem>& children,
                                         std::int32_t depth, std::span<const std::string> filter);
// True when the id is 0 or names an item; posts MenuItemClicked for a "clicked" on an enabled,
// non-separator item.
bool menu_event(TrayState& state, std::int32_t id, std::string_view event_id);
[[nodiscard]] std::shared_ptr<ExportedObject> dbusmenu_object(std::shared_ptr<TrayState> state);

// ---- registration

inline constexpr std::string_view kItemPath = "/StatusNotifierItem";
inline constexpr std::string_view kMenuPath = "/MenuBar";
inline constexpr std::string_view kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr std::string_view kMenuInterface = "com.canonical.dbusmenu";
inline constexpr std::string_view kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr std::string_view kWatcherPath = "/StatusNotifierWatcher";

// True when "/.flatpak-info" exists or SNAP is set.
[[nodiscard]] bool in_sandbox();
[[nodiscard]] bool watcher_present(const DBusConnection& connection);

// A registered tray item. Dropping it closes it.
class TrayService {
 public:
  TrayService(TrayService&& other) noexcept;
  TrayService& operator=(TrayService&& other) noexcept;
  TrayService(const TrayService&) = delete;
  TrayService& operator=(const TrayService&) = delete;
  ~TrayService();

  // Exports the item and its menu, owns a well-known name (outside a sandbox), follows the
  // watcher's owner and registers with the watcher when one is present. Undone on failure.
  [[nodiscard]] static DBusResult<TrayService> register_item(DBusConnection connection,
                                                             TrayProps props,
                                                             std::vector<TrayMenuItem> items,
                                                             TrayEventSink sink);

  // Each stores the new value, then sends its change signal.
  DBusResult<void> set_title(std::string title);
  DBusResult<void> set_tooltip(std::string tooltip);
  DBusResult<void> set_icon(std::string icon_name, std::vector<TrayPixmap> pixmaps);
  // Replaces the items, raises the revision and sends LayoutUpdated.
  DBusResult<void> set_menu(std::vector<TrayMenuItem> items);

  // Unexports the objects, drops the subscription and match rule, releases the name.
  void close();

  [[nodiscard]] const std::string& registration_name() const { return registration_name_; }
  [[nodiscard]] const std::optional<std::string>& owned_name() const { return owned_name_; }
  [[nodiscard]] const std::shared_ptr<TrayState>& state() const { return state_; }

 private:
  TrayService(DBusConnection connection, std::shared_ptr<TrayState> state);

  std::optional<DBusConnection> connection_;
  std::shared_ptr<TrayState> state_;
  std::optional<std::string> owned_name_;
  std::optional<std::string> match_rule_;
  std::optional<std::uint64_t> subscription_;
  std::string registration_name_;
  bool exported_ = false;
};

}  // namespace lumo::platform
