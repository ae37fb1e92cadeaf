// What peers cannot do to a connection: make it hold a message's bytes as far larger values,
// take the reader thread down with an exception, hold a sender past its time-out through a
// stalled bus, or get the bus to drop it for nesting deeper than the bus allows.

#include <sys/time.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>

#include "bus_fixture.hpp"

namespace lumo::platform {
namespace {

using namespace std::chrono_literals;
using testing::accept_auth;
using testing::FakeBus;
using testing::PrivateBus;
using V = DBusValue;

constexpr std::string_view kIface = "org.example.Iface";

// A gate that one thread opens and others wait on (for at most 20 s, so that a fault shows as a
// failure rather than a hang).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Echoes its arguments; "Inspect" answers whether its first argument is held packed, and its
// element count.
std::shared_ptr<ExportedObject> inspecting_echo_object() {
  return make_exported_object([](const IncomingCall& call) -> MethodResult {
    if (call.member == "Echo") return call.arguments;
    if (call.member == "Inspect" && !call.arguments.empty()) {
      const auto* array = value_as_array(call.arguments[0]);
      if (!array) return std::unexpected(MethodError::invalid_args("not an array"));
      return value_list(V::boolean(array->is_packed()),
                        V::uint32(static_cast<std::uint32_t>(array->size())));
    }
    return std::unexpected(MethodError::unknown_method(call));
  });
}

// A call whose body is `count` variants each holding a byte ("av"): 4 bytes apiece on the wire,
// three values apiece once read.
std::vector<std::uint8_t> variant_array_call(const std::string& destination, std::uint32_t serial,
                                             std::size_t count) {
  std::vector<std::uint8_t> pattern;
  pattern.reserve(count * 4);
  for (std::size_t k = 0; k < count; ++k) pattern.insert(pattern.end(), {1, 'y', 0, 7});
  auto m = DBusMessage::method_call(destination, "/obj", std::string(kIface), "Echo",
                                    value_list(V::packed_array("y", std::move(pattern))));
  m.serial = serial;
  auto bytes = *marshal_message(m);
  const std::array<std::uint8_t, 4> ay = {2, 'a', 'y', 0};
  auto at = std::search(bytes.begin(), bytes.end(), ay.begin(), ay.end());
  EXPECT_NE(at, bytes.end());
  at[2] = 'v';
  return bytes;
}

// A peer on a raw authenticated socket, for bytes our own writer would never send.
class RawPeer {
 public:
  explicit RawPeer(const std::string& address) {
    auto fd = detail::connect_address(address);
    if (!fd) throw std::runtime_error(fd.error().message());
    fd_ = *fd;
    if (auto auth = detail::authenticate(fd_); !auth) {
      throw std::runtime_error(auth.error().message());
    }
    // Replies may be slow on a loaded machine; a lost one still ends the wait.
    timeval patience{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    auto hello = DBusMessage::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "Hello", {});
    hello.serial = 1;
    send(*marshal_message(hello));
    if (!reply_to(1)) throw std::runtime_error("no Hello reply");
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  ~RawPeer() { ::close(fd_); }

  void send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  // Reads until the reply to `serial`.
  std::optional<DBusMessage> reply_to(std::uint32_t serial) {
    while (auto message = testing::read_message_raw(fd_)) {
      if (message->reply_serial == serial) return message;
    }
    return std::nullopt;
  }

 private:
  int fd_ = -1;
};

class DBusLimitsTest : public ::testing::Test {
 protected:
  DBusConnection open() {
    auto connection = connect_session_bus();
    EXPECT_TRUE(connection) << connection.error().message();
    return std::move(*connection);
  }

