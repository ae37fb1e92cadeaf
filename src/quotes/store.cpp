#include "quotes/store.hpp"

#include <utility>
#include <vector>

#include "lumo/base/panic.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/generation.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/task.hpp"
#include "quotes/analytics.hpp"
#include "quotes/load.hpp"

namespace tickora::quotes {
namespace {

namespace reactive = lumo::reactive;
using reactive::Effect;
using reactive::Generation;
using reactive::Owner;
using reactive::OwnerKey;
using reactive::Runtime;
using reactive::Signal;

// The registered resources in creation order. Each resource's reload effect lives under an owner of
// its own (a child of the root owner), so that removing the symbol can stop it; its two signals
// live under the root owner, so that a handle a page still holds stays readable.
struct QuoteRegistry {
  struct Entry {
    std::string symbol;
    QuoteResource resource;
    OwnerKey owner;
  };
  std::vector<Entry> entries;
  bool borrowed = false;
};

// Borrows the registry for one step; a nested borrow is misuse.
class RegistryBorrow {
 public:
  explicit RegistryBorrow(QuoteRegistry& registry) : registry_(registry) {
    if (registry_.borrowed) lumo::panic("tickora: the quote registry is already borrowed");
    registry_.borrowed = true;
  }
  ~RegistryBorrow() { registry_.borrowed = false; }
  RegistryBorrow(const RegistryBorrow&) = delete;
  RegistryBorrow& operator=(const RegistryBorrow&) = delete;
  std::vector<QuoteRegistry::Entry>* operator->() { return &registry_.entries; }
  std::vector<QuoteRegistry::Entry>& operator*() { return registry_.entries; }

