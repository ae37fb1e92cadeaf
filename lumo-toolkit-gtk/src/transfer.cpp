/*
 * Carries content through GTK drag and drop and works out where a dragged list row lands. On the
 * way out, a drag callback's items go through `drag_offer`, which packs them with
 * `encode_transfer` and adds plain representations for other receivers. On the way in, an accepted
 * drop is read chunk by chunk into a heap-allocated `DropRead`, turned back into items by
 * `items_from_drop` and handed to the target's callback, after which `finish_read` closes the
 * drop. The node functions adapt the framework's own drag sources and drop targets to these
 * controllers. Row reordering is separate: it keeps its drag in a `RowDrag` owned by the caller
 * and touches no transfer data.
 */
#include "transfer.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "lumo/base/panic.hpp"
#include "lumo/gtk/object_ref.hpp"

namespace lumo::gtk {
namespace {

constexpr std::uint8_t kCopy = 1;  // GDK_ACTION_COPY
// The frame starts with these eight bytes, and `decode_transfer` refuses input that differs in one
// of them.
constexpr std::uint8_t kMagic[8] = {'L', 'U', 'M', 'O', 'D', 'N', 'D', 0x01};
constexpr std::size_t kReadChunk = 65536;
constexpr unsigned kReadTimeoutSeconds = 30;

// Least significant byte first, whatever the host's byte order: 258 is written as 02 01 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The slash is not in the set, which is how `is_valid_mime_type` ends up allowing exactly one.
bool mime_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$&+-.^_").find(c) != std::string_view::npos;
}

// Reads little-endian 32-bit values from a span, tracking what is left.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  [[nodiscard]] std::size_t left() const { return bytes.size() - at; }
  // Does no bounds check: the caller must have seen at least 4 in `left()`.
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes[at + i]} << (8 * i);
    at += 4;
    return v;
  }
};

// A size as a 32-bit drag hotspot: truncated, clamped, NaN 0.
int hotspot(double v) {
  // NaN has to be caught first, because it would pass through the clamp and make the cast
  // undefined. Other values lose their fraction, so -3.7 becomes -3.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

}  // namespace

bool is_valid_mime_type(std::string_view text) {
  // The length bound agrees with the one `decode_transfer` puts on a stored type. "text/plain"
  // passes; "/plain", "text/", "a/b/c" and "text/plain;charset=utf-8" do not.
  if (text.size() >= 256) return false;
  const auto slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != slash && !mime_char(text[i])) return false;
  }
  return true;
}

// The frame is the magic, the item count, then for each item its representation count followed by
// the representations: type length, data length, type, data. Counts and lengths are 32-bit
// little-endian. One representation that breaks a rule refuses the whole list; nothing is skipped
// or cut short.
std::optional<std::vector<std::uint8_t>> encode_transfer(std::span<const TransferItem> items) {
  if (items.empty() || items.size() > kMaxTransferItems) return std::nullopt;
  std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
  put_u32(out, static_cast<std::uint32_t>(items.size()));
  for (const TransferItem& item : items) {
    const auto& reps = item.representations;
    if (reps.empty() || reps.size() > kMaxRepresentations) return std::nullopt;
    put_u32(out, static_cast<std::uint32_t>(reps.size()));
    for (std::size_t i = 0; i < reps.size(); ++i) {
      const auto& rep = reps[i];
      // The frame's own type may not appear inside a frame. `drag_offer` relies on this, as it
      // would otherwise offer that type twice.
      if (!is_valid_mime_type(rep.mime) || rep.mime == kTransferMime) return std::nullopt;
      for (std::size_t j = 0; j < i; ++j) {
        if (reps[j].mime == rep.mime) return std::nullopt;
      }
      // Missing data is written as length 0 and comes back from decoding as an empty vector, not
      // as null.
      const std::size_t data_size = rep.data ? rep.data->size() : 0;
      // The 8 covers the two length words. The item's count word is already in `out`, and each
      // item has at least one representation, so a finished frame never exceeds the limit.
      if (out.size() + rep.mime.size() + data_size + 8 > kTransferLimit) return std::nullopt;
      put_u32(out, static_cast<std::uint32_t>(rep.mime.size()));
      put_u32(out, static_cast<std::uint32_t>(data_size));
      out.insert(out.end(), rep.mime.begin(), rep.mime.end());
      if (rep.data) out.insert(out.end(), rep.data->begin(), rep.data->end());
    }
  }
  return out;
}

