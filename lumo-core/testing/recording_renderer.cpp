/*
 * Stands in for a real widget toolkit: it builds FakeWidget objects, stores on them what the tree
 * asks for, and writes nearly every request as a text line into a shared RendererLog. Tests read
 * those lines back, look at the fake widgets, and plant answers such as sizes, baselines and
 * inspections in advance. Every line goes through record, which also fires an action queued for
 * that operation, so a test can step in halfway through a tree update. Widgets and tick callbacks
 * draw their ids from one counter in the log.
 */
#include "lumo/core/testing/recording_renderer.hpp"

#include <algorithm>
#include <format>
#include <utility>

#include "lumo/base/log.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/transition.hpp"

namespace lumo::core::testing {
namespace {

// A null reference and a widget that is not a FakeWidget both read as "null", so logging never has
// to check first.
std::string name_of(const WidgetRef& widget) {
  FakeWidget* w = RendererLog::fake(widget);
  return w != nullptr ? w->name() : std::string("null");
}

}  // namespace

// Tick callbacks take ids from the same counter, so adding one shifts the id that the next widget
// gets. Tests that expect exact ids depend on this order.
std::shared_ptr<FakeWidget> RendererLog::make_widget(std::string kind) {
  auto widget = std::make_shared<FakeWidget>(next_id_++, std::move(kind));
  return widget;
}

std::vector<std::string> RendererLog::take() {
  // Leaves the log empty, so a later count or take covers only what happens after this call.
  return std::exchange(ops_, {});
}

// Matches by prefix, not by whole word: "attach_context_menu" also counts attach_context_menu_fn
// lines. End the prefix with a space to count one operation alone.
std::size_t RendererLog::count(std::string_view prefix) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(ops_, [&](const std::string& op) { return op.starts_with(prefix); }));
}

FakeWidget* RendererLog::widget_of(std::uint64_t node_bits) const {
  auto it = by_node_.find(node_bits);
  if (it == by_node_.end()) return nullptr;
  // The map holds weak references, so a destroyed widget gives null here. The returned pointer
  // does not keep the widget alive.
  return it->second.lock().get();
}

FakeWidget* RendererLog::fake(const WidgetRef& widget) {
  return dynamic_cast<FakeWidget*>(widget.get());
}

std::string RendererLog::children_of(const FakeWidget* widget) {
  std::string out;
  if (widget == nullptr) return out;
  for (const auto& child : widget->children) {
    if (!out.empty()) out += ' ';
    out += child->name();
  }
  return out;
}

void RendererLog::set_size(const FakeWidget* widget, SizeFn size) {
  // Keyed by address, and it wins over a size set for the widget's kind. A second call for the
  // same widget replaces the first.
  widget_sizes_[widget] = std::move(size);
}
void RendererLog::set_kind_size(std::string kind, SizeFn size) {
  kind_sizes_[std::move(kind)] = std::move(size);
}
void RendererLog::set_baseline(const FakeWidget* widget, BaselineFn baseline) {
  widget_baselines_[widget] = std::move(baseline);
}
void RendererLog::set_kind_baseline(std::string kind, BaselineFn baseline) {
  kind_baselines_[std::move(kind)] = std::move(baseline);
}

void emit(const FakeWidget& widget, EventPayload payload) {
  // The event goes to the node that create_widget stored on the widget, so a widget taken straight
  // from make_widget has no such node to reach.
  dispatch_event(widget.node, std::move(payload));
}

// Queues an action to run inside the next operation whose line starts with the word op. Actions
// for the same op run in the order they were added, one for each recorded line. The word is the
// one in the log, which may differ from the method name: renderer_unmount records "unmount".
void RendererLog::during(std::string op, std::function<void()> action) {
  pending_actions_[std::move(op)].push_back(std::move(action));
}

void RendererLog::record(std::string line) {
  // The text before the first space names the operation. A line without a space is its own name,
  // since substr then takes all of it.
  std::string op = line.substr(0, line.find(' '));
  ops_.push_back(std::move(line));
  // Fires after the line is stored, so the action already finds it in the log.
  fire(op);
}

