// Routes, route handlers and deep links.
#include "lumo/core/model/nav.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "lumo/base/log.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/testing/environment.hpp"

namespace lumo::core::nav {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A page stack that knows some keys, records what it is asked, and can be switched inactive.
struct Stack {
  // Put in front of each recorded call, so that stacks sharing one log can be told apart.
  std::string name;
  std::vector<std::string> keys;
  // Copied into the handler when handler() is called, so a later change has no effect on a
  // registered handler.
  std::uint64_t depth = 0;
  // Points to the log of the fixture, which the stacks of a test share so that the order of calls
  // across them is visible. It must be set before navigate, back or accept_pending runs, as they
  // use it without a check.
  std::vector<std::string>* calls = nullptr;
  // The open pages from bottom to top. They double as the segments this stack contributes to the
  // current route.
  std::vector<std::string> pages;
  // Read through the handler at each query, so a test can change it after registration. The larger
  // value is asked first.
  std::uint64_t activation = 0;
  bool active = true;
  // Runs before navigate decides on a match, so a test can register another handler in the middle
  // of a dispatch.
  std::function<void(const std::string&)> on_navigate;

  bool knows(const std::string& key) const { return std::ranges::find(keys, key) != keys.end(); }

  // The callbacks capture this stack by pointer, so it must stay in place for as long as the
  // handler can be called. In return they see later changes to its pages, activation and active
  // flag.
  RouteHandler handler() {
    RouteHandler h;
    h.navigate = [this](const std::string& seg) {
      // Recorded before the key is checked, so refused requests show up in the log too.
      calls->push_back(name + ".navigate(" + seg + ")");
      if (on_navigate) on_navigate(seg);
      // An empty segment is the request to go back to the root. It succeeds for any stack,
      // whatever keys it knows.
      if (seg.empty()) {
        pages.clear();
        return true;
      }
      if (!knows(seg)) return false;
      // Navigating replaces the whole stack, unlike accept_pending, which puts a page on top of
      // the present ones.
      pages = {seg};
      return true;
    };
    h.back = [this] {
      calls->push_back(name + ".back");
      // Reports that there was nothing to go back from, and leaves the stack as it is.
      if (pages.empty()) return false;
      pages.pop_back();
      return true;
    };
    h.top_key = [this] { return pages.empty() ? std::string() : pages.back(); };
    h.accept_pending = [this](const std::string& seg) {
      calls->push_back(name + ".accept(" + seg + ")");
      // A refusal leaves the pages alone, so the same segment can still be offered to a deeper
      // stack.
      if (!knows(seg)) return false;
      pages.push_back(seg);
      return true;
    };
    h.segments = [this] { return pages; };
    h.activation = [this] { return activation; };
    h.is_active = [this] { return active; };
    h.depth = depth;
    return h;
  }
};

class ModelRoutes : public ::testing::Test {
 protected:
  // Handlers, observer and the deep link slot are shared by the whole process. Taking the pending
  // link is done for its side effect of emptying the slot.
  void SetUp() override {
    reset_navigation();
    set_route_observer(nullptr);
    (void)take_pending_deep_link();
  }
  // The same reset after a test drops handlers that still point to its local stacks.
  void TearDown() override { SetUp(); }
  std::vector<std::string> calls;
};

TEST_F(ModelRoutes, ParseTable) {
  struct Case {
    std::string text;
    std::vector<std::string> segments;
    std::vector<QueryParam> query;
  };
  // Empty segments and empty pairs vanish. Only the first "?" starts the query, and only the first
  // "=" of a pair separates name from value, so "x=1=2" gives "1=2". Escapes are decoded after
  // splitting, which lets "a%2Fb" stay one segment. A "+" is not a space, incomplete or non-hex
  // escapes stay as written, and decoded bytes that are not valid UTF-8 become U+FFFD.
  const std::vector<Case> cases = {
      {"/a//b/", {"a", "b"}, {}},
      {"a/b", {"a", "b"}, {}},
      {"?tab", {}, {{"tab", ""}}},
      {"s?q=a?b&&x=1=2&=v&", {"s"}, {{"q", "a?b"}, {"x", "1=2"}, {"", "v"}}},
      {"a%2Fb/c", {"a/b", "c"}, {}},
      {"%41%6a%4A+%", {"AjJ+%"}, {}},
      {"%4", {"%4"}, {}},
      {"%zz%2", {"%zz%2"}, {}},
      {"%FF", {"\xEF\xBF\xBD"}, {}},
      {"", {}, {}},
      {"/", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Route r = parse_route(c.text);
    EXPECT_EQ(r.segments, c.segments);
    EXPECT_EQ(r.query, c.query);
  }
}

TEST_F(ModelRoutes, FormatEscapesOnlyTheSeparatorsAndRoundTrips) {
  // The slash inside a segment has to be escaped or parsing would split it in two. Spaces and
  // non-ASCII letters stay readable.
  EXPECT_EQ(format_route({"a/b", "c d", "é"}), "a%2Fb/c d/é");
  // In the query "&", "=", "?" and "%" are escaped, and an empty value still gets its "=".
  EXPECT_EQ(format_route({"x"}, {{"k&", "v=?%"}, {"e", ""}}), "x?k%26=v%3D%3F%25&e=");
  EXPECT_EQ(format_route({}), "");
  // A literal "%41" is the telling value: if the percent sign were not escaped, parsing would turn
  // it into "A".
  const Route route{{"50%", "a/b?", "x=y&z"}, {{"q?", "1/2"}, {"%41", ""}}};
  EXPECT_EQ(parse_route(format_route(route.segments, route.query)), route);
}

TEST_F(ModelRoutes, OneLevelGoesToTheMostRecentlyActiveHandler) {
  Stack sidebar{"sidebar", {"watchlist", "manage"}, 0, &calls};
  Stack tabs{"tabs", {"watchlist"}, 0, &calls};
  // Sidebar is registered first and would lose a tie, so winning below shows that activation
  // counts before registration order.
  sidebar.activation = 5;
  register_route_handler(sidebar.handler());
  register_route_handler(tabs.handler());
  // Both stacks know the key, but only the first one asked is called, because its success ends the
  // search. The slashes around the segment do not matter.
  EXPECT_TRUE(open_route("/watchlist/"));
  EXPECT_THAT(calls, ElementsAre("sidebar.navigate(watchlist)"));

  calls.clear();
  sidebar.activation = 0;
  EXPECT_TRUE(open_route("watchlist"));
  EXPECT_THAT(calls, ElementsAre("tabs.navigate(watchlist)")) << "ties: newest registration first";

  calls.clear();
  // An inactive handler is passed over without being called, which leaves sidebar as the only one
  // asked.
  tabs.active = false;
  EXPECT_FALSE(open_route("nowhere"));
  EXPECT_THAT(calls, ElementsAre("sidebar.navigate(nowhere)"));
  EXPECT_THAT(pending_segments(), IsEmpty());
}

TEST_F(ModelRoutes, KeyMatchResetsDeeperHandlersThenFeedsThemTheRest) {
  Stack top{"top", {"manage", "watchlist"}, 0, &calls};
  Stack mid{"mid", {"AAPL"}, 1, &calls};
  Stack leaf{"leaf", {"chart"}, 2, &calls};
  // Top already shows the first segment, so it counts as matched by its top key and is not told to
  // navigate again.
  top.pages = {"manage"};
  // Registration order differs from depth order on purpose. The expected calls then show that
  // segments are handed out by depth.
  register_route_handler(leaf.handler());
  register_route_handler(top.handler());
  register_route_handler(mid.handler());
  // Both deeper stacks are first cleared with an empty navigate. Mid then takes "AAPL" and refuses
  // "chart", which passes on to leaf. With both segments placed nothing is left pending.
  EXPECT_TRUE(open_route("manage/AAPL/chart?tab=1"));
  EXPECT_THAT(calls, ElementsAre("leaf.navigate()", "mid.navigate()", "mid.accept(AAPL)",
                                 "mid.accept(chart)", "leaf.accept(chart)"));
  EXPECT_THAT(pending_segments(), IsEmpty());
  // The query is kept apart from the path: it is missing here and comes back through route_query.
  EXPECT_EQ(current_route(), "manage/AAPL/chart");
  EXPECT_THAT(*route_query(), ElementsAre(QueryParam{"tab", "1"}));
}

TEST_F(ModelRoutes, NewHandlersTakePendingSegmentsAtRegistration) {
  Stack top{"top", {"manage"}, 0, &calls};
  Stack late{"late", {"AAPL", "chart"}, 1, &calls};
  // Stands for a page that builds a nested stack while it opens. The late handler does not exist
  // when the dispatch starts.
  top.on_navigate = [&](const std::string& seg) {
    if (seg == "manage") register_route_handler(late.handler());
  };
  register_route_handler(top.handler());
  EXPECT_TRUE(open_route("manage/AAPL/chart"));
  // The late stack is cleared before it is offered anything, then takes both remaining segments,
  // one on top of the other.
  EXPECT_THAT(calls, ElementsAre("top.navigate(manage)", "late.navigate()", "late.accept(AAPL)",
                                 "late.accept(chart)"));
  EXPECT_EQ(current_route(), "manage/AAPL/chart");

  calls.clear();
  // No stack knows "settings", so the dispatch fails at its first segment. The "x" behind it must
  // not wait for some handler registered later.
  EXPECT_FALSE(open_route("settings/x"));
  EXPECT_THAT(pending_segments(), IsEmpty()) << "a failed dispatch leaves nothing queued";
}

TEST_F(ModelRoutes, BackAndCurrentRouteFollowTheDocumentedOrders) {
  Stack a{"a", {"x"}, 1, &calls};
  Stack b{"b", {"y"}, 0, &calls};
  Stack c{"c", {"z"}, 1, &calls};
  a.pages = {"x"};
  b.pages = {"y"};
  c.pages = {"z"};
  register_route_handler(a.handler());
  const std::uint64_t id_b = register_route_handler(b.handler());
  register_route_handler(c.handler());
  // Depth 0 comes first, which puts "y" in front although b was registered second. The two stacks
  // of depth 1 follow in the order they were registered.
  EXPECT_EQ(current_route(), "y/x/z") << "depth ascending, registration order on ties";
  // The same tie is broken the other way here: c is newer than a, so it is asked first, and its
  // success means no other stack is called.
  EXPECT_TRUE(navigate_back());
  EXPECT_THAT(calls, ElementsAre("c.back")) << "deeper first, newest first on ties";
  remove_route_handler(id_b);
  // With b removed and c emptied by the step back, only the page of a remains.
  EXPECT_EQ(current_route(), "x");
  reset_navigation();
  // Without handlers there is no route at all, which is distinct from an empty one.
  EXPECT_EQ(current_route(), std::nullopt);
  EXPECT_FALSE(navigate_back());
  // The reset also restarts the numbering of handlers.
  EXPECT_EQ(register_route_handler(a.handler()), 1u);
}

TEST_F(ModelRoutes, ObserverHearsOnlyLaterChanges) {
  std::vector<std::string> heard;
  Stack top{"top", {"watchlist", "manage"}, 0, &calls};
  top.pages = {"watchlist"};
  register_route_handler(top.handler());
  // The observer arrives when a route is already showing. That route is its starting point and is
  // not reported.
  set_route_observer(
      std::make_shared<
          const std::function<void(const std::string&, const std::optional<std::string>&)>>(
          [&](const std::string& route, const std::optional<std::string>& companion) {
            heard.push_back(route + "|" + companion.value_or("-"));
          }));
  route_change_check();
  EXPECT_THAT(heard, IsEmpty());
  open_route("manage");
  // The route is the same as before, so a different companion alone does not count as a change.
  set_current_route("manage", "again");
  set_current_route("manage/x", "tap");
  // A route opened by open_route comes without a companion, shown as "-". The one set directly
  // passes its companion along.
  EXPECT_THAT(heard, ElementsAre("manage|-", "manage/x|tap"));
}

TEST_F(ModelRoutes, StoreIsOptional) {
  struct MapStore : RouteStore {
    // The transparent comparison lets find take a string_view without building a string first.
    std::map<std::string, std::string, std::less<>> saved;
    std::optional<std::string> load(std::string_view key) override {
      auto it = saved.find(key);
      return it == saved.end() ? std::nullopt : std::optional(it->second);
    }
    void save(std::string_view key, std::string_view route) override {
      saved[std::string(key)] = route;
    }
  };
  set_route_store(nullptr);
  EXPECT_FALSE(has_route_store());
  // With no store set, saving does nothing and loading finds nothing. Neither is an error.
  save_route("main", "watchlist");
  EXPECT_EQ(load_saved_route("main"), std::nullopt);
  auto store = std::make_shared<MapStore>();
  set_route_store(store);
  EXPECT_TRUE(has_route_store());
  save_route("main", "manage/AAPL");
  EXPECT_EQ(load_saved_route("main"), "manage/AAPL");
  // Takes the store out again, so that later tests start without one.
  set_route_store(nullptr);
}

TEST_F(ModelRoutes, DeepLinks) {
  // Starts with the variable unset, whatever the environment of the test run holds.
  lumo::testing::ScopedEnv env({{"LUMO_DEEPLINK", std::nullopt}});
  EXPECT_EQ(launch_deep_link(), std::nullopt);
  set_pending_deep_link("");
  EXPECT_EQ(launch_deep_link(), std::nullopt) << "an empty link is ignored";
  set_pending_deep_link("manage");  // no main loop: stays in the slot
  EXPECT_EQ(launch_deep_link(), "manage");
  EXPECT_EQ(launch_deep_link(), "manage") << "the slot keeps its content";
  env.set("LUMO_DEEPLINK", "");
  EXPECT_EQ(launch_deep_link(), "manage") << "an empty variable counts as unset";
  // A variable with content takes precedence over the slot, which still holds "manage".
  env.set("LUMO_DEEPLINK", "watchlist");
  EXPECT_EQ(launch_deep_link(), "watchlist");
  // This value is not valid UTF-8, so it is passed over and the slot is used again.
  env.set("LUMO_DEEPLINK", "\xff");
  EXPECT_EQ(launch_deep_link(), "manage");

  Stack top{"top", {"watchlist", "manage"}, 0, &calls};
  register_route_handler(top.handler());
  env.set("LUMO_DEEPLINK", "manage");
  log::Capture capture;
  // Here the link is really opened: the variable names the route, and top becomes the stack that
  // shows it.
  EXPECT_EQ(run_launch_deep_link(), "manage");
  EXPECT_EQ(take_pending_deep_link(), std::nullopt) << "the launch job empties the slot";
  // The launch has already made this the current route, so no second navigate may reach the stack.
  open_deep_link("manage");
  EXPECT_THAT(calls, ElementsAre("top.navigate(manage)")) << "the current route is not reopened";
  open_deep_link("nowhere");
  // The quotes and the line break check that the link is escaped in the log message and stays on
  // one line.
  env.set("LUMO_DEEPLINK", "\"x\"\n");
  (void)run_launch_deep_link();
  open_deep_link("/");
  env.set("LUMO_DEEPLINK", "//");
  (void)run_launch_deep_link();
  std::vector<std::string> messages;
  for (const auto& e : capture.entries()) messages.push_back(e.target + ": " + e.message);
  // The two ways of opening log under different targets. A link such as "/" or "//" parses to no
  // segments and is reported as naming no route, which is a different message from a route that no
  // handler matched.
  EXPECT_THAT(messages,
              ElementsAre("lumo_core::nav: requested route \"nowhere\" did not match",
                          "lumo_core: launch deep link \"\\\"x\\\"\\n\" did not match a route",
                          "lumo_core::nav: deep link \"/\" names no route — ignored",
                          "lumo_core: launch deep link \"//\" names no route — ignored"));
}

TEST_F(ModelRoutes, PendingDeepLinkOpensOnTheMainLoop) {
  core::testing::ManualLoop loop;
  Stack top{"top", {"manage"}, 0, &calls};
  register_route_handler(top.handler());
  // The link is set from another thread. Joining makes sure the call has finished before anything
  // is checked.
  std::thread([] { set_pending_deep_link("manage"); }).join();
  EXPECT_THAT(calls, IsEmpty());
  // The navigation waits in the loop until the test runs it, so the handler is called on the
  // thread that runs the loop.
  loop.run_ready();
  EXPECT_THAT(calls, ElementsAre("top.navigate(manage)"));
  // Opening through the loop uses the link up, so the launch job cannot open it a second time.
  EXPECT_EQ(take_pending_deep_link(), std::nullopt);
}

}  // namespace
}  // namespace lumo::core::nav
