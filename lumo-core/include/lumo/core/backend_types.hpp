#pragma once
// Records that the tree back-end operations pass and return. Records owned by later modules
// (windows, dialogs, toolbars, lists, drawing lists) are only declared here; the operations take
// them by reference or through shared handles.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/core/capability.hpp"
#include "lumo/core/image_info.hpp"
#include "lumo/core/layout.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/core/reactive_link.hpp"
#include "lumo/core/tree_fwd.hpp"
#include "lumo/core/window_state.hpp"

namespace lumo::core {

class EventPayload;
struct WindowSpec;
// Declared with their values in app/window_description.hpp and app/appearance.hpp.
enum class WindowPresentation : std::uint8_t;
enum class Appearance : std::uint8_t;
struct DialogSpec;
struct StatusItemSpec;
struct ToolbarBarChange;
struct ToolbarItemUpdate;
struct ListConfig;
struct TreeConfig;
struct RowBinding;
struct DragSource;
struct DropTarget;
struct DrawList;
struct Transform;

// A gesture kind a node takes; routed events go to the node that takes their kind.
enum class GestureKind : std::uint8_t {
  Tap = 0,
  LongPress = 1,
  Drag = 2,
  Hover = 3,
  Pinch = 4,
  Pan = 5
};
[[nodiscard]] std::string_view gesture_name(GestureKind kind);

// What a node is to assistive technology; Unset leaves the widget's own role.
enum class AccessibilityRole : std::uint8_t {
  Unset = 0,
  Button = 1,
  Toggle = 2,
  Slider = 3,
  TextInput = 4,
  Heading = 5,
  Image = 6,
  Meter = 7,
  Group = 8,
  Tree = 9,
  TreeItem = 10,
  Tab = 11,
  TabList = 12,
};

// A node's accessibility record; merged field by field (see NodeTree::set_accessibility).
struct AccessibilityRecord {
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> value_text;
  std::optional<std::string> identifier;
  AccessibilityRole role = AccessibilityRole::Unset;
  std::uint8_t role_level = 0;
  bool hidden = false;
  bool extra_flag = false;
  std::uint8_t selected = 2;  // 0 false, 1 true, 2 unset
  friend bool operator==(const AccessibilityRecord&, const AccessibilityRecord&) = default;

  // Merges `other` into this record: set texts replace, a role other than Unset replaces role and
  // level, hidden and extra_flag can only be set, a selected state other than 2 replaces.
  void merge(const AccessibilityRecord& other);
};

// A menu entry: an ordinary item (with an optional element id and command), a separator, or a
// submenu holding further items.
// A keyboard shortcut of a menu item: the key text and its modifiers.
struct MenuShortcut {
  std::string key;
  bool primary = false;
  bool shift = false;
  bool alt = false;
  bool control = false;
  friend bool operator==(const MenuShortcut&, const MenuShortcut&) = default;
};

// A menu item's icon: none, a built-in icon code, or an icon name.
using MenuIcon = std::variant<std::monostate, std::uint32_t, std::string>;

// Standard action roles of menu items; the catalog message id of each label is its name in snake
// case with the prefix "lumo_" ("lumo_cut", ..., "lumo_check_for_updates";
// menu::action_message_id).
enum class StandardAction : std::uint8_t {
  Cut = 0,
  Copy = 1,
  Paste = 2,
  SelectAll = 3,
  Undo = 4,
  Redo = 5,
  Delete = 6,
  About = 7,
  Quit = 8,
  Preferences = 9,
  Minimize = 10,
  Close = 11,
  Fullscreen = 12,
  NewWindow = 13,
  CheckForUpdates = 14,
  None = 255,
};

// The standard application menus; Services has no title (menu::menu_title_id).
enum class StandardMenu : std::uint8_t {
  File = 0,
  Edit = 1,
  View = 2,
  Services = 3,
  Window = 4,
  Help = 5,
  None = 255,
};

struct MenuItem {
  enum class Kind : std::uint8_t { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string label;  // a submenu's title; an item with an empty label is labelled from its role
  std::optional<std::string> element_id;
  std::uint64_t command = 0;  // 0: no command
  std::vector<MenuItem> children;
  std::optional<std::string> action_id;
  std::optional<MenuShortcut> shortcut;
  MenuIcon icon;
  bool enabled = true;
  std::uint8_t check = 2;  // 0 unchecked, 1 checked, 2 not checkable
  StandardAction role = StandardAction::None;
  StandardMenu standard_menu = StandardMenu::None;  // submenus: the standard menu it stands for
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// An event handler in a node's handler list: shared, single-threaded, called with each payload.
class EventHandlerBase {
 public:
  virtual ~EventHandlerBase() = default;
  virtual void call(const EventPayload& payload) const = 0;
};
using EventHandler = std::shared_ptr<const EventHandlerBase>;

// Wraps a plain closure as a handler (no owner check; see on_event for owner-scoped callbacks).
template <class F>
[[nodiscard]] EventHandler make_event_handler(F f) {
  struct Impl final : EventHandlerBase {
    explicit Impl(F fn) : fn_(std::move(fn)) {}
    void call(const EventPayload& payload) const override { fn_(payload); }
    F fn_;
  };
  return std::make_shared<const Impl>(std::move(f));
}

// What the toolkit shows of a widget, read from the widget itself rather than from the node's props
// (for the automation host). What cannot be read is absent.
struct WidgetInspection {
  std::optional<double> value;      // a slider's value or a progress bar's fraction
  std::optional<Rect> bounds;       // the box in its window's content area, while mapped
  std::optional<std::string> text;  // label, button label, entry, selected option or text area
  std::optional<bool> checked;      // switches, check and toggle buttons, checked buttons
  std::optional<bool> sensitive;
  std::optional<bool> visible;  // absent when it cannot be told (the window is not on screen)
  bool mapped = false;
  std::optional<double> range_min;  // sliders
  std::optional<double> range_max;
  friend bool operator==(const WidgetInspection&, const WidgetInspection&) = default;
};

// A request about a native window beyond its title. A back end ignores the kinds it does not
// carry out (1, 4, 5 and 6 have no meaning on GTK).
struct WindowRequest {
  enum class Kind : std::uint8_t {
    State = 0,        // `state`
    DefaultSize = 2,  // `size`; none changes nothing
    MinimumSize = 3,  // `size`; none removes the minimum
    Resizable = 7,    // `flag` for the rest
    Minimizable = 8,
    Maximizable = 9,
    Closable = 10,
    Visible = 11,
  };
  Kind kind = Kind::State;
  WindowState state = WindowState::Normal;
  std::optional<std::pair<double, double>> size;  // width, height
  bool flag = false;
  friend bool operator==(const WindowRequest&, const WindowRequest&) = default;
};

// One identifiable node, as all_nodes lists it.
struct NodeRecord {
  std::string element_id;
  AccessibilityRecord accessibility;
  std::string_view kind;
  WidgetInspection inspection;
};

struct ScrollTarget {
  struct Top {};
  struct Bottom {};
  struct Leading {};
  struct Trailing {};
  struct Offset {
    double x = 0, y = 0;
  };
  struct Node {
    NodeId node;
  };
  struct Element {
    std::string id;
  };
  std::variant<Top, Bottom, Leading, Trailing, Offset, Node, Element> target;
};

// The named cursors, in the order of their codes. Default: the widget shows no cursor of its own.
enum class CursorShape : std::uint8_t {
  Default = 0,
  Pointer = 1,
  Text = 2,
  VerticalText = 3,
  Crosshair = 4,
  Move = 5,
  Grab = 6,
  Grabbing = 7,
  NotAllowed = 8,
  Wait = 9,
  Progress = 10,
  Help = 11,
  ContextMenu = 12,
  Copy = 13,
  Alias = 14,
  Cell = 15,
  ZoomIn = 16,
  ZoomOut = 17,
  None = 18,
  NsResize = 19,
  EwResize = 20,
  NeswResize = 21,
  NwseResize = 22,
  ColResize = 23,
  RowResize = 24,
};

// A named cursor or a custom cursor name.
struct Cursor {
  Cursor() = default;
  Cursor(CursorShape code, std::string custom = {}) : code(code), custom(std::move(custom)) {}

