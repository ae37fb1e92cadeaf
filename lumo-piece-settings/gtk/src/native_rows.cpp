// The libadwaita rows of the settings: one row widget per row kind, bound to the row's signals
// under the session's owner, so that the widget and the signal follow each other both ways.

#include <cmath>
#include <cstdint>

#include "lumo/l10n/message.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/settings/views.hpp"
#include "native_internal.hpp"
#include "signal.hpp"
#include "slot_host.hpp"

namespace lumo::settings::gtk {
namespace {

using lumo::gtk::connect;
using reactive::Effect;
using reactive::untrack;

// Has the widget-and-text shape that bind_text takes as its setter, as do the three helpers below.
// The cast requires a widget derived from AdwPreferencesRow.
void set_title(GtkWidget* w, const char* text) {
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(w), text);
}
// Needs an AdwActionRow. Switch and combo rows derive from it, so toggle_row and choice_row can
// use this setter; an AdwEntryRow does not, so it must not be passed here.
void set_subtitle(GtkWidget* w, const char* text) {
  adw_action_row_set_subtitle(ADW_ACTION_ROW(w), text);
}
void set_label(GtkWidget* w, const char* text) {
  gtk_label_set_text(GTK_LABEL(w), text);
}
void set_button_label(GtkWidget* w, const char* text) {
  gtk_button_set_label(GTK_BUTTON(w), text);
}

// Keeps the widget's sensitivity on the row's enabled condition (and off while `busy` holds).
void bind_sensitive(const Row& row, GtkWidget* widget,
                    std::optional<BoolSource> busy = std::nullopt) {
  std::optional<BoolSource> enabled = row.enabled();
  // An effect is needed only when one of the two conditions is a function, whose result can change
  // later. Otherwise a single call of apply settles the sensitivity.
  const bool follows = (enabled && std::holds_alternative<SharedFn<bool()>>(*enabled)) ||
                       (busy && std::holds_alternative<SharedFn<bool()>>(*busy));
  // The sources are captured by value because an effect runs again after this function has
  // returned. A missing enabled condition counts as true and a missing busy condition as false;
  // enabled true with busy true gives true && !true, so the widget is insensitive.
  auto apply = [enabled, busy, widget] {
    gtk_widget_set_sensitive(widget, evaluate(enabled, true) && !evaluate(busy, false));
  };
  if (follows) {
    (void)Effect::create(apply, 0);
  } else {
    apply();
  }
}

void set_id(GtkWidget* widget, const Row& row) {
  // GTK copies the name, so the pointer into the id has to be valid for this call only. A row
  // without an id keeps the widget's default name.
  if (row.id()) gtk_widget_set_name(widget, row.id()->c_str());
}

// A keyed element id of a part of the row ("pref_value:<row id>").
void set_part_id(GtkWidget* widget, const Row& row, std::string_view part) {
  // Without a row id the part would have no unique key, so it stays unnamed.
  if (!row.id()) return;
  std::string name(part);
  name += ':';
  core::append_escaped_key(name, *row.id());
  gtk_widget_set_name(widget, name.c_str());
}

// Base for the rows that put their control in a suffix. The new widget carries a floating
// reference, which the container that takes it in will own.
GtkWidget* action_row(const Row& row, bool with_subtitle = true) {
  GtkWidget* w = adw_action_row_new();
  // Markup is on by default. It is turned off before the title is bound, so that a title such as
  // "Sound & video" is shown literally instead of being parsed as Pango markup.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(w), FALSE);
  adw_action_row_set_title_lines(ADW_ACTION_ROW(w), 1);
  adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(w), 2);
  bind_text(row.title(), w, set_title);
  if (with_subtitle && row.subtitle()) bind_text(*row.subtitle(), w, set_subtitle);
  return w;
}

// A row whose title is its explanation (the subtitle) and whose control carries the title.
GtkWidget* caption_only_row(const Row& row) {
  // The row must have a subtitle: it is dereferenced below without a check, and both callers test
  // for it first.
  GtkWidget* w = adw_action_row_new();
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(w), FALSE);
  adw_action_row_set_title_lines(ADW_ACTION_ROW(w), 2);
  gtk_widget_add_css_class(w, "lumo-settings-caption-only");
  bind_text(*row.subtitle(), w, set_title);
  return w;
}

