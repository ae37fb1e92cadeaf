// Windows, the application, appearance, menus, toolbars, captures and images.
#include <functional>
#include <memory>

#include "lumo/base/log.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/node_tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {

// Appearance.

bool NodeTree::is_dark() {
  not_available("is_dark");
}
bool NodeTree::reduce_motion() {
  not_available("reduce_motion");
}
void NodeTree::set_appearance(std::uint8_t) {
  not_available("set_appearance");
}
void NodeTree::set_app_badge(std::optional<std::uint64_t>) {
  not_available("set_app_badge");
}

// Operations whose behaviour arrives with the menu, toolbar, scrolling and animation modules.

void NodeTree::set_menu_bar(std::vector<MenuItem> entries) {
  s_->renderer->install_menu_bar(entries);
}
std::size_t NodeTree::set_toolbar_items(NodeId owner, std::vector<ToolbarBarChange>&& changes) {
  if (changes.empty()) return 0;
  return s_->renderer->apply_toolbar_changes(owner.bits(), changes) ? changes.size() : 0;
}
bool NodeTree::update_toolbar_item(NodeId owner, const ToolbarItemUpdate& update) {
  return s_->renderer->apply_toolbar_update(owner.bits(), update);
}

// Windows, application, captures and images.

bool NodeTree::toggle_pane(NodeId) {
  not_available("toggle_pane");
}
bool NodeTree::pop_native_navigation() {
  return false;
}
DeferredCapture NodeTree::capture_window(std::optional<NodeId>, bool) {
  not_available("capture_window");
}
CaptureResult NodeTree::capture_content() {
  not_available("capture_content");
}
std::optional<std::uintptr_t> NodeTree::root_window_handle() {
  (void)s_->first_root();
  return std::nullopt;
}
CaptureResult NodeTree::capture_window_root() {
  not_available("capture_window_root");
}
std::shared_ptr<NativeImage> NodeTree::image_from_bytes(std::vector<std::uint8_t>) {
  not_available("image_from_bytes");
}
ImageRecord NodeTree::image_info(const NativeImage&) {
  not_available("image_info");
}
std::uint8_t NodeTree::reserved_d() {
  return 2;
}
std::vector<std::uint8_t> NodeTree::encode_image(const NativeImage&, std::uint8_t, std::uint8_t) {
  not_available("encode_image");
}
std::vector<std::uint8_t> NodeTree::image_codes() {
  return {0, 4, 5, 4};
}
void NodeTree::release_image(std::uint64_t) {
  not_available("release_image");
}
void NodeTree::image_to_surface(const NativeImage&, DrawTarget&) {
  not_available("image_to_surface");
}
Status NodeTree::export_pdf(const DrawList&, Size, PdfOutput&) {
  not_available("export_pdf");
}
SupportLevel NodeTree::capability_fixed() {
  return 0;
}
std::vector<std::string> NodeTree::font_families() {
  not_available("font_families");
}
std::optional<TextMetrics> NodeTree::measure_text(std::string_view, const FontSpec&) {
  not_available("measure_text");
}
bool NodeTree::transitions_settled() {
  return true;
}
WindowOutcome NodeTree::open_window(const WindowSpec&, std::uint8_t) {
  not_available("open_window");
}
bool NodeTree::adopt_root_widget(NodeId, WidgetRef, double, double) {
  not_available("adopt_root_widget");
}
void NodeTree::close_window_root(NodeId) {
  not_available("close_window_root");
}
void NodeTree::set_window_root_size(NodeId, double, double) {
  not_available("set_window_root_size");
}
void NodeTree::set_window_default_size(NodeId, double, double) {
  not_available("set_window_default_size");
}
void NodeTree::add_root(NodeId, double, double) {
  not_available("add_root");
}
void NodeTree::remove_root(NodeId) {
  not_available("remove_root");
}
void NodeTree::close_window(NodeId) {
  not_available("close_window");
}
void NodeTree::quit() {
  not_available("quit");
}
void NodeTree::present_window(NodeId) {
  not_available("present_window");
}
void NodeTree::set_window_title(NodeId, std::string) {
  not_available("set_window_title");
}
void NodeTree::set_window_state(NodeId, WindowState) {
  not_available("set_window_state");
}
void NodeTree::set_app_menu(std::vector<MenuItem>) {}
Status NodeTree::start_status_item(const StatusItemSpec&) {
  not_available("start_status_item");
}
void NodeTree::set_app_progress(std::uint8_t, double) {
  not_available("set_app_progress");
}
void NodeTree::reserved_e() {}
void NodeTree::set_app_hold(bool) {
  not_available("set_app_hold");
}
std::optional<std::uintptr_t> NodeTree::native_handle(NodeId) {
  return std::nullopt;
}
std::vector<MonitorRecord> NodeTree::monitors() {
  not_available("monitors");
}
void NodeTree::reserved_f() {}
CaptureResult NodeTree::capture_dialog(NodeId) {
  not_available("capture_dialog");
}
SupportLevel NodeTree::capability(std::uint8_t) {
  not_available("capability");
}
void NodeTree::watch_edge_overshot(NodeId, std::uint64_t) {
  not_available("watch_edge_overshot");
}
void NodeTree::set_native_visible(NodeId, bool) {
  not_available("set_native_visible");
}
bool NodeTree::supports_lifecycle_phase(std::uint8_t) {
  not_available("supports_lifecycle_phase");
}
void NodeTree::present_alert(std::uint64_t, const DialogSpec&) {
  not_available("present_alert");
}
Status NodeTree::dismiss_dialog(std::uint64_t) {
  not_available("dismiss_dialog");
}
Status NodeTree::open_url(std::string) {
  not_available("open_url");
}
std::uint8_t NodeTree::reserved_g() {
  return 2;
}
std::uint64_t NodeTree::reserved_h() {
  return 0;
}
std::optional<std::uint64_t> NodeTree::reserved_i() {
  return std::nullopt;
}
void NodeTree::answer_unsupported(std::uint64_t, std::uint64_t, std::uint64_t,
                                  std::move_only_function<void(std::uint64_t)> done) {
  if (done) done(0);
}
void NodeTree::reserved_j() {}
void NodeTree::reserved_k() {}

