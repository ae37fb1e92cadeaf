/*
 * Plays the accessibility registry on the session bus and reads a program's accessible tree back
 * over the same connection. `start` opens that connection and a thread whose main loop answers the
 * program; the handlers record the embedded root, events and name ownership under one mutex, and
 * the waiting methods sleep on a condition variable until those records satisfy them. `Reader` and
 * `do_action` work on the caller's thread: the first overlaps asynchronous calls on a context of
 * its own, the second makes blocking calls. Both borrow the connection, so the registry must
 * outlive them.
 */
#include "lumo/testing/atspi.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "lumo/base/format.hpp"

namespace lumo::testing::atspi {
namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";

// What the stand-in answers: the bus launcher's address and status, the registry's socket that
// programs embed their roots into, and the registry's list of event listeners (the events the test
// listens for; with none, a program sends no events).
constexpr const char* kInterfaces = R"(<node>
  <interface name='org.a11y.Bus'>
    <method name='GetAddress'><arg type='s' direction='out'/></method>
  </interface>
  <interface name='org.a11y.Status'>
    <property name='IsEnabled' type='b' access='readwrite'/>
    <property name='ScreenReaderEnabled' type='b' access='readwrite'/>
  </interface>
  <interface name='org.a11y.atspi.Socket'>
    <method name='Embed'>
      <arg name='plug' type='(so)' direction='in'/>
      <arg name='socket' type='(so)' direction='out'/>
    </method>
    <method name='Unembed'><arg name='plug' type='(so)' direction='in'/></method>
  </interface>
  <interface name='org.a11y.atspi.Registry'>
    <method name='RegisterEvent'>
      <arg name='event' type='s' direction='in'/>
      <arg name='properties' type='as' direction='in'/>
      <arg name='app_bus_name' type='s' direction='in'/>
    </method>
    <method name='DeregisterEvent'><arg name='event' type='s' direction='in'/></method>
    <method name='GetRegisteredEvents'><arg type='a(ss)' direction='out'/></method>
  </interface>
</node>)";

// Takes over the error: the message is copied before the error is freed. A null error gives
// "unknown error".
std::string error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

