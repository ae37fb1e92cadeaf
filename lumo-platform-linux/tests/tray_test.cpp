// The tray item and its menu on a private bus: registration with a watcher (present or late),
// the item's methods and properties, the dbusmenu layout, properties and events, and the change
// signals. gdbus and dbus-monitor act as the desktop's side where the exact wire form matters.

#include "lumo/platform/tray.hpp"

#include <unistd.h>

#include <deque>
#include <format>
#include <mutex>
#include <thread>

#include "bus_fixture.hpp"
#include "lumo/base/format.hpp"
#include "lumo/reactive/posters.hpp"

namespace lumo::platform {
namespace {

using namespace std::chrono_literals;
using testing::PrivateBus;
using V = DBusValue;

// Records the events a sink receives.
struct EventLog {
  // Guards events, which the sink fills while the test thread may be reading.
  std::mutex mutex;
  std::vector<TrayEvent> events;

  // The returned sink points back at this log, so the log must outlive the service that holds the
  // sink.
  TrayEventSink sink() {
    return [this](const TrayEvent& event) {
      std::lock_guard lock(mutex);
      events.push_back(event);
    };
  }
  // Empties the log while reading it, so a check made after each step of a table sees just the
  // events of that step.
  std::vector<TrayEvent> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
};

// A StatusNotifierWatcher on its own connection, recording who registers.
class TestWatcher {
 public:
  // The object is exported before the name is requested. A service that sees the name appear may
  // call at once, and that call must find the object. The handler records the first argument of a
  // registration and answers any other member or argument count with an unknown-method error.
  TestWatcher() : connection_(*connect_session_bus()) {
    EXPECT_TRUE(connection_.export_object(
        kWatcherPath, make_exported_object([this](const IncomingCall& call) -> MethodResult {
          if (call.member != "RegisterStatusNotifierItem" || call.arguments.size() != 1) {
            return std::unexpected(MethodError::unknown_method(call));
          }
          std::lock_guard lock(mutex_);
          registered_.emplace_back(*value_as_text(call.arguments[0]));
          // An empty list is a successful reply without values; the service needs it to count the
          // registration as accepted.
          return std::vector<V>{};
        })));
    EXPECT_EQ(connection_.request_name(kWatcherName, 4), 1u);
  }
  // Returns a copy made under the lock, so a test can compare it while the handler may still
  // append.
  std::vector<std::string> registered() {
    std::lock_guard lock(mutex_);
    return registered_;
  }
  // Gives up the name but keeps the connection and the object. Another watcher can then take the
  // name, and this one's list can still be checked for calls that should not have come.
  void leave() { EXPECT_TRUE(connection_.release_name(kWatcherName)); }

 private:
  DBusConnection connection_;
  std::mutex mutex_;
  std::vector<std::string> registered_;
};

// The title and the tooltip differ on purpose of the checks: a reply of "Quotes" or "Tickora"
// shows which of the two it was read from.
TrayProps sample_props() {
  TrayProps props;
  props.id = "tickora";
  props.title = "Tickora";
  props.tooltip = "Quotes";
  props.icon_name = "tickora-symbolic";
  props.item_is_menu = true;
  return props;
}

// Fields not set here keep their defaults. Expected values built from the same call, such as
// entry(7, "Quit"), therefore carry the same defaults as the menu being served.
TrayMenuItem entry(std::int32_t id, std::string label, bool enabled = true) {
  TrayMenuItem item;
  item.id = id;
  item.label = std::move(label);
  item.enabled = enabled;
  return item;
}

//   root
//   ├── 1 "Show"
//   ├── 2 "More" (submenu)
//   │   ├── 3 "Sub_item" (checked toggle)
//   │   └── 4 separator
//   ├── 5 "Disabled" (disabled)
//   └── 7 "Quit"            (id 6 was left out by the shell)
std::vector<TrayMenuItem> sample_menu() {
  // The toggle is set before sub is copied into the children, and the children before more is
  // copied into the result. A change made after its copy would not reach the menu.
  TrayMenuItem more = entry(2, "More");
  TrayMenuItem sub = entry(3, "Sub_item");
  sub.toggle = 1;
  more.children = {sub, TrayMenuItem::make_separator(4)};
  return {entry(1, "Show"), more, entry(5, "Disabled", false), entry(7, "Quit")};
}

// googletest builds a new fixture object for each test, so every test starts with its own bus and
// an empty log.
class TrayTest : public ::testing::Test {
 protected:
  // Each call opens a separate connection, so the service and its client are two peers and their
  // calls cross the bus.
  DBusConnection open() {
    auto connection = connect_session_bus();
    EXPECT_TRUE(connection) << connection.error().message();
    return std::move(*connection);
  }
  // The caller has to keep the returned service alive: dropping it unexports the objects and
  // releases the name.
  TrayService register_tray(const DBusConnection& connection) {
    auto service =
        TrayService::register_item(connection, sample_props(), sample_menu(), log_.sink());
    EXPECT_TRUE(service) << service.error().message();
    return std::move(*service);
  }
  DBusResult<std::vector<V>> call(const DBusConnection& client, const std::string& dest,
                                  std::string_view path, std::string_view interface,
                                  std::string_view member, const std::vector<V>& args) {
    return client.call_method(dest, path, interface, member, args);
  }
  // Calls a method through the gdbus tool and returns its exit status and output. The arguments
  // are in gdbus's text form; it looks up the method's signature by introspection, so a plain "0"
  // is sent as the int32 that GetLayout declares.
  std::pair<int, std::string> gdbus_call(const std::string& dest, std::string_view path,
                                         std::string_view method, std::vector<std::string> args) {
    std::vector<std::string> argv = {"gdbus",           "call",     "--session",
                                     "--dest",          dest,       "--object-path",
                                     std::string(path), "--method", std::string(method)};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::run_command(argv);
  }

