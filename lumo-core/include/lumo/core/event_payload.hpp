#pragma once
// EventPayload: the value an event carries from a widget through the event queue to the callbacks
// of a node. A closed variant of 54 kinds whose index is the tag (0 to 53); the dispatcher picks
// its behaviour by tag, so the order of the alternatives below must never change.
//
//   dispatch_event(button.bits(), ev::TappedAt{.x = 4, .y = 2});
//
// Equality is field by field with IEEE comparison for floats (NaN equals nothing, 0.0 == -0.0).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lumo/core/edit_kind.hpp"
#include "lumo/core/image_info.hpp"
#include "lumo/core/window_state.hpp"

namespace lumo::core {

// A dialog's answer (carried by ev::DialogAnswered).
struct DialogResponse {
  struct ButtonPressed {
    std::uint64_t position = 0;
    friend bool operator==(const ButtonPressed&, const ButtonPressed&) = default;
  };
  struct TextEntered {
    std::string text;
    friend bool operator==(const TextEntered&, const TextEntered&) = default;
  };
  struct FilesChosen {
    std::vector<std::string> paths;
    friend bool operator==(const FilesChosen&, const FilesChosen&) = default;
  };
  struct Dismissed {
    friend bool operator==(const Dismissed&, const Dismissed&) = default;
  };
  std::variant<ButtonPressed, TextEntered, FilesChosen, Dismissed> value;
  friend bool operator==(const DialogResponse&, const DialogResponse&) = default;
};

// The value of a toolbar item's control (carried by ev::ToolbarInput).
struct ToolbarValue {
  struct EditedText {
    std::string text;
    friend bool operator==(const EditedText&, const EditedText&) = default;
  };
  struct SubmittedText {
    std::string text;
    friend bool operator==(const SubmittedText&, const SubmittedText&) = default;
  };
  struct Flag {
    bool on = false;
    friend bool operator==(const Flag&, const Flag&) = default;
  };
  struct Choice {
    std::uint64_t value = 0;
    friend bool operator==(const Choice&, const Choice&) = default;
  };
  std::variant<EditedText, SubmittedText, Flag, Choice> value;
  friend bool operator==(const ToolbarValue&, const ToolbarValue&) = default;
};

// Failure of rendering a drawing or a PDF. Producers only create Message.
struct RenderError {
  enum class Kind : std::uint8_t { Unavailable, Code, Unsupported, Message };
  Kind kind = Kind::Message;
  std::uint64_t code = 0;  // Code only
  std::string message;     // Message only
  friend bool operator==(const RenderError&, const RenderError&) = default;
};

// Declared in app/lifecycle.hpp with its values.
enum class LifecyclePhase : std::uint8_t;

// Where a drag, pinch, scroll or hover stands: its start (press, pinch begin, scroll begin, the
// pointer entering), a change, or its end (release, pinch end, scroll end, the pointer leaving).
enum class GesturePhase : std::uint8_t { Began = 0, Changed = 1, Ended = 2 };

// Where a back request came from: Escape pressed in the main window (sent to the most recently
// pushed view that accepts Escape), or the native navigation view popped its page (already gone).
enum class BackSource : std::uint8_t { EscapeKey = 0, Popped = 1 };

// The modifier keys held with a key press, a bit set: Shift, Control (the primary modifier) and
// Alt; the renderer also reports Super.
enum class KeyModifiers : std::uint8_t { None = 0, Shift = 1, Control = 2, Alt = 4, Super = 8 };
[[nodiscard]] constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
  return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr KeyModifiers& operator|=(KeyModifiers& a, KeyModifiers b) {
  return a = a | b;
}
// Whether every key of `keys` is held in `set`.
[[nodiscard]] constexpr bool holds(KeyModifiers set, KeyModifiers keys) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(keys)) ==
         static_cast<std::uint8_t>(keys);
}

// Declared in list/list.hpp with its values.
enum class SwipeEdge : std::uint8_t;

