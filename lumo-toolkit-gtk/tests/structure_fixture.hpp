#pragma once
// A window for the structural widgets, the events they emit, and PNG snapshots. Waits pump the
// main loop until a condition holds; nothing sleeps.

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/core/event_payload.hpp"
#include "lumo/gtk/capture.hpp"
#include "lumo/gtk/toolkit_state.hpp"

namespace lumo::gtk::structure {

class StructureWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    adw_init();
    window_ = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window_), false);
    gtk_window_set_default_size(GTK_WINDOW(window_), 320, 400);
    set_event_sink([this](std::uint64_t node, core::EventPayload payload) {
      events_.emplace_back(node, std::move(payload));
    });
  }
  void TearDown() override {
    set_event_sink(nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
  }

  void show(GtkWidget* child) {
    gtk_window_set_child(GTK_WINDOW(window_), child);
    gtk_window_present(GTK_WINDOW(window_));
    pump_until([&] { return gtk_widget_get_mapped(child) && gtk_widget_get_width(child) > 0; });
  }
  // Runs the main loop until `done` holds; fails after `limit` iterations.
  void pump_until(const std::function<bool()>& done, int limit = 20000) {
    for (int i = 0; i < limit && !done(); ++i) g_main_context_iteration(nullptr, false);
    ASSERT_TRUE(done()) << "condition not reached";
  }
  // Runs every pending source and a few frames.
  void settle() {
    for (int frame = 0; frame < 3; ++frame) {
      GdkFrameClock* clock = gtk_widget_get_frame_clock(window_);
      const gint64 start = clock ? gdk_frame_clock_get_frame_counter(clock) : 0;
      // A draw request makes the clock run a frame even when nothing else changed.
      gtk_widget_queue_draw(window_);
      for (int i = 0; i < 20000; ++i) {
        while (g_main_context_iteration(nullptr, false)) {
        }
        if (clock == nullptr || gdk_frame_clock_get_frame_counter(clock) > start) break;
        g_main_context_iteration(nullptr, true);
      }
    }
    while (g_main_context_iteration(nullptr, false)) {
    }
  }
  // Saves a snapshot of the window's child; answers the pixbuf (caller unrefs).
  GdkPixbuf* snapshot(const std::string& name) {
    settle();
    const PngResult png = snapshot_widget_png(gtk_window_get_child(GTK_WINDOW(window_)));
    EXPECT_TRUE(png) << (png ? "" : png.error());
    if (!png) return nullptr;
    return save_and_decode(*png, name);
  }
  // Writes PNG bytes to the test's PNG folder under `name` and decodes them (caller unrefs).
  static GdkPixbuf* save_and_decode(const std::vector<std::uint8_t>& png, const std::string& name) {
    std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
    std::ofstream(std::string(LUMO_TEST_PNG_DIR) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    g_object_unref(loader);
    return pixbuf;
  }
  // Number of distinct colours in a pixbuf: a blank capture has one.
  static std::size_t colours(GdkPixbuf* pixbuf) {
    std::vector<std::uint32_t> seen;
    const int n = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); y += 2) {
      for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); x += 2) {
        const guchar* p = pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + x * n;
        const std::uint32_t c = (p[0] << 16) | (p[1] << 8) | p[2];
        if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        if (seen.size() > 64) return seen.size();
      }
    }
    return seen.size();
  }
  // The events of a type, with their nodes.
  template <class T>
  std::vector<std::pair<std::uint64_t, T>> events_of() const {
    std::vector<std::pair<std::uint64_t, T>> out;
    for (const auto& [node, payload] : events_) {
      if (const T* e = payload.get_if<T>()) out.emplace_back(node, *e);
    }
    return out;
  }

  GtkWidget* window_ = nullptr;
  std::vector<std::pair<std::uint64_t, core::EventPayload>> events_;
};

// Finds the first descendant (depth first) satisfying `match`.
inline GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  if (match(root)) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = find_widget(c, match)) return found;
  }
  return nullptr;
}

}  // namespace lumo::gtk::structure
