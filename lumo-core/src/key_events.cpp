/*
 * Records per thread which key presses a node wants, keyed by the node's bits. A marked node wants
 * every key but the four page keys, while a key list wants exactly the names in it; a node may
 * have both. Nothing here drops an entry by itself, so unmark has to be called to clear the two
 * records.
 */
#include "lumo/core/key_events.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace lumo::core::key_events {
namespace {

std::unordered_set<std::uint64_t>& nodes() {
  thread_local std::unordered_set<std::uint64_t> set;
  return set;
}

std::unordered_map<std::uint64_t, std::vector<std::string>>& activators() {
  thread_local std::unordered_map<std::uint64_t, std::vector<std::string>> map;
  return map;
}

bool is_page_key(std::string_view key) {
  return key == "Home" || key == "End" || key == "PageUp" || key == "PageDown";
}

}  // namespace

void mark(NodeId node) {
  nodes().insert(node.bits());
}
// Replaces any earlier list, where add_keys merges into it and skips repeats.
void mark_keys(NodeId node, std::vector<std::string> keys) {
  activators()[node.bits()] = std::move(keys);
}
void add_keys(NodeId node, const std::vector<std::string>& keys) {
  std::vector<std::string>& listed = activators()[node.bits()];
  for (const std::string& k : keys) {
    if (std::ranges::find(listed, k) == listed.end()) listed.push_back(k);
  }
}
void unmark(NodeId node) {
  nodes().erase(node.bits());
  activators().erase(node.bits());
}
// Looks at marks alone: a node with just a key list gives false here.
bool wanted(std::uint64_t node_bits) {
  return nodes().contains(node_bits);
}
bool wanted(std::uint64_t node_bits, std::string_view key) {
  // A page key on a marked node falls through to the list, so "Home" is wanted only if listed.
  if (nodes().contains(node_bits) && !is_page_key(key)) return true;
  const auto at = activators().find(node_bits);
  if (at == activators().end()) return false;
  for (const std::string& k : at->second) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace lumo::core::key_events