void RendererLog::fire(std::string_view op) {
  auto it = pending_actions_.find(op);
  if (it == pending_actions_.end() || it->second.empty()) return;
  // The action is moved out and erased before it runs. It may then queue more actions or record
  // the same op again without running itself a second time.
  std::function<void()> action = std::move(it->second.front());
  it->second.erase(it->second.begin());
  action();
}

WidgetRef RecordingRenderer::create_widget(std::string_view kind, const Props& props,
                                           std::uint64_t node) {
  // A kind listed here gets no widget but still leaves a line, which lets a test follow the tree's
  // path for nodes without one.
  if (log_->widgetless_kinds.contains(kind)) {
    log_->record(lumo::format("create_widget {} -> none", kind));
    return nullptr;
  }
  std::shared_ptr<FakeWidget> widget = log_->make_widget(std::string(kind));
  widget->node = node;
  // created_props keeps the first values for good, while apply_props overwrites last_props;
  // comparing the two shows what changed since creation.
  widget->created_props = props;
  widget->last_props = props;
  // A second widget for the same node replaces the entry, so widget_of finds the newest.
  log_->by_node_[node] = widget;
  log_->record(lumo::format("create_widget {} -> {}", kind, widget->name()));
  return widget;
}

void RecordingRenderer::apply_props(const WidgetRef& widget, std::string_view kind,
                                    const Props& props, const TransitionRef& transition) {
  if (FakeWidget* w = RendererLog::fake(widget)) {
    ++w->props_applied;
    // The whole set is replaced, not merged, so last_props holds just what the latest call passed.
    w->last_props = props;
  }
  log_->record(
      lumo::format("apply_props {} {}{}", name_of(widget), kind, transition ? " animated" : ""));
}

void RecordingRenderer::attach_child(const WidgetRef& parent, const WidgetRef& child,
                                     std::size_t index) {
  FakeWidget* p = RendererLog::fake(parent);
  auto c = std::dynamic_pointer_cast<FakeWidget>(child);
  if (p != nullptr && c != nullptr) {
    if (FakeWidget* old = c->parent_widget()) {
      // GTK refuses to give a widget a second parent; so does this renderer.
      std::string line = lumo::format("error attach_child {} {} @{}: {} already has the parent {}",
                                      p->name(), c->name(), index, c->name(), old->name());
      log::error("lumo_core::testing", "{}", line);
      // This line starts with "error", so actions queued for attach_child do not fire and a count
      // of attach_child leaves the refusal out. Neither widget changes.
      log_->record(std::move(line));
      return;
    }
    // An index past the end appends. With three children, index 9 becomes 3, and the line recorded
    // below also says @3.
    index = std::min(index, p->children.size());
    p->children.insert(p->children.begin() + static_cast<std::ptrdiff_t>(index), c);
    c->parent = std::dynamic_pointer_cast<FakeWidget>(parent);
  }
  log_->record(lumo::format("attach_child {} {} @{}", name_of(parent), name_of(child), index));
}

namespace {
// Takes `child` out of its parent's list; the list's reference goes last.
void unmount(FakeWidget& child) {
  // Takes over the list's reference. If that was the last one, erasing the entry directly would
  // destroy the child before its parent link is reset below.
  std::shared_ptr<FakeWidget> keep;
  if (FakeWidget* parent = child.parent_widget()) {
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
      if (it->get() == &child) {
        keep = std::move(*it);
        parent->children.erase(it);
        // The erase has invalidated the iterator, so the loop must stop here.
        break;
      }
    }
  }
  child.parent.reset();
}
}  // namespace

void RecordingRenderer::detach_child(const WidgetRef& parent, const WidgetRef& child) {
  FakeWidget* p = RendererLog::fake(parent);
  FakeWidget* c = RendererLog::fake(child);
  // The child is taken out only if it really sits under this parent. The line is recorded in
  // either case, so the log shows the request, not its success.
  if (p != nullptr && c != nullptr && c->parent_widget() == p) unmount(*c);
  log_->record(lumo::format("detach_child {} {}", name_of(parent), name_of(child)));
}