// The row takes ownership of the image; the returned pointer is borrowed.
GtkWidget* suffix_icon(GtkWidget* row, const char* icon) {
  GtkWidget* image = gtk_image_new_from_icon_name(icon);
  gtk_widget_add_css_class(image, "dim-label");
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), image);
  return image;
}

// Binds in both directions: the effect carries the signal to the switch and the notify handler
// carries the switch to the signal. The loop ends because the effect skips an equal state and the
// handler writes through set_if_changed. When the signal turns true, the switch is set,
// notify::active fires, and writing true again changes nothing.
GtkWidget* toggle_row(const Row& row, const Toggle& toggle) {
  GtkWidget* w = adw_switch_row_new();
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(w), FALSE);
  bind_text(row.title(), w, set_title);
  if (row.subtitle()) bind_text(*row.subtitle(), w, set_subtitle);
  set_id(w, row);
  reactive::Signal<bool> value = toggle.value;
  (void)Effect::create(
      [value, w] {
        const bool on = value.get();
        if (static_cast<bool>(adw_switch_row_get_active(ADW_SWITCH_ROW(w))) != on) {
          adw_switch_row_set_active(ADW_SWITCH_ROW(w), on);
        }
      },
      0);
  connect<void(GObject*, GParamSpec*)>(w, "notify::active", [value](GObject* o, GParamSpec*) {
    value.set_if_changed(adw_switch_row_get_active(ADW_SWITCH_ROW(o)) != FALSE);
  });
  bind_sensitive(row, w);
  return w;
}

// A drop-down list (style 0) or linked toggle buttons (other styles) over the choice's labels.
GtkWidget* choice_row(const Row& row, const Choice& choice) {
  // The signal and the labels are copied because the effects and handlers below outlive the
  // reference to the choice.
  reactive::Signal<std::uint32_t> selected = choice.selected;
  std::vector<TextValue> options = choice.options;
  if (choice.style == 0) {
    GtkWidget* w = adw_combo_row_new();
    adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(w), FALSE);
    bind_text(row.title(), w, set_title);
    if (row.subtitle()) bind_text(*row.subtitle(), w, set_subtitle);
    set_id(w, row);
    // Shared by the two effects and the selection handler. It is true while code, not the user,
    // changes the combo row, so that the handler does not write such a change back to the signal.
    auto programmatic = std::make_shared<bool>(false);
    // The labels follow the locale: a new list replaces the model, and the selection is put back.
    (void)Effect::create(
        [options, selected, w, programmatic] {
          std::vector<std::string> labels;
          // Reading the labels outside untrack makes them this effect's dependencies. The
          // selection is read inside untrack, so picking another option does not rebuild the
          // model; the second effect handles that.
          for (const TextValue& o : options) labels.push_back(o.get());
          untrack([&] {
            std::vector<const char*> strings;
            for (const std::string& l : labels) strings.push_back(l.c_str());
            // gtk_string_list_new expects an array ending in a null pointer. It copies the
            // strings, so `labels` may go away afterwards.
            strings.push_back(nullptr);
            GtkStringList* list = gtk_string_list_new(strings.data());
            *programmatic = true;
            // Replacing the model can move the combo row's selection. Without the flag set just
            // above, that would overwrite the user's stored choice before it is put back below.
            adw_combo_row_set_model(ADW_COMBO_ROW(w), G_LIST_MODEL(list));
            std::uint32_t position = selected.get();
            // An index past the end shows the first option: with three labels, a stored 7 selects
            // position 0. The signal keeps its 7, since the handler ignores changes made under the
            // flag.
            if (position >= labels.size()) position = 0;
            adw_combo_row_set_selected(ADW_COMBO_ROW(w), position);
            *programmatic = false;
            // The combo row holds its own reference to the model, so the one from creation is
            // dropped here.
            g_object_unref(list);
          });
        },
        0);
    (void)Effect::create(
        [selected, w, programmatic, count = options.size()] {
          std::uint32_t position = selected.get();
          if (position >= count) position = 0;
          // After a user's pick the combo row already shows the position, and nothing is set
          // again.
          if (adw_combo_row_get_selected(ADW_COMBO_ROW(w)) != position) {
            *programmatic = true;
            adw_combo_row_set_selected(ADW_COMBO_ROW(w), position);
            *programmatic = false;
          }
        },
        0);
    connect<void(GObject*, GParamSpec*)>(
        w, "notify::selected", [selected, programmatic](GObject* o, GParamSpec*) {
          if (*programmatic) return;
          const guint position = adw_combo_row_get_selected(ADW_COMBO_ROW(o));
          // GTK reports an invalid position when nothing is selected, as with an empty list. That
          // is no option index and must not reach the signal.
          if (position != GTK_INVALID_LIST_POSITION) selected.set_if_changed(position);
        });
    bind_sensitive(row, w);
    return w;
  }
  GtkWidget* w = action_row(row);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(box, "linked");
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  // The id goes to the control, not to the row around it, and the sensitivity below is bound to
  // the same box.
  set_id(box, row);
  GtkWidget* first = nullptr;
  std::vector<GtkWidget*> buttons;
  for (std::uint32_t i = 0; i < options.size(); ++i) {
    GtkWidget* button = gtk_toggle_button_new();
    bind_text(options[i], button, set_button_label);
    // The first button leads the group and the later ones join it, which makes them exclusive:
    // activating one releases the one that was active.
    if (first != nullptr) {
      gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), GTK_TOGGLE_BUTTON(first));
    } else {
      first = button;
    }
    connect<void(GtkToggleButton*)>(button, "toggled", [selected, i](GtkToggleButton* b) {
      // A change of selection emits "toggled" twice. Going from option 0 to option 2, button 0
      // reports that it is now inactive and is ignored, and button 2 writes 2.
      if (gtk_toggle_button_get_active(b)) selected.set_if_changed(i);
    });
    gtk_box_append(GTK_BOX(box), button);
    buttons.push_back(button);
  }
  (void)Effect::create(
      [selected, buttons] {
        std::uint32_t position = selected.get();
        if (position >= buttons.size()) position = 0;
        // With no options, position 0 would still lie outside the vector, so the empty case needs
        // its own test.
        if (!buttons.empty())
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons[position]), TRUE);
      },
      0);
  adw_action_row_add_suffix(ADW_ACTION_ROW(w), box);
  bind_sensitive(row, box);
  return w;
}

