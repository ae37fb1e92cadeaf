#pragma once
// The cover: content laid over the rest of a window while a presented key is set.
//
//   auto shown = reactive::Signal<std::optional<std::string>>::create(std::nullopt);
//   NodeId cover = NavCover::mount(
//       NavCoverSpec{.content = [](const std::string& key) { return quote_details(key); },
//                    .presented = shown,
//                    .routable = true},
//       parent);
//   shown.set("AAPL");       // the content for "AAPL" is built and the cover shows
//   shown.set(std::nullopt); // the cover hides and its content is disposed
//
// The content of one key is built under an owner of its own, which provides the navigation order
// context to everything built inside: route handlers there are asked before those of covers
// presented earlier and of the window below. A routable cover takes part in routing itself: a
// route segment presents it with that segment as its key, and going back dismisses it. When the
// toolkit dismisses the cover by itself its content goes and the key is cleared; a back event
// (Escape on a cover that allows it) clears the key unless a shield is raised.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lumo/core/draw_list.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {

// The ordering that route handlers built inside a cover's content take: `order` holds the
// cover's presentation number (renewed at each presentation), `base` is added to their depth.
struct NavOrderContext {
  std::shared_ptr<std::uint64_t> order;
  std::uint64_t base = 0;
};

// The navigation order context around what is building now, or a fresh one (order 0, base 0).
[[nodiscard]] NavOrderContext current_nav_order();

// The activation a route handler built now reports: the presentation number of the enclosing
// cover, read when asked.
[[nodiscard]] std::function<std::uint64_t()> nav_order_activation(const NavOrderContext& context);

struct NavCoverSpec {
  // The content shown for a presented key.
  SharedFn<PiecePtr(const std::string&)> content;
  // The colour laid behind the content of a presented key (none: the cover has no background of
  // its own). A sheet drawn by the cover itself brings its own scrim instead.
  SharedFn<std::optional<core::Color>(const std::string&)> background;
  // The presented key; none: dismissed.
  reactive::Signal<std::optional<std::string>> presented;
  // Presentation flags, passed as the cover node's props: flag1 = 1 with flag2 = 0 asks for a
  // sheet; otherwise a non-zero flag2 or flag3 lets Escape dismiss the cover. A renderer without
  // sheets gets the sheet drawn by the cover: a dimmed scrim over the window and the content on a
  // centred panel, except in a compact window, where the content fills the cover.
  std::uint8_t flag1 = 0;
  std::uint8_t flag2 = 0;
  std::uint8_t flag3 = 0;
  bool routable = false;
};

struct NavCover {
  // Builds the cover under `parent` and returns the cover node. The cover lives as long as the
  // current owner.
  static NodeId mount(NavCoverSpec spec, NodeId parent);
};

// The cover as a piece.
[[nodiscard]] PiecePtr nav_cover(NavCoverSpec spec);

// Counters of one thread's covers, for tests.
struct NavCoverCounters {
  std::uint64_t contents_built = 0;
  std::uint64_t contents_disposed = 0;
};
[[nodiscard]] NavCoverCounters& nav_cover_counters();

}  // namespace lumo::pieces