void RecordingRenderer::remove_widget(const WidgetRef& widget) {
  std::string line = lumo::format("remove_widget {}", name_of(widget));
  // Unlike detach_child, this names no parent: the widget leaves whichever one it has, and one
  // without a parent only gets its line.
  if (FakeWidget* w = RendererLog::fake(widget)) unmount(*w);
  log_->record(std::move(line));
}

void RecordingRenderer::renderer_unmount(std::string_view kind, const WidgetRef& widget) {
  // Leaves the widget and its place among the children untouched; taking it out is left to
  // remove_widget or detach_child.
  log_->record(lumo::format("unmount {} {}", kind, name_of(widget)));
}

Size RecordingRenderer::measure_widget(const WidgetRef& widget, std::string_view kind,
                                       Proposal proposal) {
  // Recorded before the lookup, so an action queued for measure_widget can still set the size that
  // this very call returns. A size for the widget comes first, then one for its kind, then a
  // default Size.
  log_->record(lumo::format("measure_widget {} {}", name_of(widget), kind));
  if (auto it = log_->widget_sizes_.find(RendererLog::fake(widget));
      it != log_->widget_sizes_.end()) {
    return it->second(proposal);
  }
  if (auto it = log_->kind_sizes_.find(kind); it != log_->kind_sizes_.end()) {
    return it->second(proposal);
  }
  return {};
}

// Looks up the widget before its kind, as measure_widget does, but records nothing, so baseline
// queries never show in the log. Without a planted function there is no baseline.
std::optional<double> RecordingRenderer::widget_baseline(const WidgetRef& widget,
                                                         std::string_view kind, double width,
                                                         double height) {
  if (auto it = log_->widget_baselines_.find(RendererLog::fake(widget));
      it != log_->widget_baselines_.end()) {
    return it->second(width, height);
  }
  if (auto it = log_->kind_baselines_.find(kind); it != log_->kind_baselines_.end()) {
    return it->second(width, height);
  }
  return std::nullopt;
}

void RecordingRenderer::place_widget(const WidgetRef& widget, Rect rect, const TransitionRef&) {
  // The frame takes its final value at once, and the transition appears in neither the widget nor
  // the line.
  if (FakeWidget* w = RendererLog::fake(widget)) w->frame = rect;
  log_->record(lumo::format("place_widget {} {},{} {}x{}", name_of(widget), rect.x, rect.y,
                            rect.width, rect.height));
}

void RecordingRenderer::redraw(const WidgetRef& widget, const DrawListRef& commands, double width,
                               double height) {
  if (FakeWidget* w = RendererLog::fake(widget)) w->drawing = commands;
  log_->record(lumo::format("redraw {} {}x{}", name_of(widget), width, height));
}

void RecordingRenderer::apply_accessibility(const WidgetRef& widget,
                                            const AccessibilityRecord& record) {
  if (FakeWidget* w = RendererLog::fake(widget)) w->accessibility = record;
  log_->record(lumo::format("apply_accessibility {}", name_of(widget)));
}

void RecordingRenderer::install_gesture(const WidgetRef& widget, std::uint64_t node,
                                        GestureKind kind) {
  // Appends without looking for duplicates, so installing the same kind twice leaves two entries.
  if (FakeWidget* w = RendererLog::fake(widget)) w->gestures.push_back(kind);
  log_->record(lumo::format("install_gesture {} {} for {}", name_of(widget), gesture_name(kind),
                            NodeId::from_bits(node).debug()));
}

// Returns what the test planted on the widget, or a default inspection for a null or foreign one.
// The query is not recorded.
WidgetInspection RecordingRenderer::inspect_widget(const WidgetRef& widget) {
  FakeWidget* w = RendererLog::fake(widget);
  return w != nullptr ? w->inspection : WidgetInspection{};
}

void RecordingRenderer::request_widget_size(const WidgetRef& widget, double width, double height) {
  // The widget keeps the raw request while the line shows the clamped values, so the two can
  // differ for the same call.
  if (FakeWidget* w = RendererLog::fake(widget)) w->size_request = Size{width, height};
  log_->record(lumo::format("request_widget_size {} {}x{}", name_of(widget),
                            clamp_size_request(width), clamp_size_request(height)));
}