 private:
  QuoteRegistry& registry_;
};

using RegistryRef = std::shared_ptr<QuoteRegistry>;

RegistryRef quote_registry() {
  const OwnerKey root = Runtime::root_owner();
  if (auto found = reactive::use_context<RegistryRef>(root)) return *found;
  auto registry = std::make_shared<QuoteRegistry>();
  reactive::provide_context(root, registry);
  return registry;
}

// The (refresh generation, trigger) pair of the last load a reload effect started.
using LoadKey = std::pair<std::uint64_t, std::uint64_t>;

struct ReloadState {
  std::string symbol;
  Signal<QuoteState> state;
  Signal<std::uint64_t> trigger;
  std::shared_ptr<Generation> generation;
  std::optional<LoadKey> last;
};

void reload_effect(ReloadState& self) {
  const std::uint64_t trigger = self.trigger.get();
  const std::uint64_t refresh = quote_store().refresh_generation.get();
  reactive::untrack([&] {
    const LoadKey key{refresh, trigger};
    if (self.last == key) return;
    self.last = key;
    const std::uint64_t load_id = self.generation->advance();  // cancels the load in flight
    self.state.set(QuoteLoading{});
    reactive::CancelFn cancel =
        reactive::spawn(load_quote(self.symbol, self.state, self.generation, load_id));
    self.generation->store_pending(std::move(cancel));
  });
}

QuoteResource create_resource(std::string symbol, OwnerKey root, OwnerKey owner) {
  QuoteResource resource{Signal<QuoteState>::create_in(root, QuoteLoading{}),
                         Signal<std::uint64_t>::create_in(root, 0)};
  auto generation = std::make_shared<Generation>();
  reactive::with_owner(owner, [&] {
    auto state = std::make_shared<ReloadState>(
        ReloadState{std::move(symbol), resource.state, resource.trigger, generation, {}});
    Effect::create([state] { reload_effect(*state); }, 1);
    // A load still in flight when the owner goes is cancelled and its result discarded.
    reactive::on_cleanup([generation] { generation->advance(); });
  });
  return resource;
}

void save_and_set_symbols(const SymbolList& list) {
  (void)save_symbols(list);  // a refused write is not reported; the program goes on with the list
  quote_store().symbols.set(list);
}

}  // namespace

QuoteStore QuoteStore::create() {
  StoredSettings stored = load_stored_settings();
  return QuoteStore{
      Signal<SymbolList>::create(std::move(stored.symbols)),
      Signal<std::uint64_t>::create(0),
      Signal<SortMode>::create(stored.sort),
      Signal<ChipMode>::create(stored.chip),
      Signal<bool>::create(stored.overlay),
  };
}

QuoteStore quote_store() {
  const OwnerKey root = Runtime::root_owner();
  if (auto found = reactive::use_context<QuoteStore>(root)) return *found;
  QuoteStore store = reactive::with_owner(root, [] { return QuoteStore::create(); });
  reactive::provide_context(root, store);
  return store;
}

void request_refresh() {
  quote_store().refresh_generation.bump();
}

const Quote* loaded_quote(const QuoteState& state) {
  const auto* loaded = std::get_if<QuoteLoaded>(&state);
  return loaded != nullptr ? loaded->quote.get() : nullptr;
}

const std::string* failure_text(const QuoteState& state) {
  const auto* failed = std::get_if<QuoteFailed>(&state);
  return failed != nullptr && failed->error ? &failed->error->message : nullptr;
}

QuoteResource quote_resource(std::string_view symbol) {
  RegistryRef registry = quote_registry();
  {
    RegistryBorrow entries(*registry);
    for (const QuoteRegistry::Entry& entry : *entries) {
      if (entry.symbol == symbol) return entry.resource;
    }
  }
  // Created without the registry borrowed: the first load starts here and may use it.
  const OwnerKey root = Runtime::root_owner();
  const OwnerKey owner = Owner::new_child_of(root);
  QuoteResource resource = create_resource(std::string(symbol), root, owner);
  RegistryBorrow entries(*registry);
  entries->push_back({std::string(symbol), resource, owner});
  return resource;
}

std::size_t registered_resources() {
  RegistryRef registry = quote_registry();
  RegistryBorrow entries(*registry);
  return entries->size();
}

std::optional<double> tracked_change(std::string_view symbol) {
  const QuoteResource resource = quote_resource(symbol);
  return resource.state.with([](const QuoteState& state) -> std::optional<double> {
    const Quote* quote = loaded_quote(state);
    if (quote == nullptr) return std::nullopt;
    return change_percent(quote->price, quote->previous_close);
  });
}

bool add_symbol(std::string_view symbol) {
  std::optional<SymbolList> next = with_symbol_added(quote_store().symbols.get_untracked(), symbol);
  if (!next) return false;
  save_and_set_symbols(*next);
  return true;
}

void remove_symbol(std::string_view symbol) {
  save_and_set_symbols(with_symbol_removed(quote_store().symbols.get_untracked(), symbol));
  std::vector<OwnerKey> gone;
  {
    RegistryRef registry = quote_registry();
    RegistryBorrow entries(*registry);
    std::erase_if(*entries, [&](const QuoteRegistry::Entry& entry) {
      if (entry.symbol != symbol) return false;
      gone.push_back(entry.owner);
      return true;
    });
  }
  // Disposed after the registry is released: the cleanups cancel the loads in flight.
  for (OwnerKey owner : gone) Owner::dispose(owner);
}

void move_symbol(std::size_t from, std::size_t to) {
  if (auto next = with_symbol_moved(quote_store().symbols.get_untracked(), from, to)) {
    save_and_set_symbols(*next);
  }
}

void remove_symbol_at(std::size_t position) {
  const SymbolList list = quote_store().symbols.get_untracked();
  if (position < list.size()) remove_symbol(list[position]);
}

void set_sort_mode(SortMode mode) {
  (void)save_sort_mode(mode);
  quote_store().sort.set(mode);
}

void cycle_chip_mode() {
  const QuoteStore store = quote_store();
  const ChipMode next = next_chip_mode(store.chip.get_untracked());
  (void)save_chip_mode(next);
  store.chip.set(next);
}

reactive::ReactiveKey overlay_effect() {
  const Signal<bool> overlay = quote_store().overlay;
  return Effect::create(
      [overlay] {
        const bool on = overlay.get();
        // A symbol page creates the effect at every visit: only a change reaches the store.
        reactive::untrack([&] {
          if (lumo::prefs::file::get(OVERLAY_KEY) != overlay_word(on)) (void)save_overlay(on);
        });
      },
      1);
}

void watch_source_settings() {
  DEMO_PREF.on_change([](const bool&) { request_refresh(); });
  watch_proxy(PROXY_PREF, std::make_shared<std::uint64_t>(0));
}

reactive::ReactiveKey watch_proxy(const lumo::prefs::PrefKey<std::string>& proxy_key,
                                  EditCounter edits) {
  return proxy_key.on_change([edits](const std::string&) {
    const std::uint64_t edit = ++*edits;
    // While the application shuts down the task is dropped unstarted and no refresh follows.
    (void)lumo::core::spawn_task(refresh_after_edit(edits, edit));
  });
}

lumo::Task<void> refresh_after_edit(EditCounter edits, std::uint64_t edit) {
  co_await lumo::core::sleep(PROXY_EDIT_DEBOUNCE_MS);
  if (*edits == edit) request_refresh();
}

}  // namespace tickora::quotes
