#pragma once
// A RendererServices for headless tests: every call is recorded as one line of text, and the
// widgets it makes are plain records that keep their own child lists, so a test can check both what
// the tree asked for and the native widget tree that resulted.
//
//   auto log = std::make_shared<testing::RendererLog>();
//   NodeTree tree(std::make_unique<testing::RecordingRenderer>(log), log->make_widget("root"), 800,
//   600);
//   ...
//   EXPECT_THAT(log->take(), ElementsAre("create_widget lumo.label -> w2", "attach_child w1 w2
//   @0")); EXPECT_EQ(log->children_of(log->widget_of(root)), "w2 w3");
//
// Widgets are named w1, w2, ... in creation order. `during(op, f)` runs `f` inside the next call of
// that operation, which is how tests raise a toolkit event in the middle of a tree operation.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/renderer.hpp"

namespace lumo::core::testing {

class FakeWidget final : public NativeWidget {
 public:
  FakeWidget(int id, std::string kind) : id(id), kind(std::move(kind)) {}
  [[nodiscard]] std::string name() const { return "w" + std::to_string(id); }

  int id;
  std::string kind;
  FakeWidget* parent = nullptr;
  std::vector<FakeWidget*> children;  // native children, in order
  AccessibilityRecord accessibility;
  std::vector<GestureKind> gestures;
  WidgetInspection inspection;
  std::size_t props_applied = 0;
};

class RendererLog {
 public:
  // A widget made outside create_widget (a window's content widget).
  [[nodiscard]] std::shared_ptr<FakeWidget> make_widget(std::string kind);

  // The recorded calls since the last take(), then forgets them.
  [[nodiscard]] std::vector<std::string> take();
  void clear() { ops_.clear(); }
  [[nodiscard]] const std::vector<std::string>& ops() const { return ops_; }
  // How many recorded calls begin with `prefix`.
  [[nodiscard]] std::size_t count(std::string_view prefix) const;

  // The widget create_widget made for a node (its packed id), or nullptr.
  [[nodiscard]] FakeWidget* widget_of(std::uint64_t node_bits) const;
  [[nodiscard]] static FakeWidget* fake(const WidgetRef& widget);
  // "w2 w3": the names of a widget's native children.
  [[nodiscard]] static std::string children_of(const FakeWidget* widget);

  // What apply_toolbar_changes answers (default: applied).
  bool accept_toolbar_changes = true;

  // Kinds for which create_widget answers no widget (default: lumo.layout).
  std::set<std::string, std::less<>> widgetless_kinds{"lumo.layout"};

  // Runs `action` once, inside the next call of the named operation, after it is recorded.
  void during(std::string op, std::function<void()> action);

 private:
  friend class RecordingRenderer;
  void record(std::string line);
  void fire(std::string_view op);

  std::vector<std::string> ops_;
  std::map<std::uint64_t, std::weak_ptr<FakeWidget>> by_node_;
  std::map<std::string, std::vector<std::function<void()>>, std::less<>> pending_actions_;
  int next_id_ = 1;
};

class RecordingRenderer final : public RendererServices {
 public:
  explicit RecordingRenderer(std::shared_ptr<RendererLog> log) : log_(std::move(log)) {}

  WidgetRef create_widget(std::string_view kind, const Props& props, std::uint64_t node) override;
  void apply_props(const WidgetRef& widget, std::string_view kind, const Props& props,
                   const TransitionRef& transition) override;
  void attach_child(const WidgetRef& parent, const WidgetRef& child, std::size_t index) override;
  void detach_child(const WidgetRef& parent, const WidgetRef& child) override;
  void remove_widget(const WidgetRef& widget) override;
  void renderer_unmount(std::string_view kind, const WidgetRef& widget) override;
  Size measure_widget(const WidgetRef& widget, std::string_view kind, Proposal proposal) override;
  void place_widget(const WidgetRef& widget, Rect rect, const TransitionRef& transition) override;
  void redraw(const WidgetRef& widget, const DrawListRef& commands, double width,
              double height) override;
  void apply_accessibility(const WidgetRef& widget, const AccessibilityRecord& record) override;
  void install_gesture(const WidgetRef& widget, std::uint64_t node, GestureKind kind) override;
  WidgetInspection inspect_widget(const WidgetRef& widget) override;
  void focus_widget(const WidgetRef& widget, bool focus) override;
  void set_widget_focusable(const WidgetRef& widget, bool focusable, std::uint64_t node) override;
  void attach_context_menu(const WidgetRef& widget, const std::vector<MenuItem>& items) override;
  void attach_context_menu_fn(const WidgetRef& widget, const MenuProducer& producer) override;
  void install_menu_bar(const std::vector<MenuItem>& entries) override;
  void announce(std::string_view text, std::uint8_t priority) override;
  bool apply_toolbar_changes(std::uint64_t owner,
                             const std::vector<ToolbarBarChange>& changes) override;
  bool apply_toolbar_update(std::uint64_t owner, const ToolbarItemUpdate& update) override;

 private:
  std::shared_ptr<RendererLog> log_;
};

}  // namespace lumo::core::testing
