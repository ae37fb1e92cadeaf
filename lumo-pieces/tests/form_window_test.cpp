// A form of input pieces in the real program's window, drawn by GTK and driven the way a person
// drives it: typing into the field and pressing Enter, flipping the switch, dragging the scale,
// choosing in the drop-down and clicking the button. What the pieces write arrives in the
// application's signals; what the application writes shows in the same widgets.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/forms.hpp"
#include "lumo/pieces/inputs.hpp"
#include "lumo/pieces/picker.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/sections.hpp"
#include "lumo/reactive/signal.hpp"
#include "window_run.hpp"

namespace lumo::pieces {
namespace {

using window_test::capture;
using window_test::label_texts;
using window_test::origin_in;
using window_test::Step;
using window_test::widget_of_id;

struct FormState {
  reactive::Signal<std::string> name = reactive::Signal<std::string>::create("");
  reactive::Signal<bool> live = reactive::Signal<bool>::create(false);
  reactive::Signal<double> zoom = reactive::Signal<double>::create(1.0);
  reactive::Signal<std::string> range = reactive::Signal<std::string>::create("Week");
  int submits = 0;
  int saves = 0;
};

NodeId build_form(NodeId parent, FormState& state) {
  PickerOptions<std::string> ranges{{"Day", "Day"}, {"Week", "Week"}, {"Month", "Month"}};
  auto range = state.range;
  Picker<std::string> picker{
      .options = ranges,
      .selected = SharedFn<std::optional<std::string>()>(
          [range] { return std::optional<std::string>(range.get()); }),
      .on_change = SharedFn<void(const std::string&)>(
          [range](const std::string& chosen) { range.set(chosen); }),
  };
  auto name = state.name;
  Button save = Button::make("Save", SharedFn<void()>([&state] { ++state.saves; }));
  save.enabled = BoolValue{false, SharedFn<bool()>([name] { return !name.get().empty(); })};

  std::vector<PiecePtr> rows;
  rows.push_back(
      boxed(FormRow{"Name", piece(TextField::bound(state.name)
                                      .placeholder_text("Symbol")
                                      .limit(8)
                                      .submit(SharedFn<void()>([&state] { ++state.submits; })))
                                .id("form_name")}));
  rows.push_back(boxed(FormRow{"Live data", piece(Toggle{state.live}).id("form_live")}));
  rows.push_back(boxed(FormRow{"Zoom", piece(Slider{state.zoom, 0, 10, 0.5}).id("form_zoom")}));
  rows.push_back(boxed(FormRow{"Range", piece(std::move(picker)).id("form_range")}));
  return piece(Column(std::tuple{Form{std::move(rows)}, piece(std::move(save)).id("form_save")},
                      16.0))
      .padding(SpacingStep::S4)
      .max_width(480)
      .id("form_page")
      .build(parent);
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::ranges::find(texts, text) != texts.end();
}

graphene_rect_t bounds_in(GtkWidget* widget, GtkWidget* ancestor) {
  graphene_rect_t box = GRAPHENE_RECT_INIT(0, 0, 0, 0);
  EXPECT_TRUE(gtk_widget_compute_bounds(widget, ancestor, &box));
  return box;
}

bool shown(GtkWidget* w) {
  return w != nullptr && gtk_widget_get_mapped(w);
}

// The switch's trough in the captured window: blue while on, grey while off.
bool switch_looks_on(const gtk::WindowPixels& shot, GtkWidget* sw) {
  std::optional<graphene_point_t> at = origin_in(sw, GTK_WIDGET(gtk::main_window()));
  if (!at || shot.width == 0) return false;
  // A point inside the trough on the side the knob has left.
  const int x = static_cast<int>(at->x + gtk_widget_get_width(sw) * 0.25);
  const int y = static_cast<int>(at->y + gtk_widget_get_height(sw) / 2.0);
  const gtk::WindowPixels::Rgba p = shot.at(x, y);
  return p.b > 150 && p.b > p.r + 60;
}

TEST(FormWindow, APersonFillsTheFormAndTheSignalsFollowBothWays) {
  static std::optional<FormState> state;
  window_test::run_window(
      640, 420,
      [](core::NodeId root) {
        state.emplace();
        build_form(root, *state);
      },
      {
          Step{"form shown",
               [] {
                 return shown(widget_of_id("form_name")) && shown(widget_of_id("form_range")) &&
                        shown(widget_of_id("form_save")) &&
                        gtk_widget_get_width(widget_of_id("form_save")) > 0;
               },
               [] {
                 const gtk::WindowPixels shot = capture("form_window.png");
                 GtkWidget* root = gtk::main_root_widget();
                 GtkWidget* entry = widget_of_id("form_name");
                 GtkWidget* sw = widget_of_id("form_live");
                 GtkWidget* scale = widget_of_id("form_zoom");
                 GtkWidget* drop = widget_of_id("form_range");
                 GtkWidget* save = widget_of_id("form_save");
                 ASSERT_TRUE(GTK_IS_ENTRY(entry));
                 ASSERT_TRUE(GTK_IS_SWITCH(sw));
                 ASSERT_TRUE(GTK_IS_SCALE(scale));
                 ASSERT_TRUE(GTK_IS_DROP_DOWN(drop));
                 ASSERT_TRUE(GTK_IS_BUTTON(save));

                 // The labels stand in one column and the controls start in one column
                 // to their right, each control on its label's row.
                 const std::vector<std::string> texts = label_texts(root);
                 for (const char* label : {"Name", "Live data", "Zoom", "Range"}) {
                   EXPECT_TRUE(contains(texts, label)) << label;
                 }
                 const double control_x = bounds_in(entry, root).origin.x;
                 double last_y = -1;
                 for (GtkWidget* control : {entry, sw, scale, drop}) {
                   const graphene_rect_t box = bounds_in(control, root);
                   EXPECT_NEAR(box.origin.x, control_x, 1.0);
                   EXPECT_GT(box.origin.y, last_y);
                   last_y = box.origin.y;
                 }
                 EXPECT_GT(control_x, bounds_in(save, root).origin.x + 40);
                 // A switch keeps its own size rather than stretching across the column.
                 EXPECT_LT(gtk_widget_get_width(sw), 80);

                 // The application's values as the widgets show them.
                 EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "");
                 EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "Symbol");
                 EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(sw)));
                 EXPECT_FALSE(switch_looks_on(shot, sw));
                 EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(scale)), 1.0);
                 EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(drop)), 1u);
                 EXPECT_TRUE(contains(label_texts(drop), "Week"));
                 EXPECT_FALSE(gtk_widget_get_sensitive(save));

                 // Typing a name longer than the field takes: the field keeps its first
                 // eight characters (not bytes), and so does the application's signal.
                 ASSERT_TRUE(gtk_widget_grab_focus(entry));
                 GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(entry));
                 ASSERT_TRUE(GTK_IS_TEXT(text));
                 int at = 0;
                 gtk_editable_insert_text(text, "Zürich Börse", -1, &at);
                 EXPECT_EQ(state->name.get_untracked(), "Zürich B");
                 EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "Zürich B");
                 // Backspace over the last character, then Enter.
                 const int end = static_cast<int>(g_utf8_strlen(gtk_editable_get_text(text), -1));
                 gtk_editable_delete_text(text, end - 1, end);
                 EXPECT_EQ(state->name.get_untracked(), "Zürich ");
                 g_signal_emit_by_name(text, "activate");  // what Enter does in the text
                 EXPECT_EQ(state->submits, 1);
                 EXPECT_EQ(state->name.get_untracked(), "Zürich ");
               }},
          Step{"the save button enabled by the name",
               [] { return gtk_widget_get_sensitive(widget_of_id("form_save")); },
               [] {
                 // A button and a switch answer activation after their own short animation;
                 // the next step waits for what they write.
                 ASSERT_TRUE(gtk_widget_activate(widget_of_id("form_save")));
                 ASSERT_TRUE(gtk_widget_activate(widget_of_id("form_live")));

                 // A drag lets the scale pass through values off the step; the signal gets
                 // them snapped to the nearest half and the scale is put there.
                 GtkWidget* scale = widget_of_id("form_zoom");
                 gtk_range_set_value(GTK_RANGE(scale), 3.26);
                 EXPECT_DOUBLE_EQ(state->zoom.get_untracked(), 3.5);
                 gtk_range_set_value(GTK_RANGE(scale), 3.24);
                 EXPECT_DOUBLE_EQ(state->zoom.get_untracked(), 3.0);

                 gtk_drop_down_set_selected(GTK_DROP_DOWN(widget_of_id("form_range")), 2);
                 EXPECT_EQ(state->range.get_untracked(), "Month");
               }},
          Step{"the click and the switch written",
               [] { return state->saves == 1 && state->live.get_untracked(); },
               [] {
                 EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(widget_of_id("form_zoom"))), 3.0);
                 EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(widget_of_id("form_live"))));
                 const gtk::WindowPixels shot = capture("form_window_driven.png");
                 EXPECT_TRUE(switch_looks_on(shot, widget_of_id("form_live")));
                 EXPECT_TRUE(contains(label_texts(widget_of_id("form_range")), "Month"));
                 EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(widget_of_id("form_name"))),
                              "Zürich ");

                 // The application writes back; the widgets follow without writing the
                 // values back again.
                 state->name.set("");
                 state->live.set(false);
                 state->zoom.set(7.5);
                 state->range.set("Day");
               }},
          Step{"the application's values shown",
               [] {
                 return !gtk_widget_get_sensitive(widget_of_id("form_save")) &&
                        gtk_drop_down_get_selected(GTK_DROP_DOWN(widget_of_id("form_range"))) == 0u;
               },
               [] {
                 const gtk::WindowPixels shot = capture("form_window_reset.png");
                 GtkWidget* sw = widget_of_id("form_live");
                 EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(sw)));
                 EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(widget_of_id("form_zoom"))), 7.5);
                 EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(widget_of_id("form_name"))), "");
                 EXPECT_TRUE(contains(label_texts(widget_of_id("form_range")), "Day"));
                 EXPECT_FALSE(state->live.get_untracked());
                 EXPECT_DOUBLE_EQ(state->zoom.get_untracked(), 7.5);
                 EXPECT_EQ(state->range.get_untracked(), "Day");

                 // A click on the disabled button (one that slips past the widget's own
                 // insensitivity) is refused by the button itself.
                 g_signal_emit_by_name(widget_of_id("form_save"), "clicked");
                 EXPECT_EQ(state->saves, 1);

                 // Focus leaving the field commits what was typed.
                 GtkWidget* entry = widget_of_id("form_name");
                 ASSERT_TRUE(gtk_widget_grab_focus(entry));
                 GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(entry));
                 int at = 0;
                 gtk_editable_insert_text(text, "ETH", -1, &at);
                 EXPECT_TRUE(gtk_widget_grab_focus(widget_of_id("form_zoom")));
                 EXPECT_EQ(state->name.get_untracked(), "ETH");
               }},
          Step{"the save button enabled again",
               [] { return gtk_widget_get_sensitive(widget_of_id("form_save")); },
               {}},
      });
}

}  // namespace
}  // namespace lumo::pieces
