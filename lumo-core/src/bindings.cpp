/*
 * Connects nodes to callbacks and signals: one helper adds an event handler, the other keeps a
 * node's element id in step with a key signal.
 */
#include "lumo/core/bindings.hpp"

#include "lumo/core/tree.hpp"

namespace lumo::core {

void detail::attach_callback(NodeId node, EventHandler callback) {
  tree::add_event_handler(node, std::move(callback));
  run_pending_flush();
}

reactive::ReactiveKey bind_keyed_element_id(NodeId node, const KeyedIdDeclaration& declaration,
                                            reactive::Signal<std::string> key,
                                            std::source_location location) {
  // Reading the key in here makes a new key recompute the id. declaration is held by reference and
  // must outlive the binding.
  return bind(
      node, [&declaration, key] { return make_element_key(declaration, key.get()).text; },
      [](NodeId target, const std::string& id) { tree::set_element_id(target, id); },
      AfterApply::Flush, location);
}

}  // namespace lumo::core
