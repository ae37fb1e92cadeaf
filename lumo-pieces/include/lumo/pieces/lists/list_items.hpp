#pragma once
// A shared, reactive vector of items that remembers how it changed, so that a list showing it
// applies only the changes since its last read instead of copying and re-keying every item.
//
//   auto quotes = ListItems<Quote>(initial);
//   List<Quote>(quotes, [](const Quote& q) { return q.symbol; }, row_factory);
//   quotes.update(5, [&](Quote& q) { q.price = 101.5; });  // the list re-keys one item
//
// Every write counts as one change of the version signal, so effects that read the items re-run.
// The changes are kept for the readers that registered (`ListItems::reader`) until each of them
// has read them; a reader that falls too far behind, or a change that touches most of the items
// (`assign`, a large `edit`), makes the next read a full copy.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lumo/base/panic.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {

template <class T>
class ListItems {
 public:
  // One recorded change. `values` holds the items as they were right after the change: the
  // replaced range of an edit, or the inserted item.
  struct Change {
    enum class Kind : std::uint8_t { Edit, Insert, Erase, Move };
    Kind kind = Kind::Edit;
    std::size_t at = 0;
    std::size_t to = 0;  // Move only
    std::vector<T> values;
  };
  // Where one reader stands: the number of the first change it has not read.
  struct Reader {
    std::uint64_t next = 0;
  };
  // What a reader gets: the changes since its last read, or (`full` set) a copy of every item.
  struct Delta {
    bool full = false;
    std::vector<T> items;
    std::vector<Change> changes;
  };

  // The version signal is created under the current owner.
  explicit ListItems(std::vector<T> items = {})
      : core_(std::make_shared<Core>()), version_(reactive::Signal<std::uint64_t>::create(0)) {
    core_->items = std::move(items);
  }

  // Tracked reads.
  [[nodiscard]] std::vector<T> get() const {
    version_.track();
    return core_->items;
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    version_.track();
    return std::forward<F>(f)(std::as_const(core_->items));
  }
  [[nodiscard]] std::size_t size() const {
    version_.track();
    return core_->items.size();
  }

  // Writes; each is one change. An index out of range stops the program.
  void set(std::size_t i, T value) {
    check(i < core_->items.size());
    core_->items[i] = std::move(value);
    record_edit(i, i + 1);
  }
  template <class F>
  void update(std::size_t i, F&& f) {
    check(i < core_->items.size());
    std::forward<F>(f)(core_->items[i]);
    record_edit(i, i + 1);
  }
  // Edits the items first..last-1 in place (reordering them among themselves is allowed; the
  // count stays).
  template <class F>
  void edit(std::size_t first, std::size_t last, F&& f) {
    check(first <= last && last <= core_->items.size());
    std::forward<F>(f)(std::span<T>(core_->items.data() + first, last - first));
    record_edit(first, last);
  }
  void insert(std::size_t i, T value) {
    check(i <= core_->items.size());
    core_->items.insert(core_->items.begin() + static_cast<std::ptrdiff_t>(i), value);
    record(Change{.kind = Change::Kind::Insert, .at = i, .values = {std::move(value)}});
  }
  void push_back(T value) { insert(core_->items.size(), std::move(value)); }
  void erase(std::size_t i) {
    check(i < core_->items.size());
    core_->items.erase(core_->items.begin() + static_cast<std::ptrdiff_t>(i));
    record(Change{.kind = Change::Kind::Erase, .at = i});
  }
  // Moves item `from` so that it ends at `to`.
  void move(std::size_t from, std::size_t to) {
    check(from < core_->items.size() && to < core_->items.size());
    T value = std::move(core_->items[from]);
    core_->items.erase(core_->items.begin() + static_cast<std::ptrdiff_t>(from));
    core_->items.insert(core_->items.begin() + static_cast<std::ptrdiff_t>(to), std::move(value));
    record(Change{.kind = Change::Kind::Move, .at = from, .to = to});
  }
  void assign(std::vector<T> items) {
    core_->items = std::move(items);
    reset();
  }

  // A new reader; its first read is a full copy.
  [[nodiscard]] std::shared_ptr<Reader> reader() const {
    auto r = std::make_shared<Reader>(Reader{.next = kNeverRead});
    core_->readers.push_back(r);
    return r;
  }
  // Tracked: the changes since the reader's last read (or every item), after which the reader
  // stands at the latest change.
  [[nodiscard]] Delta read(Reader& r) const {
    version_.track();
    Core& c = *core_;
    Delta d;
    if (r.next < c.first || r.next > c.next) {
      d.full = true;
      d.items = c.items;
    } else {
      auto from = c.journal.begin() + static_cast<std::ptrdiff_t>(r.next - c.first);
      d.changes.assign(from, c.journal.end());
    }
    r.next = c.next;
    c.trim();
    return d;
  }

 private:
  static constexpr std::uint64_t kNeverRead = ~std::uint64_t{0};

  struct Core {
    std::vector<T> items;
    // Changes numbered first .. next-1.
    std::deque<Change> journal;
    std::uint64_t first = 0;
    std::uint64_t next = 0;
    std::vector<std::weak_ptr<Reader>> readers;

    // Drops the changes every live reader has read, and the oldest ones past the limit.
    void trim() {
      std::erase_if(readers, [](const std::weak_ptr<Reader>& r) { return r.expired(); });
      std::uint64_t oldest = next;
      for (const auto& weak : readers) {
        if (auto r = weak.lock(); r && r->next != kNeverRead) oldest = std::min(oldest, r->next);
      }
      const std::size_t limit = 64 + items.size() / 8;
      while (!journal.empty() && (first < oldest || journal.size() > limit)) {
        journal.pop_front();
        ++first;
      }
    }
  };

  static void check(bool in_range) {
    if (!in_range) panic("ListItems: index out of range");
  }
  void record(Change change) {
    Core& c = *core_;
    c.journal.push_back(std::move(change));
    ++c.next;
    c.trim();
    version_.bump();
  }
  // A range that covers most items is not worth keeping: readers copy everything instead.
  void record_edit(std::size_t first, std::size_t last) {
    if (last - first > core_->items.size() / 2 && last - first > 64) {
      reset();
      return;
    }
    Change change{.kind = Change::Kind::Edit, .at = first};
    change.values.assign(core_->items.begin() + static_cast<std::ptrdiff_t>(first),
                         core_->items.begin() + static_cast<std::ptrdiff_t>(last));
    record(std::move(change));
  }
  // Forgets every change: the next read of every reader is a full copy.
  void reset() {
    Core& c = *core_;
    c.journal.clear();
    // Every reader now stands before the first kept change, so each one copies.
    c.first = ++c.next;
    version_.bump();
  }

  std::shared_ptr<Core> core_;
  reactive::Signal<std::uint64_t> version_;
};

}  // namespace lumo::pieces
