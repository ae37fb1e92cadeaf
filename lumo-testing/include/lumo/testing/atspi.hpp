#pragma once
// The accessibility bus as a reader sees it, for tests that look at a real program from outside.
//
// `RegistryStandIn` plays the part of the AT-SPI registry on the test's own session bus (the
// private one that dbus-run-session gives the tests): it owns "org.a11y.Bus", whose GetAddress
// sends the program back to this same bus, and "org.a11y.atspi.Registry", where a GTK program
// embeds its accessible root when it starts. `read_tree` then walks that root over D-Bus (names,
// roles, states, actions, sizes) into plain records.
//
//   auto registry = RegistryStandIn::start(std::chrono::seconds(120));
//   ... start the program with GTK_A11Y=atspi ...
//   auto app = registry->wait_for_application(std::chrono::seconds(90));
//   auto tree = read_tree(*registry, *app);
//
// One registry owns the names at a time: a second one waits in the bus's queue for them.
//
// A stand-in started with events to listen for tells the program that a reader listens for them
// (as the registry tells programs when a reader registers its listeners) and keeps every event of
// the object interface that the program then sends, for `wait_for_event`.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct _GDBusConnection;
struct _GMainContext;
struct _GMainLoop;

namespace lumo::testing::atspi {

// An object on the accessibility bus: its connection's name and its object path.
struct Reference {
  std::string bus_name;
  std::string path;
  friend bool operator==(const Reference&, const Reference&) = default;
};

// The states a test looks at, by their number in the AT-SPI state set.
enum class State : std::uint32_t {
  Enabled = 8,
  Focusable = 11,
  Focused = 12,
  Selected = 23,
  Sensitive = 24,
  Showing = 25,
  Visible = 30,
};

// The roles a test looks at, by their AT-SPI number.
enum class Role : std::uint32_t {
  Invalid = 0,
  Filler = 20,
  Unknown = 67,
};

// An event a program sent to its readers ("PropertyChange" with the detail
// "accessible-description", for one): who sent it, about which object, and its value when that is
// a text.
struct Event {
  Reference source;
  std::string member;  // "PropertyChange", "StateChanged", ...
  std::string detail;  // the event's first argument ("accessible-description", "focused")
  std::string text;    // the value, when it is a string
};

// One accessible object as read over the bus.
struct Node {
  Reference ref;
  std::string name;
  std::string description;
  std::uint32_t role = 0;
  std::string role_name;  // the bus's own name of the role ("push button")
  std::array<std::uint32_t, 2> states{};
  std::vector<std::string> actions;         // the Action interface's action names, when it has one
  int x = 0, y = 0, width = 0, height = 0;  // relative to the window, when it has a Component
  std::vector<Node> children;

  [[nodiscard]] bool has(State state) const {
    const auto bit = static_cast<std::uint32_t>(state);
    return ((states[bit / 32] >> (bit % 32)) & 1u) != 0;
  }
  // One line for failure messages: role, name, size, states of interest and path.
  [[nodiscard]] std::string describe() const;
  friend bool operator==(const Node&, const Node&) = default;
};

class RegistryStandIn {
 public:
  // Connects to the session bus, serves the bus and registry objects and waits (up to
  // `name_wait`) until it owns both names; an error says which step failed.
  // `listened`: the events a reader listens for, in the registry's form
  // ("object:property-change:accessible-description"); none, and a program sends no events.
  [[nodiscard]] static std::expected<std::unique_ptr<RegistryStandIn>, std::string> start(
      std::chrono::milliseconds name_wait, std::vector<std::string> listened = {});
  ~RegistryStandIn();
  RegistryStandIn(const RegistryStandIn&) = delete;
  RegistryStandIn& operator=(const RegistryStandIn&) = delete;

  // The root a program embedded (the first one), waiting up to `timeout` for one to do so and to
  // take in the registry's reply (until then its root cannot name its parent).
  [[nodiscard]] std::optional<Reference> wait_for_application(std::chrono::milliseconds timeout);
  // The address GetAddress answers: the session bus's own.
  [[nodiscard]] const std::string& bus_address() const { return address_; }
  // Every method call that reached the stand-in, as "interface.Member", in order: what a program
  // asked of the registry (for failure messages).
  [[nodiscard]] std::vector<std::string> calls() const;
  [[nodiscard]] _GDBusConnection* connection() const { return connection_; }
  // The first event received (since the stand-in started) for which `match` holds, waiting up to
  // `timeout` for one to come.
  [[nodiscard]] std::optional<Event> wait_for_event(const std::function<bool(const Event&)>& match,
                                                    std::chrono::milliseconds timeout);

 private:
  RegistryStandIn() = default;
  void serve();  // the stand-in's thread: registers the objects, owns the names, runs the loop
  struct Handlers;
  friend struct Handlers;

  std::string address_;
  _GDBusConnection* connection_ = nullptr;
  _GMainContext* context_ = nullptr;
  _GMainLoop* loop_ = nullptr;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string failure_;                   // why the thread could not serve
  std::array<bool, 2> owned_{};           // org.a11y.Bus, org.a11y.atspi.Registry
  std::optional<Reference> embedded_;     // the root that called Embed first
  std::optional<Reference> application_;  // the same, once its program has the reply
  std::vector<std::string> calls_;
  std::vector<std::string> listened_;
  std::vector<Event> events_;
  unsigned event_subscription_ = 0;
  std::vector<unsigned> registrations_;
  std::array<unsigned, 2> owner_ids_{};
  unsigned filter_id_ = 0;
};

// Reads the tree under `root` over the registry's connection. Children of an object that is not
// showing are not read (nothing under it is on screen). An error names the call that failed: an
// object that went away while the tree was read, or a program that stopped answering.
[[nodiscard]] std::expected<Node, std::string> read_tree(
    const RegistryStandIn& registry, const Reference& root,
    std::chrono::milliseconds call_timeout = std::chrono::seconds(20));

// Carries out the action named `name` (as GetActions lists it: "click", "activate") of the object,
// as a reader does when a person asks for it; an error says why it could not.
[[nodiscard]] std::expected<void, std::string> do_action(
    const RegistryStandIn& registry, const Reference& object, std::string_view name,
    std::chrono::milliseconds call_timeout = std::chrono::seconds(20));

}  // namespace lumo::testing::atspi
