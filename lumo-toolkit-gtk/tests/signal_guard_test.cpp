#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"
#include "signal.hpp"

namespace lumo::gtk {
namespace {

int g_recoveries = 0;

// A handler that throws inside "clicked" is contained: one error record with the panic text, one
// run of the recovery hook, and the button keeps working: the next click reaches both handlers.
TEST(SignalGuard, ThrowingHandlerIsContainedAndTheWidgetStaysUsable) {
  gtk_init();
  ASSERT_TRUE(set_recovery_hook([] { ++g_recoveries; }));
  GtkWidget* window = gtk_window_new();
  GtkWidget* button = gtk_button_new_with_label("Go");
  gtk_window_set_child(GTK_WINDOW(window), button);
  int clicks = 0;
  bool throw_next = true;
  connect<void(GtkButton*)>(button, "clicked", [&](GtkButton*) {
    if (std::exchange(throw_next, false)) lumo::panic("refresh failed halfway");
  });
  connect<void(GtkButton*)>(button, "clicked", [&](GtkButton*) { ++clicks; });

  log::Capture capture(log::Level::Error);
  g_signal_emit_by_name(button, "clicked");
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].message,
            "panic contained at an FFI boundary: refresh failed halfway");
  EXPECT_EQ(capture.entries()[0].target, "lumo_support::ffi_guard");
  EXPECT_EQ(g_recoveries, 1);
  EXPECT_EQ(clicks, 1);

  g_signal_emit_by_name(button, "clicked");
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(g_recoveries, 1);
  EXPECT_EQ(capture.entries().size(), 1u);
  gtk_window_destroy(GTK_WINDOW(window));
}

// A boolean handler that throws answers "proceed" (FALSE), so the window closes as usual.
TEST(SignalGuard, ThrowingBooleanHandlerLetsGtkProceed) {
  gtk_init();
  GtkWidget* window = gtk_window_new();
  g_object_ref(window);
  connect<gboolean(GtkWindow*)>(window, "close-request", [](GtkWindow*) -> gboolean {
    throw 42;  // not a panic text
  });
  log::Capture capture(log::Level::Error);
  gboolean stop = TRUE;
  g_signal_emit_by_name(window, "close-request", &stop);
  EXPECT_EQ(capture.count("panic contained at an FFI boundary: <non-string panic>"), 1u);
  EXPECT_FALSE(stop);
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(window);
}

}  // namespace
}  // namespace lumo::gtk
