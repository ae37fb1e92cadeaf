// Conditional and deferred content, and item keys.

#include <cstring>
#include <memory>
#include <string>

#include "lumo/core/bindings.hpp"
#include "lumo/core/first_paint.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/after_first_paint.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/reactive/hash_keys.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {
namespace {

// Fixed keys shared by both hash functions below, so that equal item keys give equal hashes in
// every run.
constexpr reactive::HashKeys kZeroKeys{0, 0};

// Creating the owner while the parent is current makes it a child, which is disposed along with
// the parent.
reactive::OwnerKey new_child_owner(reactive::OwnerKey parent_owner) {
  return reactive::with_owner(parent_owner, [] { return reactive::Owner::create(); });
}

// `make` runs under the owner too, so effects and cleanups it registers are torn down with the
// content.
void build_under(reactive::OwnerKey owner, const SharedFn<PiecePtr()>& make, NodeId parent) {
  reactive::with_owner(owner, [&] { build_boxed(make(), parent); });
}

struct ConditionalState {
  NodeId node;
  reactive::OwnerKey parent_owner;
  SharedFn<PiecePtr()> content;
  SharedFn<PiecePtr()> alternative;
  // Owner of the branch now built; empty while the slot shows nothing.
  std::optional<reactive::OwnerKey> content_owner;

  void rebuild(bool value) {
    // The slot may have been removed while the condition was still being watched.
    if (!core::tree::contains(node)) return;
    // The field is cleared before the disposal starts, so a cleanup never finds a key that is
    // already being disposed.
    if (content_owner) reactive::Owner::dispose(*std::exchange(content_owner, std::nullopt));
    while (core::tree::child_count(node) > 0) {
      std::optional<NodeId> child = core::tree::first_child(node);
      if (!child) break;
      core::tree::remove(*child);
    }
    const SharedFn<PiecePtr()>& chosen = value ? content : alternative;
    // Without an alternative, a false condition leaves the slot empty.
    if (!chosen) return;
    // Kept before the build, so that content whose build fails part way is still torn down by
    // the next rebuild instead of running on unowned.
    const reactive::OwnerKey owner = new_child_owner(parent_owner);
    content_owner = owner;
    build_under(owner, chosen, node);
  }
};

}  // namespace

reactive::OwnerKey build_in_child_owner(reactive::OwnerKey parent_owner,
                                        const SharedFn<PiecePtr()>& make, NodeId parent) {
  const reactive::OwnerKey owner = new_child_owner(parent_owner);
  build_under(owner, make, parent);
  return owner;
}

NodeId Conditional::build(NodeId parent) && {
  core::LayoutHints hints;
  hints.flatten = true;
  NodeId node = mount_child(parent, "lumo.layout", {}, std::make_shared<SlotLayout>(), hints);
  // The owner is captured now, because later rebuilds run from the watch callback and still have
  // to hang new content under the owner of this build.
  auto state = std::make_shared<ConditionalState>(
      ConditionalState{node, reactive::Runtime::current_owner(), std::move(content_),
                       std::move(alternative_), std::nullopt});
  SharedFn<bool()> condition = std::move(condition_);
  // Untracked, so that an enclosing computation does not come to depend on the condition.
  bool value = reactive::untrack([&] { return condition(); });
  state->rebuild(value);
  auto recorded = std::make_shared<bool>(value);
  core::watch([condition] { return condition(); },
              [state, recorded](const bool& now) {
                // Only a change of the result rebuilds. With a condition such as count > 0, going
                // from 1 to 2 keeps the content and its state.
                if (now == *recorded) return;
                *recorded = now;
                state->rebuild(now);
              });
  return node;
}

NodeId AfterFirstPaint::build(NodeId parent) && {
  core::LayoutHints hints;
  // A flattened slot gives its children places as if they were the parent's own, and takes no
  // spacing while empty.
  hints.flatten = true;
  const NodeId node = mount_child(parent, "lumo.layout", {}, std::make_shared<SlotLayout>(), hints);
  const reactive::OwnerKey owner = reactive::Runtime::current_owner();
  core::first_paint::after([node, owner, content = std::move(content_)] {
    // The page may go away before the release, through its owner or through the node, so both are
    // checked.
    if (!reactive::Owner::is_alive(owner) || !core::tree::contains(node)) return;
    const reactive::OwnerKey content_owner = new_child_owner(owner);
    reactive::with_owner(content_owner, [&] {
      for (PiecePtr& piece : content()) build_boxed(std::move(piece), node);
    });
  });
  return node;
}

std::uint64_t key_hash(std::string_view key) {
  std::string message(key);
  // The byte 0xFF never occurs in UTF-8 text, so it marks the end of the key: "ab" is hashed as 61
  // 62 FF.
  message.push_back(static_cast<char>(0xFF));
  return reactive::keyed_hash(kZeroKeys, message.data(), message.size());
}

std::uint64_t key_hash_u64(std::uint64_t key) {
  unsigned char bytes[8];
  // Lowest byte first whatever the machine's byte order: 258 becomes 02 01 followed by six zeros.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(key >> (8 * i));
  return reactive::keyed_hash(kZeroKeys, bytes, sizeof bytes);
}

}  // namespace lumo::pieces