GtkWidget* slider_row(const Row& row, const Slider& slider) {
  GtkWidget* w = action_row(row);
  reactive::Signal<double> value = slider.value;
  const double min = slider.min;
  const double max = slider.max;
  const std::optional<double> step = slider.step;
  // Without a step of its own the scale moves by a hundredth of the range: 0 to 50 gives 0.5. GTK
  // requires max to be greater than min and the step not to be zero.
  GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, min, max,
                                              step.value_or((max - min) / 100.0));
  gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
  gtk_widget_set_size_request(scale, 180, -1);
  gtk_widget_set_valign(scale, GTK_ALIGN_CENTER);
  set_id(scale, row);
  GtkWidget* suffix = scale;
  if (slider.format) {
    suffix = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_append(GTK_BOX(suffix), scale);
    GtkWidget* label = gtk_label_new("");
    // The minimum width and the right alignment keep the scale from shifting as the formatted text
    // grows or shrinks, as long as the text fits.
    gtk_widget_set_size_request(label, 52, -1);
    gtk_label_set_xalign(GTK_LABEL(label), 1.0F);
    set_part_id(label, row, "pref_value");
    gtk_box_append(GTK_BOX(suffix), label);
    SharedFn<std::string(double)> format = *slider.format;
    (void)Effect::create(
        [value, format, label] {
          gtk_label_set_text(GTK_LABEL(label), format(value.get()).c_str());
        },
        0);
  }
  (void)Effect::create(
      [value, scale] {
        const double v = value.get();
        // Setting the range emits "value-changed", which comes back to the handler below. The
        // comparison avoids that round trip when the scale already stands at the signal's value.
        if (gtk_range_get_value(GTK_RANGE(scale)) != v) gtk_range_set_value(GTK_RANGE(scale), v);
      },
      0);
  connect<void(GtkRange*)>(scale, "value-changed", [value, min, step](GtkRange* r) {
    double v = gtk_range_get_value(r);
    if (std::isnan(v)) return;
    // Snaps to a grid that starts at min, not at zero. With min 1 and step 2, a drag to 4.2 gives
    // round(1.6) = 2 steps, so 1 + 2 * 2 = 5. Without a step the dragged value is stored as it is.
    if (step && *step > 0.0) v = min + std::round((v - min) / *step) * *step;
    value.set_if_changed(v);
  });
  adw_action_row_add_suffix(ADW_ACTION_ROW(w), suffix);
  // Only the scale follows the enabled condition; the row itself and its title stay sensitive.
  bind_sensitive(row, scale);
  return w;
}

