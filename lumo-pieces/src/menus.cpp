// Menu entries, their resolution into snapshots, the application menu and the menu presenter.

#include "lumo/pieces/menus.hpp"

#include <memory>
#include <utility>

#include "lumo/core/app/appearance.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/edit_commands.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/sections.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {
namespace menu = core::menu;

namespace {

// Turns menu entries into MenuItem snapshots whose handlers have become command ids, and draws a
// popup for context menus. An entry goes through resolve with a registrar; the resulting items go
// to the application menu's apply callback, or to the tree and the presenter. The presenter stores
// them in a shared cell, then sets its signals, and the conditionals it has built draw the rows
// from that cell. A tapped row clears the presented value and dispatches its command id. Actions
// remember the owner they were made under and read as empty, disabled and unchecked once it is
// gone.
constexpr std::string_view kEnSpace = "\u2002";
constexpr double kRowWidth = 220.0;

// Consulted only for an entry that has neither a handler nor a shortcut of its own. Redo shares
// the key of Undo and differs by shift alone.
std::optional<Shortcut> default_shortcut(StandardAction kind) {
  auto primary = [](std::string key, bool shift = false) {
    return Shortcut{.key = std::move(key), .primary = true, .shift = shift};
  };
  switch (kind) {
    case StandardAction::Cut: return primary("x");
    case StandardAction::Copy: return primary("c");
    case StandardAction::Paste: return primary("v");
    case StandardAction::SelectAll: return primary("a");
    case StandardAction::Undo: return primary("z");
    case StandardAction::Redo: return primary("z", true);
    case StandardAction::Preferences: return primary(",");
    case StandardAction::NewWindow: return primary("n");
    default: return std::nullopt;
  }
}

// The answer 0 stands for no command; resolve and add_rows both test for it. None and other kinds
// not listed here end up there.
menu::CommandId standard_command(StandardAction kind) {
  switch (kind) {
    case StandardAction::Cut: return core::edit_command(core::EditKind::Cut);
    case StandardAction::Copy: return core::edit_command(core::EditKind::Copy);
    case StandardAction::Paste: return core::edit_command(core::EditKind::Paste);
    case StandardAction::SelectAll: return core::edit_command(core::EditKind::SelectAll);
    case StandardAction::Undo: return core::undo_command(core::UndoKind::Undo);
    case StandardAction::Redo: return core::undo_command(core::UndoKind::Redo);
    case StandardAction::About: return menu::framework_command(menu::FrameworkCommand::About);
    case StandardAction::Preferences:
      return menu::framework_command(menu::FrameworkCommand::Preferences);
    case StandardAction::NewWindow:
      return menu::framework_command(menu::FrameworkCommand::NewWindow);
    case StandardAction::CheckForUpdates:
      return menu::framework_command(menu::FrameworkCommand::CheckForUpdates);
    default: return 0;
  }
}

// Declared ahead because resolve_all and resolve call each other, once for each level of submenu.
MenuItem resolve(const MenuEntry& entry, const CommandRegistrar& registrar);

std::vector<MenuItem> resolve_all(const std::vector<MenuEntry>& entries,
                                  const CommandRegistrar& registrar) {
  std::vector<MenuItem> out;
  out.reserve(entries.size());
  for (const MenuEntry& entry : entries) out.push_back(resolve(entry, registrar));
  return out;
}

MenuItem resolve(const MenuEntry& entry, const CommandRegistrar& registrar) {
  MenuItem item;
  // The order of these tests decides what an entry is: a separator ignores everything else, and an
  // entry with children becomes a submenu even if the list is empty. A submenu's handler,
  // shortcut, enabled and checked values are not looked at.
  if (entry.is_separator) {
    item.kind = MenuItem::Kind::Separator;
    return item;
  }
  if (entry.children) {
    item.kind = MenuItem::Kind::Submenu;
    item.label = entry.label.get();
    item.children = resolve_all(*entry.children, registrar);
    item.standard_menu = entry.standard_menu;
    return item;
  }
  const StandardAction kind = entry.standard_action;
  item.shortcut = entry.shortcut;
  // A handler wins over the standard action, which then still supplies the role and a missing
  // label but no default shortcut. An entry with handler and Copy, for instance, runs the handler
  // and shows no shortcut unless it sets one.
  if (entry.handler) {
    item.command = registrar(entry.handler);
  } else {
    item.command = standard_command(kind);
    if (!item.shortcut) item.shortcut = default_shortcut(kind);
  }
  item.enabled = entry.enabled.read();
  // Only these two kinds are switched off in the snapshot itself when they have no command.
  // Another item with command 0 keeps its own enabled value, though add_rows still draws it dimmed
  // and without a tap handler.
  if ((kind == StandardAction::NewWindow || kind == StandardAction::CheckForUpdates) &&
      item.command == 0) {
    item.enabled = false;
  }
  item.label = entry.label.get();
  // The entry's own label takes precedence; the translated name of the standard action fills in
  // only when that label is empty.
  if (item.label.empty() && kind != StandardAction::None) {
    const std::string_view id = menu::action_message_id(kind);
    if (!id.empty()) item.label = l10n::tr(id);
  }
  // Three states in one byte: 0 is unchecked, 1 is checked and 2 means the entry cannot be
  // checked. menu_row_text depends on the difference between 0 and 2 to decide on indentation.
  item.check = entry.checked ? static_cast<std::uint8_t>(entry.checked->read() ? 1 : 0) : 2;
  item.element_id = entry.element_id;
  item.icon = entry.icon;
  item.role = kind;
  return item;
}

// Holds the owner of the current application menu binding so that the next set_app_menu can
// dispose it; empty until the first call. There is one slot for each thread.
struct AppMenuSlot {
  std::optional<reactive::OwnerKey> owner;
};
AppMenuSlot& app_menu_slot() {
  thread_local AppMenuSlot slot;
  return slot;
}

// The presenter's shared state: the items shown and where.
struct PopupState {
  std::vector<MenuItem> items;
  // The anchor point of the request, which is separate from the x and y handed to the provider.
  double x = 0;
  double y = 0;
};
using PopupCell = core::BorrowCell<PopupState>;
using Presented = reactive::Signal<std::optional<std::string>>;

// Flattens the item tree into one list of rows: a submenu becomes a dimmed heading followed
// directly by its children. The counter is passed by reference through the recursion so that
// generated ids do not repeat within a popup: item A, a submenu with B and C, then D take 0, 1, 2
// and 3.
void add_rows(const std::vector<MenuItem>& items, double indent, std::uint64_t& number,
              Presented presented, std::vector<PiecePtr>& rows) {
  // Each level passes its own side on as the next indent, so top-level rows get 12, rows in a
  // submenu 24 and those one deeper 36.
  const double side = indent + 12.0;
  auto row_label = [](std::string text) {
    return Label{.text = std::move(text), .wrap = true}.style(TextStyleCode::Body);
  };
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        rows.push_back(boxed(piece(Divider{core::Orientation::Horizontal}).padding(4, 0, 4, 0)));
        break;
      case MenuItem::Kind::Submenu:
        rows.push_back(boxed(piece(row_label(item.label))
                                 .padding(5, side, 5, side)
                                 .frame(Frame::of_width(kRowWidth))
                                 .opacity(0.55)));
        add_rows(item.children, side, number, presented, rows);
        break;
      case MenuItem::Kind::Item: {
        // The number is used up even when the item brings its own id or is disabled, so neither
        // changes the generated ids of the rows after it. Separators and submenu headings take
        // none.
        const std::uint64_t n = number++;
        std::string id = item.element_id ? *item.element_id
                                         : core::make_element_key(menu_item_declaration(), n).text;
        auto row = piece(row_label(menu_row_text(item.label, item.check)))
                       .padding(5, side, 5, side)
                       .frame(Frame::of_width(kRowWidth));
        // Both conditions are needed, since an item can be enabled and still have command 0, which
        // leaves nothing to dispatch.
        if (item.enabled && item.command != 0) {
          rows.push_back(
              boxed(std::move(row)
                        .background(Color{0, 0, 0, 0})
                        .on_event([presented, command = item.command](const core::EventPayload& p) {
                          if (p.get_if<core::ev::TappedAt>() == nullptr) return;
                          // The popup is cleared before the command runs, so a command that
                          // presents this menu again is not undone by this row. The command id is
                          // captured by value, so the row does not depend on the stored items.
                          presented.set(std::nullopt);
                          menu::dispatch_command(command);
                        })
                        .element_id(std::move(id))));
        } else {
          rows.push_back(boxed(std::move(row).opacity(0.45).element_id(std::move(id))));
        }
        break;
      }
    }
  }
}

