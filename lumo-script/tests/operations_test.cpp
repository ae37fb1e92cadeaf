// The executor's shared operations that need no element tree, and the menu entry lookup.
#include "operations.hpp"

#include <gtest/gtest.h>

#include "steps.hpp"

namespace lumo::script {
namespace {

TEST(Operations, QuotedFormEscapesQuotesAndControls) {
  struct Case {
    // A view and not a C string, because the nul case holds four bytes and its length would
    // otherwise end at the zero.
    std::string_view text;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"back\\slash", R"("back\\slash")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string_view("nul\0", 4), R"("nul\0")"},
      {"\x01", R"("\u{1}")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(ops::quote_text(c.text), c.quoted);
  }
  const std::vector<std::string> list = {"a", "b\"c"};
  EXPECT_EQ(ops::quoted_list(list), R"(["a", "b\"c"])");
  EXPECT_EQ(ops::quoted_list({}), "[]");
}

// Large and small values are written out in full: 1e21 becomes a 1 with 21 zeros and 1.5e-7
// becomes 0.00000015. 0.1 stays "0.1" and does not show its binary expansion.
TEST(Operations, NumberTextIsShortestWithoutExponent) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {{3.0, "3"},
                        {0.1, "0.1"},
                        {-2.5, "-2.5"},
                        {1e21, "1000000000000000000000"},
                        {1.5e-7, "0.00000015"},
                        {100.05, "100.05"},
                        {std::numeric_limits<double>::infinity(), "inf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ops::number_text(c.value), c.text);
  }
  EXPECT_EQ(ops::number_text(std::nan("")), "NaN");
}

TEST(Operations, Base64RoundTripsAndDecodesLeniently) {
  const std::vector<std::uint8_t> bytes = {'M', 'a', 'n', 0, 0xFF};
  // Lengths 0 to 5 cover each remainder of a three-byte group twice, so padding of none, one and
  // two characters is exercised, as is the empty input.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(n));
    EXPECT_EQ(ops::decode_base64(ops::encode_base64(part)), part);
  }
  EXPECT_EQ(ops::encode_base64(std::vector<std::uint8_t>{'M', 'a'}), "TWE=");
  // Line breaks are dropped and a trailing partial group is ignored.
  EXPECT_EQ(ops::decode_base64("TW\r\nFu TQ"), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
}

TEST(Operations, FrameMismatchesBeyondTheTolerance) {
  std::vector<std::string> out;
  const core::Rect actual{.x = 50, .y = 10, .width = 101, .height = 20};
  // Only the width is expected, so the actual x, y and height are not compared. The difference is
  // 101 - 100 = 1.0, exactly the tolerance.
  ops::frame_mismatch_lines("Lumo", {.width = 100}, 1.0, actual, 0, 0, out);
  EXPECT_TRUE(out.empty()) << "a difference equal to the tolerance passes";
  // The 40 is taken off the actual x, so 50 - 40 = 10 matches the expected x. The width is off by
  // 1.26 and gives the only line, with 101.26 printed to one decimal.
  ops::frame_mismatch_lines("Lumo", {.width = 100, .x = 10}, 1.0,
                            core::Rect{.x = 50, .y = 0, .width = 101.26, .height = 0}, 40, 0, out);
  EXPECT_EQ(out, (std::vector<std::string>{"Lumo width 101.3 \xE2\x89\xA0 100"}));
}

TEST(Operations, ColoursAndModifiers) {
  EXPECT_EQ(ops::parse_hex_colour("#00Ff10"), (std::array<std::uint8_t, 3>{0, 255, 16}));
  // Each one breaks a single rule or more: too few digits, no hash, a letter outside hex, seven
  // characters without the hash, and seven digits after it.
  for (std::string_view bad : {"#FFF", "red", "#00ff0g", "00ff000", "#00ff000"}) {
    EXPECT_FALSE(ops::parse_hex_colour(bad)) << bad;
  }
  // Red differs by 255 - 239 = 16, which a tolerance of 64 allows and one of 10 does not. nullopt
  // means that the colours match.
  EXPECT_EQ(ops::colour_within_tolerance({255, 0, 0}, {239, 0, 0}, 64), std::nullopt);
  EXPECT_EQ(ops::colour_within_tolerance({255, 0, 0}, {239, 0, 0}, 10), 0U);
  // Names are matched whatever their case, Ctrl sets the primary modifier, and the unknown "hyper"
  // is passed over without failing.
  const std::vector<std::string> names = {"SHIFT", "Ctrl", "hyper"};
  const core::input::Modifiers mask = ops::modifier_mask(names);
  EXPECT_TRUE(mask.shift);
  EXPECT_TRUE(mask.primary);
  EXPECT_FALSE(mask.alt);
  EXPECT_EQ(ops::json_string_text(nlohmann::json(5)), std::nullopt);
  EXPECT_EQ(ops::json_string_text(nlohmann::json("5")), "5");
}

// The defaults give a plain entry with neither id nor role, so a lookup by either cannot find it.
core::MenuItem item(std::string label, std::uint64_t command, std::optional<std::string> id = {},
                    core::StandardAction role = core::StandardAction::None) {
  core::MenuItem entry;
  entry.label = std::move(label);
  entry.command = command;
  entry.element_id = std::move(id);
  entry.role = role;
  return entry;
}

core::MenuItem submenu(std::string title, std::vector<core::MenuItem> children) {
  core::MenuItem entry;
  entry.kind = core::MenuItem::Kind::Submenu;
  entry.label = std::move(title);
  entry.children = std::move(children);
  return entry;
}

//   Open (1, id "open")
//   File ▸ Open (2) · Recent ▸ Open (3) · Undo (4, role undo)
//   Edit ▸ Undo again (5, role undo)
TEST(MenuLookup, LabelKeyIdAndPathSuffix) {
  const std::vector<core::MenuItem> menu = {
      item("Open", 1, "open"),
      submenu("File", {item("Open", 2), submenu("Recent", {item("Open", 3)}),
                       item("Undo", 4, std::nullopt, core::StandardAction::Undo)}),
      submenu("Edit", {item("Undo again", 5, std::nullopt, core::StandardAction::Undo)}),
  };
  // Reduces the matches to their commands, keeping the order in which the lookup returned them.
  auto commands = [&](steps_impl::MenuSearch search) {
    std::vector<std::uint64_t> out;
    for (const steps_impl::MenuMatch& m : steps_impl::lookup_menu_items(menu, search)) {
      out.push_back(m.command);
    }
    return out;
  };
  using V = std::vector<std::uint64_t>;
  // Matches come in menu order, going down into a submenu before moving on to its next sibling.
  EXPECT_EQ(commands({.label = "Open"}), (V{1, 2, 3}));
  // The path must match the end of an entry's own path. The Open inside Recent has the path File,
  // Recent, so File alone does not select it.
  EXPECT_EQ(commands({.label = "Open", .path = {{"File", "File"}}}), (V{2}));
  EXPECT_EQ(commands({.label = "Open", .path = {{"File", "File"}, {"Recent", "Recent"}}}), (V{3}));
  // Each path element is a pair of which one matching half is enough, here the second. The
  // enclosing File need not be named.
  EXPECT_EQ(commands({.label = "Open", .path = {{"x", "Recent"}}}), (V{3}));
  EXPECT_EQ(commands({.label = "", .key = "lumo_undo"}), (V{4, 5}));
  // Label and key widen the search: an entry matching either is returned, once and in menu order.
  EXPECT_EQ(commands({.label = "Open", .key = "lumo_undo"}), (V{1, 2, 3, 4, 5}));
  EXPECT_EQ(commands({.label = "", .id = "open"}), (V{1}));
  // A given id decides alone, so the label does not bring in other entries when the id is not
  // found.
  EXPECT_EQ(commands({.label = "Open", .id = "missing"}), V{});
  // An empty label with no key or id selects nothing, not everything.
  EXPECT_EQ(commands({.label = ""}), V{});
  const auto matches = steps_impl::lookup_menu_items(menu, {.label = "Open"});
  // The path lists the enclosing submenu titles from the outermost inwards, without the entry's
  // own label.
  EXPECT_EQ(matches[2].path, (std::vector<std::string>{"File", "Recent"}));
  EXPECT_TRUE(matches[0].path.empty());
}

// A back end that can never capture: 30 retryable failures, then a success without an image, and
// from then on that success at once.
TEST(CaptureCounters, GiveUpForGoodWhenNothingWasEverCaptured) {
  steps_impl::CaptureCounters counters;
  for (std::uint32_t attempt = 0; attempt < 30; ++attempt) {
    const Reply reply = counters.failed();
    ASSERT_FALSE(reply.ok) << attempt;
    EXPECT_EQ(reply.error, "the window has nothing to capture yet");
    EXPECT_TRUE(reply.retryable);
  }
  // The give-up lasts: without a capture in between, later failures do not return to being
  // retryable.
  for (int later = 0; later < 3; ++later) {
    const Reply reply = counters.failed();
    EXPECT_TRUE(reply.ok);
    EXPECT_TRUE(reply.screenshot_unsupported);
  }
}

// After one capture has worked, every 31st consecutive failure gives the answer without an image,
// and the 32nd is retryable again.
TEST(CaptureCounters, AfterACaptureOnlyEveryThirtyFirstFailureGivesUp) {
  steps_impl::CaptureCounters counters;
  (void)counters.failed();
  counters.succeeded();
  // The second round shows that giving up restarts the count: failure 31 ends the first round and
  // failure 32 is retryable again.
  for (int round = 0; round < 2; ++round) {
    for (std::uint32_t attempt = 0; attempt < 30; ++attempt) {
      const Reply reply = counters.failed();
      ASSERT_FALSE(reply.ok) << round << " " << attempt;
      EXPECT_TRUE(reply.retryable);
    }
    const Reply gave_up = counters.failed();
    EXPECT_TRUE(gave_up.ok);
    EXPECT_TRUE(gave_up.screenshot_unsupported);
  }
  // A success in between starts the count again.
  for (int attempt = 0; attempt < 20; ++attempt) (void)counters.failed();
  // Without this reset, the 20 failures before it and the 30 after it would reach the 31st and one
  // of the replies would be ok.
  counters.succeeded();
  for (int attempt = 0; attempt < 30; ++attempt) EXPECT_FALSE(counters.failed().ok);
}

TEST(SizeClasses, PrintedFormsOfAWindowsPair) {
  using core::SizeClass;
  // The pair holds the height class first and the width class second, while the text prints the
  // width first.
  EXPECT_EQ(steps_impl::size_classes_text({SizeClass::Medium, SizeClass::Expanded}),
            "Some(SizeClass { width: Expanded, height: Medium })");
  EXPECT_EQ(steps_impl::size_classes_text({SizeClass::Compact, SizeClass::ExtraLarge}),
            "Some(SizeClass { width: ExtraLarge, height: Compact })");
  EXPECT_EQ(steps_impl::size_classes_text(core::kUnsetClasses), "None");
}

}  // namespace
}  // namespace lumo::script
