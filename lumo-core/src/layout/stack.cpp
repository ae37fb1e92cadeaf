#include "lumo/core/layout/stack.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <span>
#include <utility>

#include "geometry.hpp"

namespace lumo::core {
namespace {

using layout_math::max;

double main_of(const Size& size, bool horizontal) {
  return horizontal ? size.width : size.height;
}
double cross_of(const Size& size, bool horizontal) {
  return horizontal ? size.height : size.width;
}

// A proposal with `main` on the main axis and `cross` across it.
Proposal along(bool horizontal, std::optional<double> main, std::optional<double> cross) {
  return horizontal ? Proposal{main, cross} : Proposal{cross, main};
}

double spacing_total(double spacing, std::size_t n) {
  return n > 1 ? spacing * static_cast<double>(n - 1) : 0.0;
}

}  // namespace

// Depth first, order kept:
//
//   children: [a, T(flatten) -> [b, U(flatten) -> [c]], d]   =>   [a, b, c, d]
std::vector<NodeId> flatten_children(LayoutProxy& ctx, const std::vector<NodeId>& children) {
  std::vector<NodeId> out;
  out.reserve(children.size());
  std::vector<NodeId> pending(children.rbegin(), children.rend());  // top = next child
  while (!pending.empty()) {
    NodeId child = pending.back();
    pending.pop_back();
    if (ctx.child_hints(child).flatten) {
      std::vector<NodeId> inner = ctx.children(child);
      pending.insert(pending.end(), inner.rbegin(), inner.rend());
    } else {
      out.push_back(child);
    }
  }
  return out;
}

std::vector<std::optional<double>> child_baselines(LayoutProxy& ctx,
                                                   const std::vector<NodeId>& children,
                                                   const std::vector<Size>& sizes) {
  std::vector<std::optional<double>> out;
  const std::size_t n = std::min(children.size(), sizes.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(ctx.measure_native(children[i], sizes[i].width, sizes[i].height));
  }
  return out;
}

namespace {

// How a stack sizes a child along its axis.
enum class Share : std::uint8_t { Natural, Rest, Flexible };

Share share_of(const LayoutHints& hints, bool row) {
  if (hints.spacer || (row ? hints.fill_width : hints.fill_height)) return Share::Flexible;
  if (!row && hints.fill_rest) return Share::Rest;
  return Share::Natural;
}

// The children's natural sizes for one cross-axis proposal (the first step of every sizing with
// that proposal, whatever the main axis offers), with the sum of their main extents in order and
// their baselines at those sizes. Each child's entry is tagged with the child's epoch (see the
// memo), so that the next call re-measures only the children whose answers were forgotten since.
struct NaturalSizes {
  // The key: the axis and the cross side bit for bit.
  bool row = false;
  bool has_cross = false;
  std::uint64_t cross = 0;
  bool valid = false;  // false while being brought up to date, so that a call that stops halfway
                       // leaves nothing to reuse
  double sum = 0;      // the natural children's main extents, added in order
  std::size_t flexible = 0;
  bool rest = false;
  bool fills_cross = false;
  std::vector<Size> sizes;  // natural children only; the others' entries stay empty
  std::vector<std::uint32_t> epochs;
  std::vector<std::optional<double>> baselines;
  std::vector<std::uint8_t> baseline_known;

