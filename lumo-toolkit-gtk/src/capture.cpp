/*
 * Renders GTK widgets to PNG bytes, either at once or after a frame has been painted. For the
 * second way the caller repeats capture_after_frame with the same request number: the first call
 * that gets as far as a frame clock connects a one-shot after-paint handler, and later calls
 * report what the widget's CaptureSlot has reached. Slots sit in a per-thread table keyed by
 * widget, so the polling calls for one widget belong on one thread. after_next_frame is a
 * separate, callback-based wait with a time limit.
 */
#include "lumo/gtk/capture.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

#include "lumo/gtk/object_ref.hpp"

namespace lumo::gtk {
namespace {

constexpr std::int64_t kDialogSettleUs = 400'000;

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

// Draws the widget through a paintable into a render node, which the caller must unref. The node
// is null when the widget drew nothing.
GskRenderNode* record(GtkWidget* widget, double width, double height) {
  const auto paintable = Ref<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), snapshot, width, height);
  return gtk_snapshot_free_to_node(snapshot);
}

// Takes over the caller's reference and copies the bytes out, so the result does not depend on the
// GBytes.
std::vector<std::uint8_t> take_bytes(GBytes* bytes) {
  const auto owned = Ref<GBytes>::adopt(bytes);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  return std::vector<std::uint8_t>(data, data + size);
}

// Slots by widget for this thread. An entry is dropped when its widget is finalized.
using SlotTable = std::map<GtkWidget*, std::shared_ptr<CaptureSlot>>;
SlotTable& slot_table() {
  thread_local SlotTable table;
  return table;
}

// Data of one after-paint connection, owned by that connection: the destroy notify deletes it. Its
// share of the slot keeps the slot alive if the widget, and with it the table entry, goes first.
struct AfterPaint {
  std::shared_ptr<CaptureSlot> slot;
  std::uint32_t request;
  gulong handler = 0;
};

void on_after_paint(GdkFrameClock* clock, gpointer data) {
  auto* wait = static_cast<AfterPaint*>(data);
  // Both values are copied out first because the disconnect below destroys the struct they live
  // in.
  const auto slot = wait->slot;
  const std::uint32_t request = wait->request;
  // Runs once: disconnecting frees `wait`.
  g_signal_handler_disconnect(clock, wait->handler);
  slot->deliver(request);
}

// One wait of after_next_frame; it deletes itself when it ends, by the frame or by the limit.
struct NextFrame {
  std::function<void()> then;
  GdkFrameClock* clock = nullptr;  // a held reference
  gulong handler = 0;
  guint timeout = 0;
};

// Runs `then` on its own main-loop turn, outside any frame's paint.
void run_soon(std::function<void()> then) {
  g_idle_add_once(
      [](gpointer data) {
        // The owning pointer frees the heap copy of the job once it has run.
        const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
        (*job)();
      },
      new std::function<void()>(std::move(then)));
}

// Ends the wait and runs `then` at once: from the frame's after-paint the window's drawing is the
// one just painted, which work queued for a later turn could already have dropped.
void end_next_frame(NextFrame* wait) {
  // Both sources are cancelled before anything is freed, so neither can fire later with a dangling
  // pointer. An id of 0 marks one that is not active.
  if (wait->handler != 0) g_signal_handler_disconnect(wait->clock, wait->handler);
  if (wait->timeout != 0) g_source_remove(wait->timeout);
  g_object_unref(wait->clock);
  // The callback is moved out and the wait deleted before the call, so it may start another wait
  // or destroy the widget.
  const std::function<void()> then = std::move(wait->then);
  delete wait;
  then();
}

}  // namespace

// Without a widget or a frame clock, as with an unrealized widget, there is no frame to wait for
// and the callback runs from an idle source. Otherwise it runs at the next after-paint or after
// limit_ms, whichever comes first.
void after_next_frame(GtkWidget* widget, std::function<void()> then, unsigned limit_ms) {
  GdkFrameClock* clock = widget != nullptr ? gtk_widget_get_frame_clock(widget) : nullptr;
  if (clock == nullptr) {
    run_soon(std::move(then));
    return;
  }
  // The reference keeps the clock valid for the later disconnect even if the widget loses it
  // meanwhile.
  auto* wait = new NextFrame{std::move(then), GDK_FRAME_CLOCK(g_object_ref(clock))};
  wait->handler =
      g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                         end_next_frame(static_cast<NextFrame*>(data));
                       }),
                       wait);
  wait->timeout = g_timeout_add_once(
      limit_ms,
      [](gpointer data) {
        auto* timed_out = static_cast<NextFrame*>(data);
        timed_out->timeout = 0;  // this source is ending
        end_next_frame(timed_out);
      },
      wait);
  // Asks for a redraw, since an idle window might otherwise paint no frame before the limit.
  gtk_widget_queue_draw(widget);
}

