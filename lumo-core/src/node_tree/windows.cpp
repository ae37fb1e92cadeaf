// Windows, the application, appearance, menus, toolbars, captures and images: the tree picks the
// target widget and keeps its roots list, the application shell does the native work.
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "layout/pass.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/app/window_spec.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/reactive_link.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

// The widget of a live node, or null.
WidgetRef widget_of(NodeTree::State& s, NodeId node) {
  Node* n = s.nodes.get(node);
  return n != nullptr ? n->widget : WidgetRef{};
}

void note_menu_families(NodeTree::State& s, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.element_id) s.note_family(*item.element_id);
    note_menu_families(s, item.children);
  }
}

// Marks a root for re-measure and the tree for layout.
void remeasure_root(NodeTree& tree, NodeId root) {
  if (tree.contains(root)) tree.invalidate_measure(root);
  tree.state().layout_dirty = true;
}

}  // namespace

void NodeTree::set_shell(std::unique_ptr<ShellServices> shell) {
  s_->shell = std::move(shell);
}
ShellServices* NodeTree::shell() {
  return s_->shell.get();
}

// Appearance.

bool NodeTree::is_dark() {
  return s_->shell && s_->shell->is_dark();
}
bool NodeTree::reduce_motion() {
  return s_->shell && s_->shell->reduce_motion();
}
void NodeTree::set_appearance(std::uint8_t appearance) {
  if (s_->shell) s_->shell->set_appearance(appearance);
}
void NodeTree::set_app_badge(std::optional<std::uint64_t> badge) {
  if (!s_->shell) return;
  const std::uint64_t count = badge.value_or(0);
  s_->shell->set_app_badge(count, count != 0);
}

// Menus and toolbars.

// With an application shell the shell does the native work; a bare tree (a renderer without an
// application around it) hands menus and toolbars to the renderer.
void NodeTree::set_menu_bar(std::vector<MenuItem> items) {
  note_menu_families(*s_, items);
  if (s_->shell) {
    s_->shell->set_menu_bar(std::move(items));
  } else {
    s_->renderer->install_menu_bar(items);
  }
}
void NodeTree::set_launcher_menu(std::vector<MenuItem> items) {
  if (s_->shell) s_->shell->set_launcher_menu(std::move(items));
}

std::size_t NodeTree::set_toolbar_items(NodeId window, std::vector<ToolbarBarChange>&& entries) {
  if (!s_->shell) {
    if (entries.empty()) return 0;
    return s_->renderer->apply_toolbar_changes(window.bits(), entries) ? entries.size() : 0;
  }
  WidgetRef widget = widget_of(*s_, window);
  if (!widget) return 0;
  return s_->shell->set_toolbar_items(widget, std::move(entries));
}
bool NodeTree::update_toolbar_item(NodeId node, const ToolbarItemUpdate& update) {
  if (!s_->shell) return s_->renderer->apply_toolbar_update(node.bits(), update);
  WidgetRef widget = widget_of(*s_, node);
  if (!widget) return false;
  s_->shell->update_toolbar_item(widget, update);
  return true;
}

// Desktop questions and native views.

bool NodeTree::toggle_pane(NodeId node) {
  WidgetRef widget = widget_of(*s_, node);
  return widget && s_->shell && s_->shell->toggle_pane(widget);
}
bool NodeTree::pop_native_navigation() {
  return false;
}
void NodeTree::watch_edge_overshot(NodeId node, std::uint64_t value) {
  WidgetRef widget = widget_of(*s_, node);
  if (widget && s_->shell) s_->shell->watch_edge_overshot(widget, value);
}
void NodeTree::set_native_visible(NodeId node, bool visible) {
  WidgetRef widget = widget_of(*s_, node);
  if (widget && s_->shell) s_->shell->set_visible(widget, visible);
}
std::vector<MonitorRecord> NodeTree::monitors() {
  return s_->shell ? s_->shell->monitors() : std::vector<MonitorRecord>{};
}
std::vector<std::string> NodeTree::font_families() {
  return s_->shell ? s_->shell->font_families() : std::vector<std::string>{};
}
std::optional<TextMetrics> NodeTree::measure_text(std::string_view text, const FontSpec& font) {
  if (!s_->shell) return std::nullopt;
  return s_->shell->measure_text(text, font);
}
bool NodeTree::transitions_settled() {
  return true;
}
std::uint64_t NodeTree::reserved_h() {
  return 0;
}

// Captures.

