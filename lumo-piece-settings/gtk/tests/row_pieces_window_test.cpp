// Settings rows drawn as libadwaita rows inside the application's own page (the framework-drawn
// root view with the toolkit's row presentation): one AdwActionRow per row, its control placed at
// the row's right edge, texts and sensitivity kept live, and the activations of toggle, link and
// navigation rows.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "../../examples/demo_settings.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/settings/gtk/native.hpp"
#include "lumo/settings/views.hpp"
#include "root_view_helpers.hpp"
#include "row_piece.hpp"
#include "store_fixture.hpp"
#include "window_run.hpp"

namespace lumo::settings::row_pieces_test {
namespace {

using pieces::window_test::Step;
using pieces::window_test::widget_of_id;
using root_test::find;
using root_test::mapped;

// The row root (the GtkFixed of a "lumo-piece-settings.row" node) whose action row is titled
// `title`, among the mapped widgets of the main window.
GtkWidget* row_root_titled(std::string_view title) {
  return find(GTK_WIDGET(lumo::gtk::main_window()), [title](GtkWidget* w) -> bool {
    GtkWidget* row = gtk::action_row_of(w);
    return row != nullptr && gtk_widget_get_mapped(row) &&
           title == adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row));
  });
}

GtkWidget* action_row_titled(std::string_view title) {
  return gtk::action_row_of(row_root_titled(title));
}

// `inner`'s bounds in `outer`'s coordinates.
graphene_rect_t bounds_in(GtkWidget* inner, GtkWidget* outer) {
  graphene_rect_t r;
  EXPECT_TRUE(gtk_widget_compute_bounds(inner, outer, &r));
  return r;
}

class RowPieces : public prefs::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    set_env("LUMO_THEME", "light");
    set_env("LUMO_LOCALE", "en");
  }
};

TEST_F(RowPieces, PageRowsAreActionRowsWithTheirControlsAtTheRightEdge) {
  auto opened = std::make_shared<std::vector<std::string>>();
  pieces::window_test::run_window(
      900, 1400,
      [opened](core::NodeId root) {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        gtk::set_link_opener([opened](const std::string& url) { opened->push_back(url); });
        gtk::use_adwaita_rows();
        auto settings = demo::install(std::make_shared<demo::Counters>());
        (void)pieces::build_boxed(settings_root_view(settings, false), root);
        settings->path.set({PathEntry("data")});
      },
      {
          Step{"data page shown", [] { return mapped("demo_toggle") && mapped("proxy_field"); },
               [] {
                 EXPECT_EQ(gtk::row_style_installs(), 1u) << "one style sheet for every row";
                 // A toggle row: one action row with its subtitle, the switch 12 from the row's
                 // right edge and centred in its height.
                 GtkWidget* root = row_root_titled("Demo data");
                 ASSERT_NE(root, nullptr);
                 GtkWidget* row = gtk::action_row_of(root);
                 EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(row)),
                              "Made-up quotes, no network");
                 EXPECT_TRUE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(row)));
                 const graphene_rect_t sw = bounds_in(widget_of_id("demo_toggle"), root);
                 const double width = gtk_widget_get_width(root);
                 const double height = gtk_widget_get_height(root);
                 EXPECT_NEAR(sw.origin.x + sw.size.width, width - 12, 1.0);
                 EXPECT_NEAR(sw.origin.y + sw.size.height / 2, height / 2, 1.0);
                 EXPECT_GE(height, 48);
                 // A text field fills what the texts leave, never less than 160.
                 const graphene_rect_t field =
                     bounds_in(widget_of_id("proxy_field"), row_root_titled("Proxy"));
                 EXPECT_GE(field.size.width, 160);
                 EXPECT_GT(field.size.width, width / 2);
                 // An action with a subtitle: the subtitle as a small title on two lines, not
                 // activatable; the button carries the row's title.
                 GtkWidget* caption = action_row_titled("Removes downloaded quotes");
                 ASSERT_NE(caption, nullptr);
                 EXPECT_TRUE(gtk_widget_has_css_class(caption, "lumo-settings-caption-only"));
                 EXPECT_EQ(adw_action_row_get_title_lines(ADW_ACTION_ROW(caption)), 2);
                 EXPECT_FALSE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(caption)));
                 // Caption and custom rows stay framework-drawn.
                 EXPECT_EQ(row_root_titled("Usage"), nullptr);
                 auto pixels = lumo::gtk::render_widget(GTK_WIDGET(lumo::gtk::main_window()));
                 ASSERT_TRUE(pixels.has_value());
                 pixels->save_png(std::string(LUMO_TEST_PNG_DIR) + "/settings_adwaita_rows.png");
                 // The whole toggle row flips the value, as the switch does.
                 g_signal_emit_by_name(row, "activate");
               }},
          Step{"toggle row activated", [] { return demo::kDemo.signal().get_untracked(); },
               [opened] {
                 GtkWidget* sw = find(widget_of_id("demo_toggle"),
                                      [](GtkWidget* c) -> bool { return GTK_IS_SWITCH(c); });
                 ASSERT_NE(sw, nullptr);
                 EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(sw)));
                 // A link row without subtitle: the external-link icon; activating it opens the
                 // URL.
                 GtkWidget* link = action_row_titled("Data provider");
                 ASSERT_NE(link, nullptr);
                 EXPECT_NE(find(link,
                                [](GtkWidget* c) -> bool {
                                  const char* icon = GTK_IS_IMAGE(c)
                                                         ? gtk_image_get_icon_name(GTK_IMAGE(c))
                                                         : nullptr;
                                  return icon != nullptr &&
                                         std::string_view(icon) == "adw-external-link-symbolic";
                                }),
                           nullptr);
                 g_signal_emit_by_name(link, "activate");
                 EXPECT_EQ(*opened, (std::vector<std::string>{"https://example.com/quotes"}));
                 // A navigation row opens its page on the settings' own stack.
                 g_signal_emit_by_name(action_row_titled("Advanced"), "activate");
               }},
          Step{"subpage shown", [] { return mapped("info_build"); },
               [] {
                 EXPECT_EQ(root_test::shown_title(), "Advanced");
                 EXPECT_NE(row_root_titled("Build"), nullptr);
                 gtk::set_link_opener(nullptr);
                 gtk::use_adwaita_rows(false);
                 uninstall();
               }},
      });
}

