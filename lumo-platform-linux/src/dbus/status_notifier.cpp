// The status notifier item object, its properties, the tray state and the registration with the
// watcher.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <format>

#include "dbus/tray_internal.hpp"
#include "lumo/base/format.hpp"
#include "lumo/base/text.hpp"
#include "lumo/reactive/posters.hpp"

namespace lumo::platform {

// ---------------------------------------------------------------------------------------------
// Pixmaps

std::optional<TrayPixmap> TrayPixmap::from_rgba(std::int32_t width, std::int32_t height,
                                                std::span<const std::uint8_t> rgba) {
  // Negative sizes must go before the casts below, which would turn them into huge unsigned
  // values.
  if (width < 0 || height < 0) return std::nullopt;
  std::size_t count = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                             &count)) {
    return std::nullopt;
  }
  std::size_t bytes = 0;
  // The buffer must fit exactly: a 2 by 2 image needs 2 * 2 * 4 = 16 bytes, and 15 or 17 are
  // refused. A zero width or height passes with an empty buffer.
  if (__builtin_mul_overflow(count, std::size_t{4}, &bytes) || rgba.size() != bytes) {
    return std::nullopt;
  }
  TrayPixmap pixmap{width, height, {}};
  pixmap.pixels.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* q = rgba.data() + i * 4;
    // Moves alpha from last to first: the bytes 11 22 33 FF (red, green, blue, alpha) become
    // 0xFF112233.
    pixmap.pixels.push_back(std::uint32_t{q[3]} << 24 | std::uint32_t{q[0]} << 16 |
                            std::uint32_t{q[1]} << 8 | std::uint32_t{q[2]});
  }
  return pixmap;
}

// Checks the sizes again, as a pixmap need not come from from_rgba. The product is taken in 64
// bits, where two non-negative 32-bit factors can't overflow.
std::optional<DBusValue> TrayPixmap::to_value() const {
  if (width < 0 || height < 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) != pixels.size()) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(pixels.size() * 4);
  for (const std::uint32_t p : pixels) {
    // Shifting writes the highest byte first whatever the host's byte order: 0xFF112233 goes out
    // as FF 11 22 33.
    bytes.push_back(static_cast<std::uint8_t>(p >> 24));
    bytes.push_back(static_cast<std::uint8_t>(p >> 16));
    bytes.push_back(static_cast<std::uint8_t>(p >> 8));
    bytes.push_back(static_cast<std::uint8_t>(p));
  }
  return DBusValue::structure(
      value_list(DBusValue::int32(width), DBusValue::int32(height), byte_array(bytes)));
}

// ---------------------------------------------------------------------------------------------
// State and sink

TrayMenuItem TrayMenuItem::make_separator(std::int32_t id) {
  TrayMenuItem item;
  item.id = id;
  item.separator = true;
  return item;
}

TrayState::TrayState(TrayProps props, std::vector<TrayMenuItem> items, TrayEventSink sink)
    : props(std::move(props)), items(std::move(items)), sink_(std::move(sink)) {}

// Returns a copy, so the caller can build its answer without holding the lock that the setters
// need.
TrayProps TrayState::props_snapshot() const {
  std::lock_guard lock(mutex);
  return props;
}

// The sink runs under sink_mutex_, so calls to it come one at a time. The properties mutex isn't
// held here, which leaves the sink free to call props_snapshot(). An empty sink drops the event.
void TrayState::post_event(const TrayEvent& event) {
  std::lock_guard lock(sink_mutex_);
  if (sink_) sink_(event);
}

TrayEventSink main_loop_sink(std::function<void(const TrayEvent&)> handler) {
  // The handler is held by a shared pointer, so copies of the sink and posted events all use one
  // handler object, which lives until the last of them is gone. The event is captured by value
  // because the caller's reference may end before the main loop gets to it.
  auto shared = std::make_shared<std::function<void(const TrayEvent&)>>(std::move(handler));
  return [shared](const TrayEvent& event) {
    reactive::post_to_main([shared, event] { (*shared)(event); });
  };
}

// ---------------------------------------------------------------------------------------------
// Properties