struct RegistryStandIn::Handlers {
  static void method(GDBusConnection* connection, const char* sender, const char* /*path*/,
                     const char* interface, const char* member, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<RegistryStandIn*>(data);
    const std::string_view iface(interface);
    const std::string_view name(member);
    if (iface == "org.a11y.Bus" && name == "GetAddress") {
      // Read without the lock: `address_`, like `listened_` below, is set before the thread starts
      // and does not change afterwards.
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(s)", self->address_.c_str()));
    } else if (iface == "org.a11y.atspi.Socket" && name == "Embed") {
      const char* bus_name = nullptr;
      const char* path = nullptr;
      // The `&` formats lend pointers into `parameters`; `Reference` copies the texts before the
      // call is over.
      g_variant_get(parameters, "((&s&o))", &bus_name, &path);
      {
        const std::lock_guard lock(self->mutex_);
        // A later Embed gets the same answer but does not replace the first root.
        if (!self->embedded_) self->embedded_ = Reference{bus_name, path};
      }
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("((so))", g_dbus_connection_get_unique_name(connection), kRootPath));
    } else if (iface == "org.a11y.atspi.Registry" && name == "GetRegisteredEvents") {
      // A program asks for the listeners once it has taken in the reply to Embed: from then on
      // its root answers for its parent too.
      {
        const std::lock_guard lock(self->mutex_);
        // Only the program that embedded first completes the handshake. If ":1.5" embedded, a
        // question from ":1.7" gets its answer but leaves `application_` empty; the next one from
        // ":1.5" fills it and ends `wait_for_application`.
        if (self->embedded_ && self->embedded_->bus_name == sender && !self->application_) {
          self->application_ = self->embedded_;
        }
      }
      self->changed_.notify_all();
      GVariantBuilder listeners;
      g_variant_builder_init(&listeners, G_VARIANT_TYPE("a(ss)"));
      for (const std::string& event : self->listened_) {
        g_variant_builder_add(&listeners, "(ss)", g_dbus_connection_get_unique_name(connection),
                              event.c_str());
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ss))", &listeners));
    } else {
      // Unembed, RegisterEvent, DeregisterEvent: nothing to keep.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*,
                                const char*, GError**, gpointer) {
    // IsEnabled and ScreenReaderEnabled: accessibility is on, a reader is running.
    return g_variant_new_boolean(TRUE);
  }

  // Accepts the write and keeps nothing: a later read still answers true.
  static gboolean set_property(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant*, GError**, gpointer) {
    return TRUE;
  }

  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      auto* self = static_cast<RegistryStandIn*>(data);
      const char* interface = g_dbus_message_get_interface(message);
      const char* member = g_dbus_message_get_member(message);
      // This runs on GDBus's worker thread, while a test may be copying the list in `calls`.
      const std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::string(interface != nullptr ? interface : "(none)") + "." +
                             (member != nullptr ? member : "(none)"));
    }
    // Handing the message back lets GDBus go on to dispatch it; returning null would drop the
    // call, and the program would get no answer.
    return message;
  }

  // An event of the object interface: its detail and, when the value is a text, that text.
  static void event(GDBusConnection*, const char* sender, const char* path, const char*,
                    const char* member, GVariant* parameters, gpointer data) {
    auto* self = static_cast<RegistryStandIn*>(data);
    Event event{.source = Reference{sender, path}, .member = member};
    // An AT-SPI event carries its detail, two numbers, a boxed value and properties, so the value
    // is child 3. A shorter body still gives an event, with empty detail and text.
    if (g_variant_n_children(parameters) >= 4) {
      GVariant* detail = g_variant_get_child_value(parameters, 0);
      if (g_variant_is_of_type(detail, G_VARIANT_TYPE_STRING)) {
        event.detail = g_variant_get_string(detail, nullptr);
      }
      g_variant_unref(detail);
      GVariant* boxed = g_variant_get_child_value(parameters, 3);
      // Both branches yield a reference of their own, so the single unref of `value` below fits
      // either case.
      GVariant* value = g_variant_is_of_type(boxed, G_VARIANT_TYPE_VARIANT)
                            ? g_variant_get_variant(boxed)
                            : g_variant_ref(boxed);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        event.text = g_variant_get_string(value, nullptr);
      }
      g_variant_unref(value);
      g_variant_unref(boxed);
    }
    {
      const std::lock_guard lock(self->mutex_);
      self->events_.push_back(std::move(event));
    }
    self->changed_.notify_all();
  }

  // The name's owner state, as the bus tells it: a name we wait for in the bus's queue is "lost"
  // until the registry that holds it ends.
  static void acquired(GDBusConnection*, const char* name, gpointer data) {
    auto* self = static_cast<RegistryStandIn*>(data);
    {
      const std::lock_guard lock(self->mutex_);
      // Index 0 is the bus name and 1 the registry name, the same order as `owner_ids_`. `start`
      // waits until both are true.
      self->owned_[std::string_view(name) == kBusName ? 0 : 1] = true;
    }
    self->changed_.notify_all();
  }

  // Wakes nobody: the waits look for names gained, not for names lost.
  static void lost(GDBusConnection*, const char* name, gpointer data) {
    auto* self = static_cast<RegistryStandIn*>(data);
    const std::lock_guard lock(self->mutex_);
    self->owned_[std::string_view(name) == kBusName ? 0 : 1] = false;
  }
};