DeferredCapture NodeTree::capture_window(std::optional<NodeId> window, bool flag) {
  WidgetRef target;
  if (window && *window != s_->first_root()) {
    target = widget_of(*s_, *window);
    if (!target) return {DeferredCapture::Kind::Failed, "window is gone"};
  }
  if (!s_->shell) return {DeferredCapture::Kind::Failed, "no window"};
  return s_->shell->capture_window(target, flag);
}
CaptureResult NodeTree::capture_content() {
  if (!s_->shell) return std::unexpected(std::string("no window"));
  return s_->shell->capture_content();
}
std::optional<std::uintptr_t> NodeTree::root_window_handle() {
  (void)s_->first_root();
  return std::nullopt;
}
CaptureResult NodeTree::capture_window_root() {
  if (!s_->shell) return std::unexpected(std::string("no window root"));
  return s_->shell->capture_window_root();
}
CaptureResult NodeTree::capture_dialog(NodeId window) {
  if (window == s_->first_root()) return capture_content();
  WidgetRef target = widget_of(*s_, window);
  if (!target || !s_->shell) return std::unexpected(std::string("window is gone"));
  return s_->shell->capture_dialog(target);
}

// Images and PDF.

std::shared_ptr<NativeImage> NodeTree::image_from_bytes(std::vector<std::uint8_t> bytes) {
  if (!s_->shell) return nullptr;
  return s_->shell->image_from_bytes(std::move(bytes));
}
ImageRecord NodeTree::image_info(const NativeImage& image) {
  if (!s_->shell) return {};
  return s_->shell->image_info(image);
}
std::uint8_t NodeTree::reserved_d() {
  return 2;
}
std::vector<std::uint8_t> NodeTree::encode_image(const NativeImage& image, std::uint8_t format,
                                                 std::uint8_t quality) {
  if (!s_->shell) return {};
  return s_->shell->encode_image(image, format, quality);
}
std::vector<std::uint8_t> NodeTree::image_codes() {
  return {0, 4, 5, 4};
}
// Without a shell nothing can encode.
std::vector<std::uint8_t> NodeTree::encodable_image_formats() {
  if (!s_->shell) return {};
  return s_->shell->encodable_image_formats();
}
void NodeTree::release_image(std::uint64_t image_key) {
  if (s_->shell) s_->shell->release_image(image_key);
}
void NodeTree::image_to_surface(const NativeImage& image, DrawTarget& target) {
  if (s_->shell) s_->shell->image_to_surface(image, target);
}
Status NodeTree::export_pdf(const DrawList& commands, Size size, PdfOutput& output) {
  if (!s_->shell) return std::unexpected(std::string("no application"));
  return s_->shell->export_pdf(commands, size.width, size.height, output);
}

// Capabilities.

SupportLevel NodeTree::capability_fixed() {
  return SupportLevel::Native;
}

namespace {

constexpr Cap kPartial[] = {Cap::DateTimePicker,     Cap::PullRefresh, Cap::Pager,
                            Cap::PullRefreshGesture, Cap::NavReorder,  Cap::Cover,
                            Cap::AppBadgeCount,      Cap::AppProgress, Cap::ListSections};
constexpr Cap kMissing[] = {Cap::DragFilePromises, Cap::DragExternalMove, Cap::UndoBridge,
                            Cap::EditBridge,       Cap::ListDelete,       Cap::ListSwipeActions,
                            Cap::ListEditing,      Cap::TreeMove,         Cap::Lottie,
                            Cap::NativeSymbols,    Cap::NavTabsAdaptive,  Cap::NavRepresent,
                            Cap::NavHeader,        Cap::CoverSheet,       Cap::StatusBarHidden,
                            Cap::TextSelectable,   Cap::TextSpellCheck,   Cap::AppBadgeText,
                            Cap::AppBadgeDot,      Cap::ImageProperties,  Cap::ContentProtection,
                            Cap::WindowTabbing,    Cap::DockMenu,         Cap::WindowPosition,
                            Cap::WindowLevel,      Cap::WindowAppearance, Cap::RequestAttention,
                            Cap::WindowMaterial,   Cap::DockVisibility,   Cap::DynamicShortcuts};

// The fixed level of an id; none for the three decided at run time.
std::optional<SupportLevel> table_level(Cap id) {
  if (std::to_underlying(id) >= kCapCount) return SupportLevel::Unsupported;
  if (id == Cap::Announce || id == Cap::TransparentWindow || id == Cap::StatusItem) {
    return std::nullopt;
  }
  if (std::ranges::contains(kPartial, id)) return SupportLevel::Emulated;
  if (std::ranges::contains(kMissing, id)) return SupportLevel::Unsupported;
  return SupportLevel::Native;
}

}  // namespace

SupportLevel ShellServices::capability(Cap id) {
  const std::optional<SupportLevel> fixed = table_level(id);
  return fixed ? *fixed : runtime_capability(id);
}

// The back end answers for its own features; without one, nothing decided at run time is there.
SupportLevel NodeTree::capability(Cap id) {
  if (!s_->shell) return table_level(id).value_or(SupportLevel::Unsupported);
  return s_->shell->capability(id);
}

bool NodeTree::supports_lifecycle_phase(LifecyclePhase phase) {
  return phase != LifecyclePhase::WillEnterForeground &&
         phase != LifecyclePhase::DidEnterBackground &&
         phase != LifecyclePhase::DidReceiveMemoryWarning;
}

