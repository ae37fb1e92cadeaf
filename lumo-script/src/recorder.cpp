// The recorder: observers of dispatched events and route changes that print and record steps.
#include "recorder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_access.hpp"
#include "lumo/script_protocol/format.hpp"
#include "operations.hpp"

namespace lumo::script {
namespace recorder {
namespace {

namespace s = protocol::steps;

// One thread's recording, read and changed by both observers. `steps` and `labels` run in
// parallel: entry n of one belongs to entry n of the other, so every push or replacement has to
// touch both.
struct RecorderState {
  bool recording = false;
  bool log_actions = false;
  std::vector<Step> steps;
  std::vector<std::optional<std::string>> labels;
  // Value of `flush_count()` when the newest recorded step became a tap or select; empty after any
  // other recorded step. `record_navigation` uses it to tell whether a route change followed that
  // input closely.
  std::optional<std::uint64_t> input_gen;
  // Id of the latest `Clicked` element, kept so that a `TappedAt` for the same element is not
  // taken as a second tap.
  std::optional<std::string> last_click;
  std::optional<std::string> path;
  bool write_failing = false;  // the last save failed (reported once until one succeeds)
  bool busy = false;           // guards against re-entrant mutation
  std::function<void(std::string_view)> output;
};

// Being thread-local, the state set up by `start_recording` or `start_action_logging` exists only
// on the calling thread; an observer running on another thread finds both flags false and returns.
RecorderState& state() {
  thread_local RecorderState s;
  return s;
}

// Holds the state for one mutation; a nested one is a programming error.
class Borrow {
 public:
  // The output callback and the log calls in `save` run while a Borrow is held, so calling
  // `start_recording` from them would panic here.
  Borrow() : s_(state()) {
    if (s_.busy) lumo::panic("lumo-script: the recorder's state is already in use");
    s_.busy = true;
  }
  ~Borrow() { s_.busy = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  RecorderState* operator->() { return &s_; }
  RecorderState& operator*() { return s_; }

 private:
  RecorderState& s_;
};

// Whitespace runs as one space, none at the ends.
std::string normalised_label(std::string_view label) {
  std::string out;
  bool pending_space = false;
  for (char c : label) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      // The space is only noted here and written before the next visible character, which drops
      // runs at either end: "  Save \n as " becomes "Save as".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  return out;
}

void print_line(RecorderState& s, const Step& step, const std::optional<std::string>& label) {
  std::string line = step_line(step, label, s.recording) + "\n";
  if (s.output) {
    s.output(line);
    return;
  }
  // One write per line so lines from other writers do not interleave; errors are ignored.
  const char* at = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, at, left);
    if (n < 0 && errno == EINTR) continue;
    // Output is best effort: any error but an interruption drops the rest of the line, and
    // stopping on zero keeps the loop from spinning.
    if (n <= 0) break;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Rewrites the whole script from memory on each change, so one successful save also brings in the
// steps that earlier failed saves missed. Does nothing until a path is set.
void save(RecorderState& s) {
  if (!s.path) return;
  std::expected<void, std::string> written =
      replace_file(*s.path, write_recorded_steps(s.steps, s.labels));
  if (!written) {
    // Recording goes on in memory and the next change tries again; the failure is reported once
    // until a save succeeds.
    if (!s.write_failing) {
      log::error(kLogTarget, "cannot write the recorded script: {}", written.error());
    }
    s.write_failing = true;
    return;
  }
  if (s.write_failing) log::info(kLogTarget, "the recorded script is written again to {}", *s.path);
  s.write_failing = false;
}

// Decides whether `next` supersedes `last`. Navigations match whatever their routes; selects and
// inputs must share an id. Typing "a" then "ab" into one field thus leaves a single input of "ab",
// while repeated taps stay separate steps.
bool same_kind_on_same_id(const Step& last, const Step& next) {
  if (last.get_if<s::Navigate>() && next.get_if<s::Navigate>()) return true;
  if (const auto* a = last.get_if<s::Select>()) {
    const auto* b = next.get_if<s::Select>();
    return b != nullptr && a->id == b->id;
  }
  if (const auto* a = last.get_if<s::Input>()) {
    const auto* b = next.get_if<s::Input>();
    return b != nullptr && a->id == b->id;
  }
  return false;
}

void push_step(RecorderState& s, Step step, std::optional<std::string> label) {
  if (!s.steps.empty() && same_kind_on_same_id(s.steps.back(), step)) {
    s.steps.back() = std::move(step);
    s.labels.back() = std::move(label);
    return;
  }
  s.steps.push_back(std::move(step));
  s.labels.push_back(std::move(label));
}

bool is_tap_or_select(const Step& step) {
  return step.get_if<s::Tap>() != nullptr || step.get_if<s::Select>() != nullptr;
}

// Prints an action and, while recording, stores and saves it. `from_tap_at` marks a step made from
// `TappedAt`: after a `Clicked` on "ok", a `TappedAt` on "ok" is dropped, but one on another id
// counts as a tap of its own. The click is tracked even when actions are only logged.
void record_action(Step step, std::optional<std::string> label, const std::string& id,
                   bool from_tap_at) {
  Borrow s;
  const bool tap = step.get_if<s::Tap>() != nullptr;
  if (from_tap_at && tap && s->last_click == id) return;
  if (tap && !from_tap_at) {
    s->last_click = id;
  } else {
    s->last_click.reset();
  }
  print_line(*s, step, label);
  if (!s->recording) return;
  // Worked out before `step` is moved into the list, since the moved-from step can no longer be
  // asked for its kind.
  const bool marks_input = is_tap_or_select(step);
  push_step(*s, std::move(step), std::move(label));
  if (marks_input) {
    s->input_gen = core::tree::flush_count();
  } else {
    s->input_gen.reset();
  }
  save(*s);
}

// Records a route change. When it comes at most one flush after a recorded tap or select, it takes
// that step's place, so the script holds the navigation rather than the input that led to it.
void record_navigation(Step step, std::optional<std::string> label) {
  Borrow s;
  if (!s->recording) {
    print_line(*s, step, label);
    return;
  }
  bool replaces = false;
  if (s->input_gen && !s->steps.empty() && is_tap_or_select(s->steps.back())) {
    const std::uint64_t now = core::tree::flush_count();
    // With `input_gen` 41, a count of 42 gives 1 and replaces the input; 43 gives 2 and adds a
    // step. A count below the stored one is taken as 0 instead of wrapping round to a huge
    // unsigned difference.
    replaces = (now > *s->input_gen ? now - *s->input_gen : 0) <= 1;
  }
  print_line(*s, step, label);
  if (replaces) {
    // Assigned directly because `push_step` would not merge a navigation into a tap or select.
    s->steps.back() = std::move(step);
    s->labels.back() = std::move(label);
  } else {
    push_step(*s, std::move(step), std::move(label));
  }
  // The input is now used up; a further route change straight after this one merges through
  // `push_step` as a repeated navigation.
  s->input_gen.reset();
  save(*s);
}

void install_observers() {
  core::set_event_observer(&on_recorded_event);
  core::nav::set_route_observer(
      std::make_shared<
          const std::function<void(const std::string&, const std::optional<std::string>&)>>(
          &on_recorded_route));
}

bool node_is_secure(core::NodeId node) {
  return core::tree::try_with_backend_raw([&](core::TreeBackend& backend) {
           const auto* tree = dynamic_cast<const core::NodeTree*>(&backend);
           return tree != nullptr && tree->is_secure(node);
         })
      .value_or(true);  // when the tree cannot tell, the text is treated as a secret
}

}  // namespace

// Turns an event into a replayable step, or nothing for kinds the script has no step for. A toggle
// becomes a select with index 1 for on and 0 for off. `secure` matters only for text changes,
// where the placeholder stands in for the typed text in the step.
std::optional<Step> step_for_event(std::string id, const core::EventPayload& payload, bool secure) {
  if (payload.get_if<core::ev::Clicked>() || payload.get_if<core::ev::TappedAt>()) {
    return Step(s::Tap{.id = std::move(id), .repeat = 1});
  }
  if (const auto* text = payload.get_if<core::ev::TextChanged>()) {
    return Step(s::Input{.id = std::move(id),
                         .text = secure ? std::string(kSecretPlaceholder) : text->text});
  }
  if (const auto* toggled = payload.get_if<core::ev::Toggled>()) {
    return Step(s::Select{.id = std::move(id), .index = toggled->on ? 1 : 0});
  }
  if (const auto* committed = payload.get_if<core::ev::ValueCommitted>()) {
    return Step(s::SetValue{.id = std::move(id), .value = committed->value});
  }
  if (const auto* selected = payload.get_if<core::ev::Selected>()) {
    return Step(s::Select{.id = std::move(id), .index = selected->selected});
  }
  if (const auto* activated = payload.get_if<core::ev::Activated>()) {
    return Step(s::Activate{.id = std::move(id), .index = activated->position});
  }
  return std::nullopt;
}

// Builds the line shown for a step, without a newline; `recording` picks only the prefix. A select
// of index 1 on "theme" labelled "Dark" ends in: select theme = 1  "Dark".
std::string step_line(const Step& step, const std::optional<std::string>& label, bool recording) {
  std::string line = recording ? "lumo record \xE2\x96\xB8 " : "lumoscript \xE2\x96\xB8 ";
  if (const auto* tap = step.get_if<s::Tap>()) {
    line += "tap " + tap->id;
  } else if (const auto* input = step.get_if<s::Input>()) {
    line += lumo::format("input {} = {}", input->id, ops::quote_text(input->text.value_or("")));
  } else if (const auto* value = step.get_if<s::SetValue>()) {
    line += lumo::format("set_value {} = {}", value->id, ops::number_text(value->value));
  } else if (const auto* select = step.get_if<s::Select>()) {
    line += lumo::format("select {} = {}", select->id, select->index);
  } else if (const auto* activate = step.get_if<s::Activate>()) {
    line += lumo::format("activate {} = {}", activate->id, activate->index);
  } else if (const auto* navigate = step.get_if<s::Navigate>()) {
    // An empty route is shown as "/" here only; the step itself keeps the empty string.
    line +=
        "navigate \xE2\x86\x92 " + (navigate->route.empty() ? std::string("/") : navigate->route);
  } else {
    line += step.op_name();
  }
  if (label) line += "  \"" + normalised_label(*label) + "\"";
  return line;
}

// Serialises the steps and adds each label as a trailing YAML comment on the line with the step's
// id or route: id: save becomes id: save # "Save". Steps are matched to labels by counting lines
// that begin with "- " at column zero, so this relies on `steps_to_yaml` starting each step that
// way, in order.
std::string write_recorded_steps(const std::vector<Step>& steps,
                                 const std::vector<std::optional<std::string>>& labels) {
  const std::string yaml = protocol::steps_to_yaml(steps);
  std::string out;
  std::ptrdiff_t step = -1;
  bool annotated = false;
  std::size_t start = 0;
  while (start < yaml.size()) {
    std::size_t end = yaml.find('\n', start);
    // A last line without a newline is still handled, and gets one in the output.
    if (end == std::string::npos) end = yaml.size();
    std::string line = yaml.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("- ")) {
      ++step;
      annotated = false;
    }
    // Lines ahead of the first list item leave `step` at -1 and pass through unchanged.
    if (step >= 0 && !annotated && static_cast<std::size_t>(step) < steps.size() &&
        static_cast<std::size_t>(step) < labels.size() && labels[step]) {
      const Step& current = steps[step];
      // Stays empty for step kinds not listed below, which skips the annotation.
      std::string_view key;
      if (current.get_if<s::Tap>() || current.get_if<s::Input>() || current.get_if<s::Activate>() ||
          current.get_if<s::Select>()) {
        key = "id:";
      } else if (current.get_if<s::Navigate>()) {
        key = "route:";
      }
      std::string_view trimmed(line);
      // The key may share its line with the list dash, so the dash is removed before comparing.
      if (trimmed.starts_with("- ")) trimmed.remove_prefix(2);
      while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) {
        trimmed.remove_prefix(1);
      }
      if (!key.empty() && trimmed.starts_with(key)) {
        // Normalising removes line breaks, which would otherwise end the comment and leave the
        // rest of the label to be parsed as YAML.
        std::string label = normalised_label(*labels[step]);
        std::erase(label, '"');
        line += " # \"" + label + "\"";
        annotated = true;
      }
    }
    out += line;
    out += '\n';
  }
  return out;
}

// Writes a temporary file next to the target and renames it over the target, so a reader sees the
// old script or the new one and never half of one. On failure the old file stays in place.
std::expected<void, std::string> replace_file(const std::string& path, std::string_view text) {
  std::string temp = path + ".XXXXXX";
  // mkstemp creates the file with O_EXCL (never through a link) and mode 0600.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(lumo::format("{}: {}", path, std::strerror(errno)));
  }
  const char* at = text.data();
  std::size_t left = text.size();
  int error = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  // Flushed before the rename so that, after a crash, the final name does not point at data that
  // never reached the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Closed on every path; an earlier error is kept, as it is the more telling one.
  if (::close(fd) != 0 && error == 0) error = errno;
  // rename replaces a link at the path itself instead of writing where it points.
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    // Uses the saved `error`, because `unlink` may have changed `errno`.
    return std::unexpected(lumo::format("{}: {}", path, std::strerror(error)));
  }
  return {};
}

