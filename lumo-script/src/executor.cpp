// The step executor: one procedure per kind, chosen by the step's tag.
#include <type_traits>
#include <variant>

#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"
#include "memory.hpp"
#include "steps.hpp"

namespace lumo::script {
namespace {

namespace s = protocol::steps;

template <class Kind>
constexpr bool kBuiltHere = requires(const Kind& kind) { steps_impl::run(kind); };

}  // namespace

Reply execute_step(const Step& step, std::uint32_t request_number) {
  return std::visit(
      [&](const auto& kind) -> Reply {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, s::Pause> || std::is_same_v<Kind, s::ExpectExit>) {
          return Reply::success();
        } else if constexpr (std::is_same_v<Kind, s::MemoryUsage>) {
          return memory_report(kind.fail_if_above);
        } else if constexpr (std::is_same_v<Kind, s::SamplePixel> ||
                             std::is_same_v<Kind, s::Screenshot>) {
          return steps_impl::run(kind, request_number);
        } else if constexpr (kBuiltHere<Kind>) {
          return steps_impl::run(kind);
        } else {
          // Conformance steps are served by a later part of the host.
          return Reply::failure(
              lumo::format("{}: this step is not available in this build", Kind::op_name), false);
        }
      },
      step.body);
}

}  // namespace lumo::script
