// Launch arguments and the open-file and open-URL queues.
#include "lumo/core/model/documents.hpp"

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/reactive/posters.hpp"

namespace lumo::core::documents {
namespace {

// Collects the files and URLs the application is asked to open and passes them to its handlers.
// Launch arguments are read and filtered once per process, which this flag ensures;
// enqueue_open_requests sorts texts into file batches and URLs, and posts a drain to the main
// thread if a poster is installed. The queues are shared by the process but the handlers are
// thread-local, so handlers must be set on the thread that drains. File batches wait until a
// handler exists, while a URL that no handler takes becomes the pending deep link.
std::atomic<bool> g_scanned{false};

struct Queues {
  std::mutex files_mutex;
  std::deque<std::vector<std::string>> files;
};

Queues& queues() {
  static Queues q;
  return q;
}

struct Handlers {
  OpenFilesHandler files;
  std::vector<UrlHandler> urls;
};

Handlers& handlers() {
  thread_local Handlers h;
  return h;
}

// Splits the NUL-separated command line and keeps empty arguments: "app", "a" and "" arrive as
// "app\0a\0\0" and yield all three before the first is dropped. If the file can't be read the list
// is empty.
std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());  // the program name
  return args;
}

bool names_regular_file(const std::string& path) {
  // The error_code overload makes a failed lookup count as "not a file" instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::vector<std::string> scan_arguments(std::span<const std::string> args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!utf8::valid(arg)) continue;
    if (arg == "--lumo-open-files") {
      // Everything after this flag is taken as given, even texts that begin with '-', and the scan
      // ends there.
      for (std::size_t j = i + 1; j < args.size(); ++j) {
        if (utf8::valid(args[j])) out.push_back(args[j]);
      }
      break;
    }
    if (arg == "--lumo-open-url" || arg == "--lumo-open-file") {
      if (i + 1 < args.size()) {
        // Steps over the value so that the loop doesn't examine it a second time. A flag in last
        // place has no value and adds nothing.
        ++i;
        if (utf8::valid(args[i])) out.push_back(args[i]);
      }
      continue;
    }
    if (arg.empty() || arg.front() == '-') continue;
    // Bare arguments must look like a URL or name an existing regular file, so stray words are
    // dropped. Values that follow a flag skip this test.
    if (arg.find("://") != std::string::npos || names_regular_file(arg)) out.push_back(arg);
  }
  return out;
}

std::vector<std::string> launch_arguments() {
  if (g_scanned.exchange(true)) return {};
  return scan_arguments(process_arguments());
}

bool is_url(std::string_view text) {
  const std::size_t colon = text.find(':');
  // At least two characters must precede the colon, so "C:\notes.txt" counts as a path. In
  // "/tmp/a:b" the slash before the colon rules it out, and "file:" texts are left to the file
  // queue.
  if (colon == std::string_view::npos || colon < 2) return false;
  for (char c : text.substr(0, colon)) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!allowed) return false;
  }
  return !text.starts_with("file:");
}

void enqueue_open_requests(std::vector<std::string> texts) {
  std::vector<std::string> files;
  for (std::string& text : texts) {
    if (text.empty()) continue;
    if (is_url(text)) {
      queue_open_url(std::move(text));
    } else {
      files.push_back(std::move(text));
    }
  }
  if (files.empty()) return;
  {
    Queues& q = queues();
    std::lock_guard lock(q.files_mutex);
    // The files of one call stay together as one batch and reach the handler in one call.
    q.files.push_back(std::move(files));
  }
  if (reactive::main_poster_installed()) reactive::post_to_main([] { drain_open_files(); });
}

// One process-wide URL queue (the tree's): the drain posted here, or the tree's own drain through
// the handler the application model installs, takes each URL exactly once.
void queue_open_url(std::string url) {
  core::queue_open_url(std::move(url));
  if (reactive::main_poster_installed()) reactive::post_to_main([] { drain_open_urls(); });
}

void drain_open_files() {
  for (;;) {
    // Fetched anew each round, as the handler may replace itself. It is checked before a batch is
    // popped, so without a handler nothing leaves the queue. The lock is released before the call,
    // which lets the handler enqueue more files.
    OpenFilesHandler handler = handlers().files;
    if (!handler) return;
    std::vector<std::string> batch;
    {
      Queues& q = queues();
      std::lock_guard lock(q.files_mutex);
      if (q.files.empty()) return;
      batch = std::move(q.files.front());
      q.files.pop_front();
    }
    (*handler)(std::move(batch));
  }
}

void drain_open_urls() {
  for (std::string& url : core::take_open_urls()) open_url(url);
}

void open_url(const std::string& url) {
  // A copy, so a handler may add another while the loop runs. The first one to return true ends
  // the search.
  const std::vector<UrlHandler> offered = handlers().urls;
  for (const UrlHandler& handler : offered) {
    if ((*handler)(url)) return;
  }
  const std::size_t scheme_end = url.find("://");
  std::string route = scheme_end == std::string::npos ? url : url.substr(scheme_end + 3);
  if (nav::is_empty_route(route)) {
    log::warn(kTarget, "opened URL {} names no route — ignored", text::debug_quoted(url));
    return;
  }
  nav::set_pending_deep_link(std::move(route));
}

void set_open_files_handler(OpenFilesHandler handler) {
  // Only stores the handler: batches queued earlier wait for the next drain_open_files().
  handlers().files = std::move(handler);
}

void add_url_handler(UrlHandler handler) {
  handlers().urls.push_back(std::move(handler));
}

// Clears this thread's handlers and both process-wide queues. The scanned flag stays set, so
// launch arguments already handed out don't come back.
void reset_documents() {
  handlers() = Handlers{};
  Queues& q = queues();
  {
    std::lock_guard lock(q.files_mutex);
    q.files.clear();
  }
  (void)core::take_open_urls();
}

}  // namespace lumo::core::documents
