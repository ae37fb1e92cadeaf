#pragma once
// The list piece: a keyed vector of items shown as the rows of one "lumo.list" node.
//
//   List<Quote>([=] { return quotes.get(); }, [](const Quote& q) { return q.symbol; },
//               [](RowItem<Quote> row) { return boxed(quote_row(row)); })
//       .on_select([](const std::string& symbol) { open(symbol); })
//
// The list never asks the application which row is where: the native view asks the list (through
// the `core::ListConfig` the build installs) how many rows there are, which key a row has and what
// a row shows. Each row is built once, under an owner of its own, from a `RowItem`; when the view
// shows another item in a row it keeps, the row's key and item signals are written and nothing is
// rebuilt. Items are matched by 64-bit hashes of their keys.
//
// Row content is built into a detached "lumo.layout" holder node (pass-through, so the content
// lays out as the cell's own child); `core::BuiltRow::content` holds a `std::shared_ptr<NodeId>`
// naming that holder, which the cell host appends to the native cell.
//
// Only what depends on the item type is a template here: `ListState` (items, keys and their
// hashes) and `list_detail::TypedRows`, which turns items into keys and rows and calls the
// application's key handlers. The build hands that to one core compiled once
// (`list_detail::build_list`, src/lists/list_core.cpp): events, the native view's configuration,
// local deletes and moves, selection, scrolling and the watches.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/base/panic.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/pieces/lists/list_items.hpp"
#include "lumo/pieces/lists/row_item.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/pieces/values.hpp"
#include "lumo/reactive/any_signal.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {

// The row height asked of the native list: fixed points, or automatic.
struct RowHeight {
  // The tag's word as the list configuration carries it: 0 fixed, anything else automatic.
  enum class Tag : std::uint64_t { Fixed = 0, Automatic = 1 };
  Tag tag = Tag::Automatic;
  double value = 0;  // Fixed: the height in points
  [[nodiscard]] static RowHeight fixed(double points) { return {Tag::Fixed, points}; }
  [[nodiscard]] static RowHeight automatic() { return {Tag::Automatic, 0}; }
  friend bool operator==(const RowHeight&, const RowHeight&) = default;
};

struct DeleteSpec {
  std::optional<TextValue> label;
  SharedFn<void(std::uint64_t)> on_delete;
  SharedFn<bool(std::uint64_t)> guard;  // empty: every row
  BoolValue enabled{true, {}};
};

struct MoveVerdict {
  enum class Kind : std::uint8_t { Allow = 0, Deny = 1, Redirect = 2 };
  Kind kind = Kind::Allow;
  std::uint64_t row = 0;  // Redirect only
};

struct MoveSpec {
  SharedFn<void(std::uint64_t, std::uint64_t)> on_move;
  SharedFn<MoveVerdict(std::uint64_t, std::uint64_t)> guard;  // empty: every move
  // A drag let go over a place that the guard refused: (dragged row, refused row).
  SharedFn<void(std::uint64_t, std::uint64_t)> on_refused;
  BoolValue enabled{true, {}};
};

// One swipe action of a row. The display block and word are passed on to whoever asks for the
// offer; the list gives them no meaning.
struct SwipeAction {
  std::array<std::uint8_t, 32> display{};
  std::uint64_t word = 0;
  TextValue label;
  SharedFn<void()> handler;
  std::uint8_t flag_a = 0;
  std::uint8_t flag_b = 0;
};
using SwipeFn = SharedFn<std::vector<SwipeAction>(std::uint64_t)>;

// What an offer hands on: the swipe action's display data and current label, without its handler.
struct OfferedDisplay {
  std::array<std::uint8_t, 32> display{};
  std::uint64_t word = 0;
};

struct SelectionBinding {
  SharedFn<std::optional<std::uint64_t>()> selected_key;  // reactive
  SharedFn<void(std::optional<std::uint64_t>)> set_selected;
};

