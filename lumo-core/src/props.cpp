/*
 * Keeps a node's NodeValue record in step with its piece: value_from_props copies the state out of
 * a full property set, and value_from_update applies one later change on top of what is already
 * there. Both test the type held in a std::any branch by branch and leave the record alone when no
 * branch matches. Fields that depend on each other, such as a picker's index, number and text, are
 * written together. Next to these stand the texts for gesture kinds, the merging of accessibility
 * records and a layout that handles just its first child.
 */
#include "lumo/core/props.hpp"

#include <type_traits>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/layout.hpp"

namespace lumo::core {
namespace {

// Joins several lambdas into one visitor for std::visit, which picks the lambda by the type of the
// held alternative; a generic lambda gets only what no exact one takes.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// A picker's text is the label at max(index, 0) when that position exists, else empty.
void apply_picker_text(NodeValue& value) {
  std::int64_t at = value.index < 0 ? 0 : value.index;
  // `at` is never negative here, so the unsigned comparison holds. With three items, index -1
  // gives the first label and index 3 gives an empty text.
  value.text = static_cast<std::uint64_t>(at) < value.items.size()
                   ? value.items[static_cast<std::size_t>(at)]
                   : std::string();
}

// No selection becomes index -1 and number -1.0; row 2 becomes 2 and 2.0. Set both fields through
// here so that they cannot drift apart.
void set_index(NodeValue& value, std::optional<std::int64_t> index) {
  value.index = index.value_or(-1);
  value.number = static_cast<double>(value.index);
}

}  // namespace

// The pointer form of any_cast gives null for another type, so at most one branch runs. Fields
// that the branch does not name keep what they held before.
void value_from_props(NodeValue& value, const Props& props) {
  if (auto* p = std::any_cast<LabelProps>(&props)) {
    value.text = p->text;
  } else if (auto* p = std::any_cast<NavMenuProps>(&props)) {
    set_index(value, p->selected);
  } else if (auto* p = std::any_cast<ButtonProps>(&props)) {
    value.text = p->label;
    value.enabled = p->enabled;
    value.flag = p->checked;
  } else if (auto* p = std::any_cast<ToggleProps>(&props)) {
    value.flag = p->on;
    value.enabled = p->enabled;
  } else if (auto* p = std::any_cast<SliderProps>(&props)) {
    value.number = p->value;
    value.enabled = p->enabled;
  } else if (auto* p = std::any_cast<TextFieldProps>(&props)) {
    value.text = p->text;
    value.enabled = p->enabled;
  } else if (auto* p = std::any_cast<ProgressProps>(&props)) {
    // The flag says that there is no fraction: 0.25 gives flag 0 and number 0.25, while an absent
    // fraction gives flag 1 and number 0.0.
    value.flag = p->fraction ? 0 : 1;
    value.number = p->fraction.value_or(0.0);
  } else if (auto* p = std::any_cast<PickerProps>(&props)) {
    value.index = static_cast<std::int64_t>(p->selected);
    value.number = static_cast<double>(p->selected);
    // A position past the end keeps its index and number but gets an empty text: position 5 of 3
    // options gives index 5 and no label.
    value.text = p->selected < p->options.size() ? p->options[p->selected] : std::string();
    value.items = p->options;
    value.enabled = p->enabled;
  } else if (auto* p = std::any_cast<TextAreaProps>(&props)) {
    value.text = p->text;
  }
}

void value_from_update(NodeValue& value, const Props& update) {
  if (auto* u = std::any_cast<LabelUpdate>(&update)) {
    std::visit(
        Overloaded{[&](const LabelUpdate::Text& v) { value.text = v.text; },
                   [&](const LabelUpdate::StyledText& v) { value.text = v.text; },
                   [&](const LabelUpdate::Styled& v) { value.text = v.text; }, [](const auto&) {}},
        u->value);
  } else if (auto* u = std::any_cast<ButtonUpdate>(&update)) {
    // There is no catch-all lambda here, so a new ButtonUpdate alternative does not compile until
    // someone decides what it means for the value.
    std::visit(
        Overloaded{[&](const ButtonUpdate::Label& v) { value.text = v.label; },
                   [&](const ButtonUpdate::LabelWithIcon& v) { value.text = v.label; },
                   [&](const ButtonUpdate::Enabled& v) { value.enabled = v.enabled; },
                   [&](const ButtonUpdate::Checked& v) { value.flag = v.checked; },
                   [&](const ButtonUpdate::Content& v) { value.text = v.label; },
                   [](const ButtonUpdate::StyleClasses&) {}, [](const ButtonUpdate::Style&) {}},
        u->value);
  } else if (auto* u = std::any_cast<ToggleUpdate>(&update)) {
    (u->kind == ToggleUpdate::Kind::On ? value.flag : value.enabled) = u->flag;
  } else if (auto* u = std::any_cast<SliderUpdate>(&update)) {
    std::visit(Overloaded{[&](const SliderUpdate::Value& v) { value.number = v.value; },
                          [&](const SliderUpdate::Enabled& v) { value.enabled = v.enabled; }},
               u->value);
  } else if (auto* u = std::any_cast<PickerUpdate>(&update)) {
    std::visit(Overloaded{[&](const PickerUpdate::Options& v) { value.items = v.labels; },
                          [&](const PickerUpdate::Selected& v) {
                            value.index = static_cast<std::int64_t>(v.position);
                            value.number = static_cast<double>(v.position);
                          },
                          [&](const PickerUpdate::Enabled& v) { value.enabled = v.enabled; }},
               u->value);
    // The text depends on both items and index, so it is worked out again after each picker
    // change. Replacing three labels by one while the index is 2 keeps the index and empties the
    // text.
    apply_picker_text(value);
  } else if (auto* u = std::any_cast<TextAreaUpdate>(&update)) {
    if (auto* text = std::get_if<TextAreaUpdate::Text>(&u->value)) value.text = text->text;
  } else if (auto* u = std::any_cast<ProgressUpdate>(&update)) {
    std::visit(
        Overloaded{[&](const ProgressUpdate::Indeterminate&) {
                     // The same pair that value_from_props stores for a missing fraction, so
                     // readers need to know one form only.
                     value.flag = 1;
                     value.number = 0.0;
                   },
                   [&](const ProgressUpdate::Fraction& v) {
                     value.flag = 0;
                     value.number = v.fraction;
                   },
                   [](const ProgressUpdate::Label&) {}, [](const ProgressUpdate::Spinning&) {}},
        u->value);
  } else if (auto* u = std::any_cast<TextFieldUpdate>(&update)) {
    std::visit(Overloaded{[&](const TextFieldUpdate::Text& v) { value.text = v.text; },
                          [](const TextFieldUpdate::Placeholder&) {},
                          [&](const TextFieldUpdate::Enabled& v) { value.enabled = v.enabled; }},
               u->value);
  } else if (auto* u = std::any_cast<TextFieldProps>(&update)) {
    value.text = u->text;  // the automation's set-text form
  } else if (auto* u = std::any_cast<TextAreaProps>(&update)) {
    value.text = u->text;
  } else if (auto* u = std::any_cast<NavMenuChange>(&update)) {
    if (auto* select = std::get_if<NavMenuChange::Select>(&u->value)) set_index(value, select->row);
    if (auto* flag = std::get_if<NavMenuChange::Flag>(&u->value)) value.flag = flag->on ? 1 : 0;
  }
}

// ---- records
// -------------------------------------------------------------------------------------

std::string_view gesture_name(GestureKind kind) {
  switch (kind) {
    case GestureKind::Tap: return "Tap";
    case GestureKind::LongPress: return "LongPress";
    case GestureKind::Drag: return "Drag";
    case GestureKind::Hover: return "Hover";
    case GestureKind::Pinch: return "Pinch";
    case GestureKind::Pan: return "Pan";
  }
  return "Unknown";
}

// Lays `other` over this record: what `other` sets wins, what it leaves unset stays, so the order
// of merges matters.
void AccessibilityRecord::merge(const AccessibilityRecord& other) {
  if (other.label) label = other.label;
  if (other.description) description = other.description;
  if (other.value_text) value_text = other.value_text;
  if (other.identifier) identifier = other.identifier;
  // The level belongs to its role, so the two are replaced together or not at all.
  if (other.role != AccessibilityRole::Unset) {
    role = other.role;
    role_level = other.role_level;
  }
  // These two flags can be turned on by a merge but not off again.
  hidden = hidden || other.hidden;
  extra_flag = extra_flag || other.extra_flag;
  if (other.selected != 2) selected = other.selected;
}

// ---- layouts
// -------------------------------------------------------------------------------------

Size TopLeadingLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                               Proposal proposal) {
  if (children.empty()) return {};
  return ctx.measure_child(children.front(), proposal);
}

// The child gets the size it asks for within the bounds, with its corner at 0, 0 whatever the
// origin of `bounds`. In bounds of 300 by 200, a child that measures 120 by 40 is placed at {0, 0,
// 120, 40}.
void TopLeadingLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  if (children.empty()) return;
  Size size = ctx.measure_child(children.front(), Proposal{bounds.width, bounds.height});
  ctx.place_child(children.front(), Rect{0, 0, size.width, size.height});
}

}  // namespace lumo::core
