// The navigation example program: a window with the example's navigation piece. The presentation
// follows the window's width; the sections collapse, a detail column sits beside the symbols'
// pages and every row's page is inset at its sides; the search sits above the rows with its
// suggestions; the selected row and the collapsed sections are saved and restored at the next
// start.

#include <utility>

#include "lumo/run.hpp"
#include "nav_example.hpp"

int main() {
  lumo::WindowSpec spec;
  spec.title = "Lumo navigation";
  spec.width = 960;
  spec.height = 640;
  lumo::run_app(std::move(spec), [](lumo::core::NodeId root) {
    const auto state = lumo::pieces::nav_example::make_state();
    (void)lumo::pieces::build_boxed(
        lumo::pieces::nav_example::navigation(
            state, lumo::pieces::NavPreference::Automatic, "example",
            {.sections = true, .detail = true, .padded = true, .search_above = true}),
        root);
  });
  return 0;
}
