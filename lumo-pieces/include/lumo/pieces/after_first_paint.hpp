#pragma once
// Content that the first screen does not show, built once the application's first window has
// painted its first frame (lumo/core/first_paint.hpp), and at once in every later build.
//
//   AfterFirstPaint([] {
//     std::vector<PiecePtr> rest;
//     rest.push_back(sort_row());
//     rest.push_back(rows());
//     return rest;
//   })
//
// It builds one transparent "lumo.layout" slot, empty and zero-sized until the content arrives,
// and builds the content's pieces into it, in order, under an owner of its own, a child of the
// owner current at the build. In a stack the pieces take the places they would have had as the
// stack's own children. Content placed after everything the first frame shows lengthens the page
// without moving what was shown; the slot keeps its place among its siblings, so the focus order
// ends as if the content had been built with them. Content whose slot or owner is gone by then is
// not built.

#include <vector>

#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"

namespace lumo::pieces {

class AfterFirstPaint {
 public:
  explicit AfterFirstPaint(SharedFn<std::vector<PiecePtr>()> content)
      : content_(std::move(content)) {}

  NodeId build(NodeId parent) &&;

 private:
  SharedFn<std::vector<PiecePtr>()> content_;
};

}  // namespace lumo::pieces
