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

#include <algorithm>
#include <array>
#include <charconv>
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

  List row_height(RowHeight h) && { return set(row_height_, h); }
  List on_delete(DeleteSpec spec) && { return set(delete_, std::move(spec)); }
  List on_select(SharedFn<void(const K&)> f) && { return set(on_select_, std::move(f)); }
  List on_activate(SharedFn<void(const K&)> f) && { return set(on_activate_, std::move(f)); }
  List on_selection_change(SharedFn<void(const std::vector<K>&)> f) && {
    return set(on_selection_change_, std::move(f));
  }
  List selected_rows(SharedFn<std::vector<std::uint64_t>()> f) && {
    return set(selected_rows_, std::move(f));
  }
  List selection(SelectionBinding binding) && { return set(selection_, std::move(binding)); }
  List scroll_to(reactive::AnySignal<std::optional<std::uint64_t>> s) && {
    return set(scroll_to_, std::optional(s));
  }
  List scroll_to(reactive::Signal<std::optional<std::uint64_t>> s) && {
    return std::move(*this).scroll_to(reactive::AnySignal<std::optional<std::uint64_t>>::create(s));
  }
  List first_visible(reactive::AnySignal<std::uint64_t> s) && {
    return set(first_visible_, std::optional(s));
  }
  List refresh_trigger(reactive::Signal<std::uint64_t> s) && {
    return set(refresh_trigger_, std::optional(s));
  }
  List reorder(MoveSpec spec) && { return set(reorder_, std::optional(std::move(spec))); }
  List leading_swipe(SwipeFn f) && { return set(leading_swipe_, std::move(f)); }
  List trailing_swipe(SwipeFn f) && { return set(trailing_swipe_, std::move(f)); }
  List list_flag(BoolValue flag) && { return set(list_flag_, std::move(flag)); }
  List style(std::uint8_t s) && { return set(style_, s); }
  List rebind_after_reload(bool flag) && { return set(rebind_after_reload_, flag); }
  List separators(bool flag) && { return set(separators_, std::uint8_t(flag ? 1 : 0)); }
  List sections(SectionSpec<T, K> spec) && {
    return set(sections_, std::optional(std::move(spec)));
  }

  NodeId build(NodeId parent) &&;

  // The props the build gives its node.
  [[nodiscard]] ListProps props() const {
    ListProps p;
    p.row_height_tag = row_height_.tag;
    p.row_height = row_height_.value;
    if (delete_ && delete_->label) p.delete_label = delete_->label->get_untracked();
    p.activatable = static_cast<bool>(on_activate_);
    p.selectable = on_select_ || on_selection_change_ || selection_;
    p.style = style_;
    p.reorderable = reorder_.has_value();
    // A sectioned list is not offered for deleting, though the delete pair stays configured.
    p.deletable = delete_.has_value() && !sections_.has_value();
    p.has_swipe_actions = leading_swipe_ || trailing_swipe_;
    p.list_flag = list_flag_.read_untracked();
    p.separators = separators_;
    p.has_sections = sections_.has_value();
    return p;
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

  RowHeight row_height_ = RowHeight::automatic();
  std::optional<DeleteSpec> delete_;
  Factory item_factory_;
  std::optional<Sources> sources_;
  SharedFn<void(const K&)> on_select_;
  SharedFn<void(const K&)> on_activate_;
  SharedFn<void(const std::vector<K>&)> on_selection_change_;
  SharedFn<std::vector<std::uint64_t>()> selected_rows_;
  std::optional<SelectionBinding> selection_;
  std::optional<reactive::Signal<std::uint64_t>> refresh_trigger_;
  std::optional<reactive::AnySignal<std::optional<std::uint64_t>>> scroll_to_;
  std::optional<reactive::AnySignal<std::uint64_t>> first_visible_;
  std::optional<MoveSpec> reorder_;
  SwipeFn leading_swipe_;
  SwipeFn trailing_swipe_;
  BoolValue list_flag_;
  std::uint8_t style_ = 0;
  bool rebind_after_reload_ = false;
  std::uint8_t separators_ = 2;
  std::optional<SectionSpec<T, K>> sections_;
};

