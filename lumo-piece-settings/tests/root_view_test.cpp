// The settings root view on a headless tree: the root page's rows, the stack that follows the path,
// subpages, the about page, back, and the openers that move the stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "lumo/core/app/windows.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/symbols.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/core/testing/recording_shell.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "lumo/settings/views.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::settings {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;

bool has_id(std::string_view id) {
  return core::tree::find_by_element_id(id).has_value();
}

void tap(std::string_view id) {
  auto node = core::tree::find_by_element_id(id);
  ASSERT_TRUE(node.has_value()) << id;
  core::dispatch_event(node->bits(), core::ev::TappedAt{1, 1});
  Runtime::drain();
}

// Closes the window keyed `key` as the toolkit does once the window agreed to close.
void close_now(std::string_view key) {
  if (auto window = core::windows::find_window(key)) core::windows::teardown_window(*window);
  Runtime::drain();
}

std::vector<PathEntry> entries(std::initializer_list<PathEntry> list) {
  return std::vector<PathEntry>(list);
}

class RootView : public ::testing::Test {
 protected:
  TreeHarness h;
  void SetUp() override { uninstall(); }
  void TearDown() override {
    close_now("lumo.preferences");
    close_now("lumo.settings.extra");
    uninstall();
  }

  // Two pages (the second with a navigation row to a page of rows and one to a piece) and an
  // about description.
  std::shared_ptr<Installed> install_two_pages() {
    Page advanced = Page::create("advanced", "Advanced Options")
                        .row(Row::toggle("Verbose", verbose_).id("verbose_toggle"));
    return Preferences::create()
        .page(Page::create("general", "General").row(Row::caption("g").id("general_caption")))
        .page(Page::create("data", "Data")
                  .subtitle("Where quotes come from")
                  .row(Row::toggle("Demo", demo_).id("demo_toggle"))
                  .row(Row::navigation("Advanced", std::move(advanced)).id("advanced"))
                  .row(Row::navigation_piece("Usage",
                                             [] {
                                               return pieces::boxed(
                                                   pieces::PieceBuilder(pieces::Label::plain("42"))
                                                       .element_id("usage_text"));
                                             })
                           .id("usage")))
        .page(Page::create("hidden", "Hidden").visible([] { return false; }))
        .about(About{}.name("Tickora").version("0.1.7").build("9").licenses("Free."))
        .install();
  }

  reactive::Signal<bool> demo_ = reactive::Signal<bool>::create(false);
  reactive::Signal<bool> verbose_ = reactive::Signal<bool>::create(false);
};

TEST_F(RootView, RootListsTheAboutRowAndOneRowPerVisiblePage) {
  auto settings = install_two_pages();
  (void)pieces::build_boxed(settings_root_view(settings, false), h.root());
  Runtime::drain();
  for (const char* id : {"settings_stack", "settings_root", "settings_about", "prefs_group:general",
                         "prefs_group:data"}) {
    EXPECT_TRUE(has_id(id)) << id;
  }
  EXPECT_FALSE(has_id("prefs_group:hidden"));
  EXPECT_FALSE(has_id("demo_toggle"));  // the pages' rows wait until a page is pushed
  EXPECT_EQ(path_title(*settings, PathEntry("data")), "Data");
  EXPECT_EQ(path_title(*settings, PathEntry("page:Advanced")), "Advanced");
  EXPECT_EQ(path_title(*settings, std::nullopt), "About");
  EXPECT_EQ(path_title(*settings, PathEntry("hidden")), "hidden");
}

