// The autodrive script: parsing and running.
#include "lumo/core/model/autodrive.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <memory>

#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/posters.hpp"

namespace lumo::core::autodrive {
namespace {

constexpr std::string_view kTarget = "lumo_core";

Capture& capture_slot() {
  thread_local Capture capture;
  return capture;
}

FrameWait& frame_wait_slot() {
  thread_local FrameWait wait;
  return wait;
}

// A decimal floating-point number making up the whole text (an optional sign included). A number
// past the range of a double is still a number: it reads as infinity or zero with its sign.
std::optional<double> parse_double(std::string_view text) {
  return text::parse_decimal(text);
}

// An optional "+" or "-" followed by decimal digits, in range.
std::optional<std::int64_t> parse_int(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  constexpr std::uint64_t kMax =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

Action action_of(std::string_view verb, std::optional<std::string_view> arg) {
  if (verb == "tap") return Tap{};
  if (verb == "press") return Press{};
  if (verb == "drag") {
    Drag drag;
    if (arg) {
      const std::size_t colon = arg->find(':');
      if (colon != std::string_view::npos) {
        auto dx = parse_double(arg->substr(0, colon));
        auto dy = parse_double(arg->substr(colon + 1));
        if (dx && dy) drag = Drag{*dx, *dy};
      }
    }
    return drag;
  }
  if (!arg) return Find{};
  if (verb == "text") return SetText{std::string(*arg)};
  if (verb == "value") return SetValue{parse_double(*arg).value_or(0.0)};
  if (verb == "toggle") return Toggle{*arg == "true"};
  if (verb == "select") return Select{parse_int(*arg).value_or(-1)};
  return Find{};
}

void send(NodeId node, EventPayload payload) {
  dispatch_event(node.bits(), std::move(payload));
}

void shoot(const std::string& path) {
  Capture capture = capture_slot();
  std::expected<std::vector<std::uint8_t>, std::string> png =
      capture ? capture() : std::unexpected(std::string("no window"));
  if (!png) {
    log::warn(kTarget, "lumo autodrive: snapshot failed: {}", png.error());
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out)
    out.write(reinterpret_cast<const char*>(png->data()),
              static_cast<std::streamsize>(png->size()));
}

void flush_all() {
  run_pending_flush();
}

}  // namespace

std::vector<Command> parse(std::string_view script) {
  std::vector<Command> out;
  std::size_t start = 0;
  while (start <= script.size()) {
    std::size_t end = script.find(';', start);
    if (end == std::string_view::npos) end = script.size();
    const std::string_view command = script.substr(start, end - start);
    start = end + 1;
    if (command.empty()) continue;
    const std::size_t first = command.find(':');
    const std::string_view head = command.substr(0, first);
    std::optional<std::string_view> rest;
    if (first != std::string_view::npos) rest = command.substr(first + 1);
    if (head == "shot") {
      out.emplace_back(Shot{std::string(rest.value_or(std::string_view()))});
      continue;
    }
    ElementCommand element{std::string(head), Find{}};
    if (rest) {
      const std::size_t second = rest->find(':');
      const std::string_view verb = rest->substr(0, second);
      std::optional<std::string_view> arg;
      if (second != std::string_view::npos) arg = rest->substr(second + 1);
      element.action = action_of(verb, arg);
    }
    out.emplace_back(std::move(element));
  }
  return out;
}

void set_capture(Capture capture) {
  capture_slot() = std::move(capture);
}

void set_frame_wait(FrameWait wait) {
  frame_wait_slot() = std::move(wait);
}

namespace {

// The header-bar entry with this id in a bar whose owner is still in the tree: toolbar entries
// have no node of their own.
std::optional<ToolbarEntry> toolbar_entry(std::string_view id) {
  for (const toolbar::OwnerBar& bar : toolbar::bars()) {
    if (!tree::contains(bar.owner)) continue;
    auto it = std::ranges::find(bar.entries, id, &ToolbarEntry::id);
    if (it != bar.entries.end()) return *it;
  }
  return std::nullopt;
}

// A tap or press on a header-bar entry, as a click on its button: a button runs its command, a
// toggle flips. Anything else is said in a warning.
void press_toolbar_entry(const ToolbarEntry& entry) {
  const std::string quoted = text::debug_quoted(entry.id);
  if (entry.enabled == ToolbarEnabled::No) {
    log::warn(kTarget, "lumo autodrive: {} is disabled, not pressed", quoted);
    return;
  }
  if (entry.command == 0) {
    log::warn(kTarget, "lumo autodrive: {} has no action", quoted);
  } else if (std::holds_alternative<ToolbarButton>(entry.control)) {
    dispatch_event(kNoNodeBits, ev::Command{.id = entry.command});
  } else if (const auto* toggle = std::get_if<ToolbarToggle>(&entry.control)) {
    dispatch_event(kNoNodeBits, ev::ToolbarInput{.item = entry.command,
                                                 .value = {ToolbarValue::Flag{!toggle->on}}});
  } else {
    log::warn(kTarget, "lumo autodrive: {} is no button of the header bar", quoted);
  }
}

// Runs one element command; false when no element has its id.
bool run_element(ElementCommand& element) {
  std::optional<NodeId> node = tree::find_by_element_id(element.id);
  flush_all();
  if (!node) {
    if (std::optional<ToolbarEntry> entry = toolbar_entry(element.id)) {
      if (std::holds_alternative<Tap>(element.action) ||
          std::holds_alternative<Press>(element.action)) {
        press_toolbar_entry(*entry);
      } else if (!std::holds_alternative<Find>(element.action)) {
        log::warn(kTarget, "lumo autodrive: {} is a header-bar entry: only tap and press reach it",
                  text::debug_quoted(element.id));
      }
      return true;
    }
    log::warn(kTarget, "lumo autodrive: id {} not found", text::debug_quoted(element.id));
    return false;
  }
  std::visit(
      [&](auto& action) {
        using T = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<T, Tap>) {
          // A person's tap at the centre: a button takes it as a click, anything else as a tap.
          // A control that could not take it is said in a warning.
          std::optional<Rect> frame = tree::node_frame(*node);
          std::optional<NodeValue> value = tree::node_value(*node);
          flush_all();
          if (!frame) {
            log::warn(kTarget, "lumo autodrive: {} is not laid out, not tapped",
                      text::debug_quoted(element.id));
          } else if (value && value->enabled == 0) {
            log::warn(kTarget, "lumo autodrive: {} is disabled, not tapped",
                      text::debug_quoted(element.id));
          } else {
            send(*node, ev::Clicked{});
            send(*node, ev::TappedAt{.x = frame->width / 2, .y = frame->height / 2});
          }
        } else if constexpr (std::is_same_v<T, Press>) {
          send(*node, ev::Clicked{});
        } else if constexpr (std::is_same_v<T, Drag>) {
          std::optional<Rect> frame = tree::node_frame(*node);
          flush_all();
          if (!frame) return;
          const double cx = frame->width / 2;
          const double cy = frame->height / 2;
          send(*node,
               ev::Dragged{.x = cx, .y = cy, .dx = 0, .dy = 0, .phase = GesturePhase::Began});
          for (GesturePhase phase : {GesturePhase::Changed, GesturePhase::Ended}) {
            send(*node, ev::Dragged{.x = cx + action.dx,
                                    .y = cy + action.dy,
                                    .dx = action.dx,
                                    .dy = action.dy,
                                    .phase = phase});
          }
        } else if constexpr (std::is_same_v<T, SetText>) {
          tree::set_text(*node, action.text);
          send(*node, ev::TextChanged{.text = action.text});
        } else if constexpr (std::is_same_v<T, SetValue>) {
          send(*node, ev::ValueChanged{.value = action.value});
        } else if constexpr (std::is_same_v<T, Toggle>) {
          send(*node, ev::Toggled{.on = action.on});
        } else if constexpr (std::is_same_v<T, Select>) {
          send(*node, ev::Selected{.selected = action.option});
        }
      },
      element.action);
  return true;
}

// Runs the commands from `next` on. A shot after an element command waits, when a frame wait is
// installed, for the window to draw what the commands changed; the rest of the script then runs
// from the continuation.
void run_from(std::shared_ptr<std::vector<Command>> commands, std::size_t next) {
  bool changed = false;
  for (; next < commands->size(); ++next) {
    Command& command = (*commands)[next];
    if (const Shot* shot = std::get_if<Shot>(&command)) {
      const FrameWait& wait = frame_wait_slot();
      if (changed && wait) {
        flush_all();  // what the commands left pending reaches the window before the wait
        wait([commands, next] {
          shoot(std::get<Shot>((*commands)[next]).path);
          // The wait may call from inside the window's frame: the commands after the shot run
          // on a later turn of the main loop.
          reactive::post_to_main([commands, next] { run_from(commands, next + 1); });
        });
        return;
      }
      shoot(shot->path);
      changed = false;
      continue;
    }
    if (run_element(std::get<ElementCommand>(command))) changed = true;
  }
}

}  // namespace

void run_autodrive(std::string_view script) {
  run_from(std::make_shared<std::vector<Command>>(parse(script)), 0);
}

}  // namespace lumo::core::autodrive