std::optional<std::vector<TransferItem>> decode_transfer(std::span<const std::uint8_t> bytes) {
  // 12 bytes are the 8 of the magic plus the item count, the least needed before the first
  // `u32()`.
  if (bytes.size() > kTransferLimit || bytes.size() < 12) return std::nullopt;
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  Reader r{bytes, sizeof kMagic};
  const std::uint32_t n = r.u32();
  if (n < 1 || n > kMaxTransferItems) return std::nullopt;
  std::vector<TransferItem> items;
  // The count was bounded just above, so a corrupt one cannot ask for a huge reservation.
  items.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (r.left() < 4) return std::nullopt;
    const std::uint32_t count = r.u32();
    if (count < 1 || count > kMaxRepresentations) return std::nullopt;
    TransferItem item;
    for (std::uint32_t k = 0; k < count; ++k) {
      if (r.left() < 8) return std::nullopt;
      const std::uint32_t mime_length = r.u32();
      const std::uint32_t data_length = r.u32();
      // Lengths are compared with what is left rather than added to the position, so a large value
      // cannot overflow the check.
      if (mime_length >= 256 || r.left() < mime_length) return std::nullopt;
      std::string mime(reinterpret_cast<const char*>(bytes.data() + r.at), mime_length);
      r.at += mime_length;
      // Valid MIME types are ASCII, so they are UTF-8 as well.
      if (!is_valid_mime_type(mime) || mime == kTransferMime) return std::nullopt;
      for (const auto& earlier : item.representations) {
        if (earlier.mime == mime) return std::nullopt;
      }
      // Has to precede the slice below, whose end iterator would otherwise lie beyond the input.
      if (r.left() < data_length) return std::nullopt;
      auto data = std::make_shared<const std::vector<std::uint8_t>>(
          bytes.begin() + static_cast<std::ptrdiff_t>(r.at),
          bytes.begin() + static_cast<std::ptrdiff_t>(r.at + data_length));
      r.at += data_length;
      item.representations.push_back({std::move(mime), std::move(data)});
    }
    items.push_back(std::move(item));
  }
  // Bytes after the last item make the frame invalid.
  if (r.left() != 0) return std::nullopt;
  return items;
}

// The frame carries all items; the plain entries come from the first item only. Two items with one
// "text/plain" each give two offers: the frame and the first item's text. The front item exists
// because encoding refuses an empty list.
std::optional<std::vector<OfferedContent>> drag_offer(std::span<const TransferItem> items) {
  auto encoded = encode_transfer(items);
  if (!encoded) return std::nullopt;
  std::vector<OfferedContent> offer;
  offer.push_back({std::string(kTransferMime), std::move(*encoded)});
  for (const auto& rep : items.front().representations) {
    offer.push_back({rep.mime, rep.data ? *rep.data : std::vector<std::uint8_t>{}});
  }
  return offer;
}

// Content of a foreign type becomes one item with one representation, its bytes unchecked. Only
// the toolkit's own type is parsed, and that can fail.
std::optional<std::vector<TransferItem>> items_from_drop(std::string_view mime,
                                                         std::vector<std::uint8_t> bytes) {
  if (mime == kTransferMime) return decode_transfer(bytes);
  TransferItem item;
  item.representations.push_back(
      {std::string(mime), std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))});
  return std::vector<TransferItem>{std::move(item)};
}

// The action must be offered by the source and must also be copy, the one action these controllers
// register.
bool drop_accepted(std::uint8_t action, const DropInfo& info) {
  return action != 0 && std::ranges::find(info.actions, action) != info.actions.end() &&
         action == kCopy;
}

