// LumoCell: absolute and host mode, the size requests and the allocation of children at their
// frames.
#include "lumo_cell.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "lumo/base/int_sizes.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/gtk/object_ref.hpp"

namespace lumo::gtk {
namespace {

// Per cell, behind a pointer so that the instance struct stays plain C. Frames hold no reference.
struct CellData {
  // Keyed by raw pointer, so an entry must go before its child can be freed; otherwise a new
  // widget at the same address would inherit the old frame.
  std::unordered_map<GtkWidget*, CellFrame> frames;
  std::shared_ptr<const CellWidthCallback> width_callback;
  std::shared_ptr<const CellMeasureCallback> measure_callback;
  std::shared_ptr<const CellHostCallback> host_callback;
  // The width last given to the width callback; 0 means none yet, so the next allocation with a
  // positive width calls it.
  int last_width = 0;
  // Set while an allocation runs the width callback. Frames stored then are used by that same
  // pass, so they need no resize.
  bool in_width_callback = false;
  bool host = false;
  bool no_resize = false;
};

}  // namespace

// The parent instance must come first, because GTK casts between the two pointers. GObject
// allocates and frees this struct without running C++ constructors or destructors, hence the
// separately managed data pointer.
struct LumoCell {
  GtkWidget parent_instance;
  CellData* data;
};
struct LumoCellClass {
  GtkWidgetClass parent_class;
};

// The macro declares static lumo_cell_init and lumo_cell_class_init in this namespace, so their
// definitions have to stand outside the unnamed one.
G_DEFINE_FINAL_TYPE(LumoCell, lumo_cell, GTK_TYPE_WIDGET)

namespace {

// The cast is unchecked: exported functions test is_lumo_cell before coming here, while the GTK
// overrides and the constructors already know the type.
CellData& data_of(GtkWidget* cell) {
  return *reinterpret_cast<LumoCell*>(cell)->data;
}

// The width request is 0 in both modes, so content does not force the cell wider; wider children
// are clipped by the hidden overflow. The height for an absolute cell ignores the width GTK
// proposes and comes from the measure callback or the stored frames.
void cell_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural,
                  int* min_baseline, int* nat_baseline) {
  CellData& data = data_of(widget);
  int size = 0;
  if (orientation != GTK_ORIENTATION_HORIZONTAL && !data.host) {
    std::optional<double> measured;
    if (auto callback = data.measure_callback) {
      measured = lumo::ffi_guard(0.0, [&] { return (*callback)(widget); });
    }
    std::vector<CellFrame> frames;
    frames.reserve(data.frames.size());
    for (const auto& [child, frame] : data.frames) frames.push_back(frame);
    size = lumo_cell_requested_height(measured, frames);
  }
  *minimum = size;
  *natural = size;
  *min_baseline = -1;
  *nat_baseline = -1;
}

// Raises the size to the child's minimum, since GTK warns when a widget is allocated less than it
// needs: a 100x20 frame for a child with minimum 120x16 becomes 120x20. Measuring first also
// matters because GTK expects a measure before each allocation.
void allocate_child(GtkWidget* child, float x, float y, int width, int height) {
  int min_w = 0, min_h = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &min_w, nullptr, nullptr, nullptr);
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &min_h, nullptr, nullptr, nullptr);
  GskTransform* transform = nullptr;
  if (x != 0 || y != 0) {
    graphene_point_t origin;
    graphene_point_init(&origin, x, y);
    transform = gsk_transform_translate(gsk_transform_new(), &origin);
  }
  // The allocation takes ownership of the transform, so it is not unreferenced here; null means no
  // offset.
  gtk_widget_allocate(child, std::max(width, min_w), std::max(height, min_h), -1, transform);
}

