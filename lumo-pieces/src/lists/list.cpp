// The list piece's helpers that need no item type: row holders, first-visible rows and selection
// jobs. The core of a built list is in list_core.cpp.
#include "lumo/pieces/lists/list.hpp"

#include <cmath>
#include <limits>

#include "lumo/core/tree.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/reactive/posters.hpp"

namespace lumo::pieces::list_detail {

NodeId make_row_holder() {
  core::LayoutHints hints;
  hints.flatten = true;
  // No widget of its own: the content's widgets go straight into the row host.
  return core::tree::create_pass_through(std::make_shared<SlotLayout>(), hints, false);
}

NodeId build_row_content(PiecePtr piece) {
  NodeId holder = make_row_holder();
  (void)build_boxed(std::move(piece), holder);
  return holder;
}

std::optional<std::uint64_t> first_visible_row(double value) {
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  double whole = std::trunc(value);
  // 2^64 as a double; anything at or above it saturates.
  if (whole >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(whole);
}

void post_selection_job(NodeId list, std::optional<std::uint64_t> selected,
                        std::optional<std::uint64_t> scroll) {
  reactive::post_to_main([list, selected, scroll] {
    if (!core::tree::contains(list)) return;
    core::list::set_items(
        list, selected ? std::vector<std::uint64_t>{*selected} : std::vector<std::uint64_t>{});
    if (scroll) {
      core::list::set_value(list, *scroll);
      core::run_pending_flush();
    }
  });
}

void post_selected_rows(NodeId list, std::vector<std::uint64_t> rows) {
  reactive::post_to_main([list, rows = std::move(rows)]() mutable {
    if (!core::tree::contains(list)) return;
    core::list::set_items(list, std::move(rows));
  });
}

}  // namespace lumo::pieces::list_detail