// Numbering restarts at 0 for each popup built, so the same list gives the same generated ids at
// every opening.
PiecePtr menu_popup(const PopupState& state, Presented presented) {
  std::vector<PiecePtr> rows;
  std::uint64_t number = 0;
  add_rows(state.items, 0.0, number, presented, rows);
  auto panel = piece(Column<std::vector<PiecePtr>>{std::move(rows), 0.0, StackAlignment::Center})
                   .padding(5, 0, 5, 0)
                   .background(SharedFn<Color()>([] {
                     return core::appearance::is_dark() ? Color{0.22, 0.22, 0.24, 1}
                                                        : Color{0.97, 0.97, 0.97, 1};
                   }))
                   .corner_radius(8);
  // A tap on the backdrop closes the menu without dispatching anything.
  auto backdrop = piece(Spacer{})
                      .background(Color{0, 0, 0, 0})
                      .on_event([presented](const core::EventPayload& p) {
                        if (p.get_if<core::ev::TappedAt>() != nullptr) presented.set(std::nullopt);
                      });
  return boxed(
      AnchoredOverlay{boxed(std::move(backdrop)), boxed(std::move(panel)), state.x, state.y});
}

}  // namespace

const core::KeyedIdDeclaration& menu_item_declaration() {
  static const core::KeyedIdDeclaration declaration{"lumo_menu_item"};
  return declaration;
}

