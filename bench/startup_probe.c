/* The probe of the start-up benchmark, preloaded (LD_PRELOAD) into the program under test so that
 * the real program and the floor are measured the same way, with no code of their own: it prints
 * "first-frame <monotonic us>" and "first-frame-cpu <us>" (the processor time spent until then)
 * after the first frame of the first mapped window is painted, the moments that divide the launch
 * into phases ("phase <name> <monotonic us>": `loaded`, the libraries loaded and relocated, before
 * main; `activate`, the application's first activation begins; `map`, the first window's first
 * widget is mapped; `update`, the first frame begins; `layout`, its layout is done) and
 * "rss <bytes>" ten seconds later (STARTUP_PROBE_RSS_AFTER_MS, in milliseconds, when set), then
 * quits the default GApplication. Ten seconds leave time for what a program loads after its first
 * frame (the demo data, the charts' first draws) to count. With STARTUP_PROBE_NODES naming a file,
 * the first frame's render nodes are written there. With STARTUP_PROBE_EXIT_AT_FRAME set,
 * the process reports its resident size at the frame and ends there, so that a profile taken
 * across the launch holds the start-up alone. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

static void print_phase(const char* name) {
  printf("phase %s %" G_GINT64_FORMAT "\n", name, g_get_monotonic_time());
  fflush(stdout);
}

static gboolean report_rss(gpointer data) {
  (void)data;
  FILE* statm = fopen("/proc/self/statm", "r");
  unsigned long pages = 0, resident = 0;
  if (statm != NULL) {
    if (fscanf(statm, "%lu %lu", &pages, &resident) != 2) resident = 0;
    fclose(statm);
  }
  printf("rss %lu\n", resident * (unsigned long)sysconf(_SC_PAGESIZE));
  fflush(stdout);
  GApplication* app = g_application_get_default();
  if (app != NULL) g_application_quit(app);
  return G_SOURCE_REMOVE;
}

/* The window's render nodes as GTK's text form (STARTUP_PROBE_NODES names the file), to compare
 * the node kinds of two programs' first frames. */
static void write_nodes(GtkWidget* window, const char* path) {
  GdkPaintable* paintable = gtk_widget_paintable_new(window);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(window),
                         gtk_widget_get_height(window));
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node != NULL) {
    gsk_render_node_write_to_file(node, path, NULL);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
}

static void on_after_paint(GdkFrameClock* clock, gpointer data) {
  const gint64 now = g_get_monotonic_time();
  /* The processor time every thread of the process spent until now: unlike the wall time, it
   * hardly grows with the machine's load. */
  struct rusage used;
  gint64 cpu = 0;
  if (getrusage(RUSAGE_SELF, &used) == 0) {
    cpu = (gint64)used.ru_utime.tv_sec * 1000000 + used.ru_utime.tv_usec +
          (gint64)used.ru_stime.tv_sec * 1000000 + used.ru_stime.tv_usec;
  }
  printf("first-frame %" G_GINT64_FORMAT "\n", now);
  printf("first-frame-cpu %" G_GINT64_FORMAT "\n", cpu);
  fflush(stdout);
  g_signal_handlers_disconnect_by_func(clock, on_after_paint, data);
  const char* nodes = getenv("STARTUP_PROBE_NODES");
  if (nodes != NULL && data != NULL) write_nodes(GTK_WIDGET(data), nodes);
  /* For a profile of the start-up alone: end the process at its first frame, before any work
   * that follows the frame runs. */
  if (getenv("STARTUP_PROBE_EXIT_AT_FRAME") != NULL) {
    report_rss(NULL);
    _exit(0);
  }
  const char* after = getenv("STARTUP_PROBE_RSS_AFTER_MS");
  g_timeout_add(after != NULL ? (guint)strtoul(after, NULL, 10) : 10000, report_rss, NULL);
}

/* Connected after the window's own layout handler, so it runs once the frame's layout is done. */
static void on_layout(GdkFrameClock* clock, gpointer data) {
  (void)data;
  print_phase("layout");
  g_signal_handlers_disconnect_by_func(clock, on_layout, data);
}

/* The first frame's update phase: the frame begins. */
static gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
  (void)data;
  print_phase("update");
  g_signal_connect(clock, "layout", G_CALLBACK(on_layout), NULL);
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), widget);
  return G_SOURCE_REMOVE;
}

/* The first widget mapped belongs to the first window shown: watch that window's next frame. */
static gboolean on_map(GSignalInvocationHint* hint, guint n, const GValue* params, gpointer data) {
  (void)hint;
  (void)n;
  (void)data;
  GtkWidget* widget = GTK_WIDGET(g_value_get_object(&params[0]));
  GtkRoot* root = gtk_widget_get_root(widget);
  if (root == NULL || !GTK_IS_WINDOW(root)) return TRUE;
  print_phase("map");
  gtk_widget_add_tick_callback(GTK_WIDGET(root), on_tick, NULL, NULL);
  return FALSE;
}

/* The first activation: an emission hook runs before the signal's handlers. */
static gboolean on_activate(GSignalInvocationHint* hint, guint n, const GValue* params,
                            gpointer data) {
  (void)hint;
  (void)n;
  (void)params;
  (void)data;
  print_phase("activate");
  return FALSE;
}

/* GTK's types register without a display; the hooks are in place before the program's main runs,
 * which is when the dynamic loader has loaded and relocated every library. */
__attribute__((constructor)) static void install_probe(void) {
  print_phase("loaded");
  gpointer klass = g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, NULL, NULL);
  g_type_class_unref(klass);
  gpointer app_class = g_type_class_ref(G_TYPE_APPLICATION);
  g_signal_add_emission_hook(g_signal_lookup("activate", G_TYPE_APPLICATION), 0, on_activate, NULL,
                             NULL);
  g_type_class_unref(app_class);
}
