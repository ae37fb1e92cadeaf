/*
 * Turns a flat list with parent keys into a tree whose rows open, close, get selected, move and
 * can be revealed by key. Both forms share one `TreePieceState`, which re-reads the sources into
 * an index and answers queries by 64-bit key hash; keys reappear only when application callbacks
 * are called. User actions arrive as events on the tree's node, change the expansion or selection
 * state and then call the application. In the native form, watches push source, expansion and
 * selection changes into the view after a first index and replay. In the list form, expansion
 * lives in signals that the visible-row computation reads, so a toggle recomputes the rows.
 */
#pragma once
// The tree piece: a flat item source with parent keys shown as an expandable tree.
//
//   TreePiece<Item>(TreeSources<Item>{items, key, parent}, [](RowItem<Item> row) { ... })
//       .on_select([](const std::vector<std::string>& keys) { ... })
//
// Where the back end draws trees (Cap::Tree, or Cap::TreeSections for section roots, natively) the
// build makes a "lumo.tree" node and hands it a `core::TreeConfig`; otherwise the same tree is a
// `List` of its visible rows, each row indented by its depth with an expander glyph, and the
// application sees the same callbacks.
//
// The native tree's callbacks map onto `core::TreeConfig` as follows: `item_query_a` answers
// whether an item can be expanded and `item_query_b` whether it is a section root (both a `bool`
// in the `std::any`), `item_flag` whether it is expanded, `build_cell` mounts a row.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "lumo/base/panic.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/list/tree_driver.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/list.hpp"
#include "lumo/pieces/lists/tree_index.hpp"
#include "lumo/pieces/menus.hpp"
#include "lumo/pieces/sections.hpp"
#include "lumo/reactive/any_signal.hpp"

namespace lumo::pieces {

// The three application functions a tree is made from. They are moved into the tree's state on
// build and run again each time the items are indexed.
template <class T>
struct TreeSources {
  // Signals read in here are tracked by the native form's watch and by the list form's row
  // computation, so a change to them indexes the tree again.
  SharedFn<std::vector<T>()> items;
  // The hash of this text is the item's id everywhere in the tree, so keys should be unique: when
  // two items share a key, lookups by id find the later one.
  SharedFn<std::string(const T&)> key;
  // An item without a parent key is a root, and so is one whose parent key matches no item in the
  // list.
  SharedFn<std::optional<std::string>(const T&)> parent;
};

using ExpandedIds = std::shared_ptr<core::BorrowCell<std::unordered_set<std::uint64_t>>>;
// A move: the moved key, the key of the item it goes into (none: the top level) and the position.
using MoveFn = SharedFn<void(const std::string&, const std::optional<std::string>&,
                             std::optional<std::uint64_t>)>;
using MoveGuardFn = SharedFn<bool(const std::string&, const std::optional<std::string>&,
                                  std::optional<std::uint64_t>)>;
// The context menu of an item's row, by the item's key.
using RowMenuFn = SharedFn<std::vector<MenuEntry>(const std::string&)>;

// The props of a "lumo.tree" node: row height, indent step, section roots, whether rows can be
// selected, the style byte and whether rows can be dragged, as the tree piece describes them.
using TreeNodeProps = core::TreeProps;

namespace tree_detail {
// The capability id that decides the tree's form.
[[nodiscard]] core::Cap capability_id(bool section_roots, std::uint8_t style);
// Ids of `keys`, in order.
[[nodiscard]] std::vector<std::uint64_t> ids_of(const std::vector<std::string>& keys);
// Unlike `ids_of`, the result has no order; callers that need parents first sort it themselves.
[[nodiscard]] std::unordered_set<std::uint64_t> id_set_of(const reactive::KeySet& keys);
// The expander text of a row.
[[nodiscard]] std::string expander_glyph(bool expandable, bool expanded);
}  // namespace tree_detail

// The builder of one tree. The setters consume the piece and hand it on, so they are chained on a
// temporary, and `build` copies what its closures need because they outlive the piece.
template <class T>
class TreePiece {
 public:
  using State = TreePieceState<T>;
  using Row = RowItem<T, std::string>;
  using Factory = SharedFn<PiecePtr(Row)>;

  // The factory gets signals rather than an item value, because a mounted row can later be pointed
  // at another item without the factory running again.
  TreePiece(TreeSources<T> sources, Factory factory)
      : factory_(std::move(factory)), sources_(std::move(sources)) {}