  // Both members outlive the locals of a test body, so a service is gone before the log its sink
  // writes to and before the bus it talks over.
  PrivateBus bus_;
  EventLog log_;
};

// ---------------------------------------------------------------------------------------------
// Registration

TEST_F(TrayTest, RegistersWithAPresentWatcherAndClosesCleanly) {
  // A set SNAP makes the service go without a well-known name, as the sandbox test below shows.
  // Clearing it keeps this test from depending on the environment it runs in.
  lumo::testing::ScopedEnv no_snap{{"SNAP", std::nullopt}};
  // The watcher owns its name before the service starts, so the registration happens inside
  // register_item and the list can be checked without waiting.
  TestWatcher watcher;
  // Opened outside the block so that it outlives the service: the checks at the end need a live
  // connection whose objects are gone.
  auto connection = open();
  auto client = open();
  std::string owned;
  {
    auto service = register_tray(connection);
    ASSERT_TRUE(service.owned_name());
    owned = *service.owned_name();
    // The name holds the process id followed by a part that is left unchecked; the rest of the
    // test uses the name the service reports.
    EXPECT_TRUE(owned.starts_with(lumo::format("org.kde.StatusNotifierItem-{}-", ::getpid())));
    EXPECT_EQ(service.registration_name(), owned);
    EXPECT_EQ(watcher.registered(), std::vector<std::string>{owned});
    EXPECT_TRUE(client.name_has_owner(owned));

    // gdbus reads both objects' documents through the well-known name.
    auto [item_status, item] =
        testing::run_command({"gdbus", "introspect", "--session", "--dest", owned, "--object-path",
                              "/StatusNotifierItem"});
    EXPECT_EQ(item_status, 0) << item;
    // These are fragments of gdbus's own rendering, double spaces included. The ones with a value
    // after the equals sign show that the properties could be read as well as described, and the
    // ToolTip line shows the text landing in the third field.
    for (const auto* text :
         {"interface org.kde.StatusNotifierItem", "interface org.freedesktop.DBus.Properties",
          "interface org.freedesktop.DBus.Peer", "Activate(in  i x,", "Scroll(in  i delta,",
          "NewStatus(s status);", "readonly (sa(iiay)ss) ToolTip = ('', [], 'Quotes', '');",
          "readonly o Menu = '/MenuBar';", "readonly s Title = 'Tickora';"}) {
      EXPECT_NE(item.find(text), std::string::npos) << text << "\n" << item;
    }
    auto [menu_status, menu] = testing::run_command(
        {"gdbus", "introspect", "--session", "--dest", owned, "--object-path", "/MenuBar"});
    EXPECT_EQ(menu_status, 0) << menu;
    for (const auto* text : {"interface com.canonical.dbusmenu", "readonly u Version = 3;",
                             "GetLayout(in  i parentId,", "EventGroup(in  a(isvu) events,",
                             "LayoutUpdated(u revision,"}) {
      EXPECT_NE(menu.find(text), std::string::npos) << text << "\n" << menu;
    }
    auto [root_status, root] = testing::run_command(
        {"gdbus", "introspect", "--session", "--dest", owned, "--object-path", "/"});
    EXPECT_EQ(root_status, 0) << root;
    // Introspecting the root lists both objects as children, with MenuBar ahead of
    // StatusNotifierItem.
    EXPECT_LT(root.find("node MenuBar"), root.find("node StatusNotifierItem")) << root;
  }
  // Dropping the service unexported both objects and gave the name back.
  EXPECT_TRUE(testing::eventually([&] { return !client.name_has_owner(owned); }));
  // The well-known name is gone, so the call goes to the unique name. The connection is still open
  // and answers it itself, with unknown object rather than a missing peer.
  auto gone = call(client, connection.unique_name(), kItemPath, kItemInterface, "Activate",
                   {V::int32(0), V::int32(0)});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), kErrorUnknownObject);
  EXPECT_TRUE(connection.child_node_names("/").empty());
}