// The props of the "lumo.list" node, made once at build.
struct ListProps {
  RowHeight::Tag row_height_tag = RowHeight::Tag::Automatic;
  double row_height = 0;
  std::string delete_label;
  bool activatable = false;
  bool selectable = false;
  std::uint8_t style = 0;
  bool reorderable = false;
  bool deletable = false;
  bool has_swipe_actions = false;
  bool list_flag = false;
  bool has_sections = false;
  std::uint8_t separators = 2;  // 0 false, 1 true, 2 unset
  friend bool operator==(const ListProps&, const ListProps&) = default;
};

// What the renderer reads when it makes the list's widget: the renderer knows the record by its
// type, so the node carries this one.
[[nodiscard]] inline core::ListProps native_list_props(const ListProps& p) {
  return core::ListProps{.automatic_row_height = p.row_height_tag != RowHeight::Tag::Fixed,
                         .row_height = p.row_height,
                         .selectable = p.selectable,
                         .reorderable = p.reorderable,
                         .pinned_rows = p.has_sections,
                         .separators = p.separators == 1};
}

namespace list_detail {

// A detached pass-through node that row content is built into.
[[nodiscard]] NodeId make_row_holder();
// Builds `piece` into a new holder; answers the holder.
[[nodiscard]] NodeId build_row_content(PiecePtr piece);
// The row of a first-visible report: finite and not negative, truncated, saturating.
[[nodiscard]] std::optional<std::uint64_t> first_visible_row(double value);
// Posts the job that selects `selected` (none clears) and then scrolls to `scroll`.
void post_selection_job(NodeId list, std::optional<std::uint64_t> selected,
                        std::optional<std::uint64_t> scroll);
// Posts the job that makes `rows` the selected rows.
void post_selected_rows(NodeId list, std::vector<std::uint64_t> rows);

// Moves the element at `from` so that it ends at `to`.
template <class V>
void move_element(std::vector<V>& v, std::size_t from, std::size_t to) {
  V value = std::move(v[from]);
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(from));
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), std::move(value));
}

}  // namespace list_detail

// The list's shared state: where items come from, and the items and key hashes of the last
// refresh. `ForEach` uses it as well.
//
// The items come from a source function that answers the whole vector, or from a `ListItems`
// store. With a source, a refresh copies every item and calls the key function on each; a hash is
// kept with its key, so only keys that changed place are hashed again. With a store, a refresh
// applies the store's changes since the last one: one changed item costs one key call and one
// hash, and a moved, inserted or removed one a shift of the vectors. A local edit (delete, move)
// makes the state's vectors differ from the store's, so the refresh after it copies everything.
template <class T, class K = std::string>
struct ListState {
  using Row = RowItem<T, K>;

  ListState(SharedFn<std::vector<T>()> s, SharedFn<K(const T&)> k)
      : source(std::move(s)), key(std::move(k)) {}
  ListState(ListItems<T> store, SharedFn<K(const T&)> k)
      : source([store] { return store.get(); }),
        key(std::move(k)),
        store_(store),
        reader_(store.reader()) {}