// ---- GTK controllers

namespace {

// The type names belong to the drop's formats and are copied, so the result can outlive the event.
// GDK returns a drag object only when the drag began in this application, which is what marks it
// internal.
DropInfo drop_info_of(GdkDrop* drop, double x, double y) {
  DropInfo info;
  gsize n = 0;
  const char* const* types = gdk_content_formats_get_mime_types(gdk_drop_get_formats(drop), &n);
  for (gsize i = 0; i < n; ++i) info.mime_types.emplace_back(types[i]);
  if (gdk_drop_get_actions(drop) & GDK_ACTION_COPY) info.actions.push_back(kCopy);
  info.x = x;
  info.y = y;
  info.internal = gdk_drop_get_drag(drop) != nullptr;
  return info;
}

// Returning null tells GTK not to start the drag; that happens when the callback yields no items
// or they cannot be encoded.
GdkContentProvider* on_drag_prepare(GtkDragSource* source, double x, double y, gpointer data) {
  const auto& callback = *static_cast<DragCallback*>(data);
  auto items = callback(x, y);
  if (!items) return nullptr;
  auto offer = drag_offer(*items);
  if (!offer) return nullptr;
  std::vector<GdkContentProvider*> providers;
  for (auto& content : *offer) {
    const auto bytes = Ref<GBytes>::adopt(g_bytes_new(content.bytes.data(), content.bytes.size()));
    providers.push_back(gdk_content_provider_new_for_bytes(content.mime.c_str(), bytes.get()));
  }
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(source));
  const auto icon = Ref<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
  // The widget itself serves as the drag image, with the press point as hotspot so that it stays
  // under the pointer.
  gtk_drag_source_set_icon(source, icon.get(), hotspot(x), hotspot(y));
  // The union takes over the references to the providers, so they are not released here; the array
  // remains ours.
  return gdk_content_provider_new_union(providers.data(), providers.size());
}

struct DropTargetData {
  DropTargetSpec spec;
};

// One read of a drop: the stream, what was read so far, and the race against the timer.
struct DropRead {
  Ref<GdkDrop> drop;
  DropTargetSpec spec;
  DropInfo info;
  Ref<GCancellable> cancellable = Ref<GCancellable>::adopt(g_cancellable_new());
  // Nonzero exactly while the timeout source exists, so the destructor knows whether there is one
  // to remove. Without that removal the timer could fire on a deleted read.
  guint timer = 0;
  std::string mime;
  std::vector<std::uint8_t> bytes;

  ~DropRead() {
    if (timer) g_source_remove(timer);
  }
};

// The single end of a read, for success and failure alike: it finishes the drop and deletes
// `read`, so callers must return without touching it again. Without items the callbacks are not
// asked and the drop finishes with action 0.
void finish_read(DropRead* read, std::optional<std::vector<TransferItem>> items) {
  GdkDragAction done = static_cast<GdkDragAction>(0);
  if (items) {
    // Asked again with the position stored at drop time, since the target may have changed its
    // mind while the data was arriving.
    const std::uint8_t action = read->spec.accept ? read->spec.accept(read->info) : 0;
    if (action != 0 && std::ranges::find(read->info.actions, action) != read->info.actions.end()) {
      const std::uint8_t performed =
          read->spec.drop
              ? read->spec.drop(*items, read->info.x, read->info.y, read->info.internal, action)
              : 0;
      done = static_cast<GdkDragAction>(performed);
    }
  }
  gdk_drop_finish(read->drop.get(), done);
  delete read;
}