// The 54 payload kinds, in tag order.
namespace ev {
#define LUMO_EV_EQ(T) friend bool operator==(const T&, const T&) = default
struct Clicked {
  LUMO_EV_EQ(Clicked);
};
struct TextChanged {
  std::string text;
  LUMO_EV_EQ(TextChanged);
};
struct Submitted {
  LUMO_EV_EQ(Submitted);
};
struct Toggled {
  bool on = false;
  LUMO_EV_EQ(Toggled);
};
struct ValueChanged {
  double value = 0;
  LUMO_EV_EQ(ValueChanged);
};
struct ValueCommitted {
  double value = 0;
  LUMO_EV_EQ(ValueCommitted);
};
struct Selected {
  std::int64_t selected = 0;
  LUMO_EV_EQ(Selected);
};
struct Activated {
  std::uint64_t position = 0;
  LUMO_EV_EQ(Activated);
};
struct UndoRedo {
  bool redo = false;
  LUMO_EV_EQ(UndoRedo);
};
struct EditCommand {
  EditKind command = EditKind::Cut;
  LUMO_EV_EQ(EditCommand);
};
struct MultiSelected {
  std::vector<std::uint64_t> positions;
  LUMO_EV_EQ(MultiSelected);
};
struct FocusChanged {
  bool focused = false;
  LUMO_EV_EQ(FocusChanged);
};
struct TappedAt {
  double x = 0, y = 0;
  LUMO_EV_EQ(TappedAt);
};
struct LinkActivated {
  std::string uri;
  LUMO_EV_EQ(LinkActivated);
};
struct SparePoint {
  double x = 0, y = 0;
  LUMO_EV_EQ(SparePoint);
};
struct ContextMenuRequested {
  double x = 0, y = 0, anchor_x = 0, anchor_y = 0;
  LUMO_EV_EQ(ContextMenuRequested);
};
struct Dragged {
  double x = 0, y = 0, dx = 0, dy = 0;
  GesturePhase phase = GesturePhase::Began;
  LUMO_EV_EQ(Dragged);
};
struct Pinched {
  double scale = 1, x = 0, y = 0;
  GesturePhase phase = GesturePhase::Began;
  LUMO_EV_EQ(Pinched);
};
struct Scrolled {
  double dx = 0, dy = 0, x = 0, y = 0;
  GesturePhase phase = GesturePhase::Began;
  LUMO_EV_EQ(Scrolled);
};
struct Hovered {
  double x = 0, y = 0;
  GesturePhase phase = GesturePhase::Began;
  LUMO_EV_EQ(Hovered);
};
struct SparePair {
  double first = 0, second = 0;
  LUMO_EV_EQ(SparePair);
};
struct Resized {
  double width = 0, height = 0;
  LUMO_EV_EQ(Resized);
};
struct BackRequested {
  BackSource source = BackSource::EscapeKey;
  LUMO_EV_EQ(BackRequested);
};
struct NavRowsSync {
  std::uint8_t flag = 0;
  LUMO_EV_EQ(NavRowsSync);
};
struct KeyPressed {
  std::string key;
  KeyModifiers modifiers = KeyModifiers::None;
  LUMO_EV_EQ(KeyPressed);
};
struct SparePairFlag {
  double first = 0, second = 0;
  std::uint8_t flag = 0;
  LUMO_EV_EQ(SparePairFlag);
};
struct WindowResized {
  double width = 0, height = 0;
  LUMO_EV_EQ(WindowResized);
};
struct OpenRoute {
  std::string route;
  LUMO_EV_EQ(OpenRoute);
};
struct DialogAnswered {
  std::uint64_t dialog = 0;
  DialogResponse response;
  LUMO_EV_EQ(DialogAnswered);
};
struct ImageDecoded {
  std::uint64_t request = 0;
  std::optional<ImageInfo> info;
  LUMO_EV_EQ(ImageDecoded);
};
struct ImageEncoded {
  std::uint64_t request = 0;
  std::variant<std::vector<std::uint8_t>, std::uint8_t> result;
  LUMO_EV_EQ(ImageEncoded);
};
struct DrawingRendered {
  std::uint64_t request = 0;
  std::variant<ImageInfo, RenderError> result;
  LUMO_EV_EQ(DrawingRendered);
};
struct PdfRendered {
  std::uint64_t request = 0;
  std::variant<std::vector<std::uint8_t>, RenderError> result;
  LUMO_EV_EQ(PdfRendered);
};
// `name` refers to static text (a string literal); it is compared by content.
struct Custom {
  std::string text;
  std::string_view name;
  double value = 0;
  LUMO_EV_EQ(Custom);
};
struct Command {
  std::uint64_t id = 0;
  LUMO_EV_EQ(Command);
};
struct ToolbarInput {
  std::uint64_t item = 0;
  ToolbarValue value;
  LUMO_EV_EQ(ToolbarInput);
};
struct SearchChanged {
  std::string text;
  LUMO_EV_EQ(SearchChanged);
};
struct SearchPick {
  std::uint64_t value = 0;
  LUMO_EV_EQ(SearchPick);
};
struct SpareNumber {
  std::uint64_t value = 0;
  LUMO_EV_EQ(SpareNumber);
};
struct SearchSubmitted {
  std::string text;
  LUMO_EV_EQ(SearchSubmitted);
};
struct Lifecycle {
  LifecyclePhase phase{};
  LUMO_EV_EQ(Lifecycle);
};
struct CloseRequested {
  LUMO_EV_EQ(CloseRequested);
};
struct ActiveChanged {
  bool active = false;
  LUMO_EV_EQ(ActiveChanged);
};
struct WindowStateChanged {
  WindowState state = WindowState::Normal;
  LUMO_EV_EQ(WindowStateChanged);
};
struct RowsReordered {
  std::uint64_t from = 0, to = 0;
  LUMO_EV_EQ(RowsReordered);
};
struct RowRegrouped {
  std::optional<std::uint64_t> section;
  std::uint64_t from = 0, to = 0;
  LUMO_EV_EQ(RowRegrouped);
};
struct RowDeleted {
  std::uint64_t row = 0;
  LUMO_EV_EQ(RowDeleted);
};
struct MenuToggle {
  LUMO_EV_EQ(MenuToggle);
};
struct SwipeActionPerformed {
  std::uint64_t row = 0, action = 0;
  SwipeEdge edge{};
  LUMO_EV_EQ(SwipeActionPerformed);
};
struct CoverDismissed {
  LUMO_EV_EQ(CoverDismissed);
};
struct SpareFlag {
  std::uint8_t flag = 0;
  LUMO_EV_EQ(SpareFlag);
};
struct TreeRowExpanded {
  std::uint64_t item = 0;
  bool expanded = false;
  LUMO_EV_EQ(TreeRowExpanded);
};
struct TreeItemMoved {
  std::uint64_t item = 0;
  std::optional<std::uint64_t> parent, position;
  LUMO_EV_EQ(TreeItemMoved);
};
struct TreeSelected {
  std::vector<std::uint64_t> positions;
  LUMO_EV_EQ(TreeSelected);
};
#undef LUMO_EV_EQ
}  // namespace ev

