// Toolbar items in the header bar of a window.
//
// Per window: the items shown, in bar order (both sides in one list), the two boxes packed into
// the header bar, each item's widget, and the `updating` flag that keeps the items' own handlers
// quiet while this file changes their state.

#include "menus/header_bar.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "flag_scope.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "signal.hpp"

namespace lumo::gtk {
namespace {

using Flag = std::shared_ptr<bool>;

// Every change edits `items` and `widgets` side by side: `place_item` adds to both, `remove_item`
// takes from both, and the order within each box follows from `items` alone. `pack_header_bar`
// makes the state with the first changes for a window and drops it once no item is left.
struct HeaderBarState {
  std::vector<core::ToolbarEntry> items;
  // A counted reference, so the bar is still there when the release function takes the boxes out
  // of it.
  Ref<AdwHeaderBar> header_bar;
  Ref<GtkWidget> start_box;
  Ref<GtkWidget> end_box;
  // Keyed by item id. The transparent comparator lets `toolbar_item_widget` look up a string_view
  // without building a string.
  std::map<std::string, Ref<GtkWidget>, std::less<>> widgets;
  // Shared rather than a plain bool because the signal handlers hold copies: a widget kept for the
  // idle turn can outlive this state, and its handler must still have a flag to read.
  Flag updating = std::make_shared<bool>(false);
};
using StatePtr = std::shared_ptr<HeaderBarState>;

// Takes the boxes out of the bar now and lets go of the widgets on the next idle turn.
void release_header_bar_state(StatePtr state) {
  // Both removals need the header bar and box references, so they come before the moves and the
  // reset below.
  adw_header_bar_remove(state->header_bar.get(), state->start_box.get());
  adw_header_bar_remove(state->header_bar.get(), state->end_box.get());
  // The job's captures own the widgets, so they live at least until it runs. An item's own signal
  // handler may have led here, and its widget must not be destroyed under it.
  post_idle_job([start = std::move(state->start_box), end = std::move(state->end_box),
                 widgets = std::move(state->widgets)] {});
  state->header_bar.reset();
}

// Holds plain pointers and takes no reference to the bar. Being thread_local, a window recorded on
// one thread is not found from another.
support::StateMap<AdwHeaderBar*>& window_header_bars() {
  thread_local support::StateMap<AdwHeaderBar*> table;
  return table;
}
// The map is given the release function when it is made, so code that removes an entry, as
// `pack_header_bar` does, doesn't take the boxes out itself.
support::StateMap<StatePtr>& header_bar_states() {
  thread_local support::StateMap<StatePtr> table(&release_header_bar_state);
  return table;
}

// Null for a widget that is in no window yet, and for one whose root is something other than a
// GtkWindow.
GtkWindow* window_of(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  GtkRoot* root = gtk_widget_get_root(widget);
  return root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

bool is_start(core::ToolbarPlacement placement) {
  return core::is_start_side(placement);
}

void emit_value(std::uint64_t command, core::ToolbarValue value) {
  emit_event(core::kNoNodeBits, core::ev::ToolbarInput{.item = command, .value = std::move(value)});
}

// The icon of a button: a themed symbol or named icon; false when the label must be shown.
bool set_button_icon(GtkWidget* button, const core::MenuIcon& icon) {
  // A GtkMenuButton is not a GtkButton, so each way of setting the icon needs both calls; the
  // wrong cast would fail.
  if (const auto* symbol = std::get_if<std::uint32_t>(&icon)) {
    if (auto name = symbol_theme_icon(*symbol)) {
      if (GTK_IS_MENU_BUTTON(button)) {
        gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), name->c_str());
      } else {
        gtk_button_set_icon_name(GTK_BUTTON(button), name->c_str());
      }
      return true;
    }
  } else if (const auto* name = std::get_if<std::string>(&icon); name && !name->empty()) {
    GdkDisplay* display = gdk_display_get_default();
    // The theme is asked first because GTK would draw a missing-image picture for an unknown name.
    // With false returned instead, the caller shows the label.
    if (display != nullptr &&
        gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), name->c_str())) {
      GtkWidget* image = gtk_image_new_from_icon_name(name->c_str());
      if (GTK_IS_MENU_BUTTON(button)) {
        gtk_menu_button_set_child(GTK_MENU_BUTTON(button), image);
      } else {
        gtk_button_set_child(GTK_BUTTON(button), image);
      }
      return true;
    }
  }
  // Reached with the button untouched: no icon given, an empty name, or a symbol or name the theme
  // lacks.
  return false;
}