TEST_F(TrayTest, LateWatcherLearnsAboutTheItemAndASandboxUsesTheUniqueName) {
  // With SNAP set the service requests no well-known name and registers under the connection's
  // unique name.
  lumo::testing::ScopedEnv snap{{"SNAP", "1"}};
  auto connection = open();
  // No watcher exists yet, and the registration must still succeed: the service stays exported and
  // waits for the watcher's name to get an owner.
  auto service = register_tray(connection);
  EXPECT_FALSE(service.owned_name());
  EXPECT_EQ(service.registration_name(), connection.unique_name());

  TestWatcher watcher;
  // The service hears about the new owner through a signal, so its call arrives some time after
  // the watcher is up and has to be waited for.
  ASSERT_TRUE(testing::eventually([&] { return !watcher.registered().empty(); }));
  EXPECT_EQ(watcher.registered(), std::vector<std::string>{connection.unique_name()});

  // The watcher going away (an empty new owner) registers nothing; a new one hears again.
  watcher.leave();
  TestWatcher second;
  ASSERT_TRUE(testing::eventually([&] { return !second.registered().empty(); }));
  EXPECT_EQ(second.registered(), std::vector<std::string>{connection.unique_name()});
  // The first watcher still has its object exported, so a registration wrongly sent to it would
  // have made this 2.
  EXPECT_EQ(watcher.registered().size(), 1u);
}

TEST_F(TrayTest, RegistrationFailureUndoesEverything) {
  lumo::testing::ScopedEnv no_snap{{"SNAP", std::nullopt}};
  auto connection = open();
  // The paths are taken: the registration fails and leaves the table as it was.
  ASSERT_TRUE(connection.export_object(
      kMenuPath, make_exported_object([](const IncomingCall& c) -> MethodResult {
        return std::unexpected(MethodError::unknown_method(c));
      })));
  // Two paths are needed, and the test already holds the menu's. The item's path is free, so the
  // service may not leave it behind when it gives up.
  auto refused = TrayService::register_item(connection, sample_props(), sample_menu(), log_.sink());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), DBusError::protocol("/MenuBar is already exported"));
  // What remains is the test's own object: the item's path is not exported, and the failed attempt
  // did not remove an object it did not own.
  EXPECT_EQ(connection.child_node_names("/"), std::vector<std::string>{"MenuBar"});

  // A watcher that refuses the item: the name is released again and the objects unexported.
  connection.unexport(kMenuPath);
  auto watcher_connection = open();
  // This watcher refuses whatever it is called with, so the objects and the name are already in
  // place when the registration fails and have to be undone.
  ASSERT_TRUE(watcher_connection.export_object(
      kWatcherPath, make_exported_object([](const IncomingCall&) -> MethodResult {
        return std::unexpected(MethodError{"org.example.Error.Refused", "not today"});
      })));
  ASSERT_EQ(watcher_connection.request_name(kWatcherName, 4), 1u);
  auto refused_by_watcher =
      TrayService::register_item(connection, sample_props(), sample_menu(), log_.sink());
  ASSERT_FALSE(refused_by_watcher);
  // The watcher's error name and text reach the caller unchanged, so an application can tell a
  // refusal from a local failure.
  EXPECT_EQ(refused_by_watcher.error(),
            DBusError::remote("org.example.Error.Refused", "not today"));
  EXPECT_TRUE(connection.child_node_names("/").empty());
  auto client = open();
  // The failed call returned no service that could tell its name, so the test searches all names
  // on the bus for the prefix.
  EXPECT_TRUE(testing::eventually([&] {
    auto names = call(client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus", "ListNames", {});
    // A failed listing counts as "not yet" and is tried again, until eventually gives up.
    if (!names) return false;
    for (const auto& name : *value_as_items((*names)[0])) {
      if (value_as_text(name)->starts_with("org.kde.StatusNotifierItem-")) return false;
    }
    return true;
  }));
}

// ---------------------------------------------------------------------------------------------
// The item

TEST_F(TrayTest, ItemMethodsBecomeEventsOrInvalidArgs) {
  auto connection = open();
  auto service = register_tray(connection);
  auto client = open();
  // An unset error means an empty successful reply, and an unset event means the sink must hear
  // nothing. With both unset, the call is accepted and has no effect on the sink, as for the
  // activation token.
  struct Case {
    std::string member;
    std::vector<V> args;
    std::optional<TrayEvent> event;
    std::optional<std::string> error;
  };
  // The flag in Scroll is true for horizontal. "HORIZONTAL" must give true, so the letter case of
  // the orientation does not matter. A uint32 in place of an int32 is refused just like a wrong
  // number of arguments.
  const std::vector<Case> cases = {
      {"Activate", {V::int32(3), V::int32(4)}, tray_event::Activate{3, 4}, {}},
      {"SecondaryActivate", {V::int32(-1), V::int32(2)}, tray_event::SecondaryActivate{-1, 2}, {}},
      {"ContextMenu", {V::int32(5), V::int32(6)}, tray_event::ContextMenu{5, 6}, {}},
      {"Scroll", {V::int32(3), V::string("HORIZONTAL")}, tray_event::Scroll{3, true}, {}},
      {"Scroll", {V::int32(-2), V::string("vertical")}, tray_event::Scroll{-2, false}, {}},
      {"Activate", {V::int32(1), V::int32(2), V::int32(3)}, {}, "expected (ii)"},
      {"ContextMenu", {V::int32(1), V::uint32(2)}, {}, "expected (ii)"},
      {"Scroll", {V::int32(1)}, {}, "expected (is)"},
      {"ProvideXdgActivationToken", {V::string("token")}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // The unique name works whether or not SNAP is set, so this test need not control that
    // variable.
    auto result =
        call(client, connection.unique_name(), kItemPath, kItemInterface, c.member, c.args);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), DBusError::remote(std::string(kErrorInvalidArgs), *c.error));
    } else {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_TRUE(result->empty());
    }
    // The event reached the sink before the reply was sent.
    const auto events = log_.take();
    if (c.event) {
      EXPECT_EQ(events, std::vector<TrayEvent>{*c.event});
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
  // An unknown member gets its own error, apart from the invalid arguments above, and the text
  // names the interface, the member and the path.
  auto unknown = call(client, connection.unique_name(), kItemPath, kItemInterface, "Explode", {});
  EXPECT_EQ(
      unknown.error(),
      DBusError::remote(std::string(kErrorUnknownMethod),
                        "no method org.kde.StatusNotifierItem.Explode on /StatusNotifierItem"));
}

