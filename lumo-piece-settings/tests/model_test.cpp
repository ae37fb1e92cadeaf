/*
 * Checks the settings model without any views: how rows fall into groups, how visibility and other
 * conditions are evaluated, and which setters affect which kind of row. It also covers the about
 * texts and the number codec. Tests that use signals or build model objects run in an isolated
 * body, while the two plain tables of inputs need none. Most expectations compare whole lists, so
 * order and absence are checked along with content.
 */
#include "lumo/settings/model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/settings/about.hpp"
#include "lumo/settings/settings.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::settings {
namespace {

using lumo::testing::isolated;

// Reduces rows to their titles for comparison. The pointers refer to rows inside a group, so the
// group must still exist when this is called.
std::vector<std::string> titles(const std::vector<const Row*>& rows) {
  std::vector<std::string> out;
  for (const Row* row : rows) out.push_back(row->title().get_untracked());
  return out;
}

// "a" and "b" share a group the page starts for them. The titled group ends that run, so "d"
// starts a new one and "e" joins it, which makes three groups in all.
TEST(SettingsModel, PageRowsJoinTheLastAnonymousGroupOrStartOne) {
  isolated([] {
    auto flag = reactive::Signal<bool>::create(false);
    Page page = Page::create("p", "P")
                    .row(Row::caption("a"))
                    .row(Row::caption("b"))
                    .group(Group::titled("Titled").row(Row::caption("c")))
                    .row(Row::caption("d"))
                    .row(Row::toggle("e", flag));
    // Stops the body if the count is wrong, since the checks below index up to groups()[2].
    ASSERT_EQ(page.groups().size(), 3u);
    EXPECT_EQ(titles(page.groups()[0].visible_rows()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(page.groups()[1].title()->get_untracked(), "Titled");
    EXPECT_EQ(titles(page.groups()[2].visible_rows()), (std::vector<std::string>{"d", "e"}));
    // A group with a description is not anonymous either.
    Page described =
        Page::create("q", "Q").group(Group::anonymous().description("why")).row(Row::caption("x"));
    // The description alone keeps "x" out of the first group, so a second one is started for it.
    EXPECT_EQ(described.groups().size(), 2u);
  });
}

// The condition is asked at each call of visible_rows, so the same group gives a different answer
// after the signal changes, with no drain in between.
TEST(SettingsModel, HiddenRowsAndPagesFollowTheirConditionWhenAsked) {
  isolated([] {
    auto shown = reactive::Signal<bool>::create(false);
    Group group = Group::anonymous()
                      .row(Row::caption("always"))
                      .row(Row::caption("sometimes").visible([shown] { return shown.get(); }));
    EXPECT_EQ(titles(group.visible_rows()), (std::vector<std::string>{"always"}));
    shown.set(true);
    EXPECT_EQ(titles(group.visible_rows()), (std::vector<std::string>{"always", "sometimes"}));

    std::vector<Page> pages;
    pages.push_back(Page::create("a", "A"));
    pages.push_back(Page::create("b", "B").visible([] { return false; }));
    pages.push_back(Page::create("c", "C"));
    std::vector<std::string> ids;
    for (const Page* p : visible_pages(pages)) ids.push_back(p->id());
    // The hidden page is dropped and the others keep their order.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
  });
}

TEST(SettingsModel, KindSettersLeaveOtherKindsUnchanged) {
  isolated([] {
    auto on = reactive::Signal<bool>::create(true);
    auto text = reactive::Signal<std::string>::create("");
    // None of these setters applies to a toggle. Each returns the row unchanged, so a chain of
    // them stays valid and the kind is not replaced.
    Row toggle = Row::toggle("t", on).placeholder("p").secure(true).format(
        [](double) { return std::string(); });
    EXPECT_TRUE(std::holds_alternative<Toggle>(toggle.kind()));
    // The placeholder and the secure flag belong to an entry; copyable does not and leaves the row
    // an entry.
    Row entry = Row::entry("e", text).placeholder("host:port").secure(true).copyable(true);
    const auto& e = std::get<Entry>(entry.kind());
    EXPECT_EQ(e.placeholder->get_untracked(), "host:port");
    EXPECT_TRUE(e.secure);
    // An action's style and a choice's picker style are separate setters; each leaves the other
    // kind's row as it was.
    Row action = Row::action("a", [] {})
                     .style(ActionStyle::Destructive)
                     .style(PickerStyle::DropDown)
                     .confirm("sure?");
    // The later picker style was meant for another kind and must not overwrite the action's own
    // style.
    EXPECT_EQ(std::get<Action>(action.kind()).style, ActionStyle::Destructive);
    EXPECT_EQ(std::get<Action>(action.kind()).confirm->get_untracked(), "sure?");
    Row choice = Row::choice("c", {"x", "y"}, reactive::Signal<std::uint32_t>::create(0))
                     .style(PickerStyle::Segmented)
                     .style(ActionStyle::Plain);
    EXPECT_EQ(std::get<Choice>(choice.kind()).style, PickerStyle::Segmented);
  });
}

// The default counts just when there is no condition. Each condition given here is paired with the
// opposite default, so a mix-up of the two would show.
TEST(SettingsModel, ConditionsEvaluateWithTheirDefaults) {
  isolated([] {
    auto busy = reactive::Signal<bool>::create(true);
    EXPECT_TRUE(evaluate(std::nullopt, true));
    EXPECT_FALSE(evaluate(std::nullopt, false));
    EXPECT_FALSE(evaluate(BoolSource{false}, true));
    EXPECT_TRUE(evaluate(BoolSource{SharedFn<bool()>([busy] { return busy.get(); })}, false));
  });
}

// Lines are split, trimmed and dropped when blank. "  Ann  \n\n Bo " gives "Ann" and "Bo", and the
// carriage returns of "\r\n" line ends do not remain in the names.
TEST(AboutDescription, AcknowledgementLines) {
  struct Case {
    std::string_view input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {" \n\t\n  \n", {}},
      {"Ann\nBo", {"Ann", "Bo"}},
      {"Ann\r\nBo\r\n", {"Ann", "Bo"}},
      {"  Ann  \n\n Bo ", {"Ann", "Bo"}},
  };
  for (const Case& c : cases) {
    // Names the input in a failure message, as the cases share one expectation.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(acknowledgement_lines(c.input), c.lines);
  }
}

TEST(AboutDescription, NameAndVersionText) {
  isolated([] {
    // An About without a name still yields one, and an explicit name replaces it.
    EXPECT_EQ(about_name(About{}), "Tickora");
    EXPECT_EQ(about_name(About{}.name("Quotes")), "Quotes");
    EXPECT_FALSE(version_text(About{}).has_value());
    const std::string plain = *version_text(About{}.version("0.1.7"));
    // The words around the number are left open: the test looks for the number and for the absence
    // of a parenthesis, then uses this text as the base for the next two checks.
    EXPECT_NE(plain.find("0.1.7"), std::string::npos);
    EXPECT_EQ(plain.find('('), std::string::npos);
    // An empty build counts as no build, so no empty parentheses appear. A build of "9" adds "
    // (9)" at the end.
    EXPECT_EQ(*version_text(About{}.version("0.1.7").build("")), plain);
    EXPECT_EQ(*version_text(About{}.version("0.1.7").build("9")), plain + " (9)");
  });
}

// The whole text must be a finite number. A trailing letter or a leading space is refused, and so
// is 1e400, which is beyond the largest double of about 1.8e308.
TEST(NumberCodec, ParsesFiniteNumbersExactly) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"1.5", 1.5},          {"-2", -2.0},           {"30", 30.0},
      {"", std::nullopt},    {"1.5x", std::nullopt}, {" 1", std::nullopt},
      {"nan", std::nullopt}, {"inf", std::nullopt},  {"1e400", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(prefs::PrefCodec<double>::parse(c.text), c.value);
  }
  // The comparison is exact, so the formatted text must carry enough digits to give back the same
  // double, even for 0.1, which has no exact binary form.
  for (double v : {0.1, 30.0, -7.25, 1e-9}) {
    EXPECT_EQ(prefs::PrefCodec<double>::parse(prefs::PrefCodec<double>::format(v)), v);
  }
}

}  // namespace
}  // namespace lumo::settings