// Handles one chunk and then requests the next with itself as the callback, until the stream ends,
// fails or exceeds the limit.
void on_chunk(GObject* object, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<DropRead*>(data);
  // The stream's reference travels with the reads; it is dropped when the read ends.
  auto stream = Ref<GInputStream>::adopt(G_INPUT_STREAM(object));
  const auto chunk =
      Ref<GBytes>::adopt(g_input_stream_read_bytes_finish(stream.get(), result, nullptr));
  // Errors and the timer's cancellation both arrive here as a null chunk.
  if (!chunk) {
    finish_read(read, std::nullopt);
    return;
  }
  gsize size = 0;
  const auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk.get(), &size));
  // An empty chunk marks the end of the stream, and only then are the bytes decoded. Going over
  // the limit fails the drop instead of delivering part of it.
  if (size == 0 || read->bytes.size() + size > kTransferLimit) {
    if (size != 0) {
      finish_read(read, std::nullopt);
    } else {
      finish_read(read, items_from_drop(read->mime, std::move(read->bytes)));
    }
    return;
  }
  read->bytes.insert(read->bytes.end(), p, p + size);
  GInputStream* next = stream.release();  // the next read's completion takes it
  g_input_stream_read_bytes_async(next, kReadChunk, G_PRIORITY_DEFAULT, read->cancellable.get(),
                                  on_chunk, read);
}

void on_stream(GObject* object, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<DropRead*>(data);
  const char* mime = nullptr;
  GInputStream* stream = gdk_drop_read_finish(GDK_DROP(object), result, &mime, nullptr);
  if (!stream) {
    finish_read(read, std::nullopt);
    return;
  }
  read->mime = mime ? mime : "";
  // The stream's reference is deliberately not released here; `on_chunk` adopts it from its source
  // object.
  g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, read->cancellable.get(),
                                  on_chunk, read);
}

void transfer_read(GdkDrop* drop, const DropTargetSpec& spec, DropInfo info) {
  auto* read = new DropRead{Ref<GdkDrop>::ref(drop), spec, std::move(info)};
  // The toolkit's type is listed ahead of the target's own types. The array is one of C strings
  // closed by a null, so `kTransferMime` has to be NUL-terminated.
  std::vector<const char*> mimes{kTransferMime.data()};
  for (const auto& m : spec.mime_types) mimes.push_back(m.c_str());
  mimes.push_back(nullptr);
  // When the source never delivers, the timer cancels the read and the drop fails.
  read->timer = g_timeout_add_seconds(
      kReadTimeoutSeconds,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<DropRead*>(data);
        // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared to keep the
        // destructor from removing it a second time.
        r->timer = 0;
        // Does not delete the read: the pending operation completes with an error, and its
        // callback goes through `finish_read`. The 30 seconds count for the whole transfer and do
        // not restart with each chunk.
        g_cancellable_cancel(r->cancellable.get());
        return G_SOURCE_REMOVE;
      },
      read);
  gdk_drop_read_async(drop, mimes.data(), G_PRIORITY_DEFAULT, read->cancellable.get(), on_stream,
                      read);
}

// Serves both entering and moving, so the answer can change with the position. Action 0 shows the
// drop as refused at this point.
GdkDragAction on_drop_motion(GtkDropTargetAsync*, GdkDrop* drop, double x, double y,
                             gpointer data) {
  const auto& spec = static_cast<DropTargetData*>(data)->spec;
  const DropInfo info = drop_info_of(drop, x, y);
  const std::uint8_t action = spec.accept ? spec.accept(info) : 0;
  return drop_accepted(action, info) ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0);
}

// Returning true promises GTK that the drop will be finished later, which `finish_read` does once
// the asynchronous read ends.
gboolean on_drop(GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer data) {
  const auto& spec = static_cast<DropTargetData*>(data)->spec;
  DropInfo info = drop_info_of(drop, x, y);
  const std::uint8_t action = spec.accept ? spec.accept(info) : 0;
  if (!drop_accepted(action, info)) return false;
  transfer_read(drop, spec, std::move(info));
  return true;
}

}  // namespace

void connect_drag_source(GtkWidget* widget, DragCallback callback) {
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  // The heap copy of the callback belongs to the signal connection, whose destroy notifier deletes
  // it.
  g_signal_connect_data(
      source, "prepare", G_CALLBACK(on_drag_prepare), new DragCallback(std::move(callback)),
      [](gpointer data, GClosure*) { delete static_cast<DragCallback*>(data); },
      static_cast<GConnectFlags>(0));
  // The widget takes over the controller's reference, so there is nothing to unref here.
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(source));
}

