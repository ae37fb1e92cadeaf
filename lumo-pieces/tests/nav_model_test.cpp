// The navigation model: flattening into columns and display entries, the comparisons, the label
// of a gated piece, and the look-up of entries and pages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "lumo/base/panic.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/nav/model.hpp"
#include "lumo/pieces/nav/state.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using reactive::Signal;
using ::testing::ElementsAre;

// Makes a row with just an id and a title. The id goes through std::string so that the same code
// builds both key forms, the plain string and the optional one.
template <class K>
NavRowSpec<K> spec(std::string_view id, TextValue title) {
  NavRowSpec<K> s;
  s.id = K(std::string(id));
  s.title = std::move(title);
  return s;
}

// Takes its fields from `spec()`, relying on the conversion from NavRowSpec to NavRowFields, so
// rows in items and rows in groups get their id and title in the same way.
template <class K>
NavRowFields<K> fields(std::string_view id, TextValue title) {
  return spec<K>(id, std::move(title));
}

// A text computed at each read. It uses the tracked `get()`, so an effect that evaluates the text
// subscribes to the signal.
TextValue live(Signal<std::string> s) {
  return SharedFn<std::string()>([s] { return s.get(); });
}

// The outer optional tells a header from a row. With RowKey the id inside can be absent too, and
// such a row gives "" here, not "<header>".
template <class K>
std::string id_text(const std::optional<K>& id) {
  if (!id) return "<header>";
  return std::string(key_text(*id));
}

// A piece that records its builds and mounts a layout node.
struct MarkPiece final : Piece {
  explicit MarkPiece(std::string n, std::vector<std::string>* log) : name(std::move(n)), log(log) {}
  NodeId build(NodeId parent) && override {
    log->push_back(name);
    return mount_child(parent, "lumo.layout", {});
  }
  std::string name;
  std::vector<std::string>* log;
};

// The typed tests run once per key form, so flattening must give the same keys, parents and titles
// whether or not the id type can be absent.
template <class K>
class NavFlattening : public ::testing::Test {};
using KeyForms = ::testing::Types<std::string, RowKey>;
struct KeyFormName {
  template <class K>
  static std::string GetName(int) {
    return std::same_as<K, RowKey> ? "OptionalIds" : "TextIds";
  }
};
TYPED_TEST_SUITE(NavFlattening, KeyForms, KeyFormName);