// The height GTK allocated to the row's root and the height its action row needs at that width.
struct Heights {
  int allocated = 0;
  int needed = 0;
};
Heights heights_of(std::string_view title) {
  GtkWidget* root = row_root_titled(title);
  if (root == nullptr) return {};
  int needed = 0;
  gtk_widget_measure(gtk::action_row_of(root), GTK_ORIENTATION_VERTICAL, gtk_widget_get_width(root),
                     nullptr, &needed, nullptr, nullptr);
  return {gtk_widget_get_height(root), needed};
}

// The top of the label below the row, in the window.
double below_y() {
  GtkWidget* below = widget_of_id("below_row");
  auto at = below != nullptr
                ? pieces::window_test::origin_in(below, GTK_WIDGET(lumo::gtk::main_window()))
                : std::nullopt;
  return at ? static_cast<double>(at->y) : 0.0;
}

// A row piece of its own, with a label below it: live title, subtitle and sensitivity arrive as
// patches; an empty subtitle shows no line until one is sent, and a row whose subtitle grows is
// measured again, given the height it needs and pushes the label down; shrunk, it gives the room
// back.
TEST_F(RowPieces, LiveTextsAndSensitivityReachTheRow) {
  struct Live {
    reactive::Signal<std::string> title;
    reactive::Signal<std::string> subtitle;
    reactive::Signal<bool> enabled;
  };
  auto live = std::make_shared<std::optional<Live>>();
  auto first = std::make_shared<std::pair<int, double>>();  // the row's height, the label's y
  pieces::window_test::run_window(
      600, 300,
      [live](core::NodeId root) {
        live->emplace(Live{reactive::Signal<std::string>::create("First"),
                           reactive::Signal<std::string>::create(""),
                           reactive::Signal<bool>::create(true)});
        const Live& l = **live;
        gtk::RowPiece piece;
        piece.title =
            pieces::TextValue(pieces::SharedFn<std::string()>([t = l.title] { return t.get(); }));
        piece.subtitle = pieces::TextValue(
            pieces::SharedFn<std::string()>([s = l.subtitle] { return s.get(); }));
        piece.enabled = BoolSource(SharedFn<bool()>([e = l.enabled] { return e.get(); }));
        std::vector<pieces::PiecePtr> parts;
        parts.push_back(
            pieces::boxed(pieces::PieceBuilder(std::move(piece)).element_id("live_row")));
        parts.push_back(pieces::boxed(
            pieces::PieceBuilder(pieces::Label::plain("Below")).element_id("below_row")));
        (void)pieces::build_boxed(pieces::boxed(pieces::Column{std::move(parts), 0}), root);
      },
      {
          Step{"row shown", [] { return action_row_titled("First") != nullptr && below_y() > 0; },
               [live, first] {
                 GtkWidget* row = action_row_titled("First");
                 const char* subtitle = adw_action_row_get_subtitle(ADW_ACTION_ROW(row));
                 EXPECT_TRUE(subtitle == nullptr || *subtitle == '\0');
                 EXPECT_TRUE(gtk_widget_get_sensitive(row));
                 const Heights shown = heights_of("First");
                 EXPECT_EQ(shown.allocated, shown.needed);
                 *first = {shown.allocated, below_y()};
                 (*live)->subtitle.set("Now with a subtitle\nthat takes two lines");
               }},
          Step{"measured again",
               [first] {
                 const Heights now = heights_of("First");
                 return now.allocated > first->first && now.allocated >= now.needed &&
                        below_y() >= first->second + (now.allocated - first->first);
               },
               [live] {
                 GtkWidget* row = action_row_titled("First");
                 EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(row)),
                              "Now with a subtitle\nthat takes two lines");
                 const Heights grown = heights_of("First");
                 EXPECT_EQ(grown.allocated, grown.needed);
                 (*live)->title.set("Second");
                 (*live)->enabled.set(false);
               }},
          Step{"patched", [] { return action_row_titled("Second") != nullptr; },
               [live] {
                 EXPECT_FALSE(gtk_widget_get_sensitive(action_row_titled("Second")));
                 // Back to no subtitle: the row gives the room back.
                 (*live)->subtitle.set("");
               }},
          Step{"shrunk again",
               [first] {
                 return heights_of("Second").allocated == first->first &&
                        below_y() == first->second;
               },
               {}},
      });
}

}  // namespace
}  // namespace lumo::settings::row_pieces_test
