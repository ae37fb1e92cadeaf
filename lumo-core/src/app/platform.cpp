// Platform and toolkit names, and the undo and edit handlers of the main window.
#include "lumo/core/app/platform.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "lumo/reactive/runtime.hpp"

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

using SharedHandler = std::shared_ptr<const std::function<void(std::uint8_t)>>;

struct Handlers {
  SharedHandler undo;
  SharedHandler edit;
};

Handlers& handlers() {
  thread_local Handlers h;
  return h;
}

SharedHandler share(std::function<void(std::uint8_t)> handler) {
  if (!handler) return nullptr;
  return std::make_shared<const std::function<void(std::uint8_t)>>(std::move(handler));
}

// A new reference is taken first, so the handler may replace itself while it runs.
bool invoke(SharedHandler handler, std::uint8_t kind) {
  if (!handler) return false;
  reactive::batch([&] { (*handler)(kind); });
  return true;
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

void set_undo_handler(std::function<void(std::uint8_t)> handler) {
  handlers().undo = share(std::move(handler));
}

void set_edit_handler(std::function<void(std::uint8_t)> handler) {
  handlers().edit = share(std::move(handler));
}

bool invoke_undo_handler(std::uint8_t kind) {
  return invoke(handlers().undo, kind);
}

bool invoke_edit_handler(std::uint8_t kind) {
  return invoke(handlers().edit, kind);
}

}  // namespace lumo::core
