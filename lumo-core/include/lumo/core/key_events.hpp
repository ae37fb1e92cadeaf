#pragma once
// The nodes that take key presses. A renderer turns a key press on a node's widget into
// `ev::KeyPressed` only for a node in this set, and then stops the key there; keys of other nodes
// go on to the toolkit's own handling (an entry types the character, a button activates).
//
// The set is per thread (the UI thread's). A node is held once however often it is marked.

#include <cstdint>

#include "lumo/core/node_id.hpp"

namespace lumo::core::key_events {

void mark(NodeId node);
void unmark(NodeId node);
// Whether the node with these packed bits takes key presses.
[[nodiscard]] bool wanted(std::uint64_t node_bits);

}  // namespace lumo::core::key_events
