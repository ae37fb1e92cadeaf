// The settings panel piece: the installed settings as one "lumo-piece-settings.panel" node whose
// renderer draws libadwaita pages, groups and rows. Building it turns every visible row into a
// `ShellRow` (controls and custom content go into slot nodes under the panel), mounts the node and
// its slots, and wires what changes later: the selected page, reactive texts and row sensitivity
// reach the open panel as `PanelPatch` values, and the panel's events (a row activated, a page
// shown, a slot host resized) come back to the settings.
//
//   "lumo-piece-settings.panel" (ShellProps)
//     ├─ "lumo-piece-settings.slot" (a row's control, natural size)  → an action row's suffix
//     ├─ "lumo-piece-settings.slot" (custom content, fill)           → a slot row's host
//     └─ "lumo-piece-settings.slot" (a page footer, fill)            → the footer group's host

#include <adwaita.h>

#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "icons.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_access.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/decorators.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/settings/gtk/native.hpp"
#include "lumo/settings/views.hpp"
#include "native_internal.hpp"
#include "panel.hpp"

namespace lumo::settings::gtk {
namespace {

using core::NodeId;
using pieces::PiecePtr;
using reactive::Effect;

// What a reactive text of the panel changes when it changes.
enum class TextTarget : std::uint8_t {
  // The only target addressed by a page id; the others go by the numeric key of a group or a row.
  PageTitle,
  GroupTitle,
  GroupDescription,
  RowTitle,
  RowSubtitle,
  CaptionText
};

// One reactive text and the place in the panel it feeds. `page` counts for PageTitle and `key` for
// the other targets, so a page binding carries key 0. PanelPiece::build starts one effect for
// each.
struct TextBinding {
  TextValue text;
  TextTarget target = TextTarget::RowTitle;
  std::string page;       // PageTitle
  std::uint64_t key = 0;  // the group or row key
};

// A slot node still to be built. A slot needs the panel node as its parent, and that node is
// mounted with finished props, so slots wait here until the props are done.
struct SlotRequest {
  std::optional<std::string> element_id;
  SlotRecordPtr record;
  PiecePtr content;
  // Set for hidden slots only; it repeats the callback that the row has in `activations`.
  std::optional<SharedFn<void()>> on_activate;
};

// What the panel piece gathers while it turns the description into `ShellProps`.
struct PanelBuild {
  std::vector<SlotRequest> slots;
  std::vector<TextBinding> texts;
  // At most one condition per row key: two effects on one row would overwrite each other's
  // sensitivity.
  std::vector<std::pair<std::uint64_t, SharedFn<bool()>>> sensitivity;
  // Row key to callback, looked up when the panel reports an activated row. A row without an entry
  // does nothing.
  std::map<std::uint64_t, SharedFn<void()>> activations;
};

// Takes an id for a slot and queues its request. The returned id goes into the row or page entry,
// the same id goes into the slot's own props, and that pair is what joins host and slot. The
// record's node is filled in later by build_slot.
std::uint64_t register_slot(PanelBuild& build, std::uint8_t mode, PiecePtr content,
                            std::optional<SharedFn<void()>> on_activate,
                            std::optional<std::string> element_id) {
  auto record = std::make_shared<SlotRecord>();
  record->slot = next_settings_key();
  record->mode = mode;
  build.slots.push_back(
      SlotRequest{std::move(element_id), record, std::move(content), std::move(on_activate)});
  return record->slot;
}

void register_text_binding(PanelBuild& build, const TextValue& text, TextTarget target,
                           std::uint64_t key, std::string page = {}) {
  // A fixed text needs no effect: its value is already in the props and no change will follow.
  if (!text.is_shared()) return;
  build.texts.push_back(TextBinding{text, target, std::move(page), key});
}

// An unsigned decimal number with an optional leading "+"; none for anything else.
std::optional<std::uint64_t> parse_key(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // One plus sign at most is accepted: "+7" gives 7, while "++7", "-7" and a lone "+" give none.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12a" would pass as 12 without
  // the check of `end`. A number beyond 64 bits fails through `ec`.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The icon name for a page, from a numeric symbol code or a name. A plain name gives way to its
// "-symbolic" form when the theme has one, so "foo" becomes "foo-symbolic"; without a display
// there is no theme to ask and the name is used as given.
std::optional<std::string> page_icon(const Page& page) {
  if (!page.icon()) return std::nullopt;
  if (const auto* code = std::get_if<std::uint32_t>(&*page.icon())) {
    // The cast below keeps eight bits, so without this check 0x141 would silently show the icon of
    // 0x41.
    if (*code > 0xFF) return std::nullopt;
    return lumo::gtk::symbol_icon_name(static_cast<std::uint8_t>(*code));
  }
  const std::string& name = std::get<std::string>(*page.icon());
  if (name.ends_with("-symbolic")) return name;
  if (GdkDisplay* display = gdk_display_get_default()) {
    const std::string symbolic = name + "-symbolic";
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), symbolic.c_str())) {
      return symbolic;
    }
  }
  return name;
}