// Event observer: looks up the element's id and label, then hands over to `record_action`.
// Elements without an id are skipped, since a step needs one to name its target. The tree is
// queried before any Borrow is taken.
void on_recorded_event(std::uint64_t target, const core::EventPayload& payload) {
  {
    const RecorderState& s = state();
    if (!s.recording && !s.log_actions) return;
  }
  const core::NodeId node = core::NodeId::from_bits(target);
  std::optional<std::string> id = core::tree::try_element_id(node);
  if (!id) return;
  const bool secure = payload.get_if<core::ev::TextChanged>() != nullptr && node_is_secure(node);
  std::optional<Step> step = step_for_event(*id, payload, secure);
  if (!step) return;
  std::optional<std::string> label = core::tree::node_label(node);
  // An empty label (an element with neither a label nor a value text) is no label.
  if (label && label->empty()) label.reset();
  record_action(std::move(*step), std::move(label), *id,
                payload.get_if<core::ev::TappedAt>() != nullptr);
}

void on_recorded_route(const std::string& route, const std::optional<std::string>& label) {
  {
    const RecorderState& s = state();
    if (!s.recording && !s.log_actions) return;
  }
  record_navigation(Step(s::Navigate{.route = route}), label);
}

// Turns on printing without recording. The inner block releases the Borrow before the observers
// are installed.
void start_action_logging() {
  {
    Borrow s;
    s->log_actions = true;
  }
  install_observers();
}