  PrivateBus bus_;
};

V nested_arrays(int levels, V value) {
  for (int i = 0; i < levels; ++i) {
    const std::string element = value_signature(value);
    value = V::array(element, value_list(std::move(value)));
  }
  return value;
}

V nested_structs(int levels, V value) {
  for (int i = 0; i < levels; ++i) value = V::structure(value_list(std::move(value)));
  return value;
}

TEST_F(DBusLimitsTest, NestingPastTheBusLimitsIsRefusedLocallyAndTheConnectionLives) {
  auto server = open();
  auto client = open();
  ASSERT_TRUE(server.export_object("/obj", inspecting_echo_object()));
  struct Case {
    const char* name;
    V value;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"32 arrays", nested_arrays(32, V::byte(1)), true},
      {"32 structs", nested_structs(32, V::byte(1)), true},
      {"32 arrays of 32 structs", nested_arrays(32, nested_structs(32, V::int32(5))), true},
      {"32 structs in a variant in 32 structs",
       nested_structs(32, V::variant(nested_structs(30, V::byte(1)))), true},
      {"33 arrays", nested_arrays(33, V::byte(1)), false},
      {"33 structs", nested_structs(33, V::byte(1)), false},
      {"33 arrays in a variant", V::variant(nested_arrays(33, V::byte(1))), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto echoed = client.call_method(server.unique_name(), "/obj", kIface, "Echo", {c.value});
    if (c.accepted) {
      ASSERT_TRUE(echoed) << echoed.error().message();
      EXPECT_EQ(*echoed, std::vector<V>{c.value});
    } else {
      ASSERT_FALSE(echoed);
      EXPECT_EQ(echoed.error(), DBusError::protocol("signature nests too deeply"));
      auto sent = client.emit_signal("/s", kIface, "Deep", {c.value});
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error(), DBusError::protocol("signature nests too deeply"));
    }
    // Nothing reached the bus that would make it drop the connection.
    EXPECT_TRUE(client.name_has_owner(server.unique_name()));
    EXPECT_FALSE(client.is_closed());
  }
}

TEST_F(DBusLimitsTest, ByteArraysFromPeersArriveAsBytes) {
  auto server = open();
  ASSERT_TRUE(server.export_object("/obj", inspecting_echo_object()));
  std::vector<std::string> argv = {
      "busctl", "--address=" + bus_.address(), "call",    server.unique_name(),
      "/obj",   std::string(kIface),           "Inspect", "ay",
      "5000"};
  for (int i = 0; i < 5000; ++i) argv.push_back(std::to_string(i % 256));
  auto [status, output] = testing::run_command(argv);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "bu true 5000\n");

  auto [echo_status, echoed] = testing::run_command(
      {"gdbus", "call", "--session", "--dest", server.unique_name(), "--object-path", "/obj",
       "--method", "org.example.Iface.Echo", "[byte 1, 2, 250]", "[int16 -1, 7]"});
  EXPECT_EQ(echo_status, 0) << echoed;
  EXPECT_EQ(echoed, "([byte 0x01, 0x02, 0xfa], [int16 -1, 7])\n");
}

TEST_F(DBusLimitsTest, AMessageThatWouldCostTooMuchIsAnsweredAndTheConnectionLives) {
  auto server = open();
  ASSERT_TRUE(server.export_object("/obj", inspecting_echo_object()));
  RawPeer peer(bus_.address());
  // 4 MiB on the wire, three values per 4 bytes once read.
  peer.send(variant_array_call(server.unique_name(), 2, 1u << 20));
  auto reply = peer.reply_to(2);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->message_type, MessageType::Error);
  EXPECT_EQ(reply->error_name, "org.freedesktop.DBus.Error.LimitsExceeded");
  EXPECT_EQ(reply->body, std::vector<V>{V::string("message would take too much memory")});

  // A small one of the same shape is answered as usual.
  peer.send(variant_array_call(server.unique_name(), 3, 3));
  auto small = peer.reply_to(3);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->message_type, MessageType::MethodReturn);

  auto [status, output] = testing::run_command(
      {"gdbus", "call", "--session", "--dest", server.unique_name(), "--object-path", "/obj",
       "--method", "org.example.Iface.Echo", "'still here'"});
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "('still here',)\n");
  EXPECT_FALSE(server.is_closed());
}

