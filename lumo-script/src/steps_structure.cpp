// List, tree, menu and toolbar steps: they go through the application model's own entry points
// (undo handler, list and tree rules with their guards, menu commands, toolbar values), so a
// refusal a user would meet comes back as the step's failure with the model's reason.
#include <algorithm>
#include <any>
#include <memory>

#include "lumo/base/format.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/list/tree_driver.hpp"
#include "lumo/core/model/edit_commands.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/model/piece_ops.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/runtime.hpp"
#include "operations.hpp"
#include "steps.hpp"

namespace lumo::script::steps_impl {
namespace {

using ops::quote_text;
namespace ev = core::ev;

// The handler call answers false when there is nothing to call, which ends the step without a
// retry. The drain lets the effects of the undo run before the reply.
Reply undo_or_redo(core::UndoKind kind) {
  if (!core::invoke_undo_handler(kind)) return ops::fail("no undo stack installed", false);
  reactive::Runtime::drain();
  return Reply::success();
}

// Pairs each segment as written with its resolved message text, so a path may name a submenu by
// title or by message key. find_menu_item accepts either half, segment by segment. A missing path
// gives an empty list, which matches anywhere.
std::vector<std::pair<std::string, std::string>> wanted_path(
    const std::optional<protocol::TextList>& path) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!path) return out;
  for (const std::string& segment : *path) {
    out.emplace_back(segment, ops::resolve_message_text(segment));
  }
  return out;
}

// The drain makes the command's reactive effects part of the step, so they have run before success
// is reported.
void run_command(std::uint64_t command) {
  core::menu::dispatch_command(command);
  reactive::Runtime::drain();
}

