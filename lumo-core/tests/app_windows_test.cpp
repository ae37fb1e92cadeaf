// Windows, covers, teardown and the keep-running rule; dialogs; ambient values; text measurement;
// the tree's window and application operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "lumo/base/log.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/app/frames.hpp"
#include "lumo/core/app/image_answers.hpp"
#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/app/model.hpp"
#include "lumo/core/app/platform.hpp"
#include "lumo/core/app/present.hpp"
#include "lumo/core/app/text_measure.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/layout/frame.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/core/testing/recording_shell.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/transition.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/posters.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/isolated.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A headless application: a tree with a recording shell, a manual main loop, and the per-thread
// application state fresh (each test body runs on a thread of its own).
struct World {
  // The outcome goes into the shared log before the tree gets its shell, and the shell holds the
  // same log, so a test can change the shell's answers later and read the recorded calls through
  // w.shell.
  explicit World(OpenOutcome outcome = OpenOutcome::Opened) {
    shell->outcome = outcome;
    h.tree().set_shell(std::make_unique<testing::RecordingShell>(shell, h.log()));
    install_application_model();
    // As the toolkit does: writes outside a batch schedule a drain on the main loop.
    reactive::Runtime::set_flush_scheduler(
        [] { reactive::post_to_main([] { reactive::Runtime::drain(); }); });
  }
  // The World has to be built inside the body, because the application state belongs to the thread
  // that isolated runs it on.
  template <class F>
  static void run(F&& body) {
    lumo::testing::isolated(std::forward<F>(body));
  }
  // h comes before loop because loop is a reference into it and members are initialised in the
  // order they are declared.
  testing::TreeHarness h{800, 600};
  testing::ManualLoop& loop = h.loop();
  std::shared_ptr<testing::ShellLog> shell = std::make_shared<testing::ShellLog>();
};

// Measures as a fixed size.
class FixedLayout final : public Layout {
 public:
  explicit FixedLayout(Size size) : size_(size) {}
  Size measure(LayoutProxy&, const std::vector<NodeId>&, Proposal) override { return size_; }
  void place(LayoutProxy&, const std::vector<NodeId>&, Rect) override {}

 private:
  Size size_;
};

// Content of a fixed height.
windows::Builder add_label(double height) {
  return [height](NodeId root) {
    NodeId child = tree::create_node(
        "lumo.layout", {}, std::make_shared<FixedLayout>(Size{100, height}), LayoutHints{}, false);
    tree::append_child(root, child);
  };
}

// ---- The tree's window and application operations

TEST(TreeWindows, CapabilityLevels) {
  World::run([] {
    World w;
    using enum SupportLevel;
    // The shell's level reaches only part of the table: with it at Native some entries still have
    // to answer Emulated or Unsupported, and the raw ids 90 and 200 are Unsupported too.
    w.shell->runtime_level = Native;
    struct Case {
      Cap id;
      SupportLevel level;
    };
    const Case cases[] = {{Cap::SearchField, Native},
                          {Cap::Snapshot, Native},
                          {Cap::Monitors, Native},
                          {Cap::DateTimePicker, Emulated},
                          {Cap::Cover, Emulated},
                          {Cap::ListSections, Emulated},
                          {Cap::DragFilePromises, Unsupported},
                          {Cap::CoverSheet, Unsupported},
                          {Cap::DynamicShortcuts, Unsupported},
                          {static_cast<Cap>(90), Unsupported},
                          {static_cast<Cap>(200), Unsupported},
                          {Cap::StatusItem, Native},
                          {Cap::Announce, Native},
                          {Cap::TransparentWindow, Native}};
    for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.id));
      EXPECT_EQ(tree::capability(c.id), c.level);
    }
    w.h.tree().set_shell(nullptr);  // no shell: the run-time capabilities are missing
    EXPECT_EQ(tree::capability(Cap::StatusItem), SupportLevel::Unsupported);
    EXPECT_TRUE(tree::supports_lifecycle_phase(LifecyclePhase::WillLaunch));
    EXPECT_TRUE(tree::supports_lifecycle_phase(LifecyclePhase::DidExit));
    EXPECT_FALSE(tree::supports_lifecycle_phase(LifecyclePhase::DidEnterBackground));
  });
}

TEST(TreeWindows, OpenWindowOutcomes) {
  World::run([] {
    World w(OpenOutcome::NoApplication);
    NodeTree& tree = w.h.tree();
    // A refused open must leave the number of live nodes as it was, so a root made for the attempt
    // may not remain.
    const std::size_t live = tree.state().nodes.live();
    WindowSpec spec;
    EXPECT_EQ(tree.open_window(spec, WindowPresentation::Window).outcome,
              OpenOutcome::NoApplication);
    EXPECT_EQ(tree.state().nodes.live(), live);
    w.shell->outcome = OpenOutcome::Hosted;
    WindowOutcome hosted = tree.open_window(spec, WindowPresentation::Window);
    EXPECT_EQ(hosted.outcome, OpenOutcome::Hosted);
    EXPECT_EQ(tree.state().roots.size(), 1u);
    w.shell->outcome = OpenOutcome::Opened;
    WindowOutcome opened = tree.open_window(spec, WindowPresentation::Dialog);
    ASSERT_TRUE(opened.node);
    EXPECT_EQ(tree.state().roots.back().width, 480);
    EXPECT_EQ(tree.state().roots.back().height, 640);
    // The recorded lines end with the shell's answer: 2 for NoApplication, 1 for Hosted and the
    // new window's number for Opened. aux is 1 only for the dialog presentation.
    EXPECT_THAT(w.shell->take(), ElementsAre("present Lumo aux=0 -> 2", "present Lumo aux=0 -> 1",
                                             "present Lumo aux=1 -> w2"));
  });
}

TEST(TreeWindows, RootsListAndSizes) {
  World::run([] {
    World w;
    NodeTree& tree = w.h.tree();
    // Starts from a finished layout, since the next checks ask whether a size change makes it
    // dirty: 800 by 600 is the harness's own size and must not, 900 by 600 must.
    tree.layout_if_needed();
    tree.set_window_root_size(w.h.root(), 800, 600);
    EXPECT_FALSE(tree.layout_dirty());
    tree.set_window_root_size(w.h.root(), 900, 600);
    EXPECT_TRUE(tree.layout_dirty());
    WindowOutcome other = tree.open_window(WindowSpec{}, WindowPresentation::Window);
    tree.close_window_root(*other.node);
    EXPECT_EQ(tree.state().roots.size(), 1u);
    (void)tree.open_window(WindowSpec{}, WindowPresentation::Window);
    NodeId child = w.h.add("lumo.label", w.h.root());
    tree.close_window_root(w.h.root());  // the main window's entry stays first, its subtree goes
    EXPECT_EQ(tree.state().roots.size(), 2u);
    EXPECT_EQ(tree.state().roots.front().node, w.h.root());
    EXPECT_FALSE(tree.contains(child));
  });
}

