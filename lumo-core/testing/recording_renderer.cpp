#include "lumo/core/testing/recording_renderer.hpp"

#include <algorithm>
#include <format>
#include <utility>

#include "lumo/core/model/toolbar.hpp"

namespace lumo::core::testing {
namespace {

std::string name_of(const WidgetRef& widget) {
  FakeWidget* w = RendererLog::fake(widget);
  return w != nullptr ? w->name() : std::string("null");
}

}  // namespace

std::shared_ptr<FakeWidget> RendererLog::make_widget(std::string kind) {
  auto widget = std::make_shared<FakeWidget>(next_id_++, std::move(kind));
  return widget;
}

std::vector<std::string> RendererLog::take() {
  return std::exchange(ops_, {});
}

std::size_t RendererLog::count(std::string_view prefix) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(ops_, [&](const std::string& op) { return op.starts_with(prefix); }));
}

FakeWidget* RendererLog::widget_of(std::uint64_t node_bits) const {
  auto it = by_node_.find(node_bits);
  if (it == by_node_.end()) return nullptr;
  return it->second.lock().get();
}

FakeWidget* RendererLog::fake(const WidgetRef& widget) {
  return dynamic_cast<FakeWidget*>(widget.get());
}

std::string RendererLog::children_of(const FakeWidget* widget) {
  std::string out;
  if (widget == nullptr) return out;
  for (const FakeWidget* child : widget->children) {
    if (!out.empty()) out += ' ';
    out += child->name();
  }
  return out;
}

void RendererLog::during(std::string op, std::function<void()> action) {
  pending_actions_[std::move(op)].push_back(std::move(action));
}

void RendererLog::record(std::string line) {
  std::string op = line.substr(0, line.find(' '));
  ops_.push_back(std::move(line));
  fire(op);
}

void RendererLog::fire(std::string_view op) {
  auto it = pending_actions_.find(op);
  if (it == pending_actions_.end() || it->second.empty()) return;
  std::function<void()> action = std::move(it->second.front());
  it->second.erase(it->second.begin());
  action();
}

WidgetRef RecordingRenderer::create_widget(std::string_view kind, const Props&,
                                           std::uint64_t node) {
  if (log_->widgetless_kinds.contains(kind)) {
    log_->record(std::format("create_widget {} -> none", kind));
    return nullptr;
  }
  std::shared_ptr<FakeWidget> widget = log_->make_widget(std::string(kind));
  log_->by_node_[node] = widget;
  log_->record(std::format("create_widget {} -> {}", kind, widget->name()));
  return widget;
}

void RecordingRenderer::apply_props(const WidgetRef& widget, std::string_view kind, const Props&,
                                    const TransitionRef& transition) {
  if (FakeWidget* w = RendererLog::fake(widget)) ++w->props_applied;
  log_->record(
      std::format("apply_props {} {}{}", name_of(widget), kind, transition ? " animated" : ""));
}

void RecordingRenderer::attach_child(const WidgetRef& parent, const WidgetRef& child,
                                     std::size_t index) {
  FakeWidget* p = RendererLog::fake(parent);
  FakeWidget* c = RendererLog::fake(child);
  if (p != nullptr && c != nullptr) {
    // A widget that already has a parent moves, as a toolkit reparent would.
    if (c->parent != nullptr) std::erase(c->parent->children, c);
    index = std::min(index, p->children.size());
    p->children.insert(p->children.begin() + static_cast<std::ptrdiff_t>(index), c);
    c->parent = p;
  }
  log_->record(std::format("attach_child {} {} @{}", name_of(parent), name_of(child), index));
}

void RecordingRenderer::detach_child(const WidgetRef& parent, const WidgetRef& child) {
  FakeWidget* p = RendererLog::fake(parent);
  FakeWidget* c = RendererLog::fake(child);
  if (p != nullptr && c != nullptr) {
    std::erase(p->children, c);
    if (c->parent == p) c->parent = nullptr;
  }
  log_->record(std::format("detach_child {} {}", name_of(parent), name_of(child)));
}

