// The native settings panel node in the real program's window: its pages in a stack of its own
// with a view switcher, custom content moved from its slot node into its row, later props that
// change texts, sensitivity and the visible page, its custom events, and nothing left once the node
// is removed.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/tree.hpp"
#include "panel.hpp"
#include "root_view_helpers.hpp"
#include "window_run.hpp"

namespace lumo::settings::gtk {
namespace {

using pieces::window_test::Step;
using root_test::find;

// Shared between the root view, which fills it, and the steps, which read it later. The keys come
// from `two_pages`, the node ids from the root view, and `events` from the handler on the panel
// node.
struct Seen {
  std::vector<std::pair<std::string, std::string>> events;  // (name, text)
  // Its bits are what `panel_widget` and `panel_visible_page` look the panel up by.
  core::NodeId panel;
  // One key used twice: in the Slot row's `slot` and in the slot node's `SlotProps`. That match
  // ties the custom content to its row.
  std::uint64_t slot = 0;
  // Patches address groups, rows and captions by these keys, so a title may change without losing
  // its target. They stay zero until `two_pages` has run.
  std::uint64_t first_group = 0, open_row = 0, plain_row = 0, caption = 0, slot_row = 0;
  core::NodeId label;

  // Counts by exact event name, so the same call can check that no event came (0) and later that
  // exactly one did.
  [[nodiscard]] std::size_t count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::ranges::count_if(events, [&](const auto& e) { return e.first == name; }));
  }
};

// Builds the panel's first props and writes the keys it draws into `seen`, replacing what was
// there. It therefore has to run before anything reads `seen.slot` or sends a patch by key. The
// second page's keys are not kept, as no patch here targets them.
ShellProps two_pages(Seen& seen) {
  seen.first_group = next_settings_key();
  seen.open_row = next_settings_key();
  seen.plain_row = next_settings_key();
  seen.caption = next_settings_key();
  seen.slot_row = next_settings_key();
  seen.slot = next_settings_key();
  ShellProps props;
  // Rows of three kinds in one group: two Action rows, a Slot and a Caption. Only "Open folder" is
  // marked activatable.
  props.pages.push_back(ShellPage{
      .id = "general",
      .title = "General",
      .icon = "emblem-system-symbolic",
      .groups = {ShellGroup{
          .title = "Look",
          .description = "How it looks",
          .rows = {ShellRow{.kind = ShellRowKind::Action,
                            .title = "Open folder",
                            .subtitle = "Where quotes are kept",
                            .key = seen.open_row,
                            .suffix_icon = "go-next-symbolic",
                            .activatable = true},
                   ShellRow{.kind = ShellRowKind::Action, .title = "Plain", .key = seen.plain_row},
                   ShellRow{.kind = ShellRowKind::Slot, .slot = seen.slot, .key = seen.slot_row},
                   ShellRow{.kind = ShellRowKind::Caption,
                            .title = "Changes apply at once",
                            .key = seen.caption}},
          .key = seen.first_group}}});
  props.pages.push_back(ShellPage{
      .id = "data",
      .title = "Data",
      .groups = {ShellGroup{.title = "Feed",
                            .rows = {ShellRow{.title = "Source", .key = next_settings_key()}},
                            .key = next_settings_key()}}});
  // Names the second page on purpose: a stack that simply showed its first page would fail the
  // check for "data".
  props.visible_page = "data";
  return props;
}

// `match` is a plain function pointer, so only lambdas without captures fit. A search that depends
// on a value, such as a title, needs its own walk, as in `action_row`.
GtkWidget* descendant(GtkWidget* from, bool (*match)(GtkWidget*)) {
  return find(from, match);
}

// Looks the stack up anew on each call and gives null when there is none, which the first step's
// condition waits out.
AdwViewStack* panel_stack(const Seen& seen) {
  GtkWidget* root = panel_widget(seen.panel.bits());
  GtkWidget* w = descendant(root, [](GtkWidget* x) -> bool { return ADW_IS_VIEW_STACK(x); });
  return w != nullptr ? ADW_VIEW_STACK(w) : nullptr;
}

// The action row titled `title` under the panel.
AdwActionRow* action_row(const Seen& seen, std::string_view title) {
  // A local struct, since a function cannot be defined inside another and the walk has to call
  // itself. It tests a widget before its children and returns the first match. Mapping is not
  // checked, so rows on the hidden page are found too, and a renamed row is found only under its
  // current title.
  struct Finder {
    static AdwActionRow* in(GtkWidget* w, std::string_view title) {
      if (w == nullptr) return nullptr;
      if (ADW_IS_ACTION_ROW(w) && title == adw_preferences_row_get_title(ADW_PREFERENCES_ROW(w))) {
        return ADW_ACTION_ROW(w);
      }
      for (GtkWidget* c = gtk_widget_get_first_child(w); c != nullptr;
           c = gtk_widget_get_next_sibling(c)) {
        if (AdwActionRow* hit = in(c, title)) return hit;
      }
      return nullptr;
    }
  };
  return Finder::in(GTK_WIDGET(panel_stack(seen)), title);
}