GtkWidget* stepper_row(const Row& row, const Stepper& stepper) {
  GtkWidget* w = action_row(row);
  reactive::Signal<double> value = stepper.value;
  const double min = stepper.min;
  const double max = stepper.max;
  const double step = stepper.step;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  GtkWidget* minus = gtk_button_new_with_label("\u2212");
  GtkWidget* label = gtk_label_new("");
  GtkWidget* plus = gtk_button_new_with_label("+");
  gtk_widget_set_size_request(label, 40, -1);
  set_part_id(minus, row, "pref_decrement");
  set_part_id(plus, row, "pref_increment");
  set_id(label, row);
  gtk_box_append(GTK_BOX(box), minus);
  gtk_box_append(GTK_BOX(box), label);
  gtk_box_append(GTK_BOX(box), plus);
  // The handlers change just the signal. The label and the sensitivity of both buttons follow
  // through the effect below, which also covers changes made elsewhere.
  connect<void(GtkButton*)>(minus, "clicked", [value, min, step](GtkButton*) {
    value.set(step_down(value.get_untracked(), step, min));
  });
  connect<void(GtkButton*)>(plus, "clicked", [value, max, step](GtkButton*) {
    value.set(step_up(value.get_untracked(), step, max));
  });
  // The enabled condition is evaluated in the same effect as the bounds instead of through
  // bind_sensitive, because a second writer of the buttons' sensitivity could undo the bounds.
  // With a range of 0 to 10 and the value at 10, minus is sensitive and plus is not.
  std::optional<BoolSource> enabled = row.enabled();
  (void)Effect::create(
      [value, enabled, min, max, minus, plus, label] {
        const double v = value.get();
        const bool on = evaluate(enabled, true);
        gtk_widget_set_sensitive(minus, on && v > min);
        gtk_widget_set_sensitive(plus, on && v < max);
        gtk_label_set_text(GTK_LABEL(label), stepper_text(v).c_str());
      },
      0);
  adw_action_row_add_suffix(ADW_ACTION_ROW(w), box);
  return w;
}

// A text row that writes its signal when the user applies the text (the apply button or Enter).
GtkWidget* entry_row(const Row& row, const Entry& entry) {
  // The password row derives from AdwEntryRow, so the rest of the function treats both alike.
  GtkWidget* w = entry.secure ? adw_password_entry_row_new() : adw_entry_row_new();
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(w), FALSE);
  // Besides showing the button, this is what makes the row emit "apply"; without it the handler
  // below would not run and typed text would never reach the signal.
  adw_entry_row_set_show_apply_button(ADW_ENTRY_ROW(w), TRUE);
  bind_text(row.title(), w, set_title);
  set_id(w, row);
  reactive::Signal<std::string> value = entry.value;
  (void)Effect::create(
      [value, w] {
        const std::string text = value.get();
        // After an apply the signal holds the text already shown. Setting it again would disturb
        // the cursor, so an equal text is left alone. A different signal value replaces what
        // stands in the row, including text not yet applied.
        if (text != gtk_editable_get_text(GTK_EDITABLE(w))) {
          gtk_editable_set_text(GTK_EDITABLE(w), text.c_str());
        }
      },
      0);
  connect<void(AdwEntryRow*)>(w, "apply", [value](AdwEntryRow* r) {
    value.set_if_changed(gtk_editable_get_text(GTK_EDITABLE(r)));
  });
  bind_sensitive(row, w);
  return w;
}