// Returns a copy, so the result is unaffected by later events.
std::vector<Step> recorded_steps() {
  return state().steps;
}

std::vector<std::optional<std::string>> recorded_labels() {
  return state().labels;
}

void set_output_for_testing(std::function<void(std::string_view)> output) {
  state().output = std::move(output);
}

void reset_for_testing() {
  state() = RecorderState{};
  core::set_event_observer(nullptr);
  core::nav::set_route_observer(nullptr);
}

}  // namespace recorder

// Starts a recording, or redirects a running one: a second call keeps the steps so far and writes
// them to the new path. Saving at once creates the file before the first step and shows early
// whether the path can be written.
void start_recording(std::string path) {
  {
    recorder::Borrow s;
    if (!s->recording) {
      s->steps.clear();
      s->labels.clear();
      s->input_gen.reset();
      s->path.reset();
      s->recording = true;
    }
    s->path = std::move(path);
    recorder::save(*s);
  }
  recorder::install_observers();
}

// Reads the environment switches. An empty `LUMO_RECORD` counts as unset, and `LUMO_LOG_ACTIONS`
// must be exactly "1". With both on, an action is still printed once, as both modes share the same
// observers.
void apply_recording_switches() {
  if (const char* path = std::getenv("LUMO_RECORD"); path != nullptr && *path != '\0') {
    start_recording(path);
  }
  if (const char* log_actions = std::getenv("LUMO_LOG_ACTIONS");
      log_actions != nullptr && std::string_view(log_actions) == "1") {
    recorder::start_action_logging();
  }
}

}  // namespace lumo::script
