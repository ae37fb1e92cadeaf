// The settings root view: a navigation stack whose root page lists the about row and the pages
// (or the one page's groups), with the pages, the about page and the subpages pushed above it as
// the path signal of the installed settings says.
//
//   "lumo.nav" settings_stack (presentation Stack)
//     ├─ "lumo.nav_page" root     ── settings_root: about row, page rows (built once)
//     ├─ "lumo.nav_page" path[0]  ── page view, about page or subpage (owner of its own)
//     └─ "lumo.nav_page" path[n]  ── the shown page
//
// Each pushed page is titled by its entry's title and built under an owner of its own, disposed
// with its nodes when its entry leaves the path; the view's own back removes the last entry.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/core/bindings.hpp"
#include "lumo/core/element_key.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/model/assets.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/symbols.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/canvas.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/nav/cover.hpp"
#include "lumo/pieces/nav/stack_layout.hpp"
#include "lumo/pieces/nav/state.hpp"
#include "lumo/pieces/toolbar.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/settings/views.hpp"
#include "settings_state.hpp"
#include "views_internal.hpp"

namespace lumo::settings {
namespace {

using core::NodeId;
using pieces::boxed;
using pieces::Label;
using pieces::PieceBuilder;
using pieces::PiecePtr;

constexpr std::string_view kSubpagePrefix = "page:";

PiecePtr empty_piece() {
  return boxed(pieces::Column{std::vector<PiecePtr>{}, 0});
}

// Appends `entry` to the path (a tap on a page row or on the about row).
void push_entry(const reactive::Signal<std::vector<PathEntry>>& path, PathEntry entry) {
  path.update([&](std::vector<PathEntry>& entries) { entries.push_back(std::move(entry)); });
}

// A row of the root page (its parts side by side, filling the width): a control named `name` that
// pushes `entry` when tapped or on Enter or Space.
PiecePtr pushing_row(std::vector<PiecePtr> parts, std::string element_id,
                     reactive::Signal<std::vector<PathEntry>> path, PathEntry entry,
                     pieces::SharedFn<std::string()> name) {
  return boxed(PieceBuilder(pieces::Row{std::move(parts), 12})
                   .activatable(std::move(name), [path, entry] { push_entry(path, entry); })
                   .element_id(std::move(element_id))
                   .fill(true, false));
}

// A row's accessible name: its texts, joined by commas.
pieces::SharedFn<std::string()> joined_name(std::vector<TextValue> texts) {
  return pieces::SharedFn<std::string()>([texts = std::move(texts)] {
    std::string out;
    for (const TextValue& text : texts) {
      const std::string part = text.get();
      if (part.empty()) continue;
      if (!out.empty()) out += ", ";
      out += part;
    }
    return out;
  });
}

// The page's icon as an image source: a named image of the assets, else the name itself for the
// toolkit to find in the icon theme, or the SVG glyph of a built-in symbol; none when the page has
// no icon, the name is empty or the code has no glyph.
std::optional<core::ImageSource> shown_icon(const Page& page) {
  if (!page.icon()) return std::nullopt;
  if (const auto* code = std::get_if<std::uint32_t>(&*page.icon())) {
    if (*code > 0xFF) return std::nullopt;
    std::optional<std::string> svg = core::symbols::symbol_svg(static_cast<std::uint8_t>(*code));
    if (!svg) return std::nullopt;
    return core::ImageSource{
        std::make_shared<const std::vector<std::uint8_t>>(svg->begin(), svg->end())};
  }
  return detail::icon_source(std::get<std::string>(*page.icon()));
}

PiecePtr chevron() {
  return boxed(Label{.text = "\u203A", .wrap = false, .dim = true}.style(detail::kBodyStyle));
}

// A row per page: the icon in a 24 × 24 frame (`with_icon`: empty when the page has none, so the
// titles line up), the title with the subtitle below it, and "›".
PiecePtr page_row(const Page& page, const reactive::Signal<std::vector<PathEntry>>& path,
                  bool with_icon) {
  std::vector<PiecePtr> parts;
  if (with_icon) {
    PiecePtr icon = empty_piece();
    if (std::optional<core::ImageSource> source = shown_icon(page)) {
      pieces::ImagePiece image;
      image.source = std::move(*source);
      image.symbolic = true;
      icon = boxed(std::move(image));
    }
    parts.push_back(boxed(PieceBuilder(std::move(icon)).frame(pieces::Frame::of_size(24, 24))));
  }
  std::vector<PiecePtr> labels;
  labels.push_back(boxed(detail::body(page.title())));
  if (page.subtitle()) labels.push_back(boxed(detail::small_dim(*page.subtitle())));
  parts.push_back(boxed(pieces::Column{std::move(labels), 2}));
  parts.push_back(boxed(pieces::Spacer{}));
  parts.push_back(chevron());
  static constexpr core::KeyedIdDeclaration kPrefsGroup{"prefs_group"};
  std::vector<TextValue> name{page.title()};
  if (page.subtitle()) name.push_back(*page.subtitle());
  return pushing_row(std::move(parts), core::make_element_key(kPrefsGroup, page.id()).text, path,
                     PathEntry(page.id()), joined_name(std::move(name)));
}

PiecePtr about_row(const About& about, const reactive::Signal<std::vector<PathEntry>>& path) {
  std::vector<PiecePtr> parts;
  std::optional<core::ImageSource> logo =
      about.icon_ ? detail::icon_source(about.icon_->get_untracked()) : std::nullopt;
  if (logo) {
    pieces::ImagePiece image;
    image.source = std::move(*logo);
    parts.push_back(boxed(
        PieceBuilder(std::move(image)).frame(pieces::Frame::of_size(48, 48)).corner_radius(10)));
  }
  std::vector<PiecePtr> labels;
  std::vector<TextValue> texts{about.name_.value_or(TextValue(std::string("Tickora")))};
  Label name = Label{.text = texts.front(), .wrap = false}.style(detail::kBodyStyle);
  name.font.weight = core::FontWeight::Bold;
  labels.push_back(boxed(std::move(name)));
  if (std::optional<std::string> version = version_text(about)) {
    texts.emplace_back(*version);
    labels.push_back(boxed(detail::small_dim(std::move(*version))));
  }
  parts.push_back(boxed(pieces::Column{std::move(labels), 2}));
  parts.push_back(boxed(pieces::Spacer{}));
  parts.push_back(chevron());
  return pushing_row(std::move(parts), "settings_about", path, std::nullopt,
                     joined_name(std::move(texts)));
}

// The root page: the about row, then the one visible page's groups or one row per visible page;
// the one page's header heads it all.
PiecePtr root_page(const std::shared_ptr<Installed>& settings) {
  std::vector<PiecePtr> parts;
  std::vector<const Page*> pages = visible_pages(settings->pages);
  if (pages.size() == 1 && pages.front()->header()) {
    if (PiecePtr header = (*pages.front()->header())()) parts.push_back(std::move(header));
  }
  if (settings->about) {
    std::vector<detail::BoxedRow> rows;
    rows.push_back({about_row(*settings->about, settings->path), 8});
    parts.push_back(detail::boxed_group(std::nullopt, std::move(rows), std::nullopt));
  }
  if (pages.size() == 1) {
    for (const Group& group : pages.front()->groups()) {
      if (auto view = group_view(group)) parts.push_back(std::move(*view));
    }
    if (pages.front()->footer()) {
      if (PiecePtr footer = (*pages.front()->footer())()) parts.push_back(std::move(footer));
    }
  } else if (!pages.empty()) {
    const bool with_icons =
        std::ranges::any_of(pages, [](const Page* p) { return shown_icon(*p).has_value(); });
    std::vector<detail::BoxedRow> rows;
    for (const Page* page : pages) {
      rows.push_back({page_row(*page, settings->path, with_icons), page->subtitle() ? 8.0 : 15.0});
    }
    parts.push_back(detail::boxed_group(std::nullopt, std::move(rows), std::nullopt));
  }
  PiecePtr column = boxed(PieceBuilder(pieces::Column{std::move(parts), 24})
                              .element_id("settings_root")
                              .padding(16)
                              .fill(true, false));
  return boxed(pieces::Scroll{detail::clamped(std::move(column))});
}

// A layout node that fills the page it is built in.
NodeId mount_fill(NodeId parent) {
  core::LayoutHints hints;
  hints.fill_width = true;
  hints.fill_height = true;
  return pieces::mount_child(parent, "lumo.layout", {}, std::make_shared<core::FillAllLayout>(),
                             hints);
}

// The route segments of a path: page ids, "about" for the about page; a subpage ends them, as no
// route leads to it.
std::vector<std::string> route_segments(const std::vector<PathEntry>& path) {
  std::vector<std::string> out;
  for (const PathEntry& entry : path) {
    if (!entry) {
      out.emplace_back("about");
    } else if (entry->starts_with(kSubpagePrefix)) {
      break;
    } else {
      out.push_back(*entry);
    }
  }
  return out;
}

struct Pushed {
  PathEntry entry;
  NodeId page;
  reactive::OwnerKey owner;
};

// One mounted root view: its stack node, root page and pushed pages.
struct StackMount {
  std::weak_ptr<Installed> settings;
  reactive::Signal<std::vector<PathEntry>> path;
  reactive::OwnerKey owner;
  NodeId nav;
  NodeId root_page;
  std::vector<Pushed> pages;
  std::uint64_t native_pops = 0;  // pages the view popped by itself, not yet taken off `pages`
  reactive::Signal<bool> at_root;
  core::toolbar::Visibility outer_active;
  NodeId window;

