// The navigation piece: switching the selected row of a 200-row sidebar, next to building the same
// page alone. Each switch must build exactly one page: the `pages_per_switch` counter.
//
// Two pairs. On the recording renderer (BM_NavSwitchRow, BM_NavPageAlone) both end with the tree
// laid out, so the difference is what the navigation adds around the page (the selection effect,
// the old page's teardown, the menu's selection). On GTK (BM_NavSwitchRowPainted,
// BM_NavPagePainted), in the real program's window, both end with the next painted frame: the
// window allocated by GTK and its snapshot rendered by the window's own GSK renderer into a
// texture, so the switch pays for the sidebar's and the page's widgets as a user sees them. The
// GTK pair prints `x_switch_over_page`, its time over the pages replacing one another alone. Needs
// a display:
//   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session build/release/bench/bench_nav
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/nav/piece.hpp"
#include "lumo/pieces/nav/stack.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/run.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace lumo;
using pieces::PiecePtr;

constexpr int kRows = 200;

PiecePtr page_of(const std::string& id) {
  std::vector<PiecePtr> lines;
  lines.push_back(pieces::boxed(pieces::Label::plain(pieces::TextValue(id + " page"))));
  lines.push_back(pieces::boxed(pieces::Label::plain(pieces::TextValue("Row id: " + id))));
  return pieces::boxed(
      pieces::PieceBuilder(pieces::Column<std::vector<PiecePtr>>{std::move(lines), 8})
          .padding(16, 16, 16, 16)
          .fill(true, true));
}

std::string row_id(int i) {
  return "row" + std::to_string(i);
}

// Takes a page down as the navigation does: its owner first, then its nodes under `slot`.
void take_down(reactive::OwnerKey owner, core::NodeId slot) {
  reactive::Owner::dispose(owner);
  while (std::optional<core::NodeId> child = core::tree::first_child(slot)) {
    core::tree::remove(*child);
  }
}

void BM_NavSwitchRow(benchmark::State& state) {
  core::testing::TreeHarness h(1000, 700);
  core::ambient::set(h.root(), core::SizeClass::Medium, core::SizeClass::Expanded);
  auto selection = reactive::Signal<std::string>::create(std::string());
  auto spec = pieces::NavSpec<std::string>::create(selection, pieces::NavPreference::Automatic);
  for (int i = 0; i < kRows; ++i) {
    const std::string id = row_id(i);
    spec = std::move(spec).row(id, id, pieces::PageBuilder([id] { return page_of(id); }));
  }
  (void)pieces::build_boxed(pieces::nav_piece(std::move(spec)), h.root());
  reactive::Runtime::drain();
  core::tree::relayout();
  const std::uint64_t built = pieces::nav_counters().pages_built;
  int next = 1;
  for (auto _ : state) {
    selection.set(row_id(next));
    reactive::Runtime::drain();
    core::tree::relayout();
    next = (next + 1) % kRows;
  }
  state.counters["pages_per_switch"] =
      static_cast<double>(pieces::nav_counters().pages_built - built) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_NavSwitchRow);

// The same page built under a node that gives it the whole window, laid out and removed again.
void BM_NavPageAlone(benchmark::State& state) {
  core::testing::TreeHarness h(1000, 700);
  const core::NodeId slot = h.add_logical(h.root(), std::make_shared<core::FillAllLayout>());
  int next = 1;
  for (auto _ : state) {
    const reactive::OwnerKey owner = reactive::Owner::create();
    reactive::with_owner(owner, [&] { (void)pieces::build_boxed(page_of(row_id(next)), slot); });
    core::tree::relayout();
    take_down(owner, slot);
    next = (next + 1) % kRows;
  }
}
BENCHMARK(BM_NavPageAlone);

// A symbols stack with a path of three symbols whose top page changes every iteration: one page
// popped and one pushed (the two below stay), laid out. `pages_per_change` must stay 1.
void BM_NavStackReplaceTop(benchmark::State& state) {
  core::testing::TreeHarness h(1000, 700);
  auto path = reactive::Signal<std::vector<std::string>>::create({});
  (void)pieces::build_boxed(
      pieces::nav_stack(pieces::NavStack::create(
                            path, [] { return pieces::boxed(pieces::Label::plain("Symbols")); })
                            .pages([](const std::string& s) { return page_of(s); })),
      h.root());
  path.set({"AAPL", "MSFT", row_id(0)});
  reactive::Runtime::drain();
  core::tree::relayout();
  const std::uint64_t built = pieces::nav_stack_counters().pages_built;
  int next = 1;
  for (auto _ : state) {
    path.set({"AAPL", "MSFT", row_id(next)});
    reactive::Runtime::drain();
    core::tree::relayout();
    next = (next + 1) % kRows;
  }
  state.counters["pages_per_change"] =
      static_cast<double>(pieces::nav_stack_counters().pages_built - built) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_NavStackReplaceTop);

// ---- on GTK, to the painted frame

// The real program's root node, while the window is up.
std::optional<core::NodeId>& window_root() {
  static std::optional<core::NodeId> root;
  return root;
}

