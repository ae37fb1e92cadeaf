// The six custom controls: combo box, colour button, search field, stepper, date and time pickers.
#include "controls/controls.hpp"

#include <gtk/gtk.h>

#include <charconv>
#include <cmath>
#include <format>
#include <memory>

#include "flag_scope.hpp"
#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "signal.hpp"

namespace lumo::gtk {
namespace {

using Muted = std::shared_ptr<bool>;
using Held = std::shared_ptr<GtkWidget>;

// Wraps the widget in a shared pointer, so copies of a table entry share one hold on it.
Held hold(GtkWidget* w) {
  return shared_ref(Ref<GtkWidget>::ref(w));
}

// What an update needs to reach the parts of a combo box from its root widget. The flag is the
// same object the signal handler captured, so setting it here silences the handler there.
struct ComboEntry {
  Held combo, entry;
  Muted muted;
};
// Enough for the colour button and the stepper, whose root widget holds the value itself.
struct MutedEntry {
  Muted muted;
};
struct SearchEntry {
  Held entry;
  Muted muted;
};
// The table key is the root widget: the calendar itself for presentation 2, otherwise the menu
// button. The selected date is kept by the calendar in both cases.
struct DateEntry {
  Held calendar;
  Muted muted;
  Held button;  // null for the calendar presentation
};
// The key is the box around the spin buttons. The seconds pointer is null when the picker was
// built without seconds.
struct TimeEntry {
  Held hours, minutes;
  Muted muted;
  Held seconds;
};

// One table per entry type and thread, so create, update and unmount of a control must run on the
// same thread. The colour button and the stepper share the MutedEntry table and are told apart by
// their widget pointers.
template <class V>
support::StateMap<V>& table() {
  thread_local support::StateMap<V> t;
  return t;
}

// Runs `change` with the control's handlers silenced.
template <class F>
void muted(const Muted& flag, F&& change) {
  const FlagScope scope(flag);
  change();
}

// A proposed width replaces the natural one, but neither goes below the minimum: with a minimum of
// 120, a proposal of 80 gives 120 and one of 300 gives 300. The height is the natural height,
// raised to min_h if smaller.
std::pair<double, double> natural(GtkWidget* w, std::optional<double> proposed, double min_w,
                                  double min_h) {
  int nw = 0, nh = 0;
  gtk_widget_measure(w, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &nw, nullptr, nullptr);
  gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, -1, nullptr, &nh, nullptr, nullptr);
  return {std::max(min_w, proposed.value_or(static_cast<double>(nw))),
          std::max(min_h, static_cast<double>(nh))};
}

// The control's value travels as text; the numeric field of the event stays 0.
void emit_custom(std::uint64_t node, std::string text, std::string_view name) {
  emit_event(node, core::ev::Custom{.text = std::move(text), .name = name, .value = 0});
}

// GLib returns null for a date that does not exist, such as 30 February, and the calendar then
// keeps its selection.
void select_date(GtkCalendar* calendar, const DateValue& date) {
  GDateTime* dt = g_date_time_new_local(date.year, date.month, date.day, 0, 0, 0);
  if (dt == nullptr) return;
  gtk_calendar_select_day(calendar, dt);
  g_date_time_unref(dt);
}

// The returned GDateTime belongs to the caller and is released once its parts are copied. Month
// and day fit in 8 bits, being at most 12 and 31.
std::optional<DateValue> calendar_date(GtkCalendar* calendar) {
  GDateTime* dt = gtk_calendar_get_date(calendar);
  if (dt == nullptr) return std::nullopt;
  DateValue d{g_date_time_get_year(dt), static_cast<std::uint8_t>(g_date_time_get_month(dt)),
              static_cast<std::uint8_t>(g_date_time_get_day_of_month(dt))};
  g_date_time_unref(dt);
  return date_is_valid(d) ? std::optional(d) : std::nullopt;
}

// A vertical spin button from 0 to max in steps of 1. With wrapping on, stepping up from 59 in a
// minutes field gives 0; the neighbouring field is not carried.
GtkWidget* spinner(double max, std::uint8_t value) {
  GtkWidget* s = gtk_spin_button_new_with_range(0, max, 1);
  gtk_spin_button_set_wrap(GTK_SPIN_BUTTON(s), TRUE);
  gtk_orientable_set_orientation(GTK_ORIENTABLE(s), GTK_ORIENTATION_VERTICAL);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(s), value);
  return s;
}

