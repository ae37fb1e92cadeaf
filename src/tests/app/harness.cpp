/*
 * Starts the real root view in an environment of its own, drives it from the main loop, and reads
 * back what the window shows. A test hands stages to the driver, which polls on a timer inside the
 * running application and asks it to quit when the stages are through or one runs out of polls.
 * The look-ups start from an element id, go through the node tree to the GTK widget, and report
 * absence as null, empty text or no value. They read live widgets, so they belong inside a stage
 * or the start callback, while the window exists.
 */
#include "tests/app/harness.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <variant>

#include "app_shell/descriptor.hpp"
#include "app_shell/root_view.hpp"
#include "lumo/base/format.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/run.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pages/common/pages.hpp"
#include "quotes/store.hpp"
#include "state/scene.hpp"
#include "x_input.hpp"

namespace tickora::app_test {

namespace tree = lumo::core::tree;

// ---- one run of the application ----------------------------------------------------------------

void run_app(const AppRun& run, const std::function<void()>& started) {
  // Declared before the environment block, so it is destroyed after it: the variables are put back
  // while the folder they name still exists.
  lumo::testing::TempDir prefs("tickora-app");
  // An empty optional clears the variable instead of setting it to an empty string, so a value
  // from the runner's shell can't leak in.
  const auto set_or_clear = [](bool set, std::string value) {
    return set ? std::optional<std::string>(std::move(value)) : std::nullopt;
  };
  lumo::testing::ScopedEnv env{
      // One name per process: the session bus sees each test's application as its own.
      {"LUMO_APP_ID", "dev.tickora.AppTest.p" + std::to_string(::getpid())},
      {"LUMO_PREFS_DIR", prefs.path().string()},
      {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
      {"LUMO_GRESOURCE", std::nullopt},
      {"TICKORA_DEMO", set_or_clear(run.demo, "1")},
      {"TICKORA_MOCK", std::nullopt},
      {"LUMO_REDUCE_MOTION", set_or_clear(run.reduce_motion, "1")},
      {"LUMO_LOCALE", set_or_clear(!run.locale.empty(), run.locale)},
      {"LUMO_THEME", run.theme},
      {"LUMO_WINDOW", run.window},
      {"LUMO_DEEPLINK", run.deeplink},
      {"LUMO_AUTODRIVE", run.autodrive}};
  // Saved values go in after the environment is set, because the preference folder is named there,
  // and before the start, so the application finds them. A failed write returns from this function
  // at once, and the application is not started.
  for (const auto& [key, value] : run.saved) {
    ASSERT_TRUE(lumo::prefs::file::set(key, value).has_value()) << key;
  }
  // Capturing by reference is sound because this call returns only once the application has quit,
  // so both arguments outlive the callback.
  lumo::run_app(app_descriptor(), [&run, &started](lumo::core::NodeId root) {
    if (run.before_view) run.before_view();
    lumo::pieces::build_boxed(root_view(), root);
    if (started) started();
  });
  if (run.after) run.after();
}

void quit_app() {
  GtkWindow* window = lumo::gtk::main_window();
  if (window == nullptr) return;  // its window closed: the application is ending
  g_action_group_activate_action(G_ACTION_GROUP(gtk_window_get_application(window)), "quit",
                                 nullptr);
}

// ---- the staged driver
// ---------------------------------------------------------------------------

namespace {

// What a stage that never got through was waiting on: the usual landmarks of the window.
std::string describe_window() {
  std::string out;
  for (const char* id : {"breadth_donut", "performance_chart", "wl_row:TLT", "detail_price",
                         "price_chart", "nav_menu", "wl_row:SPY", "sym_field"}) {
    GtkWidget* w = widget_of(id);
    // An entry reads like "nav_menu=200x600", with " unmapped" appended when the widget exists but
    // is not on view, or "nav_menu=absent" when the id leads to no widget.
    out += lumo::format(
        "{}={} ", id,
        w == nullptr ? std::string("absent")
                     : lumo::format("{}x{}{}", gtk_widget_get_width(w), gtk_widget_get_height(w),
                                    gtk_widget_get_mapped(w) ? "" : " unmapped"));
  }
  return out + lumo::format("settled={} route={} name=\"{}\" field=\"{}\" status=\"{}\" tracked={}",
                            quotes_settled(), lumo::core::nav::current_route().value_or("(none)"),
                            raw_text("detail_name"), text_of("sym_field"), text_of("sym_status"),
                            quotes::quote_store().symbols.get_untracked().size());
}

// Progress of one staged run. Both the pending timer callback and `run_stages` hold it, so
// `finished` can still be read after the application has ended.
struct Drive {
  std::vector<Stage> stages;
  std::size_t at = 0;
  int held = 0;   // polls in a row that the stage's condition held
  int polls = 0;  // polls spent on the stage
  bool acting = false;
  bool finished = false;
};

// Posts one check 100 ms ahead, and that check posts the next until the run ends. With `settle` 3,
// a condition seen true on three polls in a row lets the stage act on the third; one false poll
// sets the count back to 0. Past the last stage, one more poll marks the run finished and quits,
// so the last act gets a turn of the main loop before the end.
void poll(std::shared_ptr<Drive> d) {
  lumo::gtk::post_main_timeout(100, [d] {
    if (d->at == d->stages.size()) {
      d->finished = true;
      quit_app();
      return;
    }
    Stage& stage = d->stages[d->at];
    // Once the stage has begun acting, its condition is no longer asked: an act that returned
    // false is simply tried again, even if the condition has stopped holding.
    if (!d->acting) {
      d->held = stage.ready() ? d->held + 1 : 0;
      d->acting = d->held >= stage.settle;
    }
    // Polls spent waiting and polls spent on refused acts share one budget. With `patience` 300,
    // the 301st poll that doesn't complete the stage fails it, after roughly 30 seconds.
    if (d->acting && stage.act()) {
      ++d->at;
      d->held = 0;
      d->polls = 0;
      d->acting = false;
    } else if (++d->polls > stage.patience) {
      ADD_FAILURE() << "stage " << d->at << (stage.name.empty() ? "" : " (" + stage.name + ")")
                    << (d->acting ? " could not act: " : " never became ready: ")
                    << (stage.waiting_on ? stage.waiting_on() : describe_window());
      quit_app();
      return;
    }
    poll(d);
  });
}

}  // namespace

// `run_app` blocks until the application quits, so the result is settled on return. It stays false
// if a stage gave up or the application ended before the stages were through.
bool run_stages(const AppRun& run, std::vector<Stage> stages) {
  auto drive = std::make_shared<Drive>();
  drive->stages = std::move(stages);
  run_app(run, [drive] { poll(drive); });
  return drive->finished;
}

// Shifts each step's `done` into the next stage's `ready`. Steps A and B become three stages:
// "after the start: A", "after A: B" and "after B". The stages keep a reference to `input`, which
// must outlive the run.
std::vector<Stage> journey(XInput& input, std::vector<Step> steps) {
  std::vector<Stage> stages;
  std::function<bool()> before = [] { return true; };
  std::string waiting = "the start";
  for (Step& step : steps) {
    // Held for two polls: a step acts at the poll after the one that showed the step before it
    // done, as a person would after seeing it.
    Stage stage(std::move(before), [&input, act = std::move(step.act)] { return act(input); }, 2);
    stage.name = "after " + waiting + ": " + step.name;
    stages.push_back(std::move(stage));
    before = std::move(step.done);
    waiting = step.name;
  }
  // Does nothing when it acts; it exists so that the last step's `done` is waited for too. Without
  // it the run would finish without checking that the last input took effect.
  Stage last(std::move(before), [] {}, 2);
  last.name = "after " + waiting;
  stages.push_back(std::move(last));
  return stages;
}

// ---- what the window shows, by element id
// ---------------------------------------------------------

GtkWidget* widget_of(std::string_view id) {
  std::optional<lumo::core::NodeId> node = tree::find_by_element_id(id);
  if (!node) return nullptr;
  std::optional<lumo::core::NodeId> native = tree::native_node(*node);
  if (!native) return nullptr;
  std::optional<lumo::core::WidgetRef> ref = tree::native_widget(*native);
  return ref ? lumo::gtk::gtk_widget_of(*ref) : nullptr;
}

bool shown(std::string_view id) {
  GtkWidget* w = widget_of(id);
  return w != nullptr && gtk_widget_get_mapped(w) && gtk_widget_get_width(w) > 0;
}

std::string raw_text(std::string_view id) {
  std::optional<lumo::core::NodeId> node = tree::find_by_element_id(id);
  if (!node) return {};
  auto value = tree::node_value(*node);
  // A missing node and a node without a value both give empty text, so an empty result doesn't
  // prove that the element exists.
  return value ? value->text : std::string();
}

std::string text_of(std::string_view id) {
  return lumo::l10n::strip_bidi_isolates(raw_text(id));
}

std::string without_isolates(const std::string& text) {
  std::string out = lumo::l10n::strip_bidi_isolates(text);
  // The mark takes several bytes in UTF-8, so the erase length is the size of its encoding, not 1.
  for (std::size_t at = out.find("\u2066"); at != std::string::npos; at = out.find("\u2066")) {
    out.erase(at, std::string_view("\u2066").size());
  }
  return out;
}

std::string message_text(const char* id) {
  return lumo::l10n::strip_bidi_isolates(pages::message(id).get_untracked());
}

std::optional<Box> box_of(std::string_view id) {
  GtkWidget* w = widget_of(id);
  if (w == nullptr || gtk_widget_get_width(w) <= 0 || !gtk_widget_get_mapped(w)) {
    return std::nullopt;
  }
  // The widget's own origin is carried into window coordinates, then rounded to whole pixels: 12.6
  // becomes 13.
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t at;
  if (!gtk_widget_compute_point(w, GTK_WIDGET(lumo::gtk::main_window()), &zero, &at)) {
    return std::nullopt;
  }
  return Box{static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y)),
             gtk_widget_get_width(w), gtk_widget_get_height(w)};
}

