// Window, screenshot, navigation and dialog steps. Each runs once on the UI thread; the ones that
// wait for a state (a route, a presented dialog, a painted frame) fail retryably until it holds.
#include <atomic>
#include <string_view>
#include <variant>

#include "lumo/base/format.hpp"
#include "lumo/base/utf8.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/present.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/runtime.hpp"
#include "operations.hpp"
#include "steps.hpp"

namespace lumo::script::steps_impl {
namespace {

using ops::quote_text;

// In-process capture state, shared by every connection for the life of the process.
CaptureCounters g_capture;

// The request whose render checkpoint is being waited for: a new request starts a new wait.
std::uint32_t g_screenshot_request = 0;

Reply without_image() {
  Reply reply = Reply::success();
  reply.screenshot_unsupported = true;
  return reply;
}

std::string optional_quoted(const std::optional<std::string>& text) {
  return text ? lumo::format("Some({})", quote_text(*text)) : std::string("None");
}

// Returns a reference into `spec`, so the spec must outlive its use. The lambda spells out its
// return type because plain deduction would copy the string and leave the reference dangling. Each
// alternative of the variant needs a `title` string.
const std::string& title_of(const core::DialogSpec& spec) {
  return std::visit([](const auto& kind) -> const std::string& { return kind.title; }, spec.value);
}

// What the dialog steps look at and answer: the newest pending presentation (the dialog on top),
// else a dialog that covers a window without being awaited (an about dialog), which has no id.
struct Shown {
  // Empty for an unawaited dialog; Respond reads this to choose between answering by id and
  // closing the dialog.
  std::optional<std::uint64_t> presentation;
  std::string title;
};
// An awaited presentation wins and returns without touching the tree. Otherwise the tree is asked,
// and the flush runs whether or not it found a dialog.
std::optional<Shown> pending() {
  if (auto presented = core::present::newest_presentation()) {
    return Shown{presented->first, title_of(presented->second)};
  }
  std::optional<std::string> unawaited = core::tree::unawaited_dialog();
  core::run_pending_flush();
  if (unawaited) return Shown{std::nullopt, std::move(*unawaited)};
  return std::nullopt;
}

}  // namespace

Reply run(const s::CloseWindow& step) {
  // Without a name the launch window is meant. A name that matches no window closes nothing, and
  // the step still succeeds.
  const std::optional<core::NodeId> window =
      step.window ? core::windows::find_window(*step.window) : core::windows::launch_window();
  if (window) core::windows::close_window(*window);
  reactive::Runtime::drain();
  return Reply::success();
}

// Runs once per attempt: the gates and the render checkpoint answer with a failure until they
// hold, and only then is an image taken. Retries must carry the same `request_number`, or each
// attempt would begin a new wait.
Reply run(const s::Screenshot& step, std::uint32_t request_number) {
  if (Reply settled = ops::require_settled(); !settled.ok) return settled;
  if (Reply ready = ops::require_frame_ready(); !ready.ok) return ready;
  std::optional<core::NodeId> target;
  // Dereferences `step.window`, so call it only where a window name was given.
  auto no_window = [&] {
    return ops::fail(lumo::format("no window {}", quote_text(*step.window)), true);
  };
  if (step.window) {
    target = core::windows::find_window(*step.window);
    if (!target) return no_window();
  }
  // If request 7 is tried three times, only its first attempt is fresh; request 8 is then fresh
  // again.
  const bool fresh = request_number != g_screenshot_request;
  g_screenshot_request = request_number;
  const core::DeferredCapture checkpoint = core::tree::capture_window(target, fresh);
  core::run_pending_flush();
  // A failed checkpoint is final, while one that is not ready yet asks for another attempt.
  if (checkpoint.kind == core::DeferredCapture::Kind::Failed) {
    return ops::fail(lumo::format("screenshot readiness: {}", checkpoint.error), false);
  }
  if (checkpoint.kind == core::DeferredCapture::Kind::NotReady) {
    return ops::fail_fast_retry("waiting for screenshot render checkpoint");
  }
  // Out of process, the reply holds no image, only the revision whose checkpoint has passed.
  if (!step.in_process) {
    Reply reply = Reply::success();
    reply.capture_revision = request_number;
    return reply;
  }
  core::CaptureResult png;
  // The name is looked up again because a flush has run since the first lookup, and the window may
  // have gone in the meantime.
  if (step.window) {
    target = core::windows::find_window(*step.window);
    if (!target) return no_window();
    png = core::tree::capture_dialog(*target);
  } else {
    png = core::tree::capture_content();
  }
  core::run_pending_flush();
  if (!png) return g_capture.failed();
  g_capture.succeeded();
  Reply reply = Reply::success();
  reply.png_base64 = ops::encode_base64(*png);
  reply.capture_revision = request_number;
  return reply;
}

// Ends the current streak of failures. Once `captured_once` is set, later failures can no longer
// mark capture as unsupported.
void CaptureCounters::succeeded() {
  failures.store(0);
  captured_once = true;
}

// Turns a failed capture into a retry or, when the attempts are used up, a success without an
// image. Once capture is marked unsupported, later requests get that answer at once.
Reply CaptureCounters::failed() {
  if (!captured_once && unsupported) {
    failures.store(0);
    return without_image();
  }
  // `fetch_add` yields the count before this failure. Were `kAttempts` 3, failures one to three
  // would see 0, 1 and 2 and be retried, and the fourth would see 3 and give up.
  const std::uint32_t earlier = failures.fetch_add(1);
  if (earlier < kAttempts) return ops::fail("the window has nothing to capture yet", true);
  failures.store(0);
  // A process that has captured before is not marked, so its next failure starts a new round of
  // attempts.
  if (!captured_once) unsupported = true;
  return without_image();
}

Reply run(const s::DeepLink& step) {
  reactive::Runtime::drain();
  const std::string_view url = step.url;
  const std::size_t scheme_end = url.find("://");
  const std::string_view route =
      scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  if (!core::nav::open_route(route)) {
    return ops::fail(lumo::format("no route for {}", quote_text(step.url)), true);
  }
  reactive::Runtime::drain();
  return Reply::success();
}

// Success means the URL was queued, not that anything opened it.
Reply run(const s::OpenUrl& step) {
  core::queue_open_url(step.url);
  return Reply::success();
}

// Unlike DeepLink, passes the route on as written, with no scheme removed.
Reply run(const s::Navigate& step) {
  reactive::Runtime::drain();
  if (!core::nav::open_route(step.route)) {
    return ops::fail(lumo::format("no route {}", quote_text(step.route)), true);
  }
  reactive::Runtime::drain();
  return Reply::success();
}

// Goes back through the navigation model or, with `native`, through the tree. If neither pops a
// level, both paths fall through to the size check below.
Reply run(const s::NavBack& step) {
  if (!step.native) {
    if (core::nav::navigate_back()) {
      reactive::Runtime::drain();
      return Reply::success();
    }
  } else {
    // Popping waits for running transitions. Each tree call is followed by a flush before its
    // result is acted on.
    const bool settled = core::tree::transitions_settled();
    core::run_pending_flush();
    if (!settled) return ops::fail("ui transitions still settling", true);
    const bool popped = core::tree::pop_native_navigation();
    core::run_pending_flush();
    if (popped) return Reply::success();
  }
  // A wide window shows every level side by side: there is nothing to pop and nothing missing.
  const core::SizeClasses classes = core::ambient::read_current();
  // Both classes must be known, but only the second decides: Compact there, or either one unset,
  // leads to the retryable failure.
  if (classes.first != core::SizeClass::Unset && classes.second != core::SizeClass::Unset &&
      classes.second != core::SizeClass::Compact) {
    return Reply::success();
  }
  return ops::fail("nothing to pop", true);
}

Reply run(const s::AssertRoute& step) {
  const std::optional<std::string> current = core::nav::current_route();
  if (current && *current == step.route) return Reply::success();
  return ops::fail(lumo::format("expected route {}, current {}", quote_text(step.route),
                                optional_quoted(current)),
                   true);
}

Reply run(const s::DialogMode& step) {
  const core::DialogMode mode = step.mode == protocol::DialogMode::Scripted
                                    ? core::DialogMode::Scripted
                                    : core::DialogMode::Native;
  if (auto stored = core::present::set_dialog_mode(mode); !stored) {
    return ops::fail(std::move(stored.error()), false);
  }
  return Reply::success();
}

// An unawaited dialog counts as presented here too.
Reply run(const s::AssertNotPresented&) {
  const auto presented = pending();
  if (!presented) return Reply::success();
  return ops::fail(lumo::format("unanswered presentation: {}", quote_text(presented->title)), true);
}

Reply run(const s::AssertPresented& step) {
  const auto presented = pending();
  if (!presented) return ops::fail("no modal presented", true);
  if (!step.title) return Reply::success();
  // Both titles go through `plain_text` before the comparison; the failure message shows the
  // expected one as the script wrote it.
  const std::string shown = ops::plain_text(presented->title);
  if (shown == ops::plain_text(*step.title)) return Reply::success();
  return ops::fail(
      lumo::format("modal title {} != expected {}", quote_text(shown), quote_text(*step.title)),
      true);
}

// When several answers are given, the first in the order dismiss, text, path, button wins. With
// none, the dialog is dismissed.
Reply run(const s::Respond& step) {
  const auto presented = pending();
  if (!presented) return ops::fail("no modal to respond to", true);
  if (!presented->presentation) {
    // Nothing awaits an answer from it: any response closes it.
    (void)core::tree::close_unawaited_dialog();
    core::run_pending_flush();
    reactive::Runtime::drain();
    return Reply::success();
  }
  core::DialogResponse response{core::DialogResponse::Dismissed{}};
  if (step.dismiss) {
    response.value = core::DialogResponse::Dismissed{};
  } else if (step.text) {
    response.value = core::DialogResponse::TextEntered{*step.text};
  } else if (step.path) {
    // The temporary directory may be named in bytes that are not UTF-8; the answer is text.
    response.value = core::DialogResponse::FilesChosen{
        {utf8::to_valid_lossy(ops::resolve_against_base_dir(*step.path))}};
  } else if (step.button) {
    // Button positions count from 0; a negative index names no button.
    if (*step.button < 0) {
      return ops::fail(lumo::format("respond: button {} is not a button index", *step.button),
                       false);
    }
    // The negative check must come first: cast to unsigned, -1 would become 18446744073709551615.
    response.value = core::DialogResponse::ButtonPressed{static_cast<std::uint64_t>(*step.button)};
  }
  (void)core::present::respond(*presented->presentation, std::move(response));
  reactive::Runtime::drain();
  return Reply::success();
}

}  // namespace lumo::script::steps_impl
