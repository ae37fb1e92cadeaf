// Route parsing, dispatch to route handlers, route changes and deep links.
#include "lumo/core/model/nav.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"
#include "lumo/core/model/sort_orders.hpp"
#include "lumo/reactive/posters.hpp"

namespace lumo::core::nav {
namespace {

using HandlerRef = std::shared_ptr<const RouteHandler>;

struct Entry {
  std::uint64_t id;
  HandlerRef handler;
};

// There is one instance per thread, so handlers, pending segments and the recorded route are
// visible only to calls on that thread. Deep links sit outside it in a process-wide slot under a
// mutex.
struct NavState {
  std::vector<Entry> handlers;
  std::uint64_t next_id = 1;
  // Segments of a multi-part route that nobody has taken yet. They outlive the dispatch, so a
  // handler registered later can still consume them from the front.
  std::vector<std::string> pending;
  std::string last_route;
  // Never null. A dispatch swaps in a new vector instead of changing this one, so a pointer from
  // route_query keeps its contents.
  std::shared_ptr<const std::vector<QueryParam>> query =
      std::make_shared<const std::vector<QueryParam>>();
  std::shared_ptr<RouteStore> store;
  RouteObserver observer;
};

NavState& state() {
  thread_local NavState s;
  return s;
}

std::mutex& deep_link_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& deep_link_slot() {
  static std::optional<std::string> slot;
  return slot;
}

// Empty pieces are dropped: with '/', "/a//b/" yields "a" and "b". The views point into the given
// text, which must outlive them.
std::vector<std::string_view> split_non_empty(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns copied shared pointers, so handlers can be added or removed during a walk and the listed
// ones stay alive.
std::vector<HandlerRef> in_order() {
  std::vector<HandlerRef> out;
  for (const Entry& e : state().handlers) out.push_back(e.handler);
  return out;
}

// Newest first, then stably by activation and depth, both descending.
std::vector<HandlerRef> by_activation() {
  std::vector<HandlerRef> list = in_order();
  // Reversing comes first because the stable sort leaves handlers with equal activation and depth
  // in this newest-first order.
  std::ranges::reverse(list);
  sort_orders::for_dispatch(list, [](const HandlerRef& h) {
    return std::pair<std::uint64_t, std::uint64_t>(h->activation(), h->depth);
  });
  return list;
}

std::uint64_t depth_of(const HandlerRef& h) {
  return h->depth;
}

// The handlers after `target` when `list` is ordered stably by depth.
std::vector<HandlerRef> deeper_than(std::vector<HandlerRef> list, const HandlerRef& target) {
  sort_orders::by_depth(list, depth_of);
  auto it = std::ranges::find(list, target);
  // Position decides, so a handler of equal depth that comes later in `list` is included. A target
  // that is gone gives an empty result.
  if (it == list.end()) return {};
  return {std::next(it), list.end()};
}

// Feeds the handler until it refuses a segment or none remain. With "net" and "wifi" pending, a
// handler accepting only "net" leaves "wifi" for the next one.
void offer_pending(const HandlerRef& handler) {
  for (;;) {
    std::vector<std::string>& pending = state().pending;
    if (pending.empty()) return;
    std::string first = pending.front();
    if (!handler->accept_pending(first)) return;
    std::vector<std::string>& after = state().pending;
    if (!after.empty()) after.erase(after.begin());
  }
}

HandlerRef first_with_top_key(const std::vector<HandlerRef>& list, const std::string& key) {
  for (const HandlerRef& h : list) {
    if (h->top_key() == key) return h;
  }
  return nullptr;
}

// A route of at most one segment goes to the active handlers, highest activation first. For a
// longer one, a handler whose top key already equals the first segment is left as it is and only
// those after it move; failing that, the first handler to accept the segment takes it. The
// remaining segments are then offered in depth order, and leftovers stay pending after a
// successful dispatch.
bool dispatch(const Route& route) {
  NavState& s = state();
  s.pending.clear();
  s.query = std::make_shared<const std::vector<QueryParam>>(route.query);
  const std::vector<std::string>& segments = route.segments;
  if (segments.size() <= 1) {
    const std::string segment = segments.empty() ? std::string() : segments.front();
    for (const HandlerRef& h : by_activation()) {
      if (h->is_active() && h->navigate(segment)) return true;
    }
    return false;
  }
  const std::vector<std::string> rest(segments.begin() + 1, segments.end());
  if (HandlerRef matched = first_with_top_key(in_order(), segments.front())) {
    // Set before any navigate call, because a handler that registers during one reads these
    // segments. For "a/b/c" they are "b" and "c".
    state().pending = rest;
    std::vector<HandlerRef> deeper = deeper_than(in_order(), matched);
    for (auto it = deeper.rbegin(); it != deeper.rend(); ++it) (*it)->navigate("");
    // Navigating can add or remove handlers, so both the list and the match are looked up again.
    std::vector<HandlerRef> fresh = in_order();
    if (HandlerRef again = first_with_top_key(fresh, segments.front())) {
      for (const HandlerRef& h : deeper_than(fresh, again)) offer_pending(h);
    }
    return true;
  }
  state().pending = rest;
  HandlerRef taker;
  for (const HandlerRef& h : in_order()) {
    if (h->navigate(segments.front())) {
      taker = h;
      break;
    }
  }
  if (!taker) {
    state().pending.clear();
    return false;
  }
  std::vector<HandlerRef> fresh = in_order();
  // The taker may have been removed while navigating. The route still counts as taken and the rest
  // stays pending.
  if (std::ranges::find(fresh, taker) == fresh.end()) return true;
  std::vector<HandlerRef> kept;
  for (HandlerRef& h : deeper_than(fresh, taker)) {
    if (h->is_active()) kept.push_back(std::move(h));
  }
  // Handlers registered during navigate may have used up the rest already; the kept ones are then
  // left where they are.
  if (!state().pending.empty()) {
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) (*it)->navigate("");
  }
  for (const HandlerRef& h : kept) offer_pending(h);
  return true;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after '%': "%2F" becomes 2 * 16 + 15 = 47, a slash, while
    // "%4" and "%zz" are copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  // Checked over the whole result, because one character can span several escapes, as the two
  // bytes of "%C3%A9" do.
  return utf8::to_valid_lossy(bytes);
}

// Escapes the separators parse_route looks for, and '%' itself, since a literal "%2F" would
// otherwise decode to a slash. Other bytes pass unchanged.
std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '%': out += "%25"; break;
      case '&': out += "%26"; break;
      case '/': out += "%2F"; break;
      case '=': out += "%3D"; break;
      case '?': out += "%3F"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Splits before decoding, so an escaped separator stays inside its piece. "/a/b%2Fc?x=1&flag"
// gives the segments "a" and "b/c", and the pairs x with "1" and flag with an empty value.
Route parse_route(std::string_view text) {
  Route route;
  const std::size_t mark = text.find('?');
  const std::string_view path = text.substr(0, mark);
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view() : text.substr(mark + 1);
  for (std::string_view segment : split_non_empty(path, '/')) {
    route.segments.push_back(percent_decode(segment));
  }
  for (std::string_view piece : split_non_empty(query, '&')) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      route.query.emplace_back(percent_decode(piece), std::string());
    } else {
      route.query.emplace_back(percent_decode(piece.substr(0, eq)),
                               percent_decode(piece.substr(eq + 1)));
    }
  }
  return route;
}