// Failures before the thread starts return with some members still null, which the destructor
// allows for. From the thread's start on, `start` waits for whichever comes first: a failure text,
// both names, or the end of `name_wait`.
std::expected<std::unique_ptr<RegistryStandIn>, std::string> RegistryStandIn::start(
    std::chrono::milliseconds name_wait, std::vector<std::string> listened) {
  std::unique_ptr<RegistryStandIn> self(new RegistryStandIn());
  self->listened_ = std::move(listened);
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) return std::unexpected("no session bus: " + error_text(error));
  self->address_ = address;
  g_free(address);
  // A connection of its own, so that its objects and names go away with it.
  self->connection_ = g_dbus_connection_new_for_address_sync(
      self->address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (self->connection_ == nullptr) {
    return std::unexpected("cannot connect to the session bus at " + self->address_ + ": " +
                           error_text(error));
  }
  self->context_ = g_main_context_new();
  self->loop_ = g_main_loop_new(self->context_, FALSE);
  // The thread keeps a raw pointer, which stays good when the `unique_ptr` is moved out to the
  // caller: the object itself does not move, and its destructor joins the thread.
  self->thread_ = std::thread([raw = self.get()] { raw->serve(); });

  // Declared after `self`, so on an early return the lock is released before the destructor runs.
  // The other way round, the destructor would join a thread that may be waiting for this mutex.
  std::unique_lock lock(self->mutex_);
  const bool owned = self->changed_.wait_for(lock, name_wait, [&] {
    return !self->failure_.empty() || (self->owned_[0] && self->owned_[1]);
  });
  // Looked at before `owned`, because a failure also ends the wait with a true predicate.
  if (!self->failure_.empty()) return std::unexpected(self->failure_);
  if (!owned) {
    return std::unexpected(lumo::format(
        "{} and {} were not ours within {} ms: another registry holds them on this bus", kBusName,
        kRegistryName, name_wait.count()));
  }
  return self;
}

// The order matters: the filter and the event subscription come first so that no early call or
// event is missed, then the objects, and the names last. A program that finds the names on the bus
// therefore finds the objects behind them already served.
void RegistryStandIn::serve() {
  // GDBus delivers calls, signals and name changes to the context that is the thread's default at
  // registration. Without this push they would go to the global default context, which this thread
  // does not run.
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaces, &error);
  if (info == nullptr) {
    {
      const std::lock_guard lock(mutex_);
      failure_ = "the interface description does not parse: " + error_text(error);
    }
    changed_.notify_all();
    g_main_context_pop_thread_default(context_);
    return;
  }
  static const GDBusInterfaceVTable vtable = {
      &Handlers::method, &Handlers::get_property, &Handlers::set_property, {}};
  const auto add = [&](const char* path, const char* interface) {
    const unsigned id = g_dbus_connection_register_object(
        connection_, path, g_dbus_node_info_lookup_interface(info, interface), &vtable, this,
        nullptr, &error);
    if (id == 0) {
      const std::lock_guard lock(mutex_);
      failure_ = lumo::format("cannot serve {} at {}: {}", interface, path, error_text(error));
      return;
    }
    registrations_.push_back(id);
  };
  filter_id_ = g_dbus_connection_add_filter(connection_, &Handlers::filter, this, nullptr);
  if (!listened_.empty()) {
    // Events are sent to nobody in particular: the bus hands them to the connections that asked.
    event_subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, "org.a11y.atspi.Event.Object", nullptr, nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Handlers::event, this, nullptr);
  }
  add(kBusPath, "org.a11y.Bus");
  add(kBusPath, "org.a11y.Status");
  add(kRootPath, "org.a11y.atspi.Socket");
  add(kRegistryPath, "org.a11y.atspi.Registry");
  // Each registration holds its own reference to its interface description, so the parsed document
  // can go now.
  g_dbus_node_info_unref(info);
  bool failed = false;
  {
    const std::lock_guard lock(mutex_);
    // After a failed registration the names are not asked for, but the loop below still runs, so
    // the destructor ends the thread the same way in both cases.
    failed = !failure_.empty();
  }
  if (!failed) {
    // Without DO_NOT_QUEUE: a registry of another test that holds the names passes them on when it
    // ends.
    owner_ids_[0] =
        g_bus_own_name_on_connection(connection_, kBusName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                     &Handlers::acquired, &Handlers::lost, this, nullptr);
    owner_ids_[1] =
        g_bus_own_name_on_connection(connection_, kRegistryName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                     &Handlers::acquired, &Handlers::lost, this, nullptr);
  }
  // Wakes `start` to see a registration failure at once. Without a failure it finds the names
  // still missing and goes on waiting for `acquired`.
  changed_.notify_all();
  g_main_loop_run(loop_);

  // Reached once the destructor has quit the loop. The cleanup happens on this thread, while its
  // context is still the default and nothing else runs the handlers. An id of 0 means that the
  // name was not asked for.
  for (unsigned& id : owner_ids_) {
    if (id != 0) g_bus_unown_name(id);
    id = 0;
  }
  if (event_subscription_ != 0)
    g_dbus_connection_signal_unsubscribe(connection_, event_subscription_);
  event_subscription_ = 0;
  for (const unsigned id : registrations_) g_dbus_connection_unregister_object(connection_, id);
  registrations_.clear();
  // The names are released before the thread ends; what the loop still holds is dropped with it.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
}

