#pragma once
// Form rows: a label and a control side by side, the label column shared by the rows of one Form
// (sections.hpp), stacked when the control does not fit beside the label. The control gets the
// label as its accessible name unless it already has one.
//
//   Form{{boxed(FormRow{"Symbol", TextField::bound(symbol)}),
//         boxed(FormRow{"Live data", Toggle{live}})}}

#include <memory>
#include <optional>
#include <utility>

#include "lumo/core/layout.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/sections.hpp"
#include "lumo/pieces/text_value.hpp"

namespace lumo::pieces {

// Gives `control` the accessible label `text` (kept current when the text is computed), unless
// it already has one: an explicit accessible label wins.
void label_control(NodeId control, TextValue text);

// Children: 0 the label, 1 the control. Label column and control 12 apart side by side; label
// and control 6 apart when stacked; a control wider than the room beside the label by more than
// 0.5 is stacked. With a form's shared cell the label column is the widest label measured so far.
class FormRowLayout final : public core::Layout {
 public:
  explicit FormRowLayout(std::shared_ptr<FormLabelWidth> column) : column_(std::move(column)) {}
  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override;
  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override;
  std::optional<double> baseline(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;

 private:
  struct Arrangement {
    bool stacked = false;
    core::Rect label;
    core::Rect control;
    core::Size size;
    std::optional<double> baseline;
  };
  Arrangement arrange(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                      std::optional<double> width);
  std::shared_ptr<FormLabelWidth> column_;
};

namespace detail {
// Mounts the row's node and its label; answers the row node.
NodeId mount_form_row(NodeId parent, const TextValue& label);
}  // namespace detail

template <class Control>
struct FormRow {
  TextValue label;
  Control control;

  NodeId build(NodeId parent) && {
    NodeId row = detail::mount_form_row(parent, label);
    NodeId built = build_piece(std::move(control), row);
    label_control(built, std::move(label));
    return row;
  }
};

}  // namespace lumo::pieces
