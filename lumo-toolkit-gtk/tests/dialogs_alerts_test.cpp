/*
 * Presents alerts, prompts and a file chooser over a real window, answers or closes them as a
 * person would, and checks that each id gets one answer. The id given to present_dialog ties the
 * steps together: open_dialog finds the dialog by it, and the DialogAnswered event read from
 * EventCapture carries it back. Alerts and prompts are driven at once through their response
 * signal or a close, while the file chooser needs turns of the main loop. The last two tests check
 * plain conversions, from chosen files to paths and from a requested sheet size to a content size.
 */
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/dialogs.hpp"
#include "event_capture.hpp"

namespace lumo::gtk {
namespace {

using core::DialogResponse;
using testing::EventCapture;
using testing::run_until;

std::vector<core::ev::DialogAnswered> answers(const EventCapture& c) {
  return c.of<core::ev::DialogAnswered>();
}

// A presented window for dialogs to open over; tests pass content as the parent widget. The window
// owns content, so destroying the window releases both.
struct Parent {
  GtkWidget* window = adw_window_new();
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  Parent() {
    adw_window_set_content(ADW_WINDOW(window), content);
    gtk_window_present(GTK_WINDOW(window));
  }
  ~Parent() { gtk_window_destroy(GTK_WINDOW(window)); }
};

core::DialogSpec alert(std::vector<core::AlertButton> buttons) {
  return {core::DialogSpec::Alert{.title = "Remove AAPL?", .buttons = std::move(buttons)}};
}

TEST(GtkDialogs, AlertEscapeAnswersCancelAndEnterAnswersDefault) {
  adw_init();
  Parent parent;
  EventCapture capture;
  // An answer names a button by its position in this list. Cancel is at 1 and the default at 2, so
  // neither can be mistaken for simply the first button.
  const std::vector<core::AlertButton> buttons{{"Remove", core::AlertRole::Destructive},
                                               {"Keep", core::AlertRole::Cancel},
                                               {"Archive", core::AlertRole::Default}};
  present_dialog(1, alert(buttons), parent.content);
  // Escape closes an alert with its close response.
  adw_dialog_close(open_dialog(1));
  present_dialog(2, alert(buttons), parent.content);
  AdwAlertDialog* second = ADW_ALERT_DIALOG(open_dialog(2));
  // Enter activates the default response.
  g_signal_emit_by_name(second, "response", adw_alert_dialog_get_default_response(second));
  // Without a cancel button, Escape answers "dismissed".
  present_dialog(3, alert({{"OK", core::AlertRole::Default}}), parent.content);
  adw_dialog_close(open_dialog(3));
  const std::vector<core::ev::DialogAnswered> expected{
      {1, {DialogResponse::ButtonPressed{1}}},
      {2, {DialogResponse::ButtonPressed{2}}},
      {3, {DialogResponse::Dismissed{}}},
  };
  EXPECT_EQ(answers(capture), expected);
  // Dialog answers belong to no node; only the id inside the payload tells them apart.
  for (const auto& [node, p] : capture.events) EXPECT_EQ(node, core::kNoNodeBits);
  // Once answered, a dialog can no longer be found by its id.
  EXPECT_EQ(open_dialog(1), nullptr);
}

TEST(GtkDialogs, PromptOkAnswersTheTextEvenWhenEmpty) {
  adw_init();
  Parent parent;
  EventCapture capture;
  const core::DialogSpec prompt{core::DialogSpec::Prompt{
      .title = "Add symbol", .confirm_label = "Add", .cancel_label = "Cancel"}};
  present_dialog(4, prompt, parent.content);
  // Nothing was typed, yet confirming gives TextEntered with an empty string, so the receiver can
  // tell it from a cancel, which gives Dismissed.
  g_signal_emit_by_name(open_dialog(4), "response", "ok");
  present_dialog(5, prompt, parent.content);
  g_signal_emit_by_name(open_dialog(5), "response", "cancel");
  const std::vector<core::ev::DialogAnswered> expected{
      {4, {DialogResponse::TextEntered{""}}},
      {5, {DialogResponse::Dismissed{}}},
  };
  EXPECT_EQ(answers(capture), expected);
  // The cancel has already ended dialog 5, so a dismissal now returns an error and adds no second
  // answer.
  EXPECT_FALSE(dismiss_dialog(5).has_value());
  EXPECT_EQ(dismiss_dialog(5).error(), "dialog not presented");
}

// A prompt with a limit takes no more than its code points from a paste, never half a cluster
// (a family emoji is four people joined by three zero-width joiners), and answers what it holds.
TEST(GtkDialogs, PromptWithALimitCutsAPasteAtAClusterBoundary) {
  adw_init();
  Parent parent;
  EventCapture capture;
  // Four people and three joiners make 7 code points, though the string is 25 bytes of UTF-8. The
  // limits below count code points.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  struct Case {
    const char* name;
    std::uint32_t limit;
    std::string pasted;
    std::string held;
  };
  // With limit 4, "AB" leaves room for 2 code points; the family needs 7, so it is dropped whole.
  // With limit 7 the family fills the limit exactly and "ABC" is cut.
  const Case cases[] = {
      {"letters", 4, std::string(100000, 'A'), "AAAA"},
      {"a cluster that does not fit", 4, "AB" + family, "AB"},
      {"a cluster that fits", 7, family + "ABC", family},
  };
  // Each case uses its own id, so one comparison at the end covers every answer in order.
  std::uint64_t id = 20;
  std::vector<core::ev::DialogAnswered> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    present_dialog(id,
                   {core::DialogSpec::Prompt{.title = "Add symbol",
                                             .confirm_label = "Add",
                                             .cancel_label = "Cancel",
                                             .max_chars = c.limit}},
                   parent.content);
    AdwDialog* dialog = open_dialog(id);
    ASSERT_NE(dialog, nullptr);
    GtkWidget* entry = adw_alert_dialog_get_extra_child(ADW_ALERT_DIALOG(dialog));
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    int at = 0;
    // The length is in bytes, not characters, so size() is right for the emoji as well.
    gtk_editable_insert_text(GTK_EDITABLE(entry), c.pasted.c_str(),
                             static_cast<int>(c.pasted.size()), &at);
    // Checked before the response: the entry itself holds the cut text, so the cut does not wait
    // for the answer.
    EXPECT_EQ(gtk_editable_get_text(GTK_EDITABLE(entry)), c.held);
    g_signal_emit_by_name(dialog, "response", "ok");
    expected.push_back({id, {DialogResponse::TextEntered{c.held}}});
    ++id;
  }
  EXPECT_EQ(answers(capture), expected);
}

