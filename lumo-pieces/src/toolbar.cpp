// Toolbar items, their resolution into toolbar entries, and their effects.

#include "lumo/pieces/toolbar.hpp"

#include <algorithm>
#include <utility>

#include "lumo/core/bindings.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {
namespace {

namespace tb = core::toolbar;

// The declaration the entries live in; filled once the entries are declared.
using DeclarationCell = std::shared_ptr<std::uint64_t>;

// A label and a tooltip as shown.
struct ItemTexts {
  std::string label;
  // Empty optional for an item without a tooltip, as opposed to one whose tooltip text is empty.
  std::optional<std::string> tooltip;
  friend bool operator==(const ItemTexts&, const ItemTexts&) = default;
};

// Read untracked, so that an effect resolving items does not subscribe to each text. A missing
// text reads as an empty string.
std::string read_text(const std::optional<TextValue>& text) {
  return text ? text->get_untracked() : std::string();
}

std::optional<std::string> read_optional(const std::optional<TextValue>& text) {
  if (!text) return std::nullopt;
  return text->get_untracked();
}

void update(const DeclarationCell& declaration, core::ToolbarItemUpdate u) {
  // The cell holds 0 until the entries are declared. An update sent before then is dropped, as
  // there is no declaration to address.
  if (*declaration != 0) tb::update_item(*declaration, u);
}

// A value handler that runs only while the owner current now lives, and is forgotten when that
// owner is disposed.
std::uint64_t register_value_handler(std::function<void(const core::ToolbarValue&)> handler) {
  // Captured at registration, since the handler is called later, when another owner or none may be
  // current.
  const reactive::OwnerKey owner = reactive::Runtime::current_owner();
  const std::uint64_t id =
      tb::register_action(std::make_shared<const std::function<void(const core::ToolbarValue&)>>(
          [owner, handler = std::move(handler)](const core::ToolbarValue& value) {
            if (!reactive::Owner::is_alive(owner)) return;
            // Running under the captured owner ties whatever the handler creates to that owner's
            // lifetime.
            reactive::with_owner(owner, [&] { handler(value); });
          }));
  reactive::on_cleanup([id] { tb::unregister_action(id); });
  return id;
}

// The action is called without a check, so callers pass only a non-empty one.
core::menu::CommandId register_press(const SharedFn<void()>& action) {
  return core::menu::register_scoped_command([action] { action(); });
}

// Builds an entry from the item's present values, and binds the reactive ones so that later
// changes go out through `update`. Commands, handlers and bindings belong to the owner current
// during the call, so whoever disposes that owner drops them together.
core::ToolbarEntry resolve(const ToolbarItem& item, const DeclarationCell& declaration) {
  core::ToolbarEntry entry;
  entry.id = item.item_id;
  entry.label = read_text(item.label);
  entry.tooltip = read_optional(item.tooltip);
  entry.icon = item.icon;
  entry.placement = item.placement;
  // Copied, because the handlers and bindings below outlive the reference to the item.
  const std::string id = item.item_id;
  const SharedFn<void()> action = item.action;

  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, ToolbarItemKind::Button>) {
          entry.control = core::ToolbarButton{};
          if (action) entry.command = register_press(action);
        } else if constexpr (std::is_same_v<K, ToolbarItemKind::Menu>) {
          entry.control = core::ToolbarMenu{context_menu_model(kind.entries, scoped_registrar())};
          if (action) entry.command = register_press(action);
        } else if constexpr (std::is_same_v<K, ToolbarItemKind::ToggleComputed>) {
          const SharedFn<bool()> state = kind.state;
          // The untracked first value fills the entry and also seeds the binding below, so that
          // both start from the same state.
          const bool initial = reactive::untrack([&] { return state(); });
          entry.control = core::ToolbarToggle{initial};
          entry.command = register_value_handler(
              [state, action, declaration, id](const core::ToolbarValue& value) {
                const auto* flag = std::get_if<core::ToolbarValue::Flag>(&value.value);
                if (flag == nullptr) return;
                // The state is computed, so only the action can change it. It runs when the
                // requested value differs: with the state off, a request for on calls it, while a
                // request for off does nothing but send the state again.
                if (flag->on != state() && action) action();
                // A toggle whose action did not change the state springs back.
                update(declaration, {.id = id, .kind = 2, .number = state() ? 1u : 0u});
              });
          core::bind_prop(NodeId{}, initial, state, [declaration, id](NodeId, const bool& on) {
            update(declaration, {.id = id, .kind = 2, .number = on ? 1u : 0u});
          });
        } else if constexpr (std::is_same_v<K, ToolbarItemKind::ToggleSignal>) {
          const SignalHandle<bool> state = kind.state;
          const bool initial = state->get_untracked();
          entry.control = core::ToolbarToggle{initial};
          entry.command = register_value_handler([state, action](const core::ToolbarValue& value) {
            const auto* flag = std::get_if<core::ToolbarValue::Flag>(&value.value);
            if (flag == nullptr) return;
            // Set before the action runs, so that the action already sees the new value.
            state->set(flag->on);
            if (action) action();
          });
          core::bind_prop(
              NodeId{}, initial, [state] { return state->get(); },
              [declaration, id](NodeId, const bool& on) {
                update(declaration, {.id = id, .kind = 2, .number = on ? 1u : 0u});
              });
        } else if constexpr (std::is_same_v<K, ToolbarItemKind::Segmented>) {
          core::ToolbarChoice choice;
          for (const SegmentOption& option : kind.options) {
            choice.options.push_back(option.label.get_untracked());
          }
          const SignalHandle<std::uint64_t> selected = kind.selected;
          // Last valid index. The empty case is handled apart because size() - 1 would wrap round
          // to a huge number.
          const std::uint64_t last =
              choice.options.empty() ? 0 : std::uint64_t{choice.options.size() - 1};
          // A selection past the end falls back to the last option: with three options, 7 becomes
          // 2.
          choice.selected = std::min(selected->get_untracked(), last);
          // Taken before `choice` is moved into the entry.
          const std::uint64_t seed = choice.selected;
          entry.control = std::move(choice);
          entry.command =
              register_value_handler([selected, action](const core::ToolbarValue& value) {
                const auto* chosen = std::get_if<core::ToolbarValue::Choice>(&value.value);
                // Values of another form are ignored rather than treated as a selection.
                if (chosen == nullptr) return;
                selected->set(chosen->value);
                if (action) action();
              });
          core::bind_prop(
              NodeId{}, seed, [selected] { return selected->get(); },
              [declaration, id](NodeId, const std::uint64_t& at) {
                update(declaration, {.id = id, .kind = 3, .number = at});
              });
        } else if constexpr (std::is_same_v<K, ToolbarItemKind::Caption>) {
          entry.control = core::ToolbarCaption{};
        } else {
          entry.control = core::ToolbarSeparator{};
        }
      },
      item.kind.value);

  entry.enabled =
      item.enabled.read_untracked() ? core::ToolbarEnabled::Yes : core::ToolbarEnabled::No;
  // A constant needs no binding; what was read above stays valid for the life of the entry.
  if (item.enabled.is_reactive()) {
    core::bind(NodeId{}, item.enabled.reactive, [declaration, id](NodeId, const bool& on) {
      update(declaration, {.id = id, .kind = 4, .number = on ? 1u : 0u});
    });
  }
  return entry;
}

