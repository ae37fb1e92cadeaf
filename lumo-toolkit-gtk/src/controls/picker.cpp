// The picker widget in its three presentations.

#include "controls/picker.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "flag_scope.hpp"
#include "lumo/base/c_ptr.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "signal.hpp"
#include "size_request_scope.hpp"

namespace lumo::gtk {

// The row (or column) of a picker's buttons: a box whose Tab order is its children's order, the
// order of the options, which is the reading order. GTK's own order for a box goes by where the
// children are drawn, left to right; in a right-to-left language the box draws its first child at
// the right, so Tab would run through the options against the reading order of the page around
// them. The arrows keep GTK's order by position.
struct LumoPickerBox {
  GtkBox parent_instance;
};
struct LumoPickerBoxClass {
  GtkBoxClass parent_class;
};
G_DEFINE_FINAL_TYPE(LumoPickerBox, lumo_picker_box, GTK_TYPE_BOX)

namespace {

gboolean picker_box_focus(GtkWidget* widget, GtkDirectionType direction) {
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) {
    return GTK_WIDGET_CLASS(lumo_picker_box_parent_class)->focus(widget, direction);
  }
  std::vector<GtkWidget*> order;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    order.push_back(c);
  }
  if (direction == GTK_DIR_TAB_BACKWARD) std::ranges::reverse(order);
  auto next = order.begin();
  if (GtkWidget* current = gtk_widget_get_focus_child(widget)) {
    if (gtk_widget_child_focus(current, direction)) return TRUE;
    next = std::ranges::find(order, current);
    if (next != order.end()) ++next;
  }
  for (; next != order.end(); ++next) {
    if (gtk_widget_get_mapped(*next) && gtk_widget_is_sensitive(*next) &&
        gtk_widget_child_focus(*next, direction)) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

static void lumo_picker_box_class_init(LumoPickerBoxClass* klass) {
  GTK_WIDGET_CLASS(klass)->focus = picker_box_focus;
  // The options are heard as one group, named by what they choose (the name the picker's node
  // gives it).
  gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), GTK_ACCESSIBLE_ROLE_GROUP);
}

static void lumo_picker_box_init(LumoPickerBox*) {}

namespace {

GtkWidget* picker_box_new(GtkOrientation orientation, int spacing) {
  return GTK_WIDGET(g_object_new(lumo_picker_box_get_type(), "orientation", orientation, "spacing",
                                 spacing, nullptr));
}

using Muted = std::shared_ptr<bool>;

// One picker: its buttons (strong references) or drop-down, the node and the `muted` flag that
// silences its handlers while the renderer changes it. Kept in a per-widget table, so a later
// widget at the same address starts without it.
struct PickerRecord {
  std::vector<std::shared_ptr<GtkWidget>> toggles;
  std::vector<std::shared_ptr<GtkWidget>> checks;
  std::shared_ptr<GtkWidget> drop_down;
  std::vector<std::string> options;
  Muted muted = std::make_shared<bool>(false);
  std::uint64_t node = 0;
  bool enabled = true;
  core::PickerStyle style = core::PickerStyle::DropDown;
};
using RecordPtr = std::shared_ptr<PickerRecord>;

support::StateMap<RecordPtr>& picker_widgets() {
  thread_local support::StateMap<RecordPtr> table;
  return table;
}
std::uint64_t& pending_picker_options() {
  thread_local std::uint64_t count = 0;
  return count;
}

std::shared_ptr<GtkWidget> hold(GtkWidget* w) {
  return shared_ref(Ref<GtkWidget>::ref(w));
}

void connect_picker_button(GtkWidget* button, std::uint64_t node, std::uint64_t position,
                           const Muted& muted) {
  connect<void(GtkWidget*)>(button, "toggled", [muted, node, position](GtkWidget* b) {
    if (*muted) return;
    const bool active = GTK_IS_TOGGLE_BUTTON(b) ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))
                                                : gtk_check_button_get_active(GTK_CHECK_BUTTON(b));
    // The button that becomes inactive reports nothing.
    if (active) emit_event(node, core::ev::Selected{static_cast<std::int64_t>(position)});
  });
}

// Whether a line may break after `c`: after a space that is no glue (a no-break space joins).
bool breaks_after(gunichar c) {
  return g_unichar_isspace(c) && g_unichar_break_type(c) != G_UNICODE_BREAK_NON_BREAKING_GLUE;
}