void RecordingRenderer::remove_widget(const WidgetRef& widget) {
  if (FakeWidget* w = RendererLog::fake(widget); w != nullptr && w->parent != nullptr) {
    std::erase(w->parent->children, w);
    w->parent = nullptr;
  }
  log_->record(std::format("remove_widget {}", name_of(widget)));
}

void RecordingRenderer::renderer_unmount(std::string_view kind, const WidgetRef& widget) {
  log_->record(std::format("unmount {} {}", kind, name_of(widget)));
}

Size RecordingRenderer::measure_widget(const WidgetRef& widget, std::string_view kind, Proposal) {
  log_->record(std::format("measure_widget {} {}", name_of(widget), kind));
  return {};
}

void RecordingRenderer::place_widget(const WidgetRef& widget, Rect rect, const TransitionRef&) {
  log_->record(std::format("place_widget {} {},{} {}x{}", name_of(widget), rect.x, rect.y,
                           rect.width, rect.height));
}

void RecordingRenderer::redraw(const WidgetRef& widget, const DrawListRef&, double width,
                               double height) {
  log_->record(std::format("redraw {} {}x{}", name_of(widget), width, height));
}

void RecordingRenderer::apply_accessibility(const WidgetRef& widget,
                                            const AccessibilityRecord& record) {
  if (FakeWidget* w = RendererLog::fake(widget)) w->accessibility = record;
  log_->record(std::format("apply_accessibility {}", name_of(widget)));
}

void RecordingRenderer::install_gesture(const WidgetRef& widget, std::uint64_t node,
                                        GestureKind kind) {
  if (FakeWidget* w = RendererLog::fake(widget)) w->gestures.push_back(kind);
  log_->record(std::format("install_gesture {} {} for {}", name_of(widget), gesture_name(kind),
                           NodeId::from_bits(node).debug()));
}

WidgetInspection RecordingRenderer::inspect_widget(const WidgetRef& widget) {
  FakeWidget* w = RendererLog::fake(widget);
  return w != nullptr ? w->inspection : WidgetInspection{};
}

void RecordingRenderer::focus_widget(const WidgetRef& widget, bool focus) {
  log_->record(std::format("focus_widget {} {}", name_of(widget), focus ? "on" : "off"));
}

void RecordingRenderer::set_widget_focusable(const WidgetRef& widget, bool focusable,
                                             std::uint64_t node) {
  log_->record(std::format("set_widget_focusable {} {} for {}", name_of(widget), focusable,
                           NodeId::from_bits(node).debug()));
}

void RecordingRenderer::attach_context_menu(const WidgetRef& widget,
                                            const std::vector<MenuItem>& items) {
  log_->record(std::format("attach_context_menu {} ({} items)", name_of(widget), items.size()));
}

void RecordingRenderer::attach_context_menu_fn(const WidgetRef& widget, const MenuProducer&) {
  log_->record(std::format("attach_context_menu_fn {}", name_of(widget)));
}

void RecordingRenderer::install_menu_bar(const std::vector<MenuItem>& entries) {
  std::string titles;
  for (const MenuItem& entry : entries) {
    if (!titles.empty()) titles += ' ';
    titles += entry.kind == MenuItem::Kind::Submenu ? entry.label : std::string("-");
  }
  log_->record(std::format("install_menu_bar [{}]", titles));
}

void RecordingRenderer::announce(std::string_view text, std::uint8_t priority) {
  log_->record(std::format("announce {} {}", priority, text));
}

bool RecordingRenderer::apply_toolbar_changes(std::uint64_t owner,
                                              const std::vector<ToolbarBarChange>& changes) {
  std::string text;
  for (const ToolbarBarChange& c : changes) {
    text += c.op == ToolbarBarChange::Op::Remove ? std::format(" -{}", c.id)
                                                 : std::format(" {}@{}", c.entry.id, c.position);
  }
  log_->record(std::format("toolbar {}:{}", NodeId::from_bits(owner).debug(), text));
  return log_->accept_toolbar_changes;
}

bool RecordingRenderer::apply_toolbar_update(std::uint64_t owner, const ToolbarItemUpdate& update) {
  log_->record(std::format("toolbar_update {} {} kind {}", NodeId::from_bits(owner).debug(),
                           update.id, update.kind));
  return true;
}

}  // namespace lumo::core::testing