// The page of further settings a navigation row opens, as the piece its subpage shows.
PieceFn subpage_content(const Navigation& nav) {
  // A piece wins over a page when both are set. With neither, the result is an empty function,
  // which the row's callback tests before it opens anything.
  if (nav.piece) return *nav.piece;
  if (nav.page) return PieceFn([page = nav.page] { return page_body(*page); });
  return {};
}

// A row as the panel shows it; its control, bindings and callback go into `build`.
ShellRow shell_row(const std::shared_ptr<Installed>& settings, const Row& row, PanelBuild& build) {
  ShellRow entry;
  // This key ties the row to its text bindings, its condition and its callback, and the panel
  // sends it back as decimal text when the row is activated.
  entry.key = next_settings_key();
  const std::uint64_t key = entry.key;
  const std::optional<BoolSource> enabled = row.enabled();
  // The value for the first showing. It has to be in the props, because the effect that follows
  // the condition sends nothing on its first run.
  entry.sensitive = evaluate(enabled, true);
  if (enabled && std::holds_alternative<SharedFn<bool()>>(*enabled)) {
    build.sensitivity.emplace_back(key, std::get<SharedFn<bool()>>(*enabled));
  }
  // Registered before the row's kind is looked at, so a busy action has to take its condition back
  // out further down, and a caption gets a second text binding.
  register_text_binding(build, row.title(), TextTarget::RowTitle, key);
  if (row.subtitle()) register_text_binding(build, *row.subtitle(), TextTarget::RowSubtitle, key);
  // Read untracked, so that building the panel does not itself depend on the text; later changes
  // arrive through the binding registered above.
  entry.title = row.title().get_untracked();
  entry.subtitle = row.subtitle() ? row.subtitle()->get_untracked() : std::string();

  // An action row whose suffix is the row's control.
  auto with_control = [&] {
    entry.kind = ShellRowKind::ActionWithSlot;
    entry.slot = register_slot(build, kSlotNatural, row_control(row), std::nullopt, std::nullopt);
  };
  // An activatable row; with an element id a hidden slot carries the id and the callback, so the
  // automation host finds the row and can activate it.
  auto activatable = [&](SharedFn<void()> callback) {
    entry.activatable = true;
    // A row with an id has its callback in two places: here for the panel's row event, and in the
    // hidden slot for events on that node.
    build.activations.insert_or_assign(key, callback);
    if (row.id()) {
      entry.kind = ShellRowKind::ActionWithSlot;
      entry.slot = register_slot(build, kSlotHidden, nullptr, callback, row.id());
    }
  };

  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Toggle>) {
          with_control();
          // The whole row can be activated, not just the control in its suffix.
          entry.activatable = true;
          reactive::Signal<bool> value = kind.value;
          build.activations.insert_or_assign(key, SharedFn<void()>([value, enabled] {
                                               // The condition is asked again when the row is
                                               // activated, so a row that has been switched off
                                               // since the build leaves the value alone.
                                               if (!evaluate(enabled, true)) return;
                                               value.set(!value.get_untracked());
                                             }));
        } else if constexpr (std::is_same_v<K, Choice> || std::is_same_v<K, Slider> ||
                             std::is_same_v<K, Stepper> || std::is_same_v<K, Entry> ||
                             std::is_same_v<K, Info>) {
          with_control();
        } else if constexpr (std::is_same_v<K, Action>) {
          // Every style other than Plain gets the error look.
          entry.error = kind.style != ActionStyle::Plain;
          Action action = kind;
          TextValue title = row.title();
          const std::optional<BoolSource> busy = kind.busy;
          SharedFn<void()> run([action, title, enabled, busy] {
            // A second activation while the action is busy ends here, as does one on a disabled
            // row. A missing condition counts as enabled, a missing busy source as not busy.
            if (!evaluate(enabled, true) || evaluate(busy, false)) return;
            GtkWidget* from = nullptr;
            // Looked up when the action runs and not captured, because the panel node is not
            // mounted yet while its rows are being described. Without a panel `from` stays null.
            if (std::optional<NodeId> panel = current_panel()) from = panel_widget(panel->bits());
            run_action(action, title, from);
          });
          if (busy) {
            // A busy indicator beside the title; the row is insensitive while the action runs.
            entry.activatable = true;
            // Set by hand and not through activatable(), since a row has one slot and here the
            // spinner takes it.
            build.activations.insert_or_assign(key, run);
            entry.kind = ShellRowKind::ActionWithSlot;
            pieces::BoolValue spinning{false, [busy] { return evaluate(busy, false); }};
            entry.slot = register_slot(build, kSlotNatural,
                                       pieces::boxed(pieces::ProgressBar::spinner(spinning)),
                                       std::nullopt, std::nullopt);
            // The plain condition registered above has to go. Left in place, it would make the row
            // sensitive as soon as `enabled` turned true, even in the middle of a run.
            std::erase_if(build.sensitivity, [key](const auto& b) { return b.first == key; });
            build.sensitivity.emplace_back(key, SharedFn<bool()>([enabled, busy] {
                                             return evaluate(enabled, true) &&
                                                    !evaluate(busy, false);
                                           }));
            // Brings the first value in line with the combined condition: enabled and busy
            // together give an insensitive row.
            entry.sensitive = evaluate(enabled, true) && !evaluate(busy, false);
          } else {
            activatable(run);
          }
        } else if constexpr (std::is_same_v<K, Link>) {
          entry.suffix_icon = "adw-external-link-symbolic";
          // Copied, because `kind` refers into the row and the callback lives on after this call.
          std::string url = kind.url;
          activatable(SharedFn<void()>([url] { open_link(url, nullptr); }));
        } else if constexpr (std::is_same_v<K, Navigation>) {
          entry.suffix_icon = "go-next-symbolic";
          PieceFn content = subpage_content(kind);
          TextValue title = row.title();
          // Held weakly, so an open panel's callback does not keep the settings alive; once they
          // are gone, activating the row does nothing.
          std::weak_ptr<Installed> weak = settings;
          activatable(SharedFn<void()>([weak, title, content] {
            auto live = weak.lock();
            if (!live || !content) return;
            // Where the panel cannot push it (no dialog), the subpage opens on its own.
            if (!render_subpage(live, title.get_untracked(), content)) {
              open_subpage(live, title.get_untracked(), content);
            }
          }));
        } else if constexpr (std::is_same_v<K, Caption>) {
          entry.kind = ShellRowKind::Caption;
          register_text_binding(build, row.title(), TextTarget::CaptionText, key);
        } else if constexpr (std::is_same_v<K, Custom>) {
          entry.kind = ShellRowKind::Slot;
          PiecePtr content = kind.content();
          // The id goes on the custom content itself, so the slot is registered without one. Empty
          // content cannot be wrapped and stays empty.
          if (content && row.id()) {
            content = std::move(*pieces::element_id_decorator(*row.id())).wrap(std::move(content));
          }
          entry.slot =
              register_slot(build, kSlotFill, std::move(content), std::nullopt, std::nullopt);
        }
      },
      row.kind());
  return entry;
}