void set_common(GtkWidget* widget, const core::ToolbarEntry& entry) {
  gtk_widget_add_css_class(widget, "flat");
  // Without a tooltip of its own the item shows its label, so an icon-only button still says what
  // it is.
  gtk_widget_set_tooltip_text(widget, entry.tooltip.value_or(entry.label).c_str());
  // An icon-only button is named by its label, as its title would name it.
  if (!entry.label.empty()) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   entry.label.c_str(), -1);
  }
  gtk_widget_set_sensitive(widget, entry.enabled == core::ToolbarEnabled::Yes);
}

// The name of the label showing a search field's result count, and of the box of its scope
// labels (both inside the search item's box).
constexpr const char* kSearchCountName = "lumo-search-count";
constexpr const char* kSearchScopesName = "lumo-search-scopes";

// A search item's field: the item itself, or the field inside the item's box.
GtkWidget* search_entry_of(GtkWidget* item) {
  // The two shapes come from `with_search_extras`. The box of a segmented choice has only toggle
  // buttons as children, so it ends in null, which is how `update_toolbar_item` tells it from a
  // search.
  if (GTK_IS_SEARCH_ENTRY(item)) return item;
  if (!GTK_IS_BOX(item)) return nullptr;
  for (GtkWidget* c = gtk_widget_get_first_child(item); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_SEARCH_ENTRY(c)) return c;
  }
  return nullptr;
}

// The child of a search item's box with this name.
GtkWidget* search_part(GtkWidget* item, const char* name) {
  // A segmented choice is a GtkBox too; asking for a search field inside keeps its children out of
  // the lookup.
  if (!GTK_IS_BOX(item) || search_entry_of(item) == nullptr) return nullptr;
  for (GtkWidget* c = gtk_widget_get_first_child(item); c; c = gtk_widget_get_next_sibling(c)) {
    if (std::string_view(gtk_widget_get_name(c)) == name) return c;
  }
  return nullptr;
}

// The scope labels, each a small dimmed label, replacing those shown.
void fill_search_scopes(GtkWidget* box, const std::vector<std::string>& scopes) {
  while (GtkWidget* c = gtk_widget_get_first_child(box)) gtk_box_remove(GTK_BOX(box), c);
  // Appending keeps the order of the list, and an empty list leaves the box empty but in place,
  // ready for the next update.
  for (const std::string& scope : scopes) {
    GtkWidget* label = gtk_label_new(scope.c_str());
    gtk_widget_add_css_class(label, "caption");
    gtk_widget_add_css_class(label, "dim-label");
    gtk_box_append(GTK_BOX(box), label);
  }
}

// A search field with its scope labels before it and its result count after it, in one box; a
// search with neither is the field alone.
GtkWidget* with_search_extras(GtkWidget* field, const core::ToolbarSearch& search) {
  if (!search.count && search.scopes.empty()) return field;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  // Made even when there are no scopes: a search built with a count alone can then be given scopes
  // later, as `search_part` finds this box by its name.
  GtkWidget* scopes = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_name(scopes, kSearchScopesName);
  gtk_widget_set_valign(scopes, GTK_ALIGN_CENTER);
  fill_search_scopes(scopes, search.scopes);
  gtk_box_append(GTK_BOX(box), scopes);
  gtk_box_append(GTK_BOX(box), field);
  if (search.count) {
    GtkWidget* count = gtk_label_new(search.count->c_str());
    gtk_widget_set_name(count, kSearchCountName);
    gtk_widget_add_css_class(count, "dim-label");
    gtk_widget_add_css_class(count, "numeric");
    gtk_box_append(GTK_BOX(box), count);
    // The count is announced as the field's description.
    gtk_accessible_update_relation(GTK_ACCESSIBLE(field), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY,
                                   count, nullptr, -1);
  }
  return box;
}

