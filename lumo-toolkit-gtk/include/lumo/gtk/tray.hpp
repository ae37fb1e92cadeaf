#pragma once
// Status items in the desktop's tray, driven from the list the core hands over: each call brings
// the desktop in line with the list (items that left are unregistered, new ones registered,
// changed ones updated with only the change signals their changes need). Clicks come back from the
// D-Bus reader thread through an idle job on the GTK main loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/platform/tray.hpp"

namespace lumo::gtk {

// One entry of a status item's menu.
struct TrayMenuEntry {
  enum class Kind : std::uint8_t { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string label;          // a submenu's title for submenus
  std::uint64_t command = 0;  // 0 = none
  bool enabled = true;
  std::optional<bool> checked;
  std::string role;  // the standard role ("lumo_quit", "lumo_preferences", ...) or empty
  std::vector<TrayMenuEntry> children;
  friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};

struct RasterImage {
  std::vector<std::uint8_t> pixels;
  double scale = 1;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const RasterImage&, const RasterImage&) = default;
};

// None, a built-in symbol number, or an asset name.
using StatusIcon = std::variant<std::monostate, std::uint32_t, std::string>;

struct StatusItem {
  std::string id;
  std::string title;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  StatusIcon icon;
  std::optional<RasterImage> image;  // only compared for changes
  std::uint64_t activate_command = 0;
  bool symbolic = false;
  friend bool operator==(const StatusItem&, const StatusItem&) = default;
};

struct TrayCommand {
  enum class Kind : std::uint8_t { Command, Quit };
  Kind kind = Kind::Command;
  std::uint64_t command = 0;
  friend bool operator==(const TrayCommand&, const TrayCommand&) = default;
};
using CommandMap = std::vector<std::pair<std::int32_t, TrayCommand>>;

// Ids depth first from `counter` (a submenu before its entries; skipped entries use theirs up).
[[nodiscard]] std::vector<platform::TrayMenuItem> build_tray_menu(
    const std::vector<TrayMenuEntry>& entries, std::int32_t& counter, CommandMap& map);

struct TrayIcon {
  std::string name;
  std::vector<platform::TrayPixmap> pixmaps;
  friend bool operator==(const TrayIcon&, const TrayIcon&) = default;
};

// Where icons come from: the theme name and SVG text of built-in symbols, and asset files.
struct TrayIconSources {
  std::function<std::optional<std::string>(std::uint32_t)> symbol_theme_icon;
  std::function<std::optional<std::string>(std::uint32_t)> symbol_svg;
  std::function<std::optional<std::string>(const std::string&)> asset_file;
};

// The icon source handed to `icon_pixmap`: a file path or SVG text.
struct IconSource {
  enum class Kind : std::uint8_t { File, SvgText };
  Kind kind = Kind::File;
  std::string value;
};
// The source scaled to fit size x size, recoloured to the style's grey when symbolic; none when it
// does not load.
[[nodiscard]] std::optional<platform::TrayPixmap> icon_pixmap(const IconSource& source, int size,
                                                              bool symbolic);
[[nodiscard]] TrayIcon tray_icon(const StatusItem& item, const TrayIconSources& sources);
[[nodiscard]] platform::TrayProps tray_item_props(const StatusItem& item, const TrayIcon& icon);

// What the application does for tray clicks.
struct TrayActions {
  std::function<void()> quit;
  std::function<void(std::uint64_t)> dispatch_command;    // an item's activate command, at once
  std::function<void(std::uint64_t)> queue_menu_command;  // a menu command, as an event
};

// The application's tray actions: `quit` for the quit entry; menu and activate commands go into
// the event queue as menu commands (ev::Command), like the menu bar's and the header bar's.
[[nodiscard]] TrayActions command_tray_actions(std::function<void()> quit);

// What an event asks for: nothing, or a command (Quit, a menu command, or an activate command to
// run at once).
struct TrayAction {
  TrayCommand command;
  bool run_at_once = false;
  friend bool operator==(const TrayAction&, const TrayAction&) = default;
};

// The debug form of an event: its variant name and fields.
[[nodiscard]] std::string tray_event_text(const platform::TrayEvent& event);

class Tray : public std::enable_shared_from_this<Tray> {
 public:
  struct Entry {
    platform::TrayService service;
    StatusItem item;
    CommandMap commands;
  };

  static std::shared_ptr<Tray> create(TrayActions actions, TrayIconSources sources = {});

  // Brings the registered items in line with `items`.
  void start_tray(const std::vector<StatusItem>& items);
  [[nodiscard]] std::optional<TrayAction> find_tray_command(const std::string& id,
                                                            const platform::TrayEvent& event) const;
  void handle_tray_event(const std::string& id, const platform::TrayEvent& event);

  [[nodiscard]] const Entry* entry(const std::string& id) const;
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  Tray(TrayActions actions, TrayIconSources sources)
      : actions_(std::move(actions)), sources_(std::move(sources)) {}
  platform::TrayEventSink sink_for(const std::string& id);

  TrayActions actions_;
  TrayIconSources sources_;
  std::vector<Entry> entries_;
};

}  // namespace lumo::gtk
