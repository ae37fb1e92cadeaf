// The connection: addresses, EXTERNAL authentication, framing and Hello against scripted peers;
// calls, replies, errors, time-outs, signals and closing against a real private dbus-daemon.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <format>
#include <fstream>
#include <mutex>
#include <set>

#include "bus_fixture.hpp"
#include "lumo/base/format.hpp"

namespace lumo::platform {
namespace {

using namespace std::chrono_literals;
using testing::accept_auth;
using testing::FakeBus;
using testing::PrivateBus;
using V = DBusValue;

// Returns the uid as EXTERNAL sends it: each ASCII digit of the decimal number becomes two hex
// digits, so uid 1000 gives "31303030". The owner of /proc/self stands for this process's own uid.
std::string uid_hex() {
  struct stat self{};
  EXPECT_EQ(::stat("/proc/self", &self), 0);
  std::string hex;
  for (const char c : std::to_string(self.st_uid)) hex += lumo::format("{:02x}", c);
  return hex;
}

// A one-shot gate that a blocked exported object waits on.
class Latch {
 public:
  // The gate never closes again, so a wait that begins after this returns at once. The time-out
  // test relies on that for its second call to the same object.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Returns when the gate opens or after 60 seconds, without telling which. The limit keeps a test
  // that fails before calling open() from blocking a reader thread for good.
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 60s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// ---------------------------------------------------------------------------------------------
// Addresses and authentication

TEST(DBusAddress, ConnectsTheFirstUsableUnixEntry) {
  const std::string name = testing::unique_socket_name("lumo-test-abstract");
  // Atomic because the session lambda sets it on the FakeBus thread. Each check of it comes after
  // the block that holds the bus, whose destructor joins that thread, so the value is final by
  // then.
  std::atomic<bool> accepted = false;
  {
    FakeBus bus(name, true, [&](int) { accepted = true; });
    // The tcp entry is passed over for the unix one, and the guid that follows the abstract name
    // must not become part of the name.
    auto fd = detail::connect_address("tcp:host=x,port=1;unix:abstract=" + name + ",guid=1");
    ASSERT_TRUE(fd) << fd.error().message();
    ::close(*fd);
  }
  EXPECT_TRUE(accepted);

  // A first entry whose path does not exist is skipped for the second; %xx is unescaped.
  const auto dir =
      std::filesystem::temp_directory_path() / testing::unique_socket_name("lumo test dir");
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "bus").string();
  accepted = false;
  {
    FakeBus bus(path, false, [&](int) { accepted = true; });
    // The directory name holds spaces, so the path goes in with each one as %20. The connection
    // succeeds only if connect_address turns them back, since FakeBus bound the plain path.
    auto fd = detail::connect_address("unix:path=/nonexistent/bus;unix:path=" +
                                      escape_address_value(path));
    ASSERT_TRUE(fd) << fd.error().message();
    ::close(*fd);
  }
  EXPECT_TRUE(accepted);
  std::filesystem::remove_all(dir);

  // An empty text means that only the error kind is compared, which is how the Socket rows leave
  // out the message. NoSessionBus covers addresses with no usable unix entry at all; Socket covers
  // entries that were understood but could not be connected, here a path that does not exist and
  // one of 200 characters, too long for sun_path.
  struct Case {
    std::string address;
    DBusErrorKind kind;
    std::string text;
  };
  const std::vector<Case> failures = {
      {"unix:guid=abc", DBusErrorKind::NoSessionBus, "no unix transport in unix:guid=abc"},
      {"tcp:host=x;nonsense", DBusErrorKind::NoSessionBus,
       "no unix transport in tcp:host=x;nonsense"},
      {"unix:path=/nonexistent/bus", DBusErrorKind::Socket, ""},
      {"unix:path=/" + std::string(200, 'x'), DBusErrorKind::Socket, ""},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.address);
    auto fd = detail::connect_address(c.address);
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error().kind(), c.kind);
    if (!c.text.empty()) {
      EXPECT_EQ(fd.error().text(), c.text);
    }
  }
  EXPECT_EQ(escape_address_value("/run/user/1000/my bus"), "/run/user/1000/my%20bus");
  // Only a percent sign with two hex digits is decoded: %2f becomes a slash, while %zz and the
  // cut-off %4 stay as they are. The value ends at the comma, so the abstract key is not taken in.
  EXPECT_EQ(detail::address_value("path=/a%2fb%zz%4,abstract=q", "path"), "/a/b%zz%4");
}