std::vector<core::ToolbarEntry> resolve_all(const std::vector<ToolbarItem>& items,
                                            const DeclarationCell& declaration) {
  std::vector<core::ToolbarEntry> entries;
  entries.reserve(items.size());
  for (const ToolbarItem& item : items) entries.push_back(resolve(item, declaration));
  return entries;
}

// Re-collects the bars whenever what the scope's predicate reads changes: the collection reads it
// untracked, so without this the entries would keep the visibility they had at the last collection.
void watch_visibility(const tb::Visibility& visible) {
  (void)reactive::Effect::create(
      [visible, first = true]() mutable {
        (void)(*visible)();
        // The first run only subscribes to what the predicate reads. Later runs mean one of those
        // values changed, and only they ask for a rebuild.
        if (!std::exchange(first, false)) tb::request_rebuild();
      },
      1);
}

// Declares the items once and keeps them. Later changes are sent per item through `update`, in
// contrast to `build_computed`, which replaces the whole list.
void build_fixed(std::optional<NodeId> anchor, std::vector<ToolbarItem> items,
                 const tb::Visibility& visible) {
  // Handlers made by `resolve_all` share this cell. It stays 0 until registration returns the id,
  // and from then on their updates get through.
  auto declaration = std::make_shared<std::uint64_t>(0);
  std::vector<core::ToolbarEntry> entries = resolve_all(items, declaration);
  const bool computed_texts = std::ranges::any_of(items, [](const ToolbarItem& item) {
    return (item.label && item.label->is_shared()) || (item.tooltip && item.tooltip->is_shared());
  });
  std::vector<ItemTexts> shown;
  // Copied before the entries are moved into the registration; the copies seed the binding at the
  // end.
  if (computed_texts) {
    for (const core::ToolbarEntry& e : entries) shown.push_back({e.label, e.tooltip});
  }
  *declaration = tb::register_items(anchor, std::move(entries), visible);
  // The cleanup reads the id through the cell and withdraws the declaration when the current owner
  // is disposed.
  reactive::on_cleanup([declaration] { tb::retract(*declaration); });
  if (!computed_texts) return;
  std::vector<std::pair<std::string, std::pair<std::optional<TextValue>, std::optional<TextValue>>>>
      sources;
  // The items have been resolved, so their texts can be moved out. The order is kept, which lets
  // `sources` and the text lists share an index.
  for (ToolbarItem& item : items) {
    sources.push_back({item.item_id, {std::move(item.label), std::move(item.tooltip)}});
  }
  core::bind_prop(
      NodeId{}, std::move(shown),
      [sources] {
        // These reads are tracked, unlike those in `resolve`, so a change in one text gathers the
        // texts of all items again.
        std::vector<ItemTexts> now;
        now.reserve(sources.size());
        for (const auto& [id, texts] : sources) {
          now.push_back({texts.first ? texts.first->get() : std::string(),
                         texts.second ? std::optional(texts.second->get()) : std::nullopt});
        }
        return now;
      },
      [sources, declaration](NodeId, const std::vector<ItemTexts>& now) {
        // Index i names the same item in both lists, since each was filled in item order.
        for (std::size_t i = 0; i < now.size(); ++i) {
          update(
              declaration,
              {.id = sources[i].first, .kind = 6, .text = now[i].label, .tooltip = now[i].tooltip});
        }
      });
}