// Sends a patch the way the program does, through the tree, and flushes it, so the expectations
// right after a call already see its effect.
void send(const Seen& seen, PanelPatch patch) {
  core::tree::set_props_and_flush(seen.panel, core::Props(std::move(patch)), false);
}

TEST(SettingsPanel, RendersPatchesReportsAndGoes) {
  auto seen = std::make_shared<Seen>();
  pieces::window_test::run_window(
      700, 700,
      [seen](core::NodeId root) {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        // `two_pages` fills the keys here, so this has to come before the slot node below, which
        // reads `seen->slot`.
        seen->panel = core::tree::create_node(kPanelKind, core::Props(two_pages(*seen)),
                                              panel_layout(), core::LayoutHints{}, true);
        core::tree::append_child(root, seen->panel);
        // In the tree the slot is a child of the panel, not of a row. Only its key says which row
        // its widget belongs in.
        const core::NodeId slot = core::tree::create_node(
            kSlotKind, core::Props(SlotProps{seen->slot, kSlotNatural}),
            std::make_shared<core::TopLeadingLayout>(), core::LayoutHints{}, false);
        core::tree::append_child(seen->panel, slot);
        seen->label = core::tree::create_node_default_layout(
            "lumo.label", core::Props(core::LabelProps{.text = "Slot content"}),
            core::LayoutHints{});
        core::tree::append_child(slot, seen->label);
        // The handler holds the record weakly: it does not keep it alive, and an event that
        // arrives after the record is gone is dropped.
        std::weak_ptr<Seen> weak = seen;
        core::tree::add_event_handler(seen->panel,
                                      core::make_event_handler([weak](const core::EventPayload& p) {
                                        auto live = weak.lock();
                                        if (!live) return;
                                        // Payloads of other types are ignored. Name and text are
                                        // stored as strings of their own, because the record is
                                        // read in later steps, after the payload's delivery.
                                        if (const auto* c = p.get_if<core::ev::Custom>()) {
                                          live->events.emplace_back(std::string(c->name), c->text);
                                        }
                                      }));
      },
      {
          Step{"panel shown",
               [seen] {
                 AdwViewStack* s = panel_stack(*seen);
                 return s != nullptr && gtk_widget_get_mapped(GTK_WIDGET(s));
               },
               [seen] {
                 // The starting point for the last step, which waits for this count to fall to 0.
                 EXPECT_EQ(live_panels(), 1u);
                 AdwViewStack* s = panel_stack(*seen);
                 EXPECT_STREQ(adw_view_stack_get_visible_child_name(s), "data");
                 // The page the panel reports has to agree with the one the stack shows.
                 EXPECT_EQ(panel_visible_page(seen->panel.bits()), "data");
                 // Two pages: a switcher over the stack, with the pages' titles.
                 GtkWidget* root = panel_widget(seen->panel.bits());
                 EXPECT_NE(
                     descendant(root, [](GtkWidget* w) -> bool { return ADW_IS_VIEW_SWITCHER(w); }),
                     nullptr);
                 // Title and icon belong to the stack's page object, not to the child widget,
                 // hence the lookup from name to child to page.
                 AdwViewStackPage* general =
                     adw_view_stack_get_page(s, adw_view_stack_get_child_by_name(s, "general"));
                 ASSERT_NE(general, nullptr);
                 EXPECT_STREQ(adw_view_stack_page_get_title(general), "General");
                 EXPECT_STREQ(adw_view_stack_page_get_icon_name(general), "emblem-system-symbolic");
                 // The panel fills the width the window's layout gives it.
                 EXPECT_GT(gtk_widget_get_width(GTK_WIDGET(s)), 600);
                 // The program shows the other page: no selection event comes back.
                 // Straight to the renderer too, outside the tree's flush, where an event would be
                 // delivered.
                 update_panel(root, patch::SelectPage{"general"});
                 EXPECT_STREQ(adw_view_stack_get_visible_child_name(s), "general");
                 // The stack is on "general" now, so both this patch and the next one really
                 // change the page.
                 send(*seen, patch::SelectPage{"data"});
                 EXPECT_STREQ(adw_view_stack_get_visible_child_name(s), "data");
                 send(*seen, patch::SelectPage{"general"});
                 EXPECT_STREQ(adw_view_stack_get_visible_child_name(s), "general");
                 // No page has this id, so the stack is expected to stay on "general". The next
                 // step relies on that, as it waits for a row of that page to be mapped.
                 send(*seen, patch::SelectPage{"nowhere"});
                 EXPECT_STREQ(adw_view_stack_get_visible_child_name(s), "general");
               }},
          Step{"general page shown",
               [seen] {
                 AdwActionRow* row = action_row(*seen, "Open folder");
                 return row != nullptr && gtk_widget_get_mapped(GTK_WIDGET(row));
               },
               [seen] {
                 // Checked a step later, so that a late event would have had time to arrive. The
                 // program changed the page three times (to "general", "data" and "general") and
                 // none may count as a selection.
                 EXPECT_EQ(seen->count(kSelectEvent), 0u);
                 AdwActionRow* open = action_row(*seen, "Open folder");
                 ASSERT_NE(open, nullptr);
                 EXPECT_STREQ(adw_action_row_get_subtitle(open), "Where quotes are kept");
                 EXPECT_TRUE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(open)));
                 // The slot's placeholder has left the panel's root for its row.
                 GtkWidget* label = nullptr;
                 if (auto ref = core::tree::native_widget(seen->label)) {
                   label = lumo::gtk::gtk_widget_of(*ref);
                 }
                 ASSERT_NE(label, nullptr);
                 GtkWidget* row = label;
                 // Climbs from the label because the slot row has no title to search for. Had the
                 // content not reached a row, the climb would end at null. An action row is a
                 // preferences row too, so the loop would stop at either and the check below tells
                 // them apart.
                 while (row != nullptr && !ADW_IS_PREFERENCES_ROW(row)) {
                   row = gtk_widget_get_parent(row);
                 }
                 ASSERT_NE(row, nullptr);
                 EXPECT_FALSE(ADW_IS_ACTION_ROW(row));
                 // Later props: texts, a description cleared, sensitivity, unknown keys.
                 send(*seen, patch::RowTitle{"Open quotes folder", seen->open_row});
                 send(*seen, patch::RowSubtitle{"Kept here", seen->open_row});
                 send(*seen, patch::GroupTitle{"Appearance", seen->first_group});
                 send(*seen, patch::GroupDescription{"", seen->first_group});
                 send(*seen, patch::CaptionText{"Applied on restart", seen->caption});
                 // Two rows are switched off and "Open folder" is left alone, to show that the key
                 // picks the row.
                 send(*seen, patch::RowSensitive{seen->plain_row, false});
                 send(*seen, patch::RowSensitive{seen->slot_row, false});
                 // Pages are addressed by id. The id stays "general" when the title becomes
                 // "Settings", so the lookup by name further down still works.
                 send(*seen, patch::PageTitle{"general", "Settings"});
                 send(*seen, patch::RowTitle{"Lost", 999999});
                 AdwActionRow* renamed = action_row(*seen, "Open quotes folder");
                 // The same widget as before the patches: the row is changed in place, not
                 // rebuilt.
                 ASSERT_EQ(renamed, open);
                 EXPECT_STREQ(adw_action_row_get_subtitle(open), "Kept here");
                 // Reads the widget's own flag, not the state inherited from its parents, so each
                 // row is judged by itself.
                 EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(action_row(*seen, "Plain"))));
                 EXPECT_FALSE(gtk_widget_get_sensitive(row));
                 EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(open)));
                 EXPECT_EQ(action_row(*seen, "Lost"), nullptr);
                 GtkWidget* group =
                     gtk_widget_get_ancestor(GTK_WIDGET(open), ADW_TYPE_PREFERENCES_GROUP);
                 ASSERT_NE(group, nullptr);
                 EXPECT_STREQ(adw_preferences_group_get_title(ADW_PREFERENCES_GROUP(group)),
                              "Appearance");
                 const char* description =
                     adw_preferences_group_get_description(ADW_PREFERENCES_GROUP(group));
                 // A cleared description may read back as null or as an empty string; both count
                 // as none.
                 EXPECT_TRUE(description == nullptr || *description == '\0');
                 GtkWidget* caption = descendant(group, [](GtkWidget* w) -> bool {
                   return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "caption");
                 });
                 ASSERT_NE(caption, nullptr);
                 EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(caption)), "Applied on restart");
                 AdwViewStack* s = panel_stack(*seen);
                 EXPECT_STREQ(adw_view_stack_page_get_title(adw_view_stack_get_page(
                                  s, adw_view_stack_get_child_by_name(s, "general"))),
                              "Settings");
                 // The user: a row activated, another page shown.
                 g_signal_emit_by_name(open, "activated");
                 // Set on the stack itself, not through a patch, so it counts as the user's
                 // choice. The stack goes from "general" to "data", a real change, which gives the
                 // one selection event the next step waits for.
                 adw_view_stack_set_visible_child_name(s, "data");
               }},
          Step{"user events delivered",
               [seen] { return seen->count(kRowEvent) == 1 && seen->count(kSelectEvent) == 1; },
               [seen] {
                 // A row event carries the row's key as decimal text, a selection event the page's
                 // id. The step's condition has already fixed one of each, so neither branch is
                 // passed over.
                 for (const auto& [name, text] : seen->events) {
                   if (name == kRowEvent) {
                     EXPECT_EQ(text, std::to_string(seen->open_row));
                   } else if (name == kSelectEvent) {
                     EXPECT_EQ(text, "data");
                   }
                 }
                 // The slot host reported its width once allocated.
                 EXPECT_TRUE(slot_width(seen->slot).has_value());
                 // Removed last, after the slot's width has been read. The slot and its label sit
                 // under the panel and are expected to go with it.
                 core::tree::remove_and_relayout(seen->panel);
               }},
          Step{"panel removed", [] { return live_panels() == 0; },
               [] { EXPECT_EQ(live_slot_widgets(), 0u); }},
      });
}

}  // namespace
}  // namespace lumo::settings::gtk