TEST(DBusAuth, FollowsTheExternalExchange) {
  // The NUL byte is built as a one-character string because a literal beginning with \0 would
  // convert to an empty std::string. The protocol wants this byte ahead of the first command.
  const std::string auth_line = std::string(1, '\0') + "AUTH EXTERNAL " + uid_hex() + "\r\n";
  struct Case {
    const char* name;
    std::string server_says;
    std::string client_sends;  // after the NUL byte and the AUTH line
    std::optional<DBusError> error;
  };
  // One DATA from the server is answered with an empty DATA, and a second one is refused. Refusals
  // of a readable line send CANCEL, while an overlong line, one that is not text and a closed
  // stream end the exchange with nothing more sent. The overlong row has no line end, so it can
  // only finish by reaching a length limit.
  const std::vector<Case> cases = {
      {"ok", "OK 1234deadbeef\r\n", "BEGIN\r\n", std::nullopt},
      {"bare ok", "OK\r\n", "BEGIN\r\n", std::nullopt},
      {"data then ok", "DATA\r\nOK 1234\r\n", "DATA\r\nBEGIN\r\n", std::nullopt},
      {"rejected", "REJECTED EXTERNAL\r\n", "CANCEL\r\n", DBusError::auth("REJECTED EXTERNAL")},
      {"okay is not ok", "OKAY\r\n", "CANCEL\r\n", DBusError::auth("OKAY")},
      {"second data", "DATA\r\nDATA x\r\n", "DATA\r\nCANCEL\r\n", DBusError::auth("DATA x")},
      {"overlong", std::string(2000, 'x'), "", DBusError::auth("overlong reply line")},
      {"not text", "\xFF\xFE\r\n", "", DBusError::auth("reply is not text")},
      {"closed", "", "", DBusError::closed()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // The whole server side is written before the client starts. The socket buffer holds it, so
    // the exchange runs on one thread with no scripted peer.
    testing::send_text(pair[1], c.server_says);
    // Ending the write side gives the client an end of stream; without it the client would wait
    // for a reply that never comes. The read side stays open so that its AUTH line can still be
    // collected below.
    if (c.name == std::string("closed")) ::shutdown(pair[1], SHUT_WR);
    auto result = detail::authenticate(pair[0]);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result) << result.error().message();
    }
    // The client has returned, so all it sent is already in the buffer and a read without waiting
    // sees everything. Failed exchanges are checked too: the AUTH line must have gone out in every
    // row.
    EXPECT_EQ(testing::drain_text(pair[1]), auth_line + c.client_sends);
    ::close(pair[0]);
    ::close(pair[1]);
  }
}

