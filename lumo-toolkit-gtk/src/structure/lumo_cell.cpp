/*
 * Implements a GTK container that gives each child either a stored frame or its whole area. The
 * public functions change the parent links and the frame table, and GTK later calls the measure
 * and allocate handlers, which read that table. An allocation ends by telling the size callback
 * the new size. Frames are keyed by child pointer, so the functions that take children out drop
 * the frames as well. The functions that change a cell ignore a widget that is not one.
 */
#include "structure/lumo_cell.hpp"

#include <algorithm>
#include <unordered_map>

#include "lumo/base/panic.hpp"

namespace lumo::gtk::structure {
namespace {

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
};

// Per cell: the frames of placed children and the size callback. Held by pointer so that the
// GObject instance struct stays plain C.
struct CellData {
  // Children not listed here fill the cell. The keys are borrowed; the parent link is what keeps a
  // child alive.
  std::unordered_map<GtkWidget*, Frame> frames;
  std::shared_ptr<const CellSizeCallback> size_callback;
};

}  // namespace

// GObject allocates this struct without running C++ constructors, so `data` is made in init and
// deleted in finalize. The parent instance must stay first for the casts to work.
struct LumoCell {
  GtkWidget parent_instance;
  CellData* data;
};
struct LumoCellClass {
  GtkWidgetClass parent_class;
};

G_DEFINE_FINAL_TYPE(LumoCell, lumo_cell, GTK_TYPE_WIDGET)

namespace {

// Does not check the type: callers outside the class handlers test is_lumo_cell first.
CellData& data_of(GtkWidget* cell) {
  return *reinterpret_cast<LumoCell*>(cell)->data;
}

// Children overlap, so the largest extent counts and not the sum. Frames raise only the natural
// size, so a cell can be made smaller than its frames: a frame at x 10, 100 wide, beside a filling
// child of minimum 40 and natural 80 gives minimum 40 and natural 110.
void cell_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum,
                  int* natural, int* min_baseline, int* nat_baseline) {
  CellData& data = data_of(widget);
  int min = 0, nat = 0;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (!gtk_widget_should_layout(child)) continue;
    if (auto it = data.frames.find(child); it != data.frames.end()) {
      const Frame& f = it->second;
      const int extent = orientation == GTK_ORIENTATION_HORIZONTAL ? f.x + f.width : f.y + f.height;
      nat = std::max(nat, extent);
      continue;
    }
    int child_min = 0, child_nat = 0;
    gtk_widget_measure(child, orientation, for_size, &child_min, &child_nat, nullptr, nullptr);
    min = std::max(min, child_min);
    nat = std::max(nat, child_nat);
  }
  *minimum = min;
  *natural = std::max(min, nat);
  *min_baseline = -1;
  *nat_baseline = -1;
}

void cell_size_allocate(GtkWidget* widget, int width, int height, int) {
  CellData& data = data_of(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (!gtk_widget_should_layout(child)) continue;
    if (auto it = data.frames.find(child); it != data.frames.end()) {
      const Frame& f = it->second;
      int min_w = 0, min_h = 0;
      // GTK wants a child measured before it is allocated, and given no less than its minimum. A
      // frame 20 wide around a child that needs 50 becomes 50 wide, and the height is then
      // measured for 50.
      gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &min_w, nullptr, nullptr, nullptr);
      gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, std::max(f.width, min_w), &min_h, nullptr,
                         nullptr, nullptr);
      GtkAllocation a{f.x, f.y, std::max(f.width, min_w), std::max(f.height, min_h)};
      gtk_widget_size_allocate(child, &a, -1);
    } else {
      GtkAllocation a{0, 0, width, height};
      gtk_widget_size_allocate(child, &a, -1);
    }
  }
  // A copy: the callback may replace itself.
  if (std::shared_ptr<const CellSizeCallback> callback = data.size_callback) {
    // GTK's C code calls this handler, and no exception may unwind through it.
    lumo::ffi_guard([&] { (*callback)(width, height); });
  }
}

