// The step executor: one procedure per kind, chosen by the step's tag.
#include <type_traits>
#include <variant>

#include "lumo/script/conformance.hpp"
#include "memory.hpp"
#include "steps.hpp"

namespace lumo::script {
namespace {

namespace s = protocol::steps;

// Is false, instead of a compile error, when steps_impl has no run for the kind, which lets the
// static_assert below give a readable message.
template <class Kind>
constexpr bool kBuiltHere = requires(const Kind& kind) { steps_impl::run(kind); };

}  // namespace

Reply execute_step(const Step& step, std::uint32_t request_number) {
  return std::visit(
      [&](const auto& kind) -> Reply {
        using Kind = std::decay_t<decltype(kind)>;
        // These two kinds do nothing here and succeed at once; this function neither waits nor
        // watches for an exit.
        if constexpr (std::is_same_v<Kind, s::Pause> || std::is_same_v<Kind, s::ExpectExit>) {
          return Reply::success();
        } else if constexpr (std::is_same_v<Kind, s::MemoryUsage>) {
          return memory_report(kind.fail_if_above);
        } else if constexpr (std::is_same_v<Kind, s::SamplePixel> ||
                             std::is_same_v<Kind, s::Screenshot>) {
          // Only these two procedures receive the request number.
          return steps_impl::run(kind, request_number);
        } else if constexpr (std::is_same_v<Kind, s::Tests>) {
          return conformance::list_tests();
        } else if constexpr (std::is_same_v<Kind, s::RunTests>) {
          return conformance::run_tests_step(kind.filter, kind.shots, kind.case_timeout_secs);
        } else {
          // Checked only for kinds that no branch above took, so a new step kind without a
          // procedure stops the build.
          static_assert(kBuiltHere<Kind>, "every step kind has a procedure");
          return steps_impl::run(kind);
        }
      },
      step.body);
}

}  // namespace lumo::script
