#pragma once
// The settings description: pages of groups of rows, described once as plain data by the framework
// and the application, read by every presentation (the libadwaita dialog and the framework-drawn
// views). Values live outside the description, in signals; a row holds the signal and the callbacks
// that read or change it.
//
//   auto page = Page::create("data", Text::message("settings_data").into_shared())
//                   .row(Row::toggle("Demo data", DEMO.signal()).id("demo_toggle"))
//                   .group(Group::titled("Network").row(Row::entry("Proxy", proxy)));
//
// Builder operations take the record by value and return it, so calls chain. A kind-specific
// setter on a row of another kind changes nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/core/capability.hpp"
#include "lumo/core/props.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::settings {

using pieces::SharedFn;
using pieces::TextValue;

// A switchable condition: fixed, or a function whose reads subscribe the effect that evaluates it.
using BoolSource = std::variant<bool, SharedFn<bool()>>;
// Evaluates a condition; absent gives `absent` (true for enabling, false for busy).
[[nodiscard]] bool evaluate(const std::optional<BoolSource>& source, bool absent);

// Builds the piece of a custom row or of a framework-drawn subpage.
using PieceFn = SharedFn<pieces::PiecePtr()>;

class Page;

// An icon: an icon name, or a built-in symbol code of the framework's glyph table.
using Icon = std::variant<std::string, std::uint32_t>;

// How a choice row shows its options: DropDown a drop-down list; any other style a row of linked
// toggle buttons (a settings row shows RadioButtons as Segmented).
using core::PickerStyle;
// How an action row's button looks: plain, or with the destructive look.
enum class ActionStyle : std::uint8_t { Plain = 0, Destructive = 1 };

struct Toggle {
  reactive::Signal<bool> value;
};
struct Choice {
  std::vector<TextValue> options;
  reactive::Signal<std::uint32_t> selected;  // a position in `options`
  PickerStyle style = PickerStyle::DropDown;
};
struct Slider {
  reactive::Signal<double> value;
  double min = 0.0;
  double max = 1.0;
  std::optional<double> step;
  std::optional<SharedFn<std::string(double)>> format;
};
struct Stepper {
  reactive::Signal<double> value;
  double min = 0.0;
  double max = 0.0;
  double step = 1.0;
};
struct Entry {
  reactive::Signal<std::string> value;
  std::optional<TextValue> placeholder;
  bool secure = false;
};
struct Action {
  SharedFn<void()> on_activate;
  std::optional<BoolSource> busy;
  std::optional<TextValue> confirm;
  std::optional<TextValue> confirm_label;
  ActionStyle style = ActionStyle::Plain;
};
struct Link {
  std::string url;
};
// What a navigation row opens: a page of further settings rows (shown natively by every
// presentation), or a piece that the framework-drawn presentation builds.
struct Navigation {
  std::shared_ptr<const Page> page;
  std::optional<PieceFn> piece;
};
struct Info {
  TextValue value;
  bool copyable = false;
};
struct Caption {};
struct Custom {
  PieceFn content;
};

using RowKind = std::variant<Toggle, Choice, Slider, Stepper, Entry, Action, Link, Navigation, Info,
                             Caption, Custom>;

class Row {
 public:
  [[nodiscard]] static Row toggle(TextValue title, reactive::Signal<bool> value);
  [[nodiscard]] static Row choice(TextValue title, std::vector<TextValue> options,
                                  reactive::Signal<std::uint32_t> selected);
  [[nodiscard]] static Row slider(TextValue title, reactive::Signal<double> value, double min,
                                  double max);
  [[nodiscard]] static Row stepper(TextValue title, reactive::Signal<double> value, double min,
                                   double max, double step);
  [[nodiscard]] static Row entry(TextValue title, reactive::Signal<std::string> value);
  [[nodiscard]] static Row action(TextValue title, SharedFn<void()> on_activate);
  [[nodiscard]] static Row link(TextValue title, std::string url);
  [[nodiscard]] static Row navigation(TextValue title, Page subpage);
  [[nodiscard]] static Row navigation_piece(TextValue title, PieceFn subpage);
  [[nodiscard]] static Row info(TextValue title, TextValue value);
  [[nodiscard]] static Row caption(TextValue title);
  [[nodiscard]] static Row custom(TextValue title, PieceFn content);

  // Setters of the common fields.
  [[nodiscard]] Row id(std::string element_id) &&;
  [[nodiscard]] Row subtitle(TextValue text) &&;
  [[nodiscard]] Row enabled(BoolSource condition) &&;
  [[nodiscard]] Row visible(SharedFn<bool()> condition) &&;
  // Shows the row only while the tree back end supports `capability` (any answer but 2).
  [[nodiscard]] Row requires_capability(core::Cap capability) &&;

