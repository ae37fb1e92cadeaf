#pragma once
// The row pieces a navigation sidebar builds its rows from: the title of a list row and of a tree
// row, and the progress slot and placeholder (progress_by_key.hpp). Each takes the row's
// `RowItem` and reads the row only through a reactive label text, so a row rebound to another item
// follows without being rebuilt.
//
//   SharedFn<PiecePtr(RowItem<Page>)> factory = [](RowItem<Page> row) {
//     return list_row_title(row, SharedFn<std::string(const Page&)>(&Page::title_of));
//   };

#include <string>
#include <vector>

#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/row_item.hpp"
#include "lumo/pieces/shared_fn.hpp"

namespace lumo::pieces {

// The row's title as a reactive label text (a tracked read of the row's item).
template <class T, class K>
[[nodiscard]] TextValue row_title_value(RowItem<T, K> row, SharedFn<std::string(const T&)> title) {
  return TextValue(SharedFn<std::string()>([row, title] { return row.with(title); }));
}

// A list row's title: 8 points of space at both horizontal edges, filling the width.
template <class T, class K>
[[nodiscard]] PiecePtr list_row_title(RowItem<T, K> row, SharedFn<std::string(const T&)> title) {
  return boxed(PieceBuilder(Label::plain(row_title_value(row, std::move(title))))
                   .padding(0, 8, 0, 8)
                   .fill(true, false));
}

// A tree row's title: no space of its own (the tree row indents it), filling the width, alone in a
// horizontal stack that fills both ways.
template <class T, class K>
[[nodiscard]] PiecePtr tree_row_title(RowItem<T, K> row, SharedFn<std::string(const T&)> title) {
  std::vector<PiecePtr> children;
  children.push_back(
      boxed(PieceBuilder(Label::plain(row_title_value(row, std::move(title)))).fill(true, false)));
  return boxed(PieceBuilder(Row<std::vector<PiecePtr>>{std::move(children), 0}).fill(true, true));
}

}  // namespace lumo::pieces
