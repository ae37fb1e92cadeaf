// A small application for the automation host's tests: one page with a button, text fields (one
// secure), a picker, a reorderable list, a tree, a label with a context menu, a toolbar button,
// an application menu entry, a red square and a stand-in web view, each under an element id. What
// the handlers see is written to the label "probe_status", so a script can assert on it.

#include <gtk/gtk.h>

#include <any>
#include <string>
#include <utility>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/core/app/present.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/model/declarations.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/piece_ops.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/canvas.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/dialogs.hpp"
#include "lumo/pieces/inputs.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/list.hpp"
#include "lumo/pieces/lists/tree_piece.hpp"
#include "lumo/pieces/menus.hpp"
#include "lumo/pieces/picker.hpp"
#include "lumo/pieces/toolbar.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/run.hpp"

// The probe's conformance test host (probe_conformance.cpp).
void install_probe_test_host();

namespace {

// The ids a script's replies name as evidence; the others stay undeclared on purpose.
constexpr lumo::core::declarations::ElementIdDeclaration kDeclared[] = {
    {"probe_button", "script-probe", "1.0", "", 0, 0},
    {"probe_red", "script-probe", "1.0", "", 0, 0},
    {"probe_gone", "script-probe", "1.0", "", 0, 0},
    {"probe_node", "script-probe", "1.0", "", 0, 1},
    {"probe_web", "script-probe", "1.0", "", 0, 0},
};
// The table has static storage, so it outlasts the registrar that refers to it. A declaration
// doesn't need a piece behind it: nothing on the page carries "probe_gone".
const lumo::core::declarations::DeclarationRegistrar kRegistered{kDeclared};

using namespace lumo::pieces;  // NOLINT: a test program
using lumo::reactive::Signal;

// One entry of a flat list that describes the tree. A node names its parent by key, and an empty
// parent marks a root.
struct Node {
  std::string key;
  std::optional<std::string> parent;
  friend bool operator==(const Node&, const Node&) = default;
};

// The text is passed as a function, not a string, so the label can read the signal again after a
// handler writes to it. The other changing labels on the page work the same way.
PiecePtr status_label(Signal<std::string> status) {
  return boxed(PieceBuilder(Label::plain(SharedFn<std::string()>([status] {
                 return status.get();
               }))).id("probe_status"));
}

PiecePtr fruit_list(Signal<std::vector<std::string>> fruits, Signal<std::string> status) {
  MoveSpec move;
  // The target index counts positions after the item has been taken out. Moving 0 to 2 in apple,
  // banana, cherry leaves banana, cherry, then inserts at 2 and reports "order
  // banana,cherry,apple". Neither index is checked, so both must fit the list.
  move.on_move = [fruits, status](std::uint64_t from, std::uint64_t to) {
    std::vector<std::string> items = fruits.get_untracked();
    // Copied before the erase, which would destroy the element.
    std::string moved = items[from];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), moved);
    fruits.set(items);
    // Reading three items relies on the list keeping its length: it starts with three, and a move
    // puts back what it takes out.
    status.set(lumo::format("order {}", items.front() + "," + items[1] + "," + items[2]));
  };
  // Each fruit serves as its own key, so the names have to stay distinct.
  return boxed(PieceBuilder(List<std::string>([fruits] { return fruits.get(); },
                                              [](const std::string& f) { return f; },
                                              [](RowItem<std::string> row) {
                                                return boxed(Label::plain(SharedFn<std::string()>(
                                                    [row] { return row.get(); })));
                                              })
                                .reorder(std::move(move)))
                   .id("probe_list")
                   .frame(Frame::of_height(120)));
}

