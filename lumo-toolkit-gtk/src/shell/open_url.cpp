// Opening links with the desktop: only absolute web, mail and existing local file URIs are handed
// to GtkUriLauncher; nothing here ever runs a command.
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <string>

#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/shell.hpp"
#include "shell_internal.hpp"

namespace lumo::gtk {

// Returns the URL exactly as given when it may be opened, or else the reason for refusing it.
std::expected<std::string, std::string> checked_open_uri(std::string_view url) {
  const std::string text(url);
  // Spaces and control characters are never part of a valid URL; GLib's parser lets some through.
  const bool bad_byte = std::ranges::any_of(
      text, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
  // A NUL also counts as a bad byte, so the c_str() calls below see the whole text.
  if (text.empty() || bad_byte) return std::unexpected(std::string("not a URL"));
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    std::string message = std::string("not an absolute URL: ") + error->message;
    g_error_free(error);
    return std::unexpected(message);
  }
  const std::string scheme = lumo::text::ascii_lower(g_uri_get_scheme(uri));
  const char* host = g_uri_get_host(uri);
  const bool has_host = host != nullptr && host[0] != '\0';
  g_uri_unref(uri);

  if (scheme == "http" || scheme == "https") {
    if (!has_host) return std::unexpected("a web address needs a host");
    return text;
  }
  if (scheme == "mailto") return text;
  if (scheme == "file") {
    const OwnedStr path{g_filename_from_uri(text.c_str(), nullptr, nullptr)};
    if (path == nullptr) return std::unexpected(std::string("not a local file"));
    if (!g_file_test(path.get(), G_FILE_TEST_EXISTS))
      return std::unexpected(std::string("no such file"));
    return text;
  }
  return std::unexpected("the scheme \"" + scheme + "\" is not opened");
}

namespace shell {

// An error means that the check refused the URL. Success means only that the launch was started,
// as the call does not wait for the desktop.
core::Status open_uri(GtkWindow* parent, const std::string& url) {
  std::expected<std::string, std::string> checked = checked_open_uri(url);
  if (!checked) {
    log::warn(kTarget, "gtk: refused to open a link: {}", checked.error());
    return std::unexpected(checked.error());
  }
  // The local reference ends with this function, and the asynchronous call holds its own until the
  // callback has run.
  const auto launcher = Ref<GtkUriLauncher>::adopt(gtk_uri_launcher_new(checked->c_str()));
  gtk_uri_launcher_launch(
      launcher.get(), parent, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        // The caller has long had its answer by now, so a failure can only be logged.
        GError* error = nullptr;
        if (!gtk_uri_launcher_launch_finish(GTK_URI_LAUNCHER(source), result, &error)) {
          log::warn(kTarget, "gtk: the desktop did not open the link: {}",
                    error != nullptr ? error->message : "unknown error");
          if (error != nullptr) g_error_free(error);
        }
      },
      nullptr);
  return {};
}

}  // namespace shell
}  // namespace lumo::gtk
