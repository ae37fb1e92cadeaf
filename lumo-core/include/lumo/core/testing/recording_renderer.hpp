#pragma once
// A RendererServices for headless tests: every call is recorded as one line of text, and the
// widgets it makes are plain records that own their children as toolkit containers do, so a test
// can check both what the tree asked for and the native widget tree that resulted. Attaching a
// widget that already has a parent is refused and recorded as "error attach_child ..." (and logged
// at error level), as GTK refuses it with a critical.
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

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/event_payload.hpp"
#include "lumo/core/renderer.hpp"

namespace lumo::core::testing {

// A widget record. Like a toolkit container, a widget owns its children: a child stays alive while
// mounted, even after the tree has dropped its own reference (a released list cell), and its
// `parent` never dangles.
class FakeWidget final : public NativeWidget {
 public:
  FakeWidget(int id, std::string kind) : id(id), kind(std::move(kind)) {}
  [[nodiscard]] std::string name() const { return "w" + std::to_string(id); }
  // The native parent, or nullptr when unmounted (or when the parent is gone).
  [[nodiscard]] FakeWidget* parent_widget() const { return parent.lock().get(); }
  // The props of creation or of the last apply_props, when they hold a `T`.
  template <class T>
  [[nodiscard]] const T* props_as() const {
    return std::any_cast<T>(&last_props);
  }
  [[nodiscard]] bool takes_style_classes() const override { return true; }
  void add_style_class(std::string_view name) override { style_classes.emplace(name); }

  int id;
  std::string kind;
  std::uint64_t node = 0;  // the packed NodeId the widget was created for (0: made by the test)
  std::weak_ptr<FakeWidget> parent;
  std::vector<std::shared_ptr<FakeWidget>> children;  // native children, in order, owned
  AccessibilityRecord accessibility;
  std::vector<GestureKind> gestures;
  WidgetInspection inspection;
  std::size_t props_applied = 0;
  Props created_props;  // the props the widget was created with
  Props last_props;
  std::optional<Rect> frame;  // the last place_widget
  DrawListRef drawing;        // the last redraw
  // State that the layout, scrolling and animation operations leave.
  std::optional<Size> size_request;
  double opacity = 1.0;
  bool selectable = false;
  bool drag_region = false;
  std::string cursor;
  std::set<std::string, std::less<>> style_classes;
  // Pending frame-clock tick callbacks by id; RendererLog::tick runs each once.
  std::map<int, std::move_only_function<void(double)>> ticks;
};

class RendererLog {
 public:
  using SizeFn = std::function<Size(Proposal)>;
  using BaselineFn = std::function<std::optional<double>(double width, double height)>;

  // A widget made outside create_widget (a window's content widget).
  [[nodiscard]] std::shared_ptr<FakeWidget> make_widget(std::string kind);

  // The recorded calls since the last take(), then forgets them.
  [[nodiscard]] std::vector<std::string> take();
  void clear() { ops_.clear(); }
  [[nodiscard]] const std::vector<std::string>& ops() const { return ops_; }
  // How many recorded calls begin with `prefix` (refused calls begin with "error ").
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

  // Natural sizes and baselines that measure_widget and widget_baseline answer, per widget (first)
  // or per kind; without either a widget measures 0 x 0 and has no baseline.
  void set_size(const FakeWidget* widget, SizeFn size);
  void set_kind_size(std::string kind, SizeFn size);
  void set_baseline(const FakeWidget* widget, BaselineFn baseline);
  void set_kind_baseline(std::string kind, BaselineFn baseline);

  // Runs every pending tick callback of the widget once with the frame time; answers how many ran.
  std::size_t tick(FakeWidget* widget, double seconds);
  // When set, set_label_selectable and set_entry_secure answer a new widget of this kind.
  std::optional<std::string> replace_on_mode_switch;

  // Runs `action` once, inside the next call of the named operation, after it is recorded.
  void during(std::string op, std::function<void()> action);

 private:
  friend class RecordingRenderer;
  void record(std::string line);
  void fire(std::string_view op);

  std::vector<std::string> ops_;
  std::map<std::uint64_t, std::weak_ptr<FakeWidget>> by_node_;
  std::map<std::string, std::vector<std::function<void()>>, std::less<>> pending_actions_;
  std::map<const FakeWidget*, SizeFn> widget_sizes_;
  std::map<std::string, SizeFn, std::less<>> kind_sizes_;
  std::map<const FakeWidget*, BaselineFn> widget_baselines_;
  std::map<std::string, BaselineFn, std::less<>> kind_baselines_;
  int next_id_ = 1;
};

// Raises a toolkit event on a widget the way the GTK renderer's signal handlers do: through the
// event sink, with the widget's node as the target (dispatch_event: queued while a tree operation
// runs, delivered at once otherwise).
void emit(const FakeWidget& widget, EventPayload payload);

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
  std::optional<double> widget_baseline(const WidgetRef& widget, std::string_view kind,
                                        double width, double height) override;
  void request_widget_size(const WidgetRef& widget, double width, double height) override;
  void scroll_widget_to_rect(const WidgetRef& widget, Rect rect, bool animated) override;
  void animate_widget_opacity(const WidgetRef& widget, const TransitionRef& transition,
                              double opacity) override;
  void animate_widget_transform(const WidgetRef& widget, const Transform& transform,
                                const TransitionRef& transition, double width,
                                double height) override;
  std::unique_ptr<TickHandle> add_widget_tick_callback(
      const WidgetRef& widget, std::move_only_function<void(double)> callback) override;
  WidgetRef set_label_selectable(const WidgetRef& widget, bool flag) override;
  WidgetRef set_entry_secure(const WidgetRef& widget, const TextFieldOptions& settings) override;
  void set_widget_cursor(const WidgetRef& widget, const Cursor& cursor) override;
  void set_drag_region(const WidgetRef& widget, bool flag) override;
  void focus_widget(const WidgetRef& widget, bool focus) override;
  void set_widget_focusable(const WidgetRef& widget, bool focusable, std::uint64_t node) override;
  void attach_context_menu(const WidgetRef& widget, const std::vector<MenuItem>& items) override;
  void attach_context_menu_fn(const WidgetRef& widget, const MenuProducer& producer) override;
  void install_menu_bar(const std::vector<MenuItem>& entries) override;
  void announce(std::string_view text, std::uint8_t priority) override;
  // A widget's id is its cell key.
  std::optional<std::uint64_t> row_cell_key(const WidgetRef& cell) override;
  bool apply_toolbar_changes(std::uint64_t owner,
                             const std::vector<ToolbarBarChange>& changes) override;
  bool apply_toolbar_update(std::uint64_t owner, const ToolbarItemUpdate& update) override;

 private:
  std::shared_ptr<RendererLog> log_;
};

}  // namespace lumo::core::testing