TEST_F(TrayTest, ItemPropertiesAnswerFromTheState) {
  auto connection = open();
  auto props = sample_props();
  props.title = "";  // the title falls back to the tooltip
  // The input is one pixel as red, green, blue, alpha. The IconPixmap case below expects 128, 255,
  // 0, 0, so alpha moves to the front.
  TrayPixmap pixmap = *TrayPixmap::from_rgba(1, 1, std::vector<std::uint8_t>{255, 0, 0, 128});
  props.icon_pixmaps = {pixmap, TrayPixmap{2, 2, {1}}};  // the second is inconsistent: skipped
  // Registered directly and not through register_tray, because the properties were changed from
  // the sample.
  auto service = *TrayService::register_item(connection, props, sample_menu(), log_.sink());
  auto client = open();
  const auto& dest = connection.unique_name();
  const std::string_view properties = "org.freedesktop.DBus.Properties";

  // An empty interface name is accepted and gives the item's own properties; the Get calls below
  // rely on the same.
  auto all = call(client, dest, kItemPath, properties, "GetAll", {V::string("")});
  ASSERT_TRUE(all) << all.error().message();
  std::vector<std::string> names;
  for (const auto& entry : *value_as_items((*all)[0])) {
    names.emplace_back(*value_as_text(entry.get_if<DBusDictEntry>()->key.get()));
  }
  // The whole list is compared, so a new property or a changed order has to be entered here too.
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "Category", "Id", "Title", "Status", "WindowId", "IconName", "IconThemePath",
                "IconPixmap", "OverlayIconName", "OverlayIconPixmap", "AttentionIconName",
                "AttentionIconPixmap", "AttentionMovieName", "ToolTip", "ItemIsMenu", "Menu"}));

  struct Case {
    std::string name;
    V value;
  };
  // Title is expected as "Quotes", the tooltip, because the title was emptied. IconPixmap holds
  // one picture although two were given: 2 by 2 needs four pixels, and the second has one. An
  // empty array still names its element type, since D-Bus gives it a signature.
  const std::vector<Case> cases = {
      {"Category", V::string("ApplicationStatus")},
      {"Status", V::string("Active")},
      {"Title", V::string("Quotes")},
      {"WindowId", V::int32(0)},
      {"Menu", V::object_path("/MenuBar")},
      {"ItemIsMenu", V::boolean(true)},
      {"ToolTip",
       V::structure({V::string(""), V::array("(iiay)"), V::string("Quotes"), V::string("")})},
      {"IconPixmap",
       V::array("(iiay)", {V::structure({V::int32(1), V::int32(1),
                                         byte_array(std::vector<std::uint8_t>{128, 255, 0, 0})})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = call(client, dest, kItemPath, properties, "Get", {V::string(""), V::string(c.name)});
    ASSERT_TRUE(got) << got.error().message();
    // The reply to Get is a single variant around the value, hence the wrapping on the expected
    // side.
    EXPECT_EQ(*got, std::vector<V>{V::variant(c.value)});
  }

  // A missing argument is reported like one of the wrong type, by its index. A property that
  // exists but is asked for under another interface counts as unknown.
  struct Refusal {
    std::string member;
    std::vector<V> args;
    DBusError error;
  };
  const std::vector<Refusal> refusals = {
      {"Get",
       {V::string(""), V::string("Nope")},
       DBusError::remote(std::string(kErrorUnknownProperty), "no property Nope")},
      {"Get",
       {V::string("org.other.Iface"), V::string("Menu")},
       DBusError::remote(std::string(kErrorUnknownProperty), "no property Menu")},
      {"Get",
       {V::int32(1), V::string("Menu")},
       DBusError::remote(std::string(kErrorInvalidArgs), "argument 0 must be a string")},
      {"Get",
       {V::string("")},
       DBusError::remote(std::string(kErrorInvalidArgs), "argument 1 must be a string")},
      {"GetAll",
       {},
       DBusError::remote(std::string(kErrorInvalidArgs), "argument 0 must be a string")},
      {"Set",
       {V::string(""), V::string("Title"), V::variant(V::string("x"))},
       DBusError::remote(std::string(kErrorPropertyReadOnly), "properties are read-only")},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.member);
    auto got = call(client, dest, kItemPath, properties, r.member, r.args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), r.error);
  }
  // Asking for all properties of an interface without any here gives an empty dictionary, whereas
  // Get under a foreign interface is an error.
  auto other = call(client, dest, kItemPath, properties, "GetAll",
                    {V::string("org.freedesktop.DBus.Properties")});
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, std::vector<V>{V::array("{sv}")});

  // gdbus reads the same through its own decoder.
  auto [status, out] = gdbus_call(dest, kItemPath, "org.freedesktop.DBus.Properties.Get",
                                  {"org.kde.StatusNotifierItem", "IconPixmap"});
  EXPECT_EQ(status, 0) << out;
  // 0x80 is the alpha of 128, in front of red, green and blue. The text comes from a decoder other
  // than this library's, so a mistake made alike in its reading and writing would show.
  EXPECT_EQ(out, "(<[(1, 1, [byte 0x80, 0xff, 0x00, 0x00])]>,)\n");
}