// With a subtitle, the row shows the explanation and the button alone carries the title; without
// one, the title stands on both.
GtkWidget* action_row_for(const Row& row, const Action& action) {
  GtkWidget* w = row.subtitle() ? caption_only_row(row) : action_row(row, false);
  GtkWidget* button = gtk_button_new();
  bind_text(row.title(), button, set_button_label);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  if (action.style != 0) gtk_widget_add_css_class(button, "destructive-action");
  set_id(button, row);
  // The click handler can run long after this call, so it holds its own copy of the action and the
  // title.
  Action copy = action;
  TextValue title = row.title();
  connect<void(GtkButton*)>(button, "clicked", [copy, title](GtkButton* b) {
    // Asks the busy condition again at the moment of the click, in addition to the sensitivity
    // bound below.
    if (evaluate(copy.busy, false)) return;
    run_action(copy, title, GTK_WIDGET(b));
  });
  if (action.busy) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* spinner = gtk_spinner_new();
    std::optional<BoolSource> busy = action.busy;
    (void)Effect::create(
        [busy, spinner] {
          const bool on = evaluate(busy, false);
          // The spinner is hidden as well as stopped, so that an idle action shows just its
          // button.
          gtk_widget_set_visible(spinner, on);
          gtk_spinner_set_spinning(GTK_SPINNER(spinner), on);
        },
        0);
    gtk_box_append(GTK_BOX(box), spinner);
    gtk_box_append(GTK_BOX(box), button);
    adw_action_row_add_suffix(ADW_ACTION_ROW(w), box);
  } else {
    adw_action_row_add_suffix(ADW_ACTION_ROW(w), button);
  }
  bind_sensitive(row, button, action.busy);
  return w;
}

// With a subtitle the link opens from a button; without one the whole row is the link, so id,
// activation and sensitivity move from the button to the row.
GtkWidget* link_row(const Row& row, const Link& link) {
  const std::string url = link.url;
  if (row.subtitle()) {
    GtkWidget* w = caption_only_row(row);
    GtkWidget* button = gtk_button_new();
    bind_text(row.title(), button, set_button_label);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    set_id(button, row);
    connect<void(GtkButton*)>(button, "clicked",
                              [url](GtkButton* b) { open_link(url, GTK_WIDGET(b)); });
    adw_action_row_add_suffix(ADW_ACTION_ROW(w), button);
    bind_sensitive(row, button);
    return w;
  }
  GtkWidget* w = action_row(row);
  set_id(w, row);
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(w), TRUE);
  suffix_icon(w, "adw-external-link-symbolic");
  connect<void(AdwActionRow*)>(w, "activated",
                               [url](AdwActionRow* r) { open_link(url, GTK_WIDGET(r)); });
  bind_sensitive(row, w);
  return w;
}

GtkWidget* navigation_row(Session& session, const Row& row, const Navigation& nav) {
  GtkWidget* w = action_row(row);
  set_id(w, row);
  // A navigation row without a page is still shown, but it cannot be activated and gets no
  // handler.
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(w), nav.page != nullptr);
  suffix_icon(w, "go-next-symbolic");
  if (nav.page) {
    // The handler shares ownership of the page, which therefore stays alive as long as the handler
    // does.
    std::shared_ptr<const Page> page = nav.page;
    AdwPreferencesDialog* dialog = session.dialog;
    connect<void(AdwActionRow*)>(w, "activated", [page, dialog](AdwActionRow*) {
      // The stored dialog pointer is only compared, never dereferenced. A row whose dialog is not
      // the one now open does nothing, so its page is not pushed into another dialog.
      if (open_settings_dialog() == dialog) push_subpage(*page);
    });
  }
  bind_sensitive(row, w);
  return w;
}

GtkWidget* info_row(const Row& row, const Info& info) {
  GtkWidget* w = action_row(row);
  GtkWidget* label = gtk_label_new("");
  gtk_widget_add_css_class(label, "dim-label");
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  set_id(label, row);
  bind_text(info.value, label, set_label);
  adw_action_row_add_suffix(ADW_ACTION_ROW(w), label);
  if (info.copyable) {
    GtkWidget* copy = gtk_button_new_from_icon_name("edit-copy-symbolic");
    gtk_widget_set_valign(copy, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(copy, "flat");
    TextValue text = info.value;
    connect<void(GtkButton*)>(copy, "clicked", [text](GtkButton* b) {
      // The text is read at the click, not when the row is built, so the clipboard receives the
      // current value.
      gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(b)), text.get_untracked().c_str());
    });
    adw_action_row_add_suffix(ADW_ACTION_ROW(w), copy);
  }
  // Bound to the whole row, so a disabled row also disables the selectable label and the copy
  // button.
  bind_sensitive(row, w);
  return w;
}

// Returns a plain wrapping label, not a preferences row; code that gets it through build_row must
// not cast it to a row type. The enabled condition is not applied here.
GtkWidget* caption(const Row& row) {
  GtkWidget* label = gtk_label_new("");
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_widget_add_css_class(label, "dim-label");
  gtk_widget_add_css_class(label, "caption");
  set_id(label, row);
  bind_text(row.title(), label, set_label);
  return label;
}

