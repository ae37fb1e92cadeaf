// The test host of an application's test build.
#include "lumo/script/test_host.hpp"

#include <memory>
#include <utility>

#include "lumo/core/app/present.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/model/conformance.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo {

std::function<void(core::NodeId)> test_host(std::function<void(core::NodeId)> root_view,
                                            std::function<void()> reset) {
  return [root_view = std::move(root_view), reset = std::move(reset)](core::NodeId root) {
    root_view(root);
    core::conformance::set_test_host(std::make_shared<const std::function<void()>>([reset] {
      // A dialog an earlier test left open (an about dialog) would cover the page.
      (void)core::tree::close_unawaited_dialog();
      core::run_pending_flush();
      if (reset) reset();
      reactive::Runtime::drain();
    }));
  };
}

}  // namespace lumo