  // Re-reads the items (no cell held while the application's functions run) and replaces items
  // and keys.
  void refresh() {
    if (!store_) {
      replace_all(source());
      return;
    }
    typename ListItems<T>::Delta delta = store_->read(*reader_);
    if (std::exchange(edited_locally_, false) && !delta.full) {
      // The local edit's vectors are not the store's as of the last read: start again.
      delta.full = true;
      delta.items = reactive::untrack([&] { return store_->get(); });
    }
    if (delta.full) {
      replace_all(std::move(delta.items));
    } else if (!apply(delta.changes)) {
      replace_all(reactive::untrack([&] { return store_->get(); }));
    }
  }
  // `refresh`, answering a copy of the new key vector.
  std::vector<std::uint64_t> refresh_items() {
    refresh();
    return key_vector();
  }
  [[nodiscard]] std::uint64_t len() { return items.borrow()->size(); }
  [[nodiscard]] std::uint64_t key_at(std::uint64_t i) {
    auto k = keys.borrow();
    return i < k->size() ? (*k)[i] : 0;
  }
  [[nodiscard]] std::vector<std::uint64_t> key_vector() { return *keys.borrow(); }
  // The first row whose key hash is `hash`.
  [[nodiscard]] std::optional<std::uint64_t> find_key(std::uint64_t hash) {
    auto k = keys.borrow();
    auto it = std::ranges::find(*k, hash);
    if (it == k->end()) return std::nullopt;
    return static_cast<std::uint64_t>(it - k->begin());
  }
  // Whether the key vector equals `other`, entry by entry.
  [[nodiscard]] bool keys_equal(const std::vector<std::uint64_t>& other) {
    return *keys.borrow() == other;
  }
  // A copy of item i, when there is one (the cell is released before the copy is used).
  [[nodiscard]] std::optional<T> item_copy(std::uint64_t i) {
    auto v = items.borrow();
    if (i >= v->size()) return std::nullopt;
    return (*v)[i];
  }
  [[nodiscard]] std::optional<K> key_of_row(std::uint64_t i) {
    std::optional<T> item = item_copy(i);
    if (!item) return std::nullopt;
    return key(*item);
  }
  // Two new signals, under the current owner, for a row that shows item i.
  [[nodiscard]] std::optional<Row> row_signals(std::uint64_t i) {
    std::optional<T> copy = item_copy(i);
    if (!copy) return std::nullopt;
    K k = key(*copy);
    auto item_signal = reactive::Signal<T>::create(std::move(*copy));
    auto key_signal = reactive::Signal<K>::create(std::move(k));
    return Row{item_signal, key_signal};
  }
  // Points a row at item i: key first, then item. Past the end: nothing changes.
  void rebind_row(const Row& row, std::uint64_t i) {
    std::optional<T> copy = item_copy(i);
    if (!copy) return;
    K k = key(*copy);
    list_detail::write_row_signal(row.key_signal, std::move(k));
    list_detail::write_row_signal(row.item, std::move(*copy));
  }
  void remove_item(std::uint64_t i) {
    auto v = items.borrow_mut();
    auto k = keys.borrow_mut();
    v->erase(v->begin() + static_cast<std::ptrdiff_t>(i));
    k->erase(k->begin() + static_cast<std::ptrdiff_t>(i));
    if (i < memo_.size()) memo_.erase(memo_.begin() + static_cast<std::ptrdiff_t>(i));
    edited_locally_ = true;
  }
  void move_item(std::uint64_t from, std::uint64_t to) {
    auto v = items.borrow_mut();
    auto k = keys.borrow_mut();
    list_detail::move_element(*v, from, to);
    list_detail::move_element(*k, from, to);
    if (from < memo_.size() && to < memo_.size()) list_detail::move_element(memo_, from, to);
    edited_locally_ = true;
  }

  SharedFn<std::vector<T>()> source;
  SharedFn<K(const T&)> key;
  core::BorrowCell<std::vector<T>> items;
  core::BorrowCell<std::vector<std::uint64_t>> keys;

 private:
  struct Memo {
    K key;
    std::uint64_t hash = 0;
  };
  using Change = typename ListItems<T>::Change;

