/*
 * Checks the byte encoding that carries dragged items, the GTK drag source and drop answers built
 * on it, and the reordering of list rows. The codec tests compare against byte sequences written
 * by hand, so a mistake made the same way in encoder and decoder still shows. The reorder tests
 * pass one optional RowDrag record from prepare_row_drag through drop_row to end_row_drag, and a
 * drop works only while that record exists and names the same list. Tests that create widgets call
 * gtk_init first and need a display.
 */
#include "transfer.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace lumo::gtk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters into a new shared byte vector, zero bytes included. Two calls with the
// same text give different pointers, so the equality checks on items hold only if representations
// compare by content.
TransferRepresentation rep(std::string mime, std::string_view data) {
  return {std::move(mime), std::make_shared<const Bytes>(data.begin(), data.end())};
}

// Writes the least significant byte first whatever the machine's own byte order: 257 becomes 01 01
// 00 00.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Adds the bare bytes without a length or terminator. Callers write the lengths as separate words,
// which lets a test state a wrong one.
void put_text(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// A hand-written encoding: magic, then the given 32-bit words and texts in order.
Bytes encoding(std::initializer_list<std::variant<std::uint32_t, std::string_view>> parts) {
  Bytes out = {'L', 'U', 'M', 'O', 'D', 'N', 'D', 0x01};
  for (const auto& p : parts) {
    // Callers write the words with a u suffix, because the variant does not accept the narrowing
    // conversion from a plain int.
    if (const auto* v = std::get_if<std::uint32_t>(&p)) {
      put_u32(out, *v);
    } else {
      put_text(out, std::get<std::string_view>(p));
    }
  }
  return out;
}

TEST(TransferCodec, EncodesTheDocumentedLayout) {
  const std::vector<TransferItem> items = {{{rep("text/plain", "hello")}}};
  const auto bytes = encode_transfer(items);
  ASSERT_TRUE(bytes);
  // 8 bytes of magic, four 32-bit words (item count, representation count, mime length, data
  // length) and 10 + 5 bytes of text: 8 + 16 + 15 = 39.
  EXPECT_EQ(bytes->size(), 39u);
  EXPECT_EQ(*bytes, encoding({1u, 1u, 10u, 5u, "text/plain", "hello"}));
}

TEST(TransferCodec, RoundTripsItemsAndRepresentations) {
  // The length 4 must be given because the data starts with a zero byte, where a C string would
  // end and leave nothing to test.
  std::string binary("\0\1\2\xff", 4);
  const std::vector<TransferItem> items = {
      {{rep("text/plain", "AAPL"), rep("text/uri-list", "https://example.org/q/AAPL"),
        rep("application/octet-stream", binary)}},
      {{rep("text/plain", "")}},
      {{rep("image/x.lumo+png", "not really a png"), rep("text/plain", "MSFT")}},
  };
  const auto bytes = encode_transfer(items);
  ASSERT_TRUE(bytes);
  const auto back = decode_transfer(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, items);
}

TEST(TransferCodec, EncodingRefusesListsThatBreakTheFormat) {
  std::vector<TransferItem> too_many(257, TransferItem{{rep("text/plain", "x")}});
  // The 33 mime types all differ, so only their number can cause the refusal and not the rule
  // against repeated types.
  TransferItem many_reps;
  for (int i = 0; i < 33; ++i)
    many_reps.representations.push_back(rep("text/x" + std::to_string(i), ""));
  struct Case {
    const char* name;
    std::vector<TransferItem> items;
  };
  // One bad representation or item refuses the whole list; the encoder does not drop it and carry
  // on. drag_offer has to give the same answer, since a drag without an encoding would have
  // nothing to offer.
  const std::vector<Case> cases = {
      {"no items", {}},
      {"257 items", too_many},
      {"item without representations", {TransferItem{}}},
      {"33 representations", {many_reps}},
      {"repeated mime", {{{rep("text/plain", "a"), rep("text/plain", "b")}}}},
      {"the transfer type itself", {{{rep("application/vnd.lumo.transfer", "a")}}}},
      {"mime without slash", {{{rep("textplain", "a")}}}},
      {"mime with space", {{{rep("text/plain; charset=utf-8", "a")}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(encode_transfer(c.items));
    EXPECT_FALSE(drag_offer(c.items)) << "a drag of these items must not start";
  }
  // The limits themselves are allowed.
  std::vector<TransferItem> max_items(256, TransferItem{{rep("text/plain", "x")}});
  EXPECT_TRUE(encode_transfer(max_items));
}

TEST(TransferCodec, DecodingRejectsBrokenInput) {
  // The broken inputs are compared with this valid one. Decoding it successfully at the end shows
  // that the derived cases fail because of their own change and not because of the base.
  const Bytes good = encoding({1u, 1u, 10u, 5u, "text/plain", "hello"});
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes bad_magic = good;
  bad_magic[7] = 0x02;
  Bytes truncated_data = good;
  truncated_data.pop_back();
  // The type is well formed and present in full, so its length, one above the longest valid one of
  // 255, is the only reason to refuse it.
  const std::string long_mime = "text/" + std::string(251, 'a');  // 256 bytes
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Counts and lengths must be checked against the bytes that remain. The 11-byte input ends after
  // 3 of the 4 bytes of the item count, a count of 2 with one item's bytes runs out at the second
  // item, and 0xffffffff promises data that is not there; added to an offset in 32 bits, that
  // length would wrap to a small number.
  const std::vector<Case> cases = {
      {"trailing byte", trailing},
      {"11 bytes", Bytes(good.begin(), good.begin() + 11)},
      {"wrong magic", bad_magic},
      {"zero items", encoding({0u})},
      {"257 items", encoding({257u})},
      {"33 representations", encoding({1u, 33u})},
      {"zero representations", encoding({1u, 0u})},
      {"mime length 256", encoding({1u, 1u, 256u, 0u, long_mime})},
      {"data cut short", truncated_data},
      {"mime cut short", encoding({1u, 1u, 10u, 0u, "text/pla"})},
      {"item count beyond data", encoding({2u, 1u, 10u, 5u, "text/plain", "hello"})},
      {"invalid mime", encoding({1u, 1u, 10u, 0u, "text plain"})},
      {"transfer mime inside", encoding({1u, 1u, 29u, 0u, "application/vnd.lumo.transfer"})},
      {"repeated mime", encoding({1u, 2u, 10u, 0u, "text/plain", 10u, 0u, "text/plain"})},
      {"huge data length", encoding({1u, 1u, 10u, 0xffffffffu, "text/plain"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode_transfer(c.bytes));
  }
  EXPECT_TRUE(decode_transfer(good));
}

TEST(TransferCodec, ValidMimeTypes) {
  struct Case {
    std::string text;
    bool valid;
  };
  // A valid type has exactly one slash with allowed ASCII characters on both sides. The limit is
  // 255 bytes in total: "a/" plus 253 passes and one more fails.
  const std::vector<Case> cases = {
      {"text/plain", true},
      {"application/vnd.a+b", true},
      {"x!#$&+-.^_/y", true},
      {"/plain", false},
      {"text/", false},
      {"text/plain/x", false},
      {"text/pl ain", false},
      {"tëxt/plain", false},
      {"", false},
      {"a/" + std::string(253, 'b'), true},
      {"a/" + std::string(254, 'b'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_valid_mime_type(c.text), c.valid);
  }
}

TEST(TransferDrop, ForeignBytesAndAcceptAnswers) {
  // Another application's "text/plain" arrives as one item with one representation.
  const auto items = items_from_drop("text/plain", {'h', 'i'});
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0], (TransferItem{{rep("text/plain", "hi")}}));
  // Bytes that arrive under the transfer's own type have to decode. A lone x has no magic, so the
  // result is no items rather than one raw representation.
  EXPECT_FALSE(items_from_drop(kTransferMime, {'x'}));

  DropInfo copy_allowed{{"text/plain"}, {1}, 0, 0, false};
  DropInfo copy_refused{{"text/plain"}, {}, 0, 0, false};
  // An answer is accepted only when it is nonzero and listed in the second field: with {1}, 1
  // passes while 0 and 2 fail, and an empty list refuses 1 as well.
  EXPECT_TRUE(drop_accepted(1, copy_allowed));
  EXPECT_FALSE(drop_accepted(0, copy_allowed));
  EXPECT_FALSE(drop_accepted(2, copy_allowed));
  EXPECT_FALSE(drop_accepted(1, copy_refused));
}

// The drag source offers the encoding first and the first item's types after it.
TEST(TransferDrag, PrepareOffersEncodingThenFirstItemTypes) {
  gtk_init();
  // A new widget has a floating reference. Sinking it gives the test a reference of its own, which
  // keeps the label alive without a parent until the final unref.
  GtkWidget* label = g_object_ref_sink(gtk_label_new("AAPL"));
  std::vector<std::pair<double, double>> presses;
  bool refuse = false;
  // The captures are by reference, so flipping refuse later changes the answer of the already
  // connected source.
  connect_drag_source(label, [&](double x, double y) -> std::optional<std::vector<TransferItem>> {
    presses.emplace_back(x, y);
    if (refuse) return std::nullopt;
    return std::vector<TransferItem>{{{rep("text/plain", "AAPL"), rep("text/html", "<b>A</b>")}},
                                     {{rep("image/png", "")}}};
  });
  GListModel* controllers = gtk_widget_observe_controllers(label);
  GtkDragSource* source = nullptr;
  // g_list_model_get_item returns a new reference, which is dropped at once. The source pointer
  // stays valid afterwards because the label still owns its controllers.
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_DRAG_SOURCE(c)) source = GTK_DRAG_SOURCE(c);
    g_object_unref(c);
  }
  g_object_unref(controllers);
  ASSERT_TRUE(source);
  EXPECT_EQ(gtk_drag_source_get_actions(source), GDK_ACTION_COPY);

  GdkContentProvider* provider = nullptr;
  // Emitting the signal by hand replaces a real pointer press. The returned provider belongs to
  // the test, which has to unref it.
  g_signal_emit_by_name(source, "prepare", 3.7, 4.2, &provider);
  ASSERT_TRUE(provider);
  GdkContentFormats* formats = gdk_content_provider_ref_formats(provider);
  gsize n = 0;
  const char* const* types = gdk_content_formats_get_mime_types(formats, &n);
  std::vector<std::string> offered(types, types + n);
  // The second item's image/png must not appear here; a target that does not know the encoding
  // sees the first item alone.
  EXPECT_EQ(offered,
            (std::vector<std::string>{"application/vnd.lumo.transfer", "text/plain", "text/html"}));
  gdk_content_formats_unref(formats);
  g_object_unref(provider);

  refuse = true;
  // Cleared so that the pointer left over from the first emission cannot be mistaken for a new
  // provider.
  provider = nullptr;
  g_signal_emit_by_name(source, "prepare", 1.0, 2.0, &provider);
  EXPECT_FALSE(provider);
  EXPECT_EQ(presses, (std::vector<std::pair<double, double>>{{3.7, 4.2}, {1.0, 2.0}}));
  g_object_unref(label);
}

// A list of five rows whose reorder callbacks move entries of a vector.
struct RowList {
  std::vector<std::string> rows = {"a", "b", "c", "d", "e"};
  int moves = 0;
  int reloads = 0;
  // The default of -2 equals no row index, so nothing is refused until a test sets this.
  std::int64_t refuse_target = -2;  // a target the callback refuses
  std::vector<std::pair<std::uint64_t, std::uint64_t>> targets_asked;
  // The callbacks capture this, so they work on the object they were created in; a copied or moved
  // RowList would still change the old one.
  ReorderCallbacks reorder{[this](std::uint64_t dragged, std::uint64_t target) -> std::int64_t {
                             targets_asked.emplace_back(dragged, target);
                             return static_cast<std::int64_t>(target) == refuse_target
                                        ? -1
                                        : static_cast<std::int64_t>(target);
                           },
                           [this](std::uint64_t dragged, std::uint64_t position) {
                             ++moves;
                             // The row is copied before the erase invalidates it. The position
                             // counts in the list without that row: moving 1 to 3 in a b c d e
                             // leaves a c d e, then gives a c d b e.
                             auto row = rows[dragged];
                             rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(dragged));
                             rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(position), row);
                           }};
  // The context points at this list's callbacks and must not outlive it. The row count is read at
  // the time of the call, so a context made before a change in size would be out of date.
  RowDropContext context(std::uint64_t id = 7) {
    RowDropContext c;
    c.list = id;
    c.item_count = rows.size();
    c.fixed_row_height = 10;
    c.reorder = &reorder;
    return c;
  }
  bool drop(const std::optional<RowDrag>& drag, const RowDropContext& c, double y) {
    return drop_row(drag, c, y, [this] { ++reloads; });
  }
};

TEST(RowReorder, DropMovesRowsAndReloadsOnce) {
  RowList list;
  std::optional<RowDrag> drag;
  // The empty last argument means that no row is pinned, so row 1 may be dragged.
  ASSERT_EQ(prepare_row_drag(drag, 7, 1, {}), 1u);
  EXPECT_EQ(drag, (RowDrag{7, 1}));
  EXPECT_TRUE(list.drop(drag, list.context(), 35));  // row 3
  EXPECT_EQ(list.rows, (std::vector<std::string>{"a", "c", "d", "b", "e"}));
  EXPECT_EQ(list.reloads, 1);
  end_row_drag(drag);
  EXPECT_FALSE(drag);
  // After the drag ended, nothing can be dropped.
  EXPECT_FALSE(list.drop(drag, list.context(), 5));
}

TEST(RowReorder, DropsThatChangeNothing) {
  const std::vector<std::string> original = {"a", "b", "c", "d", "e"};
  struct Case {
    const char* name;
    std::optional<RowDrag> drag;
    std::uint64_t list_id;
    double y;
    std::int64_t refuse_target;
    bool accepted;
  };
  // With rows of height 10, y 25 is row 2, the dragged row's own place: the drop counts as
  // accepted, yet nothing moves or reloads. y 5 is row 0, which the second case refuses through
  // the target callback.
  const std::vector<Case> cases = {
      {"own position", RowDrag{7, 2}, 7, 25, -2, true},
      {"target callback refuses", RowDrag{7, 2}, 7, 5, 0, false},
      {"dragged from another list", RowDrag{8, 2}, 7, 5, -2, false},
      {"no drag in progress", std::nullopt, 7, 5, -2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RowList list;
    list.refuse_target = c.refuse_target;
    EXPECT_EQ(list.drop(c.drag, list.context(c.list_id), c.y), c.accepted);
    EXPECT_EQ(list.rows, original);
    EXPECT_EQ(list.moves, 0);
    EXPECT_EQ(list.reloads, 0);
  }
}

TEST(RowReorder, TargetRowFromPointer) {
  struct Case {
    const char* name;
    double y;
    double scroll;
    std::optional<double> fixed_height;
    std::optional<std::uint64_t> hit;  // the bound row containing y, when rows are measured
    std::uint64_t target;
  };
  // With a fixed height the row is (y + scroll) / height, rounded down and held within 0 to 4: (5
  // + 20) / 10 gives 2, 500 / 10 gives 4 and (-30 + 5) / 10 gives 0. Without one, the bound row
  // under the pointer decides, capped at 4, and if there is none a height of 44 is assumed.
  const std::vector<Case> cases = {
      {"fixed height", 19.9, 0, 10, std::nullopt, 1},
      {"scrolled", 5, 20, 10, std::nullopt, 2},
      {"beyond the last row", 500, 0, 10, std::nullopt, 4},
      {"negative", -30, 5, 10, std::nullopt, 0},
      {"default height 44", 44, 0, std::nullopt, std::nullopt, 1},
      {"bound row hit", 3, 0, std::nullopt, 3, 3},
      {"bound row capped", 3, 0, std::nullopt, 9, 4},
      {"fixed height ignores bound rows", 3, 0, 10, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RowList list;
    auto context = list.context();
    context.scroll_offset = c.scroll;
    context.fixed_row_height = c.fixed_height;
    context.row_at = [&](double) { return c.hit; };
    EXPECT_EQ(list_drop_position(RowDrag{7, 0}, context, c.y), c.target);
    // The callback is asked once, and with the target already capped, so it never has to deal with
    // a row beyond the end.
    ASSERT_EQ(list.targets_asked.size(), 1u);
    EXPECT_EQ(list.targets_asked[0], (std::pair<std::uint64_t, std::uint64_t>{0, c.target}));
  }
  // Without reorder callbacks or rows there is no position.
  RowList list;
  auto context = list.context();
  context.reorder = nullptr;
  EXPECT_FALSE(list_drop_position(RowDrag{7, 0}, context, 5));
  context = list.context();
  context.item_count = 0;
  EXPECT_FALSE(list_drop_position(RowDrag{7, 0}, context, 5));
  // A missing count means the number of rows is unknown, which is a different state from zero but
  // also gives no position.
  context.item_count.reset();
  EXPECT_FALSE(list_drop_position(RowDrag{7, 0}, context, 5));
}

TEST(RowReorder, PinnedAndUnknownRowsDoNotStartADrag) {
  // Starts with a record of another list, so that a refused prepare which cleared or overwrote it
  // would be noticed.
  std::optional<RowDrag> drag = RowDrag{3, 3};
  auto header = [](std::uint64_t row) { return row == 0; };
  EXPECT_FALSE(prepare_row_drag(drag, 7, std::nullopt, header));
  EXPECT_FALSE(prepare_row_drag(drag, 7, 0, header));
  EXPECT_EQ(drag, (RowDrag{3, 3})) << "a refused drag must not replace the record";
  EXPECT_EQ(prepare_row_drag(drag, 7, 2, header), 2u);
  EXPECT_EQ(drag, (RowDrag{7, 2}));
}

TEST(RowReorder, BoundRowHitTestUsesAllocatedBoxes) {
  gtk_init();
  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  std::vector<GtkWidget*> rows;
  for (int i = 0; i < 3; ++i) {
    GtkWidget* row = gtk_label_new("row");
    gtk_widget_set_size_request(row, 50, 20);
    gtk_box_append(GTK_BOX(box), row);
    rows.push_back(row);
  }
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  while (gtk_widget_get_height(rows[2]) == 0) g_main_context_iteration(nullptr, true);
  // Entry i is the list position shown by widget i. Starting at 10 makes a returned widget index
  // distinguishable from a position.
  const std::vector<std::uint64_t> positions = {10, 11, 12};
  EXPECT_EQ(bound_row_at(box, rows, positions, 20, 0), 10u);  // top edge included
  EXPECT_EQ(bound_row_at(box, rows, positions, 20, 19.9), 10u);
  EXPECT_EQ(bound_row_at(box, rows, positions, 20, 20), 11u);  // bottom edge excluded
  // y 45 lies in the third box, from 40 to 60, which is bound to position 12; with 12 items the
  // last row is 11.
  EXPECT_EQ(bound_row_at(box, rows, positions, 12, 45), 11u);  // capped at count - 1
  EXPECT_FALSE(bound_row_at(box, rows, positions, 20, 60));
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace lumo::gtk