  TreePiece row_height(RowHeight h) && { return set(row_height_, h); }
  TreePiece indent(double step) && { return set(indent_, std::optional(step)); }
  // Called after the expansion state has changed, and not when an event asks for the state the row
  // already has.
  TreePiece on_expand(SharedFn<void(const std::string&, bool)> f) && {
    return set(on_expand_, std::move(f));
  }
  // With this signal the application's key set decides what is open, and user toggles are written
  // back into it. Without it the tree keeps a private set of ids.
  TreePiece expanded(reactive::AnySignal<reactive::KeySet> s) && {
    return set(expanded_, std::optional(s));
  }
  // Replaces the default test, which is whether the index holds children for the item. It lets an
  // item show an expander before its children have been loaded.
  TreePiece has_children(SharedFn<bool(const std::string&)> f) && {
    return set(has_children_, std::move(f));
  }
  // The keys to show as selected. In the list form this function also takes the place of the
  // tree's own record of the selection.
  TreePiece selected(SharedFn<std::vector<std::string>()> f) && {
    return set(selected_, std::move(f));
  }
  // Gets the keys of the picked items in the order the view reports them. Section roots are not
  // passed on.
  TreePiece on_select(SharedFn<void(const std::vector<std::string>&)> f) && {
    return set(on_select_, std::move(f));
  }
  TreePiece on_move(MoveFn f) && { return set(on_move_, std::move(f)); }
  // Asked last, after the built-in checks have accepted the move; answering true refuses it.
  TreePiece move_guard(MoveGuardFn f) && { return set(move_guard_, std::move(f)); }
  TreePiece item_text(SharedFn<std::string(const std::string&)> f) && {
    return set(item_text_, std::move(f));
  }
  // Each key set here opens the ancestors of that item and then brings the item to the view's
  // attention; an empty value does nothing.
  TreePiece reveal(reactive::AnySignal<std::optional<std::string>> s) && {
    return set(reveal_, std::optional(s));
  }
  // Maps an item's key to its row's element id. It also makes lookup by row id possible, since
  // `find_item` searches by calling this function for each item in turn.
  TreePiece row_id(SharedFn<std::string(const std::string&)> f) && {
    return set(row_id_, std::move(f));
  }
  // A context menu per row, asked when the user opens it; what the entries create lives until the
  // next row menu opens or the tree goes.
  TreePiece row_menu(RowMenuFn f) && { return set(row_menu_, std::move(f)); }
  // Affects which capability is asked for as well as the rows: a root that can be expanded becomes
  // a section heading that cannot be selected, while a root without children stays an ordinary
  // row.
  TreePiece section_roots(bool flag) && { return set(section_roots_, flag); }
  TreePiece style(std::uint8_t s) && { return set(style_, s); }
  TreePiece reorderable(bool flag) && { return set(reorderable_, flag); }

  // Support is asked for the exact combination of section roots and style, so the same back end
  // may draw one tree natively and another as a list.
  NodeId build(NodeId parent) && {
    const core::Cap id = tree_detail::capability_id(section_roots_, style_);
    if (core::tree::capability(id) == core::SupportLevel::Native) {
      return std::move(*this).build_native(parent);
    }
    return std::move(*this).build_as_list(parent);
  }
  // The form a back end without a native tree view gets: a `List` of the visible rows.
  NodeId build_on_list(NodeId parent) && { return build_as_list(parent); }

  // The node props the native form creates its node with.
  [[nodiscard]] TreeNodeProps node_props() const {
    // Reads the fields without consuming them, so it must run while the setters' values are still
    // in place; it does not touch the sources.
    TreeNodeProps props;
    // Any height other than a fixed one counts as automatic; `row_height` is filled in either way.
    props.automatic_row_height = row_height_.tag != RowHeight::Tag::Fixed;
    props.row_height = row_height_.value;
    props.indent = indent_;
    props.section_roots = section_roots_;
    // Either side is enough: a tree that only shows a selection and one that only reports it both
    // need selectable rows.
    props.selectable = static_cast<bool>(selected_) || static_cast<bool>(on_select_);
    props.style = style_;
    props.reorderable = reorderable_;
    return props;
  }

 private:
  // Stores one setting and moves the whole piece out as the result. The object the setter was
  // called on is left moved-from, so the chain has to go on with the returned piece.
  template <class F, class V>
  TreePiece set(F& field, V value) {
    field = std::move(value);
    return std::move(*this);
  }

  // Hands the source functions to a new shared state, which the closures of the built tree keep
  // alive. Emptying the optional makes a second build of the same object panic instead of running
  // on moved-from functions.
  std::shared_ptr<State> take_sources() {
    if (!sources_) panic("TreePiece built once");
    TreeSources<T> s = std::move(*sources_);
    sources_.reset();
    return std::make_shared<State>(std::move(s.items), std::move(s.key), std::move(s.parent));
  }

  // Builds the one expandability test that the callbacks, the section-root test and the move check
  // share, so they agree with each other.
  SharedFn<bool(std::uint64_t)> make_is_expandable(std::shared_ptr<State> state) const {
    return [state, has = has_children_](std::uint64_t id) {
      if (has) {
        // The application function is asked by key, so an id that is no longer in the index counts
        // as not expandable.
        std::optional<std::string> k = state->key_of(id);
        return k.has_value() && has(*k);
      }
      return state->child_count(id) != 0;
    };
  }
  // All three conditions are needed. With A holding child B and a childless root D, only A is a
  // section root: B has a parent and D cannot be expanded.
  SharedFn<bool(std::uint64_t)> make_is_section_root(
      std::shared_ptr<State> state, SharedFn<bool(std::uint64_t)> expandable) const {
    return [state, expandable, flag = section_roots_](std::uint64_t id) {
      return flag && state->parent_of(id).kind == ParentAnswer::Kind::Root && expandable(id);
    };
  }