  // Replaces every item. A key equal to the one the last refresh saw at the same position reuses
  // that hash: one changed item, or a hundred moved ones, cost a hash each and every other item a
  // comparison. Each kept entry pairs a key with its own hash, so a reuse is right whatever
  // happened in between.
  void replace_all(std::vector<T> fresh) {
    const std::size_t n = fresh.size();
    const std::size_t known = std::min(memo_.size(), n);
    memo_.resize(n);
    // The new keys go into the previous refresh's spare vector, which then trades places with the
    // keys in the cell: no allocation once the size has settled.
    spare_keys_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      K k = key(fresh[i]);
      if (i >= known || !(memo_[i].key == k)) {
        const std::uint64_t h = row_key_hash(k);
        memo_[i] = Memo{std::move(k), h};
      }
      spare_keys_[i] = memo_[i].hash;
    }
    // The old items are released after the cell is, since their destructors may run anything.
    std::vector<T> old = std::exchange(*items.borrow_mut(), std::move(fresh));
    std::swap(*keys.borrow_mut(), spare_keys_);
  }

  // Applies a store's changes in order; false when one does not fit the vectors (then nothing
  // after it is applied and the caller copies everything).
  bool apply(std::vector<Change>& changes) {
    for (Change& c : changes) {
      const std::size_t n = memo_.size();
      switch (c.kind) {
        case Change::Kind::Edit: {
          if (c.at + c.values.size() > n) return false;
          std::vector<Memo> fresh = memos_of(c.values);
          auto v = items.borrow_mut();
          auto k = keys.borrow_mut();
          for (std::size_t j = 0; j < c.values.size(); ++j) {
            std::swap((*v)[c.at + j], c.values[j]);
            (*k)[c.at + j] = fresh[j].hash;
            memo_[c.at + j] = std::move(fresh[j]);
          }
          break;
        }
        case Change::Kind::Insert: {
          if (c.at > n || c.values.size() != 1) return false;
          std::vector<Memo> fresh = memos_of(c.values);
          auto v = items.borrow_mut();
          auto k = keys.borrow_mut();
          const auto at = static_cast<std::ptrdiff_t>(c.at);
          v->insert(v->begin() + at, std::move(c.values.front()));
          k->insert(k->begin() + at, fresh.front().hash);
          memo_.insert(memo_.begin() + at, std::move(fresh.front()));
          break;
        }
        case Change::Kind::Erase: {
          if (c.at >= n) return false;
          const auto at = static_cast<std::ptrdiff_t>(c.at);
          // The erased item is released after the cell is.
          [[maybe_unused]] T gone = [&] {
            auto v = items.borrow_mut();
            T value = std::move((*v)[c.at]);
            v->erase(v->begin() + at);
            return value;
          }();
          auto k = keys.borrow_mut();
          k->erase(k->begin() + at);
          memo_.erase(memo_.begin() + at);
          break;
        }
        case Change::Kind::Move: {
          if (c.at >= n || c.to >= n) return false;
          auto v = items.borrow_mut();
          auto k = keys.borrow_mut();
          list_detail::move_element(*v, c.at, c.to);
          list_detail::move_element(*k, c.at, c.to);
          list_detail::move_element(memo_, c.at, c.to);
          break;
        }
      }
    }
    return true;
  }
  // Keys and hashes of new items (no cell held).
  std::vector<Memo> memos_of(const std::vector<T>& values) {
    std::vector<Memo> out;
    out.reserve(values.size());
    for (const T& value : values) {
      K k = key(value);
      const std::uint64_t h = row_key_hash(k);
      out.push_back(Memo{std::move(k), h});
    }
    return out;
  }

  // The keys of the last refresh with their hashes, in item order (kept through local edits).
  // Private to the refresh, so no cell is held while the key function runs.
  std::vector<Memo> memo_;
  std::vector<std::uint64_t> spare_keys_;
  std::optional<ListItems<T>> store_;
  std::shared_ptr<typename ListItems<T>::Reader> reader_;
  bool edited_locally_ = false;
};

// Sections of a list: a section key per row, and a header row built from the item and key
// signals of the first row of each run of equal keys.
template <class T, class K = std::string>
struct SectionSpec {
  SharedFn<std::uint64_t(std::uint64_t)> section_key;
  SharedFn<PiecePtr(RowItem<T, K>)> header_factory;
};