namespace {

constexpr std::string_view kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr std::string_view kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";

// Zero and unknown codes fall through to "Active", so a bad code still yields a valid status.
std::string_view status_text(std::uint8_t status) {
  switch (status) {
    case 1: return "Passive";
    case 2: return "NeedsAttention";
    default: return "Active";
  }
}

std::string_view category_text(std::uint8_t category) {
  switch (category) {
    case 1: return "Communications";
    case 2: return "SystemServices";
    case 3: return "Hardware";
    default: return "ApplicationStatus";
  }
}

// A pixmap whose size and pixel count disagree is left out and the others are kept. The element
// signature is passed explicitly because an empty array has no element to take it from.
DBusValue pixmap_array(const std::vector<TrayPixmap>& pixmaps) {
  std::vector<DBusValue> items;
  for (const auto& pixmap : pixmaps) {
    if (auto value = pixmap.to_value()) items.push_back(std::move(*value));
  }
  return DBusValue::array("(iiay)", std::move(items));
}

DBusValue text(std::string_view s) {
  return DBusValue::string(std::string(s));
}

// This list drives both GetAll and the introspection XML. A name added here needs a branch in
// sni_property(), as both users dereference its result unchecked.
constexpr std::string_view kPropertyNames[] = {
    "Category",
    "Id",
    "Title",
    "Status",
    "WindowId",
    "IconName",
    "IconThemePath",
    "IconPixmap",
    "OverlayIconName",
    "OverlayIconPixmap",
    "AttentionIconName",
    "AttentionIconPixmap",
    "AttentionMovieName",
    "ToolTip",
    "ItemIsMenu",
    "Menu",
};

}  // namespace

// Computes one property from the given props alone, without locking, so callers pass a snapshot.
// An unknown name gives nullopt, which Get reports as an unknown property.
std::optional<DBusValue> sni_property(std::string_view name, const TrayProps& props) {
  // The title falls back to the tooltip, and the tooltip to the title, so neither shows empty.
  const std::string& title = props.title.empty() ? props.tooltip : props.title;
  // Title "Mail" with no tooltip shows "Mail" in both places. Only when both are empty does either
  // stay empty.
  const std::string& tooltip = props.tooltip.empty() ? props.title : props.tooltip;
  if (name == "Category") return text(category_text(props.category));
  if (name == "Id") return text(props.id);
  if (name == "Title") return text(title);
  if (name == "Status") return text(status_text(props.status));
  if (name == "WindowId") return DBusValue::int32(0);
  if (name == "IconName") return text(props.icon_name);
  if (name == "IconThemePath") return text(props.icon_theme_path);
  if (name == "IconPixmap") return pixmap_array(props.icon_pixmaps);
  if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
    return text("");
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmap_array({});
  if (name == "ToolTip") {
    // The fields are icon name, icon pixmaps, title and description. The tooltip text goes into
    // the title field, and the rest stay empty.
    return DBusValue::structure({text(""), pixmap_array({}), text(tooltip), text("")});
  }
  if (name == "ItemIsMenu") return DBusValue::boolean(props.item_is_menu);
  if (name == "Menu") return DBusValue::object_path(std::string(kMenuPath));
  return std::nullopt;
}

std::vector<DBusProperty> sni_all_properties(const TrayProps& props) {
  std::vector<DBusProperty> out;
  out.reserve(std::size(kPropertyNames));
  for (const auto name : kPropertyNames) out.emplace_back(name, *sni_property(name, props));
  return out;
}