void connect_drop_target(GtkWidget* widget, DropTargetSpec spec) {
  std::vector<const char*> mimes;
  for (const auto& m : spec.mime_types) mimes.push_back(m.c_str());
  mimes.push_back(kTransferMime.data());
  GdkContentFormats* formats = gdk_content_formats_new(mimes.data(), mimes.size());
  // Takes ownership of `formats`.
  GtkDropTargetAsync* target = gtk_drop_target_async_new(formats, GDK_ACTION_COPY);
  auto* data = new DropTargetData{std::move(spec)};
  g_signal_connect(target, "drag-enter", G_CALLBACK(on_drop_motion), data);
  g_signal_connect(target, "drag-motion", G_CALLBACK(on_drop_motion), data);
  g_signal_connect(target, "drop", G_CALLBACK(on_drop), data);
  // Three handlers share `data`, so it is tied to the controller's lifetime; a destroy notifier on
  // each connection would delete it three times.
  g_object_weak_ref(
      G_OBJECT(target), [](gpointer d, GObject*) { delete static_cast<DropTargetData*>(d); }, data);
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(target));
}

// Recognises exactly two held types: a list of items, where an empty one counts as no content, and
// a `std::string`, offered as "text/plain". A `const char*` in the `any` matches neither and
// yields nothing.
std::optional<std::vector<TransferItem>> items_of_content(const std::any& content) {
  if (const auto* items = std::any_cast<std::vector<TransferItem>>(&content)) {
    if (items->empty()) return std::nullopt;
    return *items;
  }
  if (const auto* text = std::any_cast<std::string>(&content)) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(text->begin(), text->end());
    return std::vector<TransferItem>{TransferItem{{TransferRepresentation{"text/plain", bytes}}}};
  }
  return std::nullopt;
}

void connect_node_drag_source(GtkWidget* widget, std::shared_ptr<const core::DragSource> source) {
  if (!source || !source->content) return;
  // The captured pointer keeps the source alive for as long as the callback exists. Content is
  // fetched at each drag start, not when connecting.
  connect_drag_source(widget, [source](double, double) {
    return lumo::ffi_guard(std::optional<std::vector<TransferItem>>(),
                           [&] { return items_of_content(source->content()); });
  });
}

void connect_node_drop_target(GtkWidget* widget, std::shared_ptr<const core::DropTarget> target) {
  if (!target) return;
  constexpr std::uint8_t kCopy = GDK_ACTION_COPY;
  DropTargetSpec spec;
  spec.mime_types = target->kinds;
  spec.accept = [target](const DropInfo& info) -> std::uint8_t {
    // A target without a motion callback accepts a copy at each position.
    if (!target->motion || !*target->motion) return kCopy;
    return lumo::ffi_guard(false, [&] { return (*target->motion)(info.x, info.y); }) ? kCopy : 0;
  };
  spec.drop = [target](const std::vector<TransferItem>& items, double x, double y, bool,
                       std::uint8_t action) -> std::uint8_t {
    // Reporting 0 lets the drop finish as not performed.
    if (!target->drop || !*target->drop) return 0;
    // The callback receives a `std::vector<TransferItem>` inside the `any`, the same type
    // `items_of_content` accepts, so dropped content can be dragged on unchanged.
    const std::any dropped(items);
    return lumo::ffi_guard(false, [&] { return (*target->drop)(dropped, x, y); }) ? action : 0;
  };
  connect_drop_target(widget, std::move(spec));
}

// ---- list-row reordering