RegistryStandIn::~RegistryStandIn() {
  // Not joinable when `start` gave up before making the thread; the null checks below cover the
  // same early returns.
  if (thread_.joinable()) {
    // The quit is queued on the loop's context instead of being called from here. Called directly
    // before `g_main_loop_run` had begun, it would be lost and the join would hang; a queued one
    // is carried out as soon as the loop runs.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  if (connection_ != nullptr) {
    // The filter is called from GDBus's worker thread, not from the thread just joined, so it has
    // to be removed separately.
    if (filter_id_ != 0) g_dbus_connection_remove_filter(connection_, filter_id_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  if (context_ != nullptr) g_main_context_unref(context_);
}

std::optional<Reference> RegistryStandIn::wait_for_application(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Waits for `application_`, not `embedded_`: a program that embedded but has not yet asked for
  // the listeners does not count. On timeout the result is empty.
  changed_.wait_for(lock, timeout, [&] { return application_.has_value(); });
  return application_;
}

std::optional<Event> RegistryStandIn::wait_for_event(const std::function<bool(const Event&)>& match,
                                                     std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<Event> found;
  // Each wake searches the events from the first one, so an event that came before the call is
  // found at once, and asking again with the same `match` gives the same event. `match` runs with
  // the mutex held: it must not call `calls` or either wait on this registry, which would lock it
  // again.
  changed_.wait_for(lock, timeout, [&] {
    const auto it = std::ranges::find_if(events_, match);
    if (it != events_.end()) found = *it;
    return found.has_value();
  });
  return found;
}

std::vector<std::string> RegistryStandIn::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

// A focusable, sensitive button gives, for example: push button "OK" 80x34 focusable actions click
// at /some/path. Sensitivity is mentioned only when missing, and actions only for focusable
// objects, to keep the line short.
std::string Node::describe() const {
  std::string text = lumo::format("{} \"{}\" {}x{}", role_name.empty() ? "(no role)" : role_name,
                                  name, width, height);
  if (has(State::Focusable)) text += " focusable";
  if (has(State::Focused)) text += " focused";
  if (!has(State::Sensitive)) text += " insensitive";
  if (!actions.empty() && has(State::Focusable)) {
    text += " actions";
    for (const std::string& action : actions) text += " " + action;
  }
  return text + " at " + ref.path;
}

namespace {

// Reads a tree with every call it can make at once in flight: the calls for an object go out
// together, and an object's children are asked for as soon as its states say it is showing. The
// program answers them one after another all the same, but the round trips through the bus
// overlap instead of adding up (one object after another, that was most of a reading's time).
// What is asked of each object, and so what the tree holds, is the same as one call at a time.
class Reader {
 public:
  Reader(GDBusConnection* connection, std::chrono::milliseconds timeout)
      : connection_(connection), timeout_(static_cast<int>(timeout.count())) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Alternates between sending queued calls and handling replies, which queue more calls, until
  // both run out. After a failure nothing more is sent, but the calls in flight are still waited
  // for: their replies point at this reader and at nodes inside `tree`, so returning earlier would
  // leave them dangling.
  std::expected<Node, std::string> read(const Reference& root) {
    Node tree;
    // The replies come to a context of this call's own, so that the calls can run on any thread
    // and nothing else's sources run in between.
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    start(tree, root, 0);
    while (in_flight_ > 0 || (!queue_.empty() && error_.empty())) {
      launch();
      // Blocks until something arrives. That cannot hang on an empty context: it is entered only
      // with a call in flight, and each call ends with a reply, an error or its timeout.
      if (in_flight_ > 0) g_main_context_iteration(context_, TRUE);
    }
    // Only a failed reading leaves entries here; their parameters were not handed to a call and
    // are released now.
    for (Queued& q : queue_) {
      if (q.parameters != nullptr) g_variant_unref(q.parameters);
    }
    queue_.clear();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    if (!error_.empty()) return std::unexpected(error_);
    return tree;
  }

 private:
  enum class Ask { Properties, Role, RoleName, State, Interfaces, Extents, Actions, Children };

  // What a call in flight needs to know about its object. `node` points into the tree being built,
  // and `depth` is 0 for the root.
  struct Object {
    Node* node;
    int depth;
  };

  struct Queued {
    Object* object;
    Ask ask;
    GVariant* parameters;  // owned until the call is made
  };

  // One per call sent, allocated in `launch` and freed in `replied`.
  struct Call {
    Reader* reader;
    Object* object;
    Ask ask;
  };

  // At most this many calls wait for their replies at once: far below the bus's limit of replies
  // a connection may wait for, enough to keep the program busy.
  static constexpr int kMaxInFlight = 64;

  // Registers an object and queues the five questions that every object gets. The replies may add
  // up to three more: extents, actions and children. Nothing is sent from here, so a wide or deep
  // tree does not recurse.
  void start(Node& node, const Reference& ref, int depth) {
    // Bounds a tree whose objects name each other as children. Object 20000 is still read and the
    // next one fails the reading; likewise depth 200 is accepted and 201 is not.
    if (++count_ > 20000) {
      fail("more than 20000 objects: the tree never ends");
      return;
    }
    if (depth > 200) {
      fail("the tree is deeper than 200 at " + ref.path);
      return;
    }
    node.ref = ref;
    objects_.push_back(Object{&node, depth});
    Object* object = &objects_.back();
    ask(object, Ask::Properties, g_variant_new("(s)", "org.a11y.atspi.Accessible"));
    ask(object, Ask::Role);
    ask(object, Ask::RoleName);
    ask(object, Ask::State);
    ask(object, Ask::Interfaces);
  }

  void ask(Object* object, Ask what, GVariant* parameters = nullptr) {
    // A new GVariant is floating; sinking it makes the queue its owner until `launch` or the
    // cleanup in `read` releases it.
    if (parameters != nullptr) g_variant_ref_sink(parameters);
    queue_.push_back(Queued{object, what, parameters});
  }

  void fail(std::string why) {
    // The first failure is kept, since later ones are often only its consequences.
    if (error_.empty()) error_ = std::move(why);
  }

  static std::pair<const char*, const char*> member_of(Ask ask) {
    switch (ask) {
      case Ask::Properties: return {"org.freedesktop.DBus.Properties", "GetAll"};
      case Ask::Role: return {"org.a11y.atspi.Accessible", "GetRole"};
      case Ask::RoleName: return {"org.a11y.atspi.Accessible", "GetRoleName"};
      case Ask::State: return {"org.a11y.atspi.Accessible", "GetState"};
      case Ask::Interfaces: return {"org.a11y.atspi.Accessible", "GetInterfaces"};
      case Ask::Extents: return {"org.a11y.atspi.Component", "GetExtents"};
      case Ask::Actions: return {"org.a11y.atspi.Action", "GetActions"};
      case Ask::Children: return {"org.a11y.atspi.Accessible", "GetChildren"};
    }
    return {"", ""};
  }

  // GDBus turns a reply of another type into an error, so `take` can unpack these without
  // checking. Actions has no fixed type here, and `take` looks at the shape of each entry instead.
  static const char* reply_type_of(Ask ask) {
    switch (ask) {
      case Ask::Properties: return "(a{sv})";
      case Ask::Role: return "(u)";
      case Ask::RoleName: return "(s)";
      case Ask::State: return "(au)";
      case Ask::Interfaces: return "(as)";
      case Ask::Extents: return "((iiii))";
      case Ask::Actions: return nullptr;
      case Ask::Children: return "(a(so))";
    }
    return nullptr;
  }

  // Sends what is queued, up to the limit; nothing new once a call has failed.
  void launch() {
    // The limit counts calls, not objects: a parent with 20 children queues 100 calls, of which at
    // most 64 are out at once. The rest follow as replies come in.
    while (!queue_.empty() && in_flight_ < kMaxInFlight && error_.empty()) {
      const Queued q = queue_.front();
      queue_.pop_front();
      const auto [interface, member] = member_of(q.ask);
      const char* reply_type = reply_type_of(q.ask);
      const Reference& ref = q.object->node->ref;
      auto* call = new Call{this, q.object, q.ask};
      g_dbus_connection_call(connection_, ref.bus_name.c_str(), ref.path.c_str(), interface, member,
                             q.parameters,
                             reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
                             G_DBUS_CALL_FLAGS_NONE, timeout_, nullptr, &Reader::replied, call);
      // The call took its own reference to the parameters, so the queue's reference is released
      // here.
      if (q.parameters != nullptr) g_variant_unref(q.parameters);
      ++in_flight_;
    }
  }

  static void replied(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    Reader& self = *call->reader;
    // Counted down before anything can return, because the loop in `read` ends only when this
    // reaches zero.
    --self.in_flight_;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      const Reference& ref = call->object->node->ref;
      const auto [interface, member] = member_of(call->ask);
      self.fail(lumo::format("{}.{} on {} {}: {}", interface, member, ref.bus_name, ref.path,
                             error_text(error)));
      return;
    }
    // Once a call has failed the tree will not be returned, so later replies are released unread
    // and queue nothing new.
    if (self.error_.empty()) self.take(*call->object, call->ask, reply);
    g_variant_unref(reply);
  }

  // Stores one reply in the object's node and queues the questions that depend on it. The replies
  // for an object may come in any order, since each fills fields of its own.
  void take(Object& object, Ask answered, GVariant* reply) {
    Node& node = *object.node;
    const char* text = nullptr;
    switch (answered) {
      case Ask::Properties: {
        GVariant* properties = g_variant_get_child_value(reply, 0);
        // A missing property leaves the text empty. The lookup lends a pointer into `properties`,
        // so the copy is made before the unref.
        if (g_variant_lookup(properties, "Name", "&s", &text)) node.name = text;
        if (g_variant_lookup(properties, "Description", "&s", &text)) node.description = text;
        g_variant_unref(properties);
        break;
      }
      case Ask::Role: g_variant_get(reply, "(u)", &node.role); break;
      case Ask::RoleName:
        g_variant_get(reply, "(&s)", &text);
        node.role_name = text;
        break;
      case Ask::State: {
        GVariant* words = g_variant_get_child_value(reply, 0);
        // The states come as 32-bit words: Showing, number 25, is bit 25 of word 0. Words beyond
        // the two that `states` holds are ignored, and missing ones stay 0, which reads as "not
        // set".
        for (gsize i = 0; i < std::min<gsize>(2, g_variant_n_children(words)); ++i) {
          g_variant_get_child(words, i, "u", &node.states[i]);
        }
        g_variant_unref(words);
        // The program's root holds the windows and has no states of its own; below it, nothing
        // under an object that is not showing is on screen.
        if (object.depth == 0 || node.has(State::Showing)) ask(&object, Ask::Children);
        break;
      }
      case Ask::Interfaces: {
        const char** names = nullptr;
        // This format allocates the array but borrows the strings from `reply`, so only the array
        // is freed.
        g_variant_get(reply, "(^a&s)", &names);
        bool component = false;
        bool action = false;
        for (const char** n = names; n != nullptr && *n != nullptr; ++n) {
          component = component || std::string_view(*n) == "org.a11y.atspi.Component";
          action = action || std::string_view(*n) == "org.a11y.atspi.Action";
        }
        g_free(names);
        // In the window's coordinates: a display server may not tell a program where its window
        // is.
        if (component) ask(&object, Ask::Extents, g_variant_new("(u)", 1u));
        if (action) ask(&object, Ask::Actions);
        break;
      }
      case Ask::Extents:
        g_variant_get(reply, "((iiii))", &node.x, &node.y, &node.width, &node.height);
        break;
      case Ask::Actions: {
        GVariant* list = g_variant_get_child_value(reply, 0);
        for (gsize i = 0; i < g_variant_n_children(list); ++i) {
          GVariant* entry = g_variant_get_child_value(list, i);
          if (g_variant_is_container(entry) && g_variant_n_children(entry) > 0) {
            GVariant* first = g_variant_get_child_value(entry, 0);
            if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING)) {
              node.actions.emplace_back(g_variant_get_string(first, nullptr));
            }
            g_variant_unref(first);
          }
          g_variant_unref(entry);
        }
        g_variant_unref(list);
        break;
      }
      case Ask::Children: {
        GVariant* list = g_variant_get_child_value(reply, 0);
        // Sized once: the children's reads fill them in place.
        node.children.resize(g_variant_n_children(list));
        for (gsize i = 0; i < node.children.size(); ++i) {
          const char* bus_name = nullptr;
          const char* path = nullptr;
          g_variant_get_child(list, i, "(&s&o)", &bus_name, &path);
          // Hands out the address of an element of `children`. It stays valid because State, and
          // so Children, is asked once per object, and the vector is not resized again.
          start(node.children[i], Reference{bus_name, path}, object.depth + 1);
        }
        g_variant_unref(list);
        break;
      }
    }
  }

  GDBusConnection* connection_;
  int timeout_;
  GMainContext* context_ = nullptr;
  int count_ = 0;
  int in_flight_ = 0;
  std::deque<Object> objects_;  // stable addresses: calls in flight point at them
  std::deque<Queued> queue_;
  std::string error_;
};

}  // namespace