// Props of the wrong type at creation are a programming error and panic, whereas the update
// functions ignore a payload they don't recognise. The result points into the props, so signal
// handlers must not capture it.
template <class P>
const P& props_of(const core::Props& props, const char* message) {
  const auto* p = std::any_cast<P>(&props);
  if (p == nullptr) panic(message);
  return *p;
}

}  // namespace

// The month is checked first because it indexes the table of days. 2024-02-29 and 2000-02-29 pass,
// 1900-02-29 does not, as a century year is a leap year only when divisible by 400. The year
// itself has no limits here.
bool date_is_valid(const DateValue& d) {
  static constexpr std::uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.month < 1 || d.month > 12 || d.day < 1) return false;
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return d.day <= (d.month == 2 && leap ? 29 : kDays[d.month - 1]);
}

std::string date_text(const DateValue& d) {
  return lumo::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::string date_label_text(const DateValue& d) {
  GDateTime* dt = g_date_time_new_local(d.year, d.month, d.day, 0, 0, 0);
  if (dt == nullptr) return date_text(d);
  const OwnedStr text{g_date_time_format(dt, "%x")};
  g_date_time_unref(dt);
  if (text == nullptr) return date_text(d);
  return text.get();
}

TimeValue time_from_seconds(std::int64_t seconds) {
  // The remainder keeps the sign of the dividend, so a negative one is moved up by a day: -1
  // becomes 86399, which is 23:59:59. Likewise 90061 leaves 3661, which is 01:01:01.
  std::int64_t s = seconds % 86400;
  if (s < 0) s += 86400;
  return {static_cast<std::uint8_t>(s / 3600), static_cast<std::uint8_t>((s / 60) % 60),
          static_cast<std::uint8_t>(s % 60)};
}

// The seconds are dropped on their value, not on how the picker was built, so a picker with
// seconds also sends "09:05" at 09:05:00.
std::string time_text(const TimeValue& t) {
  if (t.second == 0) return lumo::format("{:02}:{:02}", t.hour, t.minute);
  return lumo::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
}

std::string shortest_number_text(double value) {
  // Handled apart so that a NaN with its sign bit set also gives "nan".
  if (std::isnan(value)) return "nan";
  // Fixed notation can be long: the largest double takes 309 digits and the smallest positive one
  // 326 characters, so 400 leaves room for a sign as well.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

// The root is the combo box, but text and events belong to its entry child. State is stored under
// the combo box only once that child is found to be an entry; without stored state an update
// returns early.
PieceRenderer make_combobox_renderer() {
  return {
      .kind = "lumo.piece.combobox",
      .create = [](GtkHost&, const core::Props& props, std::uint64_t node) -> GtkWidget* {
        const auto& p = props_of<ComboProps>(props, "lumo renderer: props are not ComboProps");
        // GtkComboBoxText is deprecated since GTK 4.10 but is still the combo box with a free-text
        // entry; only its own calls are exempt from the deprecation warnings.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* combo = gtk_combo_box_text_new_with_entry();
        G_GNUC_END_IGNORE_DEPRECATIONS
        for (const std::string& item : p.items) {
          G_GNUC_BEGIN_IGNORE_DEPRECATIONS
          gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), item.c_str());
          G_GNUC_END_IGNORE_DEPRECATIONS
        }
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* child = gtk_combo_box_get_child(GTK_COMBO_BOX(combo));
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (child != nullptr && GTK_IS_ENTRY(child)) {
          if (!p.placeholder.empty()) {
            gtk_entry_set_placeholder_text(GTK_ENTRY(child), p.placeholder.c_str());
          }
          // Set before the handler is connected, so the initial text causes no event.
          if (!p.text.empty()) gtk_editable_set_text(GTK_EDITABLE(child), p.text.c_str());
          // Shared by the handler and the table entry; an update raises it while it changes the
          // text.
          auto flag = std::make_shared<bool>(false);
          connect<void(GtkEditable*)>(child, "changed", [flag, node](GtkEditable* e) {
            if (!*flag) emit_event(node, core::ev::TextChanged{gtk_editable_get_text(e)});
          });
          table<ComboEntry>().insert(combo, {hold(combo), hold(child), flag});
        }
        return combo;
      },
      .update =
          [](GtkWidget* widget, const core::Props& value) {
            // An update carries either new items or new text, not both. The placeholder is fixed
            // at creation.
            const auto* u = std::any_cast<ComboUpdate>(&value);
            if (u == nullptr) return;
            // This copy holds its own shares of the widgets and the flag, so they last through the
            // update even if the table entry is removed meanwhile.
            std::optional<ComboEntry> e = table<ComboEntry>().get(widget);
            if (!e) return;
            GtkEditable* entry = GTK_EDITABLE(e->entry.get());
            if (const auto* text = std::get_if<ComboUpdate::Text>(&u->value)) {
              // Setting the text resets the cursor, so an update that merely echoes what the user
              // typed is skipped.
              if (text->text != gtk_editable_get_text(entry)) {
                muted(e->muted, [&] { gtk_editable_set_text(entry, text->text.c_str()); });
              }
            } else if (const auto* items = std::get_if<ComboUpdate::Items>(&u->value)) {
              // Copied because the string GTK returns belongs to the entry. Rebuilding the list
              // must not lose what the user typed, so the text is put back below if it changed.
              const std::string kept = gtk_editable_get_text(entry);
              muted(e->muted, [&] {
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(e->combo.get()));
                G_GNUC_END_IGNORE_DEPRECATIONS
                for (const std::string& item : items->items) {
                  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(e->combo.get()), item.c_str());
                  G_GNUC_END_IGNORE_DEPRECATIONS
                }
                if (kept != gtk_editable_get_text(entry))
                  gtk_editable_set_text(entry, kept.c_str());
              });
            }
          },
      .measure = [](GtkWidget* w,
                    std::optional<double> width) { return natural(w, width, 120, 24); },
      .unmount = [](GtkWidget* w) { table<ComboEntry>().remove(w); },
  };
}