std::optional<std::uint64_t> list_hover_row(const RowDropContext& list, double y) {
  if (!list.item_count || *list.item_count == 0) return std::nullopt;
  const std::uint64_t last = *list.item_count - 1;
  std::optional<std::uint64_t> target;
  // `row_at` is consulted only when rows have no fixed height. If it finds no row, the division
  // below takes over with the default height.
  if (!list.fixed_row_height && list.row_at) target = list.row_at(y);
  if (target) return std::min(*target, last);
  const double height = list.fixed_row_height.value_or(kDefaultRowHeight);
  // With y = 50, a scroll offset of 100 and rows 40 high, 150 / 40 = 3.75 falls in row 3.
  const double row = (y + list.scroll_offset) / height;
  std::uint64_t index = 0;
  if (!(row > 0)) {
    index = 0;  // negative or NaN
  } else if (row >= 18446744073709551615.0) {
    // Casting a value this large would be undefined; the final `min` turns it into the last row.
    index = std::numeric_limits<std::uint64_t>::max();
  } else {
    index = static_cast<std::uint64_t>(row);
  }
  return std::min(index, last);
}

// Rows move only within their own list, so a drag from another list has no position here. The
// hovered row is merely a proposal: `target` may answer with a different position, or with a
// negative number to refuse.
std::optional<std::uint64_t> list_drop_position(const std::optional<RowDrag>& drag,
                                                const RowDropContext& list, double y) {
  if (!drag || drag->list != list.list) return std::nullopt;
  const std::optional<std::uint64_t> target = list_hover_row(list, y);
  if (!target) return std::nullopt;
  if (!list.reorder || !list.reorder->target) return std::nullopt;
  const std::int64_t answer = list.reorder->target(drag->row, *target);
  if (answer < 0) return std::nullopt;
  return static_cast<std::uint64_t>(answer);
}

std::optional<std::uint64_t> prepare_row_drag(std::optional<RowDrag>& drag, std::uint64_t list,
                                              std::optional<std::uint64_t> row,
                                              const std::function<bool(std::uint64_t)>& pinned) {
  if (!row) return std::nullopt;
  // A pinned row cannot be dragged. Both early returns leave `drag` as it was.
  if (pinned && pinned(*row)) return std::nullopt;
  drag = RowDrag{list, *row};
  return row;
}

void end_row_drag(std::optional<RowDrag>& drag) {
  drag.reset();
}

// Returns whether the drop was taken, not whether something moved: dropping row 4 on position 4 is
// true without a call to `move`. A position implies that `drag` and `list.reorder` are set, so
// both can be dereferenced. The drag itself stays recorded until `end_row_drag`.
bool drop_row(const std::optional<RowDrag>& drag, const RowDropContext& list, double y,
              const std::function<void()>& reload_rows) {
  const auto position = list_drop_position(drag, list, y);
  if (!position) return false;
  if (*position != drag->row && list.reorder->move) {
    list.reorder->move(drag->row, *position);
    // Reloads after the move, so the rows are rebuilt from the new order.
    if (reload_rows) reload_rows();
  }
  return true;
}

std::optional<std::uint64_t> bound_row_at(GtkWidget* list_widget,
                                          std::span<GtkWidget* const> row_widgets,
                                          std::span<const std::uint64_t> positions,
                                          std::uint64_t count, double y) {
  if (count == 0) return std::nullopt;
  // The two spans run in parallel; entries beyond the shorter one are ignored.
  for (std::size_t i = 0; i < row_widgets.size() && i < positions.size(); ++i) {
    graphene_rect_t bounds;
    // Fails when the two widgets share no common ancestor, for instance for a row that has been
    // taken out of the list; such a row is passed over.
    if (!gtk_widget_compute_bounds(row_widgets[i], list_widget, &bounds)) continue;
    // The lower edge is excluded, so touching rows do not both match: with rows at 0..40 and
    // 40..80, y = 40 belongs to the second.
    if (y >= bounds.origin.y && y < bounds.origin.y + bounds.size.height) {
      // A widget may still carry a position from before the list shrank, hence the clamp to the
      // last row.
      return std::min(positions[i], count - 1);
    }
  }
  return std::nullopt;
}

}  // namespace lumo::gtk
