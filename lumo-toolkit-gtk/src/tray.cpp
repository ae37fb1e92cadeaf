/*
 * Publishes the application's status items as tray items on the session bus and turns the
 * desktop's events back into application commands. Tray::start_tray compares the wanted items with
 * the registered entries by id, then drops, updates or registers each one with its rendered icon,
 * its menu and a map from menu id to command. Events arrive on the D-Bus reader thread, so the
 * sink posts them to the main loop, where handle_tray_event looks the item up by id and runs the
 * matching action. The menu layout and the command map come from the same pass and have to be
 * replaced together.
 */
#include "lumo/gtk/tray.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <format>

#include "lumo/base/log.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"

namespace lumo::gtk {
namespace {

constexpr std::string_view kTarget = "lumo_toolkit_gtk::shell::tray";
constexpr int kPixmapSizes[] = {16, 22, 32, 48};

// An unset variable gives the empty string; a null pointer must not reach the std::string
// constructor.
std::string env_icon_name() {
  const char* value = std::getenv("LUMO_ICON_NAME");
  return value ? value : "";
}

platform::TrayMenuItem node(std::int32_t id, const TrayMenuEntry& entry, std::string label) {
  platform::TrayMenuItem item;
  item.id = id;
  item.label = std::move(label);
  item.enabled = entry.enabled;
  item.visible = true;
  // Three states: 0 for an entry that has no check state, 1 for checked, 2 for unchecked, so that
  // "off" stays distinct from "not checkable".
  item.toggle = !entry.checked ? 0 : (*entry.checked ? 1 : 2);
  return item;
}

// The job that carries one event from the D-Bus reader thread to the main loop.
struct PostedEvent {
  // Weak, so a queued event neither keeps the tray alive nor touches it after its destruction.
  std::weak_ptr<Tray> tray;
  std::string id;
  platform::TrayEvent event;
};

}  // namespace

// Numbers the entries depth first, a parent before its children. The counter is shared through the
// recursion, which keeps ids unique across the whole menu: starting at 1, an item, a submenu
// holding one item, and a last item get 1, 2, 3 and 4.
std::vector<platform::TrayMenuItem> build_tray_menu(const std::vector<TrayMenuEntry>& entries,
                                                    std::int32_t& counter, CommandMap& map) {
  std::vector<platform::TrayMenuItem> nodes;
  for (const auto& entry : entries) {
    // The id is taken even when the entry yields no node, as for an item with neither a command
    // nor the quit role, so ids may have gaps.
    const std::int32_t id = counter++;
    switch (entry.kind) {
      case TrayMenuEntry::Kind::Submenu: {
        platform::TrayMenuItem sub;
        sub.id = id;
        sub.label = entry.label;
        sub.children = build_tray_menu(entry.children, counter, map);
        nodes.push_back(std::move(sub));
        break;
      }
      case TrayMenuEntry::Kind::Separator:
        nodes.push_back(platform::TrayMenuItem::make_separator(id));
        break;
      case TrayMenuEntry::Kind::Item:
        // A nonzero command wins over the role; the role is looked at only when the command is 0.
        if (entry.command != 0) {
          nodes.push_back(node(id, entry, entry.label));
          map.emplace_back(id, TrayCommand{TrayCommand::Kind::Command, entry.command});
        } else if (entry.role == "lumo_quit") {
          nodes.push_back(node(id, entry, entry.label.empty() ? "Quit" : entry.label));
          map.emplace_back(id, TrayCommand{TrayCommand::Kind::Quit, 0});
        }
        break;
    }
  }
  return nodes;
}

// Renders the icon to fit a size by size square with its proportions kept, so a 64 by 32 image at
// size 16 becomes 16 by 8. None when the source cannot be loaded or converted.
std::optional<platform::TrayPixmap> icon_pixmap(const IconSource& source, int size, bool symbolic) {
  GError* error = nullptr;
  Ref<GdkPixbuf> loaded;
  if (source.kind == IconSource::Kind::File) {
    loaded = Ref<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_file_at_scale(source.value.c_str(), size, size, true, &error));
  } else {
    // The stream reads the bytes of source.value in place, without a copy or a destroy callback,
    // so source must outlive it.
    const auto stream = Ref<GInputStream>::adopt(
        g_memory_input_stream_new_from_data(source.value.data(), source.value.size(), nullptr));
    loaded = Ref<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_stream_at_scale(stream.get(), size, size, true, nullptr, &error));
  }
  if (!loaded) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // Guarantees four bytes per pixel, which the row copy and the recolouring below rely on, even
  // for an image without transparency.
  const auto rgba = Ref<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(loaded.get(), false, 0, 0, 0));
  loaded.reset();
  if (!rgba) return std::nullopt;
  const int width = gdk_pixbuf_get_width(rgba.get());
  const int height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  if (width < 0 || height < 0 || stride < 0) return std::nullopt;
  std::vector<std::uint8_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height * 4);
  const guchar* data = gdk_pixbuf_read_pixels(rgba.get());
  for (int y = 0; y < height; ++y) {
    // Rows may be padded, so each starts at a multiple of the stride, while only width * 4 bytes
    // are copied: 88 for a width of 22. The result is tightly packed.
    const guchar* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    pixels.insert(pixels.end(), row, row + static_cast<std::ptrdiff_t>(width) * 4);
  }
  if (symbolic) {
    const bool dark = adw_style_manager_get_dark(adw_style_manager_get_default());
    // White for a dark style, near black for a light one. Only the three colour bytes are
    // overwritten; the alpha byte keeps the icon's shape.
    const std::uint8_t grey = dark ? 255 : 26;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = pixels[i + 1] = pixels[i + 2] = grey;
    }
  }
  return platform::TrayPixmap::from_rgba(width, height, pixels);
}

