#pragma once
// Routes, route handlers and deep links.
//
// A route text is path segments joined by "/", optionally followed by "?" and parameters joined by
// "&" ("watchlist", "manage/AAPL?tab=chart"). Navigation pieces (sidebars, tab sets, page stacks)
// register a RouteHandler each; an opened route is dispatched to them level by level, and the
// segments no handler can take yet wait in the pending list until a deeper piece mounts and
// registers. One observer hears of route changes; a RouteStore persists routes by key.
//
// Everything runs on the UI thread except the pending deep-link slot, which any thread may fill.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::core::nav {

inline constexpr std::string_view kTarget = "lumo_core::nav";

using QueryParam = std::pair<std::string, std::string>;

struct Route {
  std::vector<std::string> segments;  // percent-decoded, never empty texts
  std::vector<QueryParam> query;      // percent-decoded; a key without "=" has an empty value
  friend bool operator==(const Route&, const Route&) = default;
};

// What a navigation piece registers. Every member must be set.
struct RouteHandler {
  // Shows the page for a segment at the handler's level; "" asks for its root.
  std::function<bool(const std::string&)> navigate;
  // Pops one step.
  std::function<bool()> back;
  // The segment shown on top ("" at the root).
  std::function<std::string()> top_key;
  // Takes one queued deeper segment.
  std::function<bool(const std::string&)> accept_pending;
  // The segments this handler contributes to the current route.
  std::function<std::vector<std::string>()> segments;
  // Larger means more recently active.
  std::function<std::uint64_t()> activation;
  std::function<bool()> is_active;
  std::uint64_t depth = 0;

  // A handler that takes segments through `navigate` and keeps no stack of its own: nothing to
  // pop or accept, no segments of its own in the route, never activated, always active.
  [[nodiscard]] static RouteHandler passive(std::function<bool(const std::string&)> navigate);
};

// Persists routes under a key (the preference-backed store lives above this package).
class RouteStore {
 public:
  virtual ~RouteStore() = default;
  [[nodiscard]] virtual std::optional<std::string> load(std::string_view key) = 0;
  virtual void save(std::string_view key, std::string_view route) = 0;
};

// Puts any store with `load(key) -> optional<string>` and `save(key, route)` (such as the
// preference-backed store of lumo-part-preferences) behind the RouteStore interface.
template <class Store>
class RouteStoreAdapter final : public RouteStore {
 public:
  explicit RouteStoreAdapter(Store store) : store_(std::move(store)) {}
  std::optional<std::string> load(std::string_view key) override { return store_.load(key); }
  void save(std::string_view key, std::string_view route) override { store_.save(key, route); }

 private:
  Store store_;
};

using RouteObserver = std::shared_ptr<
    const std::function<void(const std::string&, const std::optional<std::string>&)>>;

[[nodiscard]] Route parse_route(std::string_view text);
[[nodiscard]] std::string format_route(const std::vector<std::string>& segments,
                                       const std::vector<QueryParam>& query = {});
// "%" and two hex digits become that byte; everything else stays; invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string percent_decode(std::string_view text);
// "%", "&", "/", "=" and "?" become "%25" "%26" "%2F" "%3D" "%3F".
[[nodiscard]] std::string percent_encode(std::string_view text);

// A text with neither segments nor parameters ("", "/", "//?&"): deep links from outside that say
// this are ignored.
[[nodiscard]] bool is_empty_route(std::string_view text);

// Dispatches a route; true when a handler took its first level.
bool open_route(std::string_view text);
bool navigate_back();
[[nodiscard]] std::optional<std::string> current_route();
// The query parameters of the route opened last.
[[nodiscard]] std::shared_ptr<const std::vector<QueryParam>> route_query();
// The segments still waiting for a handler, oldest first.
[[nodiscard]] std::vector<std::string> pending_segments();
void set_current_route(std::string route, std::optional<std::string> companion);
void route_change_check();

std::uint64_t register_route_handler(RouteHandler handler);
void remove_route_handler(std::uint64_t id);
void set_route_observer(RouteObserver observer);
void set_route_store(std::shared_ptr<RouteStore> store);
[[nodiscard]] bool has_route_store();
// The run entry's default: installs `store` only when no store is installed yet.
template <class Store>
void install_default_route_store(Store store) {
  if (!has_route_store()) {
    set_route_store(std::make_shared<RouteStoreAdapter<Store>>(std::move(store)));
  }
}
[[nodiscard]] std::optional<std::string> load_saved_route(std::string_view key);
void save_route(std::string_view key, std::string_view route);
// Clears handlers, pending segments and the query; the next handler id is 1 again.
void reset_navigation();

// LUMO_DEEPLINK when set, valid UTF-8 and not empty; else the pending slot's text (kept there).
[[nodiscard]] std::optional<std::string> launch_deep_link();
[[nodiscard]] bool has_launch_deep_link();
// Any thread. Stores the link and, when a main poster is installed, posts its opening.
void set_pending_deep_link(std::string link);
[[nodiscard]] std::optional<std::string> take_pending_deep_link();
// Opens a link unless it is the current route; warns when no handler takes it. A link that names
// no route ("" or "/") is ignored with a warning.
void open_deep_link(std::string_view link);
// The launch job: opens the launch deep link (warning when nothing matched), then empties the
// pending slot. Answers the current route, which the caller hands to the tree.
std::optional<std::string> run_launch_deep_link();

}  // namespace lumo::core::nav