// Headers stand before the rows that open sections; rows before the first section have no parent.
TYPED_TEST(NavFlattening, HeadersBeforeSectionRowsAndRowsKeepTheirHeader) {
  using K = TypeParam;
  TreeHarness h;
  NavPages<K> pages;
  NavRowFields<K> lead = fields<K>("lead", "Lead");
  NavRowFields<K> watchlist = fields<K>("watchlist", "Watchlist");
  // With no section key, the header's key is made from the id of the row that opens the section,
  // giving "header:watchlist". The "settings" section below has the key "k" and gives "header:k"
  // instead.
  watchlist.section = NavSection{std::nullopt, "Markets"};
  watchlist.icon = "tab_watchlist";
  watchlist.badge = TextValue("");  // reads as empty: stored as absent
  NavRowFields<K> manage = fields<K>("manage", "Manage");
  manage.badge = TextValue("3");
  manage.trailing_tint = core::Color{1, 0, 0, 1};
  core::MenuItem rename;
  rename.label = "Rename";
  manage.menu = {rename};
  NavRowFields<K> settings = fields<K>("settings", "Settings");
  settings.section = NavSection{"k", ""};  // an empty title still makes a header
  pages.items =
      NavItems<K>({NavItem<K>::row(lead), NavItem<K>::row(watchlist), NavItem<K>::row(manage),
                   NavItem<K>::row(settings), NavItem<K>::row(fields<K>("x", "X"))});

  NavColumns<K> columns = NavColumns<K>::from_items(pages);
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_THAT(columns.badges,
              ElementsAre(std::nullopt, std::nullopt, "3", std::nullopt, std::nullopt));
  EXPECT_THAT(columns.section_titles,
              ElementsAre(std::nullopt, "Markets", std::nullopt, "", std::nullopt));
  EXPECT_THAT(columns.section_keys,
              ElementsAre(std::nullopt, std::nullopt, std::nullopt, "k", std::nullopt));
  // No row sets a trailing icon, yet the column still has five places. Every column gets a place
  // per row, so one index means the same row in all of them.
  for (auto* column : {&columns.icons, &columns.trailing_icons}) {
    EXPECT_EQ(column->size(), 5u);
  }
  EXPECT_EQ(columns.menus.size(), 5u);
  EXPECT_EQ(columns.icon_tints.size(), 5u);

  // Consumes the columns, hence the move; the checks on them have to come before it. Five rows and
  // two section openings make seven entries.
  const std::vector<NavRow<K>> entries = std::move(columns).display_entries();
  struct Expected {
    const char* key;
    std::optional<std::string> parent;
    const char* row_id;
    std::optional<std::string> section_key;
    const char* title;
    std::optional<std::string> badge;
  };
  // A row's parent is the latest header before it, not just the one it opened itself: "manage"
  // still belongs to "header:watchlist", and "x" to "header:k". "lead" comes before any section
  // and has none.
  const Expected expected[] = {
      {"item:lead", std::nullopt, "lead", std::nullopt, "Lead", std::nullopt},
      {"header:watchlist", std::nullopt, "<header>", std::nullopt, "Markets", std::nullopt},
      {"item:watchlist", "header:watchlist", "watchlist", std::nullopt, "Watchlist", std::nullopt},
      {"item:manage", "header:watchlist", "manage", std::nullopt, "Manage", "3"},
      {"header:k", std::nullopt, "<header>", "k", "", std::nullopt},
      {"item:settings", "header:k", "settings", std::nullopt, "Settings", std::nullopt},
      {"item:x", "header:k", "x", std::nullopt, "X", std::nullopt},
  };
  // Stops the test on a wrong size, because the loop and the checks after it index both lists.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(entries[i].key, expected[i].key);
    EXPECT_EQ(entries[i].parent, expected[i].parent);
    EXPECT_EQ(id_text(entries[i].row_id), expected[i].row_id);
    EXPECT_EQ(entries[i].section_key, expected[i].section_key);
    EXPECT_EQ(entries[i].title, expected[i].title);
    EXPECT_EQ(entries[i].badge, expected[i].badge);
  }
  // Indexes count headers as well: entry 1 is the "Markets" header, entry 2 the "watchlist" row
  // that opened it, and entry 3 "manage".
  EXPECT_EQ(entries[2].icon, "tab_watchlist");
  EXPECT_FALSE(entries[1].icon) << "a header carries nothing of its row";
  EXPECT_EQ(entries[3].trailing_tint, (core::Color{1, 0, 0, 1}));
  EXPECT_EQ(entries[3].menu, manage.menu);

  NavPages<K> none;
  EXPECT_EQ(NavColumns<K>::from_items(none).size(), 0u);
  EXPECT_TRUE(NavColumns<K>::from_items(none).display_entries().empty());
}

