#pragma once
// Declarations of what the tree access functions (tree.hpp) name: the records and enums that cross
// the tree back end, declared only, and the aliases of backend_types.hpp and props.hpp, defined
// here once. A header that names these types without using them includes this one instead of
// backend_types.hpp, props.hpp or event_payload.hpp.

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumo/core/forward.hpp"

namespace lumo::core {

struct DeferredCapture;
struct DialogSpec;
struct DrawList;
struct FontSpec;
struct ListConfig;
struct MonitorRecord;
struct NodeRecord;
struct Rect;
struct RowBinding;
struct RowPayload;
struct ScrollTarget;
struct TextFieldOptions;
struct TextMetrics;
struct ToolbarBarChange;
struct ToolbarItemUpdate;
struct Transform;
struct Transition;
struct TreeConfig;
struct WidgetInspection;
struct WindowOutcome;
struct WindowRequest;

// Declared with their values in capability.hpp, backend_types.hpp, window_state.hpp and
// app/lifecycle.hpp.
enum class Cap : std::uint8_t;
enum class SupportLevel : std::uint8_t;
enum class GestureKind : std::uint8_t;
enum class WindowState : std::uint8_t;
enum class LifecyclePhase : std::uint8_t;

// A node's props: one of the props records (props.hpp, piece_props.hpp, structure_props.hpp), told
// apart by its exact type.
using Props = std::any;
// An animated update's transition, shared by the nodes it animates.
using TransitionRef = std::shared_ptr<const Transition>;
// The canvas's drawing commands; the renderer keeps the shared list as its own copy.
using DrawListRef = std::shared_ptr<const DrawList>;
// Builds a context menu's items when it opens.
using MenuProducer = std::shared_ptr<const std::function<std::vector<MenuItem>()>>;
// PNG bytes, or a failure text.
using CaptureResult = std::expected<std::vector<std::uint8_t>, std::string>;
using Status = std::expected<void, std::string>;

}  // namespace lumo::core