TEST(DBusFraming, RefusesBadByteOrderAndOversizedMessagesBeforeAllocating) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> header;
    std::string error;
    bool end_of_stream;
  };
  // Builds the 16 fixed bytes that start a message: order mark, type 1, no flags, protocol version
  // 1, then body length, serial 1 and header field length, each as four little-endian bytes. A
  // body of 8 is written as 08 00 00 00.
  const auto header = [](char order, std::uint32_t body, std::uint32_t fields) {
    std::vector<std::uint8_t> h = {static_cast<std::uint8_t>(order), 1, 0, 1};
    for (const auto v : {body, 1u, fields}) {
      for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return h;
  };
  // The limit is 134217728 bytes for the whole message. In the sum row neither length exceeds it
  // alone, but 134217712 of body plus the 16 fixed bytes already reach it, and one byte of fields
  // goes over. The last row promises 8 bytes of body that never arrive, which must be reported as
  // an end of stream and not as a bad length.
  const std::vector<Case> cases = {
      {"byte order", header('x', 0, 0), "unknown byte order mark", false},
      {"body too long", header('l', 134'217'729, 0), "message too long", false},
      {"fields too long", header('l', 0, 134'217'729), "message too long", false},
      {"sum too long", header('l', 134'217'728 - 16, 1), "message too long", false},
      {"stream ends early", header('l', 8, 0), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(::send(pair[1], c.header.data(), c.header.size(), 0),
              static_cast<ssize_t>(c.header.size()));
    ::shutdown(pair[1], SHUT_WR);
    // Only the fixed header was sent before the stream ended. A "message too long" here therefore
    // shows that the length was refused before the reader tried to fetch the rest; otherwise the
    // result would be an end of stream.
    auto framed = detail::read_framed_message(pair[0]);
    ASSERT_FALSE(framed);
    EXPECT_EQ(framed.error().end_of_stream, c.end_of_stream);
    if (!c.error.empty()) {
      EXPECT_EQ(framed.error().text, c.error);
    }
    ::close(pair[0]);
    ::close(pair[1]);
  }
}

// Hello against a scripted bus: a message before the reply is dropped, errors are reported, and
// the first message after set-up carries serial 2.
TEST(DBusHello, TakesTheNameFromTheReplyToSerialOne) {
  struct Case {
    const char* name;
    // Builds the bus's answer from the Hello it received, so that an error reply can refer to that
    // call's serial.
    std::function<DBusMessage(const DBusMessage& hello)> reply;
    std::optional<DBusError> error;
  };
  const std::vector<Case> cases = {
      {"name", [](const auto&) { return testing::method_return(1, {V::string(":1.77")}); },
       std::nullopt},
      {"error",
       [](const auto& hello) {
         auto e = DBusMessage::error_reply(hello, "org.freedesktop.DBus.Error.AccessDenied", "no");
         // Set by hand because this message skips the connection code that hands out serials, and
         // D-Bus does not allow a serial of zero.
         e.serial = 9;
         return e;
       },
       DBusError::remote("org.freedesktop.DBus.Error.AccessDenied", "")},
      {"no name", [](const auto&) { return testing::method_return(1, {V::uint32(1)}); },
       DBusError::protocol("Hello returned no name")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = testing::unique_socket_name("lumo-test-hello");
    // Filled in on the FakeBus thread and read only after the block below, where the bus
    // destructor has joined that thread. No lock is needed for that reason.
    std::optional<DBusMessage> hello, after;
    {
      FakeBus bus(name, true, [&](int fd) {
        accept_auth(fd);
        hello = testing::read_message_raw(fd);
        if (!hello) return;
        // Unrelated traffic first: a signal and a reply to another serial.
        auto early = DBusMessage::signal("/x", "a.b", "Early", {});
        early.serial = 3;
        testing::send_message_raw(fd, early);
        // This reply carries a name too, but for serial 7. A client that took the first method
        // return it saw would end up as ":1.0" and fail the check for ":1.77".
        testing::send_message_raw(fd, testing::method_return(7, {V::string(":1.0")}));
        testing::send_message_raw(fd, c.reply(*hello));
        // In the error rows the client sends nothing after Hello, so this read gives no message
        // once its socket closes. That is why the value is checked only when set-up succeeds.
        after = testing::read_message_raw(fd);
      });
      auto connection = connect_and_authenticate("unix:abstract=" + name);
      if (c.error) {
        ASSERT_FALSE(connection);
        EXPECT_EQ(connection.error(), *c.error);
      } else {
        ASSERT_TRUE(connection) << connection.error().message();
        EXPECT_EQ(connection->unique_name(), ":1.77");
        // Sent so that the scripted bus can see which serial follows Hello's serial 1.
        EXPECT_TRUE(connection->emit_signal("/a", "a.b", "After", {}));
      }
    }
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->serial, 1u);
    EXPECT_EQ(hello->member, "Hello");
    EXPECT_EQ(hello->destination, "org.freedesktop.DBus");
    if (!c.error) {
      ASSERT_TRUE(after);
      EXPECT_EQ(after->serial, 2u);
      EXPECT_EQ(after->member, "After");
    }
  }
}

// After set-up the reader drops messages that do not decode and goes on; a framing error closes
// the connection.
TEST(DBusReader, DropsUndecodableMessagesAndClosesOnFramingErrors) {
  const std::string name = testing::unique_socket_name("lumo-test-reader");
  FakeBus bus(name, true, [](int fd) {
    accept_auth(fd);
    if (!testing::read_message_raw(fd)) return;
    testing::send_message_raw(fd, testing::method_return(1, {V::string(":1.3")}));
    auto call = testing::read_message_raw(fd);
    if (!call) return;
    // Framed correctly but not decodable: an unknown message type, then a bad boolean.
    auto bad_type = *marshal_message(testing::method_return(call->serial, {V::string("x")}));
    // Byte 1 of the fixed header is the message type, and 9 is none of the defined ones. The
    // lengths are untouched, so the reader can still find where the next message starts.
    bad_type[1] = 9;
    testing::send_text(fd, std::string(bad_type.begin(), bad_type.end()));
    auto bad_bool = *marshal_message(testing::method_return(call->serial, {V::boolean(true)}));
    // The body is a single boolean, which takes four bytes at the very end of the message, so this
    // is its first byte. The changed value is neither 0 nor 1, the only two the format allows.
    bad_bool[bad_bool.size() - 4] = 2;
    testing::send_text(fd, std::string(bad_bool.begin(), bad_bool.end()));
    // All three replies answer the same serial. The call can return "fine" only if both damaged
    // ones were dropped without completing it and without ending the connection.
    testing::send_message_raw(fd, testing::method_return(call->serial, {V::string("fine")}));
    // Then a byte order mark that frames nothing.
    testing::read_message_raw(fd);
    // Sent only after the client's Bye has been read, so the connection cannot close while the
    // call above is still being checked. Sixteen bytes fill the fixed header, which lets the
    // reader get as far as the order mark and refuse it.
    testing::send_text(fd, std::string(16, 'x'));
    char c;
    // Keeps the socket open until the client's end goes away. If the session returned here, the
    // client would see an end of stream, and the test could not tell that from closing on the
    // framing error.
    while (::recv(fd, &c, 1, 0) > 0) {
    }
  });
  auto connection = connect_and_authenticate("unix:abstract=" + name);
  ASSERT_TRUE(connection) << connection.error().message();
  auto reply = connection->call_method("a.b", "/", "a.b", "Ask", {});
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(*reply, std::vector<V>{V::string("fine")});
  ASSERT_TRUE(connection->emit_signal("/", "a.b", "Bye", {}));
  // Polled because the reader thread finds the bad bytes in its own time, after emit_signal has
  // returned.
  EXPECT_TRUE(testing::eventually([&] { return connection->is_closed(); }));
  EXPECT_EQ(connection->emit_signal("/", "a.b", "After", {}).error(), DBusError::closed());
}

TEST(DBusSessionAddress, ComesFromTheEnvironment) {
  // An empty DBUS_SESSION_BUS_ADDRESS falls back to XDG_RUNTIME_DIR/bus, escaped (here a space).
  const auto dir = std::filesystem::temp_directory_path() / testing::unique_socket_name("run dir");
  std::filesystem::create_directories(dir);
  {
    lumo::testing::ScopedEnv address{{"DBUS_SESSION_BUS_ADDRESS", ""}};
    lumo::testing::ScopedEnv runtime{{"XDG_RUNTIME_DIR", dir.string()}};
    // The socket must be named "bus", the file looked for under XDG_RUNTIME_DIR. The space in the
    // directory name makes the connection fail if the path is put into an address without
    // escaping.
    FakeBus bus((dir / "bus").string(), false, [](int fd) {
      accept_auth(fd);
      if (auto hello = testing::read_message_raw(fd)) {
        testing::send_message_raw(fd, testing::method_return(1, {V::string(":1.5")}));
      }
    });
    auto connection = connect_session_bus();
    ASSERT_TRUE(connection) << connection.error().message();
    EXPECT_EQ(connection->unique_name(), ":1.5");
  }
  std::filesystem::remove_all(dir);

  struct Case {
    std::optional<std::string> address, runtime;
    std::string error;
  };
  // An unset variable and an empty one give the same error. Text that is not UTF-8 is reported
  // under the name of the variable it came from, and XDG_RUNTIME_DIR is reached only when the bus
  // address is missing.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"},
      {"", "", "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"},
      {"unix:path=/tmp/\xFF", std::nullopt, "DBUS_SESSION_BUS_ADDRESS is not UTF-8"},
      {std::nullopt, "/run/\xFF", "XDG_RUNTIME_DIR is not UTF-8"},
  };
  for (const auto& c : cases) {
    lumo::testing::ScopedEnv address{{"DBUS_SESSION_BUS_ADDRESS", c.address}};
    lumo::testing::ScopedEnv runtime{{"XDG_RUNTIME_DIR", c.runtime}};
    auto connection = connect_session_bus();
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), DBusError::no_session_bus(c.error));
  }
}

