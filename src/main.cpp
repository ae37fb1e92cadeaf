// Tickora's entry: the application descriptor and its root view, handed to the framework.
#include <malloc.h>

#include <utility>

#include "app_shell/descriptor.hpp"
#include "app_shell/root_view.hpp"
#include "lumo/run.hpp"

namespace tickora {

// Runs the application until it quits.
void app_main() {
  lumo::run_app(app_descriptor(),
                [](lumo::core::NodeId root) { lumo::pieces::build_boxed(root_view(), root); });
}

}  // namespace tickora

int main() {
  // Blocks under 256 MB come from the heap, and up to 2 GB freed at its top stay there for the
  // next ones. The watchlist of a large list builds and drops its charts' records on every return
  // to it (about 1.4 GB at a thousand symbols, most of it in blocks of tens to hundreds of MB); by
  // default each such block is handed back to the system when freed and faulted in again page by
  // page on the next build, which cost more than the build itself.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 2047 * 1024 * 1024);
  tickora::app_main();
  return 0;
}
