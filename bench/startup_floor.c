/* The floor of the start-up benchmark: a bare libadwaita window of 960 x 640 with a header bar,
 * written in C. With STARTUP_PROBE set it prints "first-frame <monotonic us>" after its first frame
 * is painted and "rss <bytes>" two seconds later, then quits. */
#include <adwaita.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static gboolean report_rss(gpointer app) {
  FILE* statm = fopen("/proc/self/statm", "r");
  unsigned long pages = 0, resident = 0;
  if (statm != NULL) {
    if (fscanf(statm, "%lu %lu", &pages, &resident) != 2) resident = 0;
    fclose(statm);
  }
  printf("rss %lu\n", resident * (unsigned long)sysconf(_SC_PAGESIZE));
  fflush(stdout);
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_REMOVE;
}

static void on_after_paint(GdkFrameClock* clock, gpointer app) {
  printf("first-frame %" G_GINT64_FORMAT "\n", g_get_monotonic_time());
  fflush(stdout);
  g_signal_handlers_disconnect_by_func(clock, on_after_paint, app);
  g_timeout_add(2000, report_rss, app);
}

static gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer app) {
  (void)widget;
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), app);
  return G_SOURCE_REMOVE;
}

static void on_activate(GtkApplication* app) {
  GtkWidget* window = adw_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Tickora");
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 640);
  GtkWidget* view = adw_toolbar_view_new();
  adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(view), adw_header_bar_new());
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(view), gtk_fixed_new());
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), view);
  if (getenv("STARTUP_PROBE") != NULL) gtk_widget_add_tick_callback(window, on_tick, app, NULL);
  gtk_window_present(GTK_WINDOW(window));
}

int main(void) {
  const char* id = getenv("LUMO_APP_ID");
  AdwApplication* app =
      adw_application_new(id != NULL ? id : "dev.lumo.StartupFloor", G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  char* argv[] = {"floor", NULL};
  int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  return status;
}
