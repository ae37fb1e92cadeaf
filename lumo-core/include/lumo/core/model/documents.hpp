#pragma once
// Launch arguments and the open-file and open-URL queues.
//
// Files and URLs arrive from the command line, from the desktop's "open" request and from
// LUMO_OPEN_URL. They wait in two process-wide first-in first-out queues until the UI thread drains
// them into the handlers the application installed; a URL no handler takes becomes a deep link.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::core::documents {

inline constexpr std::string_view kTarget = "lumo_core::documents";

using OpenFilesHandler = std::shared_ptr<const std::function<void(std::vector<std::string>)>>;
using UrlHandler = std::shared_ptr<const std::function<bool(const std::string&)>>;

// The files and URLs named by the process arguments (read once per process; later calls answer an
// empty list).
[[nodiscard]] std::vector<std::string> launch_arguments();
// The scan itself, over the arguments after the program name.
[[nodiscard]] std::vector<std::string> scan_arguments(std::span<const std::string> args);
// Whether a text is a URL: a first ":" at position 2 or later, only ASCII letters, digits, "+",
// "-" and "." before it, and not a "file:" text.
[[nodiscard]] bool is_url(std::string_view text);

// Splits texts into URLs (queued with queue_open_url) and files (queued as one batch).
void enqueue_open_requests(std::vector<std::string> texts);
void queue_open_url(std::string url);

// UI thread. Hands queued batches to the open-files handler while one is installed.
void drain_open_files();
// UI thread. Offers queued URLs to the URL handlers in registration order; the text after "://" of
// a URL none takes is opened as a deep link.
void drain_open_urls();
// Offers one URL to the URL handlers; when none takes it, opens its route as a deep link. The
// application model installs it as the tree's open-URL handler.
void open_url(const std::string& url);

void set_open_files_handler(OpenFilesHandler handler);
void add_url_handler(UrlHandler handler);
// Test support: forgets this thread's handlers and empties both queues.
void reset_documents();

}  // namespace lumo::core::documents