namespace {

const std::string& item_fragment() {
  // Built on the first call and then reused; the language makes the initialisation of a local
  // static run once even with several threads.
  static const std::string fragment = [] {
    std::string s = " <interface name=\"org.kde.StatusNotifierItem\">\n";
    const TrayProps empty;
    for (const auto name : kPropertyNames) {
      // The type is read off a real value made from default props, so the XML can't drift from
      // what Get returns.
      s += lumo::format("  <property name=\"{}\" type=\"{}\" access=\"read\"/>\n", name,
                        value_signature(*sni_property(name, empty)));
    }
    // Unlike the properties, these methods are written out by hand: a change to the arguments
    // item_method() accepts has to be repeated here.
    for (const auto method : {"ContextMenu", "Activate", "SecondaryActivate"}) {
      s += lumo::format(
          "  <method name=\"{}\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" "
          "type=\"i\" direction=\"in\"/></method>\n",
          method);
    }
    s += "  <method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/><arg "
         "name=\"orientation\" type=\"s\" direction=\"in\"/></method>\n";
    for (const auto signal :
         {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip"}) {
      s += lumo::format("  <signal name=\"{}\"/>\n", signal);
    }
    s += "  <signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>\n";
    s += " </interface>\n";
    return s;
  }();
  return fragment;
}

}  // namespace

// Shared with the menu object: the Properties block of both objects.
std::string_view properties_interface_fragment() {
  return " <interface name=\"org.freedesktop.DBus.Properties\">\n"
         "  <method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
         "direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>\n"
         "  <method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" "
         "direction=\"out\"/></method>\n"
         " </interface>\n";
}

// Shared with the menu object: the checks and answers of the Properties interface.
MethodResult answer_properties(
    const IncomingCall& call, std::string_view own_interface,
    const std::function<std::vector<DBusProperty>()>& all,
    const std::function<std::optional<DBusValue>(std::string_view)>& one) {
  // A missing argument and one of another type both give nullopt. The view points into
  // call.arguments, so it is good only as long as the call.
  const auto string_argument = [&](std::size_t index) -> std::optional<std::string_view> {
    if (index >= call.arguments.size()) return std::nullopt;
    const auto* s = call.arguments[index].get_if<std::string>();
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  const auto bad_argument = [](std::size_t index) {
    return std::unexpected(
        MethodError::invalid_args(lumo::format("argument {} must be a string", index)));
  };
  // An empty interface name is accepted as meaning this object's own interface.
  const auto ours = [&](std::string_view interface) {
    return interface.empty() || interface == own_interface;
  };
  if (call.member == "GetAll") {
    auto interface = string_argument(0);
    if (!interface) return bad_argument(0);
    // GetAll for a foreign interface succeeds with an empty dictionary, whereas Get below answers
    // with an unknown-property error.
    return value_list(property_dictionary(ours(*interface) ? all() : std::vector<DBusProperty>{}));
  }
  if (call.member == "Get") {
    auto interface = string_argument(0);
    if (!interface) return bad_argument(0);
    auto name = string_argument(1);
    if (!name) return bad_argument(1);
    if (ours(*interface)) {
      // Get is declared to return a variant, so the bare value is wrapped here.
      if (auto value = one(*name)) return value_list(DBusValue::variant(std::move(*value)));
    }
    return std::unexpected(MethodError::unknown_property(*name));
  }
  // Refused before its arguments are looked at, so even a Set on an unknown name gets the
  // read-only error.
  if (call.member == "Set") {
    return std::unexpected(
        MethodError{std::string(kErrorPropertyReadOnly), "properties are read-only"});
  }
  return std::unexpected(MethodError::unknown_method(call));
}

namespace {

// Answers calls on the item's object path. It shares the TrayState with the TrayService and the
// menu object, so a setter's change shows in the next property read.
class StatusNotifierItemObject final : public ExportedObject {
 public:
  explicit StatusNotifierItemObject(std::shared_ptr<TrayState> state) : state_(std::move(state)) {}

  MethodResult call(const IncomingCall& call) override {
    const auto& interface = call.interface;
    // The interface is optional in a D-Bus call. Without one, the member is looked up among the
    // item's methods, and Introspect is answered too; Get and GetAll need their interface named.
    if (!interface || *interface == kItemInterface) {
      if (call.member == "Introspect" && !interface) return introspect();
      return item_method(call);
    }
    if (*interface == kPropertiesInterface) {
      // One snapshot serves the whole call, so a GetAll can't mix values from before and after a
      // setter running on another thread.
      const TrayProps snapshot = state_->props_snapshot();
      return answer_properties(
          call, kItemInterface, [&] { return sni_all_properties(snapshot); },
          [&](std::string_view name) { return sni_property(name, snapshot); });
    }
    if (*interface == kIntrospectableInterface && call.member == "Introspect") return introspect();
    return std::unexpected(MethodError::unknown_method(call));
  }

 private:
  static MethodResult introspect() {
    std::string fragment = item_fragment();
    fragment += properties_interface_fragment();
    return std::vector<DBusValue>{DBusValue::string(introspection_xml(fragment, {}))};
  }

  MethodResult item_method(const IncomingCall& call) {
    const auto& args = call.arguments;
    // Both the count and the types must match exactly: two int32 values pass, while a third
    // argument or an unsigned one gives nullopt.
    const auto two_ints = [&]() -> std::optional<std::pair<std::int32_t, std::int32_t>> {
      if (args.size() != 2) return std::nullopt;
      const auto* x = args[0].get_if<std::int32_t>();
      const auto* y = args[1].get_if<std::int32_t>();
      if (!x || !y) return std::nullopt;
      return std::pair{*x, *y};
    };
    // The event type appears in no parameter and can't be deduced, hence the explicit operator()
    // calls below. The event goes to the sink before the empty reply is returned, so a slow sink
    // delays the answer.
    const auto point_event = [&]<class E>() -> MethodResult {
      auto point = two_ints();
      if (!point) return std::unexpected(MethodError::invalid_args("expected (ii)"));
      state_->post_event(E{point->first, point->second});
      return std::vector<DBusValue>{};
    };
    if (call.member == "Activate") return point_event.operator()<tray_event::Activate>();
    if (call.member == "SecondaryActivate") {
      return point_event.operator()<tray_event::SecondaryActivate>();
    }
    if (call.member == "ContextMenu") return point_event.operator()<tray_event::ContextMenu>();
    if (call.member == "Scroll") {
      // A wrong argument count leaves both pointers null, so the one check below covers count and
      // types.
      const auto* delta = args.size() == 2 ? args[0].get_if<std::int32_t>() : nullptr;
      const auto* orientation = args.size() == 2 ? args[1].get_if<std::string>() : nullptr;
      if (!delta || !orientation)
        return std::unexpected(MethodError::invalid_args("expected (is)"));
      // The flag is true for "horizontal" in any ASCII case, such as "Horizontal". Any other text,
      // the empty string included, counts as vertical.
      state_->post_event(
          tray_event::Scroll{*delta, lumo::text::ascii_lower(*orientation) == "horizontal"});
      return std::vector<DBusValue>{};
    }
    // Accepted with an empty reply and otherwise ignored, so a host that sends a token gets no
    // error.
    if (call.member == "ProvideXdgActivationToken") return std::vector<DBusValue>{};
    return std::unexpected(MethodError::unknown_method(call));
  }

  std::shared_ptr<TrayState> state_;
};

}  // namespace

std::shared_ptr<ExportedObject> status_notifier_item_object(std::shared_ptr<TrayState> state) {
  return std::make_shared<StatusNotifierItemObject>(std::move(state));
}

// ---------------------------------------------------------------------------------------------
// Registration

bool in_sandbox() {
  struct stat info{};
  if (::lstat("/.flatpak-info", &info) == 0) return true;
  return std::getenv("SNAP") != nullptr;
}

bool watcher_present(const DBusConnection& connection) {
  return connection.name_has_owner(kWatcherName);
}

namespace {

// Tells apart several items of one process: with process id 1234 the names end in -1234-1, -1234-2
// and so on.
std::atomic<std::uint32_t> g_name_counter{1};

void on_watcher_owner_changed(const std::string& registration_name,
                              const DBusConnection& connection, const DBusMessage& message) {
  const auto& body = message.body;
  // NameOwnerChanged carries the name, the old owner and the new owner. An empty new owner means
  // the watcher has left, so there is nothing to register with; a non-empty one means a watcher
  // has arrived that doesn't know this item yet.
  if (body.size() != 3) return;
  const auto* name = body[0].get_if<std::string>();
  const auto* new_owner = body[2].get_if<std::string>();
  if (!name || *name != kWatcherName || !new_owner || new_owner->empty()) return;
  // On the reader thread: never wait for the reply.
  (void)connection.send_no_reply(kWatcherName, kWatcherPath, kWatcherName,
                                 "RegisterStatusNotifierItem",
                                 {DBusValue::string(registration_name)});
}

}  // namespace

TrayService::TrayService(DBusConnection connection, std::shared_ptr<TrayState> state)
    : connection_(std::move(connection)), state_(std::move(state)) {}

TrayService::TrayService(TrayService&& other) noexcept
    : connection_(std::move(other.connection_)),
      state_(std::move(other.state_)),
      owned_name_(std::move(other.owned_name_)),
      match_rule_(std::move(other.match_rule_)),
      subscription_(other.subscription_),
      registration_name_(std::move(other.registration_name_)),
      exported_(other.exported_) {
  // A moved-from optional still holds a value, so each must be reset by hand. Otherwise the old
  // object's destructor would run close() and take down the registration that now belongs to this
  // one.
  other.connection_.reset();
  other.owned_name_.reset();
  other.match_rule_.reset();
  other.subscription_.reset();
  other.exported_ = false;
}

TrayService& TrayService::operator=(TrayService&& other) noexcept {
  if (this != &other) {
    // Undoes this object's own registration first; overwriting the fields would lose the names and
    // ids needed for that. The self check above keeps a self-move from closing a live item.
    close();
    connection_ = std::move(other.connection_);
    state_ = std::move(other.state_);
    owned_name_ = std::move(other.owned_name_);
    match_rule_ = std::move(other.match_rule_);
    subscription_ = other.subscription_;
    registration_name_ = std::move(other.registration_name_);
    exported_ = other.exported_;
    other.connection_.reset();
    other.owned_name_.reset();
    other.match_rule_.reset();
    other.subscription_.reset();
    other.exported_ = false;
  }
  return *this;
}

TrayService::~TrayService() {
  close();
}

// An empty connection_ marks a closed service, so a second call, or the destructor after an
// explicit close(), does nothing. Failures to remove the match or release the name are ignored,
// since there is nothing left to retry for.
void TrayService::close() {
  if (!connection_) return;
  const DBusConnection& c = *connection_;
  if (exported_) {
    c.unexport(kItemPath);
    c.unexport(kMenuPath);
    exported_ = false;
  }
  if (subscription_) c.unsubscribe_signal(*subscription_);
  if (match_rule_) (void)c.remove_match(*match_rule_);
  if (owned_name_) (void)c.release_name(*owned_name_);
  subscription_.reset();
  match_rule_.reset();
  owned_name_.reset();
  // Must come last, because c refers to the object inside connection_.
  connection_.reset();
}

DBusResult<TrayService> TrayService::register_item(DBusConnection connection, TrayProps props,
                                                   std::vector<TrayMenuItem> items,
                                                   TrayEventSink sink) {
  // One state is shared by the item object, the menu object and the service.
  auto state = std::make_shared<TrayState>(std::move(props), std::move(items), std::move(sink));
  // Both objects are exported before the watcher hears of the item, since a host may read
  // properties and menu as soon as it does.
  if (auto exported = connection.export_object(kItemPath, status_notifier_item_object(state));
      !exported) {
    return std::unexpected(exported.error());
  }
  if (auto exported = connection.export_object(kMenuPath, dbusmenu_object(state)); !exported) {
    // No service exists yet to clean up, so the first export is undone by hand.
    connection.unexport(kItemPath);
    return std::unexpected(exported.error());
  }
  // From here on, an early return destroys service, and its close() undoes the steps recorded so
  // far. Each field is therefore set only once its step has succeeded.
  TrayService service(connection, state);
  service.exported_ = true;
  // The unique name is what a sandboxed process registers with; outside a sandbox the well-known
  // name below replaces it.
  service.registration_name_ = connection.unique_name();

  if (!in_sandbox()) {
    const std::string name =
        lumo::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), g_name_counter.fetch_add(1));
    auto code = connection.request_name(name, 4);
    if (!code) return std::unexpected(code.error());
    // Only the answers 1 and 4 count as owning the name. Any other, such as 3, fails the
    // registration, and its number goes into the error text.
    if (*code != 1 && *code != 4) {
      return std::unexpected(DBusError::protocol(
          lumo::format("could not own {} (RequestName answered {})", name, *code)));
    }
    service.owned_name_ = name;
    service.registration_name_ = name;
  }