// A custom row hosts its piece through the custom-row host; without one it is left out.
GtkWidget* custom_row(Session&, const Row& row, const Custom& custom) {
  const CustomRowHost& host = custom_row_host();
  // Both early returns come before the row is created, so nothing has to be released when the host
  // is unset or yields no widget.
  if (!host) return nullptr;
  GtkWidget* content = host(custom.content);
  if (content == nullptr) return nullptr;
  GtkWidget* w = adw_preferences_row_new();
  // The title is read once, not bound: a later change of the text does not reach this row.
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(w), row.title().get_untracked().c_str());
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(w), FALSE);
  gtk_widget_set_margin_start(content, 12);
  gtk_widget_set_margin_end(content, 12);
  gtk_widget_set_margin_top(content, 6);
  gtk_widget_set_margin_bottom(content, 6);
  // The row's width decides; the host asks for the content's height at that width.
  GtkWidget* slot = slot_host_new();
  slot_host_set_child_sized(slot, true);
  gtk_widget_set_parent(content, slot);
  gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(w), slot);
  set_id(w, row);
  bind_sensitive(row, w);
  return w;
}

}  // namespace

// Returns at once in both cases. Without a confirmation the callback has run by then; with one, it
// runs later from the alert's response, or not at all.
void run_action(const Action& action, const TextValue& title, GtkWidget* from) {
  if (!action.confirm) {
    action.on_activate();
    return;
  }
  AdwDialog* alert =
      adw_alert_dialog_new(title.get_untracked().c_str(), action.confirm->get_untracked().c_str());
  const std::string accept =
      action.confirm_label ? action.confirm_label->get_untracked() : l10n::tr("lumo_ok");
  // The responses are pairs of id and label ended by a null pointer. The ids are what the response
  // handler receives, so "ok" must match the comparison there.
  adw_alert_dialog_add_responses(ADW_ALERT_DIALOG(alert), "cancel", l10n::tr("lumo_cancel").c_str(),
                                 "ok", accept.c_str(), nullptr);
  adw_alert_dialog_set_default_response(ADW_ALERT_DIALOG(alert), "ok");
  // Closing the alert without choosing, for example with Escape, reports "cancel", so the callback
  // does not run.
  adw_alert_dialog_set_close_response(ADW_ALERT_DIALOG(alert), "cancel");
  // The response arrives after this function has returned, when the action passed in may be gone,
  // hence the copy.
  SharedFn<void()> on_activate = action.on_activate;
  connect<void(AdwAlertDialog*, const char*)>(alert, "response",
                                              [on_activate](AdwAlertDialog*, const char* response) {
                                                if (std::string_view(response) == "ok")
                                                  on_activate();
                                              });
  adw_dialog_present(alert, from);
}

GtkWidget* build_row(Session& session, const Row& row) {
  GtkWidget* w = std::visit(
      [&](const auto& kind) -> GtkWidget* {
        using K = std::decay_t<decltype(kind)>;
        // The tests must be `if constexpr`: the visitor is instantiated once per kind, and a
        // builder call with the wrong kind would not compile. A kind that matches none of them
        // falls through to the null result.
        if constexpr (std::is_same_v<K, Toggle>) return toggle_row(row, kind);
        if constexpr (std::is_same_v<K, Choice>) return choice_row(row, kind);
        if constexpr (std::is_same_v<K, Slider>) return slider_row(row, kind);
        if constexpr (std::is_same_v<K, Stepper>) return stepper_row(row, kind);
        if constexpr (std::is_same_v<K, Entry>) return entry_row(row, kind);
        if constexpr (std::is_same_v<K, Action>) return action_row_for(row, kind);
        if constexpr (std::is_same_v<K, Link>) return link_row(row, kind);
        if constexpr (std::is_same_v<K, Navigation>) return navigation_row(session, row, kind);
        if constexpr (std::is_same_v<K, Info>) return info_row(row, kind);
        if constexpr (std::is_same_v<K, Caption>) return caption(row);
        if constexpr (std::is_same_v<K, Custom>) return custom_row(session, row, kind);
        return nullptr;
      },
      row.kind());
  // Null means that the row is left out, as custom_row does without a host. It is passed on
  // untracked, so callers have to check for it.
  if (w != nullptr) track_widget(w);
  return w;
}

}  // namespace lumo::settings::gtk