  // The move check shared by both forms: true refuses.
  static bool refuse_move(State& state, const SharedFn<bool(std::uint64_t)>& expandable,
                          const MoveGuardFn& guard, std::uint64_t moved,
                          std::optional<std::uint64_t> target,
                          std::optional<std::uint64_t> position) {
    // The moved item may have gone from the source since the drag began; without a key there is
    // nothing to report, so the move is refused.
    std::optional<std::string> moved_key = state.key_of(moved);
    if (!moved_key) return true;
    std::optional<std::string> target_key;
    // A move to the top level has no target and skips these structural checks; only the guard can
    // still refuse it.
    if (target) {
      if (*target == moved || !expandable(*target)) return true;
      if (*target == moved) return true;
      // An item must not go below itself, which would cut its subtree off from the roots. With B
      // under A and C under B, the ancestors of C are B and A, so moving A into C is refused.
      for (std::uint64_t a : state.ancestors(*target)) {
        if (a == moved) return true;
      }
      target_key = state.key_of(*target);
      if (!target_key) return true;
    }
    // The guard runs application code, so it is called only when both keys are known and the
    // structure permits the move. Without a guard the move is allowed.
    return guard ? guard(*moved_key, target_key, position) : false;
  }

  // Makes the two drag callbacks of the config: one that only answers whether a drop is allowed,
  // and one that carries it out.
  core::TreeConfig::Move make_move(std::shared_ptr<State> state,
                                   SharedFn<bool(std::uint64_t)> expandable, NodeId node) const {
    return core::TreeConfig::Move{
        .move_refused =
            [state, expandable, guard = move_guard_](std::uint64_t moved,
                                                     std::optional<std::uint64_t> target,
                                                     std::optional<std::uint64_t> position) {
              return refuse_move(*state, expandable, guard, moved, target, position);
            },
        .move_item =
            [state, expandable, guard = move_guard_, node](std::uint64_t moved,
                                                           std::optional<std::uint64_t> target,
                                                           std::optional<std::uint64_t> position) {
              // The same check runs again at the drop, because the source or the guard's answer
              // may have changed since `move_refused` was asked.
              if (refuse_move(*state, expandable, guard, moved, target, position)) return;
              // The tree does not reorder anything itself. The event goes to the node's own
              // handler, which reaches `on_move` through `call_move`; the rows change when the
              // application changes its source.
              core::dispatch_event(node.bits(), core::ev::TreeItemMoved{moved, target, position});
            },
    };
  }

  // Translates the ids of a move event back to keys for the application. An item that no longer
  // has a key is dropped without a call.
  static void call_move(State& state, const MoveFn& on_move, const core::ev::TreeItemMoved& m) {
    if (!on_move) return;
    std::optional<std::string> moved = state.key_of(m.item);
    if (!moved) return;
    std::optional<std::string> target;
    if (m.parent) target = state.key_of(*m.parent);
    on_move(*moved, target, m.position);
  }

  // The row element id, set on `row` when the item has a key.
  static void apply_row_id(State& state, const SharedFn<std::string(const std::string&)>& row_id,
                           NodeId row, std::uint64_t id) {
    // An item that is gone leaves the row with the element id it had before.
    if (!row_id) return;
    if (std::optional<std::string> k = state.key_of(id)) {
      core::tree::set_element_id(row, row_id(*k));
      core::run_pending_flush();
    }
  }

  NodeId build_native(NodeId parent);
  NodeId build_as_list(NodeId parent);

  // The row menu of an item: its key's entries resolved under a new owner, after the owner of the
  // previous menu is disposed, so at most one row menu's state lives at a time. An item without a
  // key has no menu and leaves the previous one alone.
  using MenuOwnerCell = std::shared_ptr<core::BorrowCell<std::optional<reactive::OwnerKey>>>;
  // Asks for the entries when the menu is opened, so they reflect the application's state at that
  // time.
  static std::vector<MenuItem> open_row_menu(State& state, const RowMenuFn& menu,
                                             const MenuOwnerCell& cell, std::uint64_t id) {
    std::optional<std::string> key = state.key_of(id);
    if (!key) return {};
    // The cell is emptied and its borrow released before the dispose, so cleanup code that reaches
    // the cell does not find it held or dispose the same owner twice.
    if (auto last = std::exchange(*cell->borrow_mut(), std::nullopt)) {
      reactive::Owner::dispose(*last);
    }
    const reactive::OwnerKey owner = reactive::Owner::create();
    std::vector<MenuItem> model = reactive::with_owner(
        owner, [&] { return context_menu_model(menu(*key), scoped_registrar()); });
    *cell->borrow_mut() = owner;
    return model;
  }
  // The menu owner cell, whose last owner dies with the owner current now (the tree's).
  static MenuOwnerCell make_menu_owner_cell() {
    // Must be called while the tree's owner is current, since the cleanup attaches to that owner.
    // The cell is shared with the menu callback, so the cleanup sees whichever menu was opened
    // last.
    auto cell = std::make_shared<core::BorrowCell<std::optional<reactive::OwnerKey>>>();
    reactive::on_cleanup([cell] {
      if (auto last = std::exchange(*cell->borrow_mut(), std::nullopt)) {
        reactive::Owner::dispose(*last);
      }
    });
    return cell;
  }

