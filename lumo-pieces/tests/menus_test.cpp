// Menu resolution, the application menu, context-menu decorators and the menu presenter.

#include "lumo/pieces/menus.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumo/core/app/appearance.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/edit_commands.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/testing/recording_shell.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::pieces {
namespace {

namespace menu = core::menu;
using core::testing::TreeHarness;
using reactive::Runtime;
using reactive::Signal;
using ::testing::ElementsAre;

// Shift is off unless asked for: primary("c") expects the plain chord, while primary("z", true) is
// the shifted one used for redo.
Shortcut primary(std::string key, bool shift = false) {
  return Shortcut{.key = std::move(key), .primary = true, .shift = shift};
}

// Each case resolves one entry through context_menu_model and compares the resulting item field by
// field, so a new standard action is covered by adding a row to the table.
TEST(MenuModel, StandardActionsResolveAsTheirTableSays) {
  TreeHarness h;
  l10n::set_locale_tag("en");  // the default labels are read in it
  // Clears the menu state before anything is registered. The new window case expects command 0 and
  // a disabled item, which holds only while no framework command is set for it.
  menu::reset_menu_state();
  const menu::CommandId prefs = menu::register_command([] {});
  // Preferences is the one framework action given a command here, so its case and the new window
  // case show both outcomes: enabled with the command's id, or disabled with 0.
  menu::set_framework_command(menu::FrameworkCommand::Preferences, prefs);
  struct Case {
    const char* name;
    MenuEntry entry;
    std::string label;
    menu::CommandId command;  // ~0: the handler's own command
    std::optional<Shortcut> shortcut;
    bool enabled;
  };
  // A marker the table can hold because the id made for an on_select handler is not known until
  // the entry is resolved. 0 would not do, as it already stands for an item with no command.
  const menu::CommandId own = ~menu::CommandId{0};
  std::vector<Case> cases;
  cases.push_back({"copy", MenuEntry::standard(StandardAction::Copy), "Copy",
                   menu::edit_command(StandardAction::Copy), primary("c"), true});
  cases.push_back({"copy with its own shortcut",
                   MenuEntry::standard(StandardAction::Copy).with_shortcut(primary("k")), "Copy",
                   menu::edit_command(StandardAction::Copy), primary("k"), true});
  cases.push_back({"redo", MenuEntry::standard(StandardAction::Redo), "Redo",
                   menu::edit_command(StandardAction::Redo), primary("z", true), true});
  // Pairs a standard action with on_select: the label still comes from the action, but the
  // built-in command and the default shortcut do not.
  cases.push_back({"a handler wins and gets no default shortcut",
                   MenuEntry::standard(StandardAction::Cut).on_select([] {}), "Cut", own,
                   std::nullopt, true});
  cases.push_back({"new window without its command", MenuEntry::standard(StandardAction::NewWindow),
                   "New Window", 0, primary("n"), false});
  cases.push_back({"preferences", MenuEntry::standard(StandardAction::Preferences), "Preferences",
                   prefs, primary(","), true});
  // An entry with neither a handler nor a standard action keeps command 0 and still resolves as
  // enabled, unlike new window, which has command 0 and is disabled.
  cases.push_back(
      {"own label", MenuEntry::item("Duplicate").id("dup"), "Duplicate", 0, std::nullopt, true});
  cases.push_back({"quit has no command", MenuEntry::standard(StandardAction::Quit), "Quit", 0,
                   std::nullopt, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MenuItem> items = context_menu_model({c.entry}, plain_registrar());
    ASSERT_EQ(items.size(), 1u);
    const MenuItem& item = items[0];
    EXPECT_EQ(item.kind, MenuItem::Kind::Item);
    EXPECT_EQ(item.label, c.label);
    // The exact id cannot be compared, so this checks that the command is registered and is not
    // the built-in Cut, which would mean the handler had been passed over.
    if (c.command == own) {
      EXPECT_TRUE(menu::has_command(item.command));
      EXPECT_NE(item.command, menu::edit_command(StandardAction::Cut));
    } else {
      EXPECT_EQ(item.command, c.command);
    }
    EXPECT_EQ(item.shortcut, c.shortcut);
    EXPECT_EQ(item.enabled, c.enabled);
    EXPECT_EQ(item.role, c.entry.standard_action);
  }
}

// The standard edit items carry the built-in commands, which end at the application's handlers.
TEST(MenuModel, StandardEditItemsReachTheApplicationsHandlers) {
  TreeHarness h;
  menu::reset_menu_state();
  std::vector<std::string> calls;
  // The handlers write into the local calls by reference, so they must not stay installed after
  // this test ends.
  core::set_edit_handler(
      std::make_shared<const std::function<void(core::EditKind)>>([&calls](core::EditKind kind) {
        calls.push_back(kind == core::EditKind::Paste       ? "paste"
                        : kind == core::EditKind::SelectAll ? "select all"
                                                            : "other edit");
      }));
  core::set_undo_handler(
      std::make_shared<const std::function<void(core::UndoKind)>>([&calls](core::UndoKind kind) {
        calls.push_back(kind == core::UndoKind::Undo ? "undo" : "redo");
      }));
  const std::vector<MenuItem> items = context_menu_model(
      {MenuEntry::standard(StandardAction::Paste), MenuEntry::standard(StandardAction::Redo),
       MenuEntry::standard(StandardAction::SelectAll), MenuEntry::standard(StandardAction::Undo)},
      plain_registrar());
  // Dispatches in model order. The entries alternate between the edit handler and the undo
  // handler, so one list shows both that each command reaches the right handler and that it
  // carries the right kind.
  for (const MenuItem& item : items) menu::dispatch_command(item.command);
  EXPECT_THAT(calls, ElementsAre("paste", "redo", "select all", "undo"));
  // Uninstalls both handlers while calls still exists; a handler left behind would write to a
  // destroyed vector at the next edit command.
  core::set_edit_handler(nullptr);
  core::set_undo_handler(nullptr);
}

TEST(MenuModel, SubmenusSeparatorsAndCheckStates) {
  TreeHarness h;
  auto on = Signal<bool>::create(true);
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::submenu(
      "View", {MenuEntry::item("Grid").checked_when([on] { return on.get(); }).id("grid"),
               MenuEntry::item("Off").checked_when([] { return false; }),
               MenuEntry::item("Plain").enabled_when([] { return false; })}));
  // Both fields are set straight on the submenu entry to see what resolving keeps: standard_menu
  // comes through, but the submenu's element id does not, whereas the id "grid" on a child item
  // does.
  entries.back().standard_menu = StandardMenu::View;
  entries.back().element_id = "dropped";
  entries.push_back(MenuEntry::separator_entry());
  std::vector<MenuItem> items = context_menu_model(entries, plain_registrar());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, MenuItem::Kind::Submenu);
  EXPECT_EQ(items[0].label, "View");
  EXPECT_EQ(items[0].standard_menu, StandardMenu::View);
  EXPECT_EQ(items[0].element_id, std::nullopt);
  ASSERT_EQ(items[0].children.size(), 3u);
  // The check field has three values: 1 for a condition that reads true, 0 for one that reads
  // false, and 2 for an item without checked_when.
  EXPECT_EQ(items[0].children[0].check, 1);
  EXPECT_EQ(items[0].children[0].element_id, "grid");
  EXPECT_EQ(items[0].children[1].check, 0);
  EXPECT_EQ(items[0].children[2].check, 2);
  EXPECT_FALSE(items[0].children[2].enabled);
  EXPECT_EQ(items[1].kind, MenuItem::Kind::Separator);
}

