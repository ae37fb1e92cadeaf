#pragma once
// Environment variables set (or unset) for the lifetime of a scope.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumo::testing {

// Sets each variable (nullopt unsets it) and restores the earlier values, in reverse order, when
// the scope ends. Environment changes are process-wide: use it from one thread only.
class ScopedEnv {
 public:
  using Entry = std::pair<std::string, std::optional<std::string>>;
  ScopedEnv(std::initializer_list<Entry> values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets one more variable, remembered like those given to the constructor.
  void set(std::string name, std::optional<std::string> value);

 private:
  std::vector<Entry> saved_;
};

}  // namespace lumo::testing