// ---- actions

Action Action::make(std::string id, TextValue label, SharedFn<void()> handler) {
  Action a;
  a.id = std::move(id);
  a.label = std::move(label);
  a.handler = std::move(handler);
  // The owner current at this moment governs the action's life, so make must be called under the
  // scope the action belongs to.
  a.owner = reactive::Runtime::current_owner();
  return a;
}

bool Action::alive() const {
  return reactive::Owner::is_alive(owner);
}

// The alive test comes first, here and in the two readers below, so the label and flags are not
// read once the owner has been disposed.
std::string Action::read_label() const {
  return alive() ? label.get() : std::string();
}

bool Action::read_enabled() const {
  return alive() && enabled.read();
}

bool Action::read_checked() const {
  return alive() && checked && checked->read();
}

// Runs untracked, so a computation that activates an action does not come to depend on its enabled
// state. The result says whether the action was allowed to run: it is true for a live, enabled
// action even without a handler.
bool Action::activate() const {
  return reactive::untrack([&] {
    if (!alive() || !enabled.read()) return false;
    if (handler) handler();
    return true;
  });
}

// The closures hold copies of the action, so the entry does not depend on the caller's object, and
// label and flags are read when the entry is resolved rather than now.
MenuEntry MenuEntry::from_action(const Action& action) {
  MenuEntry e;
  e.label = TextValue(SharedFn<std::string()>([action] { return action.read_label(); }));
  e.element_id = action.id;
  e.enabled = BoolValue{false, [action] { return action.read_enabled(); }};
  // Liveness is tested again at the time of the call, because the owner may be disposed after the
  // menu was resolved. As this handler is set even when the action has none, resolve takes its
  // registrar branch.
  e.handler = [action] {
    if (action.alive() && action.handler) action.handler();
  };
  // Left unset for an action without a checked value, so that resolve reports 2 and the row is not
  // indented as unchecked.
  if (action.checked) e.checked = BoolValue{false, [action] { return action.read_checked(); }};
  e.shortcut = action.shortcut;
  e.icon = action.icon;
  return e;
}

// ---- resolution

CommandRegistrar plain_registrar() {
  return [](SharedFn<void()> handler) { return menu::register_command([handler] { handler(); }); };
}

// Used by both context menu decorators, while the application menu registers through
// plain_registrar.
CommandRegistrar scoped_registrar() {
  return [](SharedFn<void()> handler) {
    return menu::register_scoped_command([handler] { handler(); });
  };
}