TEST(MenuModel, AnActionWithADeadOwnerReadsEmptyDisabledAndDoesNothing) {
  TreeHarness h;
  int runs = 0;
  const reactive::OwnerKey scope = reactive::Owner::create();
  // Creating the action under scope ties its state to that owner, so disposing the scope ends the
  // action while the action and entry variables here still refer to it.
  Action action = reactive::with_owner(
      scope, [&] { return Action::make("act", "Refresh", [&runs] { ++runs; }); });
  MenuEntry entry = MenuEntry::from_action(action);
  EXPECT_EQ(context_menu_model({entry}, plain_registrar())[0].label, "Refresh");
  // The owner is still alive, so this runs the handler and brings runs to 1, the only run the test
  // allows.
  EXPECT_TRUE(action.activate());
  reactive::Owner::dispose(scope);
  // Resolves the same entry again after the disposal. The label can no longer be read and falls
  // back to empty, and the item is disabled.
  const MenuItem dead = context_menu_model({entry}, plain_registrar())[0];
  EXPECT_EQ(dead.label, "");
  EXPECT_FALSE(dead.enabled);
  EXPECT_FALSE(action.activate());
  // A toolkit may still hold the command of a menu it showed earlier, so dispatching it must be
  // harmless. runs stays at 1 from the activation made before the disposal.
  menu::dispatch_command(dead.command);
  EXPECT_EQ(runs, 1);
}