  // A page node under the stack's node, laid out as a root of its own at the size its host
  // reports.
  NodeId make_page(std::string title) const {
    const NodeId page = core::tree::create_node(
        "lumo.nav_page",
        core::NavPageProps{.title = std::move(title), .role = core::NavPageRole::Content},
        std::make_shared<core::FillAllLayout>(), core::LayoutHints{}, true);
    core::tree::append_child(nav, page);
    core::tree::add_root(page);
    core::on_event(page, [page](const core::EventPayload& payload) {
      if (const auto* e = payload.get_if<core::ev::Resized>()) {
        core::tree::set_window_root_size_and_relayout(page, e->width, e->height);
        core::run_pending_flush();
      }
    });
    return page;
  }

  // Keeps a page's title equal to what `title` answers (read with tracking) while the current
  // owner lives: a page already shown takes the new language's title.
  static void bind_title(NodeId page, std::string seed, std::function<std::string()> title) {
    core::bind_prop(
        page, std::move(seed), std::move(title), [](NodeId target, const std::string& text) {
          core::tree::set_props_and_flush(
              target, core::NavPageProps{.title = text, .role = core::NavPageRole::Content}, false);
        });
  }

  void push(const PathEntry& entry) {
    auto installed = settings.lock();
    const std::string title = installed
                                  ? reactive::untrack([&] { return path_title(*installed, entry); })
                                  : std::string();
    const NodeId page = make_page(title);
    const reactive::OwnerKey page_owner = reactive::Owner::new_child_of(owner);
    reactive::with_owner(page_owner, [&] {
      if (installed) {
        bind_title(page, title, [weak = settings, entry]() -> std::string {
          auto live = weak.lock();
          return live ? path_title(*live, entry) : std::string();
        });
      }
      PiecePtr content = installed ? stack_page(installed, entry) : empty_piece();
      (void)pieces::build_boxed(std::move(content), mount_fill(page));
    });
    pages.push_back(Pushed{entry, page, page_owner});
    ++root_view_counters().pages_built;
  }