// Walks the visible pages in order and fills `build` on the way, so a page's row slots are queued
// before its footer slot. Nothing is mounted here; only values and requests are gathered.
ShellProps build_props(const std::shared_ptr<Installed>& settings, PanelBuild& build) {
  ShellProps props;
  for (const Page* page : visible_pages(settings->pages)) {
    ShellPage entry;
    for (const Group& group : page->groups()) {
      std::vector<const Row*> rows = group.visible_rows();
      // A group whose rows are all hidden is dropped together with its title and description. The
      // page stays, even if no group is left.
      if (rows.empty()) continue;
      ShellGroup g;
      g.key = next_settings_key();
      if (group.title()) {
        register_text_binding(build, *group.title(), TextTarget::GroupTitle, g.key);
        g.title = group.title()->get_untracked();
      }
      if (group.description()) {
        register_text_binding(build, *group.description(), TextTarget::GroupDescription, g.key);
        g.description = group.description()->get_untracked();
      }
      for (const Row* row : rows) g.rows.push_back(shell_row(settings, *row, build));
      entry.groups.push_back(std::move(g));
    }
    if (page->footer()) {
      // The footer function runs now, but the piece it returns is built only when its slot is
      // mounted.
      entry.footer_slot =
          register_slot(build, kSlotFill, (*page->footer())(), std::nullopt, std::nullopt);
    }
    entry.icon = page_icon(*page);
    entry.id = page->id();
    register_text_binding(build, page->title(), TextTarget::PageTitle, 0, page->id());
    entry.title = page->title().get_untracked();
    props.pages.push_back(std::move(entry));
  }
  // panel_piece has already replaced a selection that names no visible page, so the panel starts
  // on one it can show.
  props.visible_page = settings->selected_page.get_untracked();
  return props;
}