// The button shows the colour and opens the dialog. Updates replace the colour alone; the title
// and the alpha choice are set once, on the dialog.
PieceRenderer make_colorpicker_renderer() {
  return {
      .kind = "lumo.piece.colorpicker",
      .create = [](GtkHost&, const core::Props& props, std::uint64_t node) -> GtkWidget* {
        const auto& p = props_of<ColorProps>(props, "lumo renderer: props are not ColorProps");
        GtkColorDialog* dialog = gtk_color_dialog_new();
        gtk_color_dialog_set_with_alpha(dialog, p.with_alpha);
        if (!p.title.empty()) gtk_color_dialog_set_title(dialog, p.title.c_str());
        GtkWidget* button = gtk_color_dialog_button_new(dialog);  // takes the dialog
        const GdkRGBA rgba{static_cast<float>(p.color.r), static_cast<float>(p.color.g),
                           static_cast<float>(p.color.b), static_cast<float>(p.color.a)};
        // Done before the notify handler is connected, so the starting colour is not reported as a
        // change.
        gtk_color_dialog_button_set_rgba(GTK_COLOR_DIALOG_BUTTON(button), &rgba);
        auto flag = std::make_shared<bool>(false);
        connect<void(GtkColorDialogButton*, GParamSpec*)>(
            button, "notify::rgba", [flag, node](GtkColorDialogButton* b, GParamSpec*) {
              if (*flag) return;
              const GdkRGBA* c = gtk_color_dialog_button_get_rgba(b);
              std::string text;
              // Sends red, green, blue and alpha in that order, separated by spaces: opaque red is
              // "1 0 0 1". Alpha is included even when the dialog doesn't offer it. The components
              // are floats widened to double, so 0.2 is written as 0.20000000298023224.
              for (float component : {c->red, c->green, c->blue, c->alpha}) {
                if (!text.empty()) text += ' ';
                text += shortest_number_text(static_cast<double>(component));
              }
              emit_custom(node, std::move(text), "colorpicker:value");
            });
        table<MutedEntry>().insert(button, {flag});
        return button;
      },
      .update =
          [](GtkWidget* widget, const core::Props& value) {
            // The payload is a bare colour, not the ColorProps used at creation.
            const auto* c = std::any_cast<core::Color>(&value);
            if (c == nullptr || !GTK_IS_COLOR_DIALOG_BUTTON(widget)) return;
            std::optional<MutedEntry> e = table<MutedEntry>().get(widget);
            if (!e) return;
            const GdkRGBA rgba{static_cast<float>(c->r), static_cast<float>(c->g),
                               static_cast<float>(c->b), static_cast<float>(c->a)};
            muted(e->muted, [&] {
              gtk_color_dialog_button_set_rgba(GTK_COLOR_DIALOG_BUTTON(widget), &rgba);
            });
          },
      .measure = [](GtkWidget* w, std::optional<double>) { return natural(w, {}, 44, 24); },
      .unmount = [](GtkWidget* w) { table<MutedEntry>().remove(w); },
  };
}