std::string format_route(const std::vector<std::string>& segments,
                         const std::vector<QueryParam>& query) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out.push_back('/');
    out += percent_encode(segments[i]);
  }
  for (std::size_t i = 0; i < query.size(); ++i) {
    out.push_back(i == 0 ? '?' : '&');
    out += percent_encode(query[i].first);
    out.push_back('=');
    out += percent_encode(query[i].second);
  }
  return out;
}

bool open_route(std::string_view text) {
  const bool taken = dispatch(parse_route(text));
  // Runs even when nothing took the route, since the handlers that were asked may have changed.
  route_change_check();
  return taken;
}

bool navigate_back() {
  bool popped = false;
  for (const HandlerRef& h : by_activation()) {
    if (h->is_active() && h->back()) {
      popped = true;
      break;
    }
  }
  route_change_check();
  return popped;
}

// Joins the active handlers' segments in depth order, without the query. No handlers at all gives
// nullopt; handlers with none active give an empty string.
std::optional<std::string> current_route() {
  std::vector<HandlerRef> list = in_order();
  if (list.empty()) return std::nullopt;
  sort_orders::by_depth(list, depth_of);
  std::vector<std::string> segments;
  for (const HandlerRef& h : list) {
    if (!h->is_active()) continue;
    std::ranges::move(h->segments(), std::back_inserter(segments));
  }
  return format_route(segments);
}

std::shared_ptr<const std::vector<QueryParam>> route_query() {
  return state().query;
}

std::vector<std::string> pending_segments() {
  return state().pending;
}

void route_change_check() {
  std::string route = current_route().value_or(std::string());
  NavState& s = state();
  if (route == s.last_route) return;
  // Recorded before the observer runs, so a nested check on an unchanged route does nothing. The
  // observer is copied, so it can be replaced while running.
  s.last_route = route;
  if (RouteObserver observer = s.observer) (*observer)(route, std::nullopt);
}

// Records and reports a route without navigating any handler. Only the route is compared, so a new
// companion alone is not reported.
void set_current_route(std::string route, std::optional<std::string> companion) {
  NavState& s = state();
  if (route == s.last_route) return;
  s.last_route = route;
  if (RouteObserver observer = s.observer) (*observer)(route, companion);
}