  [[nodiscard]] bool is_for(bool r, std::optional<double> pc) const {
    return valid && row == r && has_cross == pc.has_value() &&
           (!pc || cross == std::bit_cast<std::uint64_t>(*pc));
  }
};

// The children of one stack call as the layout sees them: flattened, with their hints and their
// answers to measure and baseline questions. When the tree keeps memos, the answers a child gave
// in earlier calls are kept in the node's memo while the child does not change, so that a pass
// after one child changed asks the tree again about that child only.
//
//   memo (per node):  children    [a,  b,  c ]   as given; kept only when none is transparent
//                     hints       [ha, hb, hc]   read once: those a stack reads never change
//                     generation  [7,  0,  3 ]   under which each child's answers were given
//                     answers     [..  ..  ..]   up to 4 measure answers and the last baseline
//                     epoch       [2,  5,  1 ]   moves each time a child's answers are forgotten
//                     naturals    per cross proposal: sizes, their sum and baselines, each
//                                 child's entry under the epoch it was taken at (4 proposals)
//                     shrunk      [..  ..  ..]   each child's last answer when offered what was
//                                                left, with the offer and the epoch
//                     placed      [ra, rb, rc]   where the last place call put each child, with
//                                                the origin and the tree's change count then
//
// A child's generation comes from the tree: it changes whenever the child may answer
// differently, and is 0 while the child waits to be measured again. The tree also counts the
// changes to the node's children (naming the last): while the count stands no generation is read,
// and when it moved by one only the named child's is. Each call first forgets the
// answers of the children whose generation moved; answers given while a child had no generation
// yet (it was measured for the first time in this call) get the child's new generation when the
// call ends, and are dropped if it still has none.
//
// A stack's sizing starts from its children's natural sizes, which depend on the cross proposal
// only; when they fit and no child fills or takes the rest, they are the sizing. So the memo keeps
// them per cross proposal, and a call after one child changed measures that child and adds the
// main extents up again over the sizes it holds (in order, so that the sum comes out exactly as
// from scratch) instead of asking after every sibling. The memo also holds the buffers a warm pass
// works in, so that it allocates nothing here. A call that finds the memo in use (the same node
// laid out again from inside its own call) still shares the answers but sizes in buffers of its
// own. A child that the last place call put at the rect it gets now, from the same origin, and
// that nothing marked since, is where it would be placed: it is not visited.
class StackChildren {
 public:
  StackChildren(LayoutProxy& ctx, const std::vector<NodeId>& children) : ctx_(ctx) {
    // Moved rather than cast with a copy: each copy of the handle is an atomic count.
    if (std::shared_ptr<LayoutMemo> kept = ctx.memo()) {
      if (Memo* memo = dynamic_cast<Memo*>(kept.get()))
        memo_ = std::shared_ptr<Memo>(std::move(kept), memo);
    }
    if (memo_ && memo_->children == children) {
      refresh();
    } else {
      memo_.reset();
      build(children);
    }
    if (memo_) {
      ids_ = memo_->children;
      hints_ = memo_->hints;
      owns_buffers_ = !memo_->busy;
      memo_->busy = true;
    } else {
      ids_ = own_ids_;
      hints_ = own_hints_;
    }
  }
  ~StackChildren() {
    if (!memo_) return;
    if (pending_ != kNone) stamp();
    if (owns_buffers_) memo_->busy = false;
  }
  StackChildren(const StackChildren&) = delete;
  StackChildren& operator=(const StackChildren&) = delete;

  [[nodiscard]] std::size_t size() const { return ids_.size(); }
  [[nodiscard]] NodeId id(std::size_t i) const { return ids_[i]; }
  [[nodiscard]] const LayoutHints& hints(std::size_t i) const { return hints_[i]; }

  // The children's sizes for a proposal, after shrinking, the rest list and the flexible shares.
  // Valid until the next call of `sizes` on this object.
  const std::vector<Size>& sizes(bool row, double spacing, Proposal proposal) {
    const std::optional<double> pm = row ? proposal.width : proposal.height;
    const std::optional<double> pc = row ? proposal.height : proposal.width;
    NaturalSizes* natural = natural_for(row, pc);
    natural_ = natural;
    if (natural == nullptr) {
      sized_ = &own_sizes_;
      own_sizes_.assign(size(), Size{});
      const Natural step{size_natural(row, pc, own_sizes_)};
      flexible_ = step.flexible > 0;
      fills_cross_ = step.fills_cross;
      finish(row, spacing, pm, pc, step, own_sizes_);
      return own_sizes_;
    }
    flexible_ = natural->flexible > 0;
    fills_cross_ = natural->fills_cross;
    // The natural sizes are the sizing when they fit and nothing else shares the main axis.
    const double gaps = spacing_total(spacing, size());
    if (natural->flexible == 0 && !natural->rest && !(pm && natural->sum > max(*pm - gaps, 0.0))) {
      sized_ = &natural->sizes;
      return natural->sizes;
    }
    std::vector<Size>& out = memo_->sized;
    sized_ = &out;
    out.assign(natural->sizes.begin(), natural->sizes.end());
    finish(row, spacing, pm, pc, Natural{natural->sum, natural->flexible, natural->rest}, out);
    return out;
  }

  // Whether some child shares the free main extent, and whether some child fills the cross axis
  // (as of the last `sizes` call).
  [[nodiscard]] bool any_flexible() const { return flexible_; }
  [[nodiscard]] bool any_fills_cross() const { return fills_cross_; }

