#pragma once
// Menus: declarative entries resolved into plain MenuItem snapshots, the application menu bar,
// and the menu presenter that shows a node's menu as pieces in a popup.
//
//   std::vector<MenuEntry> entries{
//       MenuEntry::item("Refresh").on_select([store] { store.refresh(); }),
//       MenuEntry::separator_entry(),
//       MenuEntry::standard(core::StandardAction::Copy),  // "Copy", the copy command, Ctrl+C
//   };
//   std::vector<MenuItem> model = context_menu_model(entries, scoped_registrar());
//
// Resolving reads every label and condition once and turns every handler into a command id of
// the application model's command table; resolving inside an effect subscribes it to what the
// labels and conditions read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/element_key.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/pieces/values.hpp"
#include "lumo/reactive/keys.hpp"

namespace lumo::pieces {

using core::MenuIcon;
using core::MenuItem;
using Shortcut = core::MenuShortcut;
using core::StandardAction;
using core::StandardMenu;

// The declaration of the presenter rows' keyed element ids ("lumo_menu_item:<n>").
[[nodiscard]] const core::KeyedIdDeclaration& menu_item_declaration();

struct Action;

struct MenuEntry {
  std::optional<BoolValue> checked;  // present: the entry is checkable
  std::optional<std::string> element_id;
  TextValue label;
  std::optional<Shortcut> shortcut;
  std::optional<std::vector<MenuEntry>> children;  // present: a submenu
  MenuIcon icon;
  BoolValue enabled{true, {}};
  SharedFn<void()> handler;
  bool is_separator = false;
  StandardMenu standard_menu = StandardMenu::None;
  StandardAction standard_action = StandardAction::None;

  [[nodiscard]] static MenuEntry item(TextValue label) {
    MenuEntry e;
    e.label = std::move(label);
    return e;
  }
  [[nodiscard]] static MenuEntry separator_entry() {
    MenuEntry e;
    e.is_separator = true;
    return e;
  }
  [[nodiscard]] static MenuEntry submenu(TextValue label, std::vector<MenuEntry> children) {
    MenuEntry e;
    e.label = std::move(label);
    e.children = std::move(children);
    return e;
  }
  // An entry of a standard kind with an empty label: it is labelled from the kind.
  [[nodiscard]] static MenuEntry standard(StandardAction kind) {
    MenuEntry e;
    e.standard_action = kind;
    return e;
  }
  [[nodiscard]] static MenuEntry from_action(const Action& action);

  MenuEntry id(std::string id) && {
    element_id = std::move(id);
    return std::move(*this);
  }
  MenuEntry on_select(SharedFn<void()> run) && {
    handler = std::move(run);
    return std::move(*this);
  }
  MenuEntry enabled_when(SharedFn<bool()> condition) && {
    enabled = BoolValue{false, std::move(condition)};
    return std::move(*this);
  }
  MenuEntry checked_when(SharedFn<bool()> condition) && {
    checked = BoolValue{false, std::move(condition)};
    return std::move(*this);
  }
  MenuEntry with_shortcut(Shortcut keys) && {
    shortcut = std::move(keys);
    return std::move(*this);
  }
};

// A command description that the application shows both as a menu entry and as a toolbar item.
// Everything made from it first checks that `owner` lives: with a dead owner the label reads as
// empty text, enabled and checked as false, and the handler does nothing.
struct Action {
  std::optional<BoolValue> checked;
  std::string id;
  TextValue label;
  std::optional<Shortcut> shortcut;
  MenuIcon icon;
  SharedFn<void()> handler;
  reactive::OwnerKey owner;
  BoolValue enabled{true, {}};

  // An action owned by the owner current now.
  [[nodiscard]] static Action make(std::string id, TextValue label, SharedFn<void()> handler);

  [[nodiscard]] bool alive() const;
  [[nodiscard]] std::string read_label() const;  // called directly (tracked)
  [[nodiscard]] bool read_enabled() const;
  [[nodiscard]] bool read_checked() const;
  // Runs the handler when the owner lives and the action is enabled; true when it ran.
  bool activate() const;
};

// Turns a handler into a command id.
using CommandRegistrar = std::function<core::menu::CommandId(SharedFn<void()>)>;
// Registers with the command table; the command stays.
[[nodiscard]] CommandRegistrar plain_registrar();
// Registers with the command table; the command goes when the owner current at the registration
// is disposed.
[[nodiscard]] CommandRegistrar scoped_registrar();

// Resolves entries into their snapshot, in order (see the file comment).
[[nodiscard]] std::vector<MenuItem> context_menu_model(const std::vector<MenuEntry>& entries,
                                                       const CommandRegistrar& registrar);

// The application menu bar: an effect (under a new child of the root owner, replacing the one a
// previous call made) that resolves the entries with the plain registrar whenever they or the
// locale change, and hands the result to `apply` when it differs from the last one applied.
using MenuSource = std::variant<std::vector<MenuEntry>, SharedFn<std::vector<MenuEntry>()>>;
void set_app_menu(MenuSource source, std::function<void(std::vector<MenuItem>)> apply);

// The menu presenter: on a context-menu request event of `node`, asks `provider` for the menu at
// the node point and, when it is not empty, shows it as a popup of rows at the window point. The
// popup is built under `parent` (after its existing children) the first time a menu opens.
using MenuProvider = SharedFn<std::vector<MenuItem>(double, double)>;
void menu_presenter(NodeId parent, NodeId node, MenuProvider provider);

// The context-menu decorators behind PieceBuilder::context_menu and ::context_menu_fn: a
// "lumo.layout" anchor node around the piece, the menu attached to the piece's node and a menu
// presenter under the anchor. They answer the piece's node.
[[nodiscard]] DecoratorPtr context_menu_decorator(std::vector<MenuEntry> entries);
[[nodiscard]] DecoratorPtr context_menu_fn_decorator(ContextMenuFn entries);

// The text of a presenter row: two EN SPACEs before the label when unchecked (check state 0),
// "✓" and one EN SPACE when checked (1), the bare label when not checkable (2).
[[nodiscard]] std::string menu_row_text(const std::string& label, std::uint8_t check);

}  // namespace lumo::pieces

namespace lumo::pieces {

// The layout of a context menu's anchor node: measures and places its first child (the decorated
// piece) as itself; every further child (the presenter's popup slot) gets the empty rectangle.
class MenuAnchorLayout final : public core::Layout {
 public:
  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override;
  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override;
  std::optional<double> baseline(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;
};

}  // namespace lumo::pieces
