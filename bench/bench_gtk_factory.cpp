// The GTK widget factory: building and showing a 2 000-widget tree, and prop updates through the
// renderer next to the same gtk_* setter calls made directly on a plain GTK copy of the tree (the
// floor). Needs a display: run it under xvfb-run. The update benchmark reports µs per update for
// both and the share of the renderer's time that GTK itself takes.
#include <adwaita.h>
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/piece_props.hpp"
#include "lumo/core/props.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/renderers.hpp"

namespace {

using namespace lumo;
using Clock = std::chrono::steady_clock;

constexpr int kWidgets = 2000;
constexpr int kUpdates = 10000;
constexpr int kPerCard = 9;  // a card container and eight leaves

void pump() {
  while (g_main_context_iteration(nullptr, false)) {
  }
}

// A window holding a tree of cards, each with two labels, a button, a switch, a slider, a text
// field, a progress bar and a divider, placed in a grid as the layout pass would.
struct Tree {
  std::unique_ptr<core::RendererServices> renderer =
      gtk::make_gtk_renderer(gtk::register_renderers(std::vector<gtk::RendererFactory>{}));
  GtkWidget* window = gtk_window_new();
  core::WidgetRef root = gtk::wrap_widget(gtk_fixed_new());
  std::vector<core::WidgetRef> widgets;
  std::vector<core::WidgetRef> labels, sliders, toggles, bars;

  Tree() {
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 900);
    std::uint64_t node = 1;
    auto add = [&](const core::WidgetRef& parent, std::string_view kind, core::Props props,
                   core::Rect frame) {
      core::WidgetRef w = renderer->create_widget(kind, props, node++);
      renderer->attach_child(parent, w, 0);
      renderer->place_widget(w, frame, nullptr);
      widgets.push_back(w);
      return w;
    };
    for (int i = 0; static_cast<int>(widgets.size()) + kPerCard <= kWidgets; ++i) {
      const double x = (i % 6) * 200.0, y = (i / 6) * 12.0;
      auto card = add(root, "lumo.container",
                      core::ContainerProps{.corner_radius = 6, .surface = core::SurfaceStyle::Card},
                      {x, y, 190, 260});
      labels.push_back(add(card, "lumo.label",
                           core::LabelProps{.text = "Title " + std::to_string(i)},
                           {8, 8, 170, 20}));
      labels.push_back(add(card, "lumo.label", core::LabelProps{.text = "123.45", .dim = true},
                           {8, 30, 170, 20}));
      add(card, "lumo.button", core::ButtonProps{.label = "Open"}, {8, 54, 80, 34});
      toggles.push_back(add(card, "lumo.toggle", core::ToggleProps{}, {100, 56, 50, 30}));
      sliders.push_back(
          add(card, "lumo.slider", core::SliderProps{.value = 0.5}, {8, 96, 170, 24}));
      add(card, "lumo.text_field", core::TextFieldProps{.text = "note"}, {8, 126, 170, 34});
      bars.push_back(
          add(card, "lumo.progress", core::ProgressProps{.fraction = 0.1}, {8, 168, 170, 8}));
      add(card, "lumo.divider", core::DividerProps{}, {8, 184, 170, 1});
    }
    gtk_window_set_child(GTK_WINDOW(window), gtk::gtk_widget_of(root));
    gtk_window_present(GTK_WINDOW(window));
    while (!gtk_widget_get_mapped(gtk::gtk_widget_of(root)))
      g_main_context_iteration(nullptr, true);
    pump();
  }
  ~Tree() {
    for (const core::WidgetRef& w : widgets) renderer->remove_widget(w);
    gtk_window_destroy(GTK_WINDOW(window));
    pump();
  }
};

// The same cards built with plain GTK calls in a second window: the floor's widgets, with no
// handler of ours attached (on the renderer's widgets a direct setter call would also run our
// signal handlers and charge their event path to GTK).
struct PlainTree {
  GtkWidget* window = gtk_window_new();
  GtkWidget* root = gtk_fixed_new();
  std::vector<GtkWidget*> labels, sliders, toggles, bars;

  PlainTree() {
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 900);
    auto put = [](GtkWidget* parent, GtkWidget* w, double x, double y, int width, int height) {
      gtk_fixed_put(GTK_FIXED(parent), w, x, y);
      gtk_widget_set_size_request(w, width, height);
      return w;
    };
    for (int i = 0; (i + 1) * kPerCard <= kWidgets; ++i) {
      GtkWidget* card = put(root, gtk_fixed_new(), (i % 6) * 200.0, (i / 6) * 12.0, 190, 260);
      gtk_widget_add_css_class(card, "card");
      const std::string title = "Title " + std::to_string(i);
      labels.push_back(put(card, gtk_label_new(title.c_str()), 8, 8, 170, 20));
      labels.push_back(put(card, gtk_label_new("123.45"), 8, 30, 170, 20));
      put(card, gtk_button_new_with_label("Open"), 8, 54, 80, 34);
      toggles.push_back(put(card, gtk_switch_new(), 100, 56, 50, 30));
      GtkWidget* scale =
          gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, gtk_adjustment_new(0.5, 0, 1, 0.001, 0.01, 0));
      gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
      sliders.push_back(put(card, scale, 8, 96, 170, 24));
      GtkWidget* entry = gtk_entry_new();
      gtk_editable_set_text(GTK_EDITABLE(entry), "note");
      put(card, entry, 8, 126, 170, 34);
      GtkWidget* bar = gtk_progress_bar_new();
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), 0.1);
      bars.push_back(put(card, bar, 8, 168, 170, 8));
      put(card, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 8, 184, 170, 1);
    }
    gtk_window_set_child(GTK_WINDOW(window), root);
    gtk_window_present(GTK_WINDOW(window));
    while (!gtk_widget_get_mapped(root)) g_main_context_iteration(nullptr, true);
    pump();
  }
  ~PlainTree() {
    gtk_window_destroy(GTK_WINDOW(window));
    pump();
  }
};