namespace list_detail {

// What a list is built with apart from its items, their keys and its rows: everything here is
// the same whatever the item type.
struct ListOptions {
  RowHeight row_height = RowHeight::automatic();
  std::optional<DeleteSpec> on_delete;
  SharedFn<std::vector<std::uint64_t>()> selected_rows;
  std::optional<SelectionBinding> selection;
  std::optional<reactive::Signal<std::uint64_t>> refresh_trigger;
  std::optional<reactive::AnySignal<std::optional<std::uint64_t>>> scroll_to;
  std::optional<reactive::AnySignal<std::uint64_t>> first_visible;
  std::optional<MoveSpec> reorder;
  SwipeFn leading_swipe;
  SwipeFn trailing_swipe;
  BoolValue list_flag;
  std::uint8_t style = 0;
  bool rebind_after_reload = false;
  std::uint8_t separators = 2;
  // Set with the sections: the rows have section keys and headers.
  bool sectioned = false;
  SharedFn<std::uint64_t(std::uint64_t)> section_key;
};

// The item-typed half of a built list, as the list's core sees it: the items and their key hashes,
// the rows built from them, and the application's handlers that take keys. `List` implements it
// over a `ListState`; everything else (events, native configuration, local edits, selection,
// scrolling) is the core's, in list_core.cpp.
class ListRows {
 public:
  virtual ~ListRows() = default;

  // The items, as `ListState` keeps them.
  virtual void refresh() = 0;
  [[nodiscard]] virtual std::uint64_t len() = 0;
  [[nodiscard]] virtual std::uint64_t key_at(std::uint64_t i) = 0;
  [[nodiscard]] virtual std::vector<std::uint64_t> key_vector() = 0;
  [[nodiscard]] virtual std::optional<std::uint64_t> find_key(std::uint64_t hash) = 0;
  [[nodiscard]] virtual bool keys_equal(const std::vector<std::uint64_t>& other) = 0;
  virtual void remove_item(std::uint64_t i) = 0;
  virtual void move_item(std::uint64_t from, std::uint64_t to) = 0;
  // The hash of row `row`'s key, computed from a copy of its item; none for a row with no item.
  [[nodiscard]] virtual std::optional<std::uint64_t> key_hash_of_row(std::int64_t row) = 0;

  // The row, or the section header, for item i, under a new child of the current owner.
  [[nodiscard]] virtual core::BuiltRow build_row(std::uint64_t i) = 0;
  [[nodiscard]] virtual core::BuiltRow build_header(std::uint64_t i) = 0;

  // Whether the application handles activation, and single or multiple selection, by key.
  [[nodiscard]] virtual bool activates() const = 0;
  [[nodiscard]] virtual bool selects() const = 0;
  // The handlers, given rows: a row with no item activates nothing and selects no key.
  virtual void activate(std::int64_t row) = 0;
  virtual void select(std::int64_t row) = 0;
  virtual void select_many(const std::vector<std::uint64_t>& rows) = 0;
};

// The props the build gives the list's node.
[[nodiscard]] ListProps list_props(const ListOptions& options, bool activatable, bool selects);
// Mounts the "lumo.list" node under `parent`.
[[nodiscard]] NodeId mount_list(NodeId parent, const ListProps& props);
// Configures the mounted list's native view, handlers and watches over `rows`, and shows the items.
void build_list(NodeId node, ListOptions options, std::shared_ptr<ListRows> rows);

// Builds a row for item i under a new child of the current owner.
template <class T, class K>
core::BuiltRow create_row(const std::shared_ptr<ListState<T, K>>& state,
                          const SharedFn<PiecePtr(RowItem<T, K>)>& factory, std::uint64_t i) {
  reactive::OwnerKey owner = reactive::Owner::create();
  core::BuiltRow built;
  built.owner = owner;
  reactive::with_owner(owner, [&] {
    std::optional<RowItem<T, K>> row = state->row_signals(i);
    if (!row) {
      built.rebind =
          std::make_shared<const std::function<void(std::uint64_t)>>([](std::uint64_t) {});
      return;
    }
    reactive::OwnerKey content = reactive::Owner::create();
    reactive::with_owner(content, [&] {
      built.content = std::make_shared<NodeId>(build_row_content(factory(*row)));
    });
    built.rebind = std::make_shared<const std::function<void(std::uint64_t)>>(
        [state, r = *row](std::uint64_t j) { state->rebind_row(r, j); });
  });
  return built;
}

// `ListRows` over a `ListState` of items of type T with keys of type K.
template <class T, class K>
class TypedRows final : public ListRows {
 public:
  using Factory = SharedFn<PiecePtr(RowItem<T, K>)>;