  // Starts a place call: after it, `stays` tells the children that need no placing. Only the call
  // that holds the memo's buffers keeps placements.
  void begin_placing() {
    if (!memo_ || !owns_buffers_) return;
    Memo& m = *memo_;
    const std::optional<PlacementOrigin> origin = ctx_.placement_origin();
    const std::optional<ChildChanges> changes = ctx_.child_changes();
    const bool was_valid = std::exchange(m.placed_valid, false);
    if (!origin || !changes) return;
    PlacementOrigin from = *origin;
    from.everything = false;
    if (was_valid && !origin->everything && m.placed_from == from) {
      const std::uint32_t moved = changes->count - m.placed_changes;
      changed_ = kMany;
      if (moved == 0) {
        changed_ = kNone;
      } else if (moved == 1) {
        const auto at = std::ranges::find(m.children, changes->last);
        if (at != m.children.end()) changed_ = static_cast<std::size_t>(at - m.children.begin());
      }
      skip_ = changed_ != kMany;
    }
    m.placed.resize(size());
    m.placed_from = from;
    m.placed_changes = changes->count;
    placing_ = true;
  }
  // Whether child `i` placed at `rect` would stay as it is: the last call put it there from the
  // same origin and nothing marked it since. Otherwise notes `rect` as where it is placed now.
  bool stays(std::size_t i, const Rect& rect) {
    if (!placing_) return false;
    Rect& last = memo_->placed[i];
    if (skip_ && i != changed_ && last == rect) return true;
    last = rect;
    return false;
  }
  // Ends a place call that placed every child it was asked to.
  void end_placing() {
    if (placing_) memo_->placed_valid = true;
  }

  // Child `i`'s baseline at its size in the last `sizes` result.
  std::optional<double> baseline_at(std::size_t i) {
    const Size size = (*sized_)[i];
    NaturalSizes* n = natural_;
    if (n == nullptr || share_of(hints(i), n->row) != Share::Natural || !(n->sizes[i] == size)) {
      return baseline(i, size);
    }
    if (n->baseline_known[i] == 0) {
      n->baselines[i] = baseline(i, size);
      n->baseline_known[i] = 1;
    }
    return n->baselines[i];
  }

  // Every child's baseline at its size in the last `sizes` result.
  const std::vector<std::optional<double>>& baselines() {
    if (natural_ != nullptr && sized_ == &natural_->sizes) {
      // The sizing is the natural sizes: their baselines are the ones kept with them.
      NaturalSizes& n = *natural_;
      for (std::size_t i = 0; i < size(); ++i) {
        if (n.baseline_known[i] != 0) continue;
        n.baselines[i] = baseline(i, n.sizes[i]);
        n.baseline_known[i] = 1;
      }
      return n.baselines;
    }
    std::vector<std::optional<double>>& out = owns_buffers_ ? memo_->baselines : own_baselines_;
    out.clear();
    for (std::size_t i = 0; i < size(); ++i) out.push_back(baseline_at(i));
    return out;
  }

 private:
  // A proposal side as compared here: exact, NaN and negatives as 0, absent and +∞ as -1.
  static double side_key(std::optional<double> side) {
    if (!side || std::isinf(*side)) return -1.0;
    return std::isnan(*side) || *side < 0 ? 0.0 : *side;
  }
  struct Key {
    double width = 0;
    double height = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct SizeAnswer {
    Key key;
    Size size;
  };
  // The counts first, so that forgetting and the first answer touch one cache line.
  struct Answers {
    std::uint8_t count = 0;
    std::uint8_t next = 0;  // the slot the next answer replaces
    bool has_baseline = false;
    std::array<SizeAnswer, 4> sizes;
    Key baseline_key;
    std::optional<double> baseline;
    void clear() {
      count = 0;
      next = 0;
      has_baseline = false;
    }
  };
  // A child's last answer when it was shrunk: a stack that overflows offers each later child
  // what is left, the same from pass to pass while nothing before it changes, so this one answer
  // spares the look-up through all of the child's answers.
  struct Shrunk {
    bool valid = false;
    bool row = false;
    bool has_cross = false;
    std::uint32_t epoch = 0;
    std::uint64_t budget = 0;
    std::uint64_t cross = 0;
    Size size;
  };
  struct Memo final : LayoutMemo {
    std::vector<NodeId> children;
    std::vector<LayoutHints> hints;
    std::vector<std::uint32_t> generation;
    std::vector<Answers> answers;
    std::vector<std::uint32_t> current;  // scratch for the tree's generations
    std::vector<std::uint32_t> epoch;
    std::vector<Shrunk> shrunk;
    std::array<NaturalSizes, 4> naturals;
    std::uint8_t next_natural = 0;  // the entry a new cross proposal replaces
    // The buffers lent to the call in progress, with the natural sizes.
    std::vector<Size> sized;
    std::vector<std::optional<double>> baselines;
    // The tree's count of changes to the children when the generations were last read (valid
    // while `counted`), and how many children have no generation (whose answers are not trusted
    // and must be read again whatever the count says).
    std::uint32_t seen_changes = 0;
    bool counted = false;
    // Where the last completed place call put each child, from which origin, and the count of
    // changes when it began (valid while `placed_valid`).
    std::vector<Rect> placed;
    PlacementOrigin placed_from;
    std::uint32_t placed_changes = 0;
    bool placed_valid = false;
    bool busy = false;  // a call holds the buffers and the natural sizes
    std::size_t unknown = 0;

