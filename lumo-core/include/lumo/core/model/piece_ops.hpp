#pragma once
// Piece operations: named actions that a piece kind answers for its nodes, registered per UI
// thread by (piece kind, action name). The automation host runs them on a node by its kind; a
// node whose kind registered nothing does not handle the action.
//
//   core::piece_ops::register_handler("acme.webview", core::piece_ops::kWebViewEval,
//       [](NodeId node, std::string_view script, std::any payload) {
//         auto sink = std::any_cast<core::piece_ops::WebEvalSink>(std::move(payload));
//         engine_of(node).evaluate(script, std::move(sink));   // answers later
//       });
//
// Handlers are called with no borrow held on the registry, so a handler may register or remove
// handlers.

#include <any>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lumo/core/node_id.hpp"

namespace lumo::core::piece_ops {

// Called with the node, the action's text and its boxed payload.
using Handler = std::shared_ptr<
    const std::function<void(NodeId node, std::string_view text, std::any payload)>>;

// Registers (or replaces) this thread's handler of `action` for nodes of `kind`.
void register_handler(std::string kind, std::string action,
                      std::function<void(NodeId, std::string_view, std::any)> handler);
// Forgets it; nothing when none is registered.
void unregister_handler(std::string_view kind, std::string_view action);

// A second reference to the handler registered for the pair, or none.
[[nodiscard]] std::optional<Handler> lookup(std::string_view kind, std::string_view action);

// Runs the handler registered for the node's piece kind and the action with the text and the
// payload and answers true; without one (or without the node) drops the payload and answers false.
bool perform(NodeId node, std::string_view action, std::string_view text, std::any payload);

// The action that evaluates a script in a web view: its text is the script and its payload a
// WebEvalSink, which the web view calls later, on the UI thread, with the outcome.
inline constexpr std::string_view kWebViewEval = "lumo.webview.eval";
// The result text of an evaluation (as the engine gives it, JSON text for a JSON value), or the
// engine's error text.
using WebEvalOutcome = std::expected<std::string, std::string>;
using WebEvalSink = std::function<void(WebEvalOutcome outcome)>;

}  // namespace lumo::core::piece_ops