  // Kind-specific setters; on a row of another kind they change nothing.
  [[nodiscard]] Row placeholder(TextValue text) &&;
  [[nodiscard]] Row secure(bool on) &&;
  [[nodiscard]] Row busy(BoolSource condition) &&;
  [[nodiscard]] Row confirm(TextValue message) &&;
  [[nodiscard]] Row confirm_label(TextValue label) &&;
  [[nodiscard]] Row style(ActionStyle style) &&;
  [[nodiscard]] Row style(PickerStyle style) &&;  // choice rows
  [[nodiscard]] Row format(SharedFn<std::string(double)> format) &&;
  [[nodiscard]] Row step(double step) &&;  // slider rows
  [[nodiscard]] Row copyable(bool on) &&;

  [[nodiscard]] const TextValue& title() const { return title_; }
  [[nodiscard]] const std::optional<TextValue>& subtitle() const { return subtitle_; }
  [[nodiscard]] const RowKind& kind() const { return kind_; }
  [[nodiscard]] const std::optional<BoolSource>& enabled() const { return enabled_; }
  [[nodiscard]] const std::optional<std::string>& id() const { return id_; }
  // True when the row has no visibility condition or the condition answers true.
  [[nodiscard]] bool is_visible() const;

 private:
  Row(TextValue title, RowKind kind) : title_(std::move(title)), kind_(std::move(kind)) {}
  template <class K, class F>
  Row with_kind(F&& edit) && {
    if (auto* k = std::get_if<K>(&kind_)) edit(*k);
    return std::move(*this);
  }

  TextValue title_;
  std::optional<TextValue> subtitle_;
  RowKind kind_;
  std::optional<BoolSource> enabled_;
  std::optional<SharedFn<bool()>> visible_;
  std::optional<std::string> id_;
};

class Group {
 public:
  [[nodiscard]] static Group anonymous() { return Group(); }
  [[nodiscard]] static Group titled(TextValue title);
  [[nodiscard]] Group description(TextValue text) &&;
  [[nodiscard]] Group row(Row row) &&;

  [[nodiscard]] const std::optional<TextValue>& title() const { return title_; }
  [[nodiscard]] const std::optional<TextValue>& description() const { return description_; }
  [[nodiscard]] const std::vector<Row>& rows() const { return rows_; }
  [[nodiscard]] bool is_anonymous() const { return !title_ && !description_; }
  // The rows whose visibility condition holds now, in order.
  [[nodiscard]] std::vector<const Row*> visible_rows() const;

 private:
  friend class Page;
  std::optional<TextValue> title_;
  std::optional<TextValue> description_;
  std::vector<Row> rows_;
};

class Page {
 public:
  [[nodiscard]] static Page create(std::string id, TextValue title);
  [[nodiscard]] Page subtitle(TextValue text) &&;
  [[nodiscard]] Page icon(Icon icon) &&;
  [[nodiscard]] Page visible(SharedFn<bool()> condition) &&;
  [[nodiscard]] Page footer(PieceFn footer) &&;
  // A piece shown above the page's groups (a notice about the whole page).
  [[nodiscard]] Page header(PieceFn header) &&;
  [[nodiscard]] Page group(Group group) &&;
  // Appends to the last group when it is anonymous, otherwise to a new anonymous group.
  [[nodiscard]] Page row(Row row) &&;
  // Position among the pages after installation sorts them (stable, ascending; default 0).
  [[nodiscard]] Page order(std::int32_t order) &&;

  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] const TextValue& title() const { return title_; }
  [[nodiscard]] const std::optional<TextValue>& subtitle() const { return subtitle_; }
  [[nodiscard]] const std::optional<Icon>& icon() const { return icon_; }
  [[nodiscard]] const std::vector<Group>& groups() const { return groups_; }
  [[nodiscard]] const std::optional<PieceFn>& footer() const { return footer_; }
  [[nodiscard]] const std::optional<PieceFn>& header() const { return header_; }
  [[nodiscard]] std::int32_t order() const { return order_; }
  [[nodiscard]] bool is_visible() const;

 private:
  std::string id_;
  TextValue title_;
  std::optional<TextValue> subtitle_;
  std::optional<Icon> icon_;
  std::optional<SharedFn<bool()>> visible_;
  std::optional<PieceFn> footer_;
  std::optional<PieceFn> header_;
  std::vector<Group> groups_;
  std::int32_t order_ = 0;
};

// The pages whose visibility condition holds now, in order.
[[nodiscard]] std::vector<const Page*> visible_pages(const std::vector<Page>& pages);

}  // namespace lumo::settings