// Dispose can run more than once, so each step does no harm when repeated, and `data` stays until
// finalize. GTK expects a widget to have let go of its children before it is finalized.
void cell_dispose(GObject* object) {
  GtkWidget* widget = GTK_WIDGET(object);
  while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
  data_of(widget).frames.clear();
  data_of(widget).size_callback.reset();
  G_OBJECT_CLASS(lumo_cell_parent_class)->dispose(object);
}

void cell_finalize(GObject* object) {
  delete reinterpret_cast<LumoCell*>(object)->data;
  G_OBJECT_CLASS(lumo_cell_parent_class)->finalize(object);
}

}  // namespace

static void lumo_cell_class_init(LumoCellClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = cell_dispose;
  object_class->finalize = cell_finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = cell_measure;
  widget_class->size_allocate = cell_size_allocate;
  gtk_widget_class_set_css_name(widget_class, "lumocell");
}

static void lumo_cell_init(LumoCell* self) {
  self->data = new CellData();
}

GtkWidget* lumo_cell_new(bool clip) {
  GtkWidget* cell = GTK_WIDGET(g_object_new(lumo_cell_get_type(), nullptr));
  if (clip) gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
  return cell;
}

bool is_lumo_cell(GtkWidget* widget) {
  return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, lumo_cell_get_type());
}

// A child that already has a parent, this cell included, is left where it is.
void lumo_cell_add(GtkWidget* cell, GtkWidget* child) {
  if (!is_lumo_cell(cell) || child == nullptr || gtk_widget_get_parent(child) != nullptr) return;
  gtk_widget_set_parent(child, cell);
}

// Placing a child again replaces its frame; a child of another parent is left alone and gets none.
// GTK knows nothing of the frame table, so the resize has to be queued here.
void lumo_cell_place(GtkWidget* cell, GtkWidget* child, int x, int y, int width, int height) {
  if (!is_lumo_cell(cell) || child == nullptr) return;
  if (gtk_widget_get_parent(child) == nullptr) gtk_widget_set_parent(child, cell);
  if (gtk_widget_get_parent(child) != cell) return;
  data_of(cell).frames[child] = Frame{x, y, width, height};
  gtk_widget_queue_resize(cell);
}

void lumo_cell_remove_child(GtkWidget* cell, GtkWidget* child) {
  if (!is_lumo_cell(cell) || child == nullptr) return;
  // Erased even when the child has already left the cell, since a later widget could get the same
  // address and inherit the frame.
  data_of(cell).frames.erase(child);
  if (gtk_widget_get_parent(child) == cell) gtk_widget_unparent(child);
}

void lumo_cell_clear(GtkWidget* cell) {
  if (!is_lumo_cell(cell)) return;
  data_of(cell).frames.clear();
  while (GtkWidget* child = gtk_widget_get_first_child(cell)) gtk_widget_unparent(child);
}

void lumo_cell_set_size_callback(GtkWidget* cell,
                                 std::shared_ptr<const CellSizeCallback> callback) {
  if (!is_lumo_cell(cell)) return;
  data_of(cell).size_callback = std::move(callback);
}

// Refused sizes are not remembered: 300x200, 0x0 and 300x200 again forward once. The initial 0x0
// can match no accepted size, so the first real one passes.
std::shared_ptr<const CellSizeCallback> dedup_size_callback(std::function<void(int, int)> forward) {
  // Held by pointer because the callback is const and its captures cannot change; copies of it
  // share the last size.
  auto last = std::make_shared<std::pair<int, int>>(0, 0);
  return std::make_shared<const CellSizeCallback>(
      [last, forward = std::move(forward)](int width, int height) {
        if (width <= 0 || height <= 0) return;
        if (*last == std::pair{width, height}) return;
        *last = {width, height};
        // The size is stored before this call, so a nested allocation of the same size is not
        // forwarded again.
        forward(width, height);
      });
}

}  // namespace lumo::gtk::structure
