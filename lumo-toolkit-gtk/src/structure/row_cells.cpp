// Row cells: mounting driver-built row content into the LumoCell row hosts of lists and trees.
//
// A row host's content lives under a cell node of the element tree (kind "lumo.list_cell"), made
// by the tree for the host's widget and recorded in the list's or tree's row table under a key the
// host carries (a number drawn once per host, so that a freed host's key is never reused). The
// content's widgets become children of the row host; the tree places them when the row is laid
// out at the host's width, and the host asks for the row's laid-out height.
#include "structure/row_cells.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "lumo/base/panic.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/reactive_link.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo_cell.hpp"

namespace lumo::gtk::structure {
namespace {

constexpr const char* kRowKey = "lumo-row-key";

// The key a row host carries, drawn on first use.
std::uint64_t key_for(GtkWidget* cell) {
  if (auto key = row_cell_key(cell)) return *key;
  thread_local std::uint64_t next = 0;
  const std::uint64_t key = ++next;
  auto* boxed = new std::uint64_t(key);
  g_object_set_data_full(G_OBJECT(cell), kRowKey, boxed,
                         [](gpointer p) { delete static_cast<std::uint64_t*>(p); });
  return key;
}

// What a row host shows: the content's rebind callback and the kind of row (its cell node is the
// element tree's, recorded under the host's key).
struct Mounted {
  core::NodeId owner;  // the list or tree node
  bool tree = false;
  bool header = false;
  core::RebindFn rebind;
  core::OwnerKey content_owner;
};

// Per thread: row host -> what it shows. Hosts are held weakly; a host's entry goes with its
// release.
std::unordered_map<GtkWidget*, Mounted>& mounted() {
  thread_local std::unordered_map<GtkWidget*, Mounted> table;
  return table;
}

// The entry of a row host, when it shows content (a host whose key is gone is not the one the
// entry was made for).
Mounted* entry_of(GtkWidget* cell) {
  auto it = mounted().find(cell);
  if (it == mounted().end()) return nullptr;
  if (!row_cell_key(cell)) {
    mounted().erase(it);
    return nullptr;
  }
  return &it->second;
}

// Drops a row host's content and its cell node: the row leaves the list's or tree's row table,
// which disposes its owner and removes its cell node. A tree row goes once no tree call runs.
void release(GtkWidget* cell) {
  Mounted* entry = entry_of(cell);
  if (entry == nullptr) return;
  Mounted m = std::move(*entry);
  mounted().erase(cell);
  const std::uint64_t key = *row_cell_key(cell);
  if (!m.tree) {
    (void)core::tree::try_remove_list_row(m.owner, key);
    return;
  }
  core::run_or_defer([m, key] {
    if (core::tree::try_remove_tree_row(m.owner, key)) return;
    // No tree to ask: the content goes on its own.
    core::reactive_link::dispose_owner(m.content_owner);
  });
}

// Hands built content to the element tree, which mounts it under a new cell node for the row
// host (found by the host's key) and records the row; false, with nothing done, when the view's
// node has no list or tree state to record it in.
bool mount(core::NodeId owner, const core::WidgetRef& cell_ref, const core::BuiltRow& built,
           bool tree, bool header) {
  if (gtk_widget_of(cell_ref) == nullptr) return false;
  const bool has_state =
      tree ? core::tree::tree_state(owner) != nullptr : core::tree::list_state(owner) != nullptr;
  if (!has_state) return false;
  const auto holder = std::static_pointer_cast<core::NodeId>(built.content);
  const core::NodeId content = holder ? *holder : core::NodeId::null();
  core::RowPayload payload{.owner = built.owner, .content = built.content};
  if (tree) {
    core::tree::mount_tree_cell(owner, cell_ref, content, std::move(payload));
  } else {
    core::tree::mount_list_cell(owner, cell_ref, content, std::move(payload), header);
  }
  core::run_pending_flush();
  return true;
}

// A row host that is finalized while it still shows content (its view tore it down after the
// list's or tree's own records were gone, so nobody released it) is released then, so that its
// entry does not outlive it, holding the row's content and its piece's state.
void release_when_finalized(GtkWidget* cell) {
  constexpr const char* kWatched = "lumo-row-release-watch";
  if (g_object_get_data(G_OBJECT(cell), kWatched) != nullptr) return;
  g_object_set_data(G_OBJECT(cell), kWatched, GINT_TO_POINTER(1));
  g_object_weak_ref(
      G_OBJECT(cell),
      [](gpointer, GObject* gone) {
        // Weak notifications run while the object's data is still set, so its key can be read.
        lumo::ffi_guard([&] { release(GTK_WIDGET(gone)); });
        mounted().erase(GTK_WIDGET(gone));
      },
      nullptr);
}

void queue_resize_later(GtkWidget* cell) {
  post_idle_job([ref = std::make_unique<WeakRef<GtkWidget>>(cell)] {
    if (const auto w = ref->get()) gtk_widget_queue_resize(w.get());
  });
}

// Mounts a row's built content into its cell (releasing what the cell showed) and records it;
// content that cannot be mounted is disposed.
void mount_row(core::NodeId owner, const core::WidgetRef& cell, core::BuiltRow content, bool tree,
               bool header) {
  GtkWidget* w = gtk_widget_of(cell);
  release(w);
  if (!mount(owner, cell, content, tree, header)) {
    core::reactive_link::dispose_owner(content.owner);
    return;
  }
  release_when_finalized(w);
  mounted().insert_or_assign(w, Mounted{.owner = owner,
                                        .tree = tree,
                                        .header = header,
                                        .rebind = content.rebind,
                                        .content_owner = content.owner});
}

class RowCells final : public core::CellHost {
 public:
  std::optional<ListBinding> list_cell_binding(core::NodeId list, const core::WidgetRef& cell,
                                               bool header) override {
    GtkWidget* w = gtk_widget_of(cell);
    Mounted* m = entry_of(w);
    if (m == nullptr) return std::nullopt;
    if (m->header != header || m->owner != list) {
      release(w);
      return std::nullopt;
    }
    core::RebindFn rebind = m->rebind;
    // Bound again: the row's element ids come back.
    (void)core::tree::try_create_list_cell(list, *row_cell_key(w), cell, false);
    return ListBinding{std::move(rebind)};
  }