TEST(DBusSerials, WrapAndSkipZero) {
  // Starts at the largest 32-bit value: that one is still handed out, the counter then wraps to 0,
  // which is not a valid serial, and the next call gets 1.
  std::atomic<std::uint32_t> counter{0xFFFFFFFFu};
  EXPECT_EQ(detail::take_serial(counter), 0xFFFFFFFFu);
  EXPECT_EQ(detail::take_serial(counter), 1u);
  EXPECT_EQ(detail::take_serial(counter), 2u);
}

// ---------------------------------------------------------------------------------------------
// Against a real bus

class DBusBusTest : public ::testing::Test {
 protected:
  // Each call makes a separate connection with its own unique name, on the private daemon that
  // bus_ has put into the environment. It uses EXPECT because ASSERT works only in functions that
  // return void.
  DBusConnection open() {
    auto connection = connect_session_bus();
    EXPECT_TRUE(connection) << connection.error().message();
    return std::move(*connection);
  }

  // GoogleTest builds a new fixture for each test, so no names or match rules carry over. As a
  // fixture member the daemon also outlives the connections, which are locals of the test bodies.
  PrivateBus bus_;
};

// Echoes its arguments; "Fail" answers an error with a text, "FailBare" one without.
std::shared_ptr<ExportedObject> echo_object(std::atomic<int>* calls = nullptr) {
  // The counter is held as a plain pointer, so it must live as long as the object can be called.
  // It goes up before the member is looked at, so failed and unknown calls count as well.
  return make_exported_object([calls](const IncomingCall& call) -> MethodResult {
    if (calls) ++*calls;
    if (call.member == "Fail") {
      return std::unexpected(MethodError{std::string(kErrorInvalidArgs), "bad things"});
    }
    if (call.member == "FailBare") {
      return std::unexpected(MethodError{"org.example.Error.Bare", ""});
    }
    // An error name needs at least one dot, so this reply cannot be put into a message. The caller
    // must still get an answer, and the table below expects a general failure that explains why.
    if (call.member == "BadName") return std::unexpected(MethodError{"NoDots", "x"});
    if (call.member == "Echo") return call.arguments;
    return std::unexpected(MethodError::unknown_method(call));
  });
}

