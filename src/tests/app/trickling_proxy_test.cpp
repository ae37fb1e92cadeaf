// Live quotes behind a proxy that trickles its answers, in the real application under Xvfb: the
// symbol's page shows that it is loading, and once the load has run into its deadline
// (shortened for the test) it shows why the quote could not be loaded instead of loading for ever.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "loopback_server.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/testing/environment.hpp"
#include "quotes/request.hpp"
#include "tests/app/harness.hpp"

namespace tickora::trickling {
namespace {

using namespace app_test;
using lumo::http::testing::LoopbackServer;
using lumo::http::testing::ServerConnection;
using lumo::http::testing::ServerRequest;
using namespace std::chrono_literals;

// What the symbol's page showed on its way to the error.
struct ErrorPage {
  bool loading_shown = false;
  std::string sentence;
  std::string detail;
  int sentence_ink = 0;
};

// Pixels of the widget's box that differ from its top-left corner (the page's background).
int ink_of(const lumo::gtk::WindowPixels& px, GtkWidget* w) {
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t at;
  if (w == nullptr ||
      !gtk_widget_compute_point(w, GTK_WIDGET(lumo::gtk::main_window()), &zero, &at)) {
    return -1;
  }
  const int x0 = static_cast<int>(at.x), y0 = static_cast<int>(at.y);
  const auto ground = px.at(x0, y0);
  int n = 0;
  for (int y = y0; y < std::min(px.height, y0 + gtk_widget_get_height(w)); ++y) {
    for (int x = x0; x < std::min(px.width, x0 + gtk_widget_get_width(w)); ++x) {
      const auto p = px.at(x, y);
      n += std::abs(p.r - ground.r) + std::abs(p.g - ground.g) + std::abs(p.b - ground.b) > 24;
    }
  }
  return n;
}

TEST(TricklingProxy, SymbolPageShowsTheTimeOutInsteadOfLoadingForEver) {
  // Every answer: a head promising 100 000 bytes, then a byte every 50 ms, never a stall.
  LoopbackServer server([](const ServerRequest&, ServerConnection& connection) {
    connection.close_after();
    if (!connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Content-Length: 100000\r\n\r\n{")) {
      return;
    }
    while (connection.wait(50ms) && connection.write(" ")) {
    }
  });
  lumo::testing::ScopedEnv no_proxy{{"http_proxy", std::nullopt},
                                    {"HTTP_PROXY", std::nullopt},
                                    {"all_proxy", std::nullopt},
                                    {"ALL_PROXY", std::nullopt}};
  ErrorPage s;
  std::vector<Stage> stages;
  // Until the page shows its error, about 90 s at most.
  stages.push_back({[&s] {
                      s.loading_shown = s.loading_shown || shown("detail_loading");
                      return quotes_settled() && shown("detail_error");
                    },
                    [&s] {
                      s.sentence = text_of("detail_error");
                      s.detail = text_of("detail_error_detail");
                      s.sentence_ink =
                          ink_of(shot("trickling_proxy_detail.png"), widget_of("detail_error"));
                    },
                    1});
  stages.back().patience = 900;
  const bool finished =
      run_stages({.theme = "light",
                  .window = "1024x720",
                  .deeplink = "SPY",
                  .demo = false,
                  .reduce_motion = true,
                  .saved = {{"tickora.symbols", "SPY"}, {"tickora.proxy", server.url("/%p")}},
                  // Long enough for the loading state to be seen on a loaded machine before the one
                  // attempt ends.
                  .before_view = [] { quotes::set_exchange_deadline(4s); }},
                 std::move(stages));
  EXPECT_TRUE(s.loading_shown);
  ASSERT_TRUE(finished) << "the page still says it is loading";
  EXPECT_NE(s.sentence.find("SPY"), std::string::npos) << s.sentence;
  EXPECT_EQ(s.detail, "request failed: request timed out");
  EXPECT_GT(s.sentence_ink, 0) << "the sentence is drawn";
  EXPECT_EQ(server.requests(), 1) << "a load that ran into its deadline is not tried again";
}

}  // namespace
}  // namespace tickora::trickling