// Attributes that keep every word of `text` on one line: no break inside a run of characters
// between spaces. Pango's word wrapping breaks a Chinese or Japanese text between any two
// ideographs ("成交量分布" as "成交/量分/布"); a segment's text breaks only where a space is.
CPtr<PangoAttrList, pango_attr_list_unref> whole_words(const std::string& text) {
  CPtr<PangoAttrList, pango_attr_list_unref> attrs{pango_attr_list_new()};
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return attrs;
  const char* const begin = text.c_str();
  const char* const end = begin + text.size();
  const char* word = nullptr;  // the start of the current word
  auto close = [&](const char* at) {
    if (word == nullptr) return;
    PangoAttribute* keep = pango_attr_allow_breaks_new(FALSE);
    keep->start_index = static_cast<guint>(word - begin);
    keep->end_index = static_cast<guint>(at - begin);
    pango_attr_list_insert(attrs.get(), keep);
    word = nullptr;
  };
  for (const char* p = begin; p < end; p = g_utf8_next_char(p)) {
    if (breaks_after(g_utf8_get_char(p))) {
      close(p);
    } else if (word == nullptr) {
      word = p;
    }
  }
  close(end);
  return attrs;
}

// Shows `text` on a segment: on one line where the picker has room; where it is given less than
// its natural width, on further lines between words and never inside one.
void set_segment_text(GtkWidget* button, const std::string& text) {
  gtk_button_set_label(GTK_BUTTON(button), text.c_str());
  GtkWidget* label = gtk_button_get_child(GTK_BUTTON(button));
  if (label == nullptr || !GTK_IS_LABEL(label)) return;
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_attributes(GTK_LABEL(label), whole_words(text).get());
}

GtkWidget* new_button(bool toggle, const std::string& label, GtkWidget* first) {
  if (toggle) {
    GtkWidget* b = gtk_toggle_button_new();
    if (first != nullptr)
      gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(b), GTK_TOGGLE_BUTTON(first));
    set_segment_text(b, label);
    return b;
  }
  GtkWidget* b = gtk_check_button_new_with_label(label.c_str());
  if (first != nullptr) gtk_check_button_set_group(GTK_CHECK_BUTTON(b), GTK_CHECK_BUTTON(first));
  return b;
}

void activate(GtkWidget* button) {
  if (GTK_IS_TOGGLE_BUTTON(button)) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
  } else {
    gtk_check_button_set_active(GTK_CHECK_BUTTON(button), TRUE);
  }
}

bool is_active(GtkWidget* button) {
  return GTK_IS_TOGGLE_BUTTON(button) ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))
                                      : gtk_check_button_get_active(GTK_CHECK_BUTTON(button));
}

// A drop-down's button shows the chosen item through the drop-down's factory, in a list item
// widget. GTK's own factory leaves that item focusable, as a list's items are, though the focus
// never goes inside the button: a reader would find a second stop there, with no name and no role.
// The button's item comes from this factory, whose items are not focusable.
Ref<GtkListItemFactory> button_item_factory() {
  auto factory = Ref<GtkListItemFactory>::adopt(gtk_signal_list_item_factory_new());
  connect<void(GtkSignalListItemFactory*, GObject*)>(
      factory.get(), "setup", [](GtkSignalListItemFactory*, GObject* object) {
        GtkListItem* item = GTK_LIST_ITEM(object);
        gtk_list_item_set_focusable(item, FALSE);
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_list_item_set_child(item, label);
      });
  connect<void(GtkSignalListItemFactory*, GObject*)>(
      factory.get(), "bind", [](GtkSignalListItemFactory*, GObject* object) {
        GtkListItem* item = GTK_LIST_ITEM(object);
        GObject* option = static_cast<GObject*>(gtk_list_item_get_item(item));
        const char* text = GTK_IS_STRING_OBJECT(option)
                               ? gtk_string_object_get_string(GTK_STRING_OBJECT(option))
                               : nullptr;
        gtk_label_set_label(GTK_LABEL(gtk_list_item_get_child(item)), text != nullptr ? text : "");
      });
  return factory;
}

constexpr char kSelectedHandler[] = "lumo-picker-selected-handler";

// Shows the check mark of a popup item when its option is the chosen one.
void mark_chosen(GtkDropDown* drop_down, GtkListItem* item) {
  GtkWidget* box = gtk_list_item_get_child(item);
  if (box == nullptr) return;
  GtkWidget* check = gtk_widget_get_last_child(box);
  const guint position = gtk_list_item_get_position(item);
  gtk_widget_set_opacity(check, position != GTK_INVALID_LIST_POSITION &&
                                        gtk_drop_down_get_selected(drop_down) == position
                                    ? 1.0
                                    : 0.0);
}

