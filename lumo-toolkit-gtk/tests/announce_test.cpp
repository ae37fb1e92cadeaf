// Announcements reach assistive technology: the test runs itself again as a child process whose
// GTK speaks AT-SPI on the private session bus, and plays the accessibility registry there (the
// two calls GTK makes to register and to learn that someone listens), then waits for the
// announcement signal the child's tree sends.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "event_capture.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/gtk/shell.hpp"

namespace lumo::gtk::announce_test {
namespace {

constexpr char kChildFlag[] = "LUMO_TEST_ANNOUNCE_CHILD";
constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
constexpr char kRegistryXml[] = R"xml(<node>
  <interface name="org.a11y.atspi.Socket">
    <method name="Embed">
      <arg direction="in" type="(so)"/>
      <arg direction="out" type="(so)"/>
    </method>
  </interface>
  <interface name="org.a11y.atspi.Registry">
    <method name="GetRegisteredEvents">
      <arg direction="out" type="a(ss)"/>
    </method>
  </interface>
</node>)xml";

// The child: an application whose main window shows the tree's root, announcing through the tree
// until the parent has heard it and ends the child.
void run_child() {
  adw_init();
  GtkApplication* app = gtk_application_new(
      ("dev.lumo.AnnounceTest.p" + std::to_string(::getpid())).c_str(), G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  GtkWindow* main = GTK_WINDOW(adw_application_window_new(app));
  GtkWidget* root = gtk_fixed_new();
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(main), root);
  auto host = register_renderers(std::vector<RendererFactory>{});
  host->application = app;
  host->root_widget = root;
  auto tree =
      std::make_unique<core::NodeTree>(make_gtk_renderer(host), wrap_widget(root), 300, 200);
  tree->set_shell(make_gtk_shell(host));
  core::tree::install(std::move(tree));
  gtk_window_present(main);
  ASSERT_TRUE(testing::run_until([&] { return gtk_widget_get_mapped(root); }));
  // Announces every 100 ms; the loop sleeps in between.
  const guint repeat = g_timeout_add(
      100,
      [](gpointer) -> gboolean {
        try {
          core::tree::announce("Quotes refreshed", 1);
        } catch (const std::exception& error) {
          ADD_FAILURE() << error.what();
        }
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  const gint64 end = g_get_monotonic_time() + 90 * G_TIME_SPAN_SECOND;
  while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(repeat);
}

struct Registry {
  GDBusConnection* bus = nullptr;
  std::string heard;  // the printed body of the first announcement
  bool child_ended = false;
  int child_status = 0;
};

void on_registry_call(GDBusConnection* connection, const char*, const char*, const char*,
                      const char* method, GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  const char* self = g_dbus_connection_get_unique_name(connection);
  if (g_strcmp0(method, "Embed") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("((so))", self, kRootPath));
  } else {
    // One listener for every event, so that GTK sends its announcements.
    GVariantBuilder listeners;
    g_variant_builder_init(&listeners, G_VARIANT_TYPE("a(ss)"));
    g_variant_builder_add(&listeners, "(ss)", self, "");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ss))", &listeners));
  }
}

TEST(Announcements, ReachTheAccessibilityBusFromTheTree) {
  if (std::getenv(kChildFlag) != nullptr) {
    run_child();
    return;
  }
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "the test needs a session bus";
  Registry registry;
  registry.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(registry.bus, nullptr);

  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kRegistryXml, nullptr);
  ASSERT_NE(info, nullptr);
  static const GDBusInterfaceVTable vtable = {on_registry_call, nullptr, nullptr, {}};
  const guint socket = g_dbus_connection_register_object(
      registry.bus, kRootPath, info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  const guint events =
      g_dbus_connection_register_object(registry.bus, "/org/a11y/atspi/registry",
                                        info->interfaces[1], &vtable, nullptr, nullptr, nullptr);
  ASSERT_NE(socket, 0u);
  ASSERT_NE(events, 0u);
  GVariant* owned = g_dbus_connection_call_sync(
      registry.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.a11y.atspi.Registry", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(owned, nullptr);
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  // 1: the name is ours. Another test's registry would answer the child in our place.
  ASSERT_EQ(reply, 1u) << "another registry holds org.a11y.atspi.Registry on this bus";
  const guint subscription = g_dbus_connection_signal_subscribe(
      registry.bus, nullptr, "org.a11y.atspi.Event.Object", "Announcement", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* body,
         gpointer data) {
        auto* r = static_cast<Registry*>(data);
        if (!r->heard.empty()) return;
        gchar* printed = g_variant_print(body, FALSE);
        r->heard = printed;
        g_free(printed);
      },
      &registry, nullptr);

  gchar** env = g_get_environ();
  env = g_environ_setenv(env, kChildFlag, "1", TRUE);
  env = g_environ_setenv(env, "GTK_A11Y", "atspi", TRUE);
  env = g_environ_setenv(env, "AT_SPI_BUS_ADDRESS", address, TRUE);
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  gchar* argv[] = {exe, const_cast<gchar*>("--gtest_filter=Announcements.*"), nullptr};
  GPid child = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_async(nullptr, argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &child,
                            &error))
      << (error ? error->message : "");
  g_strfreev(env);
  g_child_watch_add(
      child,
      [](GPid pid, gint status, gpointer data) {
        auto* r = static_cast<Registry*>(data);
        r->child_ended = true;
        r->child_status = status;
        g_spawn_close_pid(pid);
      },
      &registry);

  // The child starts a sanitized GTK application first: allow a loaded machine a minute. The loop
  // sleeps until a message, the child's end or the next wake-up.
  const guint wake =
      g_timeout_add(100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const gint64 deadline = g_get_monotonic_time() + 60 * G_TIME_SPAN_SECOND;
  while (registry.heard.empty() && !registry.child_ended && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(wake);
  EXPECT_NE(registry.heard.find("Quotes refreshed"), std::string::npos)
      << "no announcement; the child " << (registry.child_ended ? "ended early" : "still runs");
  if (!registry.child_ended) ::kill(child, SIGTERM);
  ASSERT_TRUE(testing::run_until([&] { return registry.child_ended; }));

  g_dbus_connection_signal_unsubscribe(registry.bus, subscription);
  g_dbus_connection_unregister_object(registry.bus, socket);
  g_dbus_connection_unregister_object(registry.bus, events);
  g_dbus_node_info_unref(info);
  g_object_unref(registry.bus);
}

}  // namespace
}  // namespace lumo::gtk::announce_test