// Builds the widget for one entry and returns it floating; `place_item` takes ownership. The case
// numbers are positions in the control variant, so reordering its alternatives makes `std::get`
// throw. Initial state is set before the handlers are connected, so building emits nothing, and a
// command id of 0 leaves the control without handlers of its own.
GtkWidget* build_toolbar_item(const core::ToolbarEntry& entry, const Flag& updating) {
  const std::uint64_t command = entry.command;
  switch (entry.control.index()) {
    case 1: {  // toggle
      GtkWidget* toggle = gtk_toggle_button_new();
      if (!set_button_icon(toggle, entry.icon)) {
        gtk_button_set_label(GTK_BUTTON(toggle), entry.label.c_str());
      }
      set_common(toggle, entry);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle),
                                   std::get<core::ToolbarToggle>(entry.control).on);
      if (command != 0) {
        // "toggled" fires for changes made by code as well as by a person; the flag tells the two
        // apart.
        connect<void(GtkToggleButton*)>(toggle, "toggled", [updating, command](GtkToggleButton* b) {
          if (*updating) return;
          emit_value(command, {core::ToolbarValue::Flag{gtk_toggle_button_get_active(b) != FALSE}});
        });
      }
      return toggle;
    }
    case 2: {  // menu
      GtkWidget* button = gtk_menu_button_new();
      const auto group = Ref<GSimpleActionGroup>::adopt(g_simple_action_group_new());
      // The items' actions are put into `group` while the model is built, and they emit the
      // commands when picked. The entry's own command id plays no part for a menu.
      const auto model = Ref<GMenuModel>::adopt(
          build_menu_model(std::get<core::ToolbarMenu>(entry.control).items, group.get()));
      // The button takes its own references to the group and the model, so the local ones may go
      // at the end of this case.
      gtk_widget_insert_action_group(button, kMenuActionGroup.data(), G_ACTION_GROUP(group.get()));
      gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), model.get());
      // The popover exists only once the menu model is set, so the naming has to follow it.
      name_menu_items(GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button))));
      if (!set_button_icon(button, entry.icon)) {
        gtk_menu_button_set_label(GTK_MENU_BUTTON(button), entry.label.c_str());
      }
      set_common(button, entry);
      return button;
    }
    case 3: {  // search field
      const auto& search = std::get<core::ToolbarSearch>(entry.control);
      GtkWidget* field = gtk_search_entry_new();
      gtk_editable_set_text(GTK_EDITABLE(field), search.text.c_str());
      if (!search.placeholder.empty()) {
        g_object_set(field, "placeholder-text", search.placeholder.c_str(), nullptr);
      }
      gtk_editable_set_max_width_chars(GTK_EDITABLE(field), 24);
      gtk_widget_set_sensitive(field, entry.enabled == core::ToolbarEnabled::Yes);
      if (command != 0) {
        // "changed" fires within the call that sets the text, while `updating` is still on. The
        // entry's delayed "search-changed" would arrive after the flag was cleared and echo the
        // core's own text.
        connect<void(GtkSearchEntry*)>(field, "changed", [updating, command](GtkSearchEntry* e) {
          if (*updating) return;
          emit_value(command,
                     {core::ToolbarValue::EditedText{gtk_editable_get_text(GTK_EDITABLE(e))}});
        });
        // No flag is checked here: setting the text from code does not emit "activate", only Enter
        // in the field does.
        connect<void(GtkSearchEntry*)>(field, "activate", [command](GtkSearchEntry* e) {
          emit_value(command,
                     {core::ToolbarValue::SubmittedText{gtk_editable_get_text(GTK_EDITABLE(e))}});
        });
      }
      return with_search_extras(field, search);
    }
    case 4: {  // segmented choice
      const auto& choice = std::get<core::ToolbarChoice>(entry.control);
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      gtk_widget_add_css_class(box, "linked");
      GtkToggleButton* first = nullptr;
      for (std::size_t i = 0; i < choice.options.size(); ++i) {
        GtkWidget* option = gtk_toggle_button_new_with_label(choice.options[i].c_str());
        gtk_widget_set_tooltip_text(option, choice.options[i].c_str());
        gtk_widget_set_sensitive(option, entry.enabled == core::ToolbarEnabled::Yes);
        gtk_widget_add_css_class(option, "flat");
        // Every later option joins the first one's group, so pressing one releases the others.
        if (first == nullptr) {
          first = GTK_TOGGLE_BUTTON(option);
        } else {
          gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(option), first);
        }
        // An index past the last option leaves none pressed.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(option), i == choice.selected);
        if (command != 0) {
          connect<void(GtkToggleButton*)>(option, "toggled",
                                          [updating, command, i](GtkToggleButton* b) {
                                            // Going from option 0 to option 2 fires "toggled" on
                                            // both. The released button 0 is skipped, so one event
                                            // goes out, with choice 2.
                                            if (*updating || !gtk_toggle_button_get_active(b))
                                              return;
                                            emit_value(command, {core::ToolbarValue::Choice{i}});
                                          });
        }
        gtk_box_append(GTK_BOX(box), option);
      }
      return box;
    }
    default: {  // button
      GtkWidget* button = gtk_button_new();
      if (!set_button_icon(button, entry.icon)) {
        gtk_button_set_label(GTK_BUTTON(button), entry.label.c_str());
      }
      set_common(button, entry);
      if (command != 0) {
        connect<void(GtkButton*)>(button, "clicked", [command](GtkButton*) {
          emit_event(core::kNoNodeBits, core::ev::Command{.id = command});
        });
      }
      return button;
    }
  }
}

