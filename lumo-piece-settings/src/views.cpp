// The framework-drawn settings views: rows, groups and pages as basic pieces.

#include "lumo/settings/views.hpp"

#include <cmath>
#include <limits>

#include "lumo/base/format.hpp"
#include "lumo/core/element_key.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/model/assets.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/inputs.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/picker.hpp"
#include "lumo/platform/clipboard.hpp"
#include "lumo/settings/about.hpp"
#include "settings_state.hpp"
#include "views_internal.hpp"

namespace lumo::settings {
namespace {

using pieces::BoolValue;
using pieces::boxed;
using pieces::Label;
using pieces::PieceBuilder;
using pieces::PiecePtr;

constexpr core::TextStyleCode kBody = detail::kBodyStyle;
constexpr core::TextStyleCode kSmall = detail::kSmallStyle;

// A row without a condition counts as enabled. A fixed bool is stored as the constant with an
// empty function, and a function is stored beside a constant of true. The bool is tested with
// get_if first, so std::get is reached just when the source holds the function and cannot throw.
BoolValue enabled_value(const std::optional<BoolSource>& enabled) {
  if (!enabled) return BoolValue{true, {}};
  if (const bool* fixed = std::get_if<bool>(&*enabled)) return BoolValue{*fixed, {}};
  return BoolValue{true, std::get<SharedFn<bool()>>(*enabled)};
}

using detail::body;
using detail::small_dim;

// Gives the row's element id to a boxed control.
PiecePtr identified(const Row& row, PiecePtr piece) {
  // A row without an id gets its piece back unwrapped, so no empty id is set on it.
  if (!row.id()) return piece;
  return std::move(*pieces::element_id_decorator(*row.id())).wrap(std::move(piece));
}

// Gives the row's element id to a control.
template <class P>
PiecePtr with_id(const Row& row, P piece) {
  if (!row.id()) return boxed(std::move(piece));
  return boxed(PieceBuilder<P>(std::move(piece)).element_id(*row.id()));
}
// Names a secondary piece of a control after the row. The part and a colon go in as written, then
// the row's id in escaped form: where escaping changes nothing, a stepper row "refresh" has
// buttons "pref_decrement:refresh" and "pref_increment:refresh", while its number carries plain
// "refresh". Changing the part names changes the ids by which those pieces are found.
template <class P>
PiecePtr with_part_id(const Row& row, std::string_view part, P piece) {
  if (!row.id()) return boxed(std::move(piece));
  std::string id(part);
  id += ':';
  core::append_escaped_key(id, *row.id());
  return boxed(PieceBuilder<P>(std::move(piece)).element_id(std::move(id)));
}

// A form control is named by its row's title and described by its subtitle: what it shows (a
// drop-down's choice, a field's text) is its value, not its name.
template <class P>
PieceBuilder<P> named_by_row(const Row& row, P piece) {
  // The closures keep copies of the texts, because they are called after this function has
  // returned and `row` is just a reference. They ask for the text on each call, so a text that
  // changes is named as it then stands. Without a subtitle the description stays an empty
  // function.
  TextValue title = row.title();
  SharedFn<std::string()> description;
  if (const std::optional<TextValue>& subtitle = row.subtitle()) {
    description = SharedFn<std::string()>([text = *subtitle] { return text.get(); });
  }
  return PieceBuilder<P>(std::move(piece))
      .accessible_texts(SharedFn<std::string()>([title] { return title.get(); }),
                        std::move(description));
}

// The title with the dimmed subtitle under it, if there is one. Both labels wrap, so a long text
// grows downwards at 360 wide and leaves room for the control beside it.
PiecePtr label_column(const Row& row) {
  std::vector<PiecePtr> parts;
  parts.push_back(boxed(body(row.title())));
  if (row.subtitle()) parts.push_back(boxed(small_dim(*row.subtitle())));
  return boxed(PieceBuilder(pieces::Column{std::move(parts), 2}).max_width(360));
}

// The label column and the control side by side, filling the width.
PiecePtr composed(PiecePtr labels, PiecePtr control) {
  std::vector<PiecePtr> parts;
  parts.push_back(std::move(labels));
  // The spacer takes the spare width, which keeps the labels at one end and the control at the
  // other.
  parts.push_back(boxed(pieces::Spacer{}));
  parts.push_back(std::move(control));
  return boxed(PieceBuilder(pieces::Row{std::move(parts), 12}).fill(true, false));
}

// The toggle is handed the row's own value, so it needs no change handler here. The name and
// description go on first, and `identified` then adds the id if the row has one.
PiecePtr toggle_control(const Row& row, const Toggle& toggle) {
  return identified(
      row, boxed(named_by_row(row, pieces::Toggle{toggle.value, enabled_value(row.enabled())})));
}

PiecePtr choice_control(const Row& row, const Choice& choice) {
  pieces::PickerOptions<std::uint32_t> options;
  // Each option is keyed by its position, which is also what `choice.selected` holds: the options
  // "x" and "y" get the keys 0 and 1. Reordering the options therefore changes what a selected
  // number means.
  for (std::uint32_t i = 0; i < choice.options.size(); ++i) {
    options.push_back({i, choice.options[i]});
  }
  reactive::Signal<std::uint32_t> selected = choice.selected;
  pieces::Picker<std::uint32_t> picker;
  picker.options = std::move(options);
  // The selection is read with a tracked get, so the picker follows changes made outside it. A
  // choice goes back through set_if_changed, so picking the current option again is no change.
  // Both closures hold their own handle to the signal.
  picker.selected = [selected]() -> std::optional<std::uint32_t> { return selected.get(); };
  picker.on_change = [selected](const std::uint32_t& v) { selected.set_if_changed(v); };
  picker.enabled = enabled_value(row.enabled());
  // Any style other than DropDown is drawn as a segmented picker.
  const bool drop_down = choice.style == PickerStyle::DropDown;
  picker.style = drop_down ? PickerStyle::DropDown : PickerStyle::Segmented;
  // A drop-down, or the group of a segmented picker's options, named by its row.
  return identified(row, boxed(named_by_row(row, std::move(picker))));
}

// The scale is 200 wide and carries the row's name and id. With a format, the formatted value
// stands beside it under the id part "pref_value"; without one, the scale alone is the control.
PiecePtr slider_control(const Row& row, const Slider& slider) {
  pieces::Slider s{slider.value, slider.min, slider.max, slider.step, enabled_value(row.enabled())};
  PiecePtr scale =
      identified(row, boxed(named_by_row(row, std::move(s)).frame(pieces::Frame::of_width(200))));
  if (!slider.format) return scale;
  reactive::Signal<double> value = slider.value;
  SharedFn<std::string(double)> format = *slider.format;
  // The text is formatted anew from the tracked value each time it is read, so it moves with the
  // slider. The closure holds copies of the signal and the format, not references into the row.
  Label label = body(SharedFn<std::string()>([value, format] { return format(value.get()); }));
  std::vector<PiecePtr> parts;
  parts.push_back(std::move(scale));
  // The fixed width of 52 keeps the scale from shifting when the text changes length, for example
  // from 9 to 10.
  parts.push_back(with_part_id(row, "pref_value",
                               PieceBuilder(std::move(label)).frame(pieces::Frame::of_width(52))));
  return boxed(pieces::Row{std::move(parts), 8});
}

// Two buttons around the number. The limits and the step are copied out of `stepper` because the
// closures outlive this call. The row's own id goes to the number, and the buttons get ids derived
// from it.
PiecePtr stepper_control(const Row& row, const Stepper& stepper) {
  reactive::Signal<double> value = stepper.value;
  const double min = stepper.min, max = stepper.max, step = stepper.step;
  BoolValue enabled = enabled_value(row.enabled());
  // A press needs the value at that moment and not a subscription, hence get_untracked. The result
  // is clamped: from 12 with step 5 and minimum 10, 12 - 5 = 7 becomes 10.
  pieces::Button minus = pieces::Button::make(
      "\u2212", [value, step, min] { value.set(step_down(value.get_untracked(), step, min)); });
  // Computed from the row's condition and the value together, so the button turns off at the
  // limit: at a value of 10 with minimum 10, 10 > 10 is false. The plus button mirrors this
  // against the maximum.
  minus.enabled =
      BoolValue{false, [value, enabled, min] { return enabled.read() && value.get() > min; }};
  pieces::Button plus = pieces::Button::make(
      "+", [value, step, max] { value.set(step_up(value.get_untracked(), step, max)); });
  plus.enabled =
      BoolValue{false, [value, enabled, max] { return enabled.read() && value.get() < max; }};
  std::vector<PiecePtr> parts;
  parts.push_back(with_part_id(row, "pref_decrement", std::move(minus)));
  parts.push_back(
      with_id(row, body(SharedFn<std::string()>([value] { return stepper_text(value.get()); }))));
  parts.push_back(with_part_id(row, "pref_increment", std::move(plus)));
  return boxed(pieces::Row{std::move(parts), 8});
}

// The field is bound straight to the entry's value. A secure entry sets both the secure flag and
// the password content type. The id is put on the same builder as the name and the width, so the
// two returns differ in the id alone and must be kept alike in everything else.
PiecePtr entry_control(const Row& row, const Entry& entry) {
  pieces::TextField field = pieces::TextField::bound(entry.value);
  if (entry.placeholder) field.placeholder = *entry.placeholder;
  field.secure = BoolValue{entry.secure, {}};
  if (entry.secure) field.content = pieces::TextContent::Password;
  field.enabled = enabled_value(row.enabled());
  if (!row.id()) return boxed(named_by_row(row, std::move(field)).min_width(160).fill(true, false));
  return boxed(
      named_by_row(row, std::move(field)).element_id(*row.id()).min_width(160).fill(true, false));
}

// The button shows the row's title itself, so the row has no title label. A subtitle, if there is
// one, takes the place of the label column beside the button.
PiecePtr action_control(const Row& row, const Action& action) {
  pieces::Button button = pieces::Button::make(row.title(), action.on_activate);
  BoolValue enabled = enabled_value(row.enabled());
  std::optional<BoolSource> busy = action.busy;
  // The button can be pressed while the row is enabled and the action is not busy. An action
  // without a busy condition counts as not busy. Both are evaluated on each read, so the button
  // follows them.
  button.enabled =
      BoolValue{true, [enabled, busy] { return enabled.read() && !evaluate(busy, false); }};
  PiecePtr control = identified(
      row, boxed(PieceBuilder(std::move(button)).destructive(action.style != ActionStyle::Plain)));
  if (!row.subtitle()) return control;
  std::vector<PiecePtr> labels;
  labels.push_back(boxed(small_dim(*row.subtitle())));
  return composed(boxed(pieces::Column{std::move(labels), 2}), std::move(control));
}

// Laid out as an action row is: the link's text is the row's title, and just a subtitle brings in
// the column beside it. The id goes to the link, not to the whole row.
PiecePtr link_control(const Row& row, const Link& link) {
  PiecePtr control = with_id(row, pieces::Link{body(row.title()), link.url});
  if (!row.subtitle()) return control;
  std::vector<PiecePtr> labels;
  labels.push_back(boxed(small_dim(*row.subtitle())));
  return composed(boxed(pieces::Column{std::move(labels), 2}), std::move(control));
}

PiecePtr info_control(const Row& row, const Info& info) {
  PiecePtr value = with_id(row, Label{.text = info.value, .wrap = true, .dim = true}.style(kBody));
  if (!info.copyable) return value;
  // A button beside the value copies its current text to the desktop's clipboard.
  TextValue text = info.value;
  // The text is read at the press, so a value that has changed since the row was built is copied
  // as it now stands. The button has an empty text because it is drawn as an icon alone.
  pieces::Button copy = pieces::Button::make(
      std::string(), [text] { (void)platform::clipboard::copy_text(text.get_untracked()); });
  copy.icon = pieces::MenuIcon{std::uint32_t{37}};
  copy.icon_only = true;
  std::vector<PiecePtr> parts;
  parts.push_back(std::move(value));
  parts.push_back(boxed(std::move(copy)));
  return boxed(pieces::Row{std::move(parts), 4});
}

// The label column and a dimmed "›"; a tap opens the subpage, titled by the row's title.
PiecePtr navigation_control(const Row& row, const Navigation& nav) {
  std::vector<PiecePtr> parts;
  parts.push_back(label_column(row));
  parts.push_back(boxed(pieces::Spacer{}));
  parts.push_back(boxed(Label{.text = "\u203A", .wrap = false, .dim = true}.style(kBody)));
  PieceFn builder;
  // A piece given by the row wins over a page. With neither, the builder stays empty and a tap
  // does nothing. The page closure holds its own copy of `nav.page`, since it runs at the tap,
  // long after this function has returned.
  if (nav.piece) {
    builder = *nav.piece;
  } else if (nav.page) {
    builder = [page = nav.page] { return page_view(*page, false); };
  }
  TextValue title = row.title();
  // Both the installed settings and the title are looked up at the tap, so the subpage gets the
  // title as it reads then, not as it read when the row was drawn.
  auto open = [title, builder] {
    if (builder) open_subpage(installed(), title.get_untracked(), builder);
  };
  PieceBuilder piece =
      PieceBuilder(pieces::Row{std::move(parts), 12})
          .activatable(pieces::SharedFn<std::string()>([title] { return title.get(); }),
                       std::move(open));
  if (!row.id()) return boxed(std::move(piece).fill(true, false));
  return boxed(std::move(piece).element_id(*row.id()).fill(true, false));
}

}  // namespace

namespace detail {

Label body(TextValue text) {
  return Label{.text = std::move(text), .wrap = true}.style(kBody);
}
Label small_dim(TextValue text) {
  return Label{.text = std::move(text), .wrap = true, .dim = true}.style(kSmall);
}

double row_padding(const Row& row) {
  // A subtitle already makes the row taller, so it gets the small padding whatever its kind: a
  // toggle has 12 without a subtitle and 8 with one.
  if (row.subtitle()) return 8;
  return std::visit(
      [](const auto& kind) -> double {
        using K = std::decay_t<decltype(kind)>;
        // These kinds show text, which is lower than a button or a field, so they need the most
        // padding to reach the same height. Toggles and sliders lie between, and the remaining
        // kinds get 8.
        if constexpr (std::is_same_v<K, Navigation> || std::is_same_v<K, Info> ||
                      std::is_same_v<K, Caption> || std::is_same_v<K, Link>) {
          return 15;
        } else if constexpr (std::is_same_v<K, Toggle> || std::is_same_v<K, Slider>) {
          return 12;
        } else {
          return 8;
        }
      },
      row.kind());
}

PiecePtr boxed_group(std::optional<TextValue> title, std::vector<BoxedRow> rows,
                     std::optional<TextValue> description) {
  std::vector<PiecePtr> card;
  for (BoxedRow& row : rows) {
    // The rule goes before each row except the first, which finds the card still empty. Three rows
    // thus give five pieces, with no rule at the top or bottom edge.
    if (!card.empty()) card.push_back(boxed(pieces::Divider{}));
    card.push_back(boxed(PieceBuilder(std::move(row.piece))
                             .padding(row.padding, 12, row.padding, 12)
                             .fill(true, false)));
  }
  std::vector<PiecePtr> parts;
  // The title and the description stand outside the card and are left out when absent, so the
  // column's spacing of 6 leaves no gap for them. An empty list of rows would still draw an empty
  // card; `group_view` returns before that.
  if (title) {
    Label heading = Label{.text = std::move(*title), .wrap = true}.style(kBody);
    heading.font.weight = core::FontWeight::Bold;  // as a libadwaita group heading
    parts.push_back(boxed(PieceBuilder(std::move(heading)).padding(0, 2, 0, 2)));
  }
  parts.push_back(boxed(PieceBuilder(pieces::Column{std::move(card), 0})
                            .surface(core::SurfaceStyle::Card, 12)
                            .fill(true, false)));
  if (description) {
    parts.push_back(boxed(PieceBuilder(small_dim(std::move(*description))).padding(0, 2, 0, 2)));
  }
  return boxed(PieceBuilder(pieces::Column{std::move(parts), 6}).fill(true, false));
}

// Two layers are needed: the inner one caps the width, and the outer column fills the width and
// centres what is in it. In a width of 1000 the content takes 600 and leaves 200 on either side.
PiecePtr clamped(PiecePtr content) {
  std::vector<PiecePtr> parts;
  parts.push_back(boxed(PieceBuilder(std::move(content)).max_width(600)));
  return boxed(PieceBuilder(pieces::Column{std::move(parts), 0, pieces::StackAlignment::Center})
                   .fill(true, false));
}

std::optional<core::ImageSource> image_source(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // A name that the assets resolve is returned as a name, without reading any bytes here. The
  // asset reader is asked after all three lookups have failed.
  if (core::assets::resolve_asset(name) || core::assets::resolve_image(name) ||
      core::assets::resolve_vector_svg(name)) {
    return core::ImageSource{name};
  }
  std::optional<core::assets::MappedBytes> bytes = core::assets::read_asset(name);
  // An entry of zero bytes counts as not found, so the caller can fall back as for a missing
  // image.
  if (!bytes || bytes->size() == 0) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->bytes().data());
  // The bytes are copied into a vector the source shares, because `bytes` is local and its mapping
  // must not be relied on after the return.
  return core::ImageSource{
      std::make_shared<const std::vector<std::uint8_t>>(data, data + bytes->size())};
}

std::optional<core::ImageSource> icon_source(const std::string& name) {
  if (std::optional<core::ImageSource> asset = image_source(name)) return asset;
  // `image_source` gives nothing for the empty name too, so it has to be stopped here before the
  // fallback would wrap it as an icon name. Any other unresolved name passes through unchanged.
  if (name.empty()) return std::nullopt;
  return core::ImageSource{name};
}

}  // namespace detail