    void set_generation(std::size_t i, std::uint32_t g) {
      if (generation[i] == 0) --unknown;
      if (g == 0) ++unknown;
      generation[i] = g;
    }

    void forget(std::size_t i) {
      answers[i].clear();
      // Past a wrap an old epoch could come round again: nothing kept under one outlives it.
      if (++epoch[i] == 0) {
        for (NaturalSizes& n : naturals) n.valid = false;
        shrunk[i].valid = false;
      }
    }
  };
  // What the first step leaves for the others.
  struct Natural {
    double sum = 0;
    std::size_t flexible = 0;
    bool rest = false;
    bool fills_cross = false;
  };

  Size measure(std::size_t i, Proposal proposal) {
    if (!memo_) return ctx_.measure_child(ids_[i], proposal);
    const Key key{side_key(proposal.width), side_key(proposal.height)};
    const Answers& known = memo_->answers[i];
    for (std::size_t k = 0; k < known.count; ++k) {
      if (known.sizes[k].key == key) return known.sizes[k].size;
    }
    const Size size = ctx_.measure_child(ids_[i], proposal);
    Answers& answers = memo_->answers[i];
    answers.sizes[answers.next] = {key, size};
    answers.next = (answers.next + 1) % answers.sizes.size();
    answers.count = std::min<std::size_t>(answers.count + 1, answers.sizes.size());
    note_pending(i);
    return size;
  }

  std::optional<double> baseline(std::size_t i, Size size) {
    if (!memo_) return ctx_.measure_native(ids_[i], size.width, size.height);
    const Key key{side_key(size.width), side_key(size.height)};
    const Answers& known = memo_->answers[i];
    if (known.has_baseline && known.baseline_key == key) return known.baseline;
    const std::optional<double> value = ctx_.measure_native(ids_[i], size.width, size.height);
    Answers& answers = memo_->answers[i];
    answers.has_baseline = true;
    answers.baseline_key = key;
    answers.baseline = value;
    note_pending(i);
    return value;
  }

  // Child `i`'s size when offered `budget` along the main axis.
  Size shrunk(std::size_t i, bool row, double budget, std::optional<double> pc) {
    if (!memo_) return measure(i, along(row, budget, pc));
    const std::uint32_t e = memo_->epoch[i];
    const std::uint64_t b = std::bit_cast<std::uint64_t>(budget);
    const std::uint64_t c = pc ? std::bit_cast<std::uint64_t>(*pc) : 0;
    const Shrunk& last = memo_->shrunk[i];
    if (last.valid && last.epoch == e && last.row == row && last.budget == b &&
        last.has_cross == pc.has_value() && last.cross == c) {
      return last.size;
    }
    const Size size = measure(i, along(row, budget, pc));
    memo_->shrunk[i] = {true, row, pc.has_value(), e, b, c, size};
    return size;
  }

