#pragma once
// Runs the real program's start-up (the run entry, the main window and the GTK renderer) with a
// root view of the test, then plays a script on the window's frames: each step waits, one frame
// at a time, until its condition holds, then acts; after the last step the application quits.
// A step whose condition does not hold within `frame_limit` frames fails the test and ends the
// run. Nothing sleeps: the frame clock paces the script.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/run.hpp"
#include "lumo/testing/environment.hpp"

namespace lumo::pieces::window_test {

struct Step {
  std::string name;
  std::function<bool()> ready;  // empty: ready at once
  std::function<void()> act;
};

struct Script {
  std::vector<Step> steps;
  std::size_t next = 0;
  int waited = 0;
  int frame_limit = 600;
};

inline gtk::WindowPixels capture(const std::string& png_name);

inline void run_window(double width, double height, std::function<void(core::NodeId)> root_view,
                       std::vector<Step> steps) {
  testing::ScopedEnv env{
      {"LUMO_APP_ID", "dev.lumo.PiecesWindowTest.p" + std::to_string(::getpid())}};
  static Script script;
  script = Script{.steps = std::move(steps)};
  WindowSpec spec;
  spec.title = "Pieces";
  spec.width = width;
  spec.height = height;
  run_app(std::move(spec), [view = std::move(root_view)](core::NodeId root) {
    view(root);
    // The script looks after each painted frame, when layout is done and the window can be
    // rendered; the tick callback only keeps frames coming while it runs.
    GtkWidget* window = GTK_WIDGET(gtk::main_window());
    gtk_widget_add_tick_callback(
        window,
        [](GtkWidget*, GdkFrameClock*, gpointer) -> gboolean {
          return script.next < script.steps.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    gtk_widget_realize(window);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                       if (script.next >= script.steps.size()) return;
                       Step& step = script.steps[script.next];
                       // A window with layout still pending renders nothing; such a frame
                       // waits too, so that an action can capture what it looks at.
                       const bool ready =
                           (!step.ready || step.ready()) &&
                           gtk::render_widget(GTK_WIDGET(gtk::main_window())).has_value();
                       if (!ready) {
                         if (++script.waited < script.frame_limit) return;
                         ADD_FAILURE() << "step \"" << step.name << "\" never became ready";
                         capture("not_ready.png");
                         script.next = script.steps.size();
                         gtk::quit_application();
                         return;
                       }
                       script.waited = 0;
                       ++script.next;
                       if (step.act) step.act();
                       // The frame after an action shows it before the next step looks.
                       if (script.next >= script.steps.size()) gtk::quit_application();
                     }),
                     nullptr);
  });
  EXPECT_EQ(script.next, script.steps.size());
}

// The GTK widget of the node with this element id; null when there is none.
inline GtkWidget* widget_of_id(std::string_view id) {
  std::optional<core::NodeId> node = core::tree::find_by_element_id(id);
  if (!node) return nullptr;
  std::optional<core::WidgetRef> ref = core::tree::native_widget(*node);
  return ref ? gtk::gtk_widget_of(*ref) : nullptr;
}

// The widget's origin in the coordinates of `ancestor`.
inline std::optional<graphene_point_t> origin_in(GtkWidget* widget, GtkWidget* ancestor) {
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t out;
  if (!gtk_widget_compute_point(widget, ancestor, &zero, &out)) return std::nullopt;
  return out;
}

// Renders the main window and saves it as a PNG in the test's folder.
inline gtk::WindowPixels capture(const std::string& png_name) {
  std::optional<gtk::WindowPixels> pixels = gtk::render_widget(GTK_WIDGET(gtk::main_window()));
  if (!pixels) pixels = gtk::render_widget(gtk::main_root_widget());
  EXPECT_TRUE(pixels.has_value());
  if (!pixels) return {};
  std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
  pixels->save_png(std::filesystem::path(LUMO_TEST_PNG_DIR) / png_name);
  return std::move(*pixels);
}

// Every mapped GtkLabel under `widget`, in widget-tree order.
inline void collect_labels(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (!gtk_widget_get_mapped(c)) continue;
    if (GTK_IS_LABEL(c)) out.push_back(c);
    collect_labels(c, out);
  }
}
inline std::vector<std::string> label_texts(GtkWidget* widget) {
  std::vector<GtkWidget*> labels;
  collect_labels(widget, labels);
  std::vector<std::string> texts;
  for (GtkWidget* l : labels) texts.emplace_back(gtk_label_get_text(GTK_LABEL(l)));
  return texts;
}

// The scrolled window of a list or tree node's widget (the widget itself or one inside it).
inline GtkScrolledWindow* scrolled_window_in(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  if (GTK_IS_SCROLLED_WINDOW(widget)) return GTK_SCROLLED_WINDOW(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (GtkScrolledWindow* s = scrolled_window_in(c)) return s;
  }
  return nullptr;
}

// Scrolls as far down as the scrolled window goes now.
inline void scroll_to_end(GtkScrolledWindow* scrolled) {
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(scrolled);
  gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj));
}

// Counts "notify::label" of every label given, while it lives (holding the labels).
struct LabelChanges {
  explicit LabelChanges(const std::vector<GtkWidget*>& labels) {
    for (GtkWidget* l : labels) {
      g_object_ref(l);
      handlers.emplace_back(
          l, g_signal_connect_swapped(l, "notify::label", G_CALLBACK(+[](gpointer self) {
                                        ++static_cast<LabelChanges*>(self)->count;
                                      }),
                                      this));
    }
  }
  ~LabelChanges() {
    for (auto& [label, id] : handlers) {
      g_signal_handler_disconnect(label, id);
      g_object_unref(label);
    }
  }
  LabelChanges(const LabelChanges&) = delete;
  LabelChanges& operator=(const LabelChanges&) = delete;
  int count = 0;
  std::vector<std::pair<GtkWidget*, gulong>> handlers;
};

}  // namespace lumo::pieces::window_test
