#pragma once
// Row ids of the navigation model. A navigation uses one of two id types throughout: a required
// text (`std::string`) or an optional text (`RowKey`, where the absent id is the built-in "about"
// row). Wherever a text key is formed from an id, an absent id reads as "".
//
//   key_text(RowKey{})        == ""
//   key_text(RowKey{"AAPL"})  == "AAPL"

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::pieces {

// A row key in the optional form: absent stands for the built-in about row.
using RowKey = std::optional<std::string>;

// The route text of the built-in about row.
inline constexpr std::string_view kAboutRowText = "about";

template <class K>
concept NavKey = std::same_as<K, std::string> || std::same_as<K, RowKey>;

// The key text of an id: its text, or "" for an absent id.
[[nodiscard]] inline std::string_view key_text(const std::string& id) {
  return id;
}
[[nodiscard]] inline std::string_view key_text(const RowKey& id) {
  return id ? std::string_view(*id) : std::string_view();
}

// The records of the navigation model, defined in nav/model.hpp.
template <class K>
struct NavRow;
template <class K>
struct NavItem;
template <class K>
struct NavColumns;

}  // namespace lumo::pieces
