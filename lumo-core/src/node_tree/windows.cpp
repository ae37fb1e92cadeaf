// Windows, the application, appearance, menus, toolbars, captures and images: the tree picks the
// target widget and keeps its roots list, the application shell does the native work.
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "layout/pass.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/app/window_description.hpp"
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

// Walks submenus to any depth; an item without an id is skipped, but its children are still
// visited.
void note_menu_families(NodeTree::State& s, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.element_id) s.note_family(*item.element_id);
    note_menu_families(s, item.children);
  }
}

// Marks a root for re-measure and the tree for layout.
void remeasure_root(NodeTree& tree, NodeId root) {
  // The first root's entry can outlive its node after close_window_root, so the node is checked
  // first; layout is requested either way.
  if (tree.contains(root)) tree.invalidate_measure(root);
  tree.state().layout_dirty = true;
}

}  // namespace

void NodeTree::set_shell(std::unique_ptr<ShellServices> shell) {
  // Replaces and destroys any earlier shell, so a reference obtained from shell() must not be kept
  // across this call. A null pointer turns the tree back into one without an application.
  s_->shell = std::move(shell);
}
ShellServices& NodeTree::shell() {
  // Callers always get a usable object, with `no_application` standing in when no shell is set.
  // Methods that take another path without an application test `s_->shell` directly.
  return s_->shell ? *s_->shell : s_->no_application;
}

// Menus and toolbars.

// With an application shell the shell does the native work; a bare tree (a renderer without an
// application around it) hands menus and toolbars to the renderer.
void NodeTree::set_menu_bar(std::vector<MenuItem> items) {
  // Must come first, since the shell branch moves the items away.
  note_menu_families(*s_, items);
  if (s_->shell) {
    s_->shell->set_menu_bar(std::move(items));
  } else {
    s_->renderer->install_menu_bar(items);
  }
}

std::size_t NodeTree::set_toolbar_items(NodeId window, std::vector<ToolbarBarChange>&& entries) {
  if (!s_->shell) {
    if (entries.empty()) return 0;
    // The renderer answers yes or no for the whole batch, which becomes a count: 3 accepted
    // entries return 3, a refused batch returns 0.
    return s_->renderer->apply_toolbar_changes(window.bits(), entries) ? entries.size() : 0;
  }
  // The shell addresses a window by its widget, unlike the renderer, which gets the id bits. A
  // window without a widget therefore applies nothing.
  WidgetRef widget = widget_of(*s_, window);
  if (!widget) return 0;
  return s_->shell->set_toolbar_items(widget, std::move(entries));
}
bool NodeTree::update_toolbar_item(NodeId node, const ToolbarItemUpdate& update) {
  if (!s_->shell) return s_->renderer->apply_toolbar_update(node.bits(), update);
  WidgetRef widget = widget_of(*s_, node);
  if (!widget) return false;
  s_->shell->update_toolbar_item(widget, update);
  // With a shell, true means that the node had a widget to pass on, not that the shell reported a
  // change.
  return true;
}

// Desktop questions and native views.

bool NodeTree::toggle_pane(NodeId node) {
  WidgetRef widget = widget_of(*s_, node);
  // Without a widget the shell is not asked and the answer is false.
  return widget && shell().toggle_pane(widget);
}
bool NodeTree::pop_native_navigation() {
  return false;
}
void NodeTree::watch_edge_overshot(NodeId node, std::uint64_t value) {
  WidgetRef widget = widget_of(*s_, node);
  if (widget) shell().watch_edge_overshot(widget, value);
}
void NodeTree::set_native_visible(NodeId node, bool visible) {
  WidgetRef widget = widget_of(*s_, node);
  if (widget) shell().set_visible(widget, visible);
}
bool NodeTree::transitions_settled() {
  return true;
}
std::uint64_t NodeTree::reserved_h() {
  return 0;
}

// Captures.

DeferredCapture NodeTree::capture_window(std::optional<NodeId> window, bool flag) {
  // An empty target stands for the main window, used when no window is named or the first root is.
  WidgetRef target;
  if (window && *window != s_->first_root()) {
    target = widget_of(*s_, *window);
    // A named window that has no widget must fail here; going on with an empty target would ask
    // for the main window instead.
    if (!target) return {DeferredCapture::Kind::Failed, "window is gone"};
  }
  return shell().capture_window(target, flag);
}
std::optional<std::uintptr_t> NodeTree::root_window_handle() {
  (void)s_->first_root();
  return std::nullopt;
}
CaptureResult NodeTree::capture_dialog(NodeId window) {
  // The main window is captured through its content and needs no widget lookup; other windows are
  // captured through their own widget.
  if (window == s_->first_root()) return shell().capture_content();
  WidgetRef target = widget_of(*s_, window);
  if (!target) return std::unexpected(std::string("window is gone"));
  return shell().capture_dialog(target);
}

