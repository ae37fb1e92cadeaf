#pragma once
// Six custom controls registered as piece renderers: a combo box with an entry, a colour button, a
// search field, a numeric stepper, a date picker and a time picker. Building emits nothing; user
// changes emit ev::TextChanged (combo box, search field) or ev::Custom{text, "<kind>:value", 0}.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumo/core/draw_list.hpp"
#include "lumo/gtk/renderers.hpp"

namespace lumo::gtk {

struct ComboProps {
  std::vector<std::string> items;
  std::string text;
  std::string placeholder;  // empty: none
};
struct ComboUpdate {
  struct Items {
    std::vector<std::string> items;
  };
  struct Text {
    std::string text;
  };
  std::variant<Items, Text> value;
};
struct ColorProps {
  std::string title;  // empty: GTK's default
  core::Color color;
  bool with_alpha = false;
};
struct SearchProps {
  std::string text;
  std::string placeholder;
};
struct StepperProps {
  double value = 0, min = 0, max = 0, step = 1;
  std::uint32_t digits = 0;
};
struct DateValue {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  friend bool operator==(const DateValue&, const DateValue&) = default;
};
struct DateProps {
  DateValue date;
  std::uint8_t presentation = 0;  // 2: the calendar itself; else a menu button with a popover
};
struct TimeValue {
  std::uint8_t hour = 0, minute = 0, second = 0;
  friend bool operator==(const TimeValue&, const TimeValue&) = default;
};
struct TimeProps {
  bool with_seconds = false;
  TimeValue time;
};

[[nodiscard]] bool date_is_valid(const DateValue& date);
// "2024-03-09"
[[nodiscard]] std::string date_text(const DateValue& date);
// The locale's date ("%x"), or date_text when GLib rejects the date.
[[nodiscard]] std::string date_label_text(const DateValue& date);
// From seconds: modulo a day (negative values wrap).
[[nodiscard]] TimeValue time_from_seconds(std::int64_t seconds);
// "09:05", or "09:05:30" when the second is not 0.
[[nodiscard]] std::string time_text(const TimeValue& time);
// The shortest decimal text that reads back to the same double, never with an exponent: "3",
// "0.25", "nan".
[[nodiscard]] std::string shortest_number_text(double value);

// The renderer factories, in registration order.
[[nodiscard]] PieceRenderer make_combobox_renderer();
[[nodiscard]] PieceRenderer make_colorpicker_renderer();
[[nodiscard]] PieceRenderer make_searchfield_renderer();
[[nodiscard]] PieceRenderer make_stepper_renderer();
[[nodiscard]] PieceRenderer make_datepicker_renderer();
[[nodiscard]] PieceRenderer make_timepicker_renderer();
// The six factories above, in that order (for register_renderers).
[[nodiscard]] std::vector<RendererFactory> control_renderer_factories();

}  // namespace lumo::gtk
