/*
 * Keeps one launcher record per thread and sends it over the session bus. The badge and progress
 * setters copy the stored record, change only their own fields and pass the result to
 * update_launcher_state, which stores it before sending. The bus connection is opened at the first
 * send and replaced once it is found closed. A failed send is only logged, so the record outlives
 * it and goes out whole with the next request.
 */
#include "launcher.hpp"

#include <glib.h>

#include <cstdlib>
#include <format>
#include <limits>

#include "lumo/base/log.hpp"

namespace lumo::gtk {
namespace {

constexpr std::string_view kTarget = "lumo_toolkit_gtk::shell::unity";

std::string debug_form(const platform::LauncherProps& p) {
  auto field = [](const auto& v) { return v ? lumo::format("Some({})", *v) : std::string("None"); };
  return lumo::format("LauncherProps {{ count: {}, progress: {}, urgent: {} }}", field(p.count),
                      field(p.progress), field(p.urgent));
}

}  // namespace

std::string launcher_id() {
  const char* value = std::getenv("LUMO_APP_ID");
  if (value && *value && g_utf8_validate(value, -1, nullptr)) return value;
  return std::string(kBuiltInLauncherId);
}

// The copy of state_ carries progress and urgency over unchanged. The Other kind returns before
// the update, so nothing is sent for it.
void Launcher::set_app_badge(const BadgeRequest& badge) {
  platform::LauncherProps next = state_;
  switch (badge.kind) {
    case BadgeRequest::Kind::Cleared: next.count.reset(); break;
    case BadgeRequest::Kind::Count:
      if (badge.count == 0) {
        next.count.reset();
      } else {
        next.count = badge.count;
      }
      break;
    case BadgeRequest::Kind::Other: return;
  }
  update_launcher_state(next);
}

// The value is passed on without a range check: kind 3 with 0.4 gives progress 0.4 and no urgency,
// kind 7 with 0.4 adds the urgent mark.
void Launcher::set_app_progress(std::uint64_t kind, double value) {
  platform::LauncherProps next = state_;
  if (kind <= 1) {
    next.progress.reset();
    next.urgent.reset();
  } else if (kind <= 3) {
    next.progress = value;
    next.urgent.reset();
  } else {
    next.progress = value;
    next.urgent = true;
  }
  update_launcher_state(next);
}

void Launcher::update_launcher_state(const platform::LauncherProps& props) {
  state_ = props;
  send_launcher_entry(launcher_id());
}

void Launcher::send_launcher_entry(const std::string& id) {
  if (!connection_ || connection_->is_closed()) {
    connection_.reset();
    auto opened = platform::connect_session_bus();
    // Without a bus the record stays stored; the next request tries again.
    if (!opened) return;
    connection_ = std::move(*opened);
  }
  const auto sent = platform::launcher_entry_update(*connection_, id, state_);
  if (sent) {
    log::logf(log::Level::Debug, kTarget, "gtk: launcher entry {} {}", id, debug_form(state_));
  } else {
    log::logf(log::Level::Debug, kTarget, "gtk: launcher entry {} not sent: {}", id,
              sent.error().message());
  }
}

Launcher& thread_launcher() {
  thread_local Launcher launcher;
  return launcher;
}

}  // namespace lumo::gtk
