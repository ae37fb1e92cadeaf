#include "pages/common/pages.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/capability.hpp"
#include "lumo/core/element_key.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/menus.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "pages/detail/detail_page.hpp"
#include "pages/watchlist/watchlist.hpp"
#include "quotes/load.hpp"
#include "quotes/store.hpp"
#include "state/scene.hpp"

namespace tickora::pages {

using lumo::l10n_ui::Text;
using lumo::pieces::boxed;
using lumo::pieces::Label;
using lumo::pieces::PiecePtr;
using lumo::pieces::SharedFn;
using lumo::pieces::TextValue;

Label styled_label(TextValue text, TextStyleCode style, FontWeight weight) {
  Label label = Label::plain(std::move(text)).style(style);
  label.font.weight = weight;
  return label;
}

TextValue message(std::string_view id) {
  return Text::message(id).into_shared();
}

std::string ltr_figure(std::string figure) {
  // Read with tracking, so a label built from a figure wraps it again when the language changes.
  if (figure.empty() || !lumo::core::is_rtl_language(lumo::l10n::current_locale())) return figure;
  return "\u2066" + figure + "\u2069";
}

std::string demo_notice_text() {
  return Text::message("demo_notice_chosen").resolve();
}

PiecePtr demo_notice() {
  return boxed(
      lumo::pieces::piece(styled_label(SharedFn<std::string()>([] { return demo_notice_text(); }),
                                       TextStyleCode::Note, FontWeight::Bold))
          .id("demo_notice")
          .padding(12, 10, 12, 10)
          .background(DEMO_AMBER)
          .corner_radius(10));
}

PiecePtr demo_notice_section() {
  return boxed(lumo::pieces::Conditional(
      [] { return quotes::watched_data_source() == quotes::DataSource::Demo; },
      [] { return demo_notice(); }));
}

lumo::reactive::Signal<bool> settings_unread() {
  using Flag = lumo::reactive::Signal<bool>;
  thread_local std::optional<Flag> flag;
  if (!flag) flag = Flag::create_in(lumo::reactive::Runtime::root_owner(), false);
  return *flag;
}

PiecePtr settings_unread_section() {
  const lumo::reactive::Signal<bool> shown = settings_unread();
  return boxed(lumo::pieces::Conditional(
      [shown] { return shown.get(); },
      [] {
        return boxed(lumo::pieces::piece(styled_label(message("settings_unread_notice"),
                                                      TextStyleCode::Note, FontWeight::Bold))
                         .id("settings_unread_notice")
                         .padding(12, 10, 12, 10)
                         .background(DEMO_AMBER)
                         .corner_radius(10));
      }));
}

void open_symbol(std::string_view symbol) {
  if (symbol.empty()) return;
  // A navigation that shows the symbol takes it first: the sidebar selects the symbol's own row.
  // The symbol is one route segment, whatever characters it holds ("BTC/USD", "EURUSD=X").
  if (lumo::core::nav::open_route(lumo::core::nav::percent_encode(symbol))) return;
  push_on_route_stack(current_scene(), symbol);
}

detail_page::Slots page_slots() {
  return detail_page::Slots{
      .change_chip =
          [](quotes::QuoteResource resource, std::string id) {
            return watchlist::change_chip(std::move(resource),
                                          lumo::core::KeyedElementId{.text = std::move(id)});
          },
      .demo_notice = [] { return demo_notice_section(); },
  };
}

PiecePtr symbol_page(std::string symbol, detail_page::Slots slots) {
  const quotes::SymbolList tracked = quotes::quote_store().symbols.get_untracked();
  if (std::ranges::find(tracked, symbol) == tracked.end()) {
    return boxed(lumo::pieces::Column<std::vector<PiecePtr>>{});
  }
  PiecePtr page = detail_page(symbol, std::move(slots));
  if (lumo::core::tree::capability(lumo::core::Cap::MultiWindow) ==
      lumo::core::SupportLevel::Unsupported) {
    return page;
  }
  std::vector<lumo::pieces::MenuEntry> entries;
  entries.push_back(lumo::pieces::MenuEntry::item(message("open_in_new_window"))
                        .on_select(open_page_window(symbol)));
  return boxed(lumo::pieces::piece(std::move(page)).context_menu(std::move(entries)));
}

namespace {

// A symbol window shows the range choice of the first window with a `Scene`. It keeps a `Scene`
// of its own whose range follows that window's both ways for as long as both windows are open,
// and keeps its last value after that window closes: a page that read the other window's signals
// directly would read disposed signals once that window is gone.
void provide_borrowed_scene() {
  using lumo::reactive::Effect;
  using lumo::reactive::Owner;
  const Scene own = Scene::create();
  lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), own);
  // Untracked: the window borrows from whichever window has a Scene as it opens.
  const std::optional<SceneWindow> found = find_scene_window();
  if (!found) return;
  const Scene& other = found->scene;
  own.range.set(other.range.get_untracked());
  // The two mirroring effects live under the other window, so that they end with whichever of
  // the two windows closes first.
  const lumo::reactive::OwnerKey link = Owner::new_child_of(found->owner);
  lumo::reactive::with_owner(link, [&] {
    Effect::create([from = other.range, to = own.range] {
      const std::uint32_t range = from.get();
      lumo::reactive::untrack([&] { to.set_if_changed(range); });
    });
    Effect::create([from = own.range, to = other.range] {
      const std::uint32_t range = from.get();
      lumo::reactive::untrack([&] { to.set_if_changed(range); });
    });
  });
  lumo::reactive::on_cleanup([link] { Owner::dispose(link); });
}

}  // namespace

std::function<void()> open_page_window(std::string symbol) {
  return [symbol = std::move(symbol)] {
    lumo::core::WindowSpec spec;
    spec.title = symbol;
    spec.width = SYMBOL_WINDOW_WIDTH;
    spec.height = SYMBOL_WINDOW_HEIGHT;
    (void)lumo::core::windows::open_window(spec, [symbol](lumo::core::NodeId root) {
      provide_borrowed_scene();
      lumo::pieces::build_boxed(
          boxed(lumo::pieces::piece(lumo::pieces::Scroll{symbol_page(symbol, page_slots())})
                    .fill(true, true)),
          root);
    });
  };
}

void open_symbol_window(std::string_view symbol) {
  open_page_window(std::string(symbol))();
}

}  // namespace tickora::pages