void cell_size_allocate(GtkWidget* widget, int width, int height, int) {
  CellData& data = data_of(widget);
  if (data.host) {
    if (auto callback = data.host_callback) {
      lumo::ffi_guard([&] { (*callback)(width, height); });
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      // Hidden children and those with a surface of their own, such as popovers, are not laid out
      // by their parent.
      if (gtk_widget_should_layout(child)) allocate_child(child, 0, 0, width, height);
    }
    return;
  }
  // A change of height alone does not call back. The width is recorded before the call, so a
  // nested allocation at the same width does not call again.
  if (width > 0 && width != data.last_width) {
    // The local shared pointer keeps the function alive even if it replaces the cell's callbacks
    // while running.
    if (auto callback = data.width_callback) {
      data.last_width = width;
      data.in_width_callback = true;
      lumo::ffi_guard([&] { (*callback)(widget, static_cast<double>(width)); });
      data.in_width_callback = false;
    }
  }
  // A copy: frames stored by the width callback count, later changes wait for the next pass.
  const std::unordered_map<GtkWidget*, CellFrame> frames = data.frames;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (!gtk_widget_should_layout(child)) continue;
    if (auto it = frames.find(child); it != frames.end()) {
      const CellFrame& f = it->second;
      allocate_child(child, static_cast<float>(f.x), static_cast<float>(f.y), round_i32(f.width),
                     round_i32(f.height));
    } else {
      allocate_child(child, 0, 0, 0, 0);
    }
  }
}

// GObject may run dispose more than once; a second run finds no children and only chains up. The
// cell data stays until finalize, so code that reaches the cell during disposal still finds it.
void cell_dispose(GObject* object) {
  GtkWidget* widget = GTK_WIDGET(object);
  while (GtkWidget* child = gtk_widget_get_first_child(widget)) {
    // Held while it leaves, so that its own dispose runs after the unparenting.
    const auto held = Ref<GtkWidget>::ref(child);
    gtk_widget_unparent(child);
  }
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

int lumo_cell_requested_height(std::optional<double> measured,
                               const std::vector<CellFrame>& frames) {
  if (measured && *measured > 0) return truncate_i32(std::ceil(*measured));
  int lowest = 0;
  for (const CellFrame& f : frames)
    lowest = std::max(lowest, truncate_i32(std::ceil(f.y + f.height)));
  return lowest < 1 ? 0 : lowest;
}

GtkWidget* lumo_cell_new() {
  GtkWidget* cell = GTK_WIDGET(g_object_new(lumo_cell_get_type(), nullptr));
  gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
  return cell;
}

GtkWidget* lumo_cell_new_row() {
  // One callback serves all rows: it keeps no state and reads everything from the cell it is
  // given. It stays in use until lumo_cell_set_layout_callbacks replaces it.
  static const auto content_height =
      std::make_shared<const CellMeasureCallback>([](GtkWidget* cell) {
        const CellData& data = data_of(cell);
        const int width = gtk_widget_get_width(cell);
        double height = 0;
        for (GtkWidget* child = gtk_widget_get_first_child(cell); child != nullptr;
             child = gtk_widget_get_next_sibling(child)) {
          if (!gtk_widget_should_layout(child)) continue;
          if (auto it = data.frames.find(child); it != data.frames.end()) {
            height = std::max(height, it->second.y + it->second.height);
            continue;
          }
          int min_w = 0, min_h = 0, nat_h = 0;
          gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &min_w, nullptr, nullptr,
                             nullptr);
          // The child is measured for the row's current width, but not below its own minimum: in a
          // row 80 wide, a child needing 120 is measured at 120. Before the first allocation the
          // width is 0, and -1 asks for the height without a width constraint.
          gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL,
                             width > 0 ? std::max(width, min_w) : -1, &min_h, &nat_h, nullptr,
                             nullptr);
          height = std::max(height, static_cast<double>(nat_h));
        }
        return height;
      });
  GtkWidget* cell = lumo_cell_new();
  data_of(cell).measure_callback = content_height;
  return cell;
}

GtkWidget* lumo_cell_new_host() {
  GtkWidget* cell = lumo_cell_new();
  data_of(cell).host = true;
  return cell;
}

