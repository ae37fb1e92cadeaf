// The settings description's records and their builders.

#include "lumo/settings/model.hpp"

#include "lumo/core/tree.hpp"

namespace lumo::settings {

// Holds the settings description as plain values: a page owns groups, a group owns rows, and a row
// carries one kind of control with the signal or callback it works on. Builders consume the object
// they are called on and return it moved, so a description is written as one chain. Conditions are
// stored as functions and run only when a view asks, which lets visibility change after the
// description is built.
bool evaluate(const std::optional<BoolSource>& source, bool absent) {
  // The caller chooses what an unset source means, so one helper serves conditions with either
  // default.
  if (!source) return absent;
  if (const bool* fixed = std::get_if<bool>(&*source)) return *fixed;
  return std::get<SharedFn<bool()>>(*source)();
}

Row Row::toggle(TextValue title, reactive::Signal<bool> value) {
  return Row(std::move(title), Toggle{value});
}
// `selected` is a position in `options`, not a value, so reordering the options changes what a
// given position means.
Row Row::choice(TextValue title, std::vector<TextValue> options,
                reactive::Signal<std::uint32_t> selected) {
  return Row(std::move(title), Choice{std::move(options), selected, PickerStyle::DropDown});
}
Row Row::slider(TextValue title, reactive::Signal<double> value, double min, double max) {
  return Row(std::move(title), Slider{value, min, max, std::nullopt, std::nullopt});
}
Row Row::stepper(TextValue title, reactive::Signal<double> value, double min, double max,
                 double step) {
  return Row(std::move(title), Stepper{value, min, max, step});
}
Row Row::entry(TextValue title, reactive::Signal<std::string> value) {
  return Row(std::move(title), Entry{value, std::nullopt, false});
}
Row Row::action(TextValue title, SharedFn<void()> on_activate) {
  return Row(std::move(title), Action{std::move(on_activate), {}, {}, {}, ActionStyle::Plain});
}
Row Row::link(TextValue title, std::string url) {
  return Row(std::move(title), Link{std::move(url)});
}
// The subpage is held as a shared constant: copies of the row point to the same page, and it
// cannot change after this call. Exactly one of the two fields is set, here the page and in
// `navigation_piece` the builder.
Row Row::navigation(TextValue title, Page subpage) {
  return Row(std::move(title),
             Navigation{std::make_shared<const Page>(std::move(subpage)), std::nullopt});
}
Row Row::navigation_piece(TextValue title, PieceFn subpage) {
  return Row(std::move(title), Navigation{nullptr, std::move(subpage)});
}
Row Row::info(TextValue title, TextValue value) {
  return Row(std::move(title), Info{std::move(value), false});
}
Row Row::caption(TextValue title) {
  return Row(std::move(title), Caption{});
}
Row Row::custom(TextValue title, PieceFn content) {
  return Row(std::move(title), Custom{std::move(content)});
}

Row Row::id(std::string element_id) && {
  id_ = std::move(element_id);
  return std::move(*this);
}
Row Row::subtitle(TextValue text) && {
  subtitle_ = std::move(text);
  return std::move(*this);
}
Row Row::enabled(BoolSource condition) && {
  enabled_ = std::move(condition);
  return std::move(*this);
}
Row Row::visible(SharedFn<bool()> condition) && {
  visible_ = std::move(condition);
  return std::move(*this);
}
// Uses the same field as `visible`, so whichever of the two is called last wins; the conditions
// are not combined.
Row Row::requires_capability(core::Cap capability) && {
  visible_ = SharedFn<bool()>([capability] {
    // Checked at every query, not when the row is described. While no tree is installed the
    // capability can't be asked for, and the row counts as visible.
    return !core::tree::is_installed() ||
           core::tree::capability(capability) != core::SupportLevel::Unsupported;
  });
  return std::move(*this);
}

Row Row::placeholder(TextValue text) && {
  return std::move(*this).with_kind<Entry>([&](Entry& e) { e.placeholder = std::move(text); });
}
Row Row::secure(bool on) && {
  return std::move(*this).with_kind<Entry>([&](Entry& e) { e.secure = on; });
}
Row Row::busy(BoolSource condition) && {
  return std::move(*this).with_kind<Action>([&](Action& a) { a.busy = std::move(condition); });
}
Row Row::confirm(TextValue message) && {
  return std::move(*this).with_kind<Action>([&](Action& a) { a.confirm = std::move(message); });
}
Row Row::confirm_label(TextValue label) && {
  return std::move(*this).with_kind<Action>([&](Action& a) { a.confirm_label = std::move(label); });
}
// The two `style` overloads are told apart by argument type: an ActionStyle addresses an action
// row, a PickerStyle a choice row.
Row Row::style(ActionStyle style) && {
  return std::move(*this).with_kind<Action>([&](Action& a) { a.style = style; });
}
Row Row::style(PickerStyle style) && {
  return std::move(*this).with_kind<Choice>([&](Choice& c) { c.style = style; });
}
Row Row::format(SharedFn<std::string(double)> format) && {
  return std::move(*this).with_kind<Slider>([&](Slider& s) { s.format = std::move(format); });
}
Row Row::step(double step) && {
  return std::move(*this).with_kind<Slider>([&](Slider& s) { s.step = step; });
}
Row Row::copyable(bool on) && {
  return std::move(*this).with_kind<Info>([&](Info& i) { i.copyable = on; });
}

// No condition means visible. The condition runs anew at each call, so two calls can give
// different answers.
bool Row::is_visible() const {
  return !visible_ || (*visible_)();
}

Group Group::titled(TextValue title) {
  Group group;
  group.title_ = std::move(title);
  return group;
}
Group Group::description(TextValue text) && {
  description_ = std::move(text);
  return std::move(*this);
}
Group Group::row(Row row) && {
  rows_.push_back(std::move(row));
  return std::move(*this);
}
// The pointers refer into `rows_`, in its order; they dangle once the group is destroyed or a row
// is added.
std::vector<const Row*> Group::visible_rows() const {
  std::vector<const Row*> out;
  for (const Row& row : rows_) {
    if (row.is_visible()) out.push_back(&row);
  }
  return out;
}

Page Page::create(std::string id, TextValue title) {
  Page page;
  page.id_ = std::move(id);
  page.title_ = std::move(title);
  return page;
}
Page Page::subtitle(TextValue text) && {
  subtitle_ = std::move(text);
  return std::move(*this);
}
Page Page::icon(Icon icon) && {
  icon_ = std::move(icon);
  return std::move(*this);
}
Page Page::visible(SharedFn<bool()> condition) && {
  visible_ = std::move(condition);
  return std::move(*this);
}
Page Page::footer(PieceFn footer) && {
  footer_ = std::move(footer);
  return std::move(*this);
}
Page Page::header(PieceFn header) && {
  header_ = std::move(header);
  return std::move(*this);
}
Page Page::group(Group group) && {
  groups_.push_back(std::move(group));
  return std::move(*this);
}
// Loose rows gather in an anonymous group. With a titled group g, the calls row(a), row(b),
// group(g), row(c) give three groups: a and b, then g, then c alone, so c doesn't slip under g's
// title.
Page Page::row(Row row) && {
  // The emptiness test has to come first, because back() on an empty vector is undefined.
  if (groups_.empty() || !groups_.back().is_anonymous()) groups_.emplace_back();
  groups_.back().rows_.push_back(std::move(row));
  return std::move(*this);
}
// Only records the number; the pages are not sorted here.
Page Page::order(std::int32_t order) && {
  order_ = order;
  return std::move(*this);
}
bool Page::is_visible() const {
  return !visible_ || (*visible_)();
}

// The pointers borrow from `pages`, which must stay unchanged while they are used. The root view
// depends on the count: one visible page shows its groups directly, several become a list of rows.
std::vector<const Page*> visible_pages(const std::vector<Page>& pages) {
  std::vector<const Page*> out;
  for (const Page& page : pages) {
    if (page.is_visible()) out.push_back(&page);
  }
  return out;
}

}  // namespace lumo::settings