TEST_F(DBusBusTest, BusMethodsAnswer) {
  auto c = open();
  EXPECT_TRUE(c.unique_name().starts_with(":"));
  EXPECT_TRUE(c.name_has_owner("org.freedesktop.DBus"));
  EXPECT_FALSE(c.name_has_owner("org.example.Nobody"));
  // Flag 4 asks the bus not to queue the caller. The replies are 1 for the new primary owner, 4
  // when the caller already owns the name, and 3 when another connection has it, which is what the
  // second client gets below.
  EXPECT_EQ(c.request_name("org.example.Lumo", 4), 1u);
  EXPECT_EQ(c.request_name("org.example.Lumo", 4), 4u);
  EXPECT_TRUE(c.name_has_owner("org.example.Lumo"));
  auto other = open();
  EXPECT_EQ(other.request_name("org.example.Lumo", 4), 3u);
  EXPECT_TRUE(c.release_name("org.example.Lumo"));
  EXPECT_TRUE(testing::eventually([&] { return !other.name_has_owner("org.example.Lumo"); }));

  auto refused = c.add_match("type='nonsense'");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), DBusErrorKind::Remote);
  // For a remote error text() gives the D-Bus error name, not the message that came with it.
  EXPECT_EQ(refused.error().text(), "org.freedesktop.DBus.Error.MatchRuleInvalid");
  EXPECT_TRUE(c.add_match("type='signal',interface='org.example.Iface'"));
  EXPECT_TRUE(c.remove_match("type='signal',interface='org.example.Iface'"));
}

TEST_F(DBusBusTest, CallsGetRepliesAndErrorsFromExportedObjects) {
  auto server = open();
  auto client = open();
  ASSERT_TRUE(server.export_object("/obj", echo_object()));
  const auto& name = server.unique_name();

  // A nested value, a dictionary entry holding a variant with a double, has to pass through
  // encoding and decoding in both directions and still compare equal.
  const std::vector<V> args = {
      V::string("x"), V::array("{sv}", {V::dict_entry(V::string("k"), V::variant(V::dbl(2.5)))})};
  auto echoed = client.call_method(name, "/obj", "org.example.Iface", "Echo", args);
  ASSERT_TRUE(echoed) << echoed.error().message();
  EXPECT_EQ(*echoed, args);

  struct Case {
    std::string path, interface, member;
    DBusError error;
  };
  // The rows separate who answers: the object itself, the connection when no object has the path,
  // and the connection's own Peer interface, whose message names no path because it serves every
  // path.
  const std::vector<Case> cases = {
      {"/obj", "org.example.Iface", "Fail",
       DBusError::remote(std::string(kErrorInvalidArgs), "bad things")},
      {"/obj", "org.example.Iface", "FailBare", DBusError::remote("org.example.Error.Bare", "")},
      {"/obj", "org.example.Iface", "BadName",
       DBusError::remote(
           std::string(kErrorFailed),
           "reply could not be sent: D-Bus protocol error: invalid error name NoDots")},
      {"/obj", "org.example.Iface", "Nope",
       DBusError::remote(std::string(kErrorUnknownMethod),
                         "no method org.example.Iface.Nope on /obj")},
      {"/nothing", "org.example.Iface", "Echo",
       DBusError::remote(std::string(kErrorUnknownObject), "no object at /nothing")},
      {"/obj", "org.freedesktop.DBus.Peer", "Nope",
       DBusError::remote(std::string(kErrorUnknownMethod),
                         "no method org.freedesktop.DBus.Peer.Nope")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    auto result = client.call_method(name, c.path, c.interface, c.member, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  auto unexported = server.export_object("/obj", echo_object());
  ASSERT_FALSE(unexported);
  EXPECT_EQ(unexported.error(), DBusError::protocol("/obj is already exported"));
  EXPECT_EQ(server.export_object("/bad/", echo_object()).error(),
            DBusError::protocol("invalid object path /bad/"));
  // The path was exported until now, so the same Echo call that worked above must turn into an
  // unknown object error.
  server.unexport("/obj");
  auto gone = client.call_method(name, "/obj", "org.example.Iface", "Echo", {});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), kErrorUnknownObject);
}

TEST_F(DBusBusTest, PeerAndIntrospectionAnswerForTheWholeConnection) {
  auto server = open();
  ASSERT_TRUE(server.export_object("/StatusNotifierItem", echo_object()));
  ASSERT_TRUE(server.export_object("/MenuBar", echo_object()));
  ASSERT_TRUE(server.export_object("/a/b/c", echo_object()));
  const auto& name = server.unique_name();

  // gdbus is the peer here.
  auto [ping_status, ping] =
      testing::run_command({"gdbus", "call", "--session", "--dest", name, "--object-path",
                            "/no/object", "--method", "org.freedesktop.DBus.Peer.Ping"});
  // Ping was sent to a path where nothing is exported, so the answer has to come from the
  // connection and not from an object.
  EXPECT_EQ(ping_status, 0) << ping;
  EXPECT_EQ(ping, "()\n");

  std::ifstream file("/etc/machine-id");
  std::string id;
  file >> id;
  // Machines without a readable /etc/machine-id, such as small containers, skip this part.
  if (!id.empty()) {
    auto [status, out] =
        testing::run_command({"gdbus", "call", "--session", "--dest", name, "--object-path", "/",
                              "--method", "org.freedesktop.DBus.Peer.GetMachineId"});
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "('" + id + "',)\n");
  }

  auto [root_status, root] = testing::run_command(
      {"gdbus", "introspect", "--session", "--dest", name, "--object-path", "/"});
  EXPECT_EQ(root_status, 0) << root;
  const auto menu = root.find("node MenuBar");
  const auto item = root.find("node StatusNotifierItem");
  EXPECT_NE(root.find("interface org.freedesktop.DBus.Peer"), std::string::npos) << root;
  ASSERT_NE(menu, std::string::npos) << root;
  ASSERT_NE(item, std::string::npos) << root;
  // Children are listed in sorted order, although StatusNotifierItem was exported first.
  EXPECT_LT(menu, item);
  EXPECT_NE(root.find("node a"), std::string::npos);
  // Nothing is exported at /a itself. It exists only as a prefix of /a/b/c, and only the next path
  // segment is reported, so the result is "b" and not "b/c".
  EXPECT_EQ(server.child_node_names("/a"), std::vector<std::string>{"b"});

  // The raw document, and the objects' own UnknownMethod turned into a document of children.
  auto client = open();
  auto xml = client.call_method(name, "/", "org.freedesktop.DBus.Introspectable", "Introspect", {});
  ASSERT_TRUE(xml);
  EXPECT_EQ(*xml, std::vector<V>{
                      V::string(introspection_xml("", {"MenuBar", "StatusNotifierItem", "a"}))});
  auto own =
      client.call_method(name, "/a/b/c", "org.freedesktop.DBus.Introspectable", "Introspect", {});
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, std::vector<V>{V::string(introspection_xml("", {}))});
  auto nothing =
      client.call_method(name, "/x/y", "org.freedesktop.DBus.Introspectable", "Introspect", {});
  // Neither an object nor a child lives at /x/y, so this is an error. The root has no object
  // either, but it has children and so gets a document.
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(),
            DBusError::remote(std::string(kErrorUnknownObject), "no object at /x/y"));
}