  void mount_list_cell(core::NodeId list, const core::WidgetRef& cell, core::BuiltRow content,
                       bool header) override {
    mount_row(list, cell, std::move(content), false, header);
  }

  double refresh_list_cell(core::NodeId list, const core::WidgetRef& cell) override {
    GtkWidget* w = gtk_widget_of(cell);
    std::optional<std::uint64_t> key = row_cell_key(w);
    if (!key || entry_of(w) == nullptr) return 0;
    (void)core::tree::try_remeasure_list_row(list, *key);
    gtk_widget_queue_resize(w);
    return core::tree::try_list_row_height(list, *key).value_or(0);
  }

  void mark_list_cell(core::NodeId, const core::WidgetRef&, double) override {}

  void set_list_cell_height(core::NodeId list, const core::WidgetRef& cell, double) override {
    (void)refresh_list_cell(list, cell);
  }

  std::optional<double> list_cell_height(core::NodeId list, const core::WidgetRef& cell) override {
    std::optional<std::uint64_t> key = row_cell_key(gtk_widget_of(cell));
    return key ? core::tree::try_list_row_height(list, *key) : std::nullopt;
  }

  void list_cell_unbound(core::NodeId list, const core::WidgetRef& cell) override {
    GtkWidget* w = gtk_widget_of(cell);
    if (entry_of(w) == nullptr) return;
    (void)core::tree::try_unbind_list_row(list, *row_cell_key(w));
  }

  void release_list_cell(core::NodeId, const core::WidgetRef& cell) override {
    release(gtk_widget_of(cell));
  }

  std::optional<core::RebindFn> tree_cell_binding(core::NodeId tree,
                                                  const core::WidgetRef& cell) override {
    GtkWidget* w = gtk_widget_of(cell);
    Mounted* m = entry_of(w);
    if (m == nullptr) return std::nullopt;
    if (m->owner != tree) {
      release(w);
      return std::nullopt;
    }
    core::RebindFn rebind = m->rebind;
    (void)core::tree::try_create_tree_cell(tree, *row_cell_key(w), cell);
    return rebind;
  }