// The expansion state lives in the caller's signal, which lets the "probe_expanded" label count
// the open nodes. Row ids are made from the node keys, so the apple row is "probe_node:apple".
PiecePtr group_tree(Signal<lumo::reactive::KeySet> expanded) {
  std::vector<Node> nodes = {{"fruit", std::nullopt},
                             {"apple", "fruit"},
                             {"pear", "fruit"},
                             {"veg", std::nullopt},
                             {"leek", "veg"}};
  auto items = Signal<std::vector<Node>>::create(nodes);
  return boxed(
      PieceBuilder(
          TreePiece<Node>(TreeSources<Node>{[items] { return items.get(); },
                                            [](const Node& n) { return n.key; },
                                            [](const Node& n) { return n.parent; }},
                          [](RowItem<Node> row) {
                            return boxed(Label::plain(
                                SharedFn<std::string()>([row] { return row.get().key; })));
                          })
              .expanded(lumo::reactive::AnySignal<lumo::reactive::KeySet>::create(expanded))
              .row_id([](const std::string& key) { return "probe_node:" + key; }))
          .id("probe_tree")
          .frame(Frame::of_height(140)));
}

// Two entries are both labelled "Refresh", one at the top and one under "Sort". They write
// different statuses, so a script can tell which of them its menu path reached.
std::vector<MenuEntry> context_entries(Signal<std::string> status) {
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::item("Refresh").on_select([status] { status.set("refreshed"); }));
  entries.push_back(MenuEntry::submenu(
      "Sort", {MenuEntry::item("By name").on_select([status] { status.set("sort name"); }),
               MenuEntry::item("Refresh").on_select([status] { status.set("sort refresh"); })}));
  return entries;
}

// Suspends until the dialog is answered. The signal is taken by value, so the coroutine keeps its
// own handle after the button's handler has returned.
lumo::Task<void> ask(Signal<std::string> status) {
  const bool sure = co_await ConfirmDialog::make("Go ahead?").show();
  status.set(sure ? "confirmed" : "declined");
}

lumo::Task<void> ask_name(Signal<std::string> status) {
  const std::optional<std::string> name = co_await PromptDialog::make("Your name").show();
  // The test is for a value, not for text: an empty name that was submitted gives "name " with
  // nothing after it, while a missing value gives "no name".
  status.set(name ? "name " + *name : std::string("no name"));
}

lumo::Task<void> pick_file(Signal<std::string> status) {
  const lumo::core::DialogResponse answer = co_await lumo::core::present::present(
      lumo::core::DialogSpec{lumo::core::DialogSpec::OpenFiles{"Pick a file"}});
  // The pointer is null when the response is of another kind. Only a choice of exactly one file is
  // reported by path; none or several give "no file".
  const auto* files = std::get_if<lumo::core::DialogResponse::FilesChosen>(&answer.value);
  status.set(files && files->paths.size() == 1 ? "file " + files->paths.front()
                                               : std::string("no file"));
}

// A stand-in web view: a node of the probe's own kind, drawn as a small label, whose evaluator
// answers a moment later, the way an engine would. What it was asked and what it answered is
// counted in "probe_web_log".
constexpr std::string_view kWebKind = "probe.webview";

lumo::gtk::PieceRenderer web_renderer() {
  lumo::gtk::PieceRenderer r;
  r.kind = kWebKind;
  r.create = [](lumo::gtk::GtkHost&, const lumo::core::Props&, std::uint64_t) {
    return gtk_label_new("web");
  };
  r.measure = [](GtkWidget*, std::optional<double>) { return std::pair{48.0, 24.0}; };
  return r;
}
// Registered during static initialisation, ahead of any mounting. The kind's name is constexpr, so
// it is ready by then whatever the order of initialisation.
const lumo::gtk::RendererRegistration kWebRenderer{&web_renderer};

// Mounts a single node with empty properties. The build is rvalue-qualified, so it is called on a
// piece that is being given up.
struct WebViewStandIn {
  lumo::core::NodeId build(lumo::core::NodeId parent) && {
    return mount_child(parent, kWebKind, lumo::core::Props{});
  }
};

// The two counts are raised at different moments: evaluations when a request arrives, answers
// after the sink has been called. A "never" script therefore leaves them apart for good.
struct WebLog {
  int evaluations = 0;
  int answers = 0;
};