// The popup's items: the option's text and a check mark beside the chosen one, as GTK draws
// them, and each item named by its option, which GTK's own factory leaves unnamed for a reader.
Ref<GtkListItemFactory> list_item_factory(GtkDropDown* drop_down) {
  auto factory = Ref<GtkListItemFactory>::adopt(gtk_signal_list_item_factory_new());
  // The factory belongs to the drop-down: it does not outlive it.
  connect<void(GtkSignalListItemFactory*, GObject*)>(
      factory.get(), "setup", [drop_down](GtkSignalListItemFactory*, GObject* object) {
        GtkListItem* item = GTK_LIST_ITEM(object);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_widget_set_hexpand(label, TRUE);
        gtk_box_append(GTK_BOX(box), label);
        gtk_box_append(GTK_BOX(box), gtk_image_new_from_icon_name("object-select-symbolic"));
        gtk_list_item_set_child(item, box);
        auto weak = std::make_shared<WeakRef<GtkListItem>>(item);
        const gulong handler = connect<void(GtkDropDown*, GParamSpec*)>(
            drop_down, "notify::selected", [weak](GtkDropDown* d, GParamSpec*) {
              if (const auto live = weak->get()) mark_chosen(d, live.get());
            });
        g_object_set_data(object, kSelectedHandler, GSIZE_TO_POINTER(handler));
      });
  connect<void(GtkSignalListItemFactory*, GObject*)>(
      factory.get(), "teardown", [drop_down](GtkSignalListItemFactory*, GObject* object) {
        const gulong handler = GPOINTER_TO_SIZE(g_object_get_data(object, kSelectedHandler));
        if (handler != 0 && g_signal_handler_is_connected(drop_down, handler)) {
          g_signal_handler_disconnect(drop_down, handler);
        }
        g_object_set_data(object, kSelectedHandler, nullptr);
      });
  connect<void(GtkSignalListItemFactory*, GObject*)>(
      factory.get(), "bind", [drop_down](GtkSignalListItemFactory*, GObject* object) {
        GtkListItem* item = GTK_LIST_ITEM(object);
        GObject* option = static_cast<GObject*>(gtk_list_item_get_item(item));
        const char* text = GTK_IS_STRING_OBJECT(option)
                               ? gtk_string_object_get_string(GTK_STRING_OBJECT(option))
                               : nullptr;
        GtkWidget* box = gtk_list_item_get_child(item);
        gtk_label_set_label(GTK_LABEL(gtk_widget_get_first_child(box)),
                            text != nullptr ? text : "");
        gtk_list_item_set_accessible_label(item, text != nullptr ? text : "");
        mark_chosen(drop_down, item);
      });
  return factory;
}

// A closed drop-down shows its choice only as the text inside its button, which GTK keeps from
// the accessibility bus: a reader had to open the list to learn it. The drop-down and its button
// (the focus stop) carry the choice as their description, kept current with the choice and the
// options' texts.
void describe_choice(GtkDropDown* drop_down) {
  GObject* option = static_cast<GObject*>(gtk_drop_down_get_selected_item(drop_down));
  const char* text = option != nullptr && GTK_IS_STRING_OBJECT(option)
                         ? gtk_string_object_get_string(GTK_STRING_OBJECT(option))
                         : nullptr;
  std::vector<GtkWidget*> described{GTK_WIDGET(drop_down)};
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(drop_down)); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_TOGGLE_BUTTON(child)) described.push_back(child);
  }
  for (GtkWidget* widget : described) {
    if (text == nullptr || text[0] == '\0') {
      gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
    } else {
      gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                     text, -1);
    }
  }
}

// The button and the popup take our factories.
void use_item_factories(GtkDropDown* drop_down) {
  gtk_drop_down_set_list_factory(drop_down, list_item_factory(drop_down).get());
  gtk_drop_down_set_factory(drop_down, button_item_factory().get());
}

GtkWidget* placeholder_label() {
  support::placeholder("lumo.picker", "gtk");
  return gtk_label_new("\u27e8lumo.picker\u27e9");
}

}  // namespace