// Makes the reader's handling of any message that mentions "Boom" throw, as running out of
// memory would.
class FaultOnBoom {
 public:
  FaultOnBoom() {
    detail::reader_fault_hook = [](std::span<const std::uint8_t> bytes) {
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (text.find("Boom") != std::string_view::npos) throw std::bad_alloc();
    };
  }
  FaultOnBoom(const FaultOnBoom&) = delete;
  FaultOnBoom& operator=(const FaultOnBoom&) = delete;
  ~FaultOnBoom() { detail::reader_fault_hook = nullptr; }
};

TEST_F(DBusLimitsTest, AnExceptionOnTheReaderStaysWithItsMessage) {
  auto server = open();
  auto client = open();
  ASSERT_TRUE(server.export_object("/obj", inspecting_echo_object()));
  std::mutex mutex;
  std::vector<std::string> seen;
  server.subscribe_signal(SignalMatch{}.with_interface(std::string(kIface)),
                          [&](const DBusConnection&, const DBusMessage& m) {
                            std::lock_guard lock(mutex);
                            seen.push_back(m.member.value_or(""));
                          });
  ASSERT_TRUE(server.add_match("type='signal',interface='org.example.Iface'"));
  FaultOnBoom fault;

  // A call is answered with an error; a signal is dropped; the reader goes on to the next.
  auto boom = client.call_method(server.unique_name(), "/obj", kIface, "Boom", {});
  ASSERT_FALSE(boom);
  EXPECT_EQ(boom.error(), DBusError::remote(std::string(kErrorFailed),
                                            "message could not be handled: std::bad_alloc"));
  ASSERT_TRUE(client.emit_signal("/s", kIface, "Boom", {}));
  ASSERT_TRUE(client.emit_signal("/s", kIface, "After", {}));
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return !seen.empty();
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, std::vector<std::string>{"After"});
  }
  auto echoed = client.call_method(server.unique_name(), "/obj", kIface, "Echo", {V::int32(3)});
  ASSERT_TRUE(echoed) << echoed.error().message();
  EXPECT_EQ(*echoed, std::vector<V>{V::int32(3)});
  EXPECT_FALSE(server.is_closed());
}

TEST(DBusWrite, AStalledBusHoldsNoSenderPastItsTimeOut) {
  const std::string name = testing::unique_socket_name("lumo-test-stalled");
  Gate writing, release;
  FakeBus bus(name, true, [&](int fd) {
    accept_auth(fd);
    if (!testing::read_message_raw(fd)) return;
    testing::send_message_raw(fd, testing::method_return(1, {V::string(":1.3")}));
    // Take the start of the next message, then stop reading.
    char head[16];
    if (::recv(fd, head, sizeof head, MSG_WAITALL) != sizeof head) return;
    writing.open();
    release.wait();
  });
  auto connection = connect_and_authenticate("unix:abstract=" + name);
  ASSERT_TRUE(connection) << connection.error().message();

  // Far more than the socket buffers hold: the sender stays in its write, holding the writer.
  std::optional<DBusResult<void>> first;
  std::thread sender([&] {
    first = connection->emit_signal("/", "a.b", "Big", {V::string(std::string(32u << 20, 'x'))});
  });
  ASSERT_TRUE(writing.wait());
  // Waiting for the writer counts against the call's time-out.
  auto call = connection->call_method("a.b", "/", "a.b", "Small", {}, 300ms);
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error(), DBusError::timed_out());
  EXPECT_EQ(connection->pending_call_count(), 0u);
  sender.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->error(), DBusError::timed_out());
  // A message cut off part-way cannot be followed by another: the connection closes.
  EXPECT_TRUE(testing::eventually([&] { return connection->is_closed(); }));
  EXPECT_EQ(connection->emit_signal("/", "a.b", "After", {}).error(), DBusError::closed());
  release.open();
}

}  // namespace
}  // namespace lumo::platform