// Resolves the list anew in an effect and swaps it in whole. The effect reads the locale signal
// itself because `resolve` reads texts untracked and would not notice a change of language.
void build_computed(std::optional<NodeId> anchor, SharedFn<std::vector<ToolbarItem>()> items,
                    const tb::Visibility& visible) {
  // Registered with no entries first, so that the id already exists when the effect first runs and
  // its bindings send updates.
  auto declaration = std::make_shared<std::uint64_t>(tb::register_items(anchor, {}, visible));
  reactive::on_cleanup([declaration] { tb::retract(*declaration); });
  const reactive::OwnerKey toolbar_owner = reactive::Owner::create();
  // Owner of the items last resolved, kept between runs so that the next run can dispose it.
  auto items_owner = std::make_shared<core::BorrowCell<std::optional<reactive::OwnerKey>>>();
  reactive::with_owner(toolbar_owner, [&] {
    (void)reactive::Effect::create(
        [items, declaration, toolbar_owner, items_owner] {
          (void)l10n::current_locale_signal().get();
          // Each run gets its own owner, so the commands and bindings of one list can be dropped
          // without touching the toolbar itself.
          const reactive::OwnerKey owner = reactive::Owner::new_child_of(toolbar_owner);
          std::vector<core::ToolbarEntry> entries =
              reactive::with_owner(owner, [&] { return resolve_all(items(), declaration); });
          // The old items are disposed only after the new ones have resolved. On the first run
          // there is no previous owner.
          if (auto previous = std::exchange(*items_owner->borrow_mut(), owner)) {
            reactive::Owner::dispose(*previous);
          }
          tb::replace_items(*declaration, std::move(entries));
        },
        1);
  });
}

}  // namespace

