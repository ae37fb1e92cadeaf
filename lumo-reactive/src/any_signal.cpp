/*
 * Tests and edits membership of sets held in signals: the KeySet helpers work on a copy, the
 * ItemIdSet helpers on the stored set in place.
 */
#include "lumo/reactive/any_signal.hpp"

namespace lumo::reactive {

bool key_set_contains(const AnySignal<KeySet>& set, std::string_view key) {
  KeySet keys = set.get();
  if (keys.empty()) return false;
  return keys.contains(std::string(key));
}

void key_set_toggle(const AnySignal<KeySet>& set, bool flag, std::string_view key,
                    ToggleForm form) {
  AnySignal<KeySet>::Shared object = set.object();
  KeySet keys = object->get_untracked();
  // With any form but InsertOnFlag the sense flips: flag false inserts the key, true erases it.
  bool insert = form == ToggleForm::InsertOnFlag ? flag : !flag;
  if (insert) {
    keys.emplace(key);
  } else {
    keys.erase(std::string(key));
  }
  object->set(std::move(keys));
}

bool item_id_set_contains(Signal<ItemIdSet> set, std::uint64_t id) {
  return set.with([id](const ItemIdSet& ids) { return !ids.empty() && ids.contains(id); });
}

void item_id_set_change(Signal<ItemIdSet> set, bool flag, std::uint64_t id) {
  // An update counts as a change even when the id was already present or absent, so dependent
  // effects are still queued.
  set.update([flag, id](ItemIdSet& ids) {
    if (flag) {
      ids.insert(id);
    } else {
      ids.erase(id);
    }
  });
}

}  // namespace lumo::reactive
