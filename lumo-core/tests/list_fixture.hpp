/*
 * Lets a test drive the list and tree code without native widgets and see what reaches the
 * renderer and the cell host. The fixture resets the per-thread state, installs a node tree over
 * the recording renderer and then installs the cell host; its destructor resets that state again.
 * Operations arrive through apply_props and land in one record that the renderer writes and the
 * test reads and clears. Measuring answers from the same record, so a test steers row heights by
 * setting a field. The cell host separately maps each native cell to its mounted content.
 */
#pragma once
// A tree for list and tree tests whose renderer also keeps every list and tree operation, the
// width each cell was measured at, and a cell host that records what the drivers ask of it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/list/tree_driver.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/testing/recording_renderer.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core::list_test {

// Shared by the renderer and the test. The vectors grow until a test clears them, so a check on
// one action should clear them first.
struct Sent {
  std::vector<ListOp> list_ops;
  std::vector<TreeOp> tree_ops;
  // The driver from the latest ListViewSetup. Configuring a second list replaces it, and the same
  // holds for the tree driver below.
  std::shared_ptr<ListDriver> list_driver;
  std::shared_ptr<TreeDriver> tree_driver;
  std::vector<double> measured_widths;
  // Read at each measurement, so a change affects the next time a widget is measured and not
  // heights already stored.
  double row_height = 30;
};

// Wraps the recording renderer and forwards each call to it. Only apply_props and measure_widget
// add something of their own; the other overrides must stay plain forwards, so that the log sees
// the same traffic.
class CapturingRenderer final : public RendererServices {
 public:
  CapturingRenderer(std::shared_ptr<testing::RendererLog> log, std::shared_ptr<Sent> sent)
      : inner_(std::move(log)), sent_(std::move(sent)) {}
  WidgetRef create_widget(std::string_view kind, const Props& props, std::uint64_t node) override {
    return inner_.create_widget(kind, props, node);
  }
  void apply_props(const WidgetRef& widget, std::string_view kind, const Props& props,
                   const TransitionRef& transition) override {
    // The pointer form of any_cast yields null when the type differs, so the four tests can follow
    // one another and props of another type are simply forwarded.
    if (const auto* op = std::any_cast<ListOp>(&props)) sent_->list_ops.push_back(*op);
    if (const auto* op = std::any_cast<TreeOp>(&props)) sent_->tree_ops.push_back(*op);
    if (const auto* setup = std::any_cast<ListViewSetup>(&props))
      sent_->list_driver = setup->driver;
    if (const auto* setup = std::any_cast<TreeViewSetup>(&props))
      sent_->tree_driver = setup->driver;
    inner_.apply_props(widget, kind, props, transition);
  }
  void attach_child(const WidgetRef& p, const WidgetRef& c, std::size_t i) override {
    inner_.attach_child(p, c, i);
  }
  void detach_child(const WidgetRef& p, const WidgetRef& c) override { inner_.detach_child(p, c); }
  void remove_widget(const WidgetRef& w) override { inner_.remove_widget(w); }
  void renderer_unmount(std::string_view k, const WidgetRef& w) override {
    inner_.renderer_unmount(k, w);
  }
  Size measure_widget(const WidgetRef& w, std::string_view k, Proposal p) override {
    (void)inner_.measure_widget(w, k, p);
    // A proposal without a width is recorded as -1, which cannot be confused with a real width.
    sent_->measured_widths.push_back(p.width.value_or(-1));
    // The size does not come from the inner renderer, whose result is dropped. A proposal of 616
    // wide gives 616 by 30 with the default row height, and one without a width gives a width of
    // 0.
    return {p.width.value_or(0), sent_->row_height};
  }
  void place_widget(const WidgetRef& w, Rect r, const TransitionRef& t) override {
    inner_.place_widget(w, r, t);
  }
  void redraw(const WidgetRef& w, const DrawListRef& c, double a, double b) override {
    inner_.redraw(w, c, a, b);
  }
  void apply_accessibility(const WidgetRef& w, const AccessibilityRecord& r) override {
    inner_.apply_accessibility(w, r);
  }
  void install_gesture(const WidgetRef& w, std::uint64_t n, GestureKind k) override {
    inner_.install_gesture(w, n, k);
  }
  WidgetInspection inspect_widget(const WidgetRef& w) override { return inner_.inspect_widget(w); }
  std::optional<double> widget_baseline(const WidgetRef& w, std::string_view k, double width,
                                        double height) override {
    return inner_.widget_baseline(w, k, width, height);
  }
  void request_widget_size(const WidgetRef& w, double width, double height) override {
    inner_.request_widget_size(w, width, height);
  }
  void scroll_widget_to_rect(const WidgetRef& w, Rect r, bool animated) override {
    inner_.scroll_widget_to_rect(w, r, animated);
  }
  void animate_widget_opacity(const WidgetRef& w, const TransitionRef& t, double o) override {
    inner_.animate_widget_opacity(w, t, o);
  }
  void animate_widget_transform(const WidgetRef& w, const Transform& x, const TransitionRef& t,
                                double width, double height) override {
    inner_.animate_widget_transform(w, x, t, width, height);
  }
  std::unique_ptr<TickHandle> add_widget_tick_callback(
      const WidgetRef& w, std::move_only_function<void(double)> callback) override {
    return inner_.add_widget_tick_callback(w, std::move(callback));
  }
  WidgetRef set_label_selectable(const WidgetRef& w, bool flag) override {
    return inner_.set_label_selectable(w, flag);
  }
  WidgetRef set_entry_secure(const WidgetRef& w, const TextFieldOptions& o) override {
    return inner_.set_entry_secure(w, o);
  }
  void set_widget_cursor(const WidgetRef& w, const Cursor& c) override {
    inner_.set_widget_cursor(w, c);
  }
  void set_drag_region(const WidgetRef& w, bool flag) override { inner_.set_drag_region(w, flag); }
  std::optional<std::uint64_t> row_cell_key(const WidgetRef& cell) override {
    return inner_.row_cell_key(cell);
  }