// A node under the root that gives its child the whole window; removed with what it holds.
struct Slot {
  core::NodeId node;
  Slot()
      : node(pieces::mount_child(*window_root(), "lumo.layout", {},
                                 std::make_shared<core::FillAllLayout>())) {}
  ~Slot() {
    core::tree::remove(node);
    core::tree::relayout();
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

// The next painted frame: the lumo tree laid out, the work GTK and the renderer queued run, the
// window allocated as GTK's layout phase does, and its snapshot rendered by the window's renderer.
// GTK allocates a window at its surface's size. The widget's own width and height are its content
// box, which leaves out the edges the window draws around it (here 5 px a side): allocating at
// those would shrink the window's content on every frame, and every page, the sidebar's too,
// would be laid out again at a new size.
void paint_frame() {
  core::tree::relayout();
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  GtkWidget* window = GTK_WIDGET(gtk::main_window());
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  gtk_widget_allocate(window, gdk_surface_get_width(surface), gdk_surface_get_height(surface), -1,
                      nullptr);
  const int width = gtk_widget_get_width(window);
  const int height = gtk_widget_get_height(window);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GdkPaintable* paintable = gtk_widget_paintable_new(window);
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node != nullptr) {
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture =
        gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, &bounds);
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
}

void BM_NavSwitchRowPainted(benchmark::State& state) {
  auto selection = reactive::Signal<std::string>::create(row_id(0));
  auto spec = pieces::NavSpec<std::string>::create(selection, pieces::NavPreference::Sidebar);
  for (int i = 0; i < kRows; ++i) {
    const std::string id = row_id(i);
    spec = std::move(spec).row(id, id, pieces::PageBuilder([id] { return page_of(id); }));
  }
  const reactive::OwnerKey owner = reactive::Owner::create();
  std::optional<Slot> slot(std::in_place);
  reactive::with_owner(
      owner, [&] { (void)pieces::build_boxed(pieces::nav_piece(std::move(spec)), slot->node); });
  reactive::Runtime::drain();
  paint_frame();
  const std::uint64_t built = pieces::nav_counters().pages_built;
  int next = 1;
  for (auto _ : state) {
    selection.set(row_id(next));
    reactive::Runtime::drain();
    paint_frame();
    next = (next + 1) % kRows;
  }
  state.counters["pages_per_switch"] =
      static_cast<double>(pieces::nav_counters().pages_built - built) /
      static_cast<double>(state.iterations());
  reactive::Owner::dispose(owner);
  slot.reset();
}
BENCHMARK(BM_NavSwitchRowPainted)->Unit(benchmark::kMicrosecond);

// The same pages replacing one another in the same window without the navigation: each iteration
// takes the page on view down, builds the next one and paints, which is the work a switch cannot
// avoid (a switch also tears its old page down before the next frame). What the switch costs
// beyond this is the navigation's own: the selection, the sidebar's selected row and its repaint.
void BM_NavPagePainted(benchmark::State& state) {
  Slot slot;
  std::optional<reactive::OwnerKey> shown;
  auto show = [&](int row) {
    if (shown) take_down(*shown, slot.node);
    shown = reactive::Owner::create();
    reactive::with_owner(*shown,
                         [&] { (void)pieces::build_boxed(page_of(row_id(row)), slot.node); });
  };
  show(0);
  paint_frame();
  int next = 1;
  for (auto _ : state) {
    show(next);
    paint_frame();
    next = (next + 1) % kRows;
  }
  if (shown) reactive::Owner::dispose(*shown);
}
BENCHMARK(BM_NavPagePainted)->Unit(benchmark::kMicrosecond);

}  // namespace

// The recording-renderer cases run first, each on a tree of its own; then the real program's
// window opens and the GTK cases run inside its main loop, which then quits.
int main(int argc, char** argv) {
  // Both batches report through one reporting, so a JSON output holds the cases of both.
  auto ratios = std::make_shared<lumo::bench::Ratios>(std::vector<lumo::bench::RatioPair>{
      {"BM_NavSwitchRow", "BM_NavPageAlone", "x_switch_over_page"},
      {"BM_NavSwitchRowPainted", "BM_NavPagePainted", "x_switch_over_page"}});
  static lumo::bench::Reporting* reporting = nullptr;
  lumo::bench::Reporting own(
      argc, argv, [ratios](std::vector<lumo::bench::Run>& runs) { ratios->add_to(runs); });
  reporting = &own;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(reporting->display(),
                                    "^BM_Nav(SwitchRow|PageAlone|StackReplaceTop)$");
  if (gtk_init_check()) {
    lumo::WindowSpec spec;
    spec.title = "bench_nav";
    spec.width = 1000;
    spec.height = 700;
    lumo::run_app(std::move(spec), [](lumo::core::NodeId root) {
      window_root() = root;
      GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
      gtk_widget_realize(window);
      // The cases start once the window has painted its first frame.
      g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint",
                       G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                         static bool started = false;
                         if (std::exchange(started, true)) return;
                         lumo::gtk::post_idle_job([] {
                           benchmark::RunSpecifiedBenchmarks(reporting->display(), "Painted$");
                           lumo::gtk::quit_application();
                         });
                       }),
                       nullptr);
    });
  }
  const int status = reporting->finish();
  benchmark::Shutdown();
  return status;
}