TEST(TreeWindows, CapturesOfWindowsThatAreGone) {
  World::run([] {
    World w;
    NodeTree& tree = w.h.tree();
    WindowOutcome opened = tree.open_window(WindowSpec{}, WindowPresentation::Window);
    tree.close_window_root(*opened.node);
    // A handle to a closed window must give an error rather than a capture of something else. With
    // no handle given, the capture starts.
    DeferredCapture capture = tree.capture_window(*opened.node, false);
    EXPECT_EQ(capture.kind, DeferredCapture::Kind::Failed);
    EXPECT_EQ(capture.error, "window is gone");
    EXPECT_EQ(tree.capture_dialog(*opened.node).error(), "window is gone");
    EXPECT_EQ(tree.capture_window(std::nullopt, false).kind, DeferredCapture::Kind::Started);
    EXPECT_TRUE(tree.capture_dialog(w.h.root()).has_value());
    EXPECT_EQ(w.shell->count("capture_content"), 1u);
  });
}

// ---- Windows

TEST(Windows, KeyedWindowIsSingleInstance) {
  World::run([] {
    World w;
    WindowSpec spec;
    spec.title = "Prefs";
    // The key makes the second open find the first window: it returns the same node, does not call
    // the builder again and records present_window instead of a new present.
    spec.key = "lumo.preferences";
    int builds = 0;
    auto builder = [&](NodeId) { ++builds; };
    NodeId first = windows::open_window(spec, builder);
    (void)w.shell->take();
    NodeId second = windows::open_window(spec, builder);
    EXPECT_EQ(first, second);
    EXPECT_EQ(builds, 1);
    // The trailing space matters: without it present_window would be counted as well.
    EXPECT_EQ(w.shell->count("present "), 0u);
    EXPECT_EQ(w.shell->count("present_window"), 1u);
    EXPECT_EQ(windows::find_window("lumo.preferences"), first);
  });
}

TEST(Windows, CoverStandsInWhenNoWindowCanOpen) {
  World::run([] {
    World w(OpenOutcome::NoApplication);
    WindowSpec spec;
    spec.key = "about";
    NodeId cover = windows::open_window(spec, add_label(40));
    EXPECT_EQ(tree::kind_of(cover), "lumo.cover");
    EXPECT_EQ(tree::parent_of(cover), w.h.root());
    EXPECT_EQ(windows::record_of(cover)->kind, WindowKind::Cover);
    // For a cover the key leads to the window that hosts it, here the main root, while the record
    // is kept under the cover's own node.
    EXPECT_EQ(windows::window_node_for_key("about"), w.h.root());
    EXPECT_EQ(tree::child_count(cover), 1u);
    // A full cover asks the renderer to let Escape close it, as a window's own keys close it.
    const auto* flags = std::any_cast<CoverNodeProps>(&w.h.widget(cover)->created_props);
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->sheet, 0);
    EXPECT_EQ(flags->third, 1);
    // Escape twice starts one hide; reopening the key while it hides keeps the cover.
    dispatch_event(cover.bits(), ev::BackRequested{});
    dispatch_event(cover.bits(), ev::BackRequested{});
    EXPECT_TRUE(*windows::record_of(cover)->dismissed);
    // Opening the key again while the cover hides cancels the hide: the same node comes back and
    // its dismissed flag is cleared, so the late CoverDismissed below finds nothing to tear down.
    EXPECT_EQ(windows::open_window(spec, add_label(40)), cover);
    EXPECT_FALSE(*windows::record_of(cover)->dismissed);
    dispatch_event(cover.bits(), ev::CoverDismissed{});  // not dismissing: ignored
    w.loop.run_ready();
    EXPECT_TRUE(windows::record_of(cover));
    // close_window sets the hide going again, and this time the CoverDismissed that reports its
    // end leads to a teardown, run by the loop and not inside the event.
    windows::close_window(cover);
    dispatch_event(cover.bits(), ev::CoverDismissed{});
    EXPECT_TRUE(windows::record_of(cover));  // the teardown is posted
    w.loop.run_ready();
    EXPECT_FALSE(windows::record_of(cover));
    EXPECT_FALSE(tree::contains(cover));
  });
}