// A raw client sends a no-reply call to an object that fails: the first answer it ever sees is
// the one to its next, ordinary call.
TEST_F(DBusBusTest, NoReplyExpectedCallsGetNoAnswerEvenOnFailure) {
  auto server = open();
  std::atomic<int> calls = 0;
  ASSERT_TRUE(server.export_object("/obj", echo_object(&calls)));

  // A bare socket with no reader thread behind it. The test reads every message itself, so an
  // unwanted answer shows up here instead of being dropped as a reply nobody waits for.
  auto fd = detail::connect_address(bus_.address());
  ASSERT_TRUE(fd);
  ASSERT_TRUE(detail::authenticate(*fd));
  auto hello = DBusMessage::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "Hello", {});
  hello.serial = 1;
  // Nothing waits for the reply to Hello before the calls are sent. The bus takes the messages of
  // one connection in order, so Hello has been handled by the time it sees them.
  testing::send_message_raw(*fd, hello);
  auto quiet =
      DBusMessage::method_call(server.unique_name(), "/obj", "org.example.Iface", "Fail", {});
  quiet.serial = 2;
  quiet.flags = kNoReplyExpected;
  testing::send_message_raw(*fd, quiet);
  auto loud = DBusMessage::method_call(server.unique_name(), "/obj", "org.example.Iface", "Echo",
                                       {V::int32(5)});
  loud.serial = 3;
  testing::send_message_raw(*fd, loud);
  // A call naming no interface: "*" stands in for it in the error text.
  auto bare = DBusMessage::method_call(server.unique_name(), "/obj", "", "Nope", {});
  bare.interface.reset();
  bare.serial = 4;
  testing::send_message_raw(*fd, bare);
  std::vector<DBusMessage> answers;
  // The call with serial 4 was sent last, so its answer marks the end. An answer to the quiet call
  // would have come earlier and been collected.
  while (answers.empty() || answers.back().reply_serial != 4u) {
    auto m = testing::read_message_raw(*fd);
    ASSERT_TRUE(m);
    // Leaves out messages that are not replies, such as the bus's own signals, and the reply to
    // Hello with serial 1.
    if (m->reply_serial && *m->reply_serial != 1) answers.push_back(*m);
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].reply_serial, 3u);
  EXPECT_EQ(answers[0].body, std::vector<V>{V::int32(5)});
  EXPECT_EQ(answers[1].error_name, kErrorUnknownMethod);
  EXPECT_EQ(answers[1].body, std::vector<V>{V::string("no method *.Nope on /obj")});
  // Three calls ran but only two were answered: the quiet one reached the object and its failure
  // was kept back.
  EXPECT_EQ(calls, 3);
  ::close(*fd);
}