using EventPayloadVariant = std::variant<
    ev::Clicked, ev::TextChanged, ev::Submitted, ev::Toggled, ev::ValueChanged, ev::ValueCommitted,
    ev::Selected, ev::Activated, ev::UndoRedo, ev::EditCommand, ev::MultiSelected, ev::FocusChanged,
    ev::TappedAt, ev::LinkActivated, ev::SparePoint, ev::ContextMenuRequested, ev::Dragged,
    ev::Pinched, ev::Scrolled, ev::Hovered, ev::SparePair, ev::Resized, ev::BackRequested,
    ev::NavRowsSync, ev::KeyPressed, ev::SparePairFlag, ev::WindowResized, ev::OpenRoute,
    ev::DialogAnswered, ev::ImageDecoded, ev::ImageEncoded, ev::DrawingRendered, ev::PdfRendered,
    ev::Custom, ev::Command, ev::ToolbarInput, ev::SearchChanged, ev::SearchPick, ev::SpareNumber,
    ev::SearchSubmitted, ev::Lifecycle, ev::CloseRequested, ev::ActiveChanged,
    ev::WindowStateChanged, ev::RowsReordered, ev::RowRegrouped, ev::RowDeleted, ev::MenuToggle,
    ev::SwipeActionPerformed, ev::CoverDismissed, ev::SpareFlag, ev::TreeRowExpanded,
    ev::TreeItemMoved, ev::TreeSelected>;