// The result can take a segment but adds none to the route, never goes back and refuses pending
// ones. It always counts as active.
RouteHandler RouteHandler::passive(std::function<bool(const std::string&)> navigate) {
  RouteHandler handler;
  handler.navigate = std::move(navigate);
  handler.back = [] { return false; };
  handler.top_key = [] { return std::string(); };
  handler.accept_pending = [](const std::string&) { return false; };
  handler.segments = [] { return std::vector<std::string>(); };
  handler.activation = [] { return std::uint64_t{0}; };
  handler.is_active = [] { return true; };
  return handler;
}

std::uint64_t register_route_handler(RouteHandler handler) {
  NavState& s = state();
  const std::uint64_t id = s.next_id++;
  auto ref = std::make_shared<const RouteHandler>(std::move(handler));
  s.handlers.push_back({id, ref});
  if (!s.pending.empty()) {
    // A route is still being resolved, so the newcomer gets an empty segment and then the pending
    // ones. `ref` keeps it alive if the call removes its entry.
    ref->navigate("");
    offer_pending(ref);
  }
  return id;
}

void remove_route_handler(std::uint64_t id) {
  std::erase_if(state().handlers, [id](const Entry& e) { return e.id == id; });
}

void set_route_observer(RouteObserver observer) {
  state().observer = std::move(observer);
  // The present route becomes the baseline, so the new observer hears only of later changes.
  state().last_route = current_route().value_or(std::string());
}

void set_route_store(std::shared_ptr<RouteStore> store) {
  state().store = std::move(store);
}

bool has_route_store() {
  return state().store != nullptr;
}

std::optional<std::string> load_saved_route(std::string_view key) {
  std::shared_ptr<RouteStore> store = state().store;
  return store ? store->load(key) : std::nullopt;
}

void save_route(std::string_view key, std::string_view route) {
  if (std::shared_ptr<RouteStore> store = state().store) store->save(key, route);
}

void reset_navigation() {
  NavState& s = state();
  s.handlers.clear();
  // Numbering restarts, so an id issued before the reset must not be used after it.
  s.next_id = 1;
  s.pending.clear();
  s.query = std::make_shared<const std::vector<QueryParam>>();
}

// A non-empty, valid UTF-8 LUMO_DEEPLINK wins over the slot. The slot is read but not emptied, so
// asking does not use the link up.
std::optional<std::string> launch_deep_link() {
  if (const char* env = std::getenv("LUMO_DEEPLINK")) {
    std::string_view value(env);
    if (!value.empty() && utf8::valid(value)) return std::string(value);
  }
  std::lock_guard lock(deep_link_mutex());
  const std::optional<std::string>& slot = deep_link_slot();
  if (slot && !slot->empty()) return slot;
  return std::nullopt;
}

bool has_launch_deep_link() {
  return launch_deep_link().has_value();
}

void set_pending_deep_link(std::string link) {
  if (link.empty()) return;
  {
    // The lock ends before posting, because the posted task locks the same mutex. If two links
    // arrive before the first task runs, the later one replaces the earlier and the second task
    // finds nothing.
    std::lock_guard lock(deep_link_mutex());
    deep_link_slot() = std::move(link);
  }
  if (reactive::main_poster_installed()) {
    reactive::post_to_main([] {
      if (std::optional<std::string> taken = take_pending_deep_link()) open_deep_link(*taken);
    });
  }
}

std::optional<std::string> take_pending_deep_link() {
  std::lock_guard lock(deep_link_mutex());
  return std::exchange(deep_link_slot(), std::nullopt);
}

bool is_empty_route(std::string_view text) {
  const Route route = parse_route(text);
  return route.segments.empty() && route.query.empty();
}

void open_deep_link(std::string_view link) {
  if (is_empty_route(link)) {
    log::warn(kTarget, "deep link {} names no route — ignored", text::debug_quoted(link));
    return;
  }
  // The comparison is textual and current_route has no query, so a link with a query or a leading
  // slash is dispatched even if it leads to the same place.
  if (std::optional<std::string> current = current_route(); current && *current == link) return;
  if (!open_route(link)) {
    log::warn(kTarget, "requested route {} did not match", text::debug_quoted(link));
  }
}

// Empties the slot whatever the outcome, so a task already posted for the same link does not open
// it again.
std::optional<std::string> run_launch_deep_link() {
  if (std::optional<std::string> link = launch_deep_link()) {
    if (is_empty_route(*link)) {
      log::warn("lumo_core", "launch deep link {} names no route — ignored",
                text::debug_quoted(*link));
    } else if (!open_route(*link)) {
      log::warn("lumo_core", "launch deep link {} did not match a route",
                text::debug_quoted(*link));
    }
  }
  (void)take_pending_deep_link();
  return current_route();
}

}  // namespace lumo::core::nav