// What the engine makes of each script the tests send: a JSON string, a JSON number as written,
// text that is not JSON, an error, or no answer at all ("never").
std::optional<lumo::core::piece_ops::WebEvalOutcome> engine_answer(const std::string& script) {
  if (script == "document.title") return R"("Probe \"page\" \u00e9")";
  if (script == "6 * 7") return "42.0";
  // The unquoted word and the open brace keep this from parsing as JSON, yet it is returned as a
  // successful outcome.
  if (script == "plain") return "plain {text";
  // An empty optional means that no answer comes at all, which is different from the error below.
  if (script == "never") return std::nullopt;
  return std::unexpected("ReferenceError: " + script + " is not defined");
}

// All parameters are taken by value because the coroutine goes on after the evaluator that spawned
// it has returned.
lumo::Task<void> answer_later(lumo::core::piece_ops::WebEvalSink sink,
                              lumo::core::piece_ops::WebEvalOutcome outcome, Signal<WebLog> log) {
  co_await lumo::core::sleep(30);
  sink(std::move(outcome));
  // Read only after the sleep, since other requests may have changed the log meanwhile. A copy
  // taken earlier would write their counts back to old values.
  WebLog now = log.get_untracked();
  ++now.answers;
  log.set(now);
}

void register_web_evaluator(Signal<WebLog> log) {
  lumo::core::piece_ops::register_handler(
      std::string(kWebKind), std::string(lumo::core::piece_ops::kWebViewEval),
      [log](lumo::core::NodeId, std::string_view script, std::any payload) {
        // The payload must hold exactly this sink type, otherwise the cast throws
        // std::bad_any_cast.
        auto sink = std::any_cast<lumo::core::piece_ops::WebEvalSink>(std::move(payload));
        // Counted before an answer is chosen, so requests that never get one are included.
        WebLog now = log.get_untracked();
        ++now.evaluations;
        log.set(now);
        // With no outcome nothing is spawned, and the sink is dropped without being called.
        if (auto outcome = engine_answer(std::string(script))) {
          (void)lumo::core::spawn_task(answer_later(std::move(sink), std::move(*outcome), log));
        }
      });
}

// A page stack for the navigation steps: "inbox" and "archive" are pages, each opened page goes
// on top, back pops one; the page on top is shown in "probe_page".
void register_pages(Signal<std::vector<std::string>> stack) {
  namespace nav = lumo::core::nav;
  // Every closure below captures the same stack signal, so the handler keeps no state of its own.
  // They read it untracked, as they answer a call and don't draw anything.
  nav::RouteHandler handler;
  handler.navigate = [stack](const std::string& page) {
    // An empty page name means home: it clears the stack and counts as success.
    if (page.empty()) {
      stack.set({});
      return true;
    }
    // An unknown page is refused before the stack is touched.
    if (page != "inbox" && page != "archive") return false;
    std::vector<std::string> pages = stack.get_untracked();
    // Opening the page already on top adds nothing, so inbox twice is one entry. Inbox, archive,
    // inbox is three, because only the top is compared.
    if (pages.empty() || pages.back() != page) pages.push_back(page);
    stack.set(std::move(pages));
    return true;
  };
  handler.back = [stack] {
    std::vector<std::string> pages = stack.get_untracked();
    // At home there is nothing to pop, and false tells the caller that the step did nothing.
    if (pages.empty()) return false;
    pages.pop_back();
    stack.set(std::move(pages));
    return true;
  };
  handler.top_key = [stack] {
    const std::vector<std::string> pages = stack.get_untracked();
    // Home is reported as an empty key, the same form that navigate accepts for it.
    return pages.empty() ? std::string() : pages.back();
  };
  handler.accept_pending = [](const std::string&) { return false; };
  handler.segments = [stack] {
    const std::vector<std::string> pages = stack.get_untracked();
    // Names only the page on top, not the way to it: with inbox and archive on the stack the
    // result is just archive.
    return pages.empty() ? std::vector<std::string>{} : std::vector<std::string>{pages.back()};
  };
  // Constant, like the active flag below: this handler is registered once and is never switched
  // off by the page.
  handler.activation = [] { return std::uint64_t{1}; };
  handler.is_active = [] { return true; };
  (void)nav::register_route_handler(std::move(handler));
}