// The stored entry and the widget are looked up separately, so an unknown id does nothing, and an
// entry without a widget still leaves the list.
void remove_item(HeaderBarState& state, const std::string& id) {
  auto stored = std::ranges::find(state.items, id, &core::ToolbarEntry::id);
  if (stored != state.items.end()) state.items.erase(stored);
  // Extracting the node frees the key at once and hands over the reference, which the idle job
  // below keeps until the widget may go.
  auto node = state.widgets.extract(id);
  if (node.empty()) return;
  GtkWidget* widget = node.mapped().get();
  if (GtkWidget* parent = gtk_widget_get_parent(widget); parent != nullptr && GTK_IS_BOX(parent)) {
    gtk_box_remove(GTK_BOX(parent), widget);
  }
  post_idle_job([held = std::move(node.mapped())] {});
}

// `position` counts items of both sides, while each box holds one side only, so the place in the
// box has to be worked out from the list.
void place_item(HeaderBarState& state, std::size_t position, const core::ToolbarEntry& entry) {
  auto owned = Ref<GtkWidget>::ref_sink(build_toolbar_item(entry, state.updating));
  GtkWidget* widget = owned.get();
  const bool start = is_start(entry.placement);
  GtkWidget* box = start ? state.start_box.get() : state.end_box.get();
  // A position past the end means the end.
  const std::size_t index = std::min(position, state.items.size());
  // The sibling is the widget of the nearest same-side item before the index.
  GtkWidget* sibling = nullptr;
  // With A (start), B (end), C (start) and a start item placed at 2, the walk skips B at 1 and
  // stops at A at 0: the widget goes between A and C. With no item of its side before it, the
  // sibling stays null and GTK puts the widget first in the box.
  for (std::size_t i = index; i-- > 0;) {
    if (is_start(state.items[i].placement) != start) continue;
    if (auto it = state.widgets.find(state.items[i].id); it != state.widgets.end()) {
      sibling = it->second.get();
    }
    break;
  }
  gtk_box_insert_child_after(GTK_BOX(box), widget, sibling);
  // Inserted after the walk, which must see the list without the new entry.
  state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(index), entry);
  // An old widget of the same key stays in its box; the core removes a key before sending it
  // again.
  state.widgets.insert_or_assign(entry.id, std::move(owned));
}

}  // namespace

// Has to come before `pack_header_bar` for the same window, which returns false until a bar is
// recorded.
void set_window_header_bar(GtkWindow* window, AdwHeaderBar* header_bar) {
  window_header_bars().insert(window, header_bar);
}

AdwHeaderBar* window_header_bar(GtkWidget* widget) {
  GtkWindow* window = window_of(widget);
  if (window == nullptr) return nullptr;
  return window_header_bars().get(window).value_or(nullptr);
}

