#pragma once
// The route-driven navigation stack: a root page and, above it, one pushed page per segment of a
// path signal (outermost first, the last one shown). The path is the only source of truth: pushing
// a page appends a segment, going back removes the last one, and the stack keeps its pages in step
// with the signal, rebuilding only the pages above the part of the path that stayed.
//
//   auto path = reactive::Signal<std::vector<std::string>>::create({});
//   PiecePtr stack = nav_stack(NavStack::create(path, [] { return symbols_list(); })
//                                  .title("Symbols")
//                                  .pages([](const std::string& symbol) { return quote(symbol); })
//                                  .persist("symbols"));
//
// Every pushed page is built under an owner of its own and disposed, with its nodes, when its
// segment leaves the path. The stack takes part in routing: a route opens its segments as pages
// (also below an enclosing navigation's row: "symbols/AAPL"), back pops one page, and its path is
// its part of the current route. With a persistence key it restores its path from the saved route
// at mount, unless a deep link is about to open, and saves the path whenever it changes.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/pieces/toolbar.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {

// An application's description of a navigation stack; consumed whole when the stack is built.
struct NavStack {
  reactive::Signal<std::vector<std::string>> path;  // one segment per page above the root
  SharedFn<PiecePtr()> root;                        // the root page's content
  // The content of the page of one segment; the default builds an empty page.
  SharedFn<PiecePtr(const std::string&)> page_builder;
  TextValue title;  // the root page's title; a computed one keeps the root page's title current
  // The title of the page of one segment (the default: the segment itself); a computed title
  // keeps its page's title current.
  SharedFn<TextValue(const std::string&)> page_title;
  std::optional<std::string> persist_key;  // saved route under "lumo.nav." + key
  // Asked before a back request pops a page, with the action that pops it; true: the guard takes
  // care of the request (it may call the action later). A view that popped the page by itself
  // asks no guard.
  SharedFn<bool(SharedFn<void()>)> back_guard;
  // Toolbars of the root page, shown only while the root page is the shown one.
  std::vector<ToolbarSource> toolbars;

  [[nodiscard]] static NavStack create(reactive::Signal<std::vector<std::string>> path,
                                       SharedFn<PiecePtr()> root);
  NavStack with_title(TextValue text) && {
    title = std::move(text);
    return std::move(*this);
  }
  NavStack pages(SharedFn<PiecePtr(const std::string&)> builder) && {
    page_builder = std::move(builder);
    return std::move(*this);
  }
  NavStack page_titles(SharedFn<TextValue(const std::string&)> titles) && {
    page_title = std::move(titles);
    return std::move(*this);
  }
  NavStack persist(std::string key) && {
    persist_key = std::move(key);
    return std::move(*this);
  }
  NavStack toolbar(ToolbarSource source) && {
    toolbars.push_back(std::move(source));
    return std::move(*this);
  }
  NavStack guard_back(SharedFn<bool(SharedFn<void()>)> guard) && {
    back_guard = std::move(guard);
    return std::move(*this);
  }
};

// The stack's "lumo.nav" node (presented as pushed pages) with its root page.
[[nodiscard]] PiecePtr nav_stack(NavStack spec);

// Counters of one thread's navigation stacks, for tests and benchmarks.
struct NavStackCounters {
  std::uint64_t pages_built = 0;     // pushed pages built
  std::uint64_t pages_disposed = 0;  // pushed pages torn down
  std::uint64_t pops_sent = 0;       // pops the stack asked the view for
};
[[nodiscard]] NavStackCounters& nav_stack_counters();

}  // namespace lumo::pieces
