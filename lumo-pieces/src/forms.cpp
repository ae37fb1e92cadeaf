// Form rows and accessible labels of their controls.

#include "lumo/pieces/forms.hpp"

#include <algorithm>

#include "lumo/core/bindings.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/reactive/owner.hpp"

namespace lumo::pieces {
namespace {

constexpr double kColumnGap = 12.0;
constexpr double kStackGap = 6.0;
// A control may exceed its room by up to this much before the row stacks, so that small rounding
// differences in measuring don't flip the arrangement.
constexpr double kFitTolerance = 0.5;

void set_label(NodeId node, const std::string& text) {
  core::AccessibilityRecord record;
  record.label = text;
  core::tree::set_accessibility(node, record);
  core::run_pending_flush();
}

}  // namespace

void label_control(NodeId control, TextValue text) {
  // A label set earlier wins: neither the text nor its binding is applied over it.
  if (std::optional<core::AccessibilityRecord> record = core::tree::accessibility_of(control);
      record && record->label) {
    return;
  }
  const std::string now = text.get_untracked();
  set_label(control, now);
  if (const auto* fn = text.function()) {
    // The binding starts from the text just applied and is made only for a computed text; a fixed
    // one is finished at this point.
    core::bind_prop(control, now, *fn, [](NodeId n, const std::string& t) { set_label(n, t); });
  }
}

// Expects at least two children, the label first and the control second; callers check this.
// Measuring, placing and the baseline all go through here, so they agree for the same width.
FormRowLayout::Arrangement FormRowLayout::arrange(core::LayoutProxy& ctx,
                                                  const std::vector<NodeId>& children,
                                                  std::optional<double> width) {
  Arrangement a;
  const NodeId label = children[0];
  const NodeId control = children[1];
  const core::Size l = ctx.measure_child(label, core::Proposal{});
  if (width) {
    // In a width of 300 a label of 100 leaves 188. A control that measures 188.5 there still sits
    // beside the label; one that needs 200 goes below it.
    const double room = std::max(*width - l.width - kColumnGap, 0.0);
    const core::Size fit = ctx.measure_child(control, core::Proposal{room, std::nullopt});
    if (fit.width > room + kFitTolerance) {
      // Below the label the control has the full width, so it is measured again, as its height may
      // differ. With a label 20 high and a control 30 high, the control starts at 26 and the row
      // is 56 high. Returning here also keeps a stacked row's label from widening the shared
      // column.
      const core::Size c = ctx.measure_child(control, core::Proposal{*width, std::nullopt});
      a.stacked = true;
      a.label = {0, 0, l.width, l.height};
      a.control = {0, l.height + kStackGap, *width, c.height};
      a.size = {*width, l.height + kStackGap + c.height};
      a.baseline = ctx.measure_native(label, l.width, l.height);
      return a;
    }
  }
  double column = l.width;
  if (column_) {
    // The shared column only grows: after labels of 80 and 120 it is 120. A row arranged before
    // the wider label came keeps the narrower column until it is arranged again.
    column_->width = std::max(column_->width, l.width);
    column = column_->width;
  }
  const double x = column + kColumnGap;
  core::Size c;
  double control_width = 0;
  if (width) {
    control_width = std::max(*width - column - kColumnGap, 0.0);
    c = ctx.measure_child(control, core::Proposal{control_width, std::nullopt});
  } else {
    c = ctx.measure_child(control, core::Proposal{});
    control_width = c.width;
  }
  const std::optional<double> lb = ctx.measure_native(label, l.width, l.height);
  const std::optional<double> cb = ctx.measure_native(control, control_width, c.height);
  double height = std::max(l.height, c.height);
  double label_y = 0;
  double control_y = 0;
  if (lb && cb) {
    // The deeper baseline sets the common line. With baselines at 14 and 20 the label moves down
    // by 6 and the control stays at the top.
    const double line = std::max(*lb, *cb);
    label_y = line - *lb;
    control_y = line - *cb;
    height = std::max(label_y + l.height, control_y + c.height);
    a.baseline = line;
  } else {
    label_y = std::max((height - l.height) / 2, 0.0);
    control_y = std::max((height - c.height) / 2, 0.0);
  }
  a.label = {0, label_y, l.width, l.height};
  // A control narrower than the room (a switch) keeps its own width at the column's start.
  a.control = {x, control_y, std::min(control_width, c.width), c.height};
  // The row takes the whole width offered, but reports more if the control reaches beyond it.
  a.size = {std::max(width.value_or(0.0), x + c.width), height};
  return a;
}

core::Size FormRowLayout::measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                                  core::Proposal proposal) {
  if (children.size() < 2) return {};
  return arrange(ctx, children, proposal.width).size;
}

void FormRowLayout::place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                          core::Rect bounds) {
  if (children.size() < 2) return;
  Arrangement a = arrange(ctx, children, bounds.width);
  // Stacked and baseline-aligned rows keep their measured positions from the top, even when the
  // row is given extra height.
  if (!a.stacked) {
    // Centred children follow the height the row was given.
    if (!a.baseline) {
      a.label.y = std::max((bounds.height - a.label.height) / 2, 0.0);
      a.control.y = std::max((bounds.height - a.control.height) / 2, 0.0);
    }
  }
  ctx.place_child(children[0], a.label);
  ctx.place_child(children[1], a.control);
}

std::optional<double> FormRowLayout::baseline(core::LayoutProxy& ctx,
                                              const std::vector<NodeId>& children, double width,
                                              double) {
  if (children.size() < 2) return std::nullopt;
  return arrange(ctx, children, width).baseline;
}

namespace detail {

NodeId mount_form_row(NodeId parent, const TextValue& label) {
  // Without a surrounding label width the pointer is null, and the row uses its own label's width
  // as the column.
  std::optional<std::shared_ptr<FormLabelWidth>> column =
      reactive::use_context<std::shared_ptr<FormLabelWidth>>();
  NodeId row = mount_child(parent, "lumo.layout", {},
                           std::make_shared<FormRowLayout>(column.value_or(nullptr)));
  (void)Label{.text = label, .wrap = true}.style(TextStyleCode::Body).build(row);
  // The label is in place as the first child. The caller must build the control into this row
  // next; until then the layout reports an empty size.
  return row;
}

}  // namespace detail
}  // namespace lumo::pieces
