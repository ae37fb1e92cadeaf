// Proves the D-Bus test path: the private session bus that the test command starts accepts a
// connection and answers Hello with a unique name.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(DbusSmoke, PrivateSessionBusAnswersHello) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run under dbus-run-session";
  GError* error = nullptr;
  // Authenticate without letting GIO send Hello, so that the test sends it itself.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, &error);
  ASSERT_NE(connection, nullptr) << (error ? error->message : "");
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_NE(reply, nullptr) << (error ? error->message : "");
  const char* name = nullptr;
  g_variant_get(reply, "(&s)", &name);
  EXPECT_EQ(std::string(name).substr(0, 1), ":");
  g_variant_unref(reply);
  g_object_unref(connection);
}

}  // namespace
