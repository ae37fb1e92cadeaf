/*
 * Builds a small demo page, a column of a header, a card, a row of shapes and a banner, from the
 * signals that make_state() creates. The parts are first put together as values, and the last
 * statement builds them all under the parent. The symbol, the level and the notice are read from
 * their signals inside functions, so the page can follow the state after it is built.
 */
#include "showcase_page.hpp"

#include <algorithm>
#include <format>

#include "lumo/base/format.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/canvas.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"

namespace lumo::pieces::showcase {

PageState make_state() {
  return {reactive::Signal<std::string>::create("BTC-USD"), reactive::Signal<bool>::create(false),
          reactive::Signal<double>::create(0.6)};
}

core::NodeId build_page(core::NodeId parent, const PageState& state) {
  auto title = piece(Label::plain("Pieces").style(TextStyleCode::Title)).id("showcase_title");
  auto link =
      piece(Link{Label::plain("Documentation"), "https://example.org/lumo"}).id("showcase_link");
  auto header = Row(std::tuple{std::move(title), Spacer{}, std::move(link)}, 12.0);

  // The functions below capture copies of the signals, not the `state` reference, which may be
  // gone when they run.
  auto symbol = state.symbol;
  auto card = Card(std::tuple{
      piece(Label::plain(SharedFn<std::string()>([symbol] {
              return lumo::format("Tracking {}", symbol.get());
            })).style(TextStyleCode::BodyStrong))
          .id("showcase_symbol"),
      Label{.text = "Prices refresh every minute.", .dim = true},
  });

  auto level = state.level;
  ShapePiece gauge;
  gauge.spec = ShapeSpec{ShapeSpec::Capsule{}};
  gauge.fill.value = ShapeFill::Solid{Color{0.2, 0.6, 0.3, 1}};
  gauge.frame = RelativeFrame{0, 0, 1, 1};
  // Keeps the scale in range whatever the signal holds: 1.4 gives 1.0 and -0.2 gives 0.0.
  gauge.scale = SharedFn<double()>([level] { return std::clamp(level.get(), 0.0, 1.0); });
  auto shapes =
      Row(std::tuple{piece(std::move(gauge)).id("showcase_gauge").frame(Frame::of_size(120, 24)),
                     piece(ImagePiece{.aspect = 1.0, .source = core::ImageSource{"tickora-logo"}})
                         .frame(Frame::of_size(24, 24))
                         .id("showcase_logo")},
          8.0);

  // The flag starts false in make_state(), so the page opens without the banner.
  auto notice = state.notice;
  auto banner = Conditional([notice] { return notice.get(); },
                            [] {
                              return boxed(piece(Label::plain("Showing demo data"))
                                               .padding(SpacingStep::S1)
                                               .surface(core::SurfaceStyle::Card, 8)
                                               .id("showcase_notice"));
                            });

  // The id is a hook on the column's own build and not a decorator, so its place in this chain
  // does not matter.
  return piece(Column(std::tuple{std::move(header), std::move(card), std::move(shapes),
                                 std::move(banner)},
                      16.0))
      .padding(SpacingStep::S4)
      .max_width(640)
      .id("showcase_page")
      .build(parent);
}

}  // namespace lumo::pieces::showcase