// Packs a new text into the patch type of its target, addressed by page id or by key.
PanelPatch text_patch(const TextBinding& binding, std::string text) {
  switch (binding.target) {
    case TextTarget::PageTitle: return patch::PageTitle{binding.page, std::move(text)};
    case TextTarget::GroupTitle: return patch::GroupTitle{std::move(text), binding.key};
    case TextTarget::GroupDescription: return patch::GroupDescription{std::move(text), binding.key};
    case TextTarget::RowTitle: return patch::RowTitle{std::move(text), binding.key};
    case TextTarget::RowSubtitle: return patch::RowSubtitle{std::move(text), binding.key};
    case TextTarget::CaptionText: return patch::CaptionText{std::move(text), binding.key};
  }
  // Reached only by a value outside the enum; it gives every path a return value.
  return patch::CaptionText{std::move(text), binding.key};
}

void send(NodeId node, PanelPatch patch, bool remeasure) {
  // An effect can still run after the panel has left the tree, and then the patch has no receiver.
  if (!core::tree::contains(node)) return;
  core::tree::set_props_and_flush(node, core::Props(std::move(patch)), remeasure);
}

// An effect that follows `read` and sends `make(value)` to the panel on every run after its first
// (the props already carry the first value). A changed text may change the panel's height, so text
// patches (`remeasure`) have the panel measured again.
template <class T, class Read, class Make>
void follow(NodeId node, Read read, Make make, bool remeasure) {
  // Shared, so that copies of the closure keep one flag between them, and so that a lambda that is
  // not mutable can still change it.
  auto seen = std::make_shared<bool>(false);
  (void)Effect::create([node, read, make, seen, remeasure] {
    // The read must come before the early return: it is what makes the effect depend on its
    // source. Returning first would leave the effect without a dependency, and it would not run
    // again.
    T value = read();
    if (!std::exchange(*seen, true)) return;
    // Whatever is read while the patch is made and sent stays out of the effect's dependencies.
    reactive::untrack([&] { send(node, make(std::move(value)), remeasure); });
  });
}

