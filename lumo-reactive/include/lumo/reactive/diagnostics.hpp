#pragma once
// Read-only views of the calling thread's runtime, for tests, diagnostics and the automation host's
// memory watch. Each call copies what it reports; nothing here changes state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <vector>

#include "lumo/reactive/keys.hpp"

namespace lumo::reactive {

struct NodeInfo {
  NodeKind kind;
  NodeState state;
  std::uint8_t priority;
  bool queued;
  OwnerKey owner;
  std::uint32_t depth;
  std::uint64_t sequence;
  std::uint64_t change_stamp;
  std::uint64_t run_stamp;
  std::vector<ReactiveKey> sources;
  std::vector<ReactiveKey> subscribers;
  std::size_t cleanups;
  bool has_value;
  std::source_location location;
};

struct OwnerInfo {
  OwnerKey parent;
  std::uint32_t depth;
  std::vector<OwnerKey> children;
  std::vector<ReactiveKey> nodes;
  std::size_t cleanups;
  std::size_t contexts;
};

struct RuntimeInfo {
  std::uint64_t clock;
  std::uint64_t creation_sequence;
  std::uint32_t batch_depth;
  bool draining;
  bool flush_scheduled;
  std::vector<ReactiveKey> queue;
  std::vector<ReactiveKey> observers;
  std::size_t turn_end_callbacks;
  std::size_t turn_end_hooks;
  bool has_flush_scheduler;
  bool has_spawner;
  OwnerKey root_owner;
  OwnerKey current_owner;
  std::size_t nodes;
  std::size_t owners;
};

[[nodiscard]] std::optional<NodeInfo> inspect_node(ReactiveKey key);
[[nodiscard]] std::optional<OwnerInfo> inspect_owner(OwnerKey key);
[[nodiscard]] RuntimeInfo inspect_runtime();

}  // namespace lumo::reactive