// A symbol can yield both a theme name and pixmaps, an asset only pixmaps, and an item without an
// icon only the name from the environment.
TrayIcon tray_icon(const StatusItem& item, const TrayIconSources& sources) {
  TrayIcon icon;
  std::optional<IconSource> source;
  bool recolour = false;
  if (const auto* symbol = std::get_if<std::uint32_t>(&item.icon)) {
    if (sources.symbol_theme_icon) icon.name = sources.symbol_theme_icon(*symbol).value_or("");
    if (sources.symbol_svg) {
      if (auto svg = sources.symbol_svg(*symbol)) {
        source = IconSource{IconSource::Kind::SvgText, std::move(*svg)};
      }
    }
    recolour = true;
  } else if (const auto* asset = std::get_if<std::string>(&item.icon)) {
    if (sources.asset_file) {
      if (auto path = sources.asset_file(*asset)) {
        source = IconSource{IconSource::Kind::File, std::move(*path)};
      }
    }
    // Unlike a symbol, which is always recoloured, an asset keeps its own colours unless the item
    // is marked symbolic.
    recolour = item.symbolic;
  } else {
    icon.name = env_icon_name();
  }
  if (source) {
    for (int size : kPixmapSizes) {
      // A size that fails to render is left out; the others are still offered.
      if (auto pixmap = icon_pixmap(*source, size, recolour)) {
        icon.pixmaps.push_back(std::move(*pixmap));
      }
    }
  }
  // The last fallback applies only when there is nothing at all to show; a symbol with a theme
  // name but no pixmaps keeps that name.
  if (icon.pixmaps.empty() && icon.name.empty()) icon.name = env_icon_name();
  return icon;
}

platform::TrayProps tray_item_props(const StatusItem& item, const TrayIcon& icon) {
  platform::TrayProps props;
  props.id = item.id;
  props.title = item.title.empty() ? item.tooltip : item.title;
  props.tooltip = item.tooltip;
  props.icon_name = icon.name;
  props.icon_pixmaps = icon.pixmaps;
  // Without an activate command a click has nothing to run, and find_tray_command ignores Activate
  // for such an item, so the desktop is told that the item is just a menu.
  props.item_is_menu = item.activate_command == 0;
  props.status = 0;    // "Active"
  props.category = 0;  // "ApplicationStatus"
  return props;
}

std::string tray_event_text(const platform::TrayEvent& event) {
  namespace te = platform::tray_event;
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, te::Activate>) {
          return lumo::format("Activate {{ x: {}, y: {} }}", e.x, e.y);
        } else if constexpr (std::is_same_v<E, te::SecondaryActivate>) {
          return lumo::format("SecondaryActivate {{ x: {}, y: {} }}", e.x, e.y);
        } else if constexpr (std::is_same_v<E, te::ContextMenu>) {
          return lumo::format("ContextMenu {{ x: {}, y: {} }}", e.x, e.y);
        } else if constexpr (std::is_same_v<E, te::Scroll>) {
          return lumo::format("Scroll {{ delta: {}, horizontal: {} }}", e.delta, e.horizontal);
        } else {
          // Takes whatever event type the branches above leave over, so it compiles only for types
          // with an id.
          return lumo::format("MenuItem {{ id: {} }}", e.id);
        }
      },
      event);
}

TrayActions command_tray_actions(std::function<void()> quit) {
  TrayActions actions;
  actions.quit = std::move(quit);
  actions.dispatch_command = [](std::uint64_t id) {
    emit_event(core::kNoNodeBits, core::ev::Command{id});
  };
  // A copy of the same function, so here a queued menu command is emitted just as directly as an
  // activation.
  actions.queue_menu_command = actions.dispatch_command;
  return actions;
}

// The tray has to be owned by a shared_ptr, because sink_for calls weak_from_this; without an
// owner the weak pointer would be empty and events would be lost.
std::shared_ptr<Tray> Tray::create(TrayActions actions, TrayIconSources sources) {
  return std::shared_ptr<Tray>(new Tray(std::move(actions), std::move(sources)));
}

