// Platform and toolkit names, stored once per process.
#include "lumo/core/app/platform.hpp"

#include <mutex>
#include <utility>

namespace lumo::core {
namespace {

struct Names {
  std::mutex mutex;
  std::optional<std::string> platform;
  std::optional<std::string> toolkit;
};

Names& names() {
  static Names* n = new Names();  // never destroyed: read from exit paths
  return *n;
}

}  // namespace

void set_platform_names(std::string platform, std::string toolkit) {
  Names& n = names();
  std::lock_guard lock(n.mutex);
  if (!n.platform) n.platform = std::move(platform);
  if (!n.toolkit) n.toolkit = std::move(toolkit);
}

std::optional<std::string> platform_name() {
  Names& n = names();
  std::lock_guard lock(n.mutex);
  return n.platform;
}

std::optional<std::string> toolkit_name() {
  Names& n = names();
  std::lock_guard lock(n.mutex);
  return n.toolkit;
}

}  // namespace lumo::core