TEST(Windows, FitHeightShrinksToContentThatEndsAboveTheAskedHeight) {
  struct Case {
    double content;
    bool resized;
  };
  // The default height is 640. Only content that ends above it, such as 300, makes the window
  // shrink; an exact fit and the taller 700 leave the size alone.
  const Case cases[] = {{300, true}, {640, false}, {700, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    World::run([&] {
      World w;
      WindowSpec spec;
      spec.width = 720;
      spec.fit_height = true;
      NodeId root = windows::open_window(spec, add_label(c.content));
      EXPECT_EQ(w.shell->count("set_default_size"), c.resized ? 1u : 0u);
      if (c.resized) {
        EXPECT_EQ(w.shell->ops.back().substr(0, 16), "set_default_size");
        // The asked width of 720 stays although the content is 100 wide; the fit changes the
        // height alone.
        EXPECT_THAT(w.shell->ops.back(), ::testing::EndsWith("720x300"));
      }
      (void)root;
    });
  }
}

TEST(Windows, CloseRequestTearsDownAfterTheEventIsDelivered) {
  World::run([] {
    World w;
    int closed = 0;
    NodeId root = windows::open_window(WindowSpec{}, add_label(10));
    windows::add_close_callback(root, [&] { ++closed; });
    dispatch_event(root.bits(), ev::CloseRequested{});
    // The record still stands here because the event only posts the teardown, so code handling the
    // same event can still use the window.
    EXPECT_TRUE(windows::record_of(root));
    w.loop.run_ready();
    EXPECT_FALSE(windows::record_of(root));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(w.h.tree().state().roots.size(), 1u);
    windows::teardown_window(root);  // a second teardown is harmless
    EXPECT_EQ(closed, 1);
  });
}

TEST(Windows, ClosingTwiceAsksTheBackEndOnce) {
  World::run([] {
    World w;
    NodeId root = windows::open_window(WindowSpec{}, add_label(10));
    windows::close_window(root);
    windows::close_window(root);
    EXPECT_EQ(w.shell->count("close_window"), 1u);
    EXPECT_EQ(windows::find_window("x"), std::nullopt);
  });
}

// The last regular window: whether the application ends with it.
TEST(Windows, KeepRunningRule) {
  struct Case {
    status::KeepRunning policy;
    bool status_item;
    bool quits;
  };
  using enum status::KeepRunning;
  // Automatic ends the application with its last regular window unless there is a status item.
  // Always stays even without an item, and EndWithLastWindow quits even with one.
  const Case cases[] = {{Automatic, false, true},
                        {Automatic, true, false},
                        {Always, false, false},
                        {EndWithLastWindow, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(lumo::format("policy {} item {}", std::to_underlying(c.policy), c.status_item));
    World::run([&] {
      World w;
      status::set_keep_running(c.policy);
      if (c.status_item) status::add_status_item({"Tickora", "icon"});
      status::sync_app_hold();
      // The hold is the other side of the same rule: it is taken in exactly the cases where the
      // application outlives its last window.
      EXPECT_EQ(w.shell->count("set_app_hold true"), c.quits ? 0u : 1u);
      int terminating = 0;
      lifecycle::on_lifecycle(LifecyclePhase::WillTerminate,
                              [&](LifecyclePhase) { ++terminating; });
      windows::register_launch_window(w.h.root(), reactive::Runtime::root_owner());
      WindowSpec prefs;
      // A dialog does not count as a regular window, so closing the launch window below still
      // closes the last one.
      prefs.presentation = WindowPresentation::Dialog;
      NodeId aux = windows::open_window(prefs, add_label(10));
      windows::teardown_window(w.h.root());
      EXPECT_EQ(terminating, c.quits ? 1 : 0);
      EXPECT_EQ(w.shell->count("quit"), c.quits ? 1u : 0u);
      EXPECT_EQ(windows::record_of(aux).has_value(), !c.quits);
    });
  }
}

// An animation that never finishes.
class Endless final : public frame::Animation {
 public:
  // false means not finished, so the animation stays registered until something removes it.
  bool step(const frame::FrameTiming&) override { return false; }
};

TEST(Windows, TeardownReleasesTheWindowsToolbarEntriesAndFrameRequests) {
  World::run([] {
    World w;
    frame::install_scheduler(frame::tree_tick_scheduler());
    windows::register_launch_window(w.h.root(), reactive::Runtime::root_owner());
    int ran = 0;
    // Each call registers another action, and they all add to the one ran counter, so a later
    // check can tell whether a given id still does anything.
    auto action = [&ran] {
      return toolbar::register_action(
          std::make_shared<const std::function<void(const ToolbarValue&)>>(
              [&ran](const ToolbarValue&) { ++ran; }));
    };
    ToolbarEntry main_entry{.id = "main", .label = "Main", .command = action()};
    (void)toolbar::declare(w.h.root(), {main_entry});

    std::uint64_t window_action = 0;
    menu::CommandId window_command = 0;
    menu::CommandId cut = 0;
    NodeId page;
    NodeId root = windows::open_window(WindowSpec{}, [&](NodeId r) {
      add_label(10)(r);
      // add_label has just appended its node, so the first child is the page that owns the scoped
      // entries and the frame work below.
      page = *tree::first_child(r);
      window_action = action();
      // One entry of the window itself, one of a page inside it.
      (void)toolbar::register_items(std::nullopt, {ToolbarEntry{.id = "own", .label = "Own"}});
      // A menu entry of the page: its own command and the built-in Cut.
      MenuItem own_item;
      own_item.command = window_command = menu::register_command([] {});
      MenuItem cut_item;
      cut_item.command = cut = menu::edit_command(StandardAction::Cut);
      // Inside the scope entries belong to the page; the register_items call before it ran outside
      // and so put own on the window root. That is why both turn up as owners.
      toolbar::with_scope(page, r, nullptr, ToolbarScopeItem::SidebarPage, [&] {
        (void)toolbar::register_items(
            std::nullopt,
            {ToolbarEntry{.id = "page", .label = "Page", .command = window_action},
             ToolbarEntry{.id = "more", .control = ToolbarMenu{{own_item, cut_item}}}});
      });
      (void)frame::start_animation(page, std::make_shared<Endless>());
      // The page holds both an unfinished animation and a single frame request, since the teardown
      // has to drop either kind.
      frame::request_frame(page);
    });
    w.loop.run_ready();
    auto owners = [] {
      std::vector<NodeId> out;
      for (const toolbar::OwnerBar& bar : toolbar::bars()) out.push_back(bar.owner);
      return out;
    };
    // Three owners before the teardown: the main window, the new window and its page. Without this
    // check the shorter lists afterwards could pass because nothing was ever registered.
    ASSERT_THAT(owners(), ::testing::UnorderedElementsAre(w.h.root(), root, page));
    ASSERT_THAT(frame::registered_nodes(), ElementsAre(page));

    windows::teardown_window(root);
    w.loop.run_ready();
    EXPECT_THAT(owners(), ElementsAre(w.h.root()));
    EXPECT_THAT(frame::registered_nodes(), IsEmpty());
    EXPECT_FALSE(frame::tick_pending(page));
    // The window's action is gone; the main window's still runs.
    toolbar::apply_item_value(window_action, ToolbarValue{ToolbarValue::Flag{true}});
    EXPECT_EQ(ran, 0);
    const std::uint64_t main_bar_id = toolbar::bars().front().entries.front().command;
    toolbar::apply_item_value(main_bar_id, ToolbarValue{ToolbarValue::Flag{true}});
    EXPECT_EQ(ran, 1);
    // The menu entry's own command went with it; the built-in Cut stays for the menu bar.
    EXPECT_FALSE(menu::has_command(window_command));
    EXPECT_TRUE(menu::has_command(cut));
  });
}

// The event queue hands menu commands, toolbar values and the route check to their modules.
TEST(ApplicationModel, EventQueueReachesMenusToolbarsAndRoutes) {
  World::run([] {
    World w;
    std::vector<std::string> seen;
    const menu::CommandId command = menu::register_command([&] { seen.push_back("command"); });
    const std::uint64_t action =
        toolbar::register_action(std::make_shared<const std::function<void(const ToolbarValue&)>>(
            [&](const ToolbarValue& v) {
              seen.push_back("toggle " + std::to_string(std::get<ToolbarValue::Flag>(v.value).on));
            }));
    (void)toolbar::declare(
        w.h.root(), {ToolbarEntry{.id = "t", .control = ToolbarToggle{}, .command = action}});
    w.loop.run_ready();
    const std::uint64_t bar_id = toolbar::bars().front().entries.front().command;

    // The handler reads the page name through this shared string, so the test can change the page
    // without telling nav.
    auto route = std::make_shared<std::string>("a");
    nav::RouteHandler handler{.navigate = [](const std::string&) { return false; },
                              .back = [] { return false; },
                              .top_key = [route] { return *route; },
                              .accept_pending = [](const std::string&) { return false; },
                              .segments = [route] { return std::vector<std::string>{*route}; },
                              .activation = [] { return std::uint64_t{0}; },
                              .is_active = [] { return true; }};
    (void)nav::register_route_handler(std::move(handler));
    nav::set_route_observer(
        std::make_shared<
            const std::function<void(const std::string&, const std::optional<std::string>&)>>(
            [&](const std::string& r, const std::optional<std::string>&) {
              seen.push_back("route " + r);
            }));

    dispatch_event(kNoNodeBits, ev::Command{command});
    dispatch_event(kNoNodeBits, ev::ToolbarInput{bar_id, ToolbarValue{ToolbarValue::Flag{true}}});
    *route = "b";  // a piece changed its page: the next flush reports it
    // The click is aimed at no node and does nothing itself; it is there to make the queue flush,
    // and that is when the route change from a to b is noticed.
    dispatch_event(kNoNodeBits, ev::Clicked{});
    EXPECT_THAT(seen, ElementsAre("command", "toggle 1", "route b"));
    // Input also updates the stored toggle, so the bar shows on without being declared again.
    EXPECT_TRUE(std::get<ToolbarToggle>(toolbar::bars().front().entries.front().control).on);
  });
}

// Each name is stored once per process: a test toolkit that stored "mock" first keeps it.
TEST(ApplicationModel, PlatformNamesAreKeptOnce) {
  World::run([] {
    set_platform_names("test", "mock");
    set_platform_names("linux-gtk", "gtk");
    EXPECT_EQ(platform_name(), "test");
    EXPECT_EQ(toolkit_name(), "mock");
  });
}

TEST(ApplicationModel, LaunchInstallsTheMenuBarWithTheFrameworkItems) {
  World::run([] {
    World w;
    menu::install_app_menu();
    EXPECT_EQ(w.shell->count("set_menu_bar 0"), 1u);
    menu::set_framework_command(menu::FrameworkCommand::Preferences, menu::register_command([] {}));
    menu::install_app_menu();
    EXPECT_EQ(w.shell->count("set_menu_bar 1"), 1u) << "the Preferences item";
  });
}

TEST(Windows, ClosingAnAuxiliaryWindowEndsNothing) {
  World::run([] {
    World w;
    windows::register_launch_window(w.h.root(), reactive::Runtime::root_owner());
    windows::register_preferences(WindowSpec{}, add_label(10));
    ASSERT_TRUE(windows::open_preferences());
    // The second call succeeds but opens no further window, which the count of two roots below
    // confirms: the main window and one preferences window.
    ASSERT_TRUE(windows::open_preferences());
    NodeId prefs = *windows::find_window("lumo.preferences");
    EXPECT_EQ(windows::window_roots().size(), 2u);
    windows::teardown_window(prefs);
    EXPECT_EQ(w.shell->count("quit"), 0u);
    EXPECT_EQ(windows::window_roots().size(), 1u);
  });
}

TEST(Windows, QuitTearsEveryWindowDownAndTerminatesOnce) {
  World::run([] {
    World w;
    int terminating = 0;
    lifecycle::on_lifecycle(LifecyclePhase::WillTerminate, [&](LifecyclePhase) { ++terminating; });
    windows::register_launch_window(w.h.root(), reactive::Runtime::root_owner());
    (void)windows::open_window(WindowSpec{}, add_label(10));
    // Quitting closes two windows, the last regular one among them, yet the closing must not start
    // a second termination or a second quit.
    windows::quit_application();
    EXPECT_THAT(windows::window_roots(), IsEmpty());
    EXPECT_EQ(terminating, 1);
    EXPECT_EQ(w.shell->count("quit"), 1u);
  });
}

TEST(Windows, FramesAreRestoredAndSavedAtTeardownAndTermination) {
  World::run([] {
    World w;
    lumo::testing::TempDir dir("windows");
    frames::set_config_dir_provider([d = dir.path()] { return d; });
    // A stored line at 10,20 of size 900 by 700, with 1 as its last field, which stands for
    // maximized in the checks below.
    dir.write("lumo-windows.txt", "main\t10\t20\t900\t700\t1\n");
    // Reports another position and another size than the stored line, so the saved text shows
    // where each part comes from: x and y change to 5 and 6, but the size stays 900 by 700 and not
    // 1000 by 800.
    windows::set_frame_source([](NodeId) { return Rect{5, 6, 1000, 800}; });
    WindowSpec spec;
    spec.frame_key = "main";
    NodeId root = windows::open_window(spec, add_label(10));
    w.loop.run_ready();
    EXPECT_EQ(w.shell->count("set_default_size w2 900x700"), 1u);
    EXPECT_EQ(w.shell->count("set_window_state w2 Maximized"), 1u);
    lifecycle::dispatch(LifecyclePhase::WillTerminate);
    EXPECT_EQ(dir.read("lumo-windows.txt"), "main\t5\t6\t900\t700\t1\n");
    windows::record_of(root)->state_signal.set(WindowState::Minimized);  // the line stays
    // The window is minimized by now, and the teardown must leave the line with the 1 that was
    // saved at termination.
    windows::teardown_window(root);
    EXPECT_EQ(dir.read("lumo-windows.txt"), "main\t5\t6\t900\t700\t1\n");
    frames::set_config_dir_provider(nullptr);
  });
}

// ---- Dialogs

Task<void> ask(DialogSpec spec, std::optional<DialogResponse>* out) {
  *out = co_await present::present(std::move(spec));
}

// Cancel has index 0 and Delete index 1, so ButtonPressed{1} in the tests below is the answer
// Delete.
DialogSpec confirm() {
  return DialogSpec{DialogSpec::Alert{
      "Delete?", {{"Cancel", AlertRole::Cancel}, {"Delete", AlertRole::Destructive}}, {}, 0}};
}

TEST(Dialogs, ModeComesFromTheExactScriptedValue) {
  struct Case {
    std::optional<std::string> value;
    DialogMode mode;
  };
  using enum DialogMode;
  // Only the exact word scripted selects the mode. Another case or a space on either side falls
  // back to Native, and so does an empty or unset variable.
  const Case cases[] = {{std::nullopt, Native}, {"", Native},          {"Scripted", Native},
                        {" scripted", Native},  {"scripted ", Native}, {"scripted", Scripted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    lumo::testing::ScopedEnv env({{"LUMO_TEST_DIALOGS", c.value}});
    World::run([&] {
      World w;
      EXPECT_EQ(present::dialog_mode(), c.mode);
    });
  }
}

TEST(Dialogs, ScriptedDialogWaitsForRespond) {
  lumo::testing::ScopedEnv env({{"LUMO_TEST_DIALOGS", "scripted"}});
  World::run([] {
    World w;
    std::optional<DialogResponse> answer;
    std::optional<DialogResponse> second;
    (void)spawn_task(ask(confirm(), &answer));
    (void)spawn_task(ask(DialogSpec{DialogSpec::ChooseFolder{"Folder"}}, &second));
    // Both tasks have already run up to their wait, as the pending dialogs below show without the
    // loop having run, and the native side was not asked.
    EXPECT_EQ(w.shell->count("present_alert"), 0u);
    // pending_presentation gives the oldest open dialog, newest_presentation the latest; the ids
    // count from 1 in the order of asking.
    auto pending = present::pending_presentation();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->first, 1u);
    EXPECT_EQ(pending->second, confirm());
    auto newest = present::newest_presentation();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->first, 2u);
    EXPECT_EQ(newest->second, (DialogSpec{DialogSpec::ChooseFolder{"Folder"}}));
    // Changing the mode is refused while dialogs are open; asking for the mode already in force is
    // no change and succeeds.
    EXPECT_EQ(present::set_dialog_mode(DialogMode::Native).error(),
              "answer pending dialogs with respond before changing dialog_mode");
    EXPECT_TRUE(present::set_dialog_mode(DialogMode::Scripted).has_value());
    EXPECT_TRUE(present::respond(1, DialogResponse{DialogResponse::ButtonPressed{1}}));
    EXPECT_FALSE(present::respond(1, DialogResponse{DialogResponse::Dismissed{}}));
    w.loop.run_ready();
    EXPECT_EQ(answer, (DialogResponse{DialogResponse::ButtonPressed{1}}));
    EXPECT_FALSE(second);
    EXPECT_EQ(present::pending_presentation()->first, 2u);
    EXPECT_EQ(w.shell->count("dismiss_dialog"), 0u);
  });
}

TEST(Dialogs, NativeDialogAnsweredByRespondIsClosedAndTheLateAnswerDropped) {
  lumo::testing::ScopedEnv env({{"LUMO_TEST_DIALOGS", std::nullopt}});
  World::run([] {
    World w;
    std::optional<DialogResponse> answer;
    (void)spawn_task(ask(confirm(), &answer));
    EXPECT_THAT(w.shell->take(), ElementsAre("present_alert 1"));
    EXPECT_TRUE(present::respond(1, DialogResponse{DialogResponse::Dismissed{}}));
    EXPECT_THAT(w.shell->take(), ElementsAre("dismiss_dialog 1"));
    // The native side may still answer after respond has closed the dialog. The id 1 no longer
    // waits, so the press of button 1 must not replace Dismissed.
    dispatch_event(~std::uint64_t{0},
                   ev::DialogAnswered{1, DialogResponse{DialogResponse::ButtonPressed{1}}});
    w.loop.run_ready();
    EXPECT_EQ(answer, (DialogResponse{DialogResponse::Dismissed{}}));
    EXPECT_TRUE(present::set_dialog_mode(DialogMode::Scripted).has_value());  // nothing pending
  });
}

TEST(Dialogs, NativeAnswerThroughTheEventQueue) {
  lumo::testing::ScopedEnv env({{"LUMO_TEST_DIALOGS", std::nullopt}});
  World::run([] {
    World w;
    std::optional<DialogResponse> answer;
    (void)spawn_task(
        ask(DialogSpec{DialogSpec::Prompt{"Name", "", "", "OK", "Cancel", {}}}, &answer));
    // The event names the dialog by its id 1 and not by a node, hence the all-ones node bits.
    dispatch_event(~std::uint64_t{0},
                   ev::DialogAnswered{1, DialogResponse{DialogResponse::TextEntered{"AAPL"}}});
    w.loop.run_ready();
    EXPECT_EQ(answer, (DialogResponse{DialogResponse::TextEntered{"AAPL"}}));
  });
}

TEST(TaskAbort, AbortingTwiceIsHarmless) {
  World::run([] {
    World w;
    bool ended = false;
    // The flag is passed as a parameter because a coroutine keeps its parameters in its frame,
    // while captures live in the lambda object, which is gone after this statement, before the
    // task could resume from its sleep.
    const std::uint64_t id = spawn_task([](bool* e) -> Task<void> {
      co_await sleep(10);
      *e = true;
    }(&ended));
    cancel_task(id);
    cancel_task(id);
    w.loop.advance(20);
    EXPECT_FALSE(ended);
  });
}

// ---- Ambient values

TEST(Ambient, SizeClassesByWindowSize) {
  struct Case {
    double width, height;
    SizeClasses classes;
  };
  using enum SizeClass;
  // The pair holds the height class first and the width class second: 1200 by 100 gives Compact
  // and Large. A limit belongs to the class above it, so width 599.9 is Compact and 600 Medium.
  // Height ends at Expanded in these cases, even at 2000, while width goes on to ExtraLarge at
  // 1600.
  const Case cases[] = {{599.9, 479.9, {Compact, Compact}}, {600, 480, {Medium, Medium}},
                        {840, 900, {Expanded, Expanded}},   {1199.9, 899.9, {Medium, Expanded}},
                        {1200, 100, {Compact, Large}},      {1600, 2000, {Expanded, ExtraLarge}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(lumo::format("{}x{}", c.width, c.height));
    EXPECT_EQ(ambient::classify(c.width, c.height), c.classes);
  }
}

TEST(Ambient, WindowResizeClassifiesAndTheOverridePinsTheClasses) {
  World::run([] {
    World w;
    windows::register_launch_window(w.h.root(), reactive::Runtime::root_owner());
    int runs = 0;
    SizeClasses seen = kUnsetClasses;
    (void)reactive::Effect::create([&] {
      ++runs;
      seen = ambient::read(w.h.root());
    });
    dispatch_event(w.h.root().bits(), ev::WindowResized{599.9, 479.9});
    w.loop.run_ready();
    EXPECT_EQ(seen, (SizeClasses{SizeClass::Compact, SizeClass::Compact}));
    dispatch_event(w.h.root().bits(), ev::WindowResized{590, 470});  // same classes: no re-run
    w.loop.run_ready();
    // One run at creation and one for the first measurement; the resize to 590 by 470 stays in the
    // same classes and adds none.
    EXPECT_EQ(runs, 2);
    const SizeClasses pinned{SizeClass::Expanded, SizeClass::ExtraLarge};
    ambient::override_size_class(pinned.first, pinned.second);
    w.loop.run_ready();
    EXPECT_EQ(seen, pinned);
    // The window is still classified while the override pins the reading. That is how clearing it
    // later gives Medium and Medium, from this 600 by 480.
    dispatch_event(w.h.root().bits(), ev::WindowResized{600, 480});
    w.loop.run_ready();
    EXPECT_EQ(seen, pinned);
    ambient::clear_size_class_override();
    w.loop.run_ready();
    EXPECT_EQ(seen, (SizeClasses{SizeClass::Medium, SizeClass::Medium}));
    EXPECT_EQ(runs, 4);
  });
}

TEST(Ambient, ClearingAnOverrideBeforeAnyMeasurementKeepsThePin) {
  World::run([] {
    World w;
    ambient::override_size_class(SizeClass::Medium, SizeClass::Medium);
    ambient::clear_size_class_override();
    // Nothing was measured, so there is no class to return to and the pinned pair remains the
    // value.
    EXPECT_EQ(ambient::read_untracked(w.h.root()),
              (SizeClasses{SizeClass::Medium, SizeClass::Medium}));
  });
}

TEST(Ambient, SafeAreaOfANewWindow) {
  lumo::testing::ScopedEnv env({{"LUMO_SAFE_AREA_TOP", "24.5"}});
  World::run([] {
    World w;
    // The pending area goes to the first window asked about and is used up by it, so window 50
    // gets 30 and window 51 falls back to the environment's 24.5.
    ambient::set_pending_safe_area({30, 0, 0, 0});
    EXPECT_EQ(ambient::values_for(NodeId(50, 1)).safe_area.get_untracked(),
              (SafeArea{30, 0, 0, 0}));
    EXPECT_EQ(ambient::values_for(NodeId(51, 1)).safe_area.get_untracked(),
              (SafeArea{24.5, 0, 0, 0}));
    // A number with a unit is not accepted in part: 24pt counts as no value and gives 0, not 24.
    lumo::testing::ScopedEnv bad({{"LUMO_SAFE_AREA_TOP", "24pt"}});
    EXPECT_EQ(ambient::values_for(NodeId(52, 1)).safe_area.get_untracked(), (SafeArea{0, 0, 0, 0}));
  });
}

// An animated update's transition reaches the tree's animated changes while its scope lives; an
// inner scope wins until it ends; reduced motion from the desktop turns them into plain sets.
TEST(Motion, AnimatedUpdateScopesReachTheTreeUntilMotionIsReduced) {
  World::run([] {
    if (motion::override_from(std::getenv("LUMO_TEST_FAST"), std::getenv("LUMO_REDUCE_MOTION"))) {
      GTEST_SKIP() << "reduced motion forced by the environment";
    }
    World w;
    NodeId label = w.h.add("lumo.label", w.h.root());
    auto animated = [&] {
      w.h.log().clear();
      tree::animate_transform(label, Transform{.rotation = 90});
      return w.h.log().take();
    };
    EXPECT_EQ(motion::current_animation(), nullptr);
    {
      motion::AnimatedUpdate outer(Transition{.duration_ms = 300});
      {
        motion::AnimatedUpdate inner(Transition::spring(0.6, 0.86, 600));
        EXPECT_EQ(*motion::current_animation(), Transition::spring(0.6, 0.86, 600));
        EXPECT_THAT(animated(), ElementsAre(::testing::EndsWith("animated 600ms")));
      }
      EXPECT_EQ(motion::current_animation()->duration_ms, 300u);
      EXPECT_THAT(animated(), ElementsAre(::testing::EndsWith("animated 300ms")));
      w.shell->reduce_motion = true;
      // The shell's new setting is taken up by this call. The outer scope is still alive, yet the
      // change is now recorded once and without a duration.
      motion::set_platform_reduce_motion();
      EXPECT_THAT(animated(), ElementsAre(::testing::Not(::testing::HasSubstr("animated"))));
    }
    EXPECT_EQ(motion::current_animation(), nullptr);
  });
}

TEST(Direction, RightToLeftLanguages) {
  for (std::string_view tag : {"ar", "AR_EG", "he-IL", "iw", "fa_IR", "ku", "yi"}) {
    EXPECT_TRUE(direction::is_rtl_language(tag)) << tag;
  }
  // The language part must match as a whole, so ara, ckb and arabic do not pass for ar or ku; -ar
  // has an empty language part.
  for (std::string_view tag : {"", "-ar", "en", "ara", "ckb", "arabic", "fr_FR"}) {
    EXPECT_FALSE(direction::is_rtl_language(tag)) << tag;
  }
}

TEST(Direction, LocaleFromTheEnvironmentUntilOneIsSet) {
  lumo::testing::ScopedEnv env({{"LUMO_LOCALE", "ar"}});
  World::run([] {
    World w;
    EXPECT_TRUE(direction::env_locale_is_rtl());
    EXPECT_TRUE(layout_right_to_left());
    // A language set by the application takes over from the environment: LUMO_LOCALE is still ar,
    // but both questions now answer no.
    direction::set_layout_rtl(direction::is_rtl_language("fr"));
    EXPECT_FALSE(direction::env_locale_is_rtl());
    EXPECT_FALSE(layout_right_to_left());  // the layout pass asks the model
  });
}

// ---- Text measurement

TEST(TextMeasure, Keys) {
  std::string key;
  text_measure::write_key(key, "Mon", 12.0, {});
  // The first part is the size as the bits of a double, 0x4028000000000000 for 12.0, so sizes that
  // would print alike when rounded get keys of their own, as 12.000000000000002 does below.
  EXPECT_EQ(key, "4028000000000000:400:0:0:Mon");
  std::string other;
  text_measure::write_key(other, "Mon", 12.000000000000002, {});
  EXPECT_NE(key, other);
  text_measure::write_key(key, "c", 12.0, {"ab", 1, 8});
  // write_key replaces what the string held. The number before the last colon is the length of the
  // family name; without it, family ab with text c and family a with text bc would both end in the
  // same abc.
  EXPECT_EQ(key, "4028000000000000:900:1:2:abc");
  text_measure::write_key(key, "bc", 12.0, {"a", 1, 8});
  EXPECT_EQ(key, "4028000000000000:900:1:1:abc");
}

TEST(TextMeasure, TwoGenerationsRotateAtTheirSize) {
  World::run([] {
    World w;
    w.shell->metrics = TextMetrics{{0, 0, 10, 10}, {10, 12}, 9, 7};
    auto estimate = [](std::string_view, double, const text_measure::Font&) {
      return TextMetrics{};
    };
    // 512 entries fill the young generation. The 513th makes it the old one and starts a new young
    // one, hence 1 and 512 after it.
    for (int i = 0; i < 512; ++i) {
      (void)text_measure::measure_text(std::to_string(i), 12, {}, estimate);
    }
    EXPECT_EQ(text_measure::cache_sizes(), (std::pair<std::size_t, std::size_t>{512, 0}));
    (void)text_measure::measure_text("512", 12, {}, estimate);
    EXPECT_EQ(text_measure::cache_sizes(), (std::pair<std::size_t, std::size_t>{1, 512}));
    const std::size_t calls = w.shell->measure_calls;
    (void)text_measure::measure_text("0", 12, {}, estimate);  // from the older generation
    // A hit in the older generation costs no measurement and moves the entry to the younger one,
    // which now holds 512 and 0.
    EXPECT_EQ(w.shell->measure_calls, calls);
    for (int i = 513; i < 1023; ++i) {
      (void)text_measure::measure_text(std::to_string(i), 12, {}, estimate);
    }
    // The 510 texts from 513 to 1022 join those two and fill the young generation again without a
    // rotation.
    EXPECT_EQ(text_measure::cache_sizes(), (std::pair<std::size_t, std::size_t>{512, 512}));
    (void)text_measure::measure_text("1023", 12, {}, estimate);  // second rotation
    (void)text_measure::measure_text("0", 12, {}, estimate);     // kept: asked for again
    (void)text_measure::measure_text("1", 12, {}, estimate);     // dropped: measured anew
    // 510 texts from the loop, 1023 and 1 make 512 measurements. Text 0 costs none, because it
    // moved up before the rotation, while 1 was still in the generation that was dropped.
    EXPECT_EQ(w.shell->measure_calls, calls + 512);
  });
}

TEST(TextMeasure, WithoutATreeTheEstimateIsNotCached) {
  // No World is built here, so the thread has no tree to measure with and the caller's estimate is
  // returned. It stays out of the cache, where it would otherwise hide a real measurement later.
  World::run([] {
    TextMetrics estimate_value{{0, 0, 1, 1}, {3, 4}, 2, 1};
    auto estimate = [&](std::string_view, double, const text_measure::Font&) {
      return estimate_value;
    };
    EXPECT_EQ(text_measure::measure_text("x", 12, {}, estimate).logical.width, 3);
    EXPECT_EQ(text_measure::cache_sizes(), (std::pair<std::size_t, std::size_t>{0, 0}));
  });
}

}  // namespace
}  // namespace lumo::core