void RecordingRenderer::scroll_widget_to_rect(const WidgetRef& widget, Rect rect, bool animated) {
  log_->record(lumo::format("scroll_widget_to_rect {} {},{} {}x{}{}", name_of(widget), rect.x,
                            rect.y, rect.width, rect.height, animated ? " animated" : ""));
}

void RecordingRenderer::animate_widget_opacity(const WidgetRef& widget,
                                               const TransitionRef& transition, double opacity) {
  // There are no steps in between: the end value is set immediately, and only the suffix
  // "animated" tells that a transition was given.
  if (FakeWidget* w = RendererLog::fake(widget)) w->opacity = opacity;
  log_->record(lumo::format("animate_widget_opacity {} {}{}", name_of(widget), opacity,
                            transition ? " animated" : ""));
}

void RecordingRenderer::animate_widget_transform(const WidgetRef& widget, const Transform& t,
                                                 const TransitionRef& transition, double width,
                                                 double height) {
  // The transform is kept only in this line, in the order translation, scale, rotation, pivot,
  // then the size. The widget itself stores nothing.
  log_->record(lumo::format(
      "animate_widget_transform {} ({},{},{},{},{},{},{}) {}x{}{}", name_of(widget),
      t.translation_x, t.translation_y, t.scale_x, t.scale_y, t.rotation, t.pivot_x, t.pivot_y,
      width, height,
      transition ? lumo::format(" animated {}ms", transition->duration_ms) : std::string()));
}

namespace {

// Cancels a tick callback by its id. The weak reference keeps the handle from holding the widget
// alive, and erasing an id that is already gone does nothing, so cancelling twice or after the
// widget's death has no effect.
class FakeTickHandle final : public TickHandle {
 public:
  FakeTickHandle(std::weak_ptr<NativeWidget> widget, int id)
      : widget_(std::move(widget)), id_(id) {}
  void cancel() override {
    if (auto widget = widget_.lock()) {
      if (FakeWidget* w = RendererLog::fake(widget)) w->ticks.erase(id_);
    }
  }

 private:
  std::weak_ptr<NativeWidget> widget_;
  int id_;
};

}  // namespace

std::unique_ptr<TickHandle> RecordingRenderer::add_widget_tick_callback(
    const WidgetRef& widget, std::move_only_function<void(double)> callback) {
  log_->record(lumo::format("add_widget_tick_callback {}", name_of(widget)));
  FakeWidget* w = RendererLog::fake(widget);
  // Without a fake widget the callback is dropped. The caller still gets a handle, and its empty
  // weak reference makes cancel do nothing.
  if (w == nullptr) return std::make_unique<FakeTickHandle>(std::weak_ptr<NativeWidget>(), 0);
  const int id = log_->next_id_++;
  w->ticks.emplace(id, std::move(callback));
  return std::make_unique<FakeTickHandle>(widget, id);
}

std::size_t RendererLog::tick(FakeWidget* widget, double seconds) {
  if (widget == nullptr) return 0;
  // The callbacks are moved out first, so one that registers another while running does not change
  // the map being walked; the new one waits for the next tick. Each callback runs once, in order
  // of its id, and has to be added again to keep going.
  std::map<int, std::move_only_function<void(double)>> due = std::exchange(widget->ticks, {});
  for (auto& [id, callback] : due) callback(seconds);
  return due.size();
}

WidgetRef RecordingRenderer::set_label_selectable(const WidgetRef& widget, bool flag) {
  if (FakeWidget* w = RendererLog::fake(widget)) w->selectable = flag;
  log_->record(lumo::format("set_label_selectable {} {}", name_of(widget), flag));
  // By default no replacement is returned. When the test sets replace_on_mode_switch, its value is
  // the kind of a new widget, which comes with no node and no entry in by_node_.
  if (!log_->replace_on_mode_switch) return nullptr;
  return log_->make_widget(*log_->replace_on_mode_switch);
}