  // The view pops the top page unless it already did; its owner goes before its nodes.
  void pop() {
    Pushed top = std::move(pages.back());
    pages.pop_back();
    if (native_pops > 0) {
      --native_pops;
    } else if (core::tree::contains(nav)) {
      core::tree::set_props_and_flush(nav, core::NavCommand{core::NavCommand::Pop{}}, false);
    }
    drop(top);
  }

  static void drop(const Pushed& page) {
    reactive::Owner::dispose(page.owner);
    if (core::tree::contains(page.page)) core::tree::remove_root_and_node(page.page);
    ++root_view_counters().pages_disposed;
  }

  // Brings the pages in step with `want`: the common prefix stays, the rest is popped from the top
  // and the missing pages are pushed in order.
  void follow(const std::vector<PathEntry>& want) {
    if (!core::tree::contains(nav)) return;
    std::size_t keep = 0;
    while (keep < pages.size() && keep < want.size() && pages[keep].entry == want[keep]) ++keep;
    if (keep == pages.size() && keep == want.size()) return;
    while (pages.size() > keep) pop();
    native_pops = 0;
    for (std::size_t i = keep; i < want.size(); ++i) push(want[i]);
    at_root.set_if_changed(pages.empty());
    core::tree::relayout();
    core::run_pending_flush();
  }

