#pragma once
// A route store that keeps the saved routes in memory, for the tests of saved and restored routes.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lumo/core/model/nav.hpp"

namespace lumo::pieces::test {

struct MemoryRouteStore final : core::nav::RouteStore {
  std::map<std::string, std::string, std::less<>> saved;
  std::optional<std::string> load(std::string_view key) override {
    auto it = saved.find(key);
    return it == saved.end() ? std::nullopt : std::optional(it->second);
  }
  void save(std::string_view key, std::string_view route) override {
    saved[std::string(key)] = std::string(route);
  }
};

}  // namespace lumo::pieces::test
