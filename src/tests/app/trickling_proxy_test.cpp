// Live quotes behind a proxy that trickles its answers, in the real application under Xvfb: the
// symbol's page shows that it is loading, and once the exchange has run into its deadline
// (shortened for the test) it shows why the quote could not be loaded instead of loading for ever.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_shell/app_spec.hpp"
#include "app_shell/root_view.hpp"
#include "loopback_server.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/run.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "quotes/request.hpp"
#include "tests/app/quote_waits.hpp"

namespace tickora::trickling {
namespace {

using lumo::http::testing::LoopbackServer;
using lumo::http::testing::ServerConnection;
using lumo::http::testing::ServerRequest;
using namespace std::chrono_literals;

struct Seen {
  bool loading_shown = false;
  bool finished = false;
  std::string sentence;
  std::string detail;
  int sentence_ink = 0;
};

Seen& seen() {
  static Seen s;
  return s;
}

GtkWidget* widget_of(const std::string& id) {
  std::optional<lumo::core::NodeId> node = lumo::core::tree::find_by_element_id(id);
  if (!node) return nullptr;
  std::optional<lumo::core::NodeId> native = lumo::core::tree::native_node(*node);
  if (!native) return nullptr;
  std::optional<lumo::core::WidgetRef> ref = lumo::core::tree::native_widget(*native);
  return ref ? lumo::gtk::gtk_widget_of(*ref) : nullptr;
}

bool shown(const std::string& id) {
  GtkWidget* w = widget_of(id);
  return w != nullptr && gtk_widget_get_mapped(w) && gtk_widget_get_width(w) > 0;
}

std::string text_of(const std::string& id) {
  std::optional<lumo::core::NodeId> node = lumo::core::tree::find_by_element_id(id);
  if (!node) return {};
  auto value = lumo::core::tree::node_value(*node);
  return value ? lumo::l10n::strip_bidi_isolates(value->text) : std::string();
}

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

void quit() {
  GtkWindow* window = lumo::gtk::main_window();
  g_action_group_activate_action(G_ACTION_GROUP(gtk_window_get_application(window)), "quit",
                                 nullptr);
}

// Polls every 100 ms until the page shows its error (or about 90 s went by), then records and
// quits.
void poll(int polls) {
  lumo::gtk::post_main_timeout(100, [polls] {
    Seen& s = seen();
    s.loading_shown = s.loading_shown || shown("detail_loading");
    const bool failed = test_waits::quotes_settled() && shown("detail_error");
    if (!failed && polls < 900) {
      poll(polls + 1);
      return;
    }
    s.sentence = text_of("detail_error");
    s.detail = text_of("detail_error_detail");
    if (auto pixels = lumo::gtk::render_widget(GTK_WIDGET(lumo::gtk::main_window()))) {
      std::filesystem::create_directories(TICKORA_TEST_PNG_DIR);
      pixels->save_png(std::filesystem::path(TICKORA_TEST_PNG_DIR) / "trickling_proxy_detail.png");
      s.sentence_ink = ink_of(*pixels, widget_of("detail_error"));
    }
    s.finished = failed;
    quit();
  });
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
  lumo::testing::TempDir prefs("tickora-trickling");
  lumo::testing::ScopedEnv env{
      {"LUMO_APP_ID", "dev.tickora.Trickling.p" + std::to_string(::getpid())},
      {"LUMO_PREFS_DIR", prefs.path().string()},
      {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
      {"LUMO_GRESOURCE", std::nullopt},
      {"TICKORA_DEMO", std::nullopt},
      {"TICKORA_MOCK", std::nullopt},
      {"http_proxy", std::nullopt},
      {"HTTP_PROXY", std::nullopt},
      {"all_proxy", std::nullopt},
      {"ALL_PROXY", std::nullopt},
      {"LUMO_REDUCE_MOTION", "1"},
      {"LUMO_LOCALE", "en"},
      {"LUMO_THEME", "light"},
      {"LUMO_WINDOW", "1024x720"},
      {"LUMO_DEEPLINK", "SPY"}};
  ASSERT_TRUE(lumo::prefs::file::set("tickora.symbols", "SPY"));
  ASSERT_TRUE(lumo::prefs::file::set("tickora.proxy", server.url("/%p")));
  lumo::run_app(app_spec(), [](lumo::core::NodeId root) {
    // Long enough for the loading state to be seen on a loaded machine before the one attempt ends.
    quotes::set_exchange_deadline(4s);
    lumo::pieces::build_boxed(root_view(), root);
    poll(0);
  });
  const Seen& s = seen();
  EXPECT_TRUE(s.loading_shown);
  ASSERT_TRUE(s.finished) << "the page still says it is loading";
  EXPECT_NE(s.sentence.find("SPY"), std::string::npos) << s.sentence;
  EXPECT_EQ(s.detail, "request failed: request timed out");
  EXPECT_GT(s.sentence_ink, 0) << "the sentence is drawn";
  EXPECT_EQ(server.requests(), 1) << "an exchange that ran into its deadline is not tried again";
}

}  // namespace
}  // namespace tickora::trickling