// Context menus.

namespace {

// The node itself when it has a widget, else the first node with a widget below it, children in
// order and each child's subtree before the next child.
std::optional<NodeId> menu_target(NodeStore& nodes, NodeId id) {
  const Node* node = nodes.get(id);
  if (node == nullptr) return std::nullopt;
  if (node->widget) return id;
  for (NodeId child : node->children) {
    if (std::optional<NodeId> found = menu_target(nodes, child)) return found;
  }
  return std::nullopt;
}

void note_menu_families(NodeTree::State& s, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.element_id) s.note_family(*item.element_id);
    note_menu_families(s, item.children);
  }
}

}  // namespace

void NodeTree::context_menu(NodeId id, std::vector<MenuItem> items) {
  State& s = *s_;
  std::optional<NodeId> target = menu_target(s.nodes, id);
  if (!target) {
    log::warn(kTarget, "context_menu on a subtree with no native view — menu dropped");
    return;
  }
  note_menu_families(s, items);
  s.context_menus[id] = items;
  s.context_menus[*target] = items;
  WidgetRef widget = s.nodes.strict(*target).widget;
  s.renderer->attach_context_menu(widget, items);
}

void NodeTree::context_menu_fn(NodeId id, MenuProducer producer) {
  State& s = *s_;
  std::optional<NodeId> target = menu_target(s.nodes, id);
  if (!target) {
    log::warn(kTarget, "context_menu_fn on a subtree with no native view — menu dropped");
    return;
  }
  s.context_menus[id] = producer;
  s.context_menus[*target] = producer;
  WidgetRef widget = s.nodes.strict(*target).widget;
  s.renderer->attach_context_menu_fn(widget, producer);
}

std::optional<MenuProducer> NodeTree::context_menu_of(NodeId id) {
  State& s = *s_;
  NodeId current = id;
  // Bounded by the number of live nodes, so a corrupted parent chain cannot loop forever.
  for (std::size_t step = 0; step <= s.nodes.live(); ++step) {
    const Node* node = s.nodes.get(current);
    if (node == nullptr) return std::nullopt;
    if (auto it = s.context_menus.find(current); it != s.context_menus.end()) {
      if (const auto* producer = std::get_if<MenuProducer>(&it->second)) return *producer;
      auto copy = std::get<std::vector<MenuItem>>(it->second);
      return std::make_shared<const std::function<std::vector<MenuItem>()>>(
          [items = std::move(copy)] { return items; });
    }
    if (node->parent == current) return std::nullopt;
    current = node->parent;
  }
  return std::nullopt;
}

}  // namespace lumo::core
