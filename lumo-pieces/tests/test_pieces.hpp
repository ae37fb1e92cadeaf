#pragma once
// Small pieces for the tests: a leaf that records its build and a piece that fails.

#include <stdexcept>
#include <string>
#include <vector>

#include "lumo/core/tree.hpp"
#include "lumo/pieces/piece.hpp"

namespace lumo::pieces::test {

// The kind of `node`, or "?".
inline std::string kind(NodeId node) {
  return std::string(core::tree::kind_of(node).value_or("?"));
}

// Appends one "lumo.label" node and notes its name in `log` when built.
struct Leaf {
  std::string name;
  std::vector<std::string>* log = nullptr;
  NodeId build(NodeId parent) && {
    NodeId node = mount_child(parent, "lumo.label", core::LabelProps{.text = name});
    if (log) log->push_back("built " + name);
    return node;
  }
};

// Fails without making a node.
struct Failing {
  NodeId build(NodeId) && { throw std::runtime_error("build failed"); }
};

// Counts its destructions, to show that unused pieces and hooks are destroyed.
struct DropCounter {
  int* drops;
  explicit DropCounter(int* d) : drops(d) {}
  DropCounter(DropCounter&& o) noexcept : drops(std::exchange(o.drops, nullptr)) {}
  DropCounter& operator=(DropCounter&&) = delete;
  ~DropCounter() {
    if (drops) ++*drops;
  }
};

}  // namespace lumo::pieces::test