// The image sources drawn under the node with this element id, in widget order.
std::vector<core::ImageSource> images_under(TreeHarness& h, std::string_view id) {
  std::vector<core::ImageSource> out;
  auto node = core::tree::find_by_element_id(id);
  if (!node) return out;
  std::vector<core::testing::FakeWidget*> stack{h.widget(*node)};
  while (!stack.empty()) {
    core::testing::FakeWidget* w = stack.back();
    stack.pop_back();
    if (w == nullptr) continue;
    if (const auto* image = w->props_as<core::ImageProps>()) out.push_back(image->source);
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}

std::string svg_text(const core::ImageSource& source) {
  const auto* bytes = std::get_if<core::ImageSource::Bytes>(&source.value);
  return bytes != nullptr && *bytes ? std::string((*bytes)->begin(), (*bytes)->end()) : "";
}

// Page icons given as built-in symbol codes are drawn from the symbol's SVG glyph; a code without a
// glyph leaves the 24-point frame empty. A name no asset folder has is handed on as it stands, for
// the toolkit's icon theme. The about row draws the logo its description names when an asset
// folder has it.
TEST_F(RootView, PageRowsDrawSymbolGlyphsThemeIconsAndTheAboutRowItsLogo) {
  lumo::testing::TempDir assets;
  std::ofstream(assets.path() / "logo.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"/>";
  lumo::testing::ScopedEnv env({{"LUMO_ASSET_ROOT", assets.path().string()}});
  auto settings =
      Preferences::create()
          .page(Page::create("general", "General").icon(Icon(std::uint32_t{11})))
          .page(Page::create("sync", "Sync").icon(Icon(std::uint32_t{200})))
          .page(Page::create("data", "Data").icon(Icon(std::string("network-server-symbolic"))))
          .about(About{}.name("Tickora").icon(TextValue(std::string("logo"))))
          .install();
  (void)pieces::build_boxed(settings_root_view(settings, false), h.root());
  Runtime::drain();

  const std::vector<core::ImageSource> general = images_under(h, "prefs_group:general");
  ASSERT_EQ(general.size(), 1u);
  EXPECT_EQ(svg_text(general[0]), *core::symbols::symbol_svg(11));
  EXPECT_TRUE(images_under(h, "prefs_group:sync").empty());
  EXPECT_EQ(
      images_under(h, "prefs_group:data"),
      std::vector<core::ImageSource>{core::ImageSource{std::string("network-server-symbolic")}});
  EXPECT_EQ(images_under(h, "settings_about"),
            std::vector<core::ImageSource>{core::ImageSource{std::string("logo")}});

  // The about page shows the same logo.
  tap("settings_about");
  EXPECT_EQ(images_under(h, "about_page"),
            std::vector<core::ImageSource>{core::ImageSource{std::string("logo")}});
}

// An about icon that no asset folder has is a name of the icon theme: the about row and the about
// page hand it on as it stands, as the page rows do, instead of dropping the logo.
TEST_F(RootView, TheAboutRowAndPageDrawAnIconThemeName) {
  lumo::testing::TempDir assets;
  lumo::testing::ScopedEnv env({{"LUMO_ASSET_ROOT", assets.path().string()}});
  auto settings = Preferences::create()
                      .page(Page::create("general", "General"))
                      .page(Page::create("data", "Data"))
                      .about(About{}.name("Tickora").icon(TextValue(std::string("computer"))))
                      .install();
  (void)pieces::build_boxed(settings_root_view(settings, false), h.root());
  Runtime::drain();

  const std::vector<core::ImageSource> themed{core::ImageSource{std::string("computer")}};
  EXPECT_EQ(images_under(h, "settings_about"), themed);
  tap("settings_about");
  EXPECT_EQ(images_under(h, "about_page"), themed);
}

TEST_F(RootView, RowsPushTheirPagesAndBackPopsThem) {
  auto settings = install_two_pages();
  (void)pieces::build_boxed(settings_root_view(settings, false), h.root());
  Runtime::drain();

  tap("prefs_group:data");
  EXPECT_EQ(settings->path.get_untracked(), entries({"data"}));
  ASSERT_TRUE(has_id("demo_toggle"));
  core::dispatch_event(core::tree::find_by_element_id("demo_toggle")->bits(),
                       core::ev::Toggled{true});
  Runtime::drain();
  EXPECT_TRUE(demo_.get_untracked());

  // A navigation row to a page of rows, then one to a piece: each opens a subpage on top.
  tap("advanced");
  EXPECT_EQ(settings->path.get_untracked(), entries({"data", "page:Advanced"}));
  EXPECT_TRUE(has_id("verbose_toggle"));
  EXPECT_EQ(subpage_builder("Advanced").has_value(), true);

  // The view's own back (it already removed the page) and a back request both pop one page, and
  // the popped page's nodes go.
  const core::NodeId stack = *core::tree::find_by_element_id("settings_stack");
  core::dispatch_event(stack.bits(), core::ev::BackRequested{core::BackSource::Popped});
  Runtime::drain();
  EXPECT_EQ(settings->path.get_untracked(), entries({"data"}));
  EXPECT_FALSE(has_id("verbose_toggle"));
  tap("usage");
  EXPECT_TRUE(has_id("usage_text"));
  core::dispatch_event(stack.bits(), core::ev::BackRequested{core::BackSource::EscapeKey});
  Runtime::drain();
  EXPECT_EQ(settings->path.get_untracked(), entries({"data"}));
  EXPECT_FALSE(has_id("usage_text"));

  // The about row pushes the about entry, also twice in a row.
  settings->path.set({});
  Runtime::drain();
  tap("settings_about");
  tap("settings_about");
  EXPECT_EQ(settings->path.get_untracked(), entries({std::nullopt, std::nullopt}));
  EXPECT_TRUE(has_id("about_name"));
  EXPECT_TRUE(has_id("about_version"));
  EXPECT_FALSE(has_id("about_tagline"));
  tap("prefs_group:data");  // rows of the root stay tappable under the pushed pages
  EXPECT_EQ(settings->path.get_untracked().size(), 3u);
}

TEST_F(RootView, OneVisiblePageShowsItsGroupsOnTheRoot) {
  auto settings = Preferences::create()
                      .page(Page::create("data", "Data").row(Row::toggle("Demo", demo_).id("demo")))
                      .install();
  (void)pieces::build_boxed(settings_root_view(settings, false), h.root());
  Runtime::drain();
  EXPECT_TRUE(has_id("demo"));
  EXPECT_FALSE(has_id("prefs_group:data"));
  EXPECT_FALSE(has_id("settings_about"));  // no about description
}

TEST_F(RootView, UnknownEntriesShowEmptyPages) {
  auto settings = install_two_pages();
  (void)pieces::build_boxed(settings_root_view(settings, false), h.root());
  Runtime::drain();
  settings->path.set(entries({"nothing", "page:nothing"}));
  Runtime::drain();
  EXPECT_EQ(root_view_counters().pages_built - root_view_counters().pages_disposed, 2u);
  settings->path.set({});
  Runtime::drain();
}

TEST_F(RootView, TwoHundredPushesAndPopsLeaveNothingBehind) {
  auto settings = install_two_pages();
  (void)pieces::build_boxed(settings_root_view(settings, false), h.root());
  Runtime::drain();
  tap("prefs_group:data");
  settings->path.set({});
  Runtime::drain();
  const reactive::RuntimeInfo before = reactive::inspect_runtime();
  const std::size_t nodes = h.tree().all_nodes().size();
  const RootViewCounters counted = root_view_counters();
  for (int i = 0; i < 200; ++i) {
    tap(i % 2 == 0 ? "prefs_group:data" : "settings_about");
    if (i % 2 == 0) tap("advanced");
    ASSERT_GT(h.tree().all_nodes().size(), nodes);
    settings->path.set({});
    Runtime::drain();
  }
  EXPECT_EQ(h.tree().all_nodes().size(), nodes);
  const reactive::RuntimeInfo after = reactive::inspect_runtime();
  EXPECT_EQ(after.nodes, before.nodes);
  EXPECT_EQ(after.owners, before.owners);
  EXPECT_EQ(root_view_counters().pages_built - counted.pages_built, 300u);
  EXPECT_EQ(root_view_counters().pages_disposed - counted.pages_disposed, 300u);
}

TEST_F(RootView, RoutesAndOpenersMoveTheStackOfTheFrameworkWindow) {
  auto settings = install_two_pages();
  // "settings" opens the preferences window at its root; a page id opens it with that page
  // pushed; "about" with a description but no custom page and no presenter opens nothing native.
  ASSERT_TRUE(core::nav::open_route("settings"));
  Runtime::drain();
  EXPECT_TRUE(core::windows::find_window("lumo.preferences").has_value());
  EXPECT_TRUE(has_id("settings_root"));
  EXPECT_TRUE(settings->path.get_untracked().empty());
  ASSERT_TRUE(core::nav::open_route("data"));
  Runtime::drain();
  EXPECT_EQ(settings->path.get_untracked(), entries({"data"}));
  EXPECT_TRUE(has_id("demo_toggle"));
  // A second "settings" raises the open window and keeps the path.
  ASSERT_TRUE(open());
  Runtime::drain();
  EXPECT_EQ(settings->path.get_untracked(), entries({"data"}));
  EXPECT_FALSE(core::nav::open_route("hidden"));
  // "about" without a presenter or a custom page: the about page on the window's stack.
  ASSERT_TRUE(core::nav::open_route("about"));
  Runtime::drain();
  EXPECT_EQ(settings->path.get_untracked(), entries({std::nullopt}));
  EXPECT_TRUE(has_id("about_name"));
  ASSERT_TRUE(core::nav::open_route("data"));
  Runtime::drain();
  // A subpage opened from the program goes onto the window's stack.
  open_subpage(settings, "extra", [] {
    return pieces::boxed(pieces::PieceBuilder(pieces::Label::plain("x")).element_id("extra_text"));
  });
  Runtime::drain();
  EXPECT_EQ(settings->path.get_untracked(), entries({"data", "page:extra"}));
  EXPECT_TRUE(has_id("extra_text"));
  close_now("lumo.preferences");
  EXPECT_FALSE(has_id("settings_stack"));
  // Without a root view a subpage opens in a window of its own.
  open_subpage(settings, "extra", [] { return pieces::boxed(pieces::Label::plain("y")); });
  Runtime::drain();

  EXPECT_TRUE(core::windows::find_window("lumo.settings.extra").has_value());
}

// The application's own "settings" entry shows the root view; a deep route goes through the entry
// into the stack, and the stack's pages are part of the current route.
TEST_F(RootView, DeepRoutesReachTheStackOfTheApplicationsSettingsEntry) {
  auto settings = install_two_pages();
  auto shown = std::make_shared<bool>(false);
  core::nav::RouteHandler entry;
  entry.navigate = [this, settings, shown](const std::string& segment) {
    if (segment != "settings") return segment.empty();
    if (!*shown) (void)pieces::build_boxed(settings_root_view(settings, false), h.root());
    *shown = true;
    return true;
  };
  entry.back = [] { return false; };
  entry.top_key = [shown] { return *shown ? std::string("settings") : std::string(); };
  entry.accept_pending = [](const std::string&) { return false; };
  entry.segments = [shown] {
    return *shown ? std::vector<std::string>{"settings"} : std::vector<std::string>{};
  };
  entry.activation = [] { return std::uint64_t{0}; };
  entry.is_active = [] { return true; };
  const std::uint64_t id = core::nav::register_route_handler(std::move(entry));

  ASSERT_TRUE(core::nav::open_route("settings/data"));
  Runtime::drain();
  EXPECT_EQ(settings->path.get_untracked(), entries({"data"}));
  EXPECT_TRUE(has_id("demo_toggle"));
  EXPECT_FALSE(core::windows::find_window("lumo.preferences").has_value());
  EXPECT_EQ(core::nav::current_route(), std::optional<std::string>("settings/data"));
  ASSERT_TRUE(core::nav::navigate_back());
  Runtime::drain();
  EXPECT_TRUE(settings->path.get_untracked().empty());
  EXPECT_EQ(core::nav::current_route(), std::optional<std::string>("settings"));

  // Shown already: the entry takes the route, the stack the rest; a hidden page is refused.
  struct Case {
    std::string_view route;
    std::vector<PathEntry> path;
  };
  const Case cases[] = {
      {"settings/about", {std::nullopt}},
      {"settings/data", {"data"}},
      {"settings/hidden", {}},
      {"settings/nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    ASSERT_TRUE(core::nav::open_route(c.route));
    Runtime::drain();
    EXPECT_EQ(settings->path.get_untracked(), c.path);
  }
  EXPECT_FALSE(core::windows::find_window("lumo.preferences").has_value());
  core::nav::remove_route_handler(id);
}

TEST_F(RootView, InAppSettingsOpenAtTheirRouteOrInAWindow) {
  auto settings = Preferences::create()
                      .mode(PresentationMode::InApp)
                      .page(Page::create("general", "General").row(Row::caption("g")))
                      .page(Page::create("data", "Data").row(Row::toggle("Demo", demo_)))
                      .install();
  ASSERT_TRUE(settings->in_app);
  // No navigation takes "settings": the settings open in the preferences window; the route
  // handler does not answer its own question again.
  ASSERT_TRUE(open());
  Runtime::drain();
  EXPECT_TRUE(core::windows::find_window("lumo.preferences").has_value());
  ASSERT_TRUE(open_page("data"));
  Runtime::drain();
  EXPECT_EQ(settings->path.get_untracked(), entries({"data"}));
}

// The stack's pages take a new language's titles: the root page's and a pushed page's, both read
// from localisable texts; a stored text stays as it is.
TEST_F(RootView, PageTitlesFollowTheLanguage) {
  l10n::set_locale_tag("en");
  auto settings =
      Preferences::create()
          .page(
              Page::create("general", l10n_ui::Text::message("lumo_settings_general").into_shared())
                  .row(Row::caption("g")))
          .page(Page::create("data", "Data").row(Row::caption("d")))
          .install();
  (void)pieces::build_boxed(settings_root_view(settings, false), h.root());
  settings->path.set(entries({PathEntry("general")}));
  Runtime::drain();
  const auto nav = core::tree::find_by_element_id("settings_stack");
  ASSERT_TRUE(nav.has_value());
  const auto title_at = [&](std::size_t i) -> std::string {
    const core::testing::FakeWidget* host = h.widget(*nav);
    if (host == nullptr || i >= host->children.size()) return "(none)";
    const auto* props = host->children[i]->props_as<core::NavPageProps>();
    return props ? props->title : std::string("(none)");
  };
  EXPECT_EQ(title_at(0), l10n::tr("lumo_preferences"));
  EXPECT_EQ(title_at(1), "General");
  const std::string english_root = title_at(0);
  l10n::set_locale_tag("fr");
  Runtime::drain();
  EXPECT_EQ(title_at(1), l10n::tr("lumo_settings_general"));
  EXPECT_NE(title_at(1), "General");
  EXPECT_NE(title_at(0), english_root);
  settings->path.set(entries({PathEntry("data")}));
  Runtime::drain();
  EXPECT_EQ(title_at(1), "Data");
  l10n::set_locale_tag("en");
  Runtime::drain();
}

// The preferences window is titled in the current language: an open one is retitled when the
// language changes, and the next one opens under the new title.
TEST_F(RootView, PreferencesWindowTitleFollowsTheLanguage) {
  auto shell = std::make_shared<core::testing::ShellLog>();
  h.tree().set_shell(std::make_unique<core::testing::RecordingShell>(shell, h.log()));
  l10n::set_locale_tag("en");
  auto settings = install_two_pages();
  Runtime::drain();
  const std::string english = l10n::tr("lumo_preferences");
  ASSERT_TRUE(core::windows::open_preferences());
  Runtime::drain();
  const auto has_op = [&](const std::string& start) {
    return std::ranges::any_of(shell->ops, [&](const std::string& op) {
      return op.starts_with(start) && op.find(english) == std::string::npos;
    });
  };
  EXPECT_TRUE(std::ranges::any_of(shell->ops, [&](const std::string& op) {
    return op.starts_with("present " + english);
  })) << ::testing::PrintToString(shell->ops);
  shell->ops.clear();
  l10n::set_locale_tag("fr");
  Runtime::drain();
  const std::string french = l10n::tr("lumo_preferences");
  ASSERT_NE(french, english);
  EXPECT_TRUE(std::ranges::any_of(shell->ops, [&](const std::string& op) {
    return op.starts_with("set_window_title") && op.ends_with(" " + french);
  })) << ::testing::PrintToString(shell->ops);
  close_now("lumo.preferences");
  shell->ops.clear();
  ASSERT_TRUE(core::windows::open_preferences());
  Runtime::drain();
  EXPECT_TRUE(has_op("present " + french)) << ::testing::PrintToString(shell->ops);
  close_now("lumo.preferences");
  l10n::set_locale_tag("en");
  Runtime::drain();
}

}  // namespace
}  // namespace lumo::settings