  // The natural sizes for a cross proposal, brought up to date: those kept for it with the
  // changed children measured again, else a replaced entry measured afresh. None when the memo is
  // not kept or another call holds it.
  NaturalSizes* natural_for(bool row, std::optional<double> pc) {
    if (!memo_ || !owns_buffers_) return nullptr;
    const std::size_t n = size();
    const std::vector<std::uint32_t>& epoch = memo_->epoch;
    for (NaturalSizes& kept : memo_->naturals) {
      if (!kept.is_for(row, pc)) continue;
      if (std::ranges::equal(kept.epochs, epoch)) return &kept;
      kept.valid = false;
      double sum = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const bool natural = share_of(hints(i), row) == Share::Natural;
        if (kept.epochs[i] != epoch[i]) {
          const std::uint32_t e = epoch[i];
          if (natural) kept.sizes[i] = measure(i, along(row, std::nullopt, pc));
          kept.epochs[i] = e;
          kept.baseline_known[i] = 0;
        }
        if (natural) sum += main_of(kept.sizes[i], row);
      }
      kept.sum = sum;
      kept.valid = true;
      return &kept;
    }
    NaturalSizes* fresh = nullptr;
    for (NaturalSizes& kept : memo_->naturals) {
      if (!kept.valid) {
        fresh = &kept;
        break;
      }
    }
    if (fresh == nullptr) {
      fresh = &memo_->naturals[memo_->next_natural];
      memo_->next_natural =
          static_cast<std::uint8_t>((memo_->next_natural + 1) % memo_->naturals.size());
    }
    NaturalSizes& s = *fresh;
    s.valid = false;
    s.row = row;
    s.has_cross = pc.has_value();
    s.cross = pc ? std::bit_cast<std::uint64_t>(*pc) : 0;
    s.epochs.assign(epoch.begin(), epoch.end());
    s.baselines.resize(n);
    s.baseline_known.assign(n, 0);
    s.sizes.assign(n, Size{});
    const Natural step = size_natural(row, pc, s.sizes);
    s.sum = step.sum;
    s.flexible = step.flexible;
    s.rest = step.rest;
    s.fills_cross = step.fills_cross;
    s.valid = true;
    return &s;
  }

  // 1. Plain children at their natural main size, into `sizes` (which holds one empty size per
  // child).
  Natural size_natural(bool row, std::optional<double> pc, std::vector<Size>& sizes) {
    Natural step;
    for (std::size_t i = 0; i < size(); ++i) {
      step.fills_cross = step.fills_cross || (row ? hints(i).fill_height : hints(i).fill_width);
      switch (share_of(hints(i), row)) {
        case Share::Flexible: ++step.flexible; break;
        case Share::Rest: step.rest = true; break;
        case Share::Natural:
          sizes[i] = measure(i, along(row, std::nullopt, pc));
          step.sum += main_of(sizes[i], row);
          break;
      }
    }
    return step;
  }

  // The steps after the first, on `sizes` as the first left them.
  void finish(bool row, double spacing, std::optional<double> pm, std::optional<double> pc,
              Natural step, std::vector<Size>& sizes) {
    const std::size_t n = size();
    const double gaps = spacing_total(spacing, n);
    double sum = step.sum;

    // 2. Shrink: earlier children keep their natural size, later ones get what is left.
    if (pm) {
      const double available = max(*pm - gaps, 0.0);
      if (sum > available) {
        double budget = available;
        double new_sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
          if (share_of(hints(i), row) != Share::Natural) continue;
          double m = main_of(sizes[i], row);
          if (m > budget) {
            sizes[i] = shrunk(i, row, budget, pc);
            m = main_of(sizes[i], row);
          }
          new_sum += m;
          budget = max(budget - m, 0.0);
        }
        sum = new_sum;
      }
    }

    // 3. The rest list takes the height that is left (vertical stacks only).
    for (std::size_t i = 0; step.rest && i < n; ++i) {
      if (share_of(hints(i), row) != Share::Rest) continue;
      std::optional<double> left;
      if (pm) left = max(*pm - sum - gaps, 0.0);
      sizes[i] = measure(i, Proposal{pc, left});
      sum += sizes[i].height;
    }

    // 4. Flexible children share the free main extent evenly.
    if (step.flexible > 0) {
      const std::optional<double> share =
          pm ? std::optional<double>(max(*pm - sum - gaps, 0.0) /
                                     static_cast<double>(step.flexible))
             : std::nullopt;
      for (std::size_t i = 0; i < n; ++i) {
        if (share_of(hints(i), row) != Share::Flexible) continue;
        if (hints(i).spacer) {
          const double extent = share.value_or(0.0);
          sizes[i] = row ? Size{extent, 0} : Size{0, extent};
        } else {
          sizes[i] = measure(i, along(row, share, pc));
        }
      }
    }
  }