TEST_F(TrayTest, SettersStoreThenSignal) {
  auto connection = open();
  auto service = register_tray(connection);
  testing::Child monitor({"dbus-monitor", "--session",
                          "type='signal',interface='org.kde.StatusNotifierItem'",
                          "type='signal',interface='com.canonical.dbusmenu'"});
  // The setters signal at once, so the monitor has to be listening before the first of them runs.
  ASSERT_TRUE(monitor.wait_for_output("member=NameLost")) << monitor.output();
  auto client = open();
  // Reads a property back over the bus, so the checks see what a desktop would be told and not a
  // local copy.
  const auto get = [&](const char* name) {
    return call(client, connection.unique_name(), kItemPath, "org.freedesktop.DBus.Properties",
                "Get", {V::string(""), V::string(name)});
  };

  ASSERT_TRUE(service.set_title("New title"));
  ASSERT_TRUE(service.set_tooltip("New tip"));
  ASSERT_TRUE(service.set_icon("other-icon", {}));
  // Signals such as NewTitle carry no value: a desktop answers them by reading the property again.
  // The new value therefore has to be stored before the signal goes out, or the desktop could read
  // the old one.
  EXPECT_EQ(*get("Title"), std::vector<V>{V::variant(V::string("New title"))});
  EXPECT_EQ(*get("IconName"), std::vector<V>{V::variant(V::string("other-icon"))});
  EXPECT_EQ((*get("ToolTip"))[0], V::variant(V::structure({V::string(""), V::array("(iiay)"),
                                                           V::string("New tip"), V::string("")})));
  // The layout starts at revision 1, as the layout test shows, and each set_menu raises it by one.
  // The two calls therefore signal 2 and then 3, both with parent 0, the root, meaning the whole
  // menu changed.
  ASSERT_TRUE(service.set_menu({entry(1, "Only")}));
  ASSERT_TRUE(service.set_menu({entry(1, "Only"), entry(2, "Two")}));
  // dbus-monitor prints a signal in pieces: wait for the last line of the last one.
  ASSERT_TRUE(monitor.wait_for_output("uint32 3\n   int32 0\n")) << monitor.output();
  const auto& out = monitor.output();
  const auto title = out.find("member=NewTitle");
  const auto tip = out.find("member=NewToolTip");
  const auto icon = out.find("member=NewIcon");
  const auto first = out.find("member=LayoutUpdated");
  // find returns npos, the largest value, for missing text. A missing NewToolTip thus fails at tip
  // < icon and a missing NewIcon at icon < first, while a missing LayoutUpdated is caught by the
  // searches below.
  ASSERT_NE(title, std::string::npos) << out;
  EXPECT_LT(title, tip);
  EXPECT_LT(tip, icon);
  EXPECT_LT(icon, first);
  EXPECT_NE(
      out.find("path=/StatusNotifierItem; interface=org.kde.StatusNotifierItem; member=NewIcon"),
      std::string::npos);
  EXPECT_NE(out.find("member=LayoutUpdated\n   uint32 2\n   int32 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("member=LayoutUpdated\n   uint32 3\n   int32 0\n"), std::string::npos) << out;

  // The layout reply carries the revision of the last signal, which lets a client tell that what
  // it read is current.
  auto layout = call(client, connection.unique_name(), kMenuPath, kMenuInterface, "GetLayout",
                     {V::int32(0), V::int32(-1), V::array("s")});
  ASSERT_TRUE(layout);
  EXPECT_EQ((*layout)[0], V::uint32(3));
}

// Needs no bus: it checks the conversion alone. The byte count must be exactly width times height
// times 4, so 2 by 2 takes 16 bytes and refuses 15, and an empty picture takes none.
TEST(TrayPixmap, ConvertsRgbaAndRefusesInconsistentSizes) {
  struct Case {
    std::int32_t width, height;
    std::size_t bytes;
    bool accepted;
  };
  // 65536 x 65536 x 4 is 2 to the power of 34, which wraps to 0 in 32-bit arithmetic and would
  // then match the 0 bytes given. The refusal shows that the size is worked out without such a
  // wrap. A negative width is refused on its own account.
  const std::vector<Case> cases = {
      {2, 2, 16, true},  {2, 2, 15, false},        {0, 0, 0, true},
      {-1, 2, 0, false}, {65536, 65536, 0, false}, {3, 1, 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(lumo::format("{}x{} from {}", c.width, c.height, c.bytes));
    std::vector<std::uint8_t> rgba(c.bytes, 7);
    EXPECT_EQ(TrayPixmap::from_rgba(c.width, c.height, rgba).has_value(), c.accepted);
  }
  // Four bytes become one number with alpha on top: 255, 0, 0, 128 gives 0x80FF0000, and 1, 2, 3,
  // 4 gives 0x04010203.
  const auto pixmap =
      *TrayPixmap::from_rgba(1, 2, std::vector<std::uint8_t>{255, 0, 0, 128, 1, 2, 3, 4});
  EXPECT_EQ(pixmap.pixels, (std::vector<std::uint32_t>{0x80FF0000u, 0x04010203u}));
  // Each pixel is written with its highest byte first, so 0x04010203 becomes 4, 1, 2, 3. That is
  // the network byte order the tray protocol asks for, whatever the machine's own order.
  EXPECT_EQ(pixmap.to_value(),
            V::structure({V::int32(1), V::int32(2),
                          byte_array(std::vector<std::uint8_t>{128, 255, 0, 0, 4, 1, 2, 3})}));
  // One pixel does not fill 1 by 2. In the second case -1 times 0 equals the pixel count of 0, so
  // the sign has to be checked as well as the product.
  EXPECT_FALSE((TrayPixmap{1, 2, {1}}.to_value()));
  EXPECT_FALSE((TrayPixmap{-1, 0, {}}.to_value()));
}

// ---------------------------------------------------------------------------------------------
// The menu

TEST_F(TrayTest, LayoutFollowsDepthAndFilterAsGdbusReadsIt) {
  auto connection = open();
  auto service = register_tray(connection);
  const auto& dest = connection.unique_name();
  // The arguments are the parent id, the depth and the property filter, in gdbus's text form. An
  // empty array needs the @as prefix to have a type, and "int32 -1" keeps the argument from
  // beginning with a dash.
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Depth 0 gives the entry without its children, 1 adds the direct ones, and -1 goes all the way
  // down. An empty filter means all properties, while a filter on the label leaves the root's
  // dictionary empty because the root has none. "Sub_item" is sent as "Sub__item": in dbusmenu a
  // single underscore marks the access key, so a literal one is doubled.
  const std::vector<Case> cases = {
      {{"0", "0", "@as []"}, "(uint32 1, (0, {'children-display': <'submenu'>}, @av []))\n"},
      {{"0", "1", "['label']"},
       "(uint32 1, (0, @a{sv} {}, [<(1, {'label': <'Show'>}, @av [])>, <(2, {'label': <'More'>}, "
       "@av [])>, <(5, {'label': <'Disabled'>}, @av [])>, <(7, {'label': <'Quit'>}, @av [])>]))\n"},
      {{"2", "int32 -1", "@as []"},
       "(uint32 1, (2, {'label': <'More'>, 'enabled': <true>, 'visible': <true>, "
       "'children-display': <'submenu'>}, [<(3, {'label': <'Sub__item'>, 'enabled': <true>, "
       "'visible': <true>, 'toggle-type': <'checkmark'>, 'toggle-state': <1>}, @av [])>, <(4, "
       "{'type': <'separator'>, 'visible': <true>}, @av [])>]))\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto [status, out] = gdbus_call(dest, kMenuPath, "com.canonical.dbusmenu.GetLayout", c.args);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, c.expected);
  }

  // The whole tree, read by our own client.
  auto client = open();
  auto full = call(client, dest, kMenuPath, kMenuInterface, "GetLayout",
                   {V::int32(0), V::int32(-1), V::array("s")});
  ASSERT_TRUE(full) << full.error().message();
  // An entry is a struct of id, properties and children, so index 1 is the dictionary and index 2
  // the child list, here and in the checks below.
  const auto& root = *value_as_fields((*full)[1]);
  EXPECT_EQ(root[1], property_dictionary(root_item_properties()));
  const auto& top = *value_as_items(root[2]);
  // The top level is ids 1, 2, 5 and 7, so top[1] is the submenu and top[3] is "Quit". Positions
  // and ids differ because of the children and the gap. This is an ASSERT since those indexes are
  // read next.
  ASSERT_EQ(top.size(), 4u);
  const auto& more = *value_as_fields(top[1]);
  EXPECT_EQ(value_as_items(more[2])->size(), 2u);
  // An entry without children still carries an empty array of variants, so all entries have the
  // same struct shape.
  EXPECT_EQ(
      *value_as_fields(top[3]),
      (std::vector<V>{V::int32(7), property_dictionary(menu_item_properties(entry(7, "Quit"))),
                      V::array("v")}));

  struct Refusal {
    std::vector<V> args;
    std::string error;
  };
  // An id that is not in the menu is named in the error. Too few arguments, or a uint32 depth
  // where an int32 belongs, give the expected signature instead.
  const std::vector<Refusal> refusals = {
      {{V::int32(99), V::int32(-1), V::array("s")}, "no menu entry 99"},
      {{V::int32(0), V::int32(-1)}, "expected (iias)"},
      {{V::int32(0), V::uint32(1), V::array("s")}, "expected (iias)"},
  };
  for (const auto& r : refusals) {
    auto refused = call(client, dest, kMenuPath, kMenuInterface, "GetLayout", r.args);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), DBusError::remote(std::string(kErrorInvalidArgs), r.error));
  }
  // A third argument that is not an array means no filter.
  auto unfiltered = call(client, dest, kMenuPath, kMenuInterface, "GetLayout",
                         {V::int32(1), V::int32(0), V::string("label")});
  ASSERT_TRUE(unfiltered);
  EXPECT_EQ((*value_as_fields((*unfiltered)[1]))[1],
            property_dictionary(menu_item_properties(entry(1, "Show"))));
}

TEST_F(TrayTest, MenuEventsPostClicksOnlyForEnabledItems) {
  auto connection = open();
  auto service = register_tray(connection);
  auto client = open();
  const auto& dest = connection.unique_name();
  // An entry that cannot be clicked and an entry that does not exist are told apart: the first
  // gets a normal reply and posts nothing, the second gets an error.
  struct Case {
    std::int32_t id;
    std::string event;
    bool posts;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {1, "clicked", true, {}},
      {3, "clicked", true, {}},   // inside the submenu
      {5, "clicked", false, {}},  // disabled
      {4, "clicked", false, {}},  // separator
      {1, "hovered", false, {}},
      {0, "clicked", false, {}},  // the root
      {99, "clicked", false, "no menu entry 99"},
      {6, "clicked", false, "no menu entry 6"},  // a gap in the ids
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(lumo::format("{} {}", c.id, c.event));
    // The last two arguments are the event's data and timestamp from the dbusmenu interface. They
    // are filled in to complete the signature and have no bearing on the expected result.
    auto result =
        call(client, dest, kMenuPath, kMenuInterface, "Event",
             {V::int32(c.id), V::string(c.event), V::variant(V::string("")), V::uint32(0)});
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), DBusError::remote(std::string(kErrorInvalidArgs), *c.error));
    } else {
      ASSERT_TRUE(result) << result.error().message();
    }
    // Taken after each case, so an event that should not have been posted is charged to the case
    // that caused it.
    const auto events = log_.take();
    if (c.posts) {
      EXPECT_EQ(events, std::vector<TrayEvent>{tray_event::MenuItemClicked{c.id}});
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
  auto short_event = call(client, dest, kMenuPath, kMenuInterface, "Event", {V::int32(1)});
  EXPECT_EQ(short_event.error(),
            DBusError::remote(std::string(kErrorInvalidArgs), "expected (isvu)"));

  // EventGroup through gdbus: malformed-free input, the unknown id comes back.
  auto [status, out] = gdbus_call(dest, kMenuPath, "com.canonical.dbusmenu.EventGroup",
                                  {"[(2, 'clicked', <''>, uint32 0), (99, 'clicked', <''>, 0)]"});
  EXPECT_EQ(status, 0) << out;
  // The reply lists the ids that were not found. The click on 2 is still posted, so one unknown id
  // does not spoil the group, and an entry with a submenu can be clicked like any other.
  EXPECT_EQ(out, "([99],)\n");
  EXPECT_EQ(log_.take(), std::vector<TrayEvent>{tray_event::MenuItemClicked{2}});

  // Elements that are not (i, s, ...) structs are skipped.
  auto skipped =
      call(client, dest, kMenuPath, kMenuInterface, "EventGroup",
           {V::array("v", {V::variant(V::int32(1)), V::variant(V::structure({V::int32(1)})),
                           V::variant(V::structure({V::int32(1), V::string("clicked")}))})});
  // The first element is no struct and the second lacks the event name, so both are dropped. The
  // third has an id and a name, which is enough even without data and timestamp. Dropped elements
  // are not reported as unknown ids, so the returned list is empty.
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, std::vector<V>{V::array("i")});
  EXPECT_EQ(log_.take(), std::vector<TrayEvent>{tray_event::MenuItemClicked{1}});
}