bool is_lumo_cell(GtkWidget* widget) {
  return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, lumo_cell_get_type());
}

bool lumo_cell_is_host(GtkWidget* cell) {
  return is_lumo_cell(cell) && data_of(cell).host;
}

void lumo_cell_add(GtkWidget* cell, GtkWidget* child) {
  if (!is_lumo_cell(cell) || child == nullptr || gtk_widget_get_parent(child) != nullptr) return;
  gtk_widget_set_parent(child, cell);
}

// The child need not belong to the cell yet, so a frame may be stored before lumo_cell_add. An
// equal frame still queues a resize.
void lumo_cell_set_child_frame(GtkWidget* cell, GtkWidget* child, const CellFrame& frame) {
  if (!is_lumo_cell(cell) || child == nullptr) return;
  CellData& data = data_of(cell);
  data.frames.insert_or_assign(child, frame);
  if (!data.in_width_callback && !data.no_resize) gtk_widget_queue_resize(cell);
}

std::optional<CellFrame> lumo_cell_child_frame(GtkWidget* cell, GtkWidget* child) {
  if (!is_lumo_cell(cell)) return std::nullopt;
  const auto& frames = data_of(cell).frames;
  auto it = frames.find(child);
  return it == frames.end() ? std::nullopt : std::optional<CellFrame>(it->second);
}

void lumo_cell_remove_child(GtkWidget* cell, GtkWidget* child) {
  if (!is_lumo_cell(cell) || child == nullptr) return;
  // The frame goes first, because unparenting may drop the last reference to the child and leave
  // the key dangling.
  data_of(cell).frames.erase(child);
  if (gtk_widget_get_parent(child) == cell) gtk_widget_unparent(child);
}

void lumo_cell_clear(GtkWidget* cell) {
  if (!is_lumo_cell(cell)) return;
  data_of(cell).frames.clear();
  while (GtkWidget* child = gtk_widget_get_first_child(cell)) gtk_widget_unparent(child);
}

void lumo_cell_set_no_resize(GtkWidget* cell, bool flag) {
  if (is_lumo_cell(cell)) data_of(cell).no_resize = flag;
}

void lumo_cell_set_host_callback(GtkWidget* cell,
                                 std::shared_ptr<const CellHostCallback> callback) {
  if (!is_lumo_cell(cell)) return;
  data_of(cell).host_callback = std::move(callback);
}

void lumo_cell_set_layout_callbacks(GtkWidget* cell,
                                    std::shared_ptr<const CellWidthCallback> width_callback,
                                    std::shared_ptr<const CellMeasureCallback> measure_callback) {
  if (!is_lumo_cell(cell)) return;
  CellData& data = data_of(cell);
  data.width_callback = std::move(width_callback);
  data.measure_callback = std::move(measure_callback);
  const int width = gtk_widget_get_width(cell);
  // Without a width yet, the reset makes the first real allocation call the new width callback.
  if (width <= 0) {
    data.last_width = 0;
    return;
  }
  // Recording the width keeps the next allocation at the same width from calling the callback a
  // second time.
  data.last_width = width;
  if (auto callback = data.width_callback) (*callback)(cell, static_cast<double>(width));
}

std::shared_ptr<const CellHostCallback> dedup_size_callback(std::function<void(int, int)> forward) {
  // The last size sits behind a shared pointer so that the const callback can update it and its
  // copies share it. The initial 0x0 cannot match a forwarded size, so the first positive size
  // goes through.
  auto last = std::make_shared<std::pair<int, int>>(0, 0);
  return std::make_shared<const CellHostCallback>(
      [last, forward = std::move(forward)](int width, int height) {
        // An ignored size leaves the remembered one alone: 300x200, 0x0, 300x200 forwards once.
        if (width <= 0 || height <= 0) return;
        if (*last == std::pair{width, height}) return;
        *last = {width, height};
        // The size is remembered before this call, so a nested call with the same size is dropped.
        forward(width, height);
      });
}

}  // namespace lumo::gtk