std::vector<MenuItem> context_menu_model(const std::vector<MenuEntry>& entries,
                                         const CommandRegistrar& registrar) {
  return resolve_all(entries, registrar);
}

// Replaces the application menu of this thread. The binding lives under a child of the root owner,
// so it outlasts the scope that called this and ends when the next call disposes it.
void set_app_menu(MenuSource source, std::function<void(std::vector<MenuItem>)> apply) {
  AppMenuSlot& slot = app_menu_slot();
  // The old binding is disposed before the new one is made, so two menus do not feed their apply
  // callbacks at once. The exchange empties the slot first, so code run by the disposal finds no
  // stale key there.
  if (slot.owner) reactive::Owner::dispose(*std::exchange(slot.owner, std::nullopt));
  const reactive::OwnerKey owner = reactive::Owner::new_child_of(reactive::Runtime::root_owner());
  slot.owner = owner;
  reactive::with_owner(owner, [&] {
    core::bind(
        NodeId{},
        [source = std::move(source)] {
          (void)l10n::current_locale_signal().get();
          // A fixed list is resolved again on each run, and the locale read above makes a language
          // change cause one. A function source is also called anew, so signals it reads can
          // trigger a rebuild as well.
          if (const auto* fixed = std::get_if<std::vector<MenuEntry>>(&source)) {
            return context_menu_model(*fixed, plain_registrar());
          }
          return context_menu_model(std::get<SharedFn<std::vector<MenuEntry>()>>(source)(),
                                    plain_registrar());
        },
        [apply = std::move(apply)](NodeId, const std::vector<MenuItem>& items) { apply(items); },
        core::AfterApply::Nothing);
  });
}

// ---- presenter

std::string menu_row_text(const std::string& label, std::uint8_t check) {
  // Two en spaces stand in for the check mark and its one en space, which keeps checked and
  // unchecked labels roughly aligned. Any other value, such as 2, leaves the label as it is.
  switch (check) {
    case 0: return std::string(kEnSpace) + std::string(kEnSpace) + label;
    case 1: return "\u2713" + std::string(kEnSpace) + label;
    default: return label;
  }
}

// Listens on node for menu requests and builds the popup under parent. The provider is asked at
// each request, so it may answer with a different list every time.
void menu_presenter(NodeId parent, NodeId node, MenuProvider provider) {
  auto opened = reactive::Signal<bool>::create(false);
  auto presented = Presented::create(std::nullopt);
  auto state = std::make_shared<PopupCell>();

  core::on_event(node, [provider, opened, presented, state](const core::EventPayload& payload) {
    const auto* request = payload.get_if<core::ev::ContextMenuRequested>();
    if (request == nullptr) return;
    std::vector<MenuItem> items = provider(request->x, request->y);
    // An empty answer leaves state and signals untouched, so no empty panel appears.
    if (items.empty()) return;
    *state->borrow_mut() = PopupState{std::move(items), request->anchor_x, request->anchor_y};
    // The cell must be filled before the signals are set, because the popup reads it when they
    // make it build. The write borrow has ended with its own statement, so the popup can borrow
    // the cell.
    opened.set(true);
    presented.set(std::string("menu"));
  });

  // Nothing is built before the first menu opens; from then on the popup is shown while
  // `presented` holds a value and torn down when it is cleared.
  SharedFn<PiecePtr()> popup = [state, presented] {
    // The borrow lasts for the whole build of the popup, so nothing called from there may write to
    // the cell.
    auto held = state->borrow();
    return menu_popup(*held, presented);
  };
  // `opened` only turns true together with `presented`, so one conditional on both shows the
  // popup exactly while the menu is presented and builds nothing before it first opens.
  SharedFn<PiecePtr()> shown = [presented, popup] {
    return boxed(Conditional([presented] { return presented.get().has_value(); }, popup));
  };
  (void)Conditional([opened] { return opened.get(); }, shown).build(parent);
}

}  // namespace lumo::pieces

// ---- context menus