  CursorShape code = CursorShape::Default;
  std::string custom;  // used when not empty
};

// The result of add_tick_callback; cancel removes the callback. Dropping the handle does not.
class TickHandle {
 public:
  virtual ~TickHandle() = default;
  virtual void cancel() = 0;
};

struct MonitorRecord {
  std::string connector;
  std::string description;
  Rect geometry;
  std::string model;
  double scale_factor = 1.0;
};

struct DeferredCapture {
  enum class Kind : std::uint8_t { Started, NotReady, Failed };
  Kind kind = Kind::Failed;
  std::string error;
};

// What became of a window the shell was asked to present: a native window (or dialog) was made,
// the window is kept without a native one, or there is no application to present into.
enum class OpenOutcome : std::uint8_t { Opened = 0, Hosted = 1, NoApplication = 2 };

struct WindowOutcome {
  OpenOutcome outcome = OpenOutcome::NoApplication;
  std::optional<NodeId> node;
};

struct FontSpec {
  std::string family;
  double size = 0;
  std::uint16_t weight = 400;
  bool italic = false;
};

struct TextMetrics {
  Rect ink;
  Size logical;
  double baseline = 0;
  double cap_height = 0;
};

// The renderer's record of an image; state 2 when it holds none.
struct ImageRecord {
  ImageInfo info;
  std::uint8_t state = 2;
};

// An image the back end holds for its users, decoded from bytes. The back end derives its own
// handle from it; `key` names the image for release_image, after which the handle holds nothing.
struct NativeImage {
  virtual ~NativeImage() = default;
  std::uint64_t key = 0;
};

// Pixels an image is drawn into: `width` x `height` pixels of premultiplied ARGB in native-endian
// 32-bit words, rows of `stride` bytes. Sides of 0 or less take the image's own size; the back end
// fills in the size, the stride and the pixels.
struct DrawTarget {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  std::vector<std::uint8_t> pixels;
};

// Where export_pdf puts its document: always into `bytes`, and also into the file at `path` when
// one is given (replaced whole, never left half written). Title and author become the document's
// metadata.
struct PdfOutput {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> path;
  std::vector<std::uint8_t> bytes;
};

// Whether a tree item's row shows its children.
enum class ItemExpansion : std::uint8_t { Collapsed = 0, Expanded = 1 };

// What a list or tree row factory produced: the row's owner and its content.
struct RowPayload {
  OwnerKey owner;
  std::shared_ptr<void> content;
};

}  // namespace lumo::core