// Shows the value without its fraction, cut towards zero: 2.9 gives "2" and -2.9 gives "-2". The
// checks must come before the cast, because casting NaN or a value out of range to an integer is
// undefined. NaN goes first, since it compares false with both limits and would slip past them.
std::string stepper_text(double v) {
  if (std::isnan(v)) return "0";
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The upper test includes 2^63 itself, which is one more than the largest int64. The lower test
  // leaves out -2^63, which still fits and can be cast.
  if (v >= kLimit) return lumo::format("{}", std::numeric_limits<std::int64_t>::max());
  if (v < -kLimit) return lumo::format("{}", std::numeric_limits<std::int64_t>::min());
  return lumo::format("{}", static_cast<std::int64_t>(std::trunc(v)));
}

// Stops at the minimum: 7 with step 5 and minimum 5 gives 2, which becomes 5. fmax returns the
// other argument when one is NaN, so a NaN value steps to the minimum. The upper limit plays no
// part here.
double step_down(double value, double step, double min) {
  return std::fmax(value - step, min);
}
// The counterpart for the maximum: 118 with step 5 and maximum 120 gives 123, which becomes 120. A
// NaN value steps to the maximum.
double step_up(double value, double step, double max) {
  return std::fmin(value + step, max);
}

// Asks the installed toolkit function first and takes its piece if it gives one. With no function,
// or no piece for this row, the framework draws the row by its kind. Kinds with a separate control
// are set beside a label column; actions, links and navigation rows show the title themselves and
// must not get a second one.
PiecePtr row_view(const Row& row) {
  if (const RowPieces& toolkit = state().row_pieces) {
    if (std::optional<PiecePtr> piece = toolkit(row)) return std::move(*piece);
  }
  return std::visit(
      [&](const auto& kind) -> PiecePtr {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Toggle>) {
          return composed(label_column(row), toggle_control(row, kind));
        } else if constexpr (std::is_same_v<K, Choice>) {
          return composed(label_column(row), choice_control(row, kind));
        } else if constexpr (std::is_same_v<K, Slider>) {
          return composed(label_column(row), slider_control(row, kind));
        } else if constexpr (std::is_same_v<K, Stepper>) {
          return composed(label_column(row), stepper_control(row, kind));
        } else if constexpr (std::is_same_v<K, Entry>) {
          return composed(label_column(row), entry_control(row, kind));
        } else if constexpr (std::is_same_v<K, Action>) {
          return action_control(row, kind);
        } else if constexpr (std::is_same_v<K, Link>) {
          return link_control(row, kind);
        } else if constexpr (std::is_same_v<K, Navigation>) {
          return navigation_control(row, kind);
        } else if constexpr (std::is_same_v<K, Info>) {
          return composed(label_column(row), info_control(row, kind));
        } else if constexpr (std::is_same_v<K, Caption>) {
          return with_id(row, small_dim(row.title()));
        } else {
          PiecePtr content = kind.content();
          // Custom content may come back null. An empty column stands in for it, because the
          // callers wrap the result without testing it.
          if (!content) return boxed(pieces::Column{std::vector<PiecePtr>{}, 0});
          return identified(row, std::move(content));
        }
      },
      row.kind());
}