namespace lumo::core {
namespace {

TEST(Motion, OverrideNeedsExactlyOne) {
  struct Case {
    const char* fast;
    const char* reduce;
    bool on;
  };
  // Either variable is enough, but it has to be exactly 1: 10, 11 and yes do not count, and true
  // beside a 1 is carried by the 1 alone.
  const Case cases[] = {{nullptr, nullptr, false}, {nullptr, "1", true}, {nullptr, "10", false},
                        {nullptr, "yes", false},   {"1", nullptr, true}, {"1", "0", true},
                        {"true", "1", true},       {"11", "11", false},  {"", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(lumo::format("{} {}", c.fast ? c.fast : "-", c.reduce ? c.reduce : "-"));
    EXPECT_EQ(motion::override_from(c.fast, c.reduce), c.on);
  }
}

TEST(Motion, WithoutOverrideThePlatformSettingDecides) {
  if (motion::override_from(std::getenv("LUMO_TEST_FAST"), std::getenv("LUMO_REDUCE_MOTION"))) {
    GTEST_SKIP() << "the environment asks for reduced motion";
  }
  World::run([] {
    World w;
    EXPECT_FALSE(motion::reduce_motion());
    w.shell->reduce_motion = true;
    motion::set_platform_reduce_motion();
    EXPECT_TRUE(motion::reduce_motion());
  });
}

TEST(Windows, StateSignalReachesTheNativeWindowUnlessItCameFromThere) {
  World::run([] {
    World w;
    NodeId root = windows::open_window(WindowSpec{}, add_label(10));
    (void)w.shell->take();
    dispatch_event(root.bits(), ev::WindowStateChanged{WindowState::Maximized});
    w.loop.run_ready();
    EXPECT_EQ(windows::record_of(root)->state_signal.get_untracked(), WindowState::Maximized);
    EXPECT_EQ(w.shell->count("set_window_state"), 0u);  // the window reported it itself
    windows::record_of(root)->state_signal.set(WindowState::Fullscreen);
    w.loop.run_ready();
    EXPECT_THAT(w.shell->take(), ElementsAre("set_window_state w2 Fullscreen"));
  });
}

// ---- Image answers

TEST(ImageAnswers, CallbackOrSlotReceivesTheAnswer) {
  World::run([] {
    World w;
    std::vector<std::string> got;
    image::expect_encode(7, {nullptr, [&](image::EncodeAnswer a) {
                               got.push_back(lumo::format("bytes {}", std::get<0>(a).size()));
                             }});
    // The other way to receive an answer: no callback, but a shared slot that the answer is put
    // into.
    auto slot = std::make_shared<image::AnswerSlot<image::PdfAnswer>>();
    image::expect_pdf(8, {slot, nullptr});
    dispatch_event(~std::uint64_t{0}, ev::ImageEncoded{7, std::vector<std::uint8_t>{1, 2}});
    // The first answer used up request 7, so a second for the same id reaches nobody, and an
    // answer for the unknown id 99 leaves request 8 waiting.
    dispatch_event(~std::uint64_t{0}, ev::ImageEncoded{7, std::vector<std::uint8_t>{1}});
    dispatch_event(~std::uint64_t{99}, ev::PdfRendered{99, std::vector<std::uint8_t>{}});
    EXPECT_THAT(got, ElementsAre("bytes 2"));
    EXPECT_EQ(image::waiting_count(), 1u);
    image::deliver_pdf(8, std::vector<std::uint8_t>{3});
    EXPECT_EQ(*slot->answer.borrow_mut(), (image::PdfAnswer{std::vector<std::uint8_t>{3}}));
    EXPECT_EQ(image::waiting_count(), 0u);
  });
}

TEST(ImageAnswers, AnAbandonedDecodeReleasesItsImageOnceEvenWhenTheTreeIsBusy) {
  World::run([] {
    World w;
    auto slot = std::make_shared<image::AnswerSlot<image::DecodeAnswer>>();
    image::expect_decode(3, {slot, nullptr});
    image::expect_decode(4, {slot, nullptr});
    {
      // Ending the Awaiting without an answer marks the slot as abandoned. Requests 3 and 4 share
      // the slot, so images decoded for either have no taker and must be released.
      image::Awaiting<image::DecodeAnswer> dropped(slot);
    }
    image::deliver_decoded(3, ImageInfo{10, 10, 1.0, ImageFormat::Png, true});
    EXPECT_THAT(w.shell->take(), ElementsAre("release_image 3"));
    {
      // While the tree is borrowed the release cannot go through it, so it is kept as pending
      // instead of being made or lost.
      auto busy = thread_state().tree.borrow_mut();  // as inside a tree call
      image::deliver_decoded(4, ImageInfo{10, 10, 1.0, ImageFormat::Png, true});
    }
    EXPECT_EQ(w.shell->count("release_image"), 0u);
    EXPECT_EQ(image::pending_release_count(), 1u);
    // The tree is free again, and the next flush makes the pending release; the flush after it
    // finds nothing left, so the image is not released twice.
    flush_events();
    EXPECT_THAT(w.shell->take(), ElementsAre("release_image 4"));
    flush_events();
    EXPECT_EQ(w.shell->count("release_image"), 0u);
  });
}

}  // namespace
}  // namespace lumo::core

namespace lumo::core {
namespace {

TEST(Appearance, DarkStyleIsATrackedReadFollowingTheTree) {
  World::run([] {
    World w;
    w.shell->dark = true;
    int runs = 0;
    bool seen = false;
    (void)reactive::Effect::create([&] {
      ++runs;
      seen = appearance::is_dark();
    });
    EXPECT_TRUE(seen);
    w.shell->dark = false;
    // Asks for the light style and reads the style anew; the effect runs again because the answer
    // changed from true to false.
    appearance::set_dark(Appearance::Light);
    w.loop.run_ready();
    EXPECT_FALSE(seen);
    appearance::refresh_dark();  // unchanged: no re-run
    w.loop.run_ready();
    EXPECT_EQ(runs, 2);
    EXPECT_THAT(w.shell->take(), ElementsAre("set_appearance 0"));
  });
}

TEST(Input, ModifierOverrideAndWindowSearches) {
  World::run([] {
    World w;
    EXPECT_EQ(input::modifier_keys(), input::Modifiers{});
    input::set_modifier_override(input::Modifiers{true, false, true});
    EXPECT_EQ(input::modifier_keys(), (input::Modifiers{true, false, true}));
    input::set_modifier_override(std::nullopt);
    EXPECT_EQ(input::modifier_keys(), input::Modifiers{});

    const NodeId search(90, 1);
    input::register_window_search(search);  // built in the main window
    EXPECT_EQ(input::active_window_search(), search);
    NodeId other = windows::open_window(WindowSpec{}, [&](NodeId) {
      input::register_window_search(search);  // moves to the window being built
    });
    EXPECT_EQ(windows::active_window(), other);
    EXPECT_EQ(input::active_window_search(), search);
    // No window is active after this, so the search is looked up in the main window.
    dispatch_event(other.bits(), ev::ActiveChanged{false});
    EXPECT_EQ(input::active_window_search(), std::nullopt);  // the main window has none now
    input::unregister_window_search(search);
    // The search was unregistered meanwhile, so making its window active again must not bring it
    // back.
    dispatch_event(other.bits(), ev::ActiveChanged{true});
    EXPECT_EQ(input::active_window_search(), std::nullopt);
  });
}

}  // namespace
}  // namespace lumo::core

namespace lumo::core {
namespace {

TEST(Windows, NewWindowTakesTheAppSpecAndTheMainWindowSize) {
  World::run([] {
    World w;
    EXPECT_EQ(windows::open_new_window(), std::nullopt);  // no builder registered
    WindowSpec app;
    app.title = "Tickora";
    app.key = "main";
    app.frame_key = "main";
    windows::set_app_window_spec(app);
    windows::set_new_window_builder(add_label(10));
    std::optional<NodeId> first = windows::open_new_window();  // before the main window has a frame
    ASSERT_TRUE(first);
    EXPECT_EQ(w.shell->ops.front(), "present Tickora aux=0 -> w2");
    // No size was given, yet the window gets the main window's 800 by 600 instead of the usual 480
    // by 640.
    EXPECT_EQ(w.h.tree().state().roots.back().width, 800);
    EXPECT_EQ(w.h.tree().state().roots.back().height, 600);
    // The keys of the app spec are left out of a new window. With key kept, the second open would
    // return the first window, and with frame_key kept, the windows would share one remembered
    // line.
    EXPECT_EQ(windows::record_of(*first)->key, std::nullopt);
    EXPECT_EQ(windows::record_of(*first)->frame_key, std::nullopt);
    std::optional<NodeId> second = windows::open_new_window();  // no key: a second window
    EXPECT_NE(first, second);
  });
}

TEST(Windows, APanickingTerminateHandlerLeavesTheFramesSavedAndTheOthersRunning) {
  World::run([] {
    World w;
    lumo::testing::TempDir dir("terminate");
    frames::set_config_dir_provider([d = dir.path()] { return d; });
    windows::set_frame_source([](NodeId) { return Rect{1, 2, 300, 200}; });
    WindowSpec spec;
    spec.frame_key = "side";
    NodeId root = windows::open_window(spec, [](NodeId) {});
    int later = 0;
    // Registered before the counting handler, so a panic that ended the dispatch would leave later
    // at 0 and, if saving came after the handlers, no line in the file.
    lifecycle::on_lifecycle(LifecyclePhase::WillTerminate,
                            [](LifecyclePhase) { lumo::panic("boom"); });
    lifecycle::on_lifecycle(LifecyclePhase::WillTerminate, [&](LifecyclePhase) { ++later; });
    lifecycle::dispatch(LifecyclePhase::WillTerminate);
    EXPECT_EQ(later, 1);
    // The position comes from the window, the size from its content.
    EXPECT_EQ(dir.read("lumo-windows.txt"), "side\t1\t2\t480\t640\t0\n");
    EXPECT_TRUE(windows::record_of(root));  // termination saves frames but tears nothing down
    frames::set_config_dir_provider(nullptr);
  });
}

}  // namespace
}  // namespace lumo::core