class EventPayload {
 public:
  EventPayload() = default;
  template <class T>
    requires std::is_constructible_v<EventPayloadVariant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, EventPayload>)
  EventPayload(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit by design

  // The tag: 0 Clicked ... 53 TreeSelected.
  [[nodiscard]] std::uint8_t tag() const { return static_cast<std::uint8_t>(value_.index()); }
  template <class T>
  [[nodiscard]] const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<T>(value_);
  }
  [[nodiscard]] const EventPayloadVariant& variant() const { return value_; }

  // A deep copy (texts and lists duplicated). Copying is explicit so that the delivery path never
  // copies a payload by accident.
  [[nodiscard]] EventPayload clone() const { return EventPayload(Copy{}, value_); }

  EventPayload(EventPayload&&) noexcept = default;
  EventPayload& operator=(EventPayload&&) noexcept = default;
  EventPayload(const EventPayload&) = delete;
  EventPayload& operator=(const EventPayload&) = delete;

  friend bool operator==(const EventPayload&, const EventPayload&) = default;

 private:
  struct Copy {};
  EventPayload(Copy, const EventPayloadVariant& v) : value_(v) {}
  EventPayloadVariant value_;
};

// Tags the event path treats specially.
namespace tag {
inline constexpr std::uint8_t kFocusChanged = 11;
inline constexpr std::uint8_t kTappedAt = 12;
inline constexpr std::uint8_t kSparePoint = 14;
inline constexpr std::uint8_t kDragged = 16;
inline constexpr std::uint8_t kPinched = 17;
inline constexpr std::uint8_t kScrolled = 18;
inline constexpr std::uint8_t kHovered = 19;
inline constexpr std::uint8_t kKeyPressed = 24;
inline constexpr std::uint8_t kDialogAnswered = 28;
inline constexpr std::uint8_t kImageDecoded = 29;
inline constexpr std::uint8_t kPdfRendered = 32;
inline constexpr std::uint8_t kCustom = 33;
inline constexpr std::uint8_t kCommand = 34;
inline constexpr std::uint8_t kToolbarInput = 35;
inline constexpr std::uint8_t kLifecycle = 40;
inline constexpr std::uint8_t kTreeSelected = 53;
}  // namespace tag

static_assert(std::variant_size_v<EventPayloadVariant> == 54);
// Every tag the event path switches on names the payload it expects.
template <std::uint8_t Tag, class T>
inline constexpr bool kPinned =
    std::is_same_v<std::variant_alternative_t<Tag, EventPayloadVariant>, T>;
static_assert(kPinned<tag::kFocusChanged, ev::FocusChanged>);
static_assert(kPinned<tag::kTappedAt, ev::TappedAt>);
static_assert(kPinned<tag::kSparePoint, ev::SparePoint>);
static_assert(kPinned<tag::kDragged, ev::Dragged>);
static_assert(kPinned<tag::kPinched, ev::Pinched>);
static_assert(kPinned<tag::kScrolled, ev::Scrolled>);
static_assert(kPinned<tag::kHovered, ev::Hovered>);
static_assert(kPinned<tag::kKeyPressed, ev::KeyPressed>);
static_assert(kPinned<tag::kDialogAnswered, ev::DialogAnswered>);
static_assert(kPinned<tag::kImageDecoded, ev::ImageDecoded>);
static_assert(kPinned<tag::kImageDecoded + 1, ev::ImageEncoded>);
static_assert(kPinned<tag::kImageDecoded + 2, ev::DrawingRendered>);
static_assert(kPinned<tag::kPdfRendered, ev::PdfRendered>);
static_assert(kPinned<tag::kCustom, ev::Custom>);
static_assert(kPinned<tag::kCommand, ev::Command>);
static_assert(kPinned<tag::kToolbarInput, ev::ToolbarInput>);
static_assert(kPinned<tag::kLifecycle, ev::Lifecycle>);
static_assert(kPinned<tag::kTreeSelected, ev::TreeSelected>);

// The queued form of an event: the target as a packed NodeId (all ones: the first root).
struct EventQueueEntry {
  std::uint64_t target = 0;
  EventPayload payload;
};

}  // namespace lumo::core
