// Fuzz target of the step and request readers. Beyond "no crash", it checks the readers' own
// promises: a step that reads writes an object that reads back to the same step (by text and by
// value), and an error from text always carries its position.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lumo/script_protocol/format.hpp"
#include "lumo/script_protocol/ids.hpp"
#include "lumo/script_protocol/memory.hpp"
#include "lumo/script_protocol/request.hpp"
#include "lumo/script_protocol/step.hpp"

namespace {

using lumo::script::protocol::Step;

bool has_non_finite(const nlohmann::json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (has_non_finite(item)) return true;
    }
  }
  return false;
}

void check(bool condition) {
  if (!condition) std::abort();
}

void check_step(const Step& step) {
  nlohmann::json written = step.serialize();
  check(written.is_object());
  // A step holding only finite numbers reads back unchanged; NaN and infinities are written as
  // null.
  if (has_non_finite(written)) return;
  auto from_value = Step::from_json_value(written);
  check(from_value.has_value() && *from_value == step);
  auto from_text = Step::from_json_text(written.dump());
  check(from_text.has_value() && *from_text == step);
  (void)lumo::script::protocol::step_element_ids(step);
  (void)lumo::script::protocol::steps_to_yaml({step});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto step = Step::from_json_text(text);
  if (step) {
    check_step(*step);
  } else {
    check(step.error().find(" at line ") != std::string::npos);
  }

  auto request = lumo::script::protocol::Request::from_line(text);
  if (request) {
    check_step(request->step);
    auto again = lumo::script::protocol::Request::from_line(request->to_line());
    if (!has_non_finite(request->step.serialize())) check(again.has_value() && *again == *request);
  }

  (void)lumo::script::protocol::parse_memory_size(text);
  static const std::vector<lumo::script::protocol::ElementIdEntry> entries = {
      {"lumo::search", "lumo", "1", {}, false}, {"wl_row", "tickora", "1", {}, true}};
  (void)lumo::script::protocol::parse_element_key(entries, text);
  return 0;
}
