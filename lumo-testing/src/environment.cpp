/*
 * Changes environment variables for the lifetime of an object, then restores the earlier values in
 * reverse order, so a name set twice ends at its value from before the first set.
 */
#include "lumo/testing/environment.hpp"

#include <cstdlib>

namespace lumo::testing {
namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::initializer_list<Entry> values) {
  for (const auto& [name, value] : values) set(name, value);
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
}

void ScopedEnv::set(std::string name, std::optional<std::string> value) {
  const char* old = std::getenv(name.c_str());
  // Nullopt records a variable that was unset, so the restore removes it.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  apply(name, value);
}

}  // namespace lumo::testing