PieceRenderer make_searchfield_renderer() {
  return {
      .kind = "lumo.piece.searchfield",
      .create = [](GtkHost&, const core::Props& props, std::uint64_t node) -> GtkWidget* {
        const auto& p = props_of<SearchProps>(props, "lumo renderer: props are not SearchProps");
        GtkWidget* entry = gtk_search_entry_new();
        if (!p.placeholder.empty()) {
          g_object_set(entry, "placeholder-text", p.placeholder.c_str(), nullptr);
        }
        if (!p.text.empty()) gtk_editable_set_text(GTK_EDITABLE(entry), p.text.c_str());
        auto flag = std::make_shared<bool>(false);
        connect<void(GtkSearchEntry*)>(entry, "search-changed", [flag, node](GtkSearchEntry* e) {
          if (!*flag) {
            emit_event(node, core::ev::TextChanged{gtk_editable_get_text(GTK_EDITABLE(e))});
          }
        });
        table<SearchEntry>().insert(entry, {hold(entry), flag});
        return entry;
      },
      .update =
          [](GtkWidget* widget, const core::Props& value) {
            // The payload is the new text alone; the placeholder keeps its value from creation.
            const auto* text = std::any_cast<std::string>(&value);
            if (text == nullptr) return;
            std::optional<SearchEntry> e = table<SearchEntry>().get(widget);
            if (!e) return;
            GtkEditable* entry = GTK_EDITABLE(e->entry.get());
            // Text equal to what the entry shows is left alone, which keeps the cursor where the
            // user is typing.
            if (*text != gtk_editable_get_text(entry)) {
              muted(e->muted, [&] { gtk_editable_set_text(entry, text->c_str()); });
            }
          },
      .measure = [](GtkWidget* w,
                    std::optional<double> width) { return natural(w, width, 120, 24); },
      .unmount = [](GtkWidget* w) { table<SearchEntry>().remove(w); },
  };
}