TEST_F(TrayTest, GroupPropertiesAboutToShowAndMenuProperties) {
  auto connection = open();
  auto service = register_tray(connection);
  auto client = open();
  const auto& dest = connection.unique_name();

  // An empty id list asks for the whole menu, and an empty filter for all properties.
  auto all = call(client, dest, kMenuPath, kMenuInterface, "GetGroupProperties",
                  {V::array("i"), V::array("s")});
  ASSERT_TRUE(all);
  std::vector<std::int32_t> order;
  for (const auto& group : *value_as_items((*all)[0])) {
    order.push_back(*(*value_as_fields(group))[0].get_if<std::int32_t>());
  }
  // Entries come depth first: 3 and 4 follow their parent 2, ahead of 5. The root is not part of
  // the list, and the gap at 6 stays a gap.
  EXPECT_EQ(order, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 7}));

  // The root is answered when asked for by id, with an empty dictionary because it has no
  // "enabled" property. The unknown 99 is left out without an error, unlike in GetProperty. For 5
  // the filter keeps the one property named.
  auto some = call(client, dest, kMenuPath, kMenuInterface, "GetGroupProperties",
                   {V::array("i", {V::int32(0), V::int32(99), V::int32(5)}),
                    V::array("s", {V::string("enabled")})});
  ASSERT_TRUE(some);
  EXPECT_EQ(
      (*some)[0],
      V::array(
          "(ia{sv})",
          {V::structure({V::int32(0), V::array("{sv}")}),
           V::structure({V::int32(5), property_dictionary({{"enabled", V::boolean(false)}})})}));

  auto [status, out] =
      gdbus_call(dest, kMenuPath, "com.canonical.dbusmenu.AboutToShowGroup", {"[0, 2, 99]"});
  EXPECT_EQ(status, 0) << out;
  // The first list holds the entries whose submenu needs a new read before it is shown, here none;
  // the second holds the ids not found. The root and 2 exist, so 99 alone is reported.
  EXPECT_EQ(out, "(@ai [], [99])\n");
  auto about = call(client, dest, kMenuPath, kMenuInterface, "AboutToShow", {V::int32(1)});
  // False tells the desktop that the layout it already has can be shown as it is.
  EXPECT_EQ(*about, std::vector<V>{V::boolean(false)});

  auto toggle = call(client, dest, kMenuPath, kMenuInterface, "GetProperty",
                     {V::int32(3), V::string("toggle-state")});
  EXPECT_EQ(*toggle, std::vector<V>{V::variant(V::int32(1))});
  auto root = call(client, dest, kMenuPath, kMenuInterface, "GetProperty",
                   {V::int32(0), V::string("children-display")});
  EXPECT_EQ(*root, std::vector<V>{V::variant(V::string("submenu"))});
  // A separator exists but has no label, so this is an unknown property. An id that is not in the
  // menu, as in the next check, is an invalid argument instead.
  EXPECT_EQ(call(client, dest, kMenuPath, kMenuInterface, "GetProperty",
                 {V::int32(4), V::string("label")})
                .error(),
            DBusError::remote(std::string(kErrorUnknownProperty), "no property label"));
  EXPECT_EQ(call(client, dest, kMenuPath, kMenuInterface, "GetProperty",
                 {V::int32(99), V::string("label")})
                .error(),
            DBusError::remote(std::string(kErrorInvalidArgs), "no menu entry 99"));
  EXPECT_EQ(call(client, dest, kMenuPath, kMenuInterface, "GetProperty", {V::int32(1)}).error(),
            DBusError::remote(std::string(kErrorInvalidArgs), "expected (is)"));

  // Here the interface is given by its full name, where the item's test passed an empty one. The
  // menu object answers with its own four properties, separate from those of the item.
  auto [props_status, props] = gdbus_call(dest, kMenuPath, "org.freedesktop.DBus.Properties.GetAll",
                                          {"com.canonical.dbusmenu"});
  EXPECT_EQ(props_status, 0) << props;
  EXPECT_EQ(props,
            "({'Version': <uint32 3>, 'TextDirection': <'ltr'>, 'Status': <'normal'>, "
            "'IconThemePath': <@as []>},)\n");
}