  TypedRows(std::shared_ptr<ListState<T, K>> state, Factory items, Factory headers,
            SharedFn<void(const K&)> on_activate, SharedFn<void(const K&)> on_select,
            SharedFn<void(const std::vector<K>&)> on_selection_change)
      : state_(std::move(state)),
        item_factory_(std::move(items)),
        header_factory_(std::move(headers)),
        on_activate_(std::move(on_activate)),
        on_select_(std::move(on_select)),
        on_selection_change_(std::move(on_selection_change)) {}

  void refresh() override { state_->refresh(); }
  std::uint64_t len() override { return state_->len(); }
  std::uint64_t key_at(std::uint64_t i) override { return state_->key_at(i); }
  std::vector<std::uint64_t> key_vector() override { return state_->key_vector(); }
  std::optional<std::uint64_t> find_key(std::uint64_t hash) override {
    return state_->find_key(hash);
  }
  bool keys_equal(const std::vector<std::uint64_t>& other) override {
    return state_->keys_equal(other);
  }
  void remove_item(std::uint64_t i) override { state_->remove_item(i); }
  void move_item(std::uint64_t from, std::uint64_t to) override { state_->move_item(from, to); }
  std::optional<std::uint64_t> key_hash_of_row(std::int64_t row) override {
    std::optional<K> k = key_of(row);
    if (!k) return std::nullopt;
    return row_key_hash(*k);
  }

  core::BuiltRow build_row(std::uint64_t i) override {
    return create_row(state_, item_factory_, i);
  }
  core::BuiltRow build_header(std::uint64_t i) override {
    return create_row(state_, header_factory_, i);
  }

  bool activates() const override { return static_cast<bool>(on_activate_); }
  bool selects() const override { return on_select_ || on_selection_change_; }
  void activate(std::int64_t row) override {
    if (std::optional<K> k = key_of(row)) on_activate_(*k);
  }
  void select(std::int64_t row) override {
    std::optional<K> k = key_of(row);
    if (on_select_ && k) on_select_(*k);
    if (on_selection_change_) on_selection_change_(k ? std::vector<K>{*k} : std::vector<K>{});
  }
  void select_many(const std::vector<std::uint64_t>& rows) override {
    if (!on_selection_change_) return;
    std::vector<K> keys;
    for (std::uint64_t r : rows) {
      if (std::optional<K> k = key_of(static_cast<std::int64_t>(r))) keys.push_back(std::move(*k));
    }
    on_selection_change_(keys);
  }

 private:
  // The key of row i, computed with the items released before any handler runs.
  std::optional<K> key_of(std::int64_t i) {
    if (i < 0) return std::nullopt;
    return state_->key_of_row(static_cast<std::uint64_t>(i));
  }

  std::shared_ptr<ListState<T, K>> state_;
  Factory item_factory_;
  Factory header_factory_;
  SharedFn<void(const K&)> on_activate_;
  SharedFn<void(const K&)> on_select_;
  SharedFn<void(const std::vector<K>&)> on_selection_change_;
};

}  // namespace list_detail

template <class T, class K = std::string>
class List {
 public:
  using Row = RowItem<T, K>;
  using Factory = SharedFn<PiecePtr(Row)>;

  List(SharedFn<std::vector<T>()> items, SharedFn<K(const T&)> key, Factory factory)
      : item_factory_(std::move(factory)), sources_(Sources{std::move(items), std::move(key)}) {}
  // Items from a store: each refresh applies only what changed in it since the last one.
  List(ListItems<T> items, SharedFn<K(const T&)> key, Factory factory)
      : item_factory_(std::move(factory)),
        sources_(Sources{{}, std::move(key), std::move(items)}) {}

