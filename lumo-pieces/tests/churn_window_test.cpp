// Pages built after the window's first frame and removed again, in the real program's window:
// a list of three hundred rows and a tree show their rows, pages holding them can be built and
// removed on every frame, and two hundred pages with lists, a tree, context menus and the showcase
// leave no widget and no memory behind once they are gone.
//
// The tests run under G_DEBUG=fatal-warnings, so a GTK assertion or warning ends them. Widgets are
// counted through weak references to every widget seen in the window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/list.hpp"
#include "lumo/pieces/lists/switch.hpp"
#include "lumo/pieces/lists/tree_piece.hpp"
#include "lumo/pieces/menus.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "showcase_page.hpp"
#include "window_run.hpp"

// The sanitizer's allocator, when the program runs under one: it counts the bytes in use, and it
// is asked to give back what it holds before the resident size is read.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace lumo::pieces {
namespace {

using window_test::label_texts;
using window_test::Step;
using window_test::widget_of_id;

struct Item {
  std::string key;
  std::optional<std::string> parent;
  friend bool operator==(const Item&, const Item&) = default;
};
using Items = std::vector<Item>;

Items numbered(int n) {
  Items items;
  items.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) items.push_back({lumo::format("row-{:03}", i), std::nullopt});
  return items;
}

// Ten groups of five children each.
Items groups() {
  Items items;
  for (int g = 0; g < 10; ++g) {
    const std::string group = lumo::format("group-{}", g);
    items.push_back({group, std::nullopt});
    for (int c = 0; c < 5; ++c) items.push_back({lumo::format("{}-{}", group, c), group});
  }
  return items;
}

PiecePtr row_label(RowItem<Item> row) {
  return boxed(Label::plain(SharedFn<std::string()>([row] { return row.get().key; })));
}

PiecePtr list_of(int rows, std::string id) {
  auto items = reactive::Signal<Items>::create(numbered(rows));
  return boxed(
      PieceBuilder(List<Item>([items] { return items.get(); }, [](const Item& i) { return i.key; },
                              [](RowItem<Item> row) { return row_label(row); }))
          .id(std::move(id))
          .frame(Frame::of_height(240)));
}

PiecePtr tree_of(std::string id) {
  auto items = reactive::Signal<Items>::create(groups());
  auto expanded = reactive::Signal<reactive::KeySet>::create({"group-0", "group-1"});
  return boxed(
      PieceBuilder(TreePiece<Item>(TreeSources<Item>{[items] { return items.get(); },
                                                     [](const Item& i) { return i.key; },
                                                     [](const Item& i) { return i.parent; }},
                                   [](RowItem<Item> row) { return row_label(row); })
                       .expanded(reactive::AnySignal<reactive::KeySet>::create(expanded)))
          .id(std::move(id))
          .frame(Frame::of_height(200)));
}

// The showcase page as a piece, its signals under the owner that builds it.
struct Showcase {
  core::NodeId build(core::NodeId parent) && {
    return showcase::build_page(parent, showcase::make_state());
  }
};

std::vector<MenuEntry> menu_entries() {
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::item("Refresh").on_select([] {}));
  entries.push_back(MenuEntry::separator_entry());
  entries.push_back(MenuEntry::submenu("Sort", {MenuEntry::item("By name").on_select([] {}),
                                                MenuEntry::item("By change").on_select([] {})}));
  return entries;
}

// The churned page: two labels with context menus (a fixed one and one made at each press), a
// list of `rows` rows, a tree and, when asked, the showcase.
PiecePtr churn_page(int rows, bool showcase) {
  std::vector<PiecePtr> children;
  children.push_back(boxed(
      PieceBuilder(Label::plain("Quotes")).id("churn_fixed_menu").context_menu(menu_entries())));
  children.push_back(boxed(PieceBuilder(Label::plain("Watchlist"))
                               .id("churn_menu_fn")
                               .context_menu_fn([](double, double) { return menu_entries(); })));
  children.push_back(list_of(rows, "churn_list"));
  children.push_back(tree_of("churn_tree"));
  if (showcase) children.push_back(boxed(Showcase{}));
  return boxed(Column{std::move(children), 8.0});
}

// The page shown while `shown` holds 1; 255 shows nothing.
void mount_switch(core::NodeId root, const reactive::Signal<std::uint8_t>& shown, int rows,
                  bool showcase) {
  SwitchPiece([shown] { return shown.get(); },
              [rows, showcase](std::uint8_t) { return churn_page(rows, showcase); })
      .build(root);
}

bool shows(GtkWidget* widget, const std::string& text) {
  if (widget == nullptr) return false;
  for (const std::string& t : label_texts(widget)) {
    if (t == text) return true;
  }
  return false;
}

bool page_shown() {
  return shows(widget_of_id("churn_list"), "row-000") &&
         shows(widget_of_id("churn_tree"), "group-0-0");
}

bool page_gone() {
  return widget_of_id("churn_list") == nullptr && widget_of_id("churn_fixed_menu") == nullptr;
}