// Gives nothing when no row is visible, so a group whose rows are all hidden leaves no heading
// above an empty card. The row pointers are used while `group` is still alive.
std::optional<PiecePtr> group_view(const Group& group) {
  std::vector<const Row*> rows = group.visible_rows();
  if (rows.empty()) return std::nullopt;
  std::vector<detail::BoxedRow> row_pieces;
  for (const Row* row : rows) {
    // A toolkit row brings its own height (a libadwaita row is as tall as the padded ones).
    const bool own_height = static_cast<bool>(state().row_pieces) &&
                            !std::holds_alternative<Caption>(row->kind()) &&
                            !std::holds_alternative<Custom>(row->kind());
    row_pieces.push_back({row_view(*row), own_height ? 0.0 : detail::row_padding(*row)});
  }
  return detail::boxed_group(group.title(), std::move(row_pieces), group.description());
}

// Stacks header, groups and footer, 24 apart. A header or footer that builds to null and a group
// without visible rows are skipped, not added as empty pieces, so no double gap appears. The id is
// made from the page's id, which tells the pages apart.
PiecePtr page_body(const Page& page) {
  static constexpr core::KeyedIdDeclaration kPrefsGroup{"prefs_group"};
  std::vector<PiecePtr> parts;
  if (page.header()) {
    if (PiecePtr header = (*page.header())()) parts.push_back(std::move(header));
  }
  for (const Group& group : page.groups()) {
    if (auto view = group_view(group)) parts.push_back(std::move(*view));
  }
  if (page.footer()) {
    if (PiecePtr footer = (*page.footer())()) parts.push_back(std::move(footer));
  }
  std::string id = core::make_element_key(kPrefsGroup, page.id()).text;
  return boxed(PieceBuilder(pieces::Column{std::move(parts), 24})
                   .element_id(std::move(id))
                   .fill(true, false));
}