ToolbarItem ToolbarItem::with_kind(std::string id, ToolbarItemKind kind) {
  ToolbarItem item;
  item.item_id = std::move(id);
  item.kind = std::move(kind);
  return item;
}

ToolbarItem ToolbarItem::new_button(std::string id, TextValue label) {
  ToolbarItem item = with_kind(std::move(id), ToolbarItemKind{ToolbarItemKind::Button{}});
  item.label = std::move(label);
  return item;
}

ToolbarItem ToolbarItem::sidebar_toggle(NodeId nav) {
  // Resolved whenever it is shown, so that the name follows a change of language.
  ToolbarItem item =
      new_button("lumo::sidebar_toggle",
                 SharedFn<std::string()>([] { return l10n::tr("lumo_toggle_sidebar"); }));
  item.icon = MenuIcon{std::uint32_t{20}};
  item.placement = core::ToolbarPlacement::Start;
  item.action = [nav] { (void)core::tree::toggle_pane(nav); };
  return item;
}

ToolbarItem ToolbarItem::from_action(const Action& action) {
  // The label is read once here, untracked. The enabled and checked states below are passed as
  // callables and stay live.
  ToolbarItem item = new_button(action.id, reactive::untrack([&] { return action.read_label(); }));
  item.enabled = BoolValue{false, [action] { return action.read_enabled(); }};
  item.action = [action] {
    // The item can outlive the action's owner, and an action may have no handler; in either case a
    // press does nothing.
    if (action.alive() && action.handler) action.handler();
  };
  if (action.checked) {
    // Replaces the button kind, so presses go through the value handler in `resolve`, which calls
    // the action only if the requested state differs from the current one.
    item.kind.value = ToolbarItemKind::ToggleComputed{[action] { return action.read_checked(); }};
  }
  item.icon = action.icon;
  return item;
}

// A null condition stands for no restriction, so the result is null only when both sides are. With
// two conditions, the scope is asked first and the other is evaluated only if it holds.
tb::Visibility and_toolbar_scope_condition(tb::Visibility condition) {
  tb::Visibility scope = tb::current_scope();
  if (!scope) return condition;
  if (!condition) return scope;
  return std::make_shared<const std::function<bool()>>(
      [scope = std::move(scope), condition = std::move(condition)] {
        return (*scope)() && (*condition)();
      });
}

void Toolbar::build(std::optional<NodeId> anchor, ToolbarSource source) {
  // Read now: a toolbar from a callable is rebuilt later, outside the scope it was built in.
  const tb::Visibility visible = and_toolbar_scope_condition(nullptr);
  if (auto* fixed = std::get_if<std::vector<ToolbarItem>>(&source)) {
    build_fixed(anchor, std::move(*fixed), visible);
  } else {
    build_computed(anchor, std::get<SharedFn<std::vector<ToolbarItem>()>>(std::move(source)),
                   visible);
  }
  // Without a condition there is nothing to watch, and `watch_visibility` dereferences its
  // argument.
  if (visible) watch_visibility(visible);
}

}  // namespace lumo::pieces