  List row_height(RowHeight h) && { return set(options_.row_height, h); }
  List on_delete(DeleteSpec spec) && { return set(options_.on_delete, std::move(spec)); }
  List on_select(SharedFn<void(const K&)> f) && { return set(on_select_, std::move(f)); }
  List on_activate(SharedFn<void(const K&)> f) && { return set(on_activate_, std::move(f)); }
  List on_selection_change(SharedFn<void(const std::vector<K>&)> f) && {
    return set(on_selection_change_, std::move(f));
  }
  List selected_rows(SharedFn<std::vector<std::uint64_t>()> f) && {
    return set(options_.selected_rows, std::move(f));
  }
  List selection(SelectionBinding binding) && {
    return set(options_.selection, std::move(binding));
  }
  List scroll_to(reactive::AnySignal<std::optional<std::uint64_t>> s) && {
    return set(options_.scroll_to, std::optional(s));
  }
  List scroll_to(reactive::Signal<std::optional<std::uint64_t>> s) && {
    return std::move(*this).scroll_to(reactive::AnySignal<std::optional<std::uint64_t>>::create(s));
  }
  List first_visible(reactive::AnySignal<std::uint64_t> s) && {
    return set(options_.first_visible, std::optional(s));
  }
  List refresh_trigger(reactive::Signal<std::uint64_t> s) && {
    return set(options_.refresh_trigger, std::optional(s));
  }
  List reorder(MoveSpec spec) && { return set(options_.reorder, std::optional(std::move(spec))); }
  List leading_swipe(SwipeFn f) && { return set(options_.leading_swipe, std::move(f)); }
  List trailing_swipe(SwipeFn f) && { return set(options_.trailing_swipe, std::move(f)); }
  List list_flag(BoolValue flag) && { return set(options_.list_flag, std::move(flag)); }
  List style(std::uint8_t s) && { return set(options_.style, s); }
  List rebind_after_reload(bool flag) && { return set(options_.rebind_after_reload, flag); }
  List separators(bool flag) && { return set(options_.separators, std::uint8_t(flag ? 1 : 0)); }
  List sections(SectionSpec<T, K> spec) && {
    options_.sectioned = true;
    options_.section_key = std::move(spec.section_key);
    return set(header_factory_, std::move(spec.header_factory));
  }

  // Mounts the list; the item-typed half goes to the list's core, which does the rest.
  NodeId build(NodeId parent) && {
    NodeId node = list_detail::mount_list(parent, props());
    if (!sources_) panic("List built once");
    Sources sources = std::move(*sources_);
    sources_.reset();
    auto state =
        sources.store
            ? std::make_shared<ListState<T, K>>(std::move(*sources.store), std::move(sources.key))
            : std::make_shared<ListState<T, K>>(std::move(sources.items), std::move(sources.key));
    list_detail::build_list(
        node, std::move(options_),
        std::make_shared<list_detail::TypedRows<T, K>>(
            std::move(state), std::move(item_factory_), std::move(header_factory_),
            std::move(on_activate_), std::move(on_select_), std::move(on_selection_change_)));
    return node;
  }

  // The props the build gives its node.
  [[nodiscard]] ListProps props() const {
    return list_detail::list_props(options_, static_cast<bool>(on_activate_),
                                   on_select_ || on_selection_change_);
  }

 private:
  struct Sources {
    SharedFn<std::vector<T>()> items;
    SharedFn<K(const T&)> key;
    std::optional<ListItems<T>> store;
  };
  template <class F, class V>
  List set(F& field, V value) {
    field = std::move(value);
    return std::move(*this);
  }

  list_detail::ListOptions options_;
  Factory item_factory_;
  Factory header_factory_;
  std::optional<Sources> sources_;
  SharedFn<void(const K&)> on_select_;
  SharedFn<void(const K&)> on_activate_;
  SharedFn<void(const std::vector<K>&)> on_selection_change_;
};

}  // namespace lumo::pieces