// The padding lies inside the clamp, so it counts towards the 600: an inline page leaves 600 - 2 *
// 20 = 560 for its groups, a subpage 568. The scroll view is outermost and so spans the full
// width.
PiecePtr page_view(const Page& page, bool inline_page) {
  const double padding = inline_page ? 20 : 16;
  PiecePtr padded = boxed(PieceBuilder(page_body(page)).padding(padding).fill(true, false));
  return boxed(pieces::Scroll{detail::clamped(std::move(padded))});
}

// The bare control, without the label column, for a caller that draws the title itself. Kinds with
// no separate control give null, which the caller must test for. It does not consult `row_pieces`,
// so a toolkit's row function can call it without being called again.
PiecePtr row_control(const Row& row) {
  return std::visit(
      [&](const auto& kind) -> PiecePtr {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Toggle>) {
          return toggle_control(row, kind);
        } else if constexpr (std::is_same_v<K, Choice>) {
          return choice_control(row, kind);
        } else if constexpr (std::is_same_v<K, Slider>) {
          return slider_control(row, kind);
        } else if constexpr (std::is_same_v<K, Stepper>) {
          return stepper_control(row, kind);
        } else if constexpr (std::is_same_v<K, Entry>) {
          return entry_control(row, kind);
        } else if constexpr (std::is_same_v<K, Info>) {
          return info_control(row, kind);
        } else {
          return nullptr;
        }
      },
      row.kind());
}

