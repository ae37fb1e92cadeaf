// The D-Bus reader and the tray menu's hot path: building, marshalling and reading back the
// GetLayout reply of a tray menu.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lumo/platform/dbus_value.hpp"
#include "lumo/platform/tray.hpp"

namespace {

using lumo::platform::DBusMessage;
using lumo::platform::DBusValue;
using lumo::platform::MessageType;
using lumo::platform::TrayMenuItem;

// A menu of `top` entries, every fourth a submenu of four entries.
std::vector<TrayMenuItem> make_menu(int top) {
  std::vector<TrayMenuItem> items;
  std::int32_t id = 1;
  for (int i = 0; i < top; ++i) {
    TrayMenuItem item;
    item.id = id++;
    item.label = "Entry_" + std::to_string(i);
    if (i % 4 == 3) {
      for (int k = 0; k < 4; ++k) {
        TrayMenuItem child;
        child.id = id++;
        child.label = "Child " + std::to_string(k);
        child.toggle = k % 2 == 0 ? 1 : 2;
        item.children.push_back(child);
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

DBusMessage layout_reply(const std::vector<TrayMenuItem>& items) {
  DBusMessage reply;
  reply.message_type = MessageType::MethodReturn;
  reply.reply_serial = 7;
  reply.serial = 9;
  reply.destination = ":1.42";
  reply.body = {
      DBusValue::uint32(3),
      lumo::platform::menu_layout_node(0, lumo::platform::root_item_properties(), items, -1, {})};
  return reply;
}

void BM_BuildAndMarshalLayout(benchmark::State& state) {
  const auto items = make_menu(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto marshalled = lumo::platform::marshal_message(layout_reply(items));
    bytes = marshalled->size();
    benchmark::DoNotOptimize(marshalled);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildAndMarshalLayout)->Arg(8)->Arg(64);

void BM_UnmarshalLayout(benchmark::State& state) {
  const auto bytes =
      *lumo::platform::marshal_message(layout_reply(make_menu(static_cast<int>(state.range(0)))));
  for (auto _ : state) {
    auto message = lumo::platform::unmarshal_message(bytes);
    benchmark::DoNotOptimize(message);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_UnmarshalLayout)->Arg(8)->Arg(64);

}  // namespace
