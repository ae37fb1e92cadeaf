#pragma once
// Declarations of the element tree's main types, for headers that only name them.

#include <cstdint>
#include <memory>

namespace lumo::core {

class NodeId;
class EventPayload;
struct EventQueueEntry;
class TreeBackend;
class NodeTree;
class RendererServices;
class NativeWidget;
class Layout;
class LayoutProxy;
class EventHandlerBase;
struct CoreState;
struct NodeValue;
struct LayoutHints;
struct AccessibilityRecord;
struct MenuItem;
struct KeyedIdDeclaration;
class Sleep;
struct WindowSpec;
enum class WindowPresentation : std::uint8_t;
enum class Appearance : std::uint8_t;

using WidgetRef = std::shared_ptr<NativeWidget>;
using EventHandler = std::shared_ptr<const EventHandlerBase>;

}  // namespace lumo::core