  RowHeight row_height_ = RowHeight::automatic();
  // Unset is passed on as unset to the native view; the list form uses a step of 14 instead.
  std::optional<double> indent_;
  Factory factory_;
  // Holds a value until the build takes it.
  std::optional<TreeSources<T>> sources_;
  SharedFn<void(const std::string&, bool)> on_expand_;
  std::optional<reactive::AnySignal<reactive::KeySet>> expanded_;
  SharedFn<bool(const std::string&)> has_children_;
  SharedFn<std::vector<std::string>()> selected_;
  SharedFn<void(const std::vector<std::string>&)> on_select_;
  MoveFn on_move_;
  MoveGuardFn move_guard_;
  SharedFn<std::string(const std::string&)> item_text_;
  std::optional<reactive::AnySignal<std::optional<std::string>>> reveal_;
  SharedFn<std::string(const std::string&)> row_id_;
  RowMenuFn row_menu_;

  // The item whose key gives the wanted row id, searched in display order; none without row ids.
  [[nodiscard]] std::function<std::optional<std::uint64_t>(std::string_view)> item_by_row_id(
      std::shared_ptr<State> state) const {
    // A linear search that computes a key and a row id for each item until one matches. It covers
    // all indexed items, including those inside collapsed parents.
    return [state = std::move(state),
            row_id = row_id_](std::string_view wanted) -> std::optional<std::uint64_t> {
      if (!row_id) return std::nullopt;
      for (std::uint64_t id : state->order()) {
        std::optional<std::string> k = state->key_of(id);
        if (k && row_id(*k) == wanted) return id;
      }
      return std::nullopt;
    };
  }
  bool section_roots_ = false;
  std::uint8_t style_ = 0;
  bool reorderable_ = false;
};

// ---- native form
// ---------------------------------------------------------------------------------

template <class T>
NodeId TreePiece<T>::build_native(NodeId parent) {
  core::LayoutHints hints;
  hints.fill_width = true;
  hints.fill_height = true;
  // The renderer knows the tree's record by its type; one row is selected at a time.
  NodeId node = mount_child(parent, "lumo.tree", core::Props(node_props()), nullptr, hints);
  std::shared_ptr<State> state = take_sources();
  ExpandedIds expanded_ids =
      std::make_shared<core::BorrowCell<std::unordered_set<std::uint64_t>>>();
  // Both tests hold the shared state and not an index, so they answer from the newest index after
  // each reload.
  SharedFn<bool(std::uint64_t)> expandable = make_is_expandable(state);
  SharedFn<bool(std::uint64_t)> section_root = make_is_section_root(state, expandable);

  // Expansion, selection and move events of the native view.
  core::on_event(node, [state, expanded_ids, node, section_root, on_select = on_select_,
                        keys = expanded_, on_expand = on_expand_,
                        on_move = on_move_](const core::EventPayload& p) {
    if (const auto* s = p.get_if<core::ev::TreeSelected>()) {
      // The event's positions are used as item ids here, not as row numbers. Picking only section
      // headings still calls `on_select`, with an empty list.
      if (!on_select) return;
      std::vector<std::string> picked;
      for (std::uint64_t id : s->positions) {
        if (section_root(id)) continue;
        if (auto k = state->key_of(id)) picked.push_back(std::move(*k));
      }
      on_select(picked);
    } else if (const auto* m = p.get_if<core::ev::TreeItemMoved>()) {
      call_move(*state, on_move, *m);
    } else if (const auto* e = p.get_if<core::ev::TreeRowExpanded>()) {
      std::optional<std::string> k = state->key_of(e->item);
      if (!k) return;
      bool flag = e->expanded;
      if (keys) {
        // Read untracked, because handling an event must not subscribe anything to the key set.
        // When the set already agrees with the event, nothing is written and `on_expand` is not
        // called.
        reactive::KeySet now = keys->object()->get_untracked();
        if (now.contains(*k) == flag) return;
        if (flag) {
          now.insert(*k);
        } else {
          now.erase(*k);
        }
        // Only the signal is written here; the watch on it further down brings `expanded_ids` and
        // the view's flags into line.
        keys->set(std::move(now));
      } else {
        // The result is copied into a bool so that the read borrow has ended before `borrow_mut`
        // below.
        bool held = expanded_ids->borrow()->contains(e->item);
        if (held == flag) return;
        if (flag) {
          expanded_ids->borrow_mut()->insert(e->item);
        } else {
          expanded_ids->borrow_mut()->erase(e->item);
        }
        // Without an application signal no watch follows the private set, so the view has to be
        // told directly.
        core::tree_piece::set_node_flag(
            node, e->item, flag ? core::ItemExpansion::Expanded : core::ItemExpansion::Collapsed);
        core::run_pending_flush();
      }
      if (on_expand) on_expand(*k, flag);
    }
  });

  auto config = std::make_shared<core::TreeConfig>();
  config->lead_word = std::to_underlying(row_height_.tag);
  config->lead_number = row_height_.value;
  config->child_count = [state](core::TreeConfig::Parent p) { return state->child_count(p); };
  config->child_at = [state](core::TreeConfig::Parent p, std::uint64_t i) {
    return state->child_at(p, i);
  };
  config->item_query_a = [expandable](std::uint64_t id) { return std::any(expandable(id)); };
  config->item_query_b = [section_root](std::uint64_t id) { return std::any(section_root(id)); };
  // Answers from the id set in both modes; with an application signal that set is a mirror kept up
  // by the replay, the watch and reveal.
  config->item_flag = [expanded_ids](std::uint64_t id) {
    return expanded_ids->borrow()->contains(id);
  };
  // Each cell gets an owner of its own, under which its signals and the factory's effects are
  // created. It is returned with the cell, so the row can be disposed without touching the others.
  config->build_cell = [state, factory = factory_, row_id = row_id_](std::uint64_t id) {
    reactive::OwnerKey owner = reactive::Owner::create();
    core::BuiltRow built{.owner = owner, .content = nullptr, .rebind = nullptr};
    reactive::with_owner(owner, [&] {
      // The id may have left the index. The cell then has no content, and its rebind is a function
      // that does nothing rather than null.
      std::optional<Row> row = state->row_signals(id);
      if (!row) {
        built.rebind =
            std::make_shared<const std::function<void(std::uint64_t)>>([](std::uint64_t) {});
        return;
      }
      NodeId holder = list_detail::build_row_content(factory(*row));
      apply_row_id(*state, row_id, holder, id);
      built.content = std::make_shared<NodeId>(holder);
      // Reusing a cell writes the next item into the same two signals that the factory received,
      // so bindings update and the content stays mounted. The element id is not a binding and has
      // to be set again by hand.
      built.rebind = std::make_shared<const std::function<void(std::uint64_t)>>(
          [state, r = *row, holder, row_id](std::uint64_t next) {
            state->rebind_row(r, next);
            apply_row_id(*state, row_id, holder, next);
          });
    });
    return built;
  };
  config->item_text = [state, text = item_text_](std::uint64_t id) -> std::string {
    if (!text) return {};
    std::optional<std::string> k = state->key_of(id);
    return k ? text(*k) : std::string();
  };
  config->find_item = item_by_row_id(state);
  if (row_menu_) {
    // The owner cell is made now, during the build, and not on the first menu, so that its cleanup
    // belongs to the tree's owner.
    config->row_menu = [state, menu = row_menu_, cell = make_menu_owner_cell()](std::uint64_t id) {
      return open_row_menu(*state, menu, cell, id);
    };
  }
  if (reorderable_) config->move = make_move(state, expandable, node);
  core::tree_piece::configure(node, config);

  // First load, then the expansion replay (parents first) and the selection.
  auto replay = [state, node, expanded_ids, keys = expanded_, selected = selected_] {
    // The view is reloaded first, and expansion and selection are then applied again on top of the
    // new items.
    core::tree_piece::reload(node);
    std::unordered_set<std::uint64_t> wanted =
        keys ? tree_detail::id_set_of(keys->object()->get_untracked()) : *expanded_ids->borrow();
    std::vector<std::uint64_t> marks;
    // Ids without an item are not sent to the view, but they stay in `wanted`, which is stored
    // below. An item that leaves the source and returns later is therefore opened again.
    for (std::uint64_t id : wanted) {
      if (state->contains(id)) marks.push_back(id);
    }
    // Opening goes from the top down, so a nested item is flagged after the ancestors that contain
    // it. The set has no order of its own, hence the sort.
    state->sort_tree_order(marks);
    for (std::uint64_t id : marks)
      core::tree_piece::set_node_flag(node, id, core::ItemExpansion::Expanded);
    *expanded_ids->borrow_mut() = std::move(wanted);
    if (selected) core::tree_piece::set_items(node, tree_detail::ids_of(selected()));
    core::run_pending_flush();
  };
  // The index must be filled before the replay, since the view's queries are answered from it.
  // Untracked, so that an effect in which the tree is being built does not come to depend on the
  // items.
  reactive::untrack([&] {
    (void)state->index_items();
    replay();
  });

  // Indexing is done by the watched function itself, so the state already holds the new index when
  // the replay runs. Keep the two in this order: a replay on the old index would restore ids that
  // are gone.
  core::watch([state] { return state->index_items(); },
              [replay](const std::vector<TreeEntry>&) { replay(); });
  if (expanded_) {
    // Sends only the differences to the view. If A and B were open and the set is now B and C,
    // then C is expanded, A is collapsed and B is left alone.
    core::watch([keys = *expanded_] { return keys.get(); },
                [expanded_ids, node](const reactive::KeySet& now) {
                  std::unordered_set<std::uint64_t> next = tree_detail::id_set_of(now);
                  // A copy, so that no borrow of the cell is held during the calls into the view,
                  // whose `item_flag` callback borrows the same cell.
                  std::unordered_set<std::uint64_t> old = *expanded_ids->borrow();
                  for (std::uint64_t id : next) {
                    if (!old.contains(id))
                      core::tree_piece::set_node_flag(node, id, core::ItemExpansion::Expanded);
                  }
                  for (std::uint64_t id : old) {
                    if (!next.contains(id))
                      core::tree_piece::set_node_flag(node, id, core::ItemExpansion::Collapsed);
                  }
                  *expanded_ids->borrow_mut() = std::move(next);
                  core::run_pending_flush();
                });
  }
  if (selected_) {
    // Covers later changes of the selection; the first one was applied by the replay.
    core::watch([selected = selected_] { return selected(); },
                [node](const std::vector<std::string>& keys) {
                  core::tree_piece::set_items(node, tree_detail::ids_of(keys));
                  core::run_pending_flush();
                });
  }
  if (reveal_) {
    core::watch(
        [reveal = *reveal_] { return reveal.get(); },
        [state, node, expanded_ids, keys = expanded_](const std::optional<std::string>& key) {
          if (!key) return;
          std::uint64_t id = key_hash(*key);
          // The ancestors come nearest first, and the loop runs backwards to open the outermost
          // first. For C under B under A the list is B, A and the flags are set for A, then B.
          std::vector<std::uint64_t> up = state->ancestors(id);
          for (auto it = up.rbegin(); it != up.rend(); ++it) {
            core::tree_piece::set_node_flag(node, *it, core::ItemExpansion::Expanded);
            // Recorded before the key set is written, so the watch on that signal finds the id
            // already open and does not flag it again.
            expanded_ids->borrow_mut()->insert(*it);
            if (keys) {
              if (std::optional<std::string> k = state->key_of(*it)) {
                // Read afresh for each ancestor, so that keys added by the previous rounds are
                // kept.
                reactive::KeySet set = keys->object()->get_untracked();
                set.insert(*k);
                keys->set(std::move(set));
              }
            }
          }
          core::tree_piece::set_value(node, id);
          core::run_pending_flush();
        });
  }
  return node;
}

// ---- the tree as a list of its visible rows
// -------------------------------------------------------

template <class T>
NodeId TreePiece<T>::build_as_list(NodeId parent) {
  std::shared_ptr<State> state = take_sources();
  // Holds the open ids when the application gives no signal. It is a signal and not a plain cell
  // as in the native form, because the visible rows must be recomputed when it changes.
  auto internal = reactive::Signal<reactive::ItemIdSet>::create({});
  SharedFn<bool(std::uint64_t)> expanded_query =
      expanded_ ? SharedFn<bool(std::uint64_t)>([state, keys = *expanded_](std::uint64_t id) {
        std::optional<std::string> k = state->key_of(id);
        return k.has_value() && reactive::key_set_contains(keys, *k);
      })
                : SharedFn<bool(std::uint64_t)>([internal](std::uint64_t id) {
                    return reactive::item_id_set_contains(internal, id);
                  });
  // The single way to change expansion in this form, used by the expander, by tree events and by
  // reveal.
  SharedFn<void(std::uint64_t, bool)> toggle = [expanded_query, state, internal, keys = expanded_,
                                                on_expand = on_expand_](std::uint64_t id,
                                                                        bool flag) {
    // Asking for the state a row already has ends here, so neither the set nor `on_expand` sees a
    // repeat.
    bool current = reactive::untrack([&] { return expanded_query(id); });
    if (current == flag) return;
    std::optional<std::string> k = state->key_of(id);
    if (!k) return;
    if (keys) {
      reactive::key_set_toggle(*keys, flag, *k, reactive::ToggleForm::InsertOnFlag);
    } else {
      reactive::item_id_set_change(internal, flag, id);
    }
    if (on_expand) on_expand(*k, flag);
  };
  SharedFn<bool(std::uint64_t)> expandable = make_is_expandable(state);
  // Indexes the source and then walks the open part, so both the source and the expansion state
  // become dependencies of whoever calls it. With B under A, C under B and a root D, and only A
  // open, the result is A at depth 0, B at depth 1 and D at depth 0.
  SharedFn<std::vector<VisibleRow>()> visible_rows = [state, expanded_query] {
    (void)state->index_items();
    std::vector<VisibleRow> out;
    state->flatten_visible([&](std::uint64_t id) { return expanded_query(id); }, std::nullopt, 0,
                           out);
    return out;
  };
  double step = indent_.value_or(14.0);
  using ListRow = RowItem<VisibleRow, std::uint64_t>;
  SharedFn<PiecePtr(ListRow)> row_factory = [state, expanded_query, expandable, toggle,
                                             factory = factory_, step, row_id = row_id_,
                                             menu = row_menu_](ListRow entry) -> PiecePtr {
    // Read untracked: later changes of the entry go to the watch in the hook below and must not
    // make the factory run again.
    VisibleRow shown = reactive::untrack([&] { return entry.get(); });
    // A list row carries two layers of signals: `entry` says which item and depth it shows, and
    // `content` holds the application's item and key. The factory sees only the second.
    std::optional<Row> content = state->row_signals(shown.id);
    if (!content) return boxed(Spacer{});
    // Shared by the indent piece and the watch below, so a row that is reused at another depth can
    // be indented anew without being rebuilt.
    auto depth = std::make_shared<double>(static_cast<double>(shown.depth));
    auto expander =
        PieceBuilder(Label::plain(SharedFn<std::string()>([entry, expandable, expanded_query] {
          // Reads the entry tracked, so the glyph follows the row to another item. The expansion
          // state is looked up only for expandable items, so a leaf is not drawn as open even if
          // its id is in the set.
          std::uint64_t id = entry.get().id;
          bool can = expandable(id);
          return tree_detail::expander_glyph(can, can && expanded_query(id));
        })))
            .frame(Frame::of_width(18))
            .on_event([entry, expandable, expanded_query, toggle](const core::EventPayload& p) {
              if (!p.is<core::ev::TappedAt>() && !p.is<core::ev::Clicked>()) return;
              // Looked up at the time of the tap, because the row may have been rebound since it
              // was built; an id captured earlier could toggle the wrong item.
              std::uint64_t id = reactive::untrack([&] { return entry.get().id; });
              if (!expandable(id)) return;
              bool now = reactive::untrack([&] { return expanded_query(id); });
              toggle(id, !now);
            });
    std::vector<PiecePtr> strip;
    strip.push_back(boxed(std::move(expander)));
    strip.push_back(factory(*content));
    auto row =
        PieceBuilder(
            Indent{depth, boxed(pieces::Row<std::vector<PiecePtr>>{std::move(strip), 0.0}), step})
            .hook([state, entry, content = *content, depth, row_id](NodeId node) {
              std::uint64_t id = reactive::untrack([&] { return entry.get().id; });
              apply_row_id(*state, row_id, node, id);
              // Passes each change of the list entry on to the application's signals, the depth
              // and the element id.
              core::watch([entry] { return entry.get(); },
                          [state, content, depth, row_id, node](const VisibleRow& now) {
                            state->rebind_row(content, now.id);
                            *depth = static_cast<double>(now.depth);
                            // The depth is a plain number that nothing observes, so the layout has
                            // to be told to measure again.
                            core::tree::invalidate_measure(node);
                            apply_row_id(*state, row_id, node, now.id);
                          });
              core::tree::mark_tweaked(node);
            });
    if (menu) {
      row = std::move(row).context_menu_fn([state, entry, menu](double, double) {
        // The row may show another item by now, so the key is worked out when the menu opens; an
        // item that has gone gives an empty menu.
        std::uint64_t id = reactive::untrack([&] { return entry.get().id; });
        std::optional<std::string> key = state->key_of(id);
        return key ? menu(*key) : std::vector<MenuEntry>{};
      });
    }
    return boxed(std::move(row));
  };
  SharedFn<bool(std::uint64_t)> section_root = make_is_section_root(state, expandable);
  auto scroll_target = reactive::Signal<std::optional<std::uint64_t>>::create(std::nullopt);

  // Rows are keyed by item id alone, so an item whose depth changes keeps its row and has its
  // entry updated.
  List<VisibleRow, std::uint64_t> list([visible_rows] { return visible_rows(); },
                                       [](const VisibleRow& r) { return r.id; }, row_factory);
  list = std::move(list).row_height(row_height_).style(style_).scroll_to(scroll_target);

  auto selected_ids = reactive::Signal<std::vector<std::uint64_t>>::create({});
  auto generation = reactive::Signal<std::uint64_t>::create(0);
  // With section roots both flags come out the same: refusing a click on a heading needs the
  // selection callback to notice it and the row selection to restore what was selected before.
  // Without section roots each is installed only for the function that was given.
  bool install_select = on_select_ || (selected_ && section_roots_);
  bool install_rows = selected_ || (on_select_ && section_roots_);
  if (install_select) {
    list = std::move(list).on_selection_change(
        [section_root, generation, selected_ids, state,
         on_select = on_select_](const std::vector<std::uint64_t>& ids) {
          // One heading among the picked ids refuses the whole change. `selected_ids` is left
          // alone and the bumped count makes the binding below post the old rows again: with B
          // selected in row 1, a click on heading A ends with row 1 selected.
          if (std::ranges::any_of(ids, [&](std::uint64_t id) { return section_root(id); })) {
            generation.bump();
            return;
          }
          selected_ids.set(ids);
          if (!on_select) return;
          std::vector<std::string> keys;
          for (std::uint64_t id : ids) {
            if (auto k = state->key_of(id)) keys.push_back(std::move(*k));
          }
          on_select(keys);
        });
  }
  // Translates selected ids into positions in the visible rows, which is what the list works with.
  // With rows A, B, D and B and D wanted, the answer is 1 and 2. Items hidden in a collapsed
  // parent have no position and are left out.
  SharedFn<std::vector<std::uint64_t>()> selected_rows = [visible_rows, selected_ids, section_root,
                                                          selected = selected_] {
    // Runs before the section-root tests below, because it also renews the index they read.
    std::vector<VisibleRow> rows = visible_rows();
    std::unordered_set<std::uint64_t> wanted;
    if (selected) {
      for (std::uint64_t id : tree_detail::ids_of(selected())) wanted.insert(id);
    } else {
      for (std::uint64_t id : selected_ids.get()) wanted.insert(id);
    }
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (wanted.contains(rows[i].id) && !section_root(rows[i].id)) out.push_back(i);
    }
    return out;
  };
  if (install_rows) list = std::move(list).selected_rows(selected_rows);
  NodeId node = PieceBuilder(std::move(list)).build(parent);

