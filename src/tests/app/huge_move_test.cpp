// Moves too large to be written as a percentage, in the real application under Xvfb: quotes served
// through the proxy template by a server on 127.0.0.1 put a huge price over a tiny previous close,
// so the change percentage overflows a double. The chips, the breadth captions, the rows'
// accessible names and the symbol page's chip leave that percentage out (a dash in its place), in
// each of the four languages; no text anywhere reads "inf" or "nan".

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "loopback_server.hpp"
#include "lumo/base/format.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/testing/environment.hpp"
#include "pages/common/pages.hpp"
#include "quotes/store.hpp"
#include "tests/app/a11y_walk.hpp"
#include "tests/app/harness.hpp"

namespace tickora::huge_move {
namespace {

using namespace app_test;
using lumo::http::testing::LoopbackServer;
using lumo::http::testing::ServerConnection;
using lumo::http::testing::ServerRequest;

// Three sessions each; the price is the last close, the previous close the one before it.
struct Served {
  const char* symbol;
  const char* name;
  const char* closes;
};
constexpr Served kServed[] = {
    {"BIG", "Big Rise", "[1, 1e-300, 1e300]"},     // +1e300 over 1e-300: the percentage overflows
    {"SINK", "Deep Fall", "[1, 1e-300, -1e300]"},  // -1e300 over 1e-300: so does this fall's
    {"OK", "Plain Move", "[100, 100, 101]"},       // +1.00 (1.00%)
};

std::string chart_document(const Served& s) {
  return lumo::format(R"({{"chart":{{"error":null,"result":[{{"meta":{{"shortName":"{}"}},)"
                      R"("timestamp":[1700000000,1700086400,1700172800],)"
                      R"("indicators":{{"quote":[{{"close":{},"volume":[1,1,1]}}]}}}}]}}}})",
                      s.name, s.closes);
}

// Answers the chart request of each served symbol; anything else is not found.
void answer(const ServerRequest& request, ServerConnection& connection) {
  connection.close_after();
  for (const Served& s : kServed) {
    if (request.target.find(lumo::format("/chart/{}?", s.symbol)) != std::string::npos) {
      connection.respond(200, chart_document(s), "Content-Type: application/json\r\n");
      return;
    }
  }
  connection.respond(404, "{}");
}

// A figure that a number formatter could not write: "inf" or "nan" standing as a word.
bool shows_no_number(const std::string& text) {
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = 0; at + 3 <= text.size(); ++at) {
    std::string word = text.substr(at, 3);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((word == "inf" || word == "nan") && (at == 0 || !letter(text[at - 1])) &&
        (at + 3 == text.size() || !letter(text[at + 3]))) {
      return true;
    }
  }
  return false;
}

// Every label's text in the window and every row's accessible name.
std::vector<std::string> all_texts() {
  std::vector<std::string> out = texts_of(labels_under(GTK_WIDGET(lumo::gtk::main_window())));
  for (const Served& s : kServed) {
    if (GtkWidget* row = widget_of(lumo::format("wl_row:{}", s.symbol))) {
      out.push_back(
          a11y::accessible_name(row, gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(row))));
    }
  }
  return out;
}

// A figure's text without the marks that keep it left to right in Arabic.
std::string figure(const std::string& id) {
  return without_isolates(text_of(id));
}

std::string row_name(const char* symbol) {
  GtkWidget* row = widget_of(lumo::format("wl_row:{}", symbol));
  if (row == nullptr) return "(no row)";
  return without_isolates(
      a11y::accessible_name(row, gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(row))));
}

// What the window showed at each stage.
struct Record {
  std::vector<std::string> chips;  // BIG, SINK, OK
  std::vector<std::string> breadth;
  std::string big_name, sink_name;
  std::string detail_both, detail_percent, detail_price;
  std::vector<std::string> watchlist_texts, detail_texts;
};

// One language: its words for a rise and a fall of 1e300, and its best and worst captions.
struct Language {
  const char* locale;
  const char* up;
  const char* down;
  const char* best;
  const char* worst;
};

void PrintTo(const Language& language, std::ostream* out) {
  *out << language.locale;
}

class HugeMove : public ::testing::TestWithParam<Language> {};