TEST_F(DBusBusTest, TimedOutCallLeavesNoPendingEntryAndTheLateReplyIsDropped) {
  auto server = open();
  auto client = open();
  Latch latch;
  std::atomic<int> answered = 0;
  ASSERT_TRUE(
      server.export_object("/slow", make_exported_object([&](const IncomingCall&) -> MethodResult {
                             // Holds up the server's reader thread, where exported objects run, so
                             // no reply can leave until the test opens the latch.
                             latch.wait();
                             ++answered;
                             return std::vector<V>{V::string("late")};
                           })));
  const auto start = std::chrono::steady_clock::now();
  auto result = client.call_method(server.unique_name(), "/slow", "org.example.Iface", "Wait", {});
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), DBusError::timed_out());
  EXPECT_GE(waited, kDefaultCallTimeout);
  // The caller that timed out must remove its own entry, because the reply that would otherwise
  // clear it has not come yet.
  EXPECT_EQ(client.pending_call_count(), 0u);

  latch.open();
  ASSERT_TRUE(testing::eventually([&] { return answered == 1; }));
  // The reader dropped the late reply and goes on answering.
  auto next = client.call_method(server.unique_name(), "/slow", "org.example.Iface", "Again", {});
  // The latch is still open, so this call is answered at once. It would time out if the late reply
  // had stopped the client's reader or left the server's reader stuck.
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ(*next, std::vector<V>{V::string("late")});
  EXPECT_EQ(client.pending_call_count(), 0u);
}

TEST_F(DBusBusTest, BlockingCallsFromTheReaderThreadAreRefused) {
  auto server = open();
  auto client = open();
  std::optional<DBusError> from_object, from_handler;
  std::atomic<bool> handled = false;
  ASSERT_TRUE(server.export_object(
      "/obj", make_exported_object([&](const IncomingCall& call) -> MethodResult {
        // This runs on the server's reader thread, the one that would have to receive the reply.
        // Waiting here would block until the time-out, so the call is refused immediately.
        auto nested = call.connection.call_method("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", {});
        if (!nested) from_object = nested.error();
        return std::vector<V>{};
      })));
  server.subscribe_signal(
      SignalMatch{}.with_member("Poke"), [&](const DBusConnection& c, const DBusMessage&) {
        auto nested = c.call_method("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetId", {});
        if (!nested) from_handler = nested.error();
        // Set last: once the test sees this atomic flag, it can also read from_handler, which was
        // written before it on the reader thread.
        handled = true;
      });
  // subscribe_signal only registers the handler in this process. The bus needs a match rule of its
  // own before it passes a broadcast signal to this connection.
  ASSERT_TRUE(server.add_match("type='signal',member='Poke'"));
  ASSERT_TRUE(client.call_method(server.unique_name(), "/obj", "org.example.Iface", "Call", {}));
  ASSERT_TRUE(client.emit_signal("/x", "org.example.Iface", "Poke", {}));
  ASSERT_TRUE(testing::eventually([&] { return handled.load(); }));
  EXPECT_EQ(from_object, DBusError::called_from_reader_thread());
  EXPECT_EQ(from_handler, DBusError::called_from_reader_thread());
  EXPECT_EQ(server.pending_call_count(), 0u);
}

TEST_F(DBusBusTest, SignalsReachMatchingHandlersInOrder) {
  auto listener = open();
  auto sender = open();
  std::mutex mutex;
  std::vector<std::string> seen;
  // Makes a handler that notes "tag:member:sender". The tag is copied because the parameter is
  // gone once this returns; the mutex and the list are shared by reference with the test.
  const auto record = [&](std::string tag) {
    return [&, tag](const DBusConnection&, const DBusMessage& m) {
      std::lock_guard lock(mutex);
      seen.push_back(tag + ":" + m.member.value_or("") + ":" + m.sender.value_or(""));
    };
  };
  listener.subscribe_signal(SignalMatch{}.with_interface("org.example.Iface"), record("first"));
  const auto dropped =
      listener.subscribe_signal(SignalMatch{}.with_interface("org.example.Iface"), record("gone"));
  listener.subscribe_signal(SignalMatch{}.with_sender(":1.9999"), record("other sender"));
  // Both conditions must hold, so this handler takes Tick and passes over Done, although the
  // sender is the same.
  listener.subscribe_signal(SignalMatch{}.with_sender(sender.unique_name()).with_member("Tick"),
                            record("second"));
  listener.unsubscribe_signal(dropped);
  ASSERT_TRUE(listener.add_match("type='signal',interface='org.example.Iface'"));
  ASSERT_TRUE(sender.emit_signal("/s", "org.example.Iface", "Tick", {V::int32(1)}));
  // A later signal of the same sender is handled after every handler of the first has run.
  ASSERT_TRUE(sender.emit_signal("/s", "org.example.Iface", "Done", {}));
  const std::string done = "first:Done:" + sender.unique_name();
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return std::ranges::find(seen, done) != seen.end();
  }));
  std::lock_guard lock(mutex);
  // Two entries for Tick, in the order of subscription, then one for Done. The removed handler and
  // the one for a different sender must leave nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"first:Tick:" + sender.unique_name(),
                                            "second:Tick:" + sender.unique_name(), done}));
}