// Refreshes the fill slots whose host reported a width: the slot of `text`, or every slot of the
// list when the text is no slot id.
void refill(const SlotList& slots, std::string_view text) {
  const std::optional<std::uint64_t> id = parse_key(text);
  bool changed = false;
  for (const SlotRecordPtr& record : *slots) {
    if (id && record->slot != *id) continue;
    // Updated even when the slot's node is not mounted; only the new measurement below needs the
    // node.
    record->width = slot_width(record->slot);
    if (!record->node.is_null() && core::tree::contains(record->node)) {
      core::tree::invalidate_measure(record->node);
      changed = true;
    }
  }
  // One layout pass serves all the slots changed in the loop, and none runs if nothing was
  // invalidated.
  if (changed) core::tree::relayout();
}

// Mounts the panel once; build consumes the piece. The order matters: the props are gathered
// first, then the panel node is mounted, then its slots under it, and the event handler and the
// effects come last because they need the node.
class PanelPiece final : public pieces::Piece {
 public:
  PanelPiece(std::shared_ptr<Installed> settings, std::optional<std::uint64_t> host)
      : settings_(std::move(settings)), host_(host) {}

  NodeId build(NodeId parent) && override {
    PanelBuild build;
    ShellProps props = build_props(settings_, build);
    props.host = host_;
    auto slots = std::make_shared<std::vector<SlotRecordPtr>>();
    for (const SlotRequest& request : build.slots) {
      // Only fill slots depend on the width of their host, so natural and hidden ones stay out of
      // the list that refill walks. The records are shared with the slot nodes, not copied.
      if (request.record->mode == kSlotFill) slots->push_back(request.record);
    }

    if (host_) note_host_widget(NodeId::from_bits(*host_));
    core::LayoutHints hints;
    hints.fill_width = true;
    hints.fill_height = true;
    const NodeId node = pieces::mount_child(parent, kPanelKind, core::Props(std::move(props)),
                                            panel_layout(), hints);
    for (SlotRequest& request : build.slots) {
      (void)build_slot(node, request.record, request.element_id, std::move(request.content),
                       request.on_activate);
    }
    set_current_panel(node, reactive::Runtime::current_owner(), slots);

    reactive::Signal<std::string> selected = settings_->selected_page;
    // Moved to shared storage that the event handler owns, since `build` is a local and ends with
    // this function.
    auto activations =
        std::make_shared<std::map<std::uint64_t, SharedFn<void()>>>(std::move(build.activations));
    core::on_event(node, [selected, activations, slots](const core::EventPayload& payload) {
      const auto* custom = payload.get_if<core::ev::Custom>();
      if (custom == nullptr) return;
      if (custom->name == kSelectEvent) {
        // A changed selection also runs the SelectPage effect below, so the panel is told of it in
        // the same way as for a change made in code.
        selected.set(custom->text);
      } else if (custom->name == kRowEvent) {
        // Text that is no number, or a key without a callback, is dropped without an error.
        if (std::optional<std::uint64_t> key = parse_key(custom->text)) {
          if (auto it = activations->find(*key); it != activations->end()) it->second();
        }
      } else if (custom->name == kFillEvent) {
        refill(slots, custom->text);
      }
    });

    follow<std::string>(
        node, [selected] { return selected.get(); },
        [](std::string name) -> PanelPatch { return patch::SelectPage{std::move(name)}; }, false);
    for (const TextBinding& binding : build.texts) {
      // A copy for the closure, because the binding belongs to the local `build`.
      TextValue text = binding.text;
      follow<std::string>(
          node, [text] { return text.get(); },
          [binding](std::string value) { return text_patch(binding, std::move(value)); }, true);
    }
    for (const auto& [key, condition] : build.sensitivity) {
      follow<bool>(
          node, [condition] { return condition(); },
          [key](bool on) -> PanelPatch { return patch::RowSensitive{key, on}; }, false);
    }
    return node;
  }