bool in_view(std::string_view id) {
  const std::optional<Box> box = box_of(id);
  GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
  // Only the vertical extent counts. In a window 800 high, a box at y 760 with height 40 ends at
  // 800 and is in view; with height 41 it is not.
  return box && box->y >= 0 && box->y + box->h <= gtk_widget_get_height(window);
}

double scroll_offset(std::string_view id) {
  GtkWidget* w = widget_of(id);
  GtkWidget* scroller = w ? gtk_widget_get_ancestor(w, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  if (scroller == nullptr) return -1;
  return gtk_adjustment_get_value(
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller)));
}

void scroll_to_top(std::string_view id, double margin) {
  GtkWidget* w = widget_of(id);
  ASSERT_NE(w, nullptr) << id;
  GtkWidget* scroller = gtk_widget_get_ancestor(w, GTK_TYPE_SCROLLED_WINDOW);
  ASSERT_NE(scroller, nullptr) << id;
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t at;
  ASSERT_TRUE(gtk_widget_compute_point(w, scroller, &zero, &at));
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  // `at.y` is measured from the scroll view's top as scrolled now, so it is added to the current
  // offset. At offset 100 with the widget at 300 and a margin of 40, the new offset is 360 and the
  // widget lands at 40. The adjustment clamps to its range, so a widget near the page's end may
  // stop lower.
  gtk_adjustment_set_value(v, gtk_adjustment_get_value(v) + at.y - margin);
}

