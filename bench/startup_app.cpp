// The program side of the start-up benchmark: Tickora's start-up through the framework (the same
// descriptor and empty root view as src/main.cpp), with the probe of startup_floor.c: it prints
// "first-frame <monotonic us>" after the first painted frame and "rss <bytes>" two seconds later,
// then quits.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/run.hpp"

namespace {

gboolean report_rss(gpointer) {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0, resident = 0;
  statm >> pages >> resident;
  std::printf("rss %lu\n", resident * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)));
  std::fflush(stdout);
  lumo::gtk::quit_application();
  return G_SOURCE_REMOVE;
}

void on_after_paint(GdkFrameClock* clock, gpointer) {
  std::printf("first-frame %" G_GINT64_FORMAT "\n", g_get_monotonic_time());
  std::fflush(stdout);
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_after_paint), nullptr);
  g_timeout_add(2000, report_rss, nullptr);
}

}  // namespace

int main() {
  lumo::WindowSpec spec;
  spec.title = "Tickora";
  spec.version = "0.1.7";
  spec.width = 960.0;
  spec.height = 640.0;
  lumo::run_app(std::move(spec), [](lumo::core::NodeId root) {
    const lumo::core::NodeId content =
        lumo::core::tree::create_node_default_layout("lumo.container", {}, {});
    lumo::core::tree::append_child(root, content);
    gtk_widget_add_tick_callback(
        GTK_WIDGET(lumo::gtk::main_window()),
        [](GtkWidget*, GdkFrameClock* clock, gpointer) -> gboolean {
          g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), nullptr);
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  });
  return 0;
}
