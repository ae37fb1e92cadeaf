#include "lumo/core/key_events.hpp"

#include <unordered_set>

namespace lumo::core::key_events {
namespace {

std::unordered_set<std::uint64_t>& nodes() {
  thread_local std::unordered_set<std::uint64_t> set;
  return set;
}

}  // namespace

void mark(NodeId node) {
  nodes().insert(node.bits());
}
void unmark(NodeId node) {
  nodes().erase(node.bits());
}
bool wanted(std::uint64_t node_bits) {
  return nodes().contains(node_bits);
}

}  // namespace lumo::core::key_events