 private:
  testing::RecordingRenderer inner_;
  std::shared_ptr<Sent> sent_;
};

// Keeps per native cell the content mounted into it, as the renderer's list host would.
class FakeCellHost final : public CellHost {
 public:
  struct Cell {
    bool header = false;
    RebindFn rebind;
    std::optional<double> height;
  };
  // Keyed by the address of the native widget, so two cells of the same kind stay apart. List and
  // tree cells share this map.
  std::map<const NativeWidget*, Cell> cells;
  std::vector<std::string> calls;

  std::optional<ListBinding> list_cell_binding(NodeId, const WidgetRef& cell,
                                               bool header) override {
    auto it = cells.find(cell.get());
    if (it == cells.end()) return std::nullopt;
    // Content mounted as a row cannot be rebound as a header, or the reverse. The entry is dropped
    // and nullopt returned, which tells the caller to build new content.
    if (it->second.header != header) {
      cells.erase(it);
      return std::nullopt;
    }
    return ListBinding{it->second.rebind};
  }
  void mount_list_cell(NodeId, const WidgetRef& cell, BuiltRow content, bool header) override {
    calls.push_back(header ? "mount header" : "mount row");
    // Replaces the whole entry, so a height recorded for the earlier content is forgotten too.
    cells[cell.get()] = Cell{header, content.rebind, std::nullopt};
  }
  double refresh_list_cell(NodeId, const WidgetRef& cell) override {
    calls.push_back("refresh");
    // Answers 44 until a height has been set. The subscript also creates an empty entry for a cell
    // that was not mounted before.
    return cells[cell.get()].height.value_or(44);
  }
  void mark_list_cell(NodeId, const WidgetRef&, double height) override {
    calls.push_back(lumo::format("mark {}", height));
  }
  void set_list_cell_height(NodeId, const WidgetRef& cell, double height) override {
    cells[cell.get()].height = height;
  }
  std::optional<double> list_cell_height(NodeId, const WidgetRef& cell) override {
    auto it = cells.find(cell.get());
    // An unknown cell and a mounted cell without a height both answer nullopt.
    return it != cells.end() ? it->second.height : std::nullopt;
  }
  // The entry stays in the map, so the cell can still be rebound later; release_list_cell is what
  // erases it.
  void list_cell_unbound(NodeId, const WidgetRef&) override { calls.push_back("unbound"); }
  void release_list_cell(NodeId, const WidgetRef& cell) override {
    // The log's fake widget supplies a readable name, because the map key is just an address.
    calls.push_back(lumo::format("release {}", testing::RendererLog::fake(cell)->name()));
    cells.erase(cell.get());
  }
  std::optional<RebindFn> tree_cell_binding(NodeId, const WidgetRef& cell) override {
    auto it = cells.find(cell.get());
    if (it == cells.end()) return std::nullopt;
    return it->second.rebind;
  }
  void mount_tree_cell(NodeId, const WidgetRef& cell, BuiltRow content) override {
    calls.push_back("mount item");
    cells[cell.get()] = Cell{false, content.rebind, std::nullopt};
  }
  void refresh_tree_cell(NodeId, const WidgetRef&) override { calls.push_back("refresh"); }
  void set_tree_cell_height(NodeId, const WidgetRef& cell, double height) override {
    cells[cell.get()].height = height;
  }
  // The width is ignored; a later tree_cell_height answers with this height.
  void set_tree_cell_extent(NodeId, const WidgetRef& cell, double, double height) override {
    cells[cell.get()].height = height;
  }
  std::optional<double> tree_cell_height(NodeId, const WidgetRef& cell) override {
    // Tree cells live in the same map and the lookup does not use the node, so a null id is
    // enough.
    return list_cell_height(NodeId::null(), cell);
  }
  void request_tree_cell_layout(NodeId, const WidgetRef&) override {
    calls.push_back("layout request");
  }
};