  void build(const std::vector<NodeId>& children) {
    own_ids_ = flatten_children(ctx_, children);
    own_hints_.reserve(own_ids_.size());
    for (NodeId id : own_ids_) own_hints_.push_back(ctx_.child_hints(id));
    // A transparent child's own children are not watched, so a flattened list is not kept.
    if (own_ids_ != children) return;
    memo_ = std::make_shared<Memo>();
    memo_->children = std::move(own_ids_);
    memo_->hints = std::move(own_hints_);
    memo_->generation.assign(children.size(), 0);
    memo_->unknown = children.size();
    memo_->answers.resize(children.size());
    memo_->current.resize(children.size());
    memo_->epoch.assign(children.size(), 0);
    memo_->shrunk.resize(children.size());
    ctx_.keep_memo(memo_);
  }

  // Forgets the answers of every child whose generation moved. While every child has a
  // generation, the tree's count of changes says which could have moved: none, the one it names,
  // or (after several changes) any, whose generations are then all read.
  void refresh() {
    Memo& m = *memo_;
    const std::optional<ChildChanges> changes = ctx_.child_changes();
    if (changes && m.counted && m.unknown == 0) {
      const std::uint32_t moved = changes->count - m.seen_changes;
      if (moved == 0) return;
      if (moved == 1) {
        const auto at = std::ranges::find(m.children, changes->last);
        if (at != m.children.end()) {
          const auto i = static_cast<std::size_t>(at - m.children.begin());
          m.seen_changes = changes->count;
          ctx_.measure_generations(std::span<const NodeId>(&m.children[i], 1),
                                   std::span<std::uint32_t>(&m.current[i], 1));
          check_generation(i);
          return;
        }
      }
    }
    m.counted = changes.has_value();
    if (changes) m.seen_changes = changes->count;
    ctx_.measure_generations(m.children, m.current);
    for (std::size_t i = 0; i < m.children.size(); ++i) check_generation(i);
  }

  // Forgets child `i`'s answers unless the generation just read is the one they were given under.
  void check_generation(std::size_t i) {
    Memo& m = *memo_;
    if (m.generation[i] != 0 && m.generation[i] == m.current[i]) return;
    m.forget(i);
    m.set_generation(i, m.current[i]);
  }

  // Remembers that child `i` answered before it had a generation.
  void note_pending(std::size_t i) {
    if (memo_->generation[i] != 0) return;
    pending_ = pending_ == kNone || pending_ == i ? i : kMany;
  }

  // Gives the answers of this call their children's generations (the one pending child's, or all
  // of them). A child whose generation moved during the call (an event handler changed it) loses
  // them; one that is not checked here is by the next call's refresh.
  void stamp() {
    Memo& m = *memo_;
    std::size_t first = 0;
    std::size_t last = m.children.size();
    if (pending_ != kMany) {
      first = pending_;
      last = pending_ + 1;
    }
    const std::span<const NodeId> ids(m.children.data() + first, last - first);
    ctx_.measure_generations(ids, std::span<std::uint32_t>(m.current.data() + first, last - first));
    for (std::size_t i = first; i < last; ++i) {
      if (m.generation[i] == m.current[i] && m.current[i] != 0) continue;
      if (m.generation[i] != 0 || m.current[i] == 0) m.forget(i);
      m.set_generation(i, m.generation[i] == 0 ? m.current[i] : 0);
    }
  }

  LayoutProxy& ctx_;
  std::shared_ptr<Memo> memo_;  // null when the children's answers are not kept
  bool owns_buffers_ = false;   // this call may use (and holds) the memo's buffers
  // The last `sizes` result, and the natural sizes it started from (null without them).
  const std::vector<Size>* sized_ = nullptr;
  NaturalSizes* natural_ = nullptr;
  bool flexible_ = false;
  bool fills_cross_ = false;
  std::span<const NodeId> ids_;
  std::span<const LayoutHints> hints_;
  std::vector<NodeId> own_ids_;
  std::vector<LayoutHints> own_hints_;
  std::vector<Size> own_sizes_;
  std::vector<std::optional<double>> own_baselines_;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kMany = static_cast<std::size_t>(-2);
  // The child that answered without a generation: none, one index, or many.
  std::size_t pending_ = kNone;
  // In a place call that keeps placements: whether the last ones hold, and the child marked since
  // them (none or one index).
  bool placing_ = false;
  bool skip_ = false;
  std::size_t changed_ = kNone;
};

}  // namespace

