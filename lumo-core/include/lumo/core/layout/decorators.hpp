#pragma once
// The small layouts of decorators, list and tree cells, images and the shell: most wrap one child
// (the first of the node's own children; transparent children are not flattened unless said), a
// few arrange the shell's fixed children. Every placement goes through the proxy's place_child.
// The top-leading layout of roots and pages is TopLeadingLayout in lumo/core/layout.hpp.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/layout.hpp"
#include "lumo/core/orientation.hpp"

namespace lumo::core {

// Surface, background and corner-radius decorators: the child fills the node.
class PassThroughLayout final : public Layout {
 public:
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
  std::optional<double> baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;
};

// Leaf widgets: the node's own widget measures; it arranges its own content.
class NativeLayout final : public Layout {
 public:
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy&, const std::vector<NodeId>&, Rect) override {}
};

class FillLayout final : public Layout {
 public:
  FillLayout(bool fill_width, bool fill_height)
      : fill_width_(fill_width), fill_height_(fill_height) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
  std::optional<double> baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;

 private:
  bool fill_width_;
  bool fill_height_;
};

struct Insets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
};

// Padding.
class InsetsLayout final : public Layout {
 public:
  explicit InsetsLayout(Insets insets) : insets_(insets) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
  std::optional<double> baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;

 private:
  Insets insets_;
};

// A fixed width and/or height.
class FrameLayout final : public Layout {
 public:
  FrameLayout(std::optional<double> width, std::optional<double> height)
      : width_(width), height_(height) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
  std::optional<double> baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;

 private:
  std::optional<double> width_;
  std::optional<double> height_;
};

class MaxWidthLayout final : public Layout {
 public:
  explicit MaxWidthLayout(double max_width) : max_width_(max_width) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
  std::optional<double> baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;

 private:
  double max_width_;
};

class MinWidthLayout final : public Layout {
 public:
  explicit MinWidthLayout(double min_width) : min_width_(min_width) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
  std::optional<double> baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;

 private:
  double min_width_;
};

// An image's aspect ratio (width ÷ height).
class AspectLayout final : public Layout {
 public:
  explicit AspectLayout(double ratio) : ratio_(ratio) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
  std::optional<double> baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;

 private:
  double ratio_;
};

// Children stacked on each other; placement 0..8 in reading order.
class OverlayLayout final : public Layout {
 public:
  OverlayLayout(bool from_first, std::uint8_t placement)
      : from_first_(from_first), placement_(placement) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;

 private:
  bool from_first_;
  std::uint8_t placement_;
};

struct ListCellInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  double min_height = 0;
};

// A list row's cell: insets and a minimum height, both vertical ones dropped when the content
// asks to run edge to edge; shorter content is centred.
class ListCellLayout final : public Layout {
 public:
  explicit ListCellLayout(ListCellInsets insets) : insets_(insets) {}
  // The insets the tree gives cells of a list with a widget (flat: no vertical insets or
  // minimum), and of a list without one.
  [[nodiscard]] static ListCellInsets for_list(bool list_has_widget, bool flat);
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
  std::optional<double> baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;
  [[nodiscard]] const ListCellInsets& insets() const { return insets_; }

 private:
  [[nodiscard]] ListCellInsets effective(LayoutProxy& ctx,
                                         const std::vector<NodeId>& children) const;
  ListCellInsets insets_;
};

class TreeCellLayout final : public Layout {
 public:
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
  std::optional<double> baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;
};

// A scroll view: the child is unconstrained along the scrolling axis; its content size becomes the
// node's size request.
class ScrollLayout final : public Layout {
 public:
  explicit ScrollLayout(ScrollAxis axis) : axis_(axis) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;

 private:
  ScrollAxis axis_;
};

// The scrim and panel of the modal sheet: take whatever is proposed, every child fills the node.
class FillAllLayout final : public Layout {
 public:
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
};

// The modal sheet: the scrim fills the node, the panel is centred with margins and limits.
class SheetLayout final : public Layout {
 public:
  explicit SheetLayout(bool large) : large_(large) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
  // The panel's size in a node of the given extent.
  [[nodiscard]] Size panel_size(double width, double height) const;

 private:
  bool large_;
};

// The navigation split view's state, shared with the navigation piece that changes it between
// layout passes.
struct SplitState {
  std::shared_ptr<std::map<NodeId, Size>> child_sizes;  // explicit sizes of children
  std::uint8_t style = 1;  // 0 sidebar with content, 1 single column, 2+ side by side
  std::optional<NodeId> sidebar;
  std::optional<NodeId> detail;
  bool detail_visible = true;
  double detail_width = 300.0;

  [[nodiscard]] static std::shared_ptr<SplitState> create(
      std::shared_ptr<std::map<NodeId, Size>> child_sizes);
};

class SplitLayout final : public Layout {
 public:
  explicit SplitLayout(std::shared_ptr<SplitState> state) : state_(std::move(state)) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;

 private:
  std::shared_ptr<SplitState> state_;
};

// The size of a cover, owned by the cover's owner and read here behind a borrow check.
using CoverSize = std::shared_ptr<BorrowCell<std::optional<Size>>>;

// Window and page covers: places every child at the shared size. Its measure is the owner's;
// here it measures as its first child.
class CoverLayout final : public Layout {
 public:
  explicit CoverLayout(CoverSize size) : size_(std::move(size)) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;

 private:
  CoverSize size_;
};

}  // namespace lumo::core
