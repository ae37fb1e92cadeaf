// A program that leaks one value of each kind our code makes with GLib and GTK and then exits, so
// that the leak check test can see LeakSanitizer report each of them through the project's
// suppressions. Its leaks are deliberate; every one is made in a function of its own, whose name
// the test looks for in the allocation stacks.

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string_view>

namespace {

// Kept in a volatile global that is cleared before exit, so the compiler cannot drop the
// allocations and LeakSanitizer finds no pointer to them.
void* volatile g_sink = nullptr;

// A menu model, as the menus and toolbars make them. (A leaked widget is no test of the
// suppressions: GTK keeps pointers to every widget it made, so LeakSanitizer sees it reachable.)
[[gnu::noinline]] void lumo_probe_leak_gobject() {
  g_sink = g_menu_new();
}

[[gnu::noinline]] void lumo_probe_leak_gvariant() {
  GVariant* value = g_variant_new_string("leaked");
  g_variant_ref_sink(value);
  g_sink = value;
}

[[gnu::noinline]] void lumo_probe_leak_strdup() {
  g_sink = g_strdup("leaked text");
}

[[gnu::noinline]] void lumo_probe_leak_malloc() {
  g_sink = g_malloc(48);
}

}  // namespace

int main(int argc, char** argv) {
  // The platform's own start-up (type registration, the display, settings, themes, fonts) runs
  // first, as in the application, so its process-lifetime allocations must all be suppressed.
  adw_init();
  GtkWidget* window = gtk_window_new();
  GtkWidget* shown = gtk_label_new("shown");
  gtk_window_set_child(GTK_WINDOW(window), shown);
  gtk_window_present(GTK_WINDOW(window));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  gtk_window_destroy(GTK_WINDOW(window));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  const bool leak = argc < 2 || std::string_view(argv[1]) != "--clean";
  if (leak) {
    lumo_probe_leak_gobject();
    lumo_probe_leak_gvariant();
    lumo_probe_leak_strdup();
    lumo_probe_leak_malloc();
  }
  g_sink = nullptr;
  std::puts("probe done");
  std::fflush(stdout);  // a leak report ends the process without flushing its buffers
  return 0;
}