// Replaces the row function held in this thread's state. Passing an empty one brings back the
// framework's own rows, since `row_view` tests it before each use.
void set_row_pieces(RowPieces builder) {
  state().row_pieces = std::move(builder);
}

void set_native_panel(NativePanel builder) {
  state().native_panel = std::move(builder);
}

// Tells that a panel function is installed, not that it will give a panel: `settings_panel` still
// falls back when the function returns nothing.
bool has_native_panel() {
  return static_cast<bool>(state().native_panel);
}

// The native panel is tried first, then the pages are drawn by the framework. `settings` must not
// be null, as it is dereferenced without a test. The selection is read untracked.
PiecePtr settings_panel(const std::shared_ptr<Installed>& settings) {
  if (const NativePanel& native = state().native_panel) {
    if (std::optional<PiecePtr> panel = native(settings)) return std::move(*panel);
  }
  std::vector<const Page*> pages = visible_pages(settings->pages);
  // Besides covering the case of no visible page, this return is what makes pages.front() valid
  // below.
  if (pages.empty()) return boxed(pieces::Column{std::vector<PiecePtr>{}, 0});
  // With two or more pages an empty selection is set to the first visible one. A single page is
  // shown through the fallback below, and the selection stays empty.
  if (pages.size() >= 2 && settings->selected_page.get_untracked().empty()) {
    settings->selected_page.set(pages.front()->id());
  }
  const Page* shown = settings->visible_page(settings->selected_page.get_untracked());
  // A selection that finds no page shows the first visible page instead, and the stored selection
  // is left as it was.
  return page_view(shown != nullptr ? *shown : *pages.front(), true);
}

}  // namespace lumo::settings
