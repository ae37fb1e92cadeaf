/* The floor of the start-up benchmark: a bare libadwaita window with a header bar and one line of
 * text, written in C, of the size LUMO_WINDOW gives ("<width>x<height>", as the real program reads
 * it), 960 x 640 without it. The text makes the floor load what any window that shows text
 * loads (fontconfig's font list, Pango's font map, the glyph cache), as the program's first frame
 * does. The benchmark measures it through the preloaded probe (startup_probe.c). */
#include <adwaita.h>
#include <stdio.h>
#include <stdlib.h>

static void on_activate(GtkApplication* app) {
  GtkWidget* window = adw_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Tickora");
  int width = 960, height = 640;
  const char* size = getenv("LUMO_WINDOW");
  int w = 0, h = 0;
  if (size != NULL && sscanf(size, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
    width = w;
    height = h;
  }
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = adw_toolbar_view_new();
  adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(view), adw_header_bar_new());
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(view), gtk_label_new("Watchlist"));
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), view);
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