TEST_F(DBusBusTest, ConcurrentSendersGetDistinctSerialsAndWholeMessages) {
  auto listener = open();
  auto sender = open();
  std::mutex mutex;
  std::set<std::uint32_t> serials;
  std::set<std::int32_t> values;
  listener.subscribe_signal(
      SignalMatch{}.with_member("Burst"), [&](const DBusConnection&, const DBusMessage& m) {
        std::lock_guard lock(mutex);
        serials.insert(m.serial);
        // Only a message with its full 3000-character text counts. If two threads' writes were
        // mixed on the socket, values would go missing and the wait below would fail.
        if (m.body.size() == 2 && m.body[1] == V::string(std::string(3000, 'z'))) {
          values.insert(*m.body[0].get_if<std::int32_t>());
        }
      });
  ASSERT_TRUE(listener.add_match("type='signal',member='Burst'"));
  constexpr int kPerThread = 200;
  const auto burst = [&](int base) {
    for (int i = 0; i < kPerThread; ++i) {
      ASSERT_TRUE(sender.emit_signal("/s", "org.example.Iface", "Burst",
                                     {V::int32(base + i), V::string(std::string(3000, 'z'))}));
    }
  };
  // The bases keep the ranges apart, 0 to 199 and 1000 to 1199, so 400 different values must
  // arrive.
  std::thread a(burst, 0), b(burst, 1000);
  a.join();
  b.join();
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return values.size() == 2 * kPerThread;
  }));
  std::lock_guard lock(mutex);
  // Serials are stored under the same lock and before the values, so all of them are present once
  // the values are. A serial used twice would leave fewer than 400.
  EXPECT_EQ(serials.size(), 2u * kPerThread);
}

TEST_F(DBusBusTest, BusGoingAwayFailsWaitingCallsAtOnce) {
  auto server = open();
  auto client = open();
  // Shared with the object: the server's reader may still be leaving the wait when the test ends.
  auto latch = std::make_shared<Latch>();
  auto arrived = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(server.export_object(
      "/slow", make_exported_object([latch, arrived](const IncomingCall&) -> MethodResult {
        arrived->store(true);
        latch->wait();
        return std::vector<V>{};
      })));
  // Written by the calling thread and read only after join(). It is optional so that the test can
  // tell a call that never returned a result from one that failed.
  std::optional<DBusResult<std::vector<V>>> result;
  std::thread caller([&] {
    // Far longer than the test should take, so that the failure comes from the bus going away and
    // not from the call's own time-out.
    result = client.call_method(server.unique_name(), "/slow", "org.example.Iface", "Wait", {},
                                std::chrono::seconds(60));
  });
  // The call is waiting once the server holds it: before that, the bus may go away under the
  // write, which fails the call as a socket error instead.
  ASSERT_TRUE(testing::eventually([&] { return arrived->load(); }));
  ASSERT_EQ(client.pending_call_count(), 1u);
  bus_.kill_now();
  caller.join();
  // Releases the server's reader thread, which would otherwise sit in the object until the latch's
  // own 60-second limit.
  latch->open();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->error(), DBusError::closed());
  EXPECT_TRUE(testing::eventually([&] { return client.is_closed(); }));
  EXPECT_EQ(client.pending_call_count(), 0u);
  EXPECT_EQ(client.emit_signal("/a", "a.b", "C", {}).error(), DBusError::closed());
  EXPECT_EQ(client.call_method("a.b", "/", "a.b", "C", {}).error(), DBusError::closed());
  // This method returns a plain bool, so a closed connection reads as "no owner", even for the
  // bus's own name.
  EXPECT_FALSE(client.name_has_owner("org.freedesktop.DBus"));
}

TEST_F(DBusBusTest, DroppingTheLastHandleEndsTheReader) {
  // Taken first so that a reader still ending from an earlier test is not mistaken for the new
  // one.
  const auto before = testing::reader_threads();
  std::weak_ptr<detail::ConnectionRecord> weak;
  std::string reader;
  {
    auto c = open();
    // A weak reference watches the record without keeping it alive; a shared one would prevent the
    // very ending that is tested.
    weak = c.record();
    ASSERT_TRUE(testing::eventually([&] {
      for (const auto& id : testing::reader_threads()) {
        if (!before.contains(id)) reader = id;
      }
      return !reader.empty();
    }));
  }
  // The reader may be holding the record for the message it is dispatching; then the record dies
  // on the reader thread right after.
  EXPECT_TRUE(testing::eventually([&] { return weak.expired(); }));
  // Checked apart from the record, since the thread can still be on its way out for a moment after
  // the record is gone.
  EXPECT_TRUE(testing::eventually([&] { return !testing::reader_threads().contains(reader); }));
}

}  // namespace
}  // namespace lumo::platform