  // The view's back: it has already removed its top page when `native`.
  void back(bool native) {
    std::vector<PathEntry> now = path.get_untracked();
    if (now.empty()) return;
    if (native) ++native_pops;
    now.pop_back();
    path.set(std::move(now));
  }

  void tear_down() {
    while (!pages.empty()) {
      Pushed top = std::move(pages.back());
      pages.pop_back();
      drop(top);
    }
    if (core::tree::contains(root_page)) core::tree::remove_root_and_node(root_page);
    if (core::tree::contains(nav)) core::tree::remove(nav);
    core::run_pending_flush();
  }
};

class RootView final : public pieces::Piece {
 public:
  RootView(std::shared_ptr<Installed> settings, bool own_window)
      : settings_(std::move(settings)), own_window_(own_window) {}

  NodeId build(NodeId parent) && override {
    const std::uint64_t depth = pieces::nav_depth();
    auto m = std::make_shared<StackMount>();
    m->settings = settings_;
    m->path = settings_->path;
    m->owner = reactive::Runtime::current_owner();
    core::NavProps props;
    props.presentation = core::NavPresentation::Stack;
    core::LayoutHints hints;
    hints.fill_width = true;
    hints.fill_height = true;
    m->nav = pieces::mount_child(parent, "lumo.nav", props,
                                 std::make_shared<pieces::StackHostLayout>(), hints);
    core::tree::set_element_id(m->nav, "settings_stack");
    m->at_root = reactive::Signal<bool>::create(true);
    m->outer_active = core::toolbar::current_scope();
    m->window = core::toolbar::scope_window();
    m->root_page = m->make_page(settings_->title.get_untracked());
    StackMount::bind_title(m->root_page, settings_->title.get_untracked(),
                           [title = settings_->title] { return title.get(); });
    auto active = std::make_shared<const std::function<bool()>>(
        [at_root = m->at_root, outer = m->outer_active] {
          if (outer && !(*outer)()) return false;
          return at_root.get();
        });
    core::toolbar::with_scope(m->root_page, m->window, active, core::ToolbarScopeItem::Page, [&] {
      (void)pieces::build_boxed(root_page(settings_), mount_fill(m->root_page));
      if (own_window_) {
        pieces::ToolbarItem done = pieces::ToolbarItem::new_button(
            "settings_done", l10n_ui::Text::message("lumo_settings_done").into_shared());
        done.action = [] { close_preferences_window(); };
        pieces::Toolbar::build(std::nullopt, std::move(done).into_list());
      }
    });
    core::run_pending_flush();

    std::weak_ptr<StackMount> weak = m;
    core::on_event(m->nav, [weak](const core::EventPayload& payload) {
      auto live = weak.lock();
      if (!live) return;
      if (const auto* back = payload.get_if<core::ev::BackRequested>())
        live->back(back->source == core::BackSource::Popped);
    });
    m->follow(reactive::untrack([&] { return m->path.get(); }));
    core::watch([path = m->path] { return path.get(); },
                [weak](const std::vector<PathEntry>& now) {
                  if (auto live = weak.lock()) live->follow(now);
                });
    register_routes(m, depth);
    ++state().root_views;
    reactive::on_cleanup([m] {
      --state().root_views;
      m->tear_down();
    });
    return m->nav;
  }