// Every widget seen in the window, held weakly, so that those still alive can be counted: a widget
// of a removed page that something still holds stays in the count.
class WidgetWatch {
 public:
  // Watches `widget` and everything under it (popovers included) that is not watched yet.
  void watch_tree(GtkWidget* widget) {
    if (alive_.insert(G_OBJECT(widget)).second) g_object_weak_ref(G_OBJECT(widget), gone, this);
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
         c = gtk_widget_get_next_sibling(c)) {
      watch_tree(c);
    }
  }
  [[nodiscard]] std::int64_t alive() const { return static_cast<std::int64_t>(alive_.size()); }

 private:
  static void gone(gpointer self, GObject* object) {
    static_cast<WidgetWatch*>(self)->alive_.erase(object);
  }
  std::unordered_set<GObject*> alive_;
};

// Lives as long as the process: the weak references may fire until the last widget goes.
WidgetWatch& widget_watch() {
  static auto* watch = new WidgetWatch();
  return *watch;
}

// The widgets seen so far that are alive, after looking at the whole window again.
std::int64_t live_widgets() {
  widget_watch().watch_tree(GTK_WIDGET(gtk::main_window()));
  return widget_watch().alive();
}

// The process's resident size in bytes, after the allocator gave back what it can.
std::int64_t resident_bytes() {
  if (__sanitizer_purge_allocator != nullptr) {
    __sanitizer_purge_allocator();
  } else {
    malloc_trim(0);
  }
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Heap bytes allocated and not freed, where the allocator tells (under the sanitizer).
std::optional<std::int64_t> heap_bytes() {
  if (__sanitizer_get_current_allocated_bytes == nullptr) return std::nullopt;
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
}

// A step ready after `frames` more frames.
Step after_frames(std::string name, int frames, std::function<void()> act = {}) {
  auto left = std::make_shared<int>(frames);
  return Step{std::move(name), [left] { return --*left < 0; }, std::move(act)};
}

TEST(ChurnWindow, ListAndTreeBuiltAfterTheFirstFrameShowTheirRows) {
  static std::optional<reactive::Signal<std::uint8_t>> shown;
  window_test::run_window(480, 720,
                          [](core::NodeId root) {
                            shown = reactive::Signal<std::uint8_t>::create(SwitchPiece::kNone);
                            mount_switch(root, *shown, 300, false);
                          },
                          {
                              Step{"window shown", {}, [] { shown->set(1); }},
                              Step{"rows shown", page_shown,
                                   [] {
                                     window_test::capture("churn_page.png");
                                     GtkWidget* list = widget_of_id("churn_list");
                                     // The list stands at its frame's size, with its first rows in
                                     // order.
                                     EXPECT_EQ(gtk_widget_get_height(list), 240);
                                     EXPECT_GT(gtk_widget_get_width(list), 100);
                                     const std::vector<std::string> texts = label_texts(list);
                                     ASSERT_GE(texts.size(), 3u);
                                     EXPECT_EQ(texts[0], "row-000");
                                     EXPECT_EQ(texts[1], "row-001");
                                     EXPECT_TRUE(shows(widget_of_id("churn_tree"), "group-1-0"));
                                     shown->set(SwitchPiece::kNone);
                                   }},
                              Step{"page removed", page_gone, {}},
                          });
}

PiecePtr bare_list(int rows) {
  auto items = reactive::Signal<Items>::create(numbered(rows));
  return boxed(
      PieceBuilder(List<Item>([items] { return items.get(); }, [](const Item& i) { return i.key; },
                              [](RowItem<Item> row) { return row_label(row); }))
          .id("churn_list"));
}

// The list alone, built straight under the window's root from a frame callback, outside any
// reactive turn: the tree lays it out only later, so GTK may lay out the new widget first, before
// it has a frame or a size request.
TEST(ChurnWindow, BareListBuiltAfterTheFirstFrameShowsItsRows) {
  static core::NodeId root_node;
  static std::optional<core::NodeId> list;
  window_test::run_window(
      480, 720, [](core::NodeId root) { root_node = root; },
      {
          Step{"window shown", {}, [] { list = build_boxed(bare_list(300), root_node); }},
          Step{"rows shown", [] { return shows(widget_of_id("churn_list"), "row-000"); },
               [] {
                 GtkWidget* widget = widget_of_id("churn_list");
                 EXPECT_EQ(gtk_widget_get_width(widget),
                           gtk_widget_get_width(gtk::main_root_widget()));
                 core::tree::remove_and_relayout(*list);
               }},
          Step{"list removed", [] { return widget_of_id("churn_list") == nullptr; }, {}},
      });
}

// A page is built on one frame and removed on the next, before its list has been laid out, then
// built again; every third time it stays until its rows show.
TEST(ChurnWindow, PagesWithListsBuiltAndRemovedOnEveryFrame) {
  static std::optional<reactive::Signal<std::uint8_t>> shown;
  std::vector<Step> steps;
  for (int cycle = 0; cycle < 150; ++cycle) {
    steps.push_back(Step{lumo::format("build {}", cycle), {}, [] { shown->set(1); }});
    if (cycle % 3 == 2) steps.push_back(Step{lumo::format("rows {}", cycle), page_shown, {}});
    steps.push_back(
        Step{lumo::format("remove {}", cycle), {}, [] { shown->set(SwitchPiece::kNone); }});
  }
  steps.push_back(Step{"last page removed", page_gone, {}});
  window_test::run_window(
      480, 720,
      [](core::NodeId root) {
        shown = reactive::Signal<std::uint8_t>::create(SwitchPiece::kNone);
        mount_switch(root, *shown, 300, false);
      },
      std::move(steps));
}

// Live widgets, reactive owners and nodes, and memory after a warm-up (GTK's and the pieces'
// caches filled), and again after two hundred more pages came and went.
//
// Widgets, owners and nodes must come back exactly. Memory may grow by a little, for caches that
// grow with use rather than with pages (glyphs, GLib's interned strings and type data): 2 MiB of
// heap in use, about 10 KiB a page, where a leaked page of rows alone keeps more than 40 KiB. Under
// the address sanitizer the resident size also holds the allocator's quarantine and free lists,
// which it never gives back, so there the allocator's own count of bytes in use is checked and the
// resident size only reported; elsewhere the resident size, after malloc_trim, may grow by 8 MiB.
TEST(ChurnWindow, TwoHundredPagesLeaveNoWidgetsAndNoMemoryBehind) {
  constexpr int kWarmUp = 5;
  constexpr int kCycles = 200;
  constexpr std::int64_t kHeapSlack = std::int64_t{2} << 20;
  constexpr std::int64_t kResidentSlack = std::int64_t{8} << 20;
  struct Figures {
    std::int64_t widgets = 0;
    std::int64_t resident = 0;
    std::optional<std::int64_t> heap;
    std::size_t owners = 0;  // reactive owners alive
    std::size_t nodes = 0;   // reactive nodes alive
  };
  static std::optional<reactive::Signal<std::uint8_t>> shown;
  static Figures before, after;
  static std::int64_t widgets_with_page = 0;
  auto measure = [](Figures& into) {
    const reactive::RuntimeInfo runtime = reactive::inspect_runtime();
    into = Figures{live_widgets(), resident_bytes(), heap_bytes(), runtime.owners, runtime.nodes};
  };
  std::vector<Step> steps;
  auto add_cycles = [&steps](int count, const std::string& phase) {
    for (int cycle = 0; cycle < count; ++cycle) {
      steps.push_back(Step{lumo::format("{} build {}", phase, cycle), {}, [] { shown->set(1); }});
      steps.push_back(Step{lumo::format("{} shown {}", phase, cycle), page_shown, [] {
                             widgets_with_page = live_widgets();
                             shown->set(SwitchPiece::kNone);
                           }});
      steps.push_back(Step{lumo::format("{} gone {}", phase, cycle), page_gone, {}});
    }
    // Released widgets go at the next layout pass and finalize as GTK lets go of them.
    steps.push_back(after_frames(phase + " settled", 3));
  };
  add_cycles(kWarmUp, "warm-up");
  steps.back().act = [&] { measure(before); };
  add_cycles(kCycles, "churn");
  steps.back().act = [&] { measure(after); };
  window_test::run_window(
      720, 900,
      [](core::NodeId root) {
        shown = reactive::Signal<std::uint8_t>::create(SwitchPiece::kNone);
        // Sixty rows: GTK realizes every row of a short list, so each page still builds them all
        // (three hundred would build two hundred, for no more coverage and three times the time).
        mount_switch(root, *shown, 60, true);
      },
      std::move(steps));

  log::info("churn", "live widgets {} -> {} after {} pages ({} with a page shown)", before.widgets,
            after.widgets, kCycles, widgets_with_page);
  log::info("churn", "reactive owners {} -> {}, nodes {} -> {}", before.owners, after.owners,
            before.nodes, after.nodes);
  log::info("churn", "resident {} KiB -> {} KiB", before.resident / 1024, after.resident / 1024);
  RecordProperty("widgets_before", std::to_string(before.widgets));
  RecordProperty("widgets_after", std::to_string(after.widgets));
  RecordProperty("resident_before", std::to_string(before.resident));
  RecordProperty("resident_after", std::to_string(after.resident));
  // A page is hundreds of widgets, so a page left alive would show.
  EXPECT_GT(widgets_with_page - before.widgets, 100);
  EXPECT_EQ(after.widgets, before.widgets);
  EXPECT_EQ(after.owners, before.owners);
  EXPECT_EQ(after.nodes, before.nodes);
  if (before.heap && after.heap) {
    log::info("churn", "heap in use {} KiB -> {} KiB", *before.heap / 1024, *after.heap / 1024);
    RecordProperty("heap_before", std::to_string(*before.heap));
    RecordProperty("heap_after", std::to_string(*after.heap));
    EXPECT_LE(*after.heap - *before.heap, kHeapSlack);
  } else {
    EXPECT_LE(after.resident - before.resident, kResidentSlack);
  }
}

}  // namespace
}  // namespace lumo::pieces