namespace list_detail {

// The shared cells of one built list.
template <class T, class K>
struct Built {
  std::shared_ptr<ListState<T, K>> state;
  NodeId node;
  core::BorrowCell<std::optional<std::vector<std::uint64_t>>> pending;
  // One section key per item (empty without sections), from the last refresh or local edit.
  core::BorrowCell<std::vector<std::uint64_t>> section_keys;
  SharedFn<std::uint64_t(std::uint64_t)> section_key;
  bool reveal = false;
  // The list's own last selection: 0 none, 1 the id, 2 nothing recorded.
  std::uint8_t echo_tag = 2;
  std::uint64_t echo_id = 0;
  std::optional<SelectionBinding> selection;

  // Refreshes items and keys, then the section keys (no cell held while the application's
  // functions run).
  void refresh() {
    state->refresh();
    if (section_key) {
      const std::uint64_t n = state->len();
      std::vector<std::uint64_t> sections;
      sections.reserve(n);
      for (std::uint64_t i = 0; i < n; ++i) sections.push_back(section_key(i));
      *section_keys.borrow_mut() = std::move(sections);
    }
  }
  // The local edits: change the list's own vectors, record what the native list now shows as the
  // pending keys, and raise the row event.
  void delete_row(std::uint64_t i) {
    if (i >= state->len()) return;
    state->remove_item(i);
    bool sectioned = i < section_keys.borrow()->size();
    if (sectioned) {
      auto v = section_keys.borrow_mut();
      v->erase(v->begin() + static_cast<std::ptrdiff_t>(i));
    }
    *pending.borrow_mut() = state->key_vector();
    core::dispatch_event(node.bits(), core::ev::RowDeleted{i});
  }
  void move_row(std::uint64_t from, std::uint64_t to) {
    const std::uint64_t n = state->len();
    if (from >= n || to >= n) return;
    state->move_item(from, to);
    {
      auto v = section_keys.borrow_mut();
      if (from < v->size() && to < v->size()) move_element(*v, from, to);
    }
    *pending.borrow_mut() = state->key_vector();
    core::dispatch_event(node.bits(), core::ev::RowsReordered{from, to});
  }

  // Shows the bound selection, scrolling to it when the reveal flag is set.
  void apply_selection() {
    std::optional<std::uint64_t> id = reactive::untrack([&] { return selection->selected_key(); });
    std::optional<std::uint64_t> found;
    if (id) found = state->find_key(*id);
    std::optional<std::uint64_t> scroll;
    if (found) {
      if (std::exchange(reveal, false)) scroll = found;
    }
    post_selection_job(node, found, scroll);
  }
};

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

}  // namespace list_detail