lumo::gtk::WindowPixels shot(const std::string& png) {
  GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
  std::optional<lumo::gtk::WindowPixels> pixels = lumo::gtk::render_widget(window);
  // On a loaded machine the window can be caught between two frames with nothing drawn yet: the
  // picture is taken again after each of its next paints, for a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Wakes the blocking iterations below so that the deadline is seen.
  const guint tick =
      pixels ? 0
             : g_timeout_add(20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!pixels && std::chrono::steady_clock::now() < deadline) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    // Without a frame clock there is no paint to wait for: the inner loop is skipped and a single
    // main loop turn is taken before the next try.
    bool painted = clock == nullptr;
    const gulong handler =
        clock == nullptr
            ? 0
            : g_signal_connect_swapped(clock, "after-paint",
                                       G_CALLBACK(+[](bool* done) { *done = true; }), &painted);
    // An idle window may have no frame scheduled, so one is requested; otherwise the paint signal
    // might not come.
    gtk_widget_queue_draw(window);
    while (!painted && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, TRUE);
    }
    // The handler writes to a local of this loop pass, so it must be gone before that variable is.
    if (handler != 0) g_signal_handler_disconnect(clock, handler);
    if (clock == nullptr) g_main_context_iteration(nullptr, TRUE);
    pixels = lumo::gtk::render_widget(window);
  }
  // The timer's callback asks to continue each time, so it would keep firing after this function
  // if it were not removed.
  if (tick != 0) g_source_remove(tick);
  EXPECT_TRUE(pixels.has_value());
  if (!pixels) return {};
  std::filesystem::create_directories(TICKORA_TEST_PNG_DIR);
  pixels->save_png(std::filesystem::path(TICKORA_TEST_PNG_DIR) / png);
  return std::move(*pixels);
}

std::vector<GtkWidget*> labels_under(GtkWidget* widget) {
  std::vector<GtkWidget*> out;
  // An unmapped widget cuts off its whole subtree, so labels on hidden pages are left out.
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return out;
  if (GTK_IS_LABEL(widget)) out.push_back(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    std::ranges::move(labels_under(c), std::back_inserter(out));
  }
  return out;
}

std::vector<std::string> texts_of(const std::vector<GtkWidget*>& labels) {
  std::vector<std::string> out;
  for (GtkWidget* label : labels) out.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
  return out;
}