  // The arg0 condition asks the bus for changes of the watcher's name alone. The subscription
  // below has no such filter, so the handler checks the name again.
  const std::string rule =
      lumo::format("type='signal',sender='{}',interface='{}',member='NameOwnerChanged',arg0='{}'",
                   kBusName, kBusInterface, kWatcherName);
  if (auto added = connection.add_match(rule); !added) return std::unexpected(added.error());
  service.match_rule_ = rule;

  // Subscribing before the presence check leaves no gap: a watcher that starts in between is seen
  // by the handler. In the other order its arrival could be missed and the item would stay
  // unregistered.
  service.subscription_ = connection.subscribe_signal(
      SignalMatch{}
          .with_sender(std::string(kBusName))
          .with_interface(std::string(kBusInterface))
          .with_member("NameOwnerChanged"),
      [name = service.registration_name_](const DBusConnection& c, const DBusMessage& m) {
        on_watcher_owner_changed(name, c, m);
      });

  // A missing watcher is no error. The item stays exported, and the handler registers it when a
  // watcher appears.
  if (watcher_present(connection)) {
    auto registered = connection.call_method(kWatcherName, kWatcherPath, kWatcherName,
                                             "RegisterStatusNotifierItem",
                                             {DBusValue::string(service.registration_name_)});
    if (!registered) return std::unexpected(registered.error());
  }
  return service;
}