 private:
  std::shared_ptr<Installed> settings_;
  std::optional<std::uint64_t> host_;
};

// Shows the settings in the preferences window, whose content is the panel.
class PanelPresenter final : public Presenter {
 public:
  // Opening the window decides the result. Focusing it is an extra step: if the window is not
  // found by its name, the call still counts as a success.
  bool present(const std::shared_ptr<Installed>&, std::string_view) override {
    if (!core::windows::open_preferences()) return false;
    if (auto window = core::windows::find_window("lumo.preferences")) {
      core::windows::focus_window(*window);
    }
    return true;
  }
  bool present_about(const std::shared_ptr<Installed>& settings) override {
    // Settings with a custom about page are turned down here, so the native about dialog does not
    // take its place.
    if (settings->about && settings->about->custom_page_) return false;
    return gtk::present_about(*settings) != nullptr;
  }
  // Takes no subpages; the panel's navigation rows go through render_subpage and open_subpage.
  bool push_subpage(const std::shared_ptr<Installed>&, const Page&) override { return false; }
  void apply_appearance(prefs::Appearance appearance) override { apply_color_scheme(appearance); }
};

}  // namespace

// Mounts one slot under `parent` and fills it. The node's layout and `record` stay linked, which
// is how a later width reaches the slot.
NodeId build_slot(NodeId parent, const SlotRecordPtr& record,
                  const std::optional<std::string>& element_id, PiecePtr content,
                  const std::optional<SharedFn<void()>>& on_activate) {
  const NodeId node = pieces::mount_child(
      parent, kSlotKind, core::Props(SlotProps{record->slot, record->mode}), slot_layout(record));
  // refill finds the node through this field and skips the record while it is null.
  record->node = node;
  if (element_id) {
    core::tree::set_element_id(node, *element_id);
    core::run_pending_flush();
  }
  // A hidden slot comes without content and stays a node with no child.
  if (content) (void)pieces::build_boxed(std::move(content), node);
  // A click, an activation and a tap all count as activating the row this slot stands for.
  if (on_activate) {
    core::on_event(node, [callback = *on_activate](const core::EventPayload& payload) {
      if (payload.get_if<core::ev::Clicked>() != nullptr ||
          payload.get_if<core::ev::Activated>() != nullptr ||
          payload.get_if<core::ev::TappedAt>() != nullptr) {
        callback();
      }
    });
  }
  return node;
}

// The panel for `settings`, or none when there are no settings or no page is visible. It can
// change the selected page as a side effect.
std::optional<PiecePtr> panel_piece(const std::shared_ptr<Installed>& settings,
                                    std::optional<core::NodeId> host) {
  if (!settings) return std::nullopt;
  std::vector<const Page*> pages = visible_pages(settings->pages);
  if (pages.empty()) return std::nullopt;
  // Done before the piece exists, because its props copy the selection. If the selection names a
  // hidden page and the visible ones are "a" and "b", it becomes "a".
  if (!settings->visible_page(settings->selected_page.get_untracked())) {
    settings->selected_page.set(pages.front()->id());
  }
  std::optional<std::uint64_t> bits;
  if (host) bits = host->bits();
  return std::make_unique<PanelPiece>(settings, bits);
}

// Makes the libadwaita panel the way settings are shown. adw_init comes first, since the library
// has to be initialised before its widgets are used. Panels made through this function have no
// host node.
void install_native_panel() {
  adw_init();
  set_presenter(std::make_shared<PanelPresenter>());
  set_native_panel([](const std::shared_ptr<Installed>& settings) {
    return panel_piece(settings, std::nullopt);
  });
}

}  // namespace lumo::settings::gtk