// Group rows stand at the group's place, their pages become dynamic pages, and every text and
// source read during the flattening subscribes the running effect.
TYPED_TEST(NavFlattening, GroupsAndComputedTextsSubscribeTheRunningEffect) {
  using K = TypeParam;
  TreeHarness h;
  std::vector<std::string> built;
  // "AAPL" stands twice on purpose: both rows must appear in the columns, while their page
  // builders compete for one id.
  auto symbols = Signal<std::vector<std::string>>::create({"AAPL", "MSFT", "AAPL"});
  auto title = Signal<std::string>::create("Watchlist");
  auto badge = Signal<std::string>::create("2");
  auto section = Signal<std::string>::create("Symbols");
  int source_calls = 0;
  typename NavGroup<K>::Source source = [&, symbols] {
    ++source_calls;
    std::vector<NavRowSpec<K>> rows;
    int n = 0;
    for (const std::string& s : symbols.get()) {
      NavRowSpec<K> row = spec<K>(s, TextValue(s));
      // The running number tells the builders of equal ids apart: the first flattening makes
      // AAPL#0, MSFT#1 and AAPL#2.
      std::string name = s + "#" + std::to_string(n++);
      // The name is captured by value because the builder outlives this loop, and even the row it
      // came from, once it is registered as a dynamic page.
      row.page = [name, &built] { return PiecePtr(std::make_unique<MarkPiece>(name, &built)); };
      rows.push_back(std::move(row));
    }
    return rows;
  };
  NavRowFields<K> head = fields<K>("watchlist", live(title));
  head.badge = live(badge);
  NavRowFields<K> tail = fields<K>("settings", "Settings");
  tail.section = NavSection{"s", live(section)};
  NavPages<K> pages;
  pages.items =
      NavItems<K>({NavItem<K>::row(head), NavItem<K>::group({source}), NavItem<K>::row(tail)});

  int runs = 0;
  std::vector<std::string> last_titles;
  (void)reactive::Effect::create([&] {
    ++runs;
    // Flattening inside the effect is what subscribes it: the live title, badge and section title
    // and the group's signal are all read here. The effect runs once on creation, so the titles
    // can be checked without a drain.
    last_titles = NavColumns<K>::from_items(pages).titles;
  });
  EXPECT_THAT(last_titles, ElementsAre("Watchlist", "AAPL", "MSFT", "AAPL", "Settings"));
  EXPECT_EQ(source_calls, 1);
  {
    // The read borrow ends with this block, before the flattenings below write to the map again.
    auto map = pages.dynamic_pages.borrow();
    EXPECT_EQ(map->size(), 2u) << "two rows with one id text leave one builder";
  }
  (void)build_boxed(NavPages<K>::resolve(pages, K(std::string("AAPL"))), h.root());
  EXPECT_THAT(built, ElementsAre("AAPL#2")) << "the later row's builder replaced the earlier";

  const std::pair<const char*, std::function<void()>> changes[] = {
      {"title", [&] { title.set("Quotes"); }},
      {"badge", [&] { badge.set("5"); }},
      {"section title", [&] { section.set("More"); }},
      {"group source", [&] { symbols.set({"IBM"}); }},
  };
  // Draining after each change keeps the runs apart, so a source that failed to subscribe is named
  // by its trace, and one that ran the effect twice would show as well.
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    const int before = runs;
    change();
    reactive::Runtime::drain();
    EXPECT_EQ(runs, before + 1);
  }
  EXPECT_THAT(last_titles, ElementsAre("Quotes", "IBM", "Settings"));
  // One call from the first run and one for each of the four changes. Even a change of title alone
  // flattens everything again.
  EXPECT_EQ(source_calls, 5) << "every flattening calls the source again";
  auto map = pages.dynamic_pages.borrow();
  EXPECT_TRUE(map->contains("MSFT")) << "a builder stays after its row is gone";
}

// An owned group's entries, nested groups included, flatten in order like a source's rows.
TEST(NavGroups, OwnedEntriesFlattenToAnyDepth) {
  TreeHarness h;
  using K = std::string;
  NavGroup<K> inner{std::vector<NavGroupEntry<K>>{{spec<K>("b", "B")}, {spec<K>("c", "C")}}};
  NavGroup<K> outer{
      std::vector<NavGroupEntry<K>>{{spec<K>("a", "A")}, {inner}, {spec<K>("d", "D")}}};
  NavPages<K> pages;
  pages.items = NavItems<K>({NavItem<K>::group(outer)});
  EXPECT_THAT(NavColumns<K>::from_items(pages).ids, ElementsAre("a", "b", "c", "d"));
}

// In the optional form an absent id reads as "" in every key.
TEST(NavFlattening, AnAbsentIdReadsAsTheEmptyText) {
  TreeHarness h;
  NavRowFields<RowKey> about;
  // The section has no key, so its header falls back to the row's id. That id is absent and reads
  // as "", which leaves the bare prefix "header:".
  about.title = "About";
  about.section = NavSection{std::nullopt, "Help"};
  NavPages<RowKey> pages;
  pages.items = NavItems<RowKey>({NavItem<RowKey>::row(about)});
  const auto entries = NavColumns<RowKey>::from_items(pages).display_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "header:");
  EXPECT_EQ(entries[1].key, "item:");
  EXPECT_EQ(entries[1].parent, "header:");
  // Two levels of optional are checked in turn: the outer one is set because this is a row, and
  // the inner one stays absent instead of turning into "".
  ASSERT_TRUE(entries[1].row_id.has_value()) << "a row entry, not a header";
  EXPECT_EQ(*entries[1].row_id, std::nullopt);
}

NavRow<RowKey> entry(std::string key, RowKey id) {
  NavRow<RowKey> r;
  r.key = std::move(key);
  r.row_id = std::move(id);
  r.title = "T";
  return r;
}