PieceRenderer make_stepper_renderer() {
  return {
      .kind = "lumo.piece.stepper",
      .create = [](GtkHost&, const core::Props& props, std::uint64_t node) -> GtkWidget* {
        const auto& p = props_of<StepperProps>(props, "lumo renderer: props are not StepperProps");
        // GTK needs min not above max and a step other than 0, and otherwise creates no widget.
        // The defaults, 0 to 0 with step 1, satisfy this.
        GtkWidget* spin = gtk_spin_button_new_with_range(p.min, p.max, p.step);
        // GTK derives a number of decimals from the step; this replaces it with the caller's. It
        // comes before the value so that the value is shown with the right precision.
        gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), p.digits);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), p.value);
        auto flag = std::make_shared<bool>(false);
        connect<void(GtkSpinButton*)>(spin, "value-changed", [flag, node](GtkSpinButton* s) {
          if (!*flag) {
            // The text follows the number, not the displayed decimals: 3 shown as "3.00" is sent
            // as "3".
            emit_custom(node, shortest_number_text(gtk_spin_button_get_value(s)), "stepper:value");
          }
        });
        table<MutedEntry>().insert(spin, {flag});
        return spin;
      },
      .update =
          [](GtkWidget* widget, const core::Props& value) {
            const auto* v = std::any_cast<double>(&value);
            if (v == nullptr || !GTK_IS_SPIN_BUTTON(widget)) return;
            std::optional<MutedEntry> e = table<MutedEntry>().get(widget);
            if (!e) return;
            // GTK clamps to the range given at creation, so in a stepper from 0 to 10 an update to
            // 12 shows 10. Range, step and decimals can't be changed by an update.
            muted(e->muted, [&] { gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), *v); });
          },
      .measure = [](GtkWidget* w, std::optional<double>) { return natural(w, {}, 96, 24); },
      .unmount = [](GtkWidget* w) { table<MutedEntry>().remove(w); },
  };
}

// The calendar holds the date in both presentations. It is either the root itself or sits in the
// popover of a menu button whose label repeats the date.
PieceRenderer make_datepicker_renderer() {
  return {
      .kind = "lumo.piece.datepicker",
      .create = [](GtkHost&, const core::Props& props, std::uint64_t node) -> GtkWidget* {
        const auto& p = props_of<DateProps>(props, "lumo renderer: props are not DateProps");
        GtkWidget* calendar = gtk_calendar_new();
        // Selected before any handler is connected, so building sends no event. If GLib rejects
        // the date, the calendar stays on its own default day.
        select_date(GTK_CALENDAR(calendar), p.date);
        auto flag = std::make_shared<bool>(false);
        connect<void(GtkCalendar*)>(calendar, "day-selected", [flag, node](GtkCalendar* c) {
          if (*flag) return;
          if (auto d = calendar_date(c)) emit_custom(node, date_text(*d), "datepicker:value");
        });
        if (p.presentation == 2) {
          // The null button tells the update that there is no label to keep in step.
          table<DateEntry>().insert(calendar, {hold(calendar), flag, nullptr});
          return calendar;
        }
        GtkWidget* button = gtk_menu_button_new();
        gtk_menu_button_set_label(GTK_MENU_BUTTON(button), date_label_text(p.date).c_str());
        GtkWidget* popover = gtk_popover_new();
        gtk_popover_set_child(GTK_POPOVER(popover), calendar);
        gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), popover);
        // The label follows every selected day, the renderer's changes included.
        connect<void(GtkCalendar*)>(calendar, "day-selected", [button](GtkCalendar* c) {
          if (auto d = calendar_date(c)) {
            gtk_menu_button_set_label(GTK_MENU_BUTTON(button), date_label_text(*d).c_str());
          }
        });
        table<DateEntry>().insert(button, {hold(calendar), flag, hold(button)});
        return button;
      },
      .update =
          [](GtkWidget* widget, const core::Props& value) {
            const auto* date = std::any_cast<DateValue>(&value);
            if (date == nullptr) return;
            std::optional<DateEntry> e = table<DateEntry>().get(widget);
            if (!e) return;
            GtkCalendar* calendar = GTK_CALENDAR(e->calendar.get());
            // Selects the day only when it differs. The mute flag stops the event, but the label
            // handler doesn't check it and still runs.
            if (calendar_date(calendar) != std::optional(*date)) {
              muted(e->muted, [&] { select_date(calendar, *date); });
            }
            if (e->button) {
              // Needed as well because an unchanged day skips the selection above, and with it the
              // handler that writes the label.
              gtk_menu_button_set_label(GTK_MENU_BUTTON(e->button.get()),
                                        date_label_text(*date).c_str());
            }
          },
      .measure = [](GtkWidget* w, std::optional<double>) { return natural(w, {}, 60, 22); },
      .unmount = [](GtkWidget* w) { table<DateEntry>().remove(w); },
  };
}