TEST_P(HugeMove, LeavesOutThePercentageThatCannotBeWritten) {
  const Language& lang = GetParam();
  LoopbackServer server(answer);
  lumo::testing::ScopedEnv no_proxy{{"http_proxy", std::nullopt},
                                    {"HTTP_PROXY", std::nullopt},
                                    {"all_proxy", std::nullopt},
                                    {"ALL_PROXY", std::nullopt}};
  Record s;
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_chg:OK").has_value(); },
                    [&s, &lang] {
                      for (const char* symbol : {"BIG", "SINK", "OK"}) {
                        s.chips.push_back(figure(lumo::format("wl_chg:{}", symbol)));
                      }
                      for (const std::string& t : texts_of(labels_under(widget_of("breadth")))) {
                        s.breadth.push_back(without_isolates(t));
                      }
                      s.big_name = row_name("BIG");
                      s.sink_name = row_name("SINK");
                      s.watchlist_texts = all_texts();
                      (void)shot(lumo::format("huge_move_watchlist_{}.png", lang.locale));
                      pages::open_symbol("BIG");
                    }});
  stages.push_back(
      {[] { return box_of("detail_chg").has_value() && text_of("detail_name") == "Big Rise"; },
       [&s, &lang] {
         s.detail_both = figure("detail_chg");
         s.detail_price = figure("detail_price");
         s.detail_texts = all_texts();
         (void)shot(lumo::format("huge_move_detail_{}.png", lang.locale));
         quotes::cycle_chip_mode();
       }});
  stages.push_back({[&s] {
                      return quotes::quote_store().chip.get_untracked() ==
                                 quotes::ChipMode::Percent &&
                             figure("detail_chg") != s.detail_both;
                    },
                    [&s] { s.detail_percent = figure("detail_chg"); }});
  ASSERT_TRUE(run_stages(
      {.locale = lang.locale,
       .theme = "light",
       .window = "1024x720",
       .demo = false,
       .saved = {{"tickora.symbols", "BIG,SINK,OK"}, {"tickora.proxy", server.url("/%p")}}},
      std::move(stages)));

  // The amount is still written; only the percentage gives way to the dash.
  EXPECT_EQ(s.chips, (std::vector<std::string>{"+1.00e+300 (\u2014)", "\u22121.00e+300 (\u2014)",
                                               "+1.00 (1.00%)"}));
  EXPECT_EQ(s.detail_price, "1.00e+300");
  EXPECT_EQ(s.detail_both, "+1.00e+300 (\u2014)");
  EXPECT_EQ(s.detail_percent, "\u2014");
  // The best and worst changes are the two that overflowed.
  EXPECT_NE(std::find(s.breadth.begin(), s.breadth.end(), lang.best), s.breadth.end())
      << ::testing::PrintToString(s.breadth);
  EXPECT_NE(std::find(s.breadth.begin(), s.breadth.end(), lang.worst), s.breadth.end())
      << ::testing::PrintToString(s.breadth);
  // A reader hears the move's size and direction, with no percentage and no dash.
  for (const std::string& name : {s.big_name, s.sink_name}) {
    EXPECT_EQ(name.find("\u2014"), std::string::npos) << name;
    EXPECT_EQ(name.find('%'), std::string::npos) << name;
  }
  EXPECT_TRUE(s.big_name.starts_with("BIG") && s.big_name.ends_with(lang.up)) << s.big_name;
  EXPECT_TRUE(s.sink_name.starts_with("SINK") && s.sink_name.ends_with(lang.down)) << s.sink_name;
  for (const std::vector<std::string>* texts : {&s.watchlist_texts, &s.detail_texts}) {
    for (const std::string& text : *texts) EXPECT_FALSE(shows_no_number(text)) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, HugeMove,
    ::testing::Values(
        Language{"en", "up 1.00e+300", "down 1.00e+300", "Best \u2014", "Worst \u2014"},
        Language{"fr", "en hausse de 1.00e+300", "en baisse de 1.00e+300", "Meilleure \u2014",
                 "Pire \u2014"},
        Language{"ar", "ارتفاع 1.00e+300", "انخفاض 1.00e+300", "الأفضل \u2014", "الأسوأ \u2014"},
        Language{"zh-CN", "上涨 1.00e+300", "下跌 1.00e+300", "最佳 \u2014", "最差 \u2014"}),
    [](const ::testing::TestParamInfo<Language>& info) {
      std::string name = info.param.locale;
      std::erase(name, '-');
      return name;
    });

}  // namespace
}  // namespace tickora::huge_move