template <class T, class K>
NodeId List<T, K>::build(NodeId parent) && {
  core::LayoutHints hints;
  hints.fill_width = true;
  hints.fill_height = true;
  NodeId node =
      mount_child(parent, "lumo.list", core::Props(native_list_props(props())), nullptr, hints);
  if (!sources_) panic("List built once");
  Sources sources = std::move(*sources_);
  sources_.reset();

  auto state =
      sources.store
          ? std::make_shared<ListState<T, K>>(std::move(*sources.store), std::move(sources.key))
          : std::make_shared<ListState<T, K>>(std::move(sources.items), std::move(sources.key));
  auto built = std::make_shared<list_detail::Built<T, K>>();
  built->state = state;
  built->node = node;
  built->selection = selection_;
  if (sections_) built->section_key = sections_->section_key;

  // The key of row i, computed with the items released before any handler runs.
  auto key_of = [state](std::int64_t i) -> std::optional<K> {
    if (i < 0) return std::nullopt;
    return state->key_of_row(static_cast<std::uint64_t>(i));
  };

  if (on_activate_) {
    core::on_event(node, [key_of, f = on_activate_](const core::EventPayload& p) {
      if (const auto* a = p.get_if<core::ev::Activated>()) {
        if (auto k = key_of(static_cast<std::int64_t>(a->position))) f(*k);
      }
    });
  }
  if (on_select_ || on_selection_change_) {
    core::on_event(
        node, [key_of, one = on_select_, many = on_selection_change_](const core::EventPayload& p) {
          if (const auto* s = p.get_if<core::ev::Selected>()) {
            std::optional<K> k = key_of(s->selected);
            if (one && k) one(*k);
            if (many) many(k ? std::vector<K>{*k} : std::vector<K>{});
          } else if (const auto* m = p.get_if<core::ev::MultiSelected>()) {
            if (!many) return;
            std::vector<K> keys;
            for (std::uint64_t r : m->positions) {
              if (auto k = key_of(static_cast<std::int64_t>(r))) keys.push_back(std::move(*k));
            }
            many(keys);
          }
        });
  }
  if (selection_) {
    core::on_event(node, [key_of, built](const core::EventPayload& p) {
      std::optional<std::int64_t> row;
      if (const auto* s = p.get_if<core::ev::Selected>()) {
        row = s->selected;
      } else if (const auto* m = p.get_if<core::ev::MultiSelected>()) {
        row = m->positions.empty() ? -1 : static_cast<std::int64_t>(m->positions.front());
      } else {
        return;
      }
      if (std::optional<K> k = key_of(*row)) {
        std::uint64_t id = row_key_hash(*k);
        built->echo_tag = 1;
        built->echo_id = id;
        built->selection->set_selected(id);
      } else {
        built->echo_tag = 0;
        built->selection->set_selected(std::nullopt);
      }
    });
  }
  if (reorder_) {
    core::on_event(
        node, [f = reorder_->on_move, refused = reorder_->on_refused](const core::EventPayload& p) {
          if (const auto* m = p.get_if<core::ev::RowsReordered>()) {
            f(m->from, m->to);
          } else if (const auto* c = p.get_if<core::ev::Custom>();
                     c != nullptr && refused && c->name == "lumo-list-move-refused") {
            std::uint64_t from = 0;
            const auto [end, error] =
                std::from_chars(c->text.data(), c->text.data() + c->text.size(), from);
            if (error != std::errc() || end != c->text.data() + c->text.size()) return;
            if (auto to = list_detail::first_visible_row(c->value)) refused(from, *to);
          }
        });
  }
  if (delete_) {
    core::on_event(node, [f = delete_->on_delete](const core::EventPayload& p) {
      if (const auto* d = p.get_if<core::ev::RowDeleted>()) f(d->row);
    });
  }
  if (leading_swipe_ || trailing_swipe_) {
    core::on_event(node,
                   [lead = leading_swipe_, trail = trailing_swipe_](const core::EventPayload& p) {
                     const auto* s = p.get_if<core::ev::SwipeActionPerformed>();
                     if (s == nullptr) return;
                     const SwipeFn& side = s->edge != core::SwipeEdge::Leading ? trail : lead;
                     if (!side) return;
                     std::vector<SwipeAction> actions = side(s->row);
                     if (s->action < actions.size() && actions[s->action].handler)
                       actions[s->action].handler();
                   });
  }
  if (first_visible_) {
    core::on_event(node, [target = *first_visible_](const core::EventPayload& p) {
      const auto* c = p.get_if<core::ev::Custom>();
      if (c == nullptr || c->name != "lumo-list-first-visible") return;
      if (auto row = list_detail::first_visible_row(c->value)) target.set_if_changed(*row);
    });
  }

  auto config = std::make_shared<core::ListConfig>();
  config->lead_word = std::to_underlying(row_height_.tag);
  config->lead_number = row_height_.value;
  config->row_count = [state] { return state->len(); };
  config->row_id = [state](std::uint64_t i) { return state->key_at(i); };
  config->build_row = [state, factory = item_factory_](std::uint64_t i) {
    return list_detail::create_row(state, factory, i);
  };
  if (reorder_) {
    config->reorder = core::ListConfig::Reorder{
        .guard = [spec = *reorder_](std::uint64_t from, std::uint64_t to) -> std::int64_t {
          if (!spec.enabled.read_untracked()) return -1;
          if (!spec.guard) return static_cast<std::int64_t>(to);
          MoveVerdict v = spec.guard(from, to);
          if (v.kind == MoveVerdict::Kind::Deny) return -1;
          std::uint64_t target = v.kind == MoveVerdict::Kind::Redirect ? v.row : to;
          // A row beyond the signed range cannot be named; it is clamped by the caller anyway.
          return static_cast<std::int64_t>(
              std::min<std::uint64_t>(target, std::numeric_limits<std::int64_t>::max()));
        },
        .commit = [built](std::uint64_t from, std::uint64_t to) { built->move_row(from, to); },
    };
  }
  if (delete_) {
    config->remove = core::ListConfig::Delete{
        .can_delete =
            [spec = *delete_](std::uint64_t i) {
              if (!spec.enabled.read_untracked()) return false;
              return !spec.guard || spec.guard(i);
            },
        .remove = [built](std::uint64_t i) { built->delete_row(i); },
    };
  }
  if (leading_swipe_ || trailing_swipe_) {
    config->swipe = core::ListConfig::Swipe{
        .offer =
            [lead = leading_swipe_, trail = trailing_swipe_](std::uint64_t i,
                                                             core::SwipeEdge edge) {
              std::vector<core::SwipeAction> offered;
              const SwipeFn& side = edge != core::SwipeEdge::Leading ? trail : lead;
              if (!side) return offered;
              for (const SwipeAction& a : side(i)) {
                offered.push_back(core::SwipeAction{
                    .presentation = OfferedDisplay{a.display, a.word},
                    .label = a.label.get(),
                    .flag_a = a.flag_a,
                    .flag_b = a.flag_b,
                });
              }
              return offered;
            },
        .perform =
            [built](std::uint64_t i, core::SwipeEdge edge, std::uint64_t action) {
              if (i >= built->state->len()) return;
              core::dispatch_event(built->node.bits(),
                                   core::ev::SwipeActionPerformed{i, action, edge});
            },
    };
  }
  if (sections_) {
    config->section_key = [built](std::uint64_t i) {
      auto v = built->section_keys.borrow();
      return i < v->size() ? (*v)[i] : std::uint64_t{0};
    };
    config->build_header = [state, factory = sections_->header_factory](std::uint64_t i) {
      return list_detail::create_row(state, factory, i);
    };
  }
  config->report_first_visible = first_visible_.has_value();
  core::list::configure(node, config);

  reactive::untrack([&] { built->refresh(); });
  core::list::reload_rows(node);
  core::run_pending_flush();

  // E1, the items watch. Written out rather than as a core::watch, which would keep and copy a
  // second key vector that nothing here compares with.
  auto first_run = std::make_shared<bool>(true);
  reactive::Effect::create(
      [built, first_run, rebind = rebind_after_reload_] {
        built->refresh();
        if (std::exchange(*first_run, false)) return;
        reactive::untrack([&] {
          std::optional<std::vector<std::uint64_t>> pending =
              std::exchange(*built->pending.borrow_mut(), std::nullopt);
          if (pending) {
            if (built->state->keys_equal(*pending)) return;
            core::list::reload_rows(built->node);
          } else {
            core::list::reload_rows(built->node);
            if (rebind) core::list::refresh_rows(built->node);
          }
          core::run_pending_flush();
          if (built->selection) built->apply_selection();
        });
      },
      1);
  if (refresh_trigger_) {
    core::watch_trigger(*refresh_trigger_, [node] {
      core::list::refresh_rows(node);
      core::run_pending_flush();
    });
  }
  if (scroll_to_) {
    // Every notified change acts, also to the same row: the value carries a change counter.
    auto changes = std::make_shared<std::uint64_t>(0);
    core::watch([s = *scroll_to_, changes] { return std::pair(s.get(), ++*changes); },
                [node](const std::pair<std::optional<std::uint64_t>, std::uint64_t>& v) {
                  if (v.first) {
                    core::list::set_value(node, *v.first);
                    core::run_pending_flush();
                  }
                });
  }
  if (list_flag_.reactive) {
    core::watch([f = list_flag_.reactive] { return f(); },
                [node](const bool& flag) {
                  core::list::set_flag(node, flag);
                  core::run_pending_flush();
                });
  }
  if (selection_) {
    auto previous = std::make_shared<std::optional<std::optional<std::uint64_t>>>();
    auto first_run = std::make_shared<bool>(true);
    reactive::Effect::create(
        [built, previous, first_run] {
          std::optional<std::uint64_t> value = built->selection->selected_key();
          if (*previous && **previous == value) return;
          reactive::untrack([&] {
            bool was_first = std::exchange(*first_run, false);
            std::uint8_t echo = std::exchange(built->echo_tag, 2);
            bool own_echo = echo == 1 && value && built->echo_id == *value;
            built->reveal = value.has_value() && !was_first && !own_echo;
            built->apply_selection();
          });
          *previous = value;
        },
        0);
  }
  if (selected_rows_) {
    auto previous = std::make_shared<std::optional<std::vector<std::uint64_t>>>();
    reactive::Effect::create(
        [node, f = selected_rows_, previous] {
          std::vector<std::uint64_t> rows = f();
          if (*previous && **previous == rows) return;
          list_detail::post_selected_rows(node, rows);
          *previous = std::move(rows);
        },
        0);
  }
  return node;
}

}  // namespace lumo::pieces
