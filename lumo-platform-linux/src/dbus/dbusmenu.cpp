// The tray menu over com.canonical.dbusmenu at "/MenuBar": layout, item properties and events,
// answered from the shared tray state.

#include <format>

#include "dbus/tray_internal.hpp"
#include "lumo/base/format.hpp"

namespace lumo::platform {

namespace {

// Turns a tree of tray menu items into D-Bus replies, and click events from the menu's host back
// into tray events. A request enters through `call`, which sorts it by interface and hands menu
// calls to `menu_method`; that checks the arguments, finds items by id under the state mutex and
// builds the answer from `menu_item_properties`. Id 0 stands for the root, which is not stored in
// the tree and gets its properties from `root_item_properties`. Pointers from `find_item` lead
// into the shared tree, so they are used only while the mutex is held. Clicks go through
// `menu_event`, which posts after releasing it.
constexpr std::string_view kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr std::string_view kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";

// Depth-first pre-order: an item, then its children, then its next sibling.
const TrayMenuItem* find_item(const std::vector<TrayMenuItem>& items, std::int32_t id) {
  for (const auto& item : items) {
    if (item.id == id) return &item;
    // The children are searched before the next sibling, so if two items share an id, the first in
    // pre-order wins.
    if (const auto* found = find_item(item.children, id)) return found;
  }
  return nullptr;
}

// Appends to `out` rather than returning a list, so the recursion fills one vector in the order
// the menu shows. The root (id 0) is not added, and the caller must hold the state mutex while
// `items` is walked.
void collect_pre_order(const std::vector<TrayMenuItem>& items,
                       std::vector<std::pair<std::int32_t, std::vector<DBusProperty>>>& out) {
  for (const auto& item : items) {
    out.emplace_back(item.id, menu_item_properties(item));
    collect_pre_order(item.children, out);
  }
}

// In dbusmenu labels a single underscore marks the access key and a doubled one is a literal
// underscore. Doubling each one keeps the text as written: "save_as" becomes "save__as".
std::string escape_mnemonic(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (const char c : label) {
    out.push_back(c);
    if (c == '_') out.push_back('_');
  }
  return out;
}

DBusValue text(std::string_view s) {
  return DBusValue::string(std::string(s));
}

// The texts among the items of an array argument; anything else gives no names.
std::vector<std::string> text_items(const std::vector<DBusValue>& args, std::size_t index) {
  std::vector<std::string> out;
  // A missing argument counts as an empty list, so callers need not check the argument count
  // first.
  if (index >= args.size()) return out;
  if (const auto* items = value_as_items(args[index])) {
    for (const auto& item : *items) {
      if (auto t = value_as_text(item)) out.emplace_back(*t);
    }
  }
  return out;
}

// The Int32 items of an array argument.
std::vector<std::int32_t> int_items(const std::vector<DBusValue>& args, std::size_t index) {
  std::vector<std::int32_t> out;
  if (index >= args.size()) return out;
  const auto* array = value_as_array(args[index]);
  if (!array) return out;
  if (array->is_packed()) {
    // This check is what allows the loop below to dereference `get_if` without a null test: the
    // elements of a packed array with signature "i" are Int32.
    if (array->element_signature != "i") return out;
    out.reserve(array->size());
    for (std::size_t k = 0; k < array->size(); ++k) {
      out.push_back(*array->at(k).get_if<std::int32_t>());
    }
    return out;
  }
  // An array that is not packed holds separate values, so each is tested and those of another type
  // are skipped.
  for (const auto& item : array->items) {
    if (const auto* i = item.get_if<std::int32_t>()) out.push_back(*i);
  }
  return out;
}

// The element type is named explicitly, so an empty list still goes out as a typed "ai" array.
DBusValue int_array(const std::vector<std::int32_t>& ids) {
  std::vector<DBusValue> items;
  items.reserve(ids.size());
  for (const auto id : ids) items.push_back(DBusValue::int32(id));
  return DBusValue::array("i", std::move(items));
}

MethodError no_entry(std::int32_t id) {
  return MethodError::invalid_args(lumo::format("no menu entry {}", id));
}

// Builds the XML once, on the first call, and returns the same string afterwards; initialisation
// of a function-local static is thread-safe. The method and signal lists are written by hand, so a
// change to the signatures handled in `menu_method` must be repeated here.
const std::string& menu_fragment() {
  static const std::string fragment = [] {
    std::string s = " <interface name=\"com.canonical.dbusmenu\">\n";
    // The properties come from the same list that answers property reads, so the XML cannot drift
    // from it.
    for (const auto& [name, value] : dbusmenu_all_properties()) {
      s += lumo::format("  <property name=\"{}\" type=\"{}\" access=\"read\"/>\n", name,
                        value_signature(value));
    }
    struct Arg {
      std::string_view type, name, direction;
    };
    const auto method = [&](std::string_view name, std::initializer_list<Arg> args) {
      s += lumo::format("  <method name=\"{}\">", name);
      for (const auto& a : args) {
        s += lumo::format("<arg type=\"{}\" name=\"{}\" direction=\"{}\"/>", a.type, a.name,
                          a.direction);
      }
      s += "</method>\n";
    };
    // Signal arguments have no direction, so that field of `Arg` is left empty in the calls below
    // and is not printed.
    const auto signal = [&](std::string_view name, std::initializer_list<Arg> args) {
      s += lumo::format("  <signal name=\"{}\">", name);
      for (const auto& a : args)
        s += lumo::format("<arg type=\"{}\" name=\"{}\"/>", a.type, a.name);
      s += "</signal>\n";
    };
    method("GetLayout", {{"i", "parentId", "in"},
                         {"i", "recursionDepth", "in"},
                         {"as", "propertyNames", "in"},
                         {"u", "revision", "out"},
                         {"(ia{sv}av)", "layout", "out"}});
    method(
        "GetGroupProperties",
        {{"ai", "ids", "in"}, {"as", "propertyNames", "in"}, {"a(ia{sv})", "properties", "out"}});
    method("GetProperty", {{"i", "id", "in"}, {"s", "name", "in"}, {"v", "value", "out"}});
    method(
        "Event",
        {{"i", "id", "in"}, {"s", "eventId", "in"}, {"v", "data", "in"}, {"u", "timestamp", "in"}});
    method("EventGroup", {{"a(isvu)", "events", "in"}, {"ai", "idErrors", "out"}});
    method("AboutToShow", {{"i", "id", "in"}, {"b", "needUpdate", "out"}});
    method("AboutToShowGroup",
           {{"ai", "ids", "in"}, {"ai", "updatesNeeded", "out"}, {"ai", "idErrors", "out"}});
    signal("ItemsPropertiesUpdated",
           {{"a(ia{sv})", "updatedProps", ""}, {"a(ias)", "removedProps", ""}});
    signal("LayoutUpdated", {{"u", "revision", ""}, {"i", "parent", ""}});
    signal("ItemActivationRequested", {{"i", "id", ""}, {"u", "timestamp", ""}});
    s += " </interface>\n";
    s += properties_interface_fragment();
    return s;
  }();
  return fragment;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Properties and layout

std::optional<DBusValue> dbusmenu_property(std::string_view name) {
  // A name added here must also go into the list in `dbusmenu_all_properties`, or it will be
  // missing from the full property list and from the introspection XML.
  if (name == "Version") return DBusValue::uint32(3);
  if (name == "TextDirection") return text("ltr");
  if (name == "Status") return text("normal");
  if (name == "IconThemePath") return DBusValue::array("s");
  return std::nullopt;
}

std::vector<DBusProperty> dbusmenu_all_properties() {
  std::vector<DBusProperty> out;
  for (const auto name : {"Version", "TextDirection", "Status", "IconThemePath"}) {
    // Dereferences without a check, so each name in the list must be one that `dbusmenu_property`
    // knows; an unknown one would dereference an empty optional.
    out.emplace_back(name, *dbusmenu_property(name));
  }
  return out;
}

// Leaves out the properties that do not apply instead of sending defaults. A reader of
// `GetProperty` therefore gets an unknown-property error for, say, "toggle-state" on an item that
// has no toggle.
std::vector<DBusProperty> menu_item_properties(const TrayMenuItem& item) {
  std::vector<DBusProperty> out;
  // A separator carries neither label nor enabled state; "visible" below applies to both kinds.
  if (item.separator) {
    out.emplace_back("type", text("separator"));
  } else {
    out.emplace_back("label", text(escape_mnemonic(item.label)));
    out.emplace_back("enabled", DBusValue::boolean(item.enabled));
  }
  out.emplace_back("visible", DBusValue::boolean(item.visible));
  // Zero means the item has no toggle. Otherwise 1 is sent as checked and any other value as
  // unchecked: a `toggle` of 2 gives "toggle-state" 0.
  if (item.toggle != 0 && !item.separator) {
    out.emplace_back("toggle-type", text("checkmark"));
    out.emplace_back("toggle-state", DBusValue::int32(item.toggle == 1 ? 1 : 0));
  }
  if (!item.children.empty()) out.emplace_back("children-display", text("submenu"));
  return out;
}

// The root is always announced as a submenu, even when the menu has no items.
std::vector<DBusProperty> root_item_properties() {
  std::vector<DBusProperty> out;
  out.emplace_back("children-display", text("submenu"));
  return out;
}

// Builds one (ia{sv}av) node and recurses for its children. `depth` counts the levels still to
// include: 0 gives the node with an empty child list, 1 adds the direct children, and a negative
// value has no limit. The caller must hold the state mutex when `children` belongs to the shared
// tree.
DBusValue menu_layout_node(std::int32_t id, std::vector<DBusProperty> properties,
                           const std::vector<TrayMenuItem>& children, std::int32_t depth,
                           std::span<const std::string> filter) {
  std::vector<DBusValue> nodes;
  if (depth != 0) {
    // A negative depth is passed on unchanged, so it stays unlimited. A depth of 2 becomes 1 for
    // the children and 0 for the grandchildren, whose own children are then left out.
    const std::int32_t child_depth = depth < 0 ? depth : depth - 1;
    nodes.reserve(children.size());
    for (const auto& child : children) {
      nodes.push_back(DBusValue::variant(menu_layout_node(child.id, menu_item_properties(child),
                                                          child.children, child_depth, filter)));
    }
  }
  // Moved into place: a braced list would deep-copy the whole subtree at every level.
  std::vector<DBusValue> fields;
  fields.reserve(3);
  fields.push_back(DBusValue::int32(id));
  // `properties` is moved from here, so it must not be read after this line.
  fields.push_back(filtered_property_dictionary(std::move(properties), filter));
  fields.push_back(DBusValue::array("v", std::move(nodes)));
  return DBusValue::structure(std::move(fields));
}

// Returns false only for an id that is not in the tree, which callers report as an error. An event
// that has no effect, such as a click on a disabled item or an event id other than "clicked",
// still returns true.
bool menu_event(TrayState& state, std::int32_t id, std::string_view event_id) {
  // The root is a valid target but has nothing to click, so the tree is not searched.
  if (id == 0) return true;
  bool post = false;
  {
    std::lock_guard lock(state.mutex);
    const TrayMenuItem* item = find_item(state.items, id);
    if (!item) return false;
    post = item->enabled && !item->separator && event_id == "clicked";
  }
  // Posted after the lock scope ends, so the mutex is not held while the event is handed over.
  // Only the id is used here, because `item` may no longer be valid.
  if (post) state.post_event(tray_event::MenuItemClicked{id});
  return true;
}

// ---------------------------------------------------------------------------------------------
// The object

namespace {

class DBusMenuObject final : public ExportedObject {
 public:
  explicit DBusMenuObject(std::shared_ptr<TrayState> state) : state_(std::move(state)) {}

  MethodResult call(const IncomingCall& call) override {
    const auto& interface = call.interface;
    // D-Bus lets a caller leave out the interface, so such a call is treated as a menu call.
    // "Introspect" has to be picked out first, because `menu_method` does not know it and would
    // answer with unknown-method.
    if (!interface || *interface == kMenuInterface) {
      if (call.member == "Introspect" && !interface) return introspect();
      return menu_method(call);
    }
    if (*interface == kPropertiesInterface) {
      return answer_properties(
          call, kMenuInterface, [] { return dbusmenu_all_properties(); },
          [](std::string_view name) { return dbusmenu_property(name); });
    }
    if (*interface == kIntrospectableInterface && call.member == "Introspect") return introspect();
    return std::unexpected(MethodError::unknown_method(call));
  }

 private:
  static MethodResult introspect() {
    return std::vector<DBusValue>{DBusValue::string(introspection_xml(menu_fragment(), {}))};
  }

  MethodResult menu_method(const IncomingCall& call) {
    const auto& args = call.arguments;
    const auto& m = call.member;
    if (m == "GetLayout") {
      // The count is tested before indexing, so a call with too few arguments ends in the error
      // below instead of reading past the vector.
      const auto* parent = args.size() == 3 ? args[0].get_if<std::int32_t>() : nullptr;
      const auto* depth = args.size() == 3 ? args[1].get_if<std::int32_t>() : nullptr;
      if (!parent || !depth) return std::unexpected(MethodError::invalid_args("expected (iias)"));
      const auto filter = text_items(args, 2);
      // Held until the reply is built, so the revision and the layout describe the same state of
      // the menu.
      std::lock_guard lock(state_->mutex);
      // Only a placeholder; both branches below replace it or return an error.
      DBusValue layout = DBusValue::byte(0);
      if (*parent == 0) {
        layout = menu_layout_node(0, root_item_properties(), state_->items, *depth, filter);
      } else {
        const TrayMenuItem* item = find_item(state_->items, *parent);
        if (!item) return std::unexpected(no_entry(*parent));
        layout =
            menu_layout_node(item->id, menu_item_properties(*item), item->children, *depth, filter);
      }
      return value_list(DBusValue::uint32(state_->revision), std::move(layout));
    }
    if (m == "GetGroupProperties") {
      const auto ids = int_items(args, 0);
      const auto filter = text_items(args, 1);
      std::vector<std::pair<std::int32_t, std::vector<DBusProperty>>> groups;
      std::lock_guard lock(state_->mutex);
      // An empty id list asks for all items, and a missing or wrongly typed argument ends up here
      // as well. With ids given, unknown ones are left out of the answer without an error, unlike
      // in `GetLayout` and `GetProperty`.
      if (ids.empty()) {
        collect_pre_order(state_->items, groups);
      } else {
        for (const auto id : ids) {
          if (id == 0) {
            groups.emplace_back(0, root_item_properties());
          } else if (const auto* item = find_item(state_->items, id)) {
            groups.emplace_back(id, menu_item_properties(*item));
          }
        }
      }
      return value_list(DBusValue::array("(ia{sv})", identified_property_groups(groups, filter)));
    }
    if (m == "GetProperty") {
      const auto* id = args.size() == 2 ? args[0].get_if<std::int32_t>() : nullptr;
      const auto* name = args.size() == 2 ? args[1].get_if<std::string>() : nullptr;
      if (!id || !name) return std::unexpected(MethodError::invalid_args("expected (is)"));
      std::vector<DBusProperty> properties;
      {
        std::lock_guard lock(state_->mutex);
        if (*id == 0) {
          properties = root_item_properties();
        } else {
          const auto* item = find_item(state_->items, *id);
          if (!item) return std::unexpected(no_entry(*id));
          properties = menu_item_properties(*item);
        }
      }
      // The lookup needs no lock, since `properties` is a local copy; `value` points into it.
      const DBusValue* value = property_lookup(properties, *name);
      if (!value) return std::unexpected(MethodError::unknown_property(*name));
      return std::vector<DBusValue>{DBusValue::variant(*value)};
    }
    if (m == "Event") {
      // The data and timestamp arguments are not read, so two arguments are enough.
      const auto* id = args.size() >= 2 ? args[0].get_if<std::int32_t>() : nullptr;
      const auto* event_id = args.size() >= 2 ? args[1].get_if<std::string>() : nullptr;
      if (!id || !event_id) return std::unexpected(MethodError::invalid_args("expected (isvu)"));
      if (!menu_event(*state_, *id, *event_id)) return std::unexpected(no_entry(*id));
      return std::vector<DBusValue>{};
    }
    if (m == "EventGroup") {
      std::vector<std::int32_t> failed;
      if (!args.empty()) {
        // Entries of the wrong shape are skipped, and only well-formed ones with an unknown id are
        // reported back. `menu_event` takes the state mutex for each entry, so no lock may be held
        // around this loop unless that mutex can be locked recursively.
        if (const auto* events = value_as_items(args[0])) {
          for (const auto& event : *events) {
            const auto* fields = value_as_fields(event);
            if (!fields || fields->size() < 2) continue;
            const auto* id = (*fields)[0].get_if<std::int32_t>();
            const auto* event_id = (*fields)[1].get_if<std::string>();
            if (!id || !event_id) continue;
            if (!menu_event(*state_, *id, *event_id)) failed.push_back(*id);
          }
        }
      }
      return std::vector<DBusValue>{int_array(failed)};
    }
    // The tree is kept complete in the tray state, so no entry needs to be filled in before it is
    // shown; the id is not checked.
    if (m == "AboutToShow") return std::vector<DBusValue>{DBusValue::boolean(false)};
    if (m == "AboutToShowGroup") {
      std::vector<std::int32_t> missing;
      {
        std::lock_guard lock(state_->mutex);
        for (const auto id : int_items(args, 0)) {
          if (id != 0 && !find_item(state_->items, id)) missing.push_back(id);
        }
      }
      // The first array, of entries that need an update, stays empty for the same reason as in
      // `AboutToShow`; the second lists the unknown ids.
      return std::vector<DBusValue>{int_array({}), int_array(missing)};
    }
    return std::unexpected(MethodError::unknown_method(call));
  }

  std::shared_ptr<TrayState> state_;
};

}  // namespace

std::shared_ptr<ExportedObject> dbusmenu_object(std::shared_ptr<TrayState> state) {
  return std::make_shared<DBusMenuObject>(std::move(state));
}

}  // namespace lumo::platform