bool pack_header_bar(GtkWidget* widget, const std::vector<core::ToolbarBarChange>& changes) {
  AdwHeaderBar* bar = window_header_bar(widget);
  if (bar == nullptr) return false;
  GtkWindow* window = window_of(widget);
  StatePtr state = header_bar_states().get(window).value_or(nullptr);
  if (!state) {
    state = std::make_shared<HeaderBarState>();
    // The bar is borrowed from the table, so the state takes a reference of its own.
    state->header_bar = Ref<AdwHeaderBar>::ref(bar);
    for (Ref<GtkWidget>* box : {&state->start_box, &state->end_box}) {
      *box = Ref<GtkWidget>::ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6));
      gtk_widget_set_valign(box->get(), GTK_ALIGN_CENTER);
    }
    adw_header_bar_pack_start(bar, state->start_box.get());
    adw_header_bar_pack_end(bar, state->end_box.get());
    header_bar_states().insert(window, state);
  }
  // Applied in order, each position being read against the list as the changes before it left it.
  for (const core::ToolbarBarChange& change : changes) {
    if (change.op == core::ToolbarBarChange::Op::Remove) {
      remove_item(*state, change.id);
    } else {
      place_item(*state, change.position, change.entry);
    }
  }
  // Dropping the state takes the empty boxes out of the bar; a later placement makes new ones.
  if (state->items.empty()) header_bar_states().remove(window);
  return true;
}

void update_toolbar_item(GtkWidget* widget, const core::ToolbarItemUpdate& update) {
  if (window_header_bar(widget) == nullptr) return;
  StatePtr state = header_bar_states().get(window_of(widget)).value_or(nullptr);
  if (!state) return;
  // The stored entry is updated first, even when no widget is found for it.
  core::toolbar::apply_update(state->items, update);
  auto it = state->widgets.find(update.id);
  if (it == state->widgets.end()) return;
  GtkWidget* item = it->second.get();
  GtkWidget* field = search_entry_of(item);
  switch (update.kind) {
    case 0: gtk_widget_grab_focus(field != nullptr ? field : item); break;
    case 1:
      // Text that already matches is left alone, since setting it again would disturb the cursor
      // of a person typing.
      if (field != nullptr && update.text != gtk_editable_get_text(GTK_EDITABLE(field))) {
        const FlagScope updating(state->updating);
        gtk_editable_set_text(GTK_EDITABLE(field), update.text.c_str());
      }
      break;
    case 2:
      if (GTK_IS_TOGGLE_BUTTON(item) &&
          gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(item)) != (update.number != 0)) {
        const FlagScope updating(state->updating);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(item), update.number != 0);
      }
      break;
    case 3:
      if (GTK_IS_BOX(item)) {
        // The flag covers the whole loop, because pressing one option also releases another and
        // both fire "toggled".
        const FlagScope updating(state->updating);
        // Counts children from 0, matching the option indexes used when the box was built. In a
        // search item's box no child is a toggle button, so nothing changes there.
        std::uint64_t position = 0;
        for (GtkWidget* child = gtk_widget_get_first_child(item); child != nullptr;
             child = gtk_widget_get_next_sibling(child), ++position) {
          if (GTK_IS_TOGGLE_BUTTON(child)) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(child), position == update.number);
          }
        }
      }
      break;
    case 4: gtk_widget_set_sensitive(item, update.number != 0); break;
    case 6: {
      // A search field's label is its placeholder, which kind 7 shows.
      if (field != nullptr) break;
      // A button showing an icon has no label text, and setting one would replace the icon; there
      // only the tooltip and the accessible name change.
      if (GTK_IS_BUTTON(item) && gtk_button_get_label(GTK_BUTTON(item)) != nullptr) {
        gtk_button_set_label(GTK_BUTTON(item), update.text.c_str());
      }
      const std::string tooltip = update.tooltip.value_or(update.text);
      gtk_widget_set_tooltip_text(item, tooltip.c_str());
      gtk_accessible_update_property(GTK_ACCESSIBLE(item), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                     update.text.c_str(), -1);
      break;
    }
    case 7:
      if (field != nullptr) g_object_set(field, "placeholder-text", update.text.c_str(), nullptr);
      break;
    case 8:
      if (GtkWidget* count = search_part(item, kSearchCountName)) {
        gtk_label_set_text(GTK_LABEL(count), update.text.c_str());
      }
      break;
    case 9:
      if (GtkWidget* scopes = search_part(item, kSearchScopesName)) {
        fill_search_scopes(scopes, update.texts);
      }
      break;
    default: break;  // 5: suggestions are not shown here
  }
}

GtkWidget* toolbar_item_widget(GtkWidget* widget, std::string_view id) {
  StatePtr state = header_bar_states().get(window_of(widget)).value_or(nullptr);
  if (!state) return nullptr;
  auto it = state->widgets.find(id);
  return it == state->widgets.end() ? nullptr : it->second.get();
}

}  // namespace lumo::gtk