TEST(MenuRows, CheckStatesPrefixTheLabel) {
  // An unchecked item gets two en spaces where a checked one gets a check mark and an en space, so
  // their labels start after the same number of characters. State 2 has no check and gets no
  // prefix.
  EXPECT_EQ(menu_row_text("Open", 0), "\u2002\u2002Open");
  EXPECT_EQ(menu_row_text("Open", 1), "\u2713\u2002Open");
  EXPECT_EQ(menu_row_text("Open", 2), "Open");
}

// A fixed context menu on a label, with the rows (item, submenu(item, item), separator, item).
struct PresenterWorld {
  TreeHarness h;
  std::vector<std::string> ran;
  NodeId node;

  // The handlers capture this, so a PresenterWorld must stay where it was built and not be copied
  // or moved. The selectable items become rows 0 to 3: One, Two, Three, Four; the submenu's title
  // and the separator take no number.
  PresenterWorld() {
    std::vector<MenuEntry> entries;
    entries.push_back(MenuEntry::item("One").on_select([this] { ran.push_back("one"); }));
    entries.push_back(MenuEntry::submenu(
        "More", {MenuEntry::item("Two").on_select([this] { ran.push_back("two"); }),
                 MenuEntry::item("Three").enabled_when([] { return false; }).on_select([this] {
                   ran.push_back("three");
                 })}));
    entries.push_back(MenuEntry::separator_entry());
    entries.push_back(MenuEntry::item("Four"));  // no command
    node = piece(Label::plain("target")).context_menu(std::move(entries)).build(h.root());
  }
  void open(double x = 10, double y = 10) {
    // The drain runs the pending reactive work, so callers can look up rows as soon as open
    // returns.
    core::dispatch_event(node.bits(), core::ev::ContextMenuRequested{1, 2, x, y});
    Runtime::drain();
  }
  // Finds a row by the element id the presenter gives it. The result is empty while the menu is
  // closed or when n is past the last row, so dereference it only after open.
  std::optional<NodeId> row(std::uint64_t n) {
    return core::tree::find_by_element_id("lumo_menu_item:" + std::to_string(n));
  }
};

TEST(MenuPresenter, TheAnchorHoldsThePieceFirstAndNothingElseUntilAMenuOpens) {
  PresenterWorld w;
  // build returns the piece itself, not the anchor that context_menu wraps around it, so the
  // anchor is reached through the parent.
  const NodeId anchor = *core::tree::parent_of(w.node);
  EXPECT_EQ(core::tree::kind_of(anchor), "lumo.layout");
  EXPECT_EQ(core::tree::first_child(anchor), w.node);
  EXPECT_EQ(w.h.log().count("attach_context_menu"), 1u);
  // Counted before opening and compared afterwards, so the test does not depend on how many
  // children the anchor has.
  const std::size_t children = core::tree::child_count(anchor);
  EXPECT_FALSE(w.row(0));
  w.open();
  EXPECT_EQ(core::tree::child_count(anchor), children) << "the popup lives in the slot";
  for (std::uint64_t n : {0u, 1u, 2u, 3u}) EXPECT_TRUE(w.row(n)) << n;
  EXPECT_FALSE(w.row(4));
}

TEST(MenuPresenter, RowsAreNumberedAcrossSubmenusAndShowTheirTexts) {
  PresenterWorld w;
  w.open();
  auto text_under = [](NodeId row) {
    std::vector<NodeId> stack{row};
    while (!stack.empty()) {
      NodeId n = stack.back();
      stack.pop_back();
      if (core::tree::kind_of(n) == "lumo.label") return core::tree::node_value(n)->text;
      // The step expression clears c, so at most one child is pushed per node and the search goes
      // down the chain of first children until it meets a label.
      for (auto c = core::tree::first_child(n); c; c = std::nullopt) stack.push_back(*c);
    }
    return std::string();
  };
  EXPECT_EQ(text_under(*w.row(0)), "One");
  EXPECT_EQ(text_under(*w.row(1)), "Two");
  EXPECT_EQ(text_under(*w.row(2)), "Three");
  EXPECT_EQ(text_under(*w.row(3)), "Four");
}

TEST(MenuPresenter, EnabledRowsCloseThenDispatchDisabledRowsTakeNoTaps) {
  PresenterWorld w;
  w.open();
  // Row 2 is "Three", whose handler would record "three" if the tap got through, so an empty ran
  // proves the tap was ignored. Neither this tap nor the next closes the menu.
  core::dispatch_event(w.row(2)->bits(), core::ev::TappedAt{1, 1});  // disabled
  core::dispatch_event(w.row(3)->bits(), core::ev::TappedAt{1, 1});  // no command
  Runtime::drain();
  EXPECT_TRUE(w.ran.empty());
  EXPECT_TRUE(w.row(0)) << "still shown";
  // Kept before the tap, because row(0) finds nothing once the menu has closed, while contains can
  // still be asked about the old id.
  const NodeId shown_row = *w.row(0);
  core::dispatch_event(w.row(1)->bits(), core::ev::TappedAt{1, 1});
  Runtime::drain();
  EXPECT_THAT(w.ran, ElementsAre("two"));
  EXPECT_FALSE(core::tree::contains(shown_row)) << "closed";
}