platform::TrayEventSink Tray::sink_for(const std::string& id) {
  // Runs on the D-Bus reader thread: only a copy of the id and the event cross to the main loop.
  return [tray = weak_from_this(), id](const platform::TrayEvent& event) {
    auto* job = new PostedEvent{tray, id, event};
    // Adding a source is allowed from any thread. The default priority keeps clicks from waiting
    // behind idle work, and the destroy callback frees the job whether or not it ran.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* posted = static_cast<PostedEvent*>(data);
          // The locked pointer keeps the tray alive until the handler returns.
          if (auto tray = posted->tray.lock()) tray->handle_tray_event(posted->id, posted->event);
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<PostedEvent*>(data); });
  };
}

void Tray::start_tray(const std::vector<StatusItem>& items) {
  // Entries whose id is no longer wanted go first, taking their service with them.
  std::erase_if(entries_, [&](const Entry& e) {
    return std::ranges::none_of(items, [&](const StatusItem& i) { return i.id == e.item.id; });
  });
  for (const StatusItem& item : items) {
    // Ids restart at 1 for each item, which is enough because commands are looked up within one
    // entry.
    std::int32_t counter = 1;
    CommandMap commands;
    auto layout = build_tray_menu(item.menu, counter, commands);
    auto existing =
        std::ranges::find_if(entries_, [&](const Entry& e) { return e.item.id == item.id; });
    if (existing != entries_.end()) {
      Entry& entry = *existing;
      if (entry.item == item) continue;
      // Failures of the change signals are dropped: the stored values are what the desktop reads.
      if (entry.item.menu != item.menu) {
        (void)entry.service.set_menu(std::move(layout));
        // Ids are reassigned on every build, so an old map beside a new layout could run the wrong
        // command.
        entry.commands = std::move(commands);
      }
      // The symbolic flag counts as well, since it decides whether an asset is recoloured.
      if (entry.item.icon != item.icon || entry.item.symbolic != item.symbolic) {
        TrayIcon icon = tray_icon(item, sources_);
        (void)entry.service.set_icon(std::move(icon.name), std::move(icon.pixmaps));
      }
      if (entry.item.title != item.title) {
        (void)entry.service.set_title(item.title.empty() ? item.tooltip : item.title);
      }
      if (entry.item.tooltip != item.tooltip) (void)entry.service.set_tooltip(item.tooltip);
      // Stored last, because the comparisons above need the previous values.
      entry.item = item;
      continue;
    }
    auto connection = platform::connect_session_bus();
    if (!connection) {
      log::logf(log::Level::Warn, kTarget, "gtk: no session bus for status item {}: {}", item.id,
                connection.error().message());
      // A failed item is not recorded in entries_, so the next start_tray call tries it again; the
      // remaining items go on.
      continue;
    }
    auto props = tray_item_props(item, tray_icon(item, sources_));
    auto service = platform::TrayService::register_item(std::move(*connection), std::move(props),
                                                        std::move(layout), sink_for(item.id));
    if (!service) {
      log::logf(log::Level::Warn, kTarget, "gtk: status item {} not shown: {}", item.id,
                service.error().message());
      continue;
    }
    log::logf(log::Level::Debug, kTarget, "gtk: status item {} on {}", item.id,
              service->registration_name());
    entries_.push_back(Entry{std::move(*service), item, std::move(commands)});
  }
}

// Resolves an event against the entry as it is now; an event for an item removed in the meantime
// finds nothing. Activate asks to run at once, a menu click to be queued.
std::optional<TrayAction> Tray::find_tray_command(const std::string& id,
                                                  const platform::TrayEvent& event) const {
  const Entry* e = entry(id);
  if (!e) return std::nullopt;
  if (std::holds_alternative<platform::tray_event::Activate>(event)) {
    if (e->item.activate_command == 0) return std::nullopt;
    return TrayAction{{TrayCommand::Kind::Command, e->item.activate_command}, true};
  }
  if (const auto* click = std::get_if<platform::tray_event::MenuItemClicked>(&event)) {
    // Separators and submenus have ids but no map entry, so a click on one falls through to none.
    for (const auto& [menu_id, command] : e->commands) {
      if (menu_id == click->id) return TrayAction{command, false};
    }
  }
  return std::nullopt;
}

void Tray::handle_tray_event(const std::string& id, const platform::TrayEvent& event) {
  // The action is a copy, so a callback that changes entries_ does not invalidate it.
  const auto action = find_tray_command(id, event);
  if (!action) return;
  log::logf(log::Level::Debug, kTarget, "gtk: status item {} event {}", id, tray_event_text(event));
  if (action->command.kind == TrayCommand::Kind::Quit) {
    if (actions_.quit) actions_.quit();
  } else if (action->run_at_once) {
    if (actions_.dispatch_command) actions_.dispatch_command(action->command.command);
  } else if (actions_.queue_menu_command) {
    actions_.queue_menu_command(action->command.command);
  }
}

// The pointer refers into entries_ and holds only until that vector next changes.
const Tray::Entry* Tray::entry(const std::string& id) const {
  const auto it = std::ranges::find_if(entries_, [&](const Entry& e) { return e.item.id == id; });
  return it == entries_.end() ? nullptr : &*it;
}

}  // namespace lumo::gtk