 private:
  // The stack follows routes below the navigation around it: "settings/data" shows the data page
  // above the root ("about" the about page), and a route to the stack's own root pops it.
  static void register_routes(const std::shared_ptr<StackMount>& m, std::uint64_t depth) {
    std::weak_ptr<StackMount> weak = m;
    core::nav::RouteHandler handler;
    handler.navigate = [weak](const std::string& segment) {
      auto live = weak.lock();
      if (!live || !segment.empty() || live->path.get_untracked().empty()) return false;
      live->path.set({});
      return true;
    };
    handler.back = [weak] {
      auto live = weak.lock();
      if (!live || live->path.get_untracked().empty()) return false;
      live->back(false);
      return true;
    };
    handler.top_key = [weak] {
      auto live = weak.lock();
      if (!live) return std::string();
      std::vector<std::string> now = route_segments(live->path.get_untracked());
      return now.empty() ? std::string() : now.back();
    };
    handler.accept_pending = [weak](const std::string& segment) {
      auto live = weak.lock();
      auto installed = live ? live->settings.lock() : nullptr;
      if (!installed) return false;
      PathEntry entry;
      if (segment == "about" && installed->about) {
        entry = std::nullopt;
      } else if (installed->visible_page(segment) != nullptr) {
        entry = segment;
      } else {
        return false;
      }
      push_entry(live->path, std::move(entry));
      return true;
    };
    handler.segments = [weak] {
      auto live = weak.lock();
      return live ? route_segments(live->path.get_untracked()) : std::vector<std::string>();
    };
    const pieces::NavOrderContext order = pieces::current_nav_order();
    handler.activation = pieces::nav_order_activation(order);
    handler.is_active = [weak] { return !weak.expired(); };
    handler.depth = depth + order.base;
    const std::uint64_t id = core::nav::register_route_handler(std::move(handler));
    reactive::on_cleanup([id] { core::nav::remove_route_handler(id); });
  }

  std::shared_ptr<Installed> settings_;
  bool own_window_;
};

}  // namespace

RootViewCounters& root_view_counters() {
  thread_local RootViewCounters counters;
  return counters;
}

std::string path_title(const Installed& settings, const PathEntry& entry) {
  if (!entry) return l10n::tr("lumo_about");
  if (entry->starts_with(kSubpagePrefix)) return entry->substr(kSubpagePrefix.size());
  if (const Page* page = settings.visible_page(*entry)) return page->title().get();
  return *entry;
}

PiecePtr stack_page(const std::shared_ptr<Installed>& settings, const PathEntry& entry) {
  if (!entry) return about_page(*settings);
  if (entry->starts_with(kSubpagePrefix)) {
    std::optional<PieceFn> builder = subpage_builder(entry->substr(kSubpagePrefix.size()));
    if (!builder) return empty_piece();
    PiecePtr piece = (*builder)();
    return piece ? std::move(piece) : empty_piece();
  }
  if (const Page* page = settings->visible_page(*entry)) return page_view(*page, false);
  return empty_piece();
}

PiecePtr settings_root_view(const std::shared_ptr<Installed>& settings, bool own_window) {
  if (settings == nullptr) return empty_piece();
  return std::make_unique<RootView>(settings, own_window);
}

}  // namespace lumo::settings