// ---------------------------------------------------------------------------------------------
// Setters

namespace {

// These signals carry no value; they only tell the host to read the property again.
DBusResult<void> item_signal(const DBusConnection& connection, std::string_view member) {
  auto sent = connection.send_message(DBusMessage::signal(
      std::string(kItemPath), std::string(kItemInterface), std::string(member), {}));
  if (!sent) return std::unexpected(sent.error());
  return {};
}

}  // namespace

// The new title is stored before the signal goes out, so a host that reads at once gets the new
// text. The lock ends before sending, which keeps property reads from waiting on the socket.
DBusResult<void> TrayService::set_title(std::string title) {
  if (!connection_) return std::unexpected(DBusError::closed());
  {
    std::lock_guard lock(state_->mutex);
    state_->props.title = std::move(title);
  }
  return item_signal(*connection_, "NewTitle");
}

DBusResult<void> TrayService::set_tooltip(std::string tooltip) {
  if (!connection_) return std::unexpected(DBusError::closed());
  {
    std::lock_guard lock(state_->mutex);
    state_->props.tooltip = std::move(tooltip);
  }
  return item_signal(*connection_, "NewToolTip");
}

DBusResult<void> TrayService::set_icon(std::string icon_name, std::vector<TrayPixmap> pixmaps) {
  if (!connection_) return std::unexpected(DBusError::closed());
  {
    // Name and pixmaps change under one lock, so no snapshot pairs a new name with old pixmaps.
    std::lock_guard lock(state_->mutex);
    state_->props.icon_name = std::move(icon_name);
    state_->props.icon_pixmaps = std::move(pixmaps);
  }
  return item_signal(*connection_, "NewIcon");
}

DBusResult<void> TrayService::set_menu(std::vector<TrayMenuItem> items) {
  if (!connection_) return std::unexpected(DBusError::closed());
  std::uint32_t revision;
  std::vector<TrayMenuItem> old;  // dropped outside the lock
  {
    std::lock_guard lock(state_->mutex);
    old.swap(state_->items);
    state_->items = std::move(items);
    // Raised under the same lock as the swap, so each revision belongs to one list of items. The
    // signal sends the local copy, because another set_menu() may raise the shared counter once
    // the lock is gone.
    revision = ++state_->revision;
  }
  return connection_->emit_signal(kMenuPath, kMenuInterface, "LayoutUpdated",
                                  {DBusValue::uint32(revision), DBusValue::int32(0)});
}

}  // namespace lumo::platform