class ListFixture {
 public:
  explicit ListFixture(double width = 800, double height = 600)
      : log(std::make_shared<testing::RendererLog>()),
        sent(std::make_shared<Sent>()),
        host(std::make_shared<FakeCellHost>()) {
    // The resets come before anything is built, so a tree, list or owner left on this thread by an
    // earlier test cannot mix with the new ones.
    reset_thread_state();
    list::reset_thread_lists();
    reactive::Runtime::reset();
    auto tree_ptr = std::make_unique<NodeTree>(std::make_unique<CapturingRenderer>(log, sent),
                                               log->make_widget("root"), width, height);
    // The plain pointer has to be taken before the unique_ptr is moved into install_tree, which
    // leaves tree_ptr empty.
    tree = tree_ptr.get();
    root = tree->first_root();
    install_tree(std::move(tree_ptr));
    scope = reactive::Owner::create();
    // Makes `scope` the current owner for the reactive objects that the test body creates.
    reactive::Runtime::set_current_owner(scope);
    list::install_cell_host(host);
  }
  ~ListFixture() {
    reactive::Runtime::reset();
    reactive::Owner::dispose(scope);
    list::reset_thread_lists();
    reset_thread_state();
  }
  // A copy would share the installed tree and the scope, and both destructors would tear them
  // down.
  ListFixture(const ListFixture&) = delete;
  ListFixture& operator=(const ListFixture&) = delete;

  // A node of `kind` with a widget, appended to the root.
  NodeId add(std::string_view kind) {
    NodeId node =
        tree::create_node(kind, {}, std::make_shared<PassiveLayout>(), LayoutHints{}, false);
    tree::append_child(root, node);
    return node;
  }
  // Each call makes a new widget that is not attached to a node. Keep the returned reference to
  // address the same cell twice.
  WidgetRef cell_widget(std::string kind = "cell") { return log->make_widget(std::move(kind)); }

  std::shared_ptr<testing::RendererLog> log;
  std::shared_ptr<Sent> sent;
  std::shared_ptr<FakeCellHost> host;
  // Does not own the tree; ownership went to install_tree in the constructor.
  NodeTree* tree = nullptr;
  NodeId root;
  OwnerKey scope;
};

}  // namespace lumo::core::list_test
