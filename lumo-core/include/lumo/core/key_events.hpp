#pragma once
// The nodes that take key presses. A renderer turns a key press on a node's widget into
// `ev::KeyPressed` only for a node in this set, and then stops the key there; keys of other nodes
// go on to the toolkit's own handling (an entry types the character, a button activates).
//
// The set is per thread (the UI thread's). A node is held once however often it is marked.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/node_id.hpp"

namespace lumo::core::key_events {

void mark(NodeId node);
// Marks the node for these keys only (key names as `ev::KeyPressed` gives them, "\r" for Enter
// and " " for Space): other keys go on, so that a row that opens on Enter leaves the arrows to
// its list. Replaces the node's earlier list.
void mark_keys(NodeId node, std::vector<std::string> keys);
// Adds keys to the node's list (a node marked for every key keeps every key).
void add_keys(NodeId node, const std::vector<std::string>& keys);
void unmark(NodeId node);
// Whether the node with these packed bits takes key presses.
[[nodiscard]] bool wanted(std::uint64_t node_bits);
// Whether the node takes this key: the listed ones when marked for keys; every key when marked,
// but the page keys ("Home", "End", "PageUp", "PageDown"), which scroll the page around it unless
// the node lists them.
[[nodiscard]] bool wanted(std::uint64_t node_bits, std::string_view key);

}  // namespace lumo::core::key_events