namespace lumo::pieces {
namespace {

// The anchor takes the decorated content as its first child and the presenter's nodes after it;
// MenuAnchorLayout relies on that order.
NodeId mount_anchor(NodeId parent) {
  return mount_child(parent, "lumo.layout", {}, std::make_shared<MenuAnchorLayout>());
}

}  // namespace

// Only the first child counts, so an open menu does not change the size of the decorated content.
// Without children the size is zero.
core::Size MenuAnchorLayout::measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                                     core::Proposal proposal) {
  return children.empty() ? core::Size{} : ctx.measure_child(children.front(), proposal);
}

void MenuAnchorLayout::place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                             core::Rect bounds) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    // With bounds of 200 by 40, the first child gets 0, 0, 200, 40 and each later one an empty
    // rectangle. The origin is zero because children are placed relative to the anchor.
    ctx.place_child(children[i],
                    i == 0 ? core::Rect{0, 0, bounds.width, bounds.height} : core::Rect{});
  }
}

std::optional<double> MenuAnchorLayout::baseline(core::LayoutProxy& ctx,
                                                 const std::vector<NodeId>& children, double width,
                                                 double height) {
  if (children.empty()) return std::nullopt;
  return ctx.measure_native(children.front(), width, height);
}

// Resolves the entries once, while building, so labels and flags stay as they were then. The tree
// and the presenter get the same items and therefore the same command ids.
DecoratorPtr context_menu_decorator(std::vector<MenuEntry> entries) {
  return make_decorator([entries = std::move(entries)](PiecePtr inner, NodeId parent) {
    NodeId anchor = mount_anchor(parent);
    NodeId node = build_boxed(std::move(inner), anchor);
    std::vector<MenuItem> model = context_menu_model(entries, scoped_registrar());
    core::tree::context_menu(node, model);
    core::run_pending_flush();
    auto fixed = std::make_shared<const std::vector<MenuItem>>(std::move(model));
    menu_presenter(anchor, node, [fixed](double, double) { return *fixed; });
    core::tree::copy_node_flag(anchor, node);
    // Answers the content's node rather than the anchor, so a caller goes on working with the
    // decorated piece itself.
    return node;
  });
}

// Calls entries afresh for each request instead of keeping one resolved list, so the menu can
// depend on the point and on current state.
DecoratorPtr context_menu_fn_decorator(ContextMenuFn entries) {
  return make_decorator([entries = std::move(entries)](PiecePtr inner, NodeId parent) {
    NodeId anchor = mount_anchor(parent);
    NodeId node = build_boxed(std::move(inner), anchor);
    // At most one menu's worth of reactive state lives per node: each opening disposes what the
    // previous one made, and the last is disposed with the building owner.
    auto menu_owner = std::make_shared<core::BorrowCell<std::optional<reactive::OwnerKey>>>();
    reactive::on_cleanup([menu_owner] {
      if (auto last = std::exchange(*menu_owner->borrow_mut(), std::nullopt)) {
        reactive::Owner::dispose(*last);
      }
    });
    MenuProvider producer = [menu_owner, entries](double x, double y) {
      // The stored key is taken out and the borrow released before the disposal, so cleanup code
      // that reaches this cell finds it free and empty.
      if (auto last = std::exchange(*menu_owner->borrow_mut(), std::nullopt)) {
        reactive::Owner::dispose(*last);
      }
      const reactive::OwnerKey owner = reactive::Owner::create();
      // Both the entries function and the resolution run with the new owner current, so the
      // reactive state they create belongs to this opening and goes at the next one.
      std::vector<MenuItem> model = reactive::with_owner(
          owner, [&] { return context_menu_model(entries(x, y), scoped_registrar()); });
      *menu_owner->borrow_mut() = owner;
      return model;
    };
    // The tree's producer is asked without a point; the presenter's requests carry one.
    core::tree::context_menu_fn(node,
                                std::make_shared<const std::function<std::vector<MenuItem>()>>(
                                    [producer] { return producer(0.0, 0.0); }));
    core::run_pending_flush();
    // The presenter shares the producer, and with it the owner cell, with the tree: a request from
    // either disposes the state behind the menu last produced for the other.
    menu_presenter(anchor, node, producer);
    core::tree::copy_node_flag(anchor, node);
    return node;
  });
}

}  // namespace lumo::pieces
