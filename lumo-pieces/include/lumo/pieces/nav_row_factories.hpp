#pragma once
// The row pieces a navigation sidebar builds its rows from: the title of a list row and of a tree
// row, the row icons, the whole row content and the row factories of a sidebar tree or list, and
// the progress slot and placeholder (progress_by_key.hpp). Each takes the row's
// `RowItem` and reads the row only through a reactive label text, so a row rebound to another item
// follows without being rebuilt.
//
//   SharedFn<PiecePtr(RowItem<Page>)> factory = [](RowItem<Page> row) {
//     return list_row_title(row, SharedFn<std::string(const Page&)>(&Page::title_of));
//   };

#include <string>
#include <vector>

#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/canvas.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/row_item.hpp"
#include "lumo/pieces/progress_by_key.hpp"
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

// ---- navigation rows (records with a title, two icons and a badge, row_item.hpp)

// A navigation list row's title: `row_title_text`, 8 points of space at both horizontal edges.
template <NavRowRecord T, class K>
[[nodiscard]] PiecePtr list_row_title(RowItem<T, K> row) {
  return boxed(PieceBuilder(Label::plain(TextValue(row_title_text(row))))
                   .padding(0, 8, 0, 8)
                   .fill(true, false));
}

// A navigation tree row's title: `row_title_text` alone in a horizontal stack filling both ways.
template <NavRowRecord T, class K>
[[nodiscard]] PiecePtr tree_row_title(RowItem<T, K> row) {
  std::vector<PiecePtr> children;
  children.push_back(
      boxed(PieceBuilder(Label::plain(TextValue(row_title_text(row)))).fill(true, false)));
  return boxed(PieceBuilder(Row<std::vector<PiecePtr>>{std::move(children), 0}).fill(true, true));
}

// One of the row's icons in a 20 by 20 frame: an image file when the text is an absolute path,
// else the named icon in the text's colour. The source follows the row; a change between a path
// and a name builds the icon again.
template <NavRowRecord T, class K>
[[nodiscard]] PiecePtr nav_row_icon(RowItem<T, K> row, RowIcon which) {
  auto image = [row, which](bool file) -> PiecePtr {
    SharedFn<core::ImageSource()> source = [row, which] {
      return core::ImageSource{row.with([which](const T& r) {
        return list_detail::icon_text(r, which).value_or(std::string());
      })};
    };
    return boxed(
        PieceBuilder(ImagePiece{.source = Source<core::ImageSource>(source), .symbolic = !file})
            .frame(Frame::of_size(20, 20)));
  };
  return boxed(Conditional(icon_is_file(row, which), [image] {
                 return image(true);
               }).otherwise([image] { return image(false); }));
}

// A sidebar row's content: the leading icon while the row has one, the title filling the width,
// then the badge while it is not empty and the trailing icon while the row has one. Everything
// reads the row through its readers, so a rebound row follows without being rebuilt.
template <NavRowRecord T, class K>
[[nodiscard]] PiecePtr nav_row_content(RowItem<T, K> row, bool tree_form) {
  std::vector<PiecePtr> children;
  children.push_back(
      boxed(Conditional(row_has_icon(row), [row] { return nav_row_icon(row, RowIcon::Leading); })));
  children.push_back(tree_form ? tree_row_title(row) : list_row_title(row));
  SharedFn<std::string()> badge = row_optional_text(row);
  children.push_back(boxed(
      Conditional([badge] { return !badge().empty(); },
                  [badge] {
                    return boxed(PieceBuilder(Label::plain(TextValue(badge))).padding(0, 4, 0, 4));
                  })));
  children.push_back(boxed(
      Conditional(row_has_alt_icon(row), [row] { return nav_row_icon(row, RowIcon::Trailing); })));
  return boxed(PieceBuilder(Row<std::vector<PiecePtr>>{std::move(children), 6}).fill(true, true));
}

// The row factories of a sidebar shown as a tree (`TreePiece::factory`) or as a list
// (`List::item_factory`); every call builds a fresh row.
template <NavRowRecord T, class K = std::string>
[[nodiscard]] SharedFn<PiecePtr(RowItem<T, K>)> sidebar_tree_row_factory() {
  return [](RowItem<T, K> row) { return nav_row_content(row, true); };
}
template <NavRowRecord T, class K = std::string>
[[nodiscard]] SharedFn<PiecePtr(RowItem<T, K>)> sidebar_list_row_factory() {
  return [](RowItem<T, K> row) { return nav_row_content(row, false); };
}

// The settings rows' progress placeholder: an indeterminate indicator, 20 by 20.
[[nodiscard]] inline PiecePtr settings_progress_placeholder() {
  return indeterminate_progress_slot();
}

}  // namespace lumo::pieces