std::expected<Node, std::string> read_tree(const RegistryStandIn& registry, const Reference& root,
                                           std::chrono::milliseconds call_timeout) {
  return Reader(registry.connection(), call_timeout).read(root);
}

// Two calls: the first finds the action's position, the second carries it out by that position.
// The name is compared without regard to ASCII case and the first match wins: with "click" and
// "activate" listed, "Activate" gives index 1.
std::expected<void, std::string> do_action(const RegistryStandIn& registry, const Reference& object,
                                           std::string_view name,
                                           std::chrono::milliseconds call_timeout) {
  const auto call = [&](const char* member, GVariant* parameters,
                        const char* reply_type) -> std::expected<GVariant*, std::string> {
    GError* error = nullptr;
    // The caller owns the reply and must unref it. Parameters passed in floating are consumed by
    // the call.
    GVariant* reply = g_dbus_connection_call_sync(
        registry.connection(), object.bus_name.c_str(), object.path.c_str(),
        "org.a11y.atspi.Action", member, parameters, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(call_timeout.count()), nullptr, &error);
    if (reply == nullptr) {
      return std::unexpected(lumo::format("Action.{} on {} {}: {}", member, object.bus_name,
                                          object.path, error_text(error)));
    }
    return reply;
  };
  auto actions = call("GetActions", nullptr, "(a(sss))");
  if (!actions) return std::unexpected(actions.error());
  int index = -1;
  GVariantIter* iter = nullptr;
  g_variant_get(*actions, "(a(sss))", &iter);
  const char* action_name = nullptr;
  // The names are lent by the reply, so they are compared here, before it is released. The null
  // targets skip the other two texts of each entry.
  for (int i = 0; g_variant_iter_next(iter, "(&s&s&s)", &action_name, nullptr, nullptr); ++i) {
    if (index < 0 && g_ascii_strcasecmp(action_name, std::string(name).c_str()) == 0) index = i;
  }
  g_variant_iter_free(iter);
  g_variant_unref(*actions);
  if (index < 0) {
    return std::unexpected(lumo::format("{} has no action \"{}\"", object.path, name));
  }
  auto done = call("DoAction", g_variant_new("(i)", index), "(b)");
  if (!done) return std::unexpected(done.error());
  gboolean ok = FALSE;
  g_variant_get(*done, "(b)", &ok);
  g_variant_unref(*done);
  // The call itself succeeded, but the program answered false: it did not perform the action.
  if (!ok) return std::unexpected(lumo::format("{} refused its action \"{}\"", object.path, name));
  return {};
}

}  // namespace lumo::testing::atspi
