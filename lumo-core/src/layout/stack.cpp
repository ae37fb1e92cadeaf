#include "lumo/core/layout/stack.hpp"

#include <algorithm>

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

std::vector<Size> StackLayout::measure_children(LayoutProxy& ctx,
                                                const std::vector<NodeId>& children,
                                                Proposal proposal) const {
  const bool row = horizontal();
  const std::size_t n = children.size();
  const std::optional<double> pm = row ? proposal.width : proposal.height;
  const std::optional<double> pc = row ? proposal.height : proposal.width;
  const double gaps = spacing_total(spacing_, n);

  std::vector<Size> sizes(n);
  std::vector<std::size_t> fixed, rest, flexible;
  std::vector<bool> is_spacer(n, false);
  double sum = 0;

  // 1. Plain children at their natural main size.
  for (std::size_t i = 0; i < n; ++i) {
    LayoutHints hints = ctx.child_hints(children[i]);
    const bool fills_main = row ? hints.fill_width : hints.fill_height;
    is_spacer[i] = hints.spacer;
    if (hints.spacer || fills_main) {
      flexible.push_back(i);
    } else if (!row && hints.fill_rest) {
      rest.push_back(i);
    } else {
      sizes[i] = ctx.measure_child(children[i], along(row, std::nullopt, pc));
      sum += main_of(sizes[i], row);
      fixed.push_back(i);
    }
  }

  // 2. Shrink: earlier children keep their natural size, later ones get what is left.
  if (pm) {
    const double available = max(*pm - gaps, 0.0);
    if (sum > available) {
      double budget = available;
      double new_sum = 0;
      for (std::size_t i : fixed) {
        double m = main_of(sizes[i], row);
        if (m > budget) {
          sizes[i] = ctx.measure_child(children[i], along(row, budget, pc));
          m = main_of(sizes[i], row);
        }
        new_sum += m;
        budget = max(budget - m, 0.0);
      }
      sum = new_sum;
    }
  }

  // 3. The rest list takes the height that is left (vertical stacks only).
  for (std::size_t i : rest) {
    std::optional<double> left;
    if (pm) left = max(*pm - sum - gaps, 0.0);
    sizes[i] = ctx.measure_child(children[i], Proposal{pc, left});
    sum += sizes[i].height;
  }

  // 4. Flexible children share the free main extent evenly.
  if (!flexible.empty()) {
    if (pm) {
      const double share = max(*pm - sum - gaps, 0.0) / static_cast<double>(flexible.size());
      for (std::size_t i : flexible) {
        if (is_spacer[i]) {
          sizes[i] = row ? Size{share, 0} : Size{0, share};
        } else {
          sizes[i] = ctx.measure_child(children[i], along(row, share, pc));
        }
      }
    } else {
      for (std::size_t i : flexible) {
        sizes[i] =
            is_spacer[i] ? Size{} : ctx.measure_child(children[i], along(row, std::nullopt, pc));
      }
    }
  }
  return sizes;
}

Size StackLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                          Proposal proposal) {
  const std::vector<NodeId> flat = flatten_children(ctx, children);
  if (flat.empty()) return {};
  const bool row = horizontal();
  const std::optional<double> pm = row ? proposal.width : proposal.height;
  const std::optional<double> pc = row ? proposal.height : proposal.width;
  const std::vector<Size> sizes = measure_children(ctx, flat, proposal);

  double content = spacing_total(spacing_, flat.size());
  double cross = 0;
  bool flexible = false;
  bool fills_cross = false;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    content += main_of(sizes[i], row);
    cross = max(cross, cross_of(sizes[i], row));
    LayoutHints hints = ctx.child_hints(flat[i]);
    flexible = flexible || hints.spacer || (row ? hints.fill_width : hints.fill_height);
    fills_cross = fills_cross || (row ? hints.fill_height : hints.fill_width);
  }
  const double main = (flexible && pm) ? max(*pm, content) : content;

  if (row && alignment_ == StackAlignment::Baseline) {
    const auto baselines = child_baselines(ctx, flat, sizes);
    std::optional<double> ascent;
    double descent = 0;
    for (std::size_t i = 0; i < baselines.size(); ++i) {
      if (!baselines[i]) continue;
      ascent = ascent ? max(*ascent, *baselines[i]) : *baselines[i];
      descent = max(descent, sizes[i].height - *baselines[i]);
    }
    if (ascent) cross = max(cross, *ascent + descent);
  }
  if (fills_cross && pc) cross = *pc;
  return row ? Size{main, cross} : Size{cross, main};
}

void StackLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  const std::vector<NodeId> flat = flatten_children(ctx, children);
  if (flat.empty()) return;
  const bool row = horizontal();
  const std::vector<Size> sizes =
      measure_children(ctx, flat, Proposal{bounds.width, bounds.height});

  const double available = row ? bounds.width : bounds.height;
  double needed = spacing_total(spacing_, flat.size());
  for (const Size& size : sizes) needed += main_of(size, row);
  if (available > 0.5 && needed > available + 0.5) ctx.report_overflow(needed, available);

  std::vector<std::optional<double>> baselines;
  std::optional<double> line;
  const bool by_baseline = alignment_ == StackAlignment::Baseline;
  if (row && by_baseline) {
    baselines = child_baselines(ctx, flat, sizes);
    for (const auto& b : baselines) {
      if (b) line = line ? max(*line, *b) : *b;
    }
  }

  const double cross_extent = row ? bounds.height : bounds.width;
  double p = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const double m = main_of(sizes[i], row);
    const double c = cross_of(sizes[i], row);
    const double centre = max((cross_extent - c) * 0.5, 0.0);
    double offset = 0;
    switch (alignment_) {
      case StackAlignment::Center: offset = centre; break;
      case StackAlignment::End: offset = max(cross_extent - c, 0.0); break;
      case StackAlignment::Baseline:
        offset = (row && line && baselines[i]) ? *line - *baselines[i] : centre;
        break;
      default: offset = 0; break;
    }
    ctx.place_child(flat[i], row ? Rect{p, offset, sizes[i].width, sizes[i].height}
                                 : Rect{offset, p, sizes[i].width, sizes[i].height});
    p += m + spacing_;
  }
}

std::optional<double> StackLayout::baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                            double width, double height) {
  const std::vector<NodeId> flat = flatten_children(ctx, children);
  if (flat.empty()) return std::nullopt;
  const std::vector<Size> sizes = measure_children(ctx, flat, Proposal{width, height});
  if (horizontal()) {
    std::optional<double> best;
    for (const auto& b : child_baselines(ctx, flat, sizes)) {
      if (b) best = best ? max(*best, *b) : *b;
    }
    return best;
  }
  double y = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if (auto b = ctx.measure_native(flat[i], sizes[i].width, sizes[i].height)) return y + *b;
    y += sizes[i].height + spacing_;
  }
  return std::nullopt;
}

}  // namespace lumo::core