// A second window under the key "probe_extra", filled with one green label.
void open_extra_window() {
  lumo::core::WindowSpec spec;
  spec.title = "Probe extra";
  spec.key = "probe_extra";
  spec.width = 320;
  spec.height = 200;
  (void)lumo::core::windows::open_window(spec, [](lumo::core::NodeId root) {
    std::vector<PiecePtr> children;
    children.push_back(boxed(PieceBuilder(Label::plain("Extra")).id("probe_extra_label")));
    Column(std::move(children), 6.0).build(root);
  });
}

// Creates the signals, collects the pieces in page order and mounts them together at the end. The
// toolbar and the application menu are built separately after the page.
void build(lumo::core::NodeId root) {
  install_probe_test_host();
  // Signals are handles: copies captured by different closures share one value. That is how a
  // button's handler and a label's text function meet without references to these locals.
  auto status = Signal<std::string>::create("ready");
  auto count = Signal<int>::create(0);
  auto typed = Signal<std::string>::create("");
  auto secret = Signal<std::string>::create("");
  auto fruits = Signal<std::vector<std::string>>::create({"apple", "banana", "cherry"});
  auto expanded = Signal<lumo::reactive::KeySet>::create({});

  std::vector<PiecePtr> children;
  children.push_back(status_label(status));
  children.push_back(boxed(PieceBuilder(Button::make("Press", [status, count] {
                             // The count is raised before it is read back, so the first press
                             // shows "tapped 1".
                             count.set(count.get_untracked() + 1);
                             status.set(lumo::format("tapped {}", count.get_untracked()));
                           })).id("probe_button")));
  // The inbox button opens a route, as a navigation row would; it shares the ask button's line so
  // that the controls below keep their places.
  std::vector<PiecePtr> ask_line;
  ask_line.push_back(boxed(PieceBuilder(Button::make("Ask", [status] {
                             // Written before the task is spawned, so it can't overwrite the
                             // dialog's answer. A script sees "asking" first, then "confirmed" or
                             // "declined".
                             status.set("asking");
                             (void)lumo::core::spawn_task(ask(status));
                           })).id("probe_ask")));
  // Reaches the page stack through the route handler, not directly. That handler is registered
  // further down, but before the button is mounted and can be pressed.
  ask_line.push_back(boxed(PieceBuilder(Button::make("Inbox", [] {
                             (void)lumo::core::nav::open_route("inbox");
                           })).id("probe_inbox")));
  auto web_log = Signal<WebLog>::create(WebLog{});
  // Registered before the web view is mounted, so a request can't find the node without its
  // evaluator.
  register_web_evaluator(web_log);
  ask_line.push_back(boxed(PieceBuilder(WebViewStandIn{}).id("probe_web")));
  ask_line.push_back(boxed(PieceBuilder(Label::plain(SharedFn<std::string()>([web_log] {
                             const WebLog now = web_log.get();
                             return lumo::format("evals {} answers {}", now.evaluations,
                                                 now.answers);
                           }))).id("probe_web_log")));
  children.push_back(boxed(Row(std::move(ask_line), 6.0)));
  children.push_back(boxed(PieceBuilder(TextField::bound(typed)).id("probe_field")));
  children.push_back(boxed(PieceBuilder(Label::plain(SharedFn<std::string()>([typed] {
                             return "echo " + typed.get();
                           }))).id("probe_echo")));
  TextField secure = TextField::bound(secret);
  secure.secure = BoolValue{true, {}};
  children.push_back(boxed(PieceBuilder(std::move(secure)).id("probe_secret")));
  // Shows only the length, so the secret itself doesn't appear in this label. The size is in
  // bytes: a single "é" in UTF-8 reads "secret 2".
  children.push_back(boxed(PieceBuilder(Label::plain(SharedFn<std::string()>([secret] {
                             return lumo::format("secret {}", secret.get().size());
                           }))).id("probe_secret_len")));
  // Has to start as one of the option values. The picker reads its selection from this signal, so
  // the change handler must write it as well as the status; choosing "Two" reports the value,
  // "picked two".
  auto choice = Signal<std::string>::create("one");
  children.push_back(boxed(
      PieceBuilder(Picker<std::string>{.options =
                                           PickerOptions<std::string>{
                                               {"one", "One"}, {"two", "Two"}, {"three", "Three"}},
                                       .selected = [choice] { return std::optional(choice.get()); },
                                       .on_change =
                                           [choice, status](const std::string& v) {
                                             choice.set(v);
                                             status.set("picked " + v);
                                           }})
          .id("probe_picker")));
  children.push_back(fruit_list(fruits, status));
  children.push_back(group_tree(expanded));
  children.push_back(boxed(PieceBuilder(Label::plain("Options"))
                               .id("probe_menu_owner")
                               .context_menu(context_entries(status))));
  ShapePiece square;
  square.spec = ShapeSpec{ShapeSpec::Rect{}};
  // Pure, opaque red, which gives a colour check on a shot one exact value to look for.
  square.fill.value = ShapeFill::Solid{lumo::core::Color{1, 0, 0, 1}};
  children.push_back(
      boxed(PieceBuilder(std::move(square)).id("probe_red").frame(Frame::of_size(40, 40))));
  // Counts open nodes, not visible rows: opening only "fruit" gives "expanded 1", although two
  // children appear.
  children.push_back(boxed(PieceBuilder(Label::plain(SharedFn<std::string()>([expanded] {
                             return lumo::format("expanded {}", expanded.get().size());
                           }))).id("probe_expanded")));
  auto pages = Signal<std::vector<std::string>>::create({});
  register_pages(pages);
  // An empty stack is shown as "page home"; otherwise the label names the top page, as in "page
  // archive".
  children.push_back(boxed(PieceBuilder(Label::plain(SharedFn<std::string()>([pages] {
                             const std::vector<std::string> stack = pages.get();
                             return "page " + (stack.empty() ? std::string("home") : stack.back());
                           }))).id("probe_page")));
  children.push_back(
      boxed(PieceBuilder(Button::make("Window", [] { open_extra_window(); })).id("probe_window")));
  children.push_back(boxed(PieceBuilder(Button::make("Name", [status] {
                             (void)lumo::core::spawn_task(ask_name(status));
                           })).id("probe_name")));
  children.push_back(boxed(PieceBuilder(Button::make("File", [status] {
                             (void)lumo::core::spawn_task(pick_file(status));
                           })).id("probe_file")));
  // Nothing collected above is mounted until this call, which also gives up the children.
  Column(std::move(children), 6.0).build(root);

  Toolbar::build(std::nullopt, ToolbarItem::new_button("probe_tb", "Mark")
                                   .on_press([status] { status.set("toolbar"); })
                                   .into_list());
  lumo::core::MenuItem app_item;
  app_item.label = "Say hello";
  // The command is registered first, because the menu item refers to its handler through the value
  // returned here.
  app_item.command =
      lumo::core::menu::register_command([status] { status.set("hello from the menu"); });
  lumo::core::MenuItem file;
  file.kind = lumo::core::MenuItem::Kind::Submenu;
  file.label = "Probe";
  // Moved in only after its label and command are set, since the local item must not be used
  // afterwards.
  file.children.push_back(std::move(app_item));
  lumo::core::menu::build_app_menu({std::move(file)});
}

}  // namespace

int main() {
  lumo::WindowSpec spec;
  spec.title = "Script probe";
  spec.width = 640;
  spec.height = 720;
  // The page is built inside the callback because its root node exists only once the application
  // hands it over.
  lumo::run_app(std::move(spec), [](lumo::core::NodeId root) { build(root); });
  return 0;
}
