// The application's first frame: it holds what the first screen shows, and the frame after it
// completes the page without moving anything that was shown. The real root view runs through
// the run entry in a window under Xvfb, once per case; the tree is read from the after-paint of
// the window's first two frames.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/capture.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "pages/watchlist/watchlist.hpp"
#include "quotes/store.hpp"
#include "tests/app/harness.hpp"

namespace tickora::first_frame {
namespace {

// What the page holds at one frame: the frames of the elements found, by id.
struct PageAtFrame {
  bool taken = false;
  std::map<std::string, lumo::core::Rect> frames;
  double window_height = 0;
};

struct FirstFrames {
  PageAtFrame first;
  PageAtFrame second;
  std::vector<std::string> symbols;
  bool finished = false;
};

FirstFrames& first_frames() {
  static FirstFrames f;
  return f;
}

// The elements of the page's top, shown by the first frame in a window of 1280x800 points.
const std::vector<std::string> kFirstScreenIds{
    "watchlist_title", "data_source",       "demo_notice",  "breadth",       "breadth_donut",
    "breadth_up",      "breadth_down",      "breadth_best", "breadth_worst", "performance",
    "wl_range_picker", "performance_chart", "risk_return"};
// The elements below them, which follow the first frame.
const std::vector<std::string> kBelowIds{"correlation", "correlation_readout", "sort_picker",
                                         "chip_mode"};

std::vector<std::string> page_ids() {
  std::vector<std::string> ids = kFirstScreenIds;
  ids.insert(ids.end(), kBelowIds.begin(), kBelowIds.end());
  for (const std::string& symbol : quotes::quote_store().symbols.get_untracked()) {
    ids.push_back(lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text);
    ids.push_back(lumo::pieces::scoped_key(watchlist::PRICE_ID, symbol).text);
  }
  return ids;
}

// The frame of a node in the window root's coordinates: its own frame moved by those of the
// ancestors that hold it. A transparent layout node (a slot, a decorator's node) places its
// children in its own parent's coordinates, so its frame is not added.
lumo::core::Rect root_frame_of(lumo::core::NodeId node) {
  lumo::core::Rect f = lumo::core::tree::node_frame(node).value_or(lumo::core::Rect{});
  for (auto up = lumo::core::tree::parent_of(node); up; up = lumo::core::tree::parent_of(*up)) {
    if (lumo::core::tree::kind_of(*up) == "lumo.layout") continue;
    if (auto frame = lumo::core::tree::node_frame(*up)) {
      f.x += frame->x;
      f.y += frame->y;
    }
  }
  return f;
}

void take_page(PageAtFrame& page, const char* png) {
  for (const std::string& id : page_ids()) {
    if (auto node = lumo::core::tree::find_by_element_id(id)) {
      page.frames[id] = root_frame_of(*node);
    }
  }
  page.window_height = lumo::core::tree::first_root_frame().value_or(lumo::core::Rect{}).height;
  page.taken = true;
  if (auto pixels = lumo::gtk::render_widget(GTK_WIDGET(lumo::gtk::main_window()))) {
    std::filesystem::create_directories(TICKORA_TEST_PNG_DIR);
    (void)pixels->save_png(std::filesystem::path(TICKORA_TEST_PNG_DIR) / png);
  }
}

// Quits once every quote has loaded, so that the run ends as a person's would.
void quit_when_settled() {
  lumo::gtk::post_main_timeout(100, [] {
    if (!app_test::quotes_settled()) {
      quit_when_settled();
      return;
    }
    first_frames().finished = true;
    app_test::quit_app();
  });
}

FirstFrames run_watching_first_frames(const char* window_size) {
  app_test::run_app({.theme = "light", .window = window_size, .reduce_motion = false}, [] {
    first_frames().symbols = quotes::quote_store().symbols.get_untracked();
    // Posted now, this runs before the window's first frame, once it has been presented.
    lumo::gtk::post_main_idle([] {
      GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
      lumo::gtk::after_next_frame(window, [window] {
        take_page(first_frames().first, "first_frame_first.png");
        // The page's rest arrives on the main loop's next turns, before the next frame.
        lumo::gtk::post_main_idle([window] {
          lumo::gtk::after_next_frame(window, [] {
            take_page(first_frames().second, "first_frame_second.png");
            quit_when_settled();
          });
        });
      });
    });
  });
  return first_frames();
}

TEST(FirstFrame, HoldsTheFirstScreenAndTheNextFrameCompletesThePageWithoutMovingIt) {
  const FirstFrames f = run_watching_first_frames("1280x800");
  ASSERT_TRUE(f.finished);
  ASSERT_TRUE(f.first.taken);
  ASSERT_TRUE(f.second.taken);
  ASSERT_FALSE(f.symbols.empty());

  // The first frame: the page's top is there and on screen; what lies below it is not built.
  for (const std::string& id : kFirstScreenIds) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(f.first.frames.contains(id));
    EXPECT_LT(f.first.frames.at(id).y, f.first.window_height);
  }
  for (const std::string& id : kBelowIds) {
    EXPECT_FALSE(f.first.frames.contains(id)) << id;
  }
  for (const std::string& symbol : f.symbols) {
    SCOPED_TRACE(symbol);
    EXPECT_FALSE(f.first.frames.contains(lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text));
  }

  // The frame after: the page is complete, below what was shown, and what was shown is where it
  // was; only the card that holds deferred content grows, downwards.
  for (const std::string& id : kFirstScreenIds) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(f.second.frames.contains(id));
    const lumo::core::Rect& now = f.second.frames.at(id);
    const lumo::core::Rect& shown = f.first.frames.at(id);
    EXPECT_EQ(now.x, shown.x);
    EXPECT_EQ(now.y, shown.y);
    EXPECT_EQ(now.width, shown.width);
    if (id != "performance") {
      EXPECT_EQ(now.height, shown.height);
    }
  }
  for (const std::string& id : kBelowIds) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(f.second.frames.contains(id));
    EXPECT_GT(f.second.frames.at(id).height, 0);
  }
  const lumo::core::Rect& risk = f.second.frames.at("risk_return");
  EXPECT_GT(f.second.frames.at("correlation").y, risk.y + risk.height);
  const lumo::core::Rect& card = f.second.frames.at("performance");
  EXPECT_GT(card.height, f.first.frames.at("performance").height) << "the card grew below";
  double last = f.second.frames.at("sort_picker").y;
  EXPECT_GE(last, card.y + card.height);
  // A fresh start sorts by hand: the rows come in the list's order.
  for (const std::string& symbol : f.symbols) {
    SCOPED_TRACE(symbol);
    const std::string row = lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text;
    ASSERT_TRUE(f.second.frames.contains(row));
    EXPECT_GT(f.second.frames.at(row).y, last);
    EXPECT_GT(f.second.frames.at(row).height, 0);
    last = f.second.frames.at(row).y;
  }
}

}  // namespace
}  // namespace tickora::first_frame