TEST(GtkDialogs, CancelledFileChooserAnswersOnceDismissed) {
  adw_init();
  Parent parent;
  EventCapture capture;
  // GTK owns this list and keeps it up to date, so it is not unreffed and shows the chooser when
  // it appears.
  GListModel* toplevels = gtk_window_get_toplevels();
  const guint count = g_list_model_get_n_items(toplevels);
  present_dialog(6, {core::DialogSpec::OpenFiles{.title = "Import"}}, parent.content);
  EXPECT_TRUE(file_dialog_pending(6));
  // The person closes the chooser window.
  ASSERT_TRUE(run_until([&] { return g_list_model_get_n_items(toplevels) > count; }));
  // The count was taken before the chooser opened, so its window sits at that index. The call
  // returns a new reference, released after the close.
  auto* chooser = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, count));
  gtk_window_close(chooser);
  g_object_unref(chooser);
  // The chooser reports its closing through the main loop, so the answer is not there right after
  // gtk_window_close.
  ASSERT_TRUE(run_until([&] { return !answers(capture).empty(); }));
  deliver_file_dialog_result(6, std::vector<std::string>{"/late"});  // a late result is dropped
  EXPECT_EQ(answers(capture),
            (std::vector<core::ev::DialogAnswered>{{6, {DialogResponse::Dismissed{}}}}));
  EXPECT_FALSE(file_dialog_pending(6));
}

TEST(GtkDialogs, FilePathsSkipItemsWithoutLocalPath) {
  gtk_init();
  GListStore* store = g_list_store_new(G_TYPE_OBJECT);
  GFile* a = g_file_new_for_path("/tmp/a.csv");
  // A web address has no local path, so this item is skipped while the two around it keep their
  // order.
  GFile* remote = g_file_new_for_uri("https://example.invalid/x.csv");
  GFile* b = g_file_new_for_path("/tmp/b.csv");
  for (GFile* f : {a, remote, b}) {
    g_list_store_append(store, f);
    // The store took its own reference when the file was appended.
    g_object_unref(f);
  }
  EXPECT_EQ(file_paths_of(G_LIST_MODEL(store)),
            (std::vector<std::string>{"/tmp/a.csv", "/tmp/b.csv"}));
  g_object_unref(store);
}

TEST(GtkDialogs, SheetSizes) {
  // The first four fields are the request: the size the sheet asks for, whether it has a header,
  // and the header's measured height. The fields w and h are the expected content size.
  struct Case {
    double width, height;
    bool has_header;
    int header;
    int w, h;
  };
  // Width is at least 640, is rounded up (800.5 gives 801) and stops at the largest int. The
  // header is added to the height, 200 + 47 = 247. A measured header of 0 counts as 47, so 100
  // gives 147, but without a header nothing is added. A height that is not a number gives -1, with
  // no header added to it.
  const Case cases[] = {
      {300, 200, true, 47, 640, 247},
      {800.5, 0, true, 47, 801, 47},
      {1e12, 10, true, 47, 2147483647, 57},
      {700, 100, true, 0, 700, 147},
      {700, 100, false, 0, 700, 100},
      // A size that is not a number still leaves a sheet a person can see.
      {NAN, 100, true, 30, 640, 130},
      {300, NAN, true, 30, 640, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const SheetContentSize size = sheet_content_size(c.width, c.height, c.has_header, c.header);
    EXPECT_EQ(size.width, c.w);
    EXPECT_EQ(size.height, c.h);
  }
}

}  // namespace
}  // namespace lumo::gtk
