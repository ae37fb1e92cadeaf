// Drawing and menu comparisons that decide whether a binding applies again.
#include "lumo/pieces/value_equality.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lumo::pieces {
namespace {

using core::Color;
using core::DrawCommand;
using core::DrawList;
using core::MenuItem;
using core::Shape;

// Tests the two comparisons through tables of pairs. Small builders make draw lists and menu
// entries from fixed values with one part left open, so a pair can differ in a single field and a
// failure points at it. Each pair is compared in both orders, since the result must not depend on
// which value is the old one.
DrawList ring(double sweep, Color color) {
  DrawList list;
  list.stroke(Shape::Arc{.start = -90, .sweep = sweep, .x = 1, .y = 1, .width = 18, .height = 18},
              color, 2.0);
  return list;
}

// Only the family varies. An absent family is a value of its own and differs from a named one.
DrawList text(std::optional<std::string> family) {
  DrawList list;
  core::DrawTextStyle style;
  style.family = std::move(family);
  list.text("42.10", style, 0, 0);
  return list;
}

// The stroke stays optional in the command, so a default StrokeStyle and no stroke at all count as
// different drawings.
DrawList instances(std::optional<core::StrokeStyle> stroke) {
  DrawList list;
  list.push(DrawCommand::Instances{.shape = Shape::Rect{0, 0, 2, 2},
                                   .offsets = {{1, 1}, {3, 3}},
                                   .stroke = std::move(stroke),
                                   .paint = Color{0, 0, 0, 1}});
  return list;
}

TEST(DrawListsEqual, ComparesKindByKindAndFieldByField) {
  // NaN is unequal to itself under ==, so a plain comparison would find an unchanged drawing
  // different every time. NaN on both sides has to count as equal, NaN against 0 as a change.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    DrawList a;
    DrawList b;
    bool equal;
  };
  // 0.0 and -0.0 are equal under == but differ in their bytes; the second case checks this in the
  // sweep and in a colour channel.
  const std::vector<Case> cases = {
      {"same ring", ring(90, {0, 0, 1, 1}), ring(90, {0, 0, 1, 1}), true},
      {"zero and negative zero", ring(0, {0, 0, 1, 1}), ring(-0.0, {-0.0, 0, 1, 1}), true},
      {"another sweep", ring(90, {0, 0, 1, 1}), ring(91, {0, 0, 1, 1}), false},
      {"another colour", ring(90, {0, 0, 1, 1}), ring(90, {0, 0, 1, 0.5}), false},
      {"not a number in both", ring(nan, {0, 0, 1, 1}), ring(nan, {0, 0, 1, 1}), true},
      {"not a number in one", ring(nan, {0, 0, 1, 1}), ring(0, {0, 0, 1, 1}), false},
      {"font family absent and present", text(std::nullopt), text("Cantarell"), false},
      {"same font family", text("Cantarell"), text("Cantarell"), true},
      {"instances with and without a stroke", instances(core::StrokeStyle{}),
       instances(std::nullopt), false},
      {"instances without a stroke", instances(std::nullopt), instances(std::nullopt), true},
      {"different kinds", ring(90, {0, 0, 1, 1}), text(std::nullopt), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One count serves both lists below, so it has to fit each of them.
    ASSERT_EQ(c.a.size(), c.b.size());
    EXPECT_EQ(draw_lists_equal(c.a.commands, c.b.commands, c.a.size()), c.equal);
    EXPECT_EQ(draw_lists_equal(c.b.commands, c.a.commands, c.a.size()), c.equal);
  }
  // The count decides how much is compared, not the lengths: with 0, an empty list equals one that
  // holds a ring.
  EXPECT_TRUE(draw_lists_equal({}, ring(1, {}).commands, 0)) << "nothing to compare";
}

// Command 7 is the shared baseline, so two entries with the same label are equal until a case
// changes one.
MenuItem entry(std::string label) {
  return MenuItem{.label = std::move(label), .command = 7};
}

TEST(MenuItemsEqual, ComparesEntriesFieldByFieldAndSubmenusRecursively) {
  MenuItem separator{.kind = MenuItem::Kind::Separator};
  // A separator's label and command must not make it differ from a bare one.
  MenuItem stray_separator{.kind = MenuItem::Kind::Separator, .label = "ignored", .command = 3};
  MenuItem submenu{.kind = MenuItem::Kind::Submenu, .label = "Sort", .children = {entry("Name")}};
  // Takes the item by value, so the change is made to a copy and submenu stays intact for the
  // other cases.
  auto with = [](MenuItem item, auto change) {
    change(item);
    return item;
  };
  struct Case {
    const char* name;
    MenuItem a;
    MenuItem b;
    bool equal;
  };
  // The icon case holds two different types, so the type held counts as well as the value. A
  // nested change, such as command 7 becoming 9 inside "Sort", must show in the result for the
  // outer item.
  const std::vector<Case> cases = {
      {"two separators", separator, stray_separator, true},
      {"separator and entry", separator, entry(""), false},
      {"same entry", entry("Open"), entry("Open"), true},
      {"label", entry("Open"), entry("Close"), false},
      {"command", entry("Open"), with(entry("Open"), [](MenuItem& m) { m.command = 8; }), false},
      {"enabled", entry("Open"), with(entry("Open"), [](MenuItem& m) { m.enabled = false; }),
       false},
      {"action id", entry("Open"),
       with(entry("Open"), [](MenuItem& m) { m.action_id = "app.open"; }), false},
      {"shortcut key",
       with(entry("Open"), [](MenuItem& m) { m.shortcut = core::MenuShortcut{"o"}; }),
       with(entry("Open"), [](MenuItem& m) { m.shortcut = core::MenuShortcut{"p"}; }), false},
      {"shortcut modifier",
       with(entry("Open"), [](MenuItem& m) { m.shortcut = core::MenuShortcut{"o"}; }),
       with(entry("Open"),
            [](MenuItem& m) { m.shortcut = core::MenuShortcut{.key = "o", .primary = true}; }),
       false},
      {"checked and unchecked", with(entry("Grid"), [](MenuItem& m) { m.check = 1; }),
       with(entry("Grid"), [](MenuItem& m) { m.check = 0; }), false},
      {"built-in icon and named icon",
       with(entry("Open"), [](MenuItem& m) { m.icon = std::uint32_t{4}; }),
       with(entry("Open"), [](MenuItem& m) { m.icon = std::string("document-open"); }), false},
      {"same submenu", submenu, submenu, true},
      {"submenu with another standard menu", submenu,
       with(submenu, [](MenuItem& m) { m.standard_menu = core::StandardMenu::View; }), false},
      {"submenu with another nested entry", submenu,
       with(submenu, [](MenuItem& m) { m.children[0].command = 9; }), false},
      {"submenus whose nested separators differ only in stray data",
       with(submenu, [&](MenuItem& m) { m.children.push_back(separator); }),
       with(submenu, [&](MenuItem& m) { m.children.push_back(stray_separator); }), true},
      {"submenu with one more entry", submenu,
       with(submenu, [](MenuItem& m) { m.children.push_back(entry("Price")); }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Trying both orders matters for the submenu with one more entry: a walk over the shorter list
    // alone would match "Name" with "Name" and miss "Price".
    EXPECT_EQ(menu_items_equal(c.a, c.b), c.equal);
    EXPECT_EQ(menu_items_equal(c.b, c.a), c.equal);
  }
}

}  // namespace
}  // namespace lumo::pieces