void ensure_gtk() {
  static const bool ready = [] {
    gtk_init();
    adw_init();
    return true;
  }();
  (void)ready;
}

void BM_BuildAndShow2000(benchmark::State& state) {
  ensure_gtk();
  for (auto _ : state) {
    std::optional<Tree> tree;
    tree.emplace();
    benchmark::DoNotOptimize(tree->widgets.size());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}

// Update i changes one widget to a value it does not show yet: label texts, slider values, switch
// states and bar fractions in turn.
void BM_PropUpdates10000(benchmark::State& state) {
  ensure_gtk();
  Tree tree;
  PlainTree plain;
  std::vector<std::string> texts;
  for (int i = 0; i < kUpdates; ++i) texts.push_back(std::to_string(100.0 + i * 0.01));
  double ours = 0, floor = 0;
  int round = 0;
  // Update i changes one widget through the renderer, to a value it does not show yet.
  auto through_renderer = [&](double bias) {
    for (int i = 0; i < kUpdates; ++i) {
      const std::size_t k = static_cast<std::size_t>(i / 4);
      switch (i % 4) {
        case 0:
          tree.renderer->apply_props(tree.labels[k % tree.labels.size()], "lumo.label",
                                     core::LabelUpdate{{core::LabelUpdate::Text{texts[i]}}},
                                     nullptr);
          break;
        case 1:
          tree.renderer->apply_props(
              tree.sliders[k % tree.sliders.size()], "lumo.slider",
              core::SliderUpdate{{core::SliderUpdate::Value{bias + (i % 97) * 0.005}}}, nullptr);
          break;
        case 2:
          tree.renderer->apply_props(tree.toggles[k % tree.toggles.size()], "lumo.toggle",
                                     core::ToggleUpdate{.flag = (i / 4 + round) % 2 == 0}, nullptr);
          break;
        default:
          tree.renderer->apply_props(
              tree.bars[k % tree.bars.size()], "lumo.progress",
              core::ProgressUpdate{{core::ProgressUpdate::Fraction{bias + (i % 89) * 0.005}}},
              nullptr);
      }
    }
  };
  // The same setter calls straight on the plain widgets, with values that differ from the other
  // pass's (the switches take the other state, the numbers are a quarter percent off).
  auto gtk_alone = [&](double bias) {
    for (int i = 0; i < kUpdates; ++i) {
      const std::size_t k = static_cast<std::size_t>(i / 4);
      switch (i % 4) {
        case 0:
          gtk_label_set_text(GTK_LABEL(plain.labels[k % plain.labels.size()]),
                             texts[kUpdates - 1 - i].c_str());
          break;
        case 1:
          gtk_range_set_value(GTK_RANGE(plain.sliders[k % plain.sliders.size()]),
                              bias + (i % 97) * 0.005);
          break;
        case 2:
          gtk_switch_set_active(GTK_SWITCH(plain.toggles[k % plain.toggles.size()]),
                                (i / 4 + round) % 2 != 0);
          break;
        default:
          gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(plain.bars[k % plain.bars.size()]),
                                        bias + (i % 89) * 0.005);
      }
    }
  };
  auto timed = [](auto&& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // Each pass starts from a tree with nothing queued (the queued resizes and redraws are run
  // between the passes, outside both measurements): a pass that found its ancestors already
  // marked for resize would stop its walk early and look cheaper than it is. The passes take
  // turns at going first.
  for (auto _ : state) {
    ++round;
    double t_ours = 0, t_floor = 0;
    state.PauseTiming();
    for (int pass = 0; pass < 2; ++pass) {
      pump();
      if ((pass + round) % 2 == 0) {
        t_ours = timed([&] { through_renderer(round % 2 * 0.5); });
      } else {
        t_floor = timed([&] { gtk_alone(0.0025 + round % 2 * 0.5); });
      }
    }
    pump();
    state.ResumeTiming();
    ours += t_ours;
    floor += t_floor;
    state.SetIterationTime(t_ours);
  }
  const double n = static_cast<double>(state.iterations()) * kUpdates;
  state.counters["us_per_update"] = ours / n * 1e6;
  state.counters["gtk_us_per_update"] = floor / n * 1e6;
  state.counters["ours_us_per_update"] = (ours - floor) / n * 1e6;
  state.counters["gtk_share"] = floor / ours;
}

}  // namespace

BENCHMARK(BM_BuildAndShow2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PropUpdates10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