// The toolbar entries the model holds, in display order.
std::vector<core::ToolbarEntry> toolbar_entries() {
  std::vector<core::ToolbarEntry> out;
  for (core::toolbar::OwnerBar& bar : core::toolbar::bars()) {
    for (core::ToolbarEntry& entry : bar.entries) out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// Walks the menu depth first. `path` is a working stack of the titles of the submenus around the
// current entries; each push is paired with a pop, so the caller gets it back unchanged. Matches
// are appended to `out` in menu order.
void find_menu_item(const std::vector<core::MenuItem>& entries, std::vector<std::string>& path,
                    const MenuSearch& search, std::vector<MenuMatch>& out) {
  for (const core::MenuItem& entry : entries) {
    if (entry.kind == core::MenuItem::Kind::Submenu) {
      path.push_back(entry.label);
      find_menu_item(entry.children, path, search, out);
      path.pop_back();
      // A submenu is only descended into and is never a match itself, even if its title equals the
      // label searched for.
      continue;
    }
    if (entry.kind != core::MenuItem::Kind::Item) continue;
    bool matches = false;
    // An id decides alone; label and key are then ignored, though the path below still applies.
    if (search.id) {
      matches = entry.element_id == *search.id;
    } else {
      // The test for an empty label keeps an untitled item from matching a search that has no
      // label. The key offers a second way in: an item with a standard action matches through the
      // action's message id, whatever its label says.
      matches = (!entry.label.empty() && entry.label == search.label) ||
                (search.key && entry.role != core::StandardAction::None &&
                 core::menu::action_message_id(entry.role) == *search.key);
    }
    if (!matches) continue;
    // The wanted path is compared with the innermost titles only, so it may leave out outer menus.
    // For an item under File, then Recent, a path of just Recent gives offset 1 and matches; a
    // path of just File compares with Recent and does not.
    if (!search.path.empty()) {
      // Must precede the subtraction, which is unsigned and would wrap to a huge offset if the
      // item lay less deep than the wanted path.
      if (path.size() < search.path.size()) continue;
      const std::size_t offset = path.size() - search.path.size();
      bool inside = true;
      for (std::size_t i = 0; i < search.path.size(); ++i) {
        const std::string& title = path[offset + i];
        if (title != search.path[i].first && title != search.path[i].second) inside = false;
      }
      if (!inside) continue;
    }
    // Copies the path, since the stack goes on changing as the walk continues.
    out.push_back(MenuMatch{path, entry.command, entry.enabled});
  }
}

// Returns all matches rather than the first, because the callers treat more than one as an
// ambiguity to report.
std::vector<MenuMatch> lookup_menu_items(const std::vector<core::MenuItem>& entries,
                                         const MenuSearch& search) {
  std::vector<std::string> path;
  std::vector<MenuMatch> out;
  find_menu_item(entries, path, search, out);
  return out;
}

Reply run(const s::Undo&) {
  return undo_or_redo(core::UndoKind::Undo);
}
Reply run(const s::Redo&) {
  return undo_or_redo(core::UndoKind::Redo);
}

// Turns the row's key into the tree's item number and sends the expansion as an event; `expanded`
// false collapses. A node without a tree is a final failure, whereas a row that is not found is
// retryable, as it may appear later.
Reply run(const s::Expand& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  std::shared_ptr<core::TreeConfig> tree = core::tree::tree_state(*node);
  if (!tree)
    return ops::fail(lumo::format("expand {}: no tree at this node", quote_text(step.id)), false);
  // A tree that supplies no lookup function is treated like one that lacks the row.
  std::optional<std::uint64_t> row = tree->find_item ? tree->find_item(step.row) : std::nullopt;
  if (!row) {
    return ops::fail(
        lumo::format("expand {}: no row {}", quote_text(step.id), quote_text(step.row)), true);
  }
  ops::emit_at(*node, ev::TreeRowExpanded{.item = *row, .expanded = step.expanded});
  return Reply::success();
}

// Row and parent are both resolved before anything is moved, so a lookup failure leaves the tree
// untouched and can be retried. A refusal by move_item is final and carries its reason.
Reply run(const s::TreeMove& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  std::shared_ptr<core::TreeConfig> tree = core::tree::tree_state(*node);
  if (!tree) {
    return ops::fail(lumo::format("tree_move {}: no tree at this node", quote_text(step.id)),
                     false);
  }
  auto find = [&](const std::string& key) -> std::optional<std::uint64_t> {
    return tree->find_item ? tree->find_item(key) : std::nullopt;
  };
  const std::optional<std::uint64_t> row = find(step.row);
  if (!row) {
    return ops::fail(
        lumo::format("tree_move {}: no row {}", quote_text(step.id), quote_text(step.row)), true);
  }
  // Stays empty when the step names no parent. A parent that is named but not found fails below;
  // otherwise the move would go ahead as if none had been asked for.
  core::TreeConfig::Parent parent;
  if (step.parent) {
    parent = find(*step.parent);
    if (!parent) {
      return ops::fail(lumo::format("tree_move {}: no parent row {}", quote_text(step.id),
                                    quote_text(*step.parent)),
                       true);
    }
  }
  // An omitted index is handed on as empty, leaving the position to move_item instead of making it
  // 0.
  std::optional<std::uint64_t> index;
  if (step.index) index = *step.index;
  auto moved = core::tree_piece::move_item(*node, *row, parent, index);
  if (!moved) {
    return ops::fail(lumo::format("tree_move {} {}: {}", quote_text(step.id), quote_text(step.row),
                                  moved.error()),
                     false);
  }
  return Reply::success();
}

// The row is given by position, and the list decides whether it may go; its reason for refusing
// becomes the step's final failure.
Reply run(const s::DeleteRow& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  auto deleted = core::list::delete_row(*node, step.row);
  if (!deleted) {
    return ops::fail(
        lumo::format("delete_row {} {}: {}", quote_text(step.id), step.row, deleted.error()),
        false);
  }
  return Reply::success();
}

Reply run(const s::SwipeRow& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  // Trailing is the default edge. Any word but the two known ones fails before the list is asked,
  // so a typo cannot swipe the wrong side.
  core::SwipeEdge edge = core::SwipeEdge::Trailing;
  if (step.edge && *step.edge == "leading") {
    edge = core::SwipeEdge::Leading;
  } else if (step.edge && *step.edge != "trailing") {
    return ops::fail(lumo::format("swipe_row {}: edge {} (leading|trailing)", quote_text(step.id),
                                  quote_text(*step.edge)),
                     false);
  }
  // A literal label wins over a message key. With neither it stays empty, and perform_swipe has
  // only the step's `action` to go by.
  std::optional<std::string> label = step.label;
  if (!label && step.key) label = ops::resolve_message_text(*step.key);
  auto pressed = core::list::perform_swipe(*node, step.row, edge, step.action, std::move(label));
  if (!pressed) {
    return ops::fail(
        lumo::format("swipe_row {} {}: {}", quote_text(step.id), step.row, pressed.error()), false);
  }
  reactive::Runtime::drain();
  return Reply::success();
}

// The evaluation runs in the web view and completes later: the first attempt starts it, later
// attempts find it pending (the bridge polls) until the answer is in the table's cell.
Reply run(const s::WebEval& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  const auto failed = [&step](std::string_view why) {
    return ops::fail(lumo::format("web_eval {}: {}", quote_text(step.id), why), true);
  };
  // Attempts are tied together by element id and script text alone, so two steps with the same
  // pair share one pending evaluation.
  const std::optional<std::shared_ptr<ops::WebEvalCell>> cell =
      ops::web_eval_table::lookup(step.id, step.script);
  if (!cell) {
    // The cell is shared between the table and the sink given to the evaluator. It enters the
    // table only once the request is accepted, so a refusal leaves no entry that would be polled
    // in vain. Even an answer delivered at once is read only on the next attempt.
    auto fresh = std::make_shared<ops::WebEvalCell>();
    if (!core::piece_ops::perform(*node, core::piece_ops::kWebViewEval, step.script,
                                  std::any(ops::web_eval_answer_sink(fresh)))) {
      return ops::fail(
          lumo::format("web_eval {}: not a web view (or no webview piece registered an evaluator)",
                       quote_text(step.id)),
          false);
    }
    ops::web_eval_table::insert(step.id, step.script, std::move(fresh));
    return failed("awaiting the engine");
  }
  if (!(*cell)->answer) {
    // An engine that never answers is asked again after a while.
    if (ops::web_eval_table::count_poll(step.id, step.script).value_or(false)) {
      (void)ops::web_eval_table::remove(step.id, step.script);
    }
    return failed("awaiting the engine");
  }
  // The answer is taken and the entry removed before anything is compared. A mismatch is
  // retryable, so the next attempt evaluates the script anew instead of testing the same old
  // answer again.
  core::piece_ops::WebEvalOutcome outcome = std::move(*(*cell)->answer);
  (void)ops::web_eval_table::remove(step.id, step.script);
  if (!outcome) return failed(outcome.error());
  // A JSON string literal is compared by its content; anything else as the engine wrote it.
  std::string result = std::move(*outcome);
  // The `false` turns parse exceptions off, so text that is not JSON comes back as a discarded
  // value. The string literal "42" with its quotes and the bare number 42 both end up as 42 for
  // the comparisons.
  const nlohmann::json parsed = nlohmann::json::parse(result, nullptr, false);
  if (!parsed.is_discarded()) {
    if (std::optional<std::string> text = ops::json_string_text(parsed)) result = std::move(*text);
  }
  // `contains` and `text` are independent: if both are given both must hold, and with neither any
  // successful evaluation passes.
  if (step.contains && result.find(*step.contains) == std::string::npos) {
    return failed(lumo::format("result {} does not contain {}", quote_text(result),
                               quote_text(*step.contains)));
  }
  if (step.text && result != *step.text) {
    return failed(
        lumo::format("result {}, expected {}", quote_text(result), quote_text(*step.text)));
  }
  return Reply::success();
}

// Builds the element's menu through its producer, looks for exactly one match and runs its command
// without showing a menu. A missing menu or item can be retried; an ambiguous, native or disabled
// item is a final failure.
Reply run(const s::ContextMenu& step) {
  if (step.if_present) {
    if (Reply settled = ops::require_settled(); !settled.ok) return settled;
    if (!core::tree::find_by_element_id(step.id)) return Reply::success();
  }
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  std::optional<core::MenuProducer> producer = core::tree::context_menu_of(*node);
  // Three things may be empty here: the optional, the pointer in it and the function it points to.
  // All are tested before the call below.
  if (!producer || !*producer || !**producer) {
    return ops::fail(lumo::format("context_menu {}: the element has no menu", quote_text(step.id)),
                     true);
  }
  // Produced again on each attempt, so labels, commands and enabled flags belong to this run.
  const std::vector<core::MenuItem> entries = (**producer)();
  MenuSearch search;
  if (step.item_id) {
    search.id = step.item_id;
  } else if (step.item) {
    search.label = *step.item;
  } else if (step.key) {
    search.label = ops::resolve_message_text(*step.key);
  } else {
    return ops::fail("context_menu: needs `item_id:`, `item:` or `key:`", false);
  }
  // Set even when `item` supplied the label, which widens the search: an item then qualifies by
  // that label or by the key's standard action.
  search.key = step.key;
  search.path = wanted_path(step.path);
  const std::vector<MenuMatch> matches = lookup_menu_items(entries, search);
  const std::string described =
      step.item_id ? lumo::format("id {}", quote_text(*step.item_id)) : quote_text(search.label);
  if (matches.empty()) {
    return ops::fail(lumo::format("context_menu {}: no item {}", quote_text(step.id), described),
                     true);
  }
  if (matches.size() > 1) {
    return ops::fail(lumo::format("context_menu {}: {} is ambiguous; add a path",
                                  quote_text(step.id), described),
                     false);
  }
  // Checked before the enabled flag, so a native item is reported as native even while it is
  // disabled. Command 0 must not reach the dispatch.
  if (matches.front().command == 0) {
    return ops::fail(lumo::format("context_menu {}: {} runs a native command (no lumo action)",
                                  quote_text(step.id), described),
                     false);
  }
  if (!matches.front().enabled) {
    return ops::fail(
        lumo::format("context_menu {}: {} is disabled", quote_text(step.id), described), false);
  }
  run_command(matches.front().command);
  return Reply::success();
}

// Follows the same search and checks as the context menu step, but on the application's menu, and
// adds a fallback for framework commands that the entries do not contain.
Reply run(const s::Menu& step) {
  MenuSearch search;
  if (step.id) {
    search.id = step.id;
  } else if (step.item) {
    search.label = *step.item;
  } else if (step.key) {
    search.label = ops::resolve_message_text(*step.key);
  } else {
    return ops::fail("menu: needs `id:`, `item:` or `key:`", false);
  }
  search.key = step.key;
  search.path = wanted_path(step.path);
  const std::vector<MenuMatch> matches = lookup_menu_items(core::menu::app_menu_entries(), search);
  // Tried only when the search found nothing, and only for these four keys. The path plays no part
  // here. A command of 0 means there is none to run, and the step goes on to report the missing
  // item.
  if (matches.empty() && step.key) {
    using core::menu::FrameworkCommand;
    std::optional<FrameworkCommand> standard;
    if (*step.key == "lumo_about") standard = FrameworkCommand::About;
    if (*step.key == "lumo_preferences") standard = FrameworkCommand::Preferences;
    if (*step.key == "lumo_new_window") standard = FrameworkCommand::NewWindow;
    if (*step.key == "lumo_check_for_updates") standard = FrameworkCommand::CheckForUpdates;
    if (standard) {
      if (const std::uint64_t command = core::menu::framework_command(*standard); command != 0) {
        run_command(command);
        return Reply::success();
      }
    }
  }
  const std::string described =
      step.id ? lumo::format("id {}", quote_text(*step.id)) : quote_text(search.label);
  if (matches.empty()) return ops::fail(lumo::format("menu: no item {}", described), true);
  if (matches.size() > 1) {
    // Lists where each match sits, so the script's writer can pick a path. Only the enclosing
    // titles are joined, as in "File ▸ Recent", without the item's own label.
    std::vector<std::string> paths;
    for (const MenuMatch& match : matches) {
      std::string joined;
      for (std::size_t i = 0; i < match.path.size(); ++i) {
        if (i > 0) joined += " ▸ ";
        joined += match.path[i];
      }
      paths.push_back(std::move(joined));
    }
    return ops::fail(lumo::format("menu: {} is ambiguous — disambiguate with path: {}", described,
                                  ops::quoted_list(paths)),
                     false);
  }
  if (matches.front().command == 0) {
    return ops::fail(lumo::format("menu: {} runs a native selector (no lumo action) — not "
                                  "invokable from lumoscript",
                                  described),
                     false);
  }
  if (!matches.front().enabled) {
    return ops::fail(lumo::format("menu: {} is disabled", described), false);
  }
  run_command(matches.front().command);
  return Reply::success();
}

// Resolves the text, finds the entry by id and then picks the action by what the entry's control
// is and which fields the step gives. Checks that need no change to the model come first, so a
// refused step has not altered the item.
Reply run(const s::Toolbar& step) {
  std::optional<std::string> text;
  if (step.key) {
    text = ops::resolve_message_text(*step.key, step.args ? &*step.args : nullptr);
  } else if (step.text) {
    text = step.text;
  }
  // A local list that has to outlive `entry`, which is an iterator into it.
  const std::vector<core::ToolbarEntry> entries = toolbar_entries();
  const auto entry = std::ranges::find(entries, step.item, &core::ToolbarEntry::id);
  const std::string item = quote_text(step.item);
  if (entry == entries.end()) {
    if (step.item == "lumo::search") {
      // When no toolbar entry has the search id, the active window's own search field takes over.
      // It is sent the change and then, on request, the submission. If there is no such field
      // either, the step falls through to the retryable "no item" failure.
      if (std::optional<core::NodeId> field = core::input::active_window_search()) {
        if (!text) {
          return ops::fail(
              "toolbar: lumo::search rides the navigation surface here, which takes text (or "
              "key) only",
              false);
        }
        core::dispatch_event(field->bits(), ev::SearchChanged{.text = *text});
        if (step.submit) core::dispatch_event(field->bits(), ev::SearchSubmitted{.text = *text});
        reactive::Runtime::drain();
        return Reply::success();
      }
    }
    return ops::fail(lumo::format("toolbar: no item {}", item), true);
  }
  if (entry->enabled == core::ToolbarEnabled::No)
    return ops::fail(lumo::format("toolbar: {} is disabled", item), false);
  if (entry->command == 0)
    return ops::fail(lumo::format("toolbar: {} has no command", item), false);
  // Stops a toggle from reaching the plain command dispatch at the end, where the state wanted
  // would be left unsaid.
  const bool toggle = std::holds_alternative<core::ToolbarToggle>(entry->control);
  if (toggle && !step.on && !text) {
    return ops::fail(lumo::format("toolbar: {} is a toggle — say `on: true` or `on: false`", item),
                     false);
  }
  // A segmented control is handled completely in this branch; text, `on` and `submit` are not
  // looked at. With 3 options, indexes 0 to 2 are accepted and 3 is refused.
  if (const auto* choice = std::get_if<core::ToolbarChoice>(&entry->control)) {
    if (!step.index) {
      return ops::fail(lumo::format("toolbar: {} is segmented — say `index: <n>`", item), false);
    }
    if (*step.index >= choice->options.size()) {
      return ops::fail(lumo::format("toolbar: {} has {} segments, asked for {}", item,
                                    choice->options.size(), *step.index),
                       false);
    }
    core::toolbar::apply_item_value(entry->command,
                                    core::ToolbarValue{core::ToolbarValue::Choice{*step.index}});
    reactive::Runtime::drain();
    return Reply::success();
  }
  // Without this check a submit lacking text would slip into the branches for `on` or the bare
  // command, and the submission would be lost silently.
  if (step.submit && !text) {
    return ops::fail(lumo::format("toolbar: submitting {} needs `text:` (or `key:`)", item), false);
  }
  if (text) {
    core::toolbar::apply_item_value(entry->command,
                                    core::ToolbarValue{core::ToolbarValue::EditedText{*text}});
    // Drained between the two values, so the effects of the edit have run before the submission
    // arrives.
    if (step.submit) {
      reactive::Runtime::drain();
      core::toolbar::apply_item_value(entry->command,
                                      core::ToolbarValue{core::ToolbarValue::SubmittedText{*text}});
    }
  } else if (step.on) {
    core::toolbar::apply_item_value(entry->command,
                                    core::ToolbarValue{core::ToolbarValue::Flag{*step.on}});
  } else {
    // Reached when the step gives neither text nor `on`: the entry is simply pressed, as a button
    // would be.
    core::menu::dispatch_command(entry->command);
  }
  reactive::Runtime::drain();
  return Reply::success();
}

}  // namespace lumo::script::steps_impl