// Read from the environment on each call. " 2 " gives 2, while "2x", blank text and 5 give no
// scale; the limits 0.5 and 4 are themselves accepted.
std::optional<double> capture_scale() {
  const char* value = std::getenv("LUMO_CAPTURE_SCALE");
  if (!value || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  const std::string text(trim(value));
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // This parser ignores the locale, so the decimal point is a dot everywhere. It also reads "inf"
  // and "nan", hence the finite check below.
  const double scale = g_ascii_strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  if (!std::isfinite(scale) || scale < 0.5 || scale > 4) return std::nullopt;
  return scale;
}

// With a scale, the recorded node is enlarged over an opaque background and rendered to an
// explicit viewport: 800 by 600 at scale 2 gives 1600 by 1200. Without one, the node is rendered
// as recorded, within its own bounds. Each early return after recording has to release the node.
PngResult snapshot_widget_png(GtkWidget* widget) {
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  if (width <= 0 || height <= 0) return std::unexpected("zero-size window");
  GskRenderNode* node = record(widget, width, height);
  if (!node) return std::unexpected("empty render node");
  const auto scale = capture_scale();
  if (scale) {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gtk_snapshot_scale(snapshot, static_cast<float>(*scale), static_cast<float>(*scale));
    const bool dark = adw_style_manager_get_dark(adw_style_manager_get_default());
    const GdkRGBA background = dark ? GdkRGBA{34 / 255.f, 34 / 255.f, 38 / 255.f, 1}
                                    : GdkRGBA{250 / 255.f, 250 / 255.f, 251 / 255.f, 1};
    const graphene_rect_t area =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    gtk_snapshot_append_color(snapshot, &background, &area);
    gtk_snapshot_append_node(snapshot, node);
    // The snapshot took its own reference when the node was appended, so this one is released
    // before the variable is reused.
    gsk_render_node_unref(node);
    node = gtk_snapshot_free_to_node(snapshot);
    if (!node) return std::unexpected("empty render node");
  }
  GtkNative* native = gtk_widget_get_native(widget);
  if (!native) {
    gsk_render_node_unref(node);
    return std::unexpected("no native");
  }
  GskRenderer* renderer = gtk_native_get_renderer(native);
  if (!renderer) {
    gsk_render_node_unref(node);
    return std::unexpected("no renderer");
  }
  graphene_rect_t viewport;
  if (scale) {
    viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width * *scale),
                                  static_cast<float>(height * *scale));
  }
  const auto texture = Ref<GdkTexture>::adopt(
      gsk_renderer_render_texture(renderer, node, scale ? &viewport : nullptr));
  gsk_render_node_unref(node);
  return take_bytes(gdk_texture_save_to_png_bytes(texture.get()));
}

// Depth-first search that tests the widget itself before its children and returns the first match,
// or null.
GtkWidget* find_sheet(GtkWidget* widget) {
  if (std::string_view(gtk_widget_get_css_name(widget)) == "sheet") return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = find_sheet(child)) return found;
  }
  return nullptr;
}

PngResult capture_main_window(GtkWidget* main_window) {
  if (!main_window) return std::unexpected("no window");
  return snapshot_widget_png(main_window);
}

// A root with no sheet is captured itself. For a sheet, the "sheet" node inside the dialog is
// preferred to the whole dialog widget.
PngResult capture_dialog(GtkWidget* root, const SheetLookup& sheets) {
  const auto sheet = sheets ? sheets(root) : std::nullopt;
  if (!sheet) return snapshot_widget_png(root);
  if (!sheet->dialog) return std::unexpected("dialog not presented");
  GtkWidget* target = find_sheet(sheet->dialog);
  return snapshot_widget_png(target ? target : sheet->dialog);
}

// True tells the caller to arm a new paint wait. Repeating the pending request returns false,
// which prevents a second handler; a different number replaces the pending one.
bool CaptureSlot::begin(std::uint32_t request) {
  if (pending_ && request_ == request) return false;
  state_ = State::Waiting;
  pending_ = true;
  request_ = request;
  return true;
}

// A late paint for a replaced request is ignored: after begin(4) and begin(5), deliver(4) changes
// nothing.
void CaptureSlot::deliver(std::uint32_t request) {
  if (pending_ && request_ == request && state_ == State::Waiting) state_ = State::Painted;
}

std::shared_ptr<CaptureSlot> capture_slot_for(GtkWidget* widget) {
  auto& table = slot_table();
  auto& slot = table[widget];
  if (!slot) {
    slot = std::make_shared<CaptureSlot>();
    // Added once, when the slot is created. The callback uses the dying object's address purely as
    // a key and must not touch the widget.
    g_object_weak_ref(
        G_OBJECT(widget),
        [](gpointer, GObject* gone) { slot_table().erase(reinterpret_cast<GtkWidget*>(gone)); },
        nullptr);
  }
  return slot;
}

// False means not ready yet: call again with the same request. An error is returned when there is
// neither a root nor a main window.
FrameResult capture_after_frame(GtkWidget* main_window, GtkWidget* root, std::uint32_t request,
                                const SheetLookup& sheets) {
  GtkWidget* widget = nullptr;
  if (root) {
    const auto sheet = sheets ? sheets(root) : std::nullopt;
    if (!sheet) {
      widget = root;
    } else {
      // Lets the opening animation finish. A sheet without a presentation time counts as
      // unsettled; 300,000 microseconds after it the answer is still false, at 400,000 the capture
      // goes on.
      if (!sheet->presented_at_us ||
          g_get_monotonic_time() - *sheet->presented_at_us < kDialogSettleUs) {
        return false;
      }
      widget = sheet->dialog ? sheet->dialog : root;
    }
  } else {
    if (!main_window) return std::unexpected("no window to capture");
    widget = main_window;
  }
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (!clock) return false;
  const auto slot = capture_slot_for(widget);
  if (slot->begin(request)) {
    auto* wait = new AfterPaint{slot, request};
    wait->handler = g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(on_after_paint), wait,
        [](gpointer data, GClosure*) { delete static_cast<AfterPaint*>(data); },
        static_cast<GConnectFlags>(0));
    // The redraw gives the frame something to paint, and the phase request makes the clock run
    // one, so the handler gets its signal.
    gtk_widget_queue_draw(widget);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
  }
  return slot->poll();
}

}  // namespace lumo::gtk