  if (install_rows) {
    core::bind(
        node, [generation] { return generation.get(); },
        [selected_rows](NodeId n, const std::uint64_t& count) {
          // A count of zero means that no selection has been refused yet, so there is nothing to
          // restore.
          if (count == 0) return;
          list_detail::post_selected_rows(n, selected_rows());
        },
        core::AfterApply::Nothing);
  }
  core::on_event(node, [state, toggle, on_move = on_move_](const core::EventPayload& p) {
    if (const auto* e = p.get_if<core::ev::TreeRowExpanded>()) {
      // Expansion requests that reach the node as tree events take the same path as a tap on the
      // expander.
      toggle(e->item, e->expanded);
    } else if (const auto* m = p.get_if<core::ev::TreeItemMoved>()) {
      call_move(*state, on_move, *m);
    }
  });

  // The list node gets a tree config as well, so queries by item, lookup by row id and moves work
  // in this form too.
  auto config = std::make_shared<core::TreeConfig>();
  config->lead_word = std::to_underlying(row_height_.tag);
  config->lead_number = row_height_.value;
  config->child_count = [state](core::TreeConfig::Parent p) { return state->child_count(p); };
  config->child_at = [state](core::TreeConfig::Parent p, std::uint64_t i) {
    return state->child_at(p, i);
  };
  config->item_query_a = [expandable](std::uint64_t id) { return std::any(expandable(id)); };
  config->item_query_b = [section_root](std::uint64_t id) { return std::any(section_root(id)); };
  config->item_flag = [expanded_query](std::uint64_t id) {
    // Untracked, so a query about a row does not make its caller depend on the expansion state.
    return reactive::untrack([&] { return expanded_query(id); });
  };
  // The rows are mounted by the list's own factory, so a cell asked for here has an owner and a
  // rebind that does nothing, but no content.
  config->build_cell = [](std::uint64_t) {
    return core::BuiltRow{
        .owner = reactive::Owner::create(),
        .content = nullptr,
        .rebind = std::make_shared<const std::function<void(std::uint64_t)>>([](std::uint64_t) {})};
  };
  config->item_text = [](std::uint64_t) { return std::string(); };
  config->find_item = item_by_row_id(state);
  if (reorderable_) config->move = make_move(state, expandable, node);
  core::tree_piece::configure(node, config);

  if (reveal_) {
    core::watch(
        [reveal = *reveal_] { return reveal.get(); },
        [state, toggle, visible_rows, scroll_target](const std::optional<std::string>& key) {
          if (!key) return;
          std::uint64_t id = key_hash(*key);
          // Nearest first is fine here, because toggling only changes the expansion state and the
          // rows are computed afterwards. Ancestors that are already open are skipped by `toggle`.
          for (std::uint64_t a : state->ancestors(id)) toggle(a, true);
          // Computed directly after the toggles so that the position counts the rows just opened.
          // For C under B under A, with A the first root, C is then found at position 2.
          std::vector<VisibleRow> rows = visible_rows();
          auto it = std::ranges::find(rows, id, &VisibleRow::id);
          // A key that is not in the tree has no visible row, and the scroll target keeps its
          // value.
          if (it != rows.end()) {
            scroll_target.set(static_cast<std::uint64_t>(it - rows.begin()));
          }
        });
  }
  return node;
}

}  // namespace lumo::pieces