// The nodes under a widget, depth first.
void collect_nodes(const core::testing::FakeWidget& w, std::vector<NodeId>& out) {
  // A widget with node 0 belongs to no tree node and is skipped, but its children are still
  // visited. Results are appended, so pass an empty vector for a fresh list.
  if (w.node != 0) out.push_back(NodeId::from_bits(w.node));
  for (const auto& child : w.children) collect_nodes(*child, out);
}

// The popup's panel is coloured by the appearance, read each time the popup is built and followed
// while it is shown; a closed menu opens again with new rows that take taps.
TEST(MenuPresenter, OpensAgainWithNewRowsAndThePanelFollowsTheAppearance) {
  lumo::testing::isolated([] {
    PresenterWorld w;
    // The test and the recording shell share this log, so setting dark here changes what the shell
    // reports at the next refresh_dark.
    auto shell = std::make_shared<core::testing::ShellLog>();
    w.h.tree().set_shell(std::make_unique<core::testing::RecordingShell>(shell, w.h.log()));
    const core::Color light{0.97, 0.97, 0.97, 1};
    const core::Color dark{0.22, 0.22, 0.24, 1};
    auto panel_colour = [&]() -> std::optional<core::Color> {
      std::vector<NodeId> nodes;
      collect_nodes(*w.h.root_widget(), nodes);
      // The one opaque background: rows and the backdrop are transparent.
      for (NodeId n : nodes) {
        const core::testing::FakeWidget* widget = w.h.widget(n);
        std::optional<core::Color> colour;
        // The background may sit in a background update or in container props, so both are tried.
        // Only a colour with alpha 1 counts, and no match gives nullopt.
        if (const auto* update = widget->props_as<core::BackgroundProps>()) {
          colour = update->background;
        } else if (const auto* props = widget->props_as<core::ContainerProps>()) {
          colour = props->background;
        }
        if (colour && colour->a == 1) return colour;
      }
      return std::nullopt;
    };
    // The first opening starts light and turns dark; the second starts dark and turns light. This
    // covers both the colour read when the popup is built and the change followed while it is
    // shown.
    for (int opening = 0; opening < 2; ++opening) {
      SCOPED_TRACE(opening);
      w.open();
      ASSERT_TRUE(w.row(0));
      const NodeId first = *w.row(0);
      EXPECT_EQ(panel_colour(), opening == 0 ? light : dark);
      shell->dark = opening == 0;
      core::appearance::refresh_dark();
      Runtime::drain();
      EXPECT_EQ(panel_colour(), opening == 0 ? dark : light);
      // Leaves the appearance dark before closing, so the second opening must read the new colour
      // instead of reusing the light one. In the first pass it is dark already.
      shell->dark = true;
      core::appearance::refresh_dark();
      Runtime::drain();
      // Taps the row of this opening. Both passes record "one", which shows that the rows built
      // for the second opening are wired up too.
      core::dispatch_event(first.bits(), core::ev::TappedAt{1, 1});
      Runtime::drain();
      EXPECT_FALSE(core::tree::contains(first)) << "closed";
      EXPECT_FALSE(w.row(0));
    }
    EXPECT_THAT(w.ran, ElementsAre("one", "one"));
  });
}

TEST(MenuPresenter, ABackdropTapDismissesWithoutDispatching) {
  PresenterWorld w;
  w.open();
  std::vector<NodeId> nodes;
  collect_nodes(*w.h.root_widget(), nodes);
  std::vector<NodeId> backdrops;
  for (NodeId n : nodes) {
    // The backdrop is recognised by elimination: it handles events, but it is not the target piece
    // and, unlike the rows, has no element id. The count of one checked below guards this against
    // a new node that also fits.
    if (n != w.node && !core::tree::event_handlers(n).empty() && !core::tree::element_id_of(n)) {
      backdrops.push_back(n);
    }
  }
  ASSERT_EQ(backdrops.size(), 1u);
  const NodeId shown_row = *w.row(0);
  // The event is sent straight to the backdrop node, so the coordinates do not choose the target.
  core::dispatch_event(backdrops[0].bits(), core::ev::TappedAt{500, 400});
  Runtime::drain();
  EXPECT_FALSE(core::tree::contains(shown_row));
  EXPECT_TRUE(w.ran.empty());
}

