#pragma once
// TextValue: the text a piece shows, fixed or computed.
//
//   TextValue fixed = "Watchlist";                          // never changes after the build
//   TextValue live = SharedFn<std::string()>([=] { return name.get(); });
//
// A computed text is read once untracked for the node's props, then kept current by a property
// binding (`bind`): the node gets an update only when the text's bytes change.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "lumo/core/node_id.hpp"
#include "lumo/core/props.hpp"
#include "lumo/pieces/shared_fn.hpp"

namespace lumo::pieces {

class TextValue {
 public:
  TextValue() = default;
  TextValue(std::string text) : value_(std::move(text)) {}  // NOLINT: implicit by design
  TextValue(const char* text) : value_(std::string(text)) {}
  TextValue(std::string_view text) : value_(std::string(text)) {}
  TextValue(SharedFn<std::string()> fn) : value_(std::move(fn)) {}  // NOLINT

  [[nodiscard]] bool is_shared() const { return value_.index() == 1; }
  // The text; a computed one is called directly, so a running effect subscribes to its reads.
  [[nodiscard]] std::string get() const;
  // The text with nothing subscribed.
  [[nodiscard]] std::string get_untracked() const;
  [[nodiscard]] TextValue clone() const { return *this; }
  [[nodiscard]] const SharedFn<std::string()>* function() const {
    return std::get_if<SharedFn<std::string()>>(&value_);
  }

  // Keeps `node`'s text current: a fixed text does nothing; a computed one gets a property binding
  // seeded with its current text, which sends `make_update(text)` with `remeasure` whenever the
  // text's bytes change.
  void bind(core::NodeId node, bool remeasure,
            std::function<core::Props(const std::string&)> make_update) &&;

 private:
  std::variant<std::string, SharedFn<std::string()>> value_;
};

}  // namespace lumo::pieces