  void mount_tree_cell(core::NodeId tree, const core::WidgetRef& cell,
                       core::BuiltRow content) override {
    mount_row(tree, cell, std::move(content), true, false);
  }

  void refresh_tree_cell(core::NodeId tree, const core::WidgetRef& cell) override {
    GtkWidget* w = gtk_widget_of(cell);
    std::optional<std::uint64_t> key = row_cell_key(w);
    if (!key || entry_of(w) == nullptr) return;
    (void)core::tree::try_remeasure_tree_row(tree, *key);
    gtk_widget_queue_resize(w);
  }

  void set_tree_cell_height(core::NodeId tree, const core::WidgetRef& cell, double) override {
    refresh_tree_cell(tree, cell);
  }

  void set_tree_cell_extent(core::NodeId tree, const core::WidgetRef& cell, double width,
                            double height) override {
    if (std::optional<std::uint64_t> key = row_cell_key(gtk_widget_of(cell))) {
      (void)core::tree::try_set_tree_row_size(tree, *key, width, height);
    }
  }

  std::optional<double> tree_cell_height(core::NodeId tree, const core::WidgetRef& cell) override {
    std::optional<std::uint64_t> key = row_cell_key(gtk_widget_of(cell));
    return key ? core::tree::try_tree_row_height(tree, *key) : std::nullopt;
  }

  void request_tree_cell_layout(core::NodeId tree, const core::WidgetRef& cell) override {
    refresh_tree_cell(tree, cell);
  }
};

}  // namespace

std::shared_ptr<core::CellHost> make_row_cells() {
  return std::make_shared<RowCells>();
}

std::uint64_t claim_row_cell_key(GtkWidget* cell) {
  return key_for(cell);
}

std::optional<std::uint64_t> row_cell_key(GtkWidget* cell) {
  if (cell == nullptr) return std::nullopt;
  auto* key = static_cast<std::uint64_t*>(g_object_get_data(G_OBJECT(cell), kRowKey));
  return key != nullptr ? std::optional(*key) : std::nullopt;
}

void follow_row_layout(GtkWidget* cell, core::NodeId owner, bool tree, double estimate) {
  auto width = std::make_shared<const CellWidthCallback>([owner, tree](GtkWidget* c, double w) {
    std::optional<std::uint64_t> key = row_cell_key(c);
    if (!key || entry_of(c) == nullptr) return;
    const bool done = tree ? core::tree::try_set_tree_row_width(owner, *key, w)
                           : core::tree::try_set_list_row_width(owner, *key, w);
    if (!done) return;
    const std::optional<double> height = tree ? core::tree::try_tree_row_height(owner, *key)
                                              : core::tree::try_list_row_height(owner, *key);
    // The row's height at this width differs from what the view allocated: measure again.
    if (height && std::abs(std::ceil(*height) - gtk_widget_get_height(c)) >= 1) {
      queue_resize_later(c);
    }
  });
  auto measure = std::make_shared<const CellMeasureCallback>([owner, tree, estimate](GtkWidget* c) {
    std::optional<std::uint64_t> key = row_cell_key(c);
    if (!key || entry_of(c) == nullptr) {
      // Widgets put into the host by other means ask for their natural height.
      double height = 0;
      bool any = false;
      for (GtkWidget* child = gtk_widget_get_first_child(c); child != nullptr;
           child = gtk_widget_get_next_sibling(child)) {
        if (!gtk_widget_should_layout(child)) continue;
        any = true;
        int natural = 0;
        const int width = gtk_widget_get_width(c);
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width > 0 ? width : -1, nullptr,
                           &natural, nullptr, nullptr);
        height = std::max(height, static_cast<double>(natural));
      }
      return any ? height : estimate;
    }
    return (tree ? core::tree::try_tree_row_height(owner, *key)
                 : core::tree::try_list_row_height(owner, *key))
        .value_or(estimate);
  });
  lumo_cell_set_layout_callbacks(cell, std::move(width), std::move(measure));
}

void release_tree_cell(core::NodeId, GtkWidget* cell) {
  release(cell);
}

}  // namespace lumo::gtk::structure