WidgetRef RecordingRenderer::set_entry_secure(const WidgetRef& widget, const TextFieldOptions&) {
  log_->record(lumo::format("set_entry_secure {}", name_of(widget)));
  // Same switch as in set_label_selectable, so one setting makes both mode changes hand back a new
  // widget.
  if (!log_->replace_on_mode_switch) return nullptr;
  return log_->make_widget(*log_->replace_on_mode_switch);
}

void RecordingRenderer::set_widget_cursor(const WidgetRef& widget, const Cursor& cursor) {
  std::string name(cursor_name(cursor));
  if (FakeWidget* w = RendererLog::fake(widget)) w->cursor = name;
  log_->record(lumo::format("set_widget_cursor {} {}", name_of(widget), name));
}

void RecordingRenderer::set_drag_region(const WidgetRef& widget, bool flag) {
  if (FakeWidget* w = RendererLog::fake(widget)) w->drag_region = flag;
  log_->record(lumo::format("set_drag_region {} {}", name_of(widget), flag));
}

void RecordingRenderer::focus_widget(const WidgetRef& widget, bool focus) {
  log_->record(lumo::format("focus_widget {} {}", name_of(widget), focus ? "on" : "off"));
}

void RecordingRenderer::set_widget_focusable(const WidgetRef& widget, bool focusable,
                                             std::uint64_t node) {
  log_->record(lumo::format("set_widget_focusable {} {} for {}", name_of(widget), focusable,
                            NodeId::from_bits(node).debug()));
}

void RecordingRenderer::attach_context_menu(const WidgetRef& widget,
                                            const std::vector<MenuItem>& items) {
  log_->record(lumo::format("attach_context_menu {} ({} items)", name_of(widget), items.size()));
}

void RecordingRenderer::attach_context_menu_fn(const WidgetRef& widget, const MenuProducer&) {
  log_->record(lumo::format("attach_context_menu_fn {}", name_of(widget)));
}

void RecordingRenderer::install_menu_bar(const std::vector<MenuItem>& entries) {
  std::string titles;
  for (const MenuItem& entry : entries) {
    if (!titles.empty()) titles += ' ';
    // Only submenus show their label: File, a separator and Edit give "[File - Edit]".
    titles += entry.kind == MenuItem::Kind::Submenu ? entry.label : std::string("-");
  }
  log_->record(lumo::format("install_menu_bar [{}]", titles));
}

std::optional<std::uint64_t> RecordingRenderer::row_cell_key(const WidgetRef& cell) {
  const FakeWidget* widget = RendererLog::fake(cell);
  if (widget == nullptr) return std::nullopt;
  // The id is distinct for each widget made by one log and stays the same for its lifetime, so it
  // can serve as a key.
  return static_cast<std::uint64_t>(widget->id);
}

void RecordingRenderer::announce(std::string_view text, std::uint8_t priority) {
  log_->record(lumo::format("announce {} {}", priority, text));
}

bool RecordingRenderer::apply_toolbar_changes(std::uint64_t owner,
                                              const std::vector<ToolbarBarChange>& changes) {
  std::string text;
  for (const ToolbarBarChange& c : changes) {
    // A removal reads " -id" and any other change " id@position", so removing save and then
    // placing open at 2 gives " -save open@2".
    text += c.op == ToolbarBarChange::Op::Remove ? lumo::format(" -{}", c.id)
                                                 : lumo::format(" {}@{}", c.entry.id, c.position);
  }
  log_->record(lumo::format("toolbar {}:{}", NodeId::from_bits(owner).debug(), text));
  // The test chooses the answer. The changes are recorded even when it is false, so a refused
  // batch still shows in the log.
  return log_->accept_toolbar_changes;
}

bool RecordingRenderer::apply_toolbar_update(std::uint64_t owner, const ToolbarItemUpdate& update) {
  // The operation word here is "toolbar_update", so a count of "toolbar" takes in these lines as
  // well as those of apply_toolbar_changes.
  log_->record(lumo::format("toolbar_update {} {} kind {}", NodeId::from_bits(owner).debug(),
                            update.id, update.kind));
  return true;
}

}  // namespace lumo::core::testing