// Each case changes one thing in a copy of the base list and compares in both directions, so the
// result must not depend on which list comes first.
TEST(NavComparisons, DisplayListsEqualOnlyFieldForField) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<NavRow<RowKey>> base{entry("item:a", "a"), entry("item:b", "b")};
  struct Case {
    const char* name;
    std::function<void(std::vector<NavRow<RowKey>>&)> change;
    bool equal;
  };
  // Absent and empty are different values here. A badge of "" does not equal no badge, and a row
  // whose id is absent equals neither a header, which has no row id at all, nor a row with a real
  // id. Two lists with the same entries in another order are unequal too.
  const Case cases[] = {
      {"copy", [](auto&) {}, true},
      {"order", [](auto& v) { std::swap(v[0], v[1]); }, false},
      {"shorter", [](auto& v) { v.pop_back(); }, false},
      {"header vs row without id", [](auto& v) { v[0].row_id.reset(); }, false},
      {"row without id vs row id \"\"", [](auto& v) { v[0].row_id = RowKey(std::nullopt); }, false},
      {"badge", [](auto& v) { v[1].badge = ""; }, false},
      {"parent", [](auto& v) { v[1].parent = "header:x"; }, false},
      {"tint", [](auto& v) { v[1].icon_tint = core::Color{0, 0, 0, 0.5}; }, false},
      {"menu", [](auto& v) { v[1].menu.emplace_back(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NavRow<RowKey>> other = base;
    c.change(other);
    EXPECT_EQ(nav_rows_equal(base, other), c.equal);
    EXPECT_EQ(nav_rows_equal(other, base), c.equal);
  }
  std::vector<NavRow<RowKey>> with_nan = base;
  with_nan[0].trailing_tint = core::Color{nan, 0, 0, 1};
  // The list is compared with itself, so a shortcut that takes the same object as equal would fail
  // here.
  EXPECT_FALSE(nav_rows_equal(with_nan, with_nan)) << "a NaN component never equals itself";
  std::vector<NavRow<RowKey>> empty;
  EXPECT_TRUE(nav_rows_equal(empty, empty));
}

// A change counts just when it touches what the row itself draws: title, icon, badge, trailing
// icon and the two tints. Section titles and menus are left out, so changing them does not mark
// the row as changed.
TEST(NavComparisons, RowChangedLooksAtTheSixShownColumns) {
  TreeHarness h;
  NavColumns<std::string> base;
  NavRowFields<std::string> row = fields<std::string>("a", "A");
  row.icon = "i";
  row.badge = TextValue("1");
  // The id and title are passed as finished texts beside the fields, so the columns hold plain
  // strings that the cases can overwrite.
  base.push_item("a", "A", row);
  struct Case {
    const char* name;
    std::function<void(NavColumns<std::string>&)> change;
    bool changed;
  };
  const Case cases[] = {
      {"nothing", [](auto&) {}, false},
      {"title", [](auto& c) { c.titles[0] = "B"; }, true},
      {"icon", [](auto& c) { c.icons[0].reset(); }, true},
      {"icon tint", [](auto& c) { c.icon_tints[0] = core::Color{}; }, true},
      {"badge", [](auto& c) { c.badges[0] = "2"; }, true},
      {"trailing icon", [](auto& c) { c.trailing_icons[0] = "t"; }, true},
      {"trailing tint", [](auto& c) { c.trailing_tints[0] = core::Color{}; }, true},
      {"section title is not shown by the row", [](auto& c) { c.section_titles[0] = "S"; }, false},
      {"menu is not shown by the row", [](auto& c) { c.menus[0].emplace_back(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavColumns<std::string> now = base;
    c.change(now);
    EXPECT_EQ(NavColumns<std::string>::row_changed(base, now, 0), c.changed);
  }
}

TEST(NavLabel, PicksAlternativeTitleIdAndAlwaysDependsOnContentShown) {
  TreeHarness h;
  auto shown = Signal<bool>::create(false);
  struct Case {
    const char* name;
    bool content_shown;
    std::optional<TextValue> title;
    std::optional<TextValue> alt;
    const char* label;
  };
  // The alternative title wins only while content is shown; otherwise the title is used, and the
  // row id is the last resort. So an alternative with no title gives "Alt" when content is shown
  // and "row-id" when it is hidden.
  const Case cases[] = {
      {"hidden, both set", false, TextValue("Title"), TextValue("Alt"), "Title"},
      {"shown, both set", true, TextValue("Title"), TextValue("Alt"), "Alt"},
      {"shown, no alternative", true, TextValue("Title"), std::nullopt, "Title"},
      {"shown, alternative only", true, std::nullopt, TextValue("Alt"), "Alt"},
      {"hidden, alternative only", false, std::nullopt, TextValue("Alt"), "row-id"},
      {"nothing set", true, std::nullopt, std::nullopt, "row-id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.set(c.content_shown);
    EXPECT_EQ(nav_row_label({"row-id", c.title, c.alt, shown}), c.label);
  }
  int runs = 0;
  (void)reactive::Effect::create([&] {
    ++runs;
    (void)nav_row_label({"row-id", TextValue("Title"), std::nullopt, shown});
  });
  // The last case left the signal at true, so this is a real change. The label text stays "Title",
  // yet the effect must run a second time, because the signal is read even when it cannot alter
  // the result.
  shown.set(false);
  reactive::Runtime::drain();
  EXPECT_EQ(runs, 2) << "without an alternative title the label still reads content_shown";
}

// ---- look-up

template <class K>
struct PagesFixture {
  std::vector<std::string> built;
  NavPages<K> pages;
  PageBuilder maker(std::string name) {
    return [this, name] { return PiecePtr(std::make_unique<MarkPiece>(name, &built)); };
  }
};

// For one id the static pages are asked first, then the pages registered by groups, then the
// fallback. "both" is in the first two maps and must come from the static one.
TEST(NavLookup, ResolvePrefersStaticThenGroupThenFallbackThenEmpty) {
  TreeHarness h;
  PagesFixture<RowKey> f;
  std::vector<RowKey> fallback_ids;
  f.pages.pages.emplace("both", f.maker("static both"));
  // Stored under the empty text, this page also serves an absent id, because look-up goes by the
  // id's text.
  f.pages.pages.emplace("", f.maker("static about"));
  f.pages.dynamic_pages.borrow_mut()->emplace("both", f.maker("dynamic both"));
  f.pages.dynamic_pages.borrow_mut()->emplace("only", f.maker("dynamic only"));
  f.pages.fallback = [&](const RowKey& id) {
    fallback_ids.push_back(id);
    return PiecePtr(std::make_unique<MarkPiece>("fallback", &f.built));
  };
  for (const RowKey& id :
       {RowKey("both"), RowKey("only"), RowKey("missing"), RowKey(), RowKey("both")}) {
    (void)build_boxed(NavPages<RowKey>::resolve(f.pages, id), h.root());
  }
  EXPECT_THAT(f.built,
              ElementsAre("static both", "dynamic only", "fallback", "static about", "static both"))
      << "every resolve builds anew";
  EXPECT_THAT(fallback_ids, ElementsAre(RowKey("missing")));

  // With the static page for "" gone, the absent id finds nothing in either map and reaches the
  // fallback, which shows what form of the id is handed on.
  f.pages.pages.erase("");
  (void)build_boxed(NavPages<RowKey>::resolve(f.pages, RowKey()), h.root());
  EXPECT_THAT(fallback_ids, ElementsAre(RowKey("missing"), RowKey(std::nullopt)))
      << "the fallback gets the absent id itself, not \"\"";

  // With no pages and no fallback, resolving still gives a piece that can be built: a layout node
  // without children.
  NavPages<std::string> bare;
  NodeId page = build_boxed(NavPages<std::string>::resolve(bare, "nothing"), h.root());
  EXPECT_EQ(core::tree::kind_of(page), "lumo.layout");
  EXPECT_EQ(core::tree::child_count(page), 0u);
}

// A builder may flatten the items (which registers group pages) while its page is resolved.
TEST(NavLookup, ABuilderMayFlattenTheItemsItsPageIsResolvedFrom) {
  TreeHarness h;
  auto pages = std::make_shared<NavPages<std::string>>();
  std::vector<std::string> built;
  typename NavGroup<std::string>::Source source = [&built] {
    NavRowSpec<std::string> row = spec<std::string>("sym", "Sym");
    row.page = [&built] { return PiecePtr(std::make_unique<MarkPiece>("sym", &built)); };
    return std::vector<NavRowSpec<std::string>>{row};
  };
  pages->items = NavItems<std::string>({NavItem<std::string>::group({source})});
  // The builder is stored inside the pages it refers to, so a strong pointer would form a cycle
  // and keep them alive for good.
  std::weak_ptr<NavPages<std::string>> weak = pages;
  // Flattening from within this builder inserts into the very map the builder was found in.
  // Resolving must therefore not hold a borrow of that map while the builder runs, or the insert
  // would conflict with it.
  pages->dynamic_pages.borrow_mut()->emplace("reflow", [weak, &built] {
    (void)NavColumns<std::string>::from_items(*weak.lock());
    return PiecePtr(std::make_unique<MarkPiece>("reflow", &built));
  });
  (void)build_boxed(NavPages<std::string>::resolve(*pages, "reflow"), h.root());
  (void)build_boxed(NavPages<std::string>::resolve(*pages, "sym"), h.root());
  // "sym" is registered only by the flattening that "reflow" does, so its page can be found just
  // because "reflow" was resolved first.
  EXPECT_THAT(built, ElementsAre("reflow", "sym"));
}

TEST(NavLookup, EntriesAndMarkedKeys) {
  TreeHarness h;
  auto group_rows = Signal<std::vector<std::string>>::create({"AAPL"});
  typename NavGroup<RowKey>::Source source = [group_rows] {
    std::vector<NavRowSpec<RowKey>> rows;
    for (const std::string& s : group_rows.get()) {
      NavRowSpec<RowKey> row = spec<RowKey>(s, TextValue(s));
      // Marking is decided per row, so one source gives both a row that counts for `contains_key`
      // and one that does not.
      row.marked = s != "UNMARKED";
      rows.push_back(std::move(row));
    }
    return rows;
  };
  auto title = Signal<std::string>::create("Watchlist");
  NavRowFields<RowKey> watchlist = fields<RowKey>("watchlist", live(title));
  watchlist.marked = true;
  NavRowFields<RowKey> about;  // no id, not marked
  about.title = "About";
  PagesFixture<RowKey> f;
  f.pages.items = NavItems<RowKey>({NavItem<RowKey>::row(watchlist), NavItem<RowKey>::row(about),
                                    NavItem<RowKey>::group({source})});
  struct Case {
    const char* key;
    std::optional<std::string> entry_title;
    bool contained;
  };
  const Case cases[] = {
      {"watchlist", "Watchlist", true},
      {"", "About", false},          // found as an entry, but not marked
      {"AAPL", std::nullopt, true},  // group rows are not entries, but count when marked
      {"UNMARKED", std::nullopt, false},
      {"Watchlist", std::nullopt, false},  // bytes compare, letter case included
  };
  // Nothing flattens the items after this write. The cases still see "UNMARKED" or its absence of
  // a mark, because the look-up calls the group's source itself.
  group_rows.set({"AAPL", "UNMARKED"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::optional<TextValue> found = NavItems<RowKey>::find_entry(f.pages, c.key);
    EXPECT_EQ(found ? std::optional(found->get_untracked()) : std::nullopt, c.entry_title);
    EXPECT_EQ(NavItems<RowKey>::contains_key(f.pages, c.key), c.contained);
  }
  std::optional<TextValue> shared = NavItems<RowKey>::find_entry(f.pages, "watchlist");
  ASSERT_TRUE(shared && shared->function());
  // The entry's title comes back as the same function, not as a text evaluated once, so a caller
  // can go on reading it live.
  EXPECT_TRUE(shared->function()->same_function(*watchlist.title.function()));

  int runs = 0;
  (void)reactive::Effect::create([&] {
    ++runs;
    (void)NavItems<RowKey>::contains_key(f.pages, "AAPL");
  });
  // The new rows no longer contain "AAPL", so the answer would differ now; the effect still must
  // not run again.
  group_rows.set({"MSFT"});
  reactive::Runtime::drain();
  EXPECT_EQ(runs, 1) << "the group is read without subscribing";
}

// The result nests two optionals in the RowKey form: the outer one says whether an id was found,
// the inner one whether that id is absent. Ids are matched by their text, but the stored id is
// returned.
TEST(NavLookup, FindIdReturnsTheFirstStoredId) {
  core::BorrowCell<std::vector<RowKey>> optional_ids(
      std::vector<RowKey>{RowKey("a"), RowKey(), RowKey(""), RowKey("a")});
  EXPECT_EQ(NavItems<RowKey>::find_id(optional_ids, "a"), std::optional(RowKey("a")));
  const std::optional<RowKey> empty = NavItems<RowKey>::find_id(optional_ids, "");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, std::nullopt) << "the first id reading as \"\" is the absent one";
  EXPECT_EQ(NavItems<RowKey>::find_id(optional_ids, "b"), std::nullopt);

  core::BorrowCell<std::vector<std::string>> ids(std::vector<std::string>{"x", "", "y"});
  EXPECT_EQ(NavItems<std::string>::find_id(ids, ""), std::optional<std::string>(""));
  core::BorrowCell<std::vector<std::string>> no_empty(std::vector<std::string>{"x"});
  EXPECT_EQ(NavItems<std::string>::find_id(no_empty, ""), std::nullopt);
  // The guard lives to the end of the test, so the look-up's own read borrow meets an open write
  // borrow and panics instead of reading.
  auto held = ids.borrow_mut();
  EXPECT_THROW((void)NavItems<std::string>::find_id(ids, "x"), lumo::Panic)
      << "a write borrow held elsewhere is a programming error";
}

// `key` is what the partitions match on; `value` tells entries with equal keys apart, so a lost,
// doubled or reordered entry shows up.
struct Entry {
  std::string key;
  int value = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

TEST(NavLookup, PartitionsKeepOrderAndPlaceEveryEntryOnce) {
  const std::vector<Entry> stack{{"a", 1}, {"b", 2}, {"a", 3}, {"sel", 4}, {"c", 5}};
  using Split = std::pair<std::vector<Entry>, std::vector<Entry>>;
  struct Case {
    const char* name;
    Split got;
    Split expected;
  };
  // The first half takes the matches and the second the rest, both in stack order and not in the
  // order of the keys: asking for "c", "a" gives a1, a3, c5. The extra key "sel" joins the matches
  // only when the flag allows it. An absent key matches nothing.
  const Case cases[] = {
      {"by key",
       partition_by_key(stack, std::optional<std::string_view>("a")),
       {{{"a", 1}, {"a", 3}}, {{"b", 2}, {"sel", 4}, {"c", 5}}}},
      {"by absent key", partition_by_key(stack, std::nullopt), {{}, stack}},
      {"by keys, extra allowed",
       partition_by_keys(stack, {"c", "a"}, true, "sel"),
       {{{"a", 1}, {"a", 3}, {"sel", 4}, {"c", 5}}, {{"b", 2}}}},
      {"by keys, extra not allowed",
       partition_by_keys(stack, {"c", "a"}, false, "sel"),
       {{{"a", 1}, {"a", 3}, {"c", 5}}, {{"b", 2}, {"sel", 4}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
}

// The record belongs to the thread, so repeated calls give the same object, and what this test
// writes stays for later tests on the thread unless it is undone.
TEST(NavStateRecord, OnePerThreadWithItsInitialValues) {
  NavState& state = NavState::init_thread_local();
  EXPECT_EQ(&state, &NavState::init_thread_local());
  state.next_activation = 9;
  state.add_hold(4);
  state.add_hold(4);
  state.release_hold(4);
  state.release_hold(4);
  // Two holds were added, so this third release finds the count at 0 already. The release for 5
  // goes further: that id was never held.
  state.release_hold(4);
  state.release_hold(5);
  EXPECT_EQ(state.hold_count(4), 0u) << "a release never goes below 0";
  state.add_hold(4);
  EXPECT_EQ(state.hold_count(4), 1u);
  state.scopes.borrow_mut()->push_back(NavBarrier{});

  // These start at values other than the expected ones, so the checks cannot pass unless the
  // thread has really written them.
  std::uint64_t other_activation = 0;
  std::size_t other_scopes = 1;
  std::uint64_t other_holds = 1;
  // The new thread must see the initial values, not the 9, the barrier or the hold left in this
  // thread's record. Joining at once makes its results ready to read and keeps the captured locals
  // alive while it runs.
  std::thread([&] {
    NavState& mine = NavState::init_thread_local();
    other_activation = mine.next_activation;
    other_scopes = mine.scopes.borrow()->size();
    other_holds = mine.hold_count(4);
  }).join();
  EXPECT_EQ(other_activation, 1u);
  EXPECT_EQ(other_scopes, 0u);
  EXPECT_EQ(other_holds, 0u);
  // Puts the shared record back: no scopes, the one remaining hold on 4 released, and the
  // activation counter at 1, the value a fresh thread sees.
  state.scopes.borrow_mut()->clear();
  state.release_hold(4);
  state.next_activation = 1;
}

}  // namespace
}  // namespace lumo::pieces
