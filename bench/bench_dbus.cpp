// The D-Bus reader and the tray menu's hot path: building, marshalling and reading back the
// GetLayout reply of a tray menu; and method-call round trips on a private bus, ours next to
// GDBus's blocking call in the same run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumo/platform/dbus_connection.hpp"
#include "lumo/platform/dbus_value.hpp"
#include "lumo/platform/tray.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp below, so the daemon
// inherits the benchmark's own environment.
extern char** environ;

namespace {

using lumo::platform::DBusMessage;
using lumo::platform::DBusValue;
using lumo::platform::MessageType;
using lumo::platform::TrayMenuItem;

// A menu of `top` entries, every fourth a submenu of four entries.
std::vector<TrayMenuItem> make_menu(int top) {
  // Ids are handed out depth first, starting at 1 because 0 is the id of the menu's root. With top
  // = 8, entries 0 to 2 get ids 1 to 3, entry 3 gets 4 and its children 5 to 8, and entry 4
  // continues at 9. That makes 16 items in all; top = 64 makes 128.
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
        // Toggle values alternate 1, 2, 1, 2, so the children of a submenu do not all carry the
        // same property value.
        child.toggle = k % 2 == 0 ? 1 : 2;
        item.children.push_back(child);
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Wraps the menu in a method return shaped like a GetLayout reply: a uint32 revision, then the
// layout node of the root. The serials and the destination are fixed, so the same items give the
// same message on each run. The 0 and -1 passed to the node are the parent id and depth that the
// GetLayout round trip sends too.
DBusMessage layout_reply(const std::vector<TrayMenuItem>& items) {
  DBusMessage reply;
  reply.message_type = MessageType::MethodReturn;
  reply.reply_serial = 7;
  reply.serial = 9;
  reply.destination = ":1.42";
  reply.body = lumo::platform::value_list(
      DBusValue::uint32(3),
      lumo::platform::menu_layout_node(0, lumo::platform::root_item_properties(), items, -1, {}));
  return reply;
}

// The menu items are made once, outside the loop. Each iteration pays for turning them into a
// DBusValue tree and for marshalling that tree.
void BM_BuildAndMarshalLayout(benchmark::State& state) {
  const auto items = make_menu(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto marshalled = lumo::platform::marshal_message(layout_reply(items));
    bytes = marshalled->size();
    benchmark::DoNotOptimize(marshalled);
  }
  // The items do not change between iterations, so the size kept from the last one stands for the
  // whole run.
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildAndMarshalLayout)->Arg(8)->Arg(64);

// The message is built and marshalled once before the loop, so only the reading back is timed. The
// byte rate counts the full message, header included.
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

// ---------------------------------------------------------------------------------------------
// Round trips on a private bus

// A dbus-daemon of its own, a server connection (ours) exporting an echo object and a tray menu,
// and one client connection of each kind. Started on first use, ended at exit.
class PrivateBus {
 public:
  PrivateBus() {
    // Both ends are close-on-exec. The dup2 onto stdout yields a descriptor without that flag, so
    // stdout is the only copy of the write end the daemon keeps.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // --nofork keeps the daemon in the spawned process, so daemon_ is the pid the destructor has
    // to signal and reap. --print-address=1 writes the bus address to descriptor 1, which is the
    // pipe.
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    if (::posix_spawnp(&daemon_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      throw std::runtime_error("cannot start dbus-daemon");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The address is read a byte at a time up to its newline. The parent's write end has to be
    // closed first: otherwise a daemon that exits early would never produce end of file, and this
    // read would block forever.
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    ::close(fds[0]);

    auto server = lumo::platform::connect_and_authenticate(address_);
    auto client = lumo::platform::connect_and_authenticate(address_);
    if (!server || !client) throw std::runtime_error("cannot connect");
    server_ = std::make_unique<lumo::platform::DBusConnection>(std::move(*server));
    client_ = std::make_unique<lumo::platform::DBusConnection>(std::move(*client));
    (void)server_->export_object(
        "/bench", lumo::platform::make_exported_object(
                      [](const lumo::platform::IncomingCall& call) -> lumo::platform::MethodResult {
                        return call.arguments;
                      }));
    // 64 top-level entries, the larger of the two sizes the marshalling benchmarks use, so the
    // GetLayout round trip can be set beside them.
    menu_ = std::make_shared<lumo::platform::TrayState>(lumo::platform::TrayProps{}, make_menu(64),
                                                        [](const auto&) {});
    (void)server_->export_object("/MenuBar", lumo::platform::dbusmenu_object(menu_));

    GError* error = nullptr;
    // Opens a connection of its own rather than GLib's shared bus connection. The message-bus flag
    // makes GDBus send the Hello call, without which the daemon would not accept other calls from
    // it.
    gdbus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!gdbus_) throw std::runtime_error(error ? error->message : "no GDBus connection");
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  // The connections go first, while the daemon still runs to see them close. The wait after the
  // signal reaps the child so that no zombie remains.
  ~PrivateBus() {
    g_object_unref(gdbus_);
    client_.reset();
    server_.reset();
    ::kill(daemon_, SIGTERM);
    ::waitpid(daemon_, nullptr, 0);
  }

  // The static is built by the first benchmark that calls this, ahead of its timed loop, so
  // starting the daemon is not measured. Later benchmarks share the same daemon and connections.
  static PrivateBus& get() {
    static PrivateBus bus;
    return bus;
  }

  lumo::platform::DBusConnection& server() { return *server_; }
  lumo::platform::DBusConnection& client() { return *client_; }
  GDBusConnection* gdbus() { return gdbus_; }

 private:
  pid_t daemon_ = -1;
  std::string address_;
  std::unique_ptr<lumo::platform::DBusConnection> server_;
  std::unique_ptr<lumo::platform::DBusConnection> client_;
  std::shared_ptr<lumo::platform::TrayState> menu_;
  GDBusConnection* gdbus_ = nullptr;
};

// One call of a string to the echo object and its reply, with our client.
void BM_EchoRoundTrip_Ours(benchmark::State& state) {
  auto& bus = PrivateBus::get();
  // Calls are addressed to the server's unique name, so no well-known name has to be requested on
  // the bus.
  const std::string server = bus.server().unique_name();
  const std::vector<DBusValue> args = {DBusValue::string("ping")};
  for (auto _ : state) {
    auto reply = bus.client().call_method(server, "/bench", "org.example.Bench", "Echo", args);
    if (!reply) state.SkipWithError(reply.error().message().c_str());
    benchmark::DoNotOptimize(reply);
  }
}
// Real time is needed because the caller spends most of a round trip waiting. Its CPU time would
// leave out the daemon and the other threads.
BENCHMARK(BM_EchoRoundTrip_Ours)->UseRealTime();

// The same call with GDBus's blocking g_dbus_connection_call_sync.
void BM_EchoRoundTrip_GDBus(benchmark::State& state) {
  auto& bus = PrivateBus::get();
  const std::string server = bus.server().unique_name();
  for (auto _ : state) {
    GError* error = nullptr;
    // g_variant_new returns a floating reference that the call consumes, so the arguments are made
    // anew in each iteration and not released here. A reply of another type than (s), or none
    // within 2000 ms, comes back as null with error set.
    GVariant* reply =
        g_dbus_connection_call_sync(bus.gdbus(), server.c_str(), "/bench", "org.example.Bench",
                                    "Echo", g_variant_new("(s)", "ping"), G_VARIANT_TYPE("(s)"),
                                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
      state.SkipWithError(error->message);
      g_error_free(error);
      // SkipWithError does not leave the loop by itself, and the null reply must not reach the
      // unref below.
      break;
    }
    g_variant_unref(reply);
  }
}
BENCHMARK(BM_EchoRoundTrip_GDBus)->UseRealTime();

// A call the bus itself answers (Peer.Ping), so that only the clients differ.
void BM_BusPing_Ours(benchmark::State& state) {
  auto& bus = PrivateBus::get();
  for (auto _ : state) {
    auto reply = bus.client().call_method("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.Peer", "Ping", {});
    if (!reply) state.SkipWithError(reply.error().message().c_str());
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_BusPing_Ours)->UseRealTime();

void BM_BusPing_GDBus(benchmark::State& state) {
  auto& bus = PrivateBus::get();
  for (auto _ : state) {
    GError* error = nullptr;
    // Ping takes no arguments, hence the null parameters. The null reply type means that GDBus
    // does not check the reply's signature.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.gdbus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer",
        "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
      state.SkipWithError(error->message);
      g_error_free(error);
      break;
    }
    g_variant_unref(reply);
  }
}
BENCHMARK(BM_BusPing_GDBus)->UseRealTime();

// A whole GetLayout of a 64-entry tray menu over the bus: the menu object builds the reply on our
// reader thread.
void BM_GetLayoutRoundTrip_Ours(benchmark::State& state) {
  auto& bus = PrivateBus::get();
  const std::string server = bus.server().unique_name();
  // Parent 0 is the root, depth -1 asks for all levels, and the empty string array asks for all
  // properties, so the reply carries the whole menu.
  const std::vector<DBusValue> args = {DBusValue::int32(0), DBusValue::int32(-1),
                                       DBusValue::array("s")};
  for (auto _ : state) {
    auto reply =
        bus.client().call_method(server, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", args);
    if (!reply) state.SkipWithError(reply.error().message().c_str());
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_GetLayoutRoundTrip_Ours)->UseRealTime();

}  // namespace