std::vector<Size> StackLayout::measure_children(LayoutProxy& ctx,
                                                const std::vector<NodeId>& children,
                                                Proposal proposal) const {
  StackChildren kids(ctx, children);
  return kids.sizes(horizontal(), spacing_, proposal);  // a copy: the buffer stays in the memo
}

Size StackLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                          Proposal proposal) {
  StackChildren kids(ctx, children);
  if (kids.size() == 0) return {};
  const bool row = horizontal();
  const std::optional<double> pm = row ? proposal.width : proposal.height;
  const std::optional<double> pc = row ? proposal.height : proposal.width;
  const std::vector<Size>& sizes = kids.sizes(row, spacing_, proposal);

  double content = spacing_total(spacing_, kids.size());
  double cross = 0;
  for (const Size& size : sizes) {
    content += main_of(size, row);
    cross = max(cross, cross_of(size, row));
  }
  const double main = (kids.any_flexible() && pm) ? max(*pm, content) : content;

  if (row && alignment_ == StackAlignment::Baseline) {
    const auto& baselines = kids.baselines();
    std::optional<double> ascent;
    double descent = 0;
    for (std::size_t i = 0; i < baselines.size(); ++i) {
      if (!baselines[i]) continue;
      ascent = ascent ? max(*ascent, *baselines[i]) : *baselines[i];
      descent = max(descent, sizes[i].height - *baselines[i]);
    }
    if (ascent) cross = max(cross, *ascent + descent);
  }
  if (kids.any_fills_cross() && pc) cross = *pc;
  return row ? Size{main, cross} : Size{cross, main};
}

void StackLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  StackChildren kids(ctx, children);
  if (kids.size() == 0) return;
  kids.begin_placing();
  const bool row = horizontal();
  const std::vector<Size>& sizes = kids.sizes(row, spacing_, Proposal{bounds.width, bounds.height});

  const double available = row ? bounds.width : bounds.height;
  double needed = spacing_total(spacing_, kids.size());
  for (const Size& size : sizes) needed += main_of(size, row);
  if (available > 0.5 && needed > available + 0.5) ctx.report_overflow(needed, available);

  const std::vector<std::optional<double>>* baselines = nullptr;
  std::optional<double> line;
  const bool by_baseline = alignment_ == StackAlignment::Baseline;
  if (row && by_baseline) {
    baselines = &kids.baselines();
    for (const auto& b : *baselines) {
      if (b) line = line ? max(*line, *b) : *b;
    }
  }

  const double cross_extent = row ? bounds.height : bounds.width;
  double p = 0;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    const double m = main_of(sizes[i], row);
    const double c = cross_of(sizes[i], row);
    auto centre = [&] { return max((cross_extent - c) * 0.5, 0.0); };
    double offset = 0;
    switch (alignment_) {
      case StackAlignment::Center: offset = centre(); break;
      case StackAlignment::End: offset = max(cross_extent - c, 0.0); break;
      case StackAlignment::Baseline:
        offset = (row && line && (*baselines)[i]) ? *line - *(*baselines)[i] : centre();
        break;
      default: offset = 0; break;
    }
    const Rect rect = row ? Rect{p, offset, sizes[i].width, sizes[i].height}
                          : Rect{offset, p, sizes[i].width, sizes[i].height};
    if (!kids.stays(i, rect)) ctx.place_child(kids.id(i), rect);
    p += m + spacing_;
  }
  kids.end_placing();
}

std::optional<double> StackLayout::baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                            double width, double height) {
  StackChildren kids(ctx, children);
  if (kids.size() == 0) return std::nullopt;
  const std::vector<Size>& sizes = kids.sizes(horizontal(), spacing_, Proposal{width, height});
  if (horizontal()) {
    std::optional<double> best;
    for (const auto& b : kids.baselines()) {
      if (b) best = best ? max(*best, *b) : *b;
    }
    return best;
  }
  double y = 0;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    if (auto b = kids.baseline_at(i)) return y + *b;
    y += sizes[i].height + spacing_;
  }
  return std::nullopt;
}

}  // namespace lumo::core
