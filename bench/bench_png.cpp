// The automation host's PNG reader on a full-window capture (1600 x 1000, the `sample_pixel`
// step's input) next to libpng reading the same file to the same 8-bit RGBA, with the ratio in the
// same run; and the memory watch's sampler: one sample (measure, serialise, write) and the CPU
// time a watch at 100 ms spends per sample.
//
// The capture is a real GTK window rendered under the display (run under xvfb-run).

#include <adwaita.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../lumo-script/src/memory_watch.hpp"
#include "../lumo-script/src/png.hpp"
#include "lumo/base/format.hpp"
#include "lumo/gtk/capture.hpp"
#include "ratio_reporter.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 1600 x 1000 window with a header bar, a sidebar list and a grid of quotes, captured once.
const Bytes& window_capture() {
  static const Bytes capture = [] {
    adw_init();
    GtkWidget* win = gtk_window_new();
    gtk_window_set_titlebar(GTK_WINDOW(win), adw_header_bar_new());
    GtkWidget* paned = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_size_request(paned, 1600, 1000 - 47);  // with the header bar: 1600 x 1000
    GtkWidget* sidebar = gtk_list_box_new();
    for (int i = 0; i < 20; ++i) {
      gtk_list_box_append(
          GTK_LIST_BOX(sidebar),
          gtk_label_new(lumo::format("Watchlist {} — {} symbols", i, i * 7).c_str()));
    }
    gtk_box_append(GTK_BOX(paned), sidebar);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 18);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    for (int row = 0; row < 22; ++row) {
      for (int column = 0; column < 8; ++column) {
        const std::string text =
            column == 0 ? lumo::format("SYM{:03}", row)
                        : lumo::format("{}.{:02} {}", 100 + row * 3 + column, (row * column) % 100,
                                       (row + column) % 3 == 0 ? "▲" : "▼");
        GtkWidget* cell =
            column == 7 ? gtk_button_new_with_label(text.c_str()) : gtk_label_new(text.c_str());
        gtk_grid_attach(GTK_GRID(grid), cell, column, row, 1, 1);
      }
    }
    gtk_widget_set_hexpand(grid, true);
    gtk_box_append(GTK_BOX(paned), grid);
    gtk_window_set_child(GTK_WINDOW(win), paned);
    gtk_window_present(GTK_WINDOW(win));
    while (gtk_widget_get_width(paned) == 0 || !gtk_widget_get_mapped(grid)) {
      g_main_context_iteration(nullptr, true);
    }
    auto png = lumo::gtk::snapshot_widget_png(win);
    gtk_window_destroy(GTK_WINDOW(win));
    if (!png) {
      std::fprintf(stderr, "capture failed: %s\n", png.error().c_str());
      std::abort();
    }
    return Bytes(png->begin(), png->end());
  }();
  return capture;
}

struct ReadCursor {
  const Bytes* bytes;
  std::size_t at = 0;
};

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
  if (cursor->bytes->size() - cursor->at < length) png_error(png, "read past the end");
  std::memcpy(data, cursor->bytes->data() + cursor->at, length);
  cursor->at += length;
}

// libpng to the same result as the host's reader: 8-bit RGBA, 16-bit samples cut to their high
// byte.
bool libpng_decode(const Bytes& file, Bytes& pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ReadCursor cursor{&file};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &cursor, &read_bytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((type & PNG_COLOR_MASK_ALPHA) == 0) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  pixels.resize(std::size_t{width} * height * 4);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, pixels.data() + std::size_t{y} * width * 4, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void BM_DecodeCaptureHost(benchmark::State& state) {
  const Bytes& file = window_capture();
  for (auto _ : state) {
    auto image = lumo::script::decode_png(file);
    if (!image) {
      state.SkipWithError(image.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(image->pixels.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["png_kb"] = static_cast<double>(file.size()) / 1000.0;
  if (auto image = lumo::script::decode_png(file)) {
    state.counters["width"] = image->width;
    state.counters["height"] = image->height;
  }
}
BENCHMARK(BM_DecodeCaptureHost)->Unit(benchmark::kMillisecond);

void BM_DecodeCaptureLibpng(benchmark::State& state) {
  const Bytes& file = window_capture();
  Bytes pixels;
  for (auto _ : state) {
    if (!libpng_decode(file, pixels)) {
      state.SkipWithError("libpng failed");
      return;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DecodeCaptureLibpng)->Unit(benchmark::kMillisecond);

// Takes every line and lets the benchmark wait for a number of them.
class CountingSink final : public lumo::script::LineSink {
 public:
  bool write_line(std::string_view line) override {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    {
      std::lock_guard lock(mutex_);
      ++lines_;
      bytes_ += line.size();
      writer_cpu_seconds_ =
          static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
      if (lines_ == 2) first_sampler_cpu_seconds_ = writer_cpu_seconds_;
    }
    changed_.notify_all();
    return true;
  }
  void wait_for(std::size_t lines) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return lines_ >= lines; });
  }
  std::size_t lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The sampler thread's CPU time from its first line to its last (its start-up left out).
  double sampler_cpu_seconds() {
    std::lock_guard lock(mutex_);
    return writer_cpu_seconds_ - first_sampler_cpu_seconds_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t lines_ = 0;
  std::size_t bytes_ = 0;
  double writer_cpu_seconds_ = 0;
  double first_sampler_cpu_seconds_ = 0;
};

// One sample as the sampler takes it: /proc/self/statm read, the reply serialised, the line
// handed to the writer.
void BM_OneSample(benchmark::State& state) {
  CountingSink sink;
  for (auto _ : state) benchmark::DoNotOptimize(lumo::script::sample_resident_set(sink));
}
BENCHMARK(BM_OneSample)->Unit(benchmark::kMicrosecond);

// A watch at 100 ms for `samples` samples: the sampler thread's own CPU time (its timed waits,
// measurements, serialisation and writes) divided by the samples it wrote.
void BM_WatchAt100ms(benchmark::State& state) {
  const auto samples = static_cast<std::size_t>(state.range(0));
  double cpu_per_sample_us = 0;
  for (auto _ : state) {
    auto sink = std::make_shared<CountingSink>();
    lumo::script::MemoryWatchHandle watch = lumo::script::start_memory_watch(sink, 100);
    sink->wait_for(samples);
    watch.stop_and_wait();
    // The first sample is written on this thread, every later one on the sampler's; counted from
    // the sampler's first line, so each later sample adds one wait, measurement and write.
    cpu_per_sample_us = sink->sampler_cpu_seconds() * 1e6 / static_cast<double>(sink->lines() - 2);
  }
  state.counters["cpu_us_per_sample"] = cpu_per_sample_us;
  state.counters["cpu_percent_at_100ms"] = cpu_per_sample_us / 100'000.0 * 100.0;
}
BENCHMARK(BM_WatchAt100ms)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return lumo::bench::run_with_ratio(
      argc, argv, {"BM_DecodeCaptureHost", "BM_DecodeCaptureLibpng", "x_host_over_libpng", true});
}