GtkWidget* build_picker(const core::Props& props, std::uint64_t node) {
  PickerSpec spec;
  if (const auto* full = std::any_cast<PickerSpec>(&props)) {
    spec = *full;
  } else if (const auto* core_props = std::any_cast<core::PickerProps>(&props)) {
    spec = {core_props->options, core_props->selected, core_props->enabled, core_props->style};
  } else {
    return placeholder_label();
  }
  auto record = std::make_shared<PickerRecord>();
  record->node = node;
  record->options = spec.options;
  record->enabled = spec.enabled;
  record->style = spec.style;
  GtkWidget* root = nullptr;
  if (spec.style == core::PickerStyle::DropDown) {
    std::vector<const char*> texts;
    for (const std::string& o : spec.options) texts.push_back(o.c_str());
    texts.push_back(nullptr);
    GtkStringList* model = gtk_string_list_new(texts.data());
    root = gtk_drop_down_new(G_LIST_MODEL(model), nullptr);  // takes the model
    use_item_factories(GTK_DROP_DOWN(root));
    gtk_drop_down_set_selected(GTK_DROP_DOWN(root), static_cast<guint>(spec.selected));
    record->drop_down = hold(root);
    describe_choice(GTK_DROP_DOWN(root));
    connect<void(GtkDropDown*, GParamSpec*)>(
        root, "notify::selected-item", [](GtkDropDown* d, GParamSpec*) { describe_choice(d); });
    // Connected after the initial selection, so building emits nothing.
    connect<void(GtkDropDown*, GParamSpec*)>(
        root, "notify::selected", [muted = record->muted, node](GtkDropDown* d, GParamSpec*) {
          if (*muted) return;
          const guint selected = gtk_drop_down_get_selected(d);
          if (selected == GTK_INVALID_LIST_POSITION) return;
          emit_event(node, core::ev::Selected{static_cast<std::int64_t>(selected)});
        });
  } else {
    const bool toggles = spec.style == core::PickerStyle::Segmented;
    root = picker_box_new(toggles ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL,
                          toggles ? 0 : 2);
    if (toggles) gtk_widget_add_css_class(root, "linked");
    // Segments fill the width they are placed in: narrower than natural, GTK would otherwise
    // shrink the row to the width its texts need at the placed height, on more lines. No segment
    // expands, so a wider place leaves its room after the last one, as the start alignment does.
    gtk_widget_set_halign(root, toggles ? GTK_ALIGN_FILL : GTK_ALIGN_START);
    auto& list = toggles ? record->toggles : record->checks;
    for (std::size_t i = 0; i < spec.options.size(); ++i) {
      GtkWidget* b = new_button(toggles, spec.options[i], list.empty() ? nullptr : list[0].get());
      connect_picker_button(b, node, i, record->muted);
      gtk_box_append(GTK_BOX(root), b);
      list.push_back(hold(b));
    }
    if (spec.selected < list.size()) {
      const FlagScope muted(record->muted);
      activate(list[spec.selected].get());
    }
  }
  gtk_widget_set_sensitive(root, spec.enabled && !spec.options.empty());
  picker_widgets().insert(root, std::move(record));
  return root;
}

bool set_picker_selection(GtkWidget* widget, std::uint64_t position) {
  RecordPtr r = picker_widgets().get(widget).value_or(nullptr);
  if (!r) return false;
  const FlagScope muted(r->muted);
  if (r->drop_down) {
    GtkDropDown* d = GTK_DROP_DOWN(r->drop_down.get());
    if (gtk_drop_down_get_selected(d) != position) {
      gtk_drop_down_set_selected(d, static_cast<guint>(position));
    }
  } else if (position < r->toggles.size()) {
    activate(r->toggles[position].get());
  } else if (position < r->checks.size()) {
    activate(r->checks[position].get());
  }
  return true;
}

bool set_picker_options(GtkWidget* widget, const std::vector<std::string>& options) {
  RecordPtr r = picker_widgets().get(widget).value_or(nullptr);
  if (!r) return false;
  const FlagScope muted(r->muted);
  r->options = options;
  if (r->drop_down) {
    GtkDropDown* d = GTK_DROP_DOWN(r->drop_down.get());
    const guint old = gtk_drop_down_get_selected(d);
    std::vector<const char*> texts;
    for (const std::string& o : options) texts.push_back(o.c_str());
    texts.push_back(nullptr);
    const auto model = Ref<GtkStringList>::adopt(gtk_string_list_new(texts.data()));
    gtk_drop_down_set_model(d, G_LIST_MODEL(model.get()));
    if (!options.empty()) {
      gtk_drop_down_set_selected(d, std::min<guint>(old, static_cast<guint>(options.size() - 1)));
    }
  } else {
    // Buttons of the picker's own style, also when it was built without options.
    const bool toggles = r->style == core::PickerStyle::Segmented;
    auto& list = toggles ? r->toggles : r->checks;
    std::optional<std::size_t> active;
    for (std::size_t i = 0; i < list.size() && !active; ++i) {
      if (is_active(list[i].get())) active = i;
    }
    for (std::size_t j = 0; j < options.size(); ++j) {
      if (j < list.size()) {
        if (toggles) {
          set_segment_text(list[j].get(), options[j]);
        } else {
          gtk_check_button_set_label(GTK_CHECK_BUTTON(list[j].get()), options[j].c_str());
        }
      } else {
        GtkWidget* b = new_button(toggles, options[j], list.empty() ? nullptr : list[0].get());
        connect_picker_button(b, r->node, j, r->muted);
        gtk_box_append(GTK_BOX(widget), b);
        list.push_back(hold(b));
      }
    }
    while (list.size() > options.size()) {
      gtk_box_remove(GTK_BOX(widget), list.back().get());
      list.pop_back();
    }
    const std::size_t last = options.empty() ? 0 : options.size() - 1;
    const std::size_t selection = active ? std::min(*active, last) : 0;
    if (selection < list.size()) activate(list[selection].get());
  }
  // The enabled state is recomputed with the options: an empty picker takes no input.
  gtk_widget_set_sensitive(widget, r->enabled && !options.empty());
  return true;
}

