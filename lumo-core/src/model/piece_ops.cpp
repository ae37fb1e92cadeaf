// The per-thread registry of piece operations.
#include "lumo/core/model/piece_ops.hpp"

#include <map>
#include <utility>

#include "lumo/core/tree.hpp"

namespace lumo::core::piece_ops {
namespace {

using Key = std::pair<std::string, std::string>;

// Each thread has its own table, so a handler is found only on the thread that registered it.
std::map<Key, Handler, std::less<>>& registry() {
  thread_local std::map<Key, Handler, std::less<>> handlers;
  return handlers;
}

}  // namespace

void register_handler(std::string kind, std::string action,
                      std::function<void(NodeId, std::string_view, std::any)> handler) {
  // A second registration for the same kind and action replaces the first; a call already running
  // keeps the old handler alive through its own pointer.
  registry()[Key{std::move(kind), std::move(action)}] =
      std::make_shared<const std::function<void(NodeId, std::string_view, std::any)>>(
          std::move(handler));
}

void unregister_handler(std::string_view kind, std::string_view action) {
  registry().erase(Key{std::string(kind), std::string(action)});
}

std::optional<Handler> lookup(std::string_view kind, std::string_view action) {
  const auto found = registry().find(Key{std::string(kind), std::string(action)});
  if (found == registry().end()) return std::nullopt;
  return found->second;
}

// The node's kind and the action together select the handler. False means that nothing ran, not
// that a handler failed.
bool perform(NodeId node, std::string_view action, std::string_view text, std::any payload) {
  const std::optional<std::string_view> kind = tree::kind_of(node);
  if (!kind) return false;
  const std::optional<Handler> handler = lookup(*kind, action);
  // Covers a missing registration, a null pointer and an empty std::function, which would throw
  // when called.
  if (!handler || !*handler || !**handler) return false;
  // The handler is held by this call, so it may unregister itself.
  (**handler)(node, text, std::move(payload));
  return true;
}

}  // namespace lumo::core::piece_ops