// A sink made for the main loop hands events over through the main poster, never on the reader.
TEST_F(TrayTest, MainLoopSinkPostsEventsToTheMainThread) {
  // The poster slot is process-wide and outlives the test: it keeps its queue in statics.
  static std::mutex mutex;
  static std::deque<reactive::Job> jobs;
  // This poster just queues the job and runs nothing, so the test decides when the main loop takes
  // its turn and can look at the state before it.
  reactive::install_main_poster([](reactive::Job job) {
    std::lock_guard lock(mutex);
    jobs.push_back(std::move(job));
  });
  auto connection = open();
  // Needs no lock: the handler that fills it runs inside job(), which this thread calls below.
  std::vector<std::pair<TrayEvent, std::thread::id>> handled;
  auto service = *TrayService::register_item(
      connection, sample_props(), sample_menu(), main_loop_sink([&](const TrayEvent& event) {
        handled.emplace_back(event, std::this_thread::get_id());
      }));
  auto client = open();
  ASSERT_TRUE(call(client, connection.unique_name(), kMenuPath, kMenuInterface, "Event",
                   {V::int32(7), V::string("clicked"), V::variant(V::int32(0)), V::uint32(0)}));
  // The call has been answered, so the event has been through the sink, yet the handler has not
  // run. A sink that called it directly on the reader would have filled the list by now.
  EXPECT_TRUE(handled.empty());
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return !jobs.empty();
  }));
  // The job is moved out under the lock and run after it is released, because a job that posted
  // another one would otherwise block on the same mutex.
  reactive::Job job;
  {
    std::lock_guard lock(mutex);
    job = std::move(jobs.front());
    jobs.pop_front();
  }
  job();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].first, TrayEvent{tray_event::MenuItemClicked{7}});
  // The handler ran on the thread that called job(), which is the one the main loop would own, and
  // not on the thread that received the D-Bus call.
  EXPECT_EQ(handled[0].second, std::this_thread::get_id());
}

}  // namespace
}  // namespace lumo::platform