void update_picker(GtkWidget* widget, const core::Props& update) {
  const auto* u = std::any_cast<core::PickerUpdate>(&update);
  if (u == nullptr) return;
  RecordPtr r = picker_widgets().get(widget).value_or(nullptr);
  if (const auto* enabled = std::get_if<core::PickerUpdate::Enabled>(&u->value)) {
    if (r) r->enabled = enabled->enabled;
    gtk_widget_set_sensitive(widget, enabled->enabled && (!r || !r->options.empty()));
  } else if (const auto* selected = std::get_if<core::PickerUpdate::Selected>(&u->value)) {
    if (pending_picker_options() != 0 && r && r->drop_down) {
      post_idle_job(
          [weak = std::make_unique<WeakRef<GtkWidget>>(widget), position = selected->position] {
            if (const auto w = weak->get()) set_picker_selection(w.get(), position);
          });
    } else {
      set_picker_selection(widget, selected->position);
    }
  } else if (const auto* options = std::get_if<core::PickerUpdate::Options>(&u->value)) {
    if (!r) return;
    if (r->drop_down) {
      // Deferred: a drop-down's model is never replaced from inside its own signal emission.
      ++pending_picker_options();
      post_idle_job(
          [weak = std::make_unique<WeakRef<GtkWidget>>(widget), labels = options->labels] {
            --pending_picker_options();
            if (const auto w = weak->get()) set_picker_options(w.get(), labels);
          });
    } else {
      set_picker_options(widget, options->labels);
    }
  }
}

std::optional<std::string> picker_selected_label(GtkWidget* widget) {
  RecordPtr r = picker_widgets().get(widget).value_or(nullptr);
  if (!r) return std::nullopt;
  std::optional<std::size_t> index;
  if (r->drop_down) {
    const guint s = gtk_drop_down_get_selected(GTK_DROP_DOWN(r->drop_down.get()));
    if (s != GTK_INVALID_LIST_POSITION) index = s;
  } else {
    const auto& list = r->toggles.empty() ? r->checks : r->toggles;
    for (std::size_t i = 0; i < list.size() && !index; ++i) {
      if (is_active(list[i].get())) index = i;
    }
  }
  if (!index || *index >= r->options.size()) return std::nullopt;
  return r->options[*index];
}

std::optional<PickerWidgets> picker_widgets_of(GtkWidget* widget) {
  RecordPtr r = picker_widgets().get(widget).value_or(nullptr);
  if (!r) return std::nullopt;
  PickerWidgets out;
  for (const auto& b : r->toggles) out.toggle_buttons.push_back(b.get());
  for (const auto& b : r->checks) out.check_buttons.push_back(b.get());
  out.drop_down = r->drop_down.get();
  return out;
}

std::pair<double, double> measure_picker(GtkWidget* widget, std::optional<double> width) {
  // Without the size request of its last placement, which would hold it to the width and height
  // it was last given: a narrow first pass would keep its segments on two lines at every width.
  const SizeRequestScope own(widget);
  int minimum = 0, natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
  // Segments given less than their natural width share what there is, down to their longest
  // words, and grow taller instead; the other styles keep their natural size.
  int w = natural;
  RecordPtr r = picker_widgets().get(widget).value_or(nullptr);
  if (width && *width < natural && r && !r->toggles.empty()) {
    w = std::max(minimum, static_cast<int>(std::floor(*width)));
  }
  int h = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, w, nullptr, &h, nullptr, nullptr);
  return {std::max(60.0, static_cast<double>(w)), std::max(22.0, static_cast<double>(h))};
}

}  // namespace lumo::gtk