// Images and PDF.

std::uint8_t NodeTree::reserved_d() {
  return 2;
}
std::vector<ImageFormat> NodeTree::image_codes() {
  return {ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Tiff, ImageFormat::Bmp};
}

// Capabilities.

SupportLevel NodeTree::capability_fixed() {
  return SupportLevel::Native;
}

namespace {

// These are reported as Emulated and the next table as Unsupported. An id in neither table counts
// as Native, so a new capability that is not really native has to be added to one of them.
constexpr Cap kPartial[] = {Cap::DateTimePicker,     Cap::PullRefresh, Cap::Pager,
                            Cap::PullRefreshGesture, Cap::NavReorder,  Cap::Cover,
                            Cap::AppBadgeCount,      Cap::AppProgress, Cap::ListSections};
constexpr Cap kMissing[] = {
    Cap::DragFilePromises, Cap::DragExternalMove, Cap::UndoBridge,        Cap::EditBridge,
    Cap::ListDelete,       Cap::ListSwipeActions, Cap::ListEditing,       Cap::TreeMove,
    Cap::Lottie,           Cap::NativeSymbols,    Cap::NavHeader,         Cap::CoverSheet,
    Cap::StatusBarHidden,  Cap::TextSelectable,   Cap::TextSpellCheck,    Cap::AppBadgeText,
    Cap::AppBadgeDot,      Cap::ImageProperties,  Cap::ContentProtection, Cap::WindowTabbing,
    Cap::DockMenu,         Cap::WindowPosition,   Cap::WindowLevel,       Cap::WindowAppearance,
    Cap::RequestAttention, Cap::WindowMaterial,   Cap::DockVisibility,    Cap::DynamicShortcuts};

// The fixed level of an id; none for the three decided at run time.
std::optional<SupportLevel> table_level(Cap id) {
  // Guards against ids outside the enumeration, which would match no table and so fall through to
  // Native. The first value refused is kCapCount itself.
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
  // The running shell is asked only when the table leaves the level open.
  return fixed ? *fixed : runtime_capability(id);
}

bool NodeTree::supports_lifecycle_phase(LifecyclePhase phase) {
  // Lists the exceptions, so a newly added phase counts as supported until it is excluded here.
  return phase != LifecyclePhase::WillEnterForeground &&
         phase != LifecyclePhase::DidEnterBackground &&
         phase != LifecyclePhase::DidReceiveMemoryWarning;
}

// Windows and roots.

WindowOutcome NodeTree::open_window(const WindowSpec& window, WindowPresentation presentation) {
  State& s = *s_;
  Node node;
  node.kind = s.intern("lumo.container");
  node.owner = reactive_link::root_owner();
  node.layout = std::make_shared<TopLeadingLayout>();
  node.size_boundary = true;
  // The node goes into the store before the window is shown, because the shell is given its id.
  NodeId id = s.nodes.insert(std::move(node));
  ShellServices::Presented presented = shell().present(window, id.bits(), presentation);
  switch (presented.outcome) {
    case OpenOutcome::Opened: {
      // The local node was moved into the store, so the stored one is fetched to receive the
      // content widget. The root entry starts at the size asked for in the window spec.
      Node& n = s.nodes.strict(id);
      n.widget = std::move(presented.content);
      s.roots.push_back({id, window.width, window.height});
      s.layout_dirty = true;
      return {OpenOutcome::Opened, id};
    }
    // The node stays in the store but gets neither a widget nor a root entry here;
    // adopt_root_widget is the call that gives an existing node both.
    case OpenOutcome::Hosted: return {OpenOutcome::Hosted, id};
    // Takes the node out again, so a failed open leaves nothing behind in the store.
    default: s.nodes.take(id); return {OpenOutcome::NoApplication, std::nullopt};
  }
}

bool NodeTree::adopt_root_widget(NodeId node, WidgetRef widget, double width, double height) {
  Node* n = s_->nodes.get(node);
  if (n == nullptr) return false;
  s_->set_widget(node, std::move(widget));
  // The node's earlier measurement was made without this widget, so it is marked stale.
  n->measure_invalid = true;
  // A parent is told which child changed and has its change count raised, since the node may
  // already sit inside another tree.
  if (Node* parent = s_->nodes.get(n->parent)) {
    ++parent->child_changes;
    parent->changed_child = node;
  }
  s_->roots.push_back({node, width, height});
  s_->layout_dirty = true;
  return true;
}

void NodeTree::close_window_root(NodeId node) {
  State& s = *s_;
  // The first root stays the main window's for the tree's whole life: other windows' roots never
  // move into its place.
  if (s.roots.size() >= 2 && node != s.first_root()) {
    // With roots A, B and C, closing B leaves A and C. Closing A keeps all three entries, and only
    // A's node is removed below. A sole root keeps its entry in the same way.
    std::erase_if(s.roots, [&](const RootEntry& e) { return e.node == node; });
  }
  remove(node);
  s.layout_dirty = true;
}

void NodeTree::set_window_root_size(NodeId root, double width, double height) {
  auto it = std::ranges::find(s_->roots, root, &RootEntry::node);
  if (it == s_->roots.end()) return;
  // An unchanged size returns early, so repeated reports of the same size do not trigger another
  // layout. The comparison is exact.
  if (it->width == width && it->height == height) return;
  it->width = width;
  it->height = height;
  remeasure_root(*this, root);
}

void NodeTree::set_window_default_size(NodeId root, double width, double height) {
  // The shell is told only if the window has a widget; the size in the roots list is updated
  // regardless.
  if (WidgetRef widget = widget_of(*s_, root)) {
    shell().set_default_size(widget, width, height);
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
  // Only asks the shell to close the native window. The node and its root entry are dropped by
  // close_window_root.
  if (WidgetRef widget = widget_of(*s_, root)) shell().close_window(widget);
}
void NodeTree::present_window(NodeId root) {
  if (WidgetRef widget = widget_of(*s_, root)) {
    shell().present_window(widget);
  }
}
void NodeTree::set_window_title(NodeId root, std::string title) {
  if (WidgetRef widget = widget_of(*s_, root)) {
    shell().set_window_title(widget, title);
  }
}
void NodeTree::set_window_state(NodeId root, WindowState state) {
  if (WidgetRef widget = widget_of(*s_, root)) {
    shell().set_window_state(widget, state);
  }
}
void NodeTree::apply_window_request(NodeId root, const WindowRequest& request) {
  if (WidgetRef widget = widget_of(*s_, root)) {
    shell().apply_window_request(widget, request);
  }
}

// The application.

void NodeTree::set_app_menu(std::vector<MenuItem>) {}
void NodeTree::reserved_e() {}
std::optional<std::uintptr_t> NodeTree::native_handle(NodeId) {
  return std::nullopt;
}
void NodeTree::reserved_f() {}
std::uint8_t NodeTree::reserved_g() {
  return 2;
}
std::optional<std::uint64_t> NodeTree::reserved_i() {
  return std::nullopt;
}
void NodeTree::answer_unsupported(std::uint64_t, std::uint64_t, std::uint64_t,
                                  std::move_only_function<void(std::uint64_t)> done) {
  // The callback is answered with 0 before this returns, so a caller waiting for a reply is not
  // left hanging. An empty callback is accepted.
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
  // Stopping at the first widget gives the outermost one on its branch: for a container without a
  // widget whose first child is a row with one, the row is chosen, not the labels inside it.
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
  // Noted only once a target is known, so a dropped menu adds no families.
  note_menu_families(s, items);
  // Stored under both nodes, so context_menu_of finds it from the node that was asked for as well
  // as from the one showing it. If container 4 has no widget and label 5 does, both 4 and 5 get an
  // entry. Earlier menus on either are replaced.
  s.context_menus[id] = items;
  s.context_menus[*target] = items;
  // The strict lookup relies on menu_target having just found this node alive and with a widget.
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
  // Uses the same two entries as context_menu, so the later of the two calls wins. No id families
  // are noted, because the items do not exist until the producer runs.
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
    // The nearest menu wins: a node's own entry hides those of its ancestors.
    if (auto it = s.context_menus.find(current); it != s.context_menus.end()) {
      if (const auto* producer = std::get_if<MenuProducer>(&it->second)) return *producer;
      // A fixed list is wrapped in a producer so that callers handle a single form. The closure
      // owns its copy and stays valid after the stored menu is replaced, though it keeps returning
      // the old items.
      auto copy = std::get<std::vector<MenuItem>>(it->second);
      return std::make_shared<const std::function<std::vector<MenuItem>()>>(
          [items = std::move(copy)] { return items; });
    }
    // A root that is its own parent ends the search here, without using up the loop bound.
    if (node->parent == current) return std::nullopt;
    current = node->parent;
  }
  return std::nullopt;
}

}  // namespace lumo::core