GtkWidget* first_of_type(GtkWidget* widget, GType type) {
  if (widget == nullptr) return nullptr;
  // Subclasses of `type` match as well. Unlike `labels_under`, this search doesn't ask whether the
  // widget is mapped.
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = first_of_type(c, type)) return found;
  }
  return nullptr;
}

GtkLabel* label_in(GtkWidget* widget) {
  GtkWidget* found = first_of_type(widget, GTK_TYPE_LABEL);
  return found != nullptr ? GTK_LABEL(found) : nullptr;
}

Shown shown_text_of(GtkLabel* label) {
  PangoLayout* layout = gtk_label_get_layout(label);
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  // One pixel of tolerance on the width: in a label 80 wide, text of 81 still fits and text of 82
  // does not.
  return {pango_layout_get_line_count(layout), pango_layout_is_ellipsized(layout) != FALSE,
          logical.width <= gtk_widget_get_width(GTK_WIDGET(label)) + 1};
}

GtkWidget* header_button(GtkWidget* widget, const std::string& tooltip) {
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return nullptr;
  if (GTK_IS_BUTTON(widget)) {
    const char* tip = gtk_widget_get_tooltip_text(widget);
    // The tooltip must match exactly. A button with another tooltip is not the end of its branch;
    // its children are still searched.
    if (tip != nullptr && tooltip == tip) return widget;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = header_button(c, tooltip)) return found;
  }
  return nullptr;
}

std::vector<std::string> menu_titles() {
  return texts_of(labels_under(widget_of("nav_menu")));
}

std::vector<GtkWidget*> tab_labels() {
  return labels_under(first_of_type(GTK_WIDGET(lumo::gtk::main_window()), ADW_TYPE_VIEW_SWITCHER));
}

std::vector<std::string> paths(bool symbols) {
  const std::optional<Scene> scene = find_scene();
  // A marker entry rather than an empty list, so a missing scene can't pass for a stack with
  // nothing pushed.
  if (!scene) return {"no scene"};
  return (symbols ? scene->symbols_path : scene->watchlist_path).get_untracked();
}

void click_at(XInput& input, GtkWidget* widget, double at_width) {
  ASSERT_NE(widget, nullptr);
  input.move_to(widget, gtk_widget_get_width(widget) * at_width,
                gtk_widget_get_height(widget) / 2.0);
  input.click(1);
}

// ---- the window at one moment -------------------------------------------------------------------

namespace {

std::optional<Frame> window_frame(lumo::core::NodeId node) {
  std::optional<lumo::core::Rect> own = tree::node_frame(node);
  if (!own) return std::nullopt;
  Frame f{own->x, own->y, own->width, own->height};
  for (auto up = tree::parent_of(node); up; up = tree::parent_of(*up)) {
    if (auto frame = tree::node_frame(*up)) {
      f.x += frame->x;
      f.y += frame->y;
    }
  }
  return f;
}

}  // namespace

// Ids that aren't found get no entry in the maps, so a caller can tell an absent element from an
// empty text.
Seen observe(const std::vector<std::string>& ids, const std::string& png) {
  Seen s;
  for (const std::string& id : ids) {
    std::optional<lumo::core::NodeId> node = tree::find_by_element_id(id);
    if (!node) continue;
    if (auto value = tree::node_value(*node)) s.texts[id] = without_isolates(value->text);
    if (auto frame = window_frame(*node)) s.frames[id] = *frame;
  }
  s.root_width = tree::first_root_frame().value_or(lumo::core::Rect{}).width;
  // Climbs from the title to the nearest navigation page around it. The width stays 0 when the
  // title is absent or no such page holds it.
  for (auto up = tree::find_by_element_id("watchlist_title"); up; up = tree::parent_of(*up)) {
    if (tree::kind_of(*up) == "lumo.nav_page") {
      s.page_width = tree::node_frame(*up).value_or(lumo::core::Rect{}).width;
      break;
    }
  }
  s.dark = adw_style_manager_get_dark(adw_style_manager_get_default());
  for (const std::string& symbol : quotes::quote_store().symbols.get_untracked()) {
    const quotes::QuoteState state = quotes::quote_resource(symbol).state.get_untracked();
    s.failed += std::holds_alternative<quotes::QuoteFailed>(state) ? 1 : 0;
  }
  // Taken last because `shot` may turn the main loop while it waits for a paint, which can change
  // the window; the texts and frames above are read before that.
  s.pixels = shot(png);
  return s;
}

// ---- the demo documents ------------------------------------------------------------------------

bool detail_of(const std::string& symbol) {
  // The price box alone would also be there for another symbol's page, so the name is compared
  // with the one in this symbol's demo document.
  return box_of("detail_price").has_value() && raw_text("detail_name") == demo_figures(symbol).name;
}

}  // namespace tickora::app_test