// Windows and roots.

WindowOutcome NodeTree::open_window(const WindowSpec& window, std::uint8_t presentation) {
  State& s = *s_;
  Node node;
  node.kind = s.intern("lumo.container");
  node.owner = reactive_link::root_owner();
  node.layout = std::make_shared<TopLeadingLayout>();
  node.size_boundary = true;
  NodeId id = s.nodes.insert(std::move(node));
  ShellServices::Presented presented;
  if (s.shell) presented = s.shell->present(window, id.bits(), presentation);
  switch (presented.outcome) {
    case 0: {
      Node& n = s.nodes.strict(id);
      n.widget = std::move(presented.content);
      s.roots.push_back({id, window.width, window.height});
      s.layout_dirty = true;
      return {0, id};
    }
    case 1: return {1, id};
    default: s.nodes.take(id); return {2, std::nullopt};
  }
}

bool NodeTree::adopt_root_widget(NodeId node, WidgetRef widget, double width, double height) {
  Node* n = s_->nodes.get(node);
  if (n == nullptr) return false;
  s_->set_widget(node, std::move(widget));
  n->measure_invalid = true;
  s_->roots.push_back({node, width, height});
  s_->layout_dirty = true;
  return true;
}

void NodeTree::close_window_root(NodeId node) {
  State& s = *s_;
  // The first root stays the main window's for the tree's whole life: other windows' roots never
  // move into its place.
  if (s.roots.size() >= 2 && node != s.first_root()) {
    std::erase_if(s.roots, [&](const RootEntry& e) { return e.node == node; });
  }
  remove(node);
  s.layout_dirty = true;
}

void NodeTree::set_window_root_size(NodeId root, double width, double height) {
  auto it = std::ranges::find(s_->roots, root, &RootEntry::node);
  if (it == s_->roots.end()) return;
  if (it->width == width && it->height == height) return;
  it->width = width;
  it->height = height;
  remeasure_root(*this, root);
}

void NodeTree::set_window_default_size(NodeId root, double width, double height) {
  if (WidgetRef widget = widget_of(*s_, root); widget && s_->shell) {
    s_->shell->set_default_size(widget, width, height);
  }
  set_window_root_size(root, width, height);
}

void NodeTree::add_root(NodeId node, double width, double height) {
  layout_pass::add_root(*this, node, width, height);
}
void NodeTree::remove_root(NodeId node) {
  layout_pass::remove_root(*this, node);
}

void NodeTree::close_window(NodeId root) {
  if (WidgetRef widget = widget_of(*s_, root); widget && s_->shell) s_->shell->close_window(widget);
}
void NodeTree::quit() {
  if (s_->shell) s_->shell->quit();
}
void NodeTree::present_window(NodeId root) {
  if (WidgetRef widget = widget_of(*s_, root); widget && s_->shell) {
    s_->shell->present_window(widget);
  }
}
void NodeTree::set_window_title(NodeId root, std::string title) {
  if (WidgetRef widget = widget_of(*s_, root); widget && s_->shell) {
    s_->shell->set_window_title(widget, title);
  }
}
void NodeTree::set_window_state(NodeId root, WindowState state) {
  if (WidgetRef widget = widget_of(*s_, root); widget && s_->shell) {
    s_->shell->set_window_state(widget, state);
  }
}
void NodeTree::apply_window_request(NodeId root, const WindowRequest& request) {
  if (WidgetRef widget = widget_of(*s_, root); widget && s_->shell) {
    s_->shell->apply_window_request(widget, request);
  }
}

// The application.

void NodeTree::set_app_menu(std::vector<MenuItem>) {}
Status NodeTree::start_status_item(const StatusItemSpec& item) {
  if (!s_->shell) return std::unexpected(std::string("no application"));
  return s_->shell->start_status_item(item);
}
void NodeTree::set_app_progress(std::uint8_t code, double fraction) {
  if (s_->shell) s_->shell->set_app_progress(code, fraction);
}
void NodeTree::reserved_e() {}
void NodeTree::set_app_hold(bool hold) {
  if (s_->shell) s_->shell->set_app_hold(hold);
}
std::optional<std::uintptr_t> NodeTree::native_handle(NodeId) {
  return std::nullopt;
}
void NodeTree::reserved_f() {}
void NodeTree::present_alert(std::uint64_t dialog_id, const DialogSpec& dialog) {
  if (s_->shell) s_->shell->present_alert(dialog_id, dialog);
}
Status NodeTree::dismiss_dialog(std::uint64_t dialog_id) {
  if (!s_->shell) return std::unexpected(std::string("no application"));
  return s_->shell->dismiss_dialog(dialog_id);
}
Status NodeTree::open_url(std::string url) {
  if (!s_->shell) return std::unexpected(std::string("no application"));
  return s_->shell->open_url(url);
}
std::uint8_t NodeTree::reserved_g() {
  return 2;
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