TEST(MenuPresenter, AnEmptyMenuShowsAndBuildsNothing) {
  TreeHarness h;
  NodeId node = piece(Label::plain("x"))
                    .context_menu_fn([](double, double) { return std::vector<MenuEntry>{}; })
                    .build(h.root());
  const NodeId anchor = *core::tree::parent_of(node);
  const std::size_t children = core::tree::child_count(anchor);
  // Cleared after the build, so the create_widget count covers only what the request itself
  // creates.
  h.log().clear();
  core::dispatch_event(node.bits(), core::ev::ContextMenuRequested{1, 2, 3, 4});
  Runtime::drain();
  EXPECT_EQ(core::tree::child_count(anchor), children);
  EXPECT_EQ(h.log().count("create_widget"), 0u);
}

TEST(ContextMenuFn, EachOpeningDisposesWhatThePreviousOneMade) {
  TreeHarness h;
  std::vector<reactive::OwnerKey> owners;
  std::vector<std::pair<double, double>> points;
  NodeId node = piece(Label::plain("x"))
                    .context_menu_fn([&](double x, double y) {
                      // Records the owner that is current while the entries are produced. State
                      // made here, such as count, belongs to that owner and lasts until it is
                      // disposed.
                      owners.push_back(Runtime::current_owner());
                      points.emplace_back(x, y);
                      auto count = Signal<int>::create(0);  // state of this opening
                      return std::vector<MenuEntry>{
                          MenuEntry::item("Go").on_select([count] { count.set(1); })};
                    })
                    .build(h.root());
  EXPECT_TRUE(owners.empty()) << "entries are produced when the menu opens";
  // There is no drain before the next check: the entries are produced during the dispatch. The
  // first pair, 5 and 6, is the point the function receives.
  core::dispatch_event(node.bits(), core::ev::ContextMenuRequested{5, 6, 7, 8});
  ASSERT_EQ(owners.size(), 1u);
  EXPECT_TRUE(reactive::Owner::is_alive(owners[0]));
  std::optional<core::MenuProducer> producer = core::tree::context_menu_of(node);
  ASSERT_TRUE(producer);
  // Calling the stored producer runs the same function a second time. That counts as a new
  // opening, so owners[0] is disposed and owners[1] takes its place.
  EXPECT_EQ((**producer)().size(), 1u);
  ASSERT_EQ(owners.size(), 2u);
  EXPECT_FALSE(reactive::Owner::is_alive(owners[0]));
  EXPECT_TRUE(reactive::Owner::is_alive(owners[1]));
  EXPECT_EQ(points[0], (std::pair<double, double>{5, 6}));
  // With no further opening to replace it, the second owner is released by disposing the scope the
  // piece was built in.
  reactive::Owner::dispose(h.scope());
  EXPECT_FALSE(reactive::Owner::is_alive(owners[1])) << "the last one goes with the build's owner";
}

TEST(AppMenu, AppliesOnlyChangedModelsAndFollowsTheLocale) {
  TreeHarness h;
  l10n::set_locale_tag("en");
  std::vector<std::vector<MenuItem>> applied;
  std::vector<MenuEntry> entries{MenuEntry::standard(StandardAction::Copy),
                                 MenuEntry::item("Plain")};
  // The first model is applied during the call itself, so applied has one entry before any drain.
  set_app_menu(entries, [&](std::vector<MenuItem> items) { applied.push_back(std::move(items)); });
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0][0].label, "Copy");
  // The change of locale resolves the menu again, but the labels come out the same, so the apply
  // function is not called.
  l10n::set_locale_tag("en-GB");
  Runtime::drain();
  EXPECT_EQ(applied.size(), 1u) << "an equal model is not applied again";
  l10n::set_locale_tag("fr");
  Runtime::drain();
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[1][0].label, "Copier");
  // Installing again replaces the first effect.
  std::vector<std::vector<MenuItem>> second;
  // Installed while the locale is still "fr", so second receives a French model at once and an
  // English one after the switch, two in all. applied stays at 2 because its effect is gone.
  set_app_menu(entries, [&](std::vector<MenuItem> items) { second.push_back(std::move(items)); });
  l10n::set_locale_tag("en");
  Runtime::drain();
  EXPECT_EQ(applied.size(), 2u);
  EXPECT_EQ(second.size(), 2u);
  // The application menu lives with the thread: leave one behind that refers to nothing of this
  // test, since later tests change the locale.
  set_app_menu(std::vector<MenuEntry>{}, [](std::vector<MenuItem>) {});
}

}  // namespace
}  // namespace lumo::pieces