// Builds the picker from two or three spin buttons in a box. The time exists only as their
// combined values, so it is put together again for each event.
PieceRenderer make_timepicker_renderer() {
  return {
      .kind = "lumo.piece.timepicker",
      .create = [](GtkHost&, const core::Props& props, std::uint64_t node) -> GtkWidget* {
        const auto& p = props_of<TimeProps>(props, "lumo renderer: props are not TimeProps");
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_add_css_class(box, "linked");
        gtk_widget_set_halign(box, GTK_ALIGN_START);
        GtkWidget* hours = spinner(23, p.time.hour);
        GtkWidget* minutes = spinner(59, p.time.minute);
        GtkWidget* seconds = p.with_seconds ? spinner(59, p.time.second) : nullptr;
        gtk_box_append(GTK_BOX(box), hours);
        gtk_box_append(GTK_BOX(box), gtk_label_new(":"));
        gtk_box_append(GTK_BOX(box), minutes);
        if (seconds != nullptr) {
          gtk_box_append(GTK_BOX(box), gtk_label_new(":"));
          gtk_box_append(GTK_BOX(box), seconds);
        }
        auto flag = std::make_shared<bool>(false);
        // Each part gets the same handler, which sends the whole time and not just the part that
        // changed. The seconds pointer may be null and is then skipped.
        for (GtkWidget* s : {hours, minutes, seconds}) {
          if (s == nullptr) continue;
          connect<void(GtkSpinButton*)>(s, "value-changed", [flag, box, node](GtkSpinButton*) {
            if (*flag) return;
            // Looked up when the signal arrives, because the entry is stored after the handlers
            // are connected. Once the picker is unmounted nothing is found and no event is sent.
            std::optional<TimeEntry> e = table<TimeEntry>().get(box);
            if (!e) return;
            // A missing seconds field counts as 0.
            auto part = [](const Held& w) {
              return w ? static_cast<std::int64_t>(
                             gtk_spin_button_get_value(GTK_SPIN_BUTTON(w.get())))
                       : 0;
            };
            // 9, 5 and 30 give 32400 + 300 + 30 = 32730, which splits back into 09:05:30.
            const TimeValue t =
                time_from_seconds(part(e->hours) * 3600 + part(e->minutes) * 60 + part(e->seconds));
            emit_custom(node, time_text(t), "timepicker:value");
          });
        }
        table<TimeEntry>().insert(
            box, {hold(hours), hold(minutes), flag, seconds != nullptr ? hold(seconds) : nullptr});
        return box;
      },
      .update =
          [](GtkWidget* widget, const core::Props& value) {
            const auto* t = std::any_cast<TimeValue>(&value);
            if (t == nullptr) return;
            std::optional<TimeEntry> e = table<TimeEntry>().get(widget);
            if (!e) return;
            // One mute covers all the setters. Otherwise going from 09:59 to 10:00 would report
            // 10:59 after the hours alone had changed.
            muted(e->muted, [&] {
              gtk_spin_button_set_value(GTK_SPIN_BUTTON(e->hours.get()), t->hour);
              gtk_spin_button_set_value(GTK_SPIN_BUTTON(e->minutes.get()), t->minute);
              // Without a seconds field the second in the payload is dropped.
              if (e->seconds)
                gtk_spin_button_set_value(GTK_SPIN_BUTTON(e->seconds.get()), t->second);
            });
          },
      .measure = [](GtkWidget* w, std::optional<double>) { return natural(w, {}, 60, 22); },
      .unmount = [](GtkWidget* w) { table<TimeEntry>().remove(w); },
  };
}

// Returns the addresses of the factories, so no renderer is built until one of them is called.
std::vector<RendererFactory> control_renderer_factories() {
  return {&make_combobox_renderer, &make_colorpicker_renderer, &make_searchfield_renderer,
          &make_stepper_renderer,  &make_datepicker_renderer,  &make_timepicker_renderer};
}

}  // namespace lumo::gtk
