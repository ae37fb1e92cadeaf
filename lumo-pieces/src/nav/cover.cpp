// The cover: a "lumo.cover" node laid over its window, whose content follows the presented key.
//
//   "lumo.cover" (a layout root of its own, sized by the toolkit when shown)
//     └─ "lumo.layout" fill ── content of the presented key (owner of its own)
#include "lumo/pieces/nav/cover.hpp"

#include <array>
#include <tuple>
#include <utility>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/capability.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/shield.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/nav/state.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {

NavCoverCounters& nav_cover_counters() {
  thread_local NavCoverCounters counters;
  return counters;
}

namespace {

// Each presentation of any cover on this thread takes the next number, so the cover presented
// last is offered routes first.
std::uint64_t next_presentation() {
  thread_local std::uint64_t counter = 0;
  return ++counter;
}

// A modal sheet drawn with containers, for a renderer without sheets of its own: a dimmed scrim
// over the whole cover and a rounded panel centred on it, which holds the content. Answers the
// outer node and the panel.
std::pair<NodeId, NodeId> mount_nested_containers(NodeId parent, bool large) {
  core::LayoutHints fill;
  fill.fill_width = true;
  fill.fill_height = true;
  const NodeId sheet = mount_child(parent, "lumo.container", core::ContainerProps{},
                                   std::make_shared<core::SheetLayout>(large), fill, true);
  (void)mount_child(sheet, "lumo.container",
                    core::ContainerProps{.background = core::Color{0, 0, 0, 0.32},
                                         .corner_radius = 0,
                                         .clip = false,
                                         .surface = core::SurfaceStyle::None},
                    std::make_shared<core::FillAllLayout>(), fill);
  const NodeId panel = mount_child(sheet, "lumo.container",
                                   core::ContainerProps{.background = std::nullopt,
                                                        .corner_radius = 12,
                                                        .clip = true,
                                                        .surface = core::SurfaceStyle::Background},
                                   std::make_shared<core::FillAllLayout>(), fill, true);
  return {sheet, panel};
}

// The content of the presented key: its fill node and the owner of everything built for it.
struct CoverContent {
  std::string key;
  NodeId body;
  reactive::OwnerKey owner;
};

struct CoverMount : std::enable_shared_from_this<CoverMount> {
  SharedFn<PiecePtr(const std::string&)> content;
  SharedFn<std::optional<core::Color>(const std::string&)> background;
  bool sheet_fallback = false;  // a sheet asked of a renderer without sheets: drawn here
  bool large = false;           // the sheet's larger panel size; no flag asks for it yet
  reactive::Signal<std::optional<std::string>> presented;
  reactive::OwnerKey owner;
  NodeId cover;
  std::optional<CoverContent> shown;
  std::shared_ptr<std::uint64_t> order = std::make_shared<std::uint64_t>(0);
  std::uint64_t base = 0;
  bool visible = false;      // the cover node was last told to show
  bool sheet_shown = false;  // the shown content sits on a sheet drawn here

  // Whether a presentation now draws the sheet here: a fallback sheet, unless the window is
  // compact (then the content fills the cover, as a sheet would there).
  [[nodiscard]] bool sheet_now() const {
    if (!sheet_fallback) return false;
    const core::SizeClasses classes =
        reactive::untrack([] { return core::ambient::read_current(); });
    return classes.first == core::SizeClass::Unset || classes.second > core::SizeClass::Compact;
  }

  // Removes the shown content: its owner goes before its nodes, so nothing built for it reacts
  // while they leave.
  void drop_content() {
    if (!shown) return;
    CoverContent gone = std::move(*shown);
    shown.reset();
    reactive::Owner::dispose(gone.owner);
    if (core::tree::contains(gone.body)) core::tree::remove(gone.body);
    ++nav_cover_counters().contents_disposed;
  }

  void show(const std::string& key) {
    drop_content();
    *order = next_presentation();
    const reactive::OwnerKey content_owner = reactive::Owner::new_child_of(owner);
    NodeId body;
    reactive::with_owner(content_owner, [&] {
      reactive::provide_context(content_owner, NavOrderContext{order, base});
      core::LayoutHints hints;
      hints.fill_width = true;
      hints.fill_height = true;
      NodeId holder;
      if (sheet_now()) {
        std::tie(body, holder) = mount_nested_containers(cover, large);
      } else {
        body =
            mount_child(cover, "lumo.layout", {}, std::make_shared<core::FillAllLayout>(), hints);
        holder = body;
      }
      (void)build_boxed(content ? content(key) : boxed(Spacer{}), holder);
      sheet_shown = holder != body;
    });
    shown = CoverContent{key, body, content_owner};
    ++nav_cover_counters().contents_built;
    visible = true;
    // A sheet drawn here brings its own scrim; otherwise the application may give a colour.
    std::optional<std::array<double, 4>> behind;
    if (sheet_shown) {
      behind = std::array<double, 4>{0, 0, 0, 0};
    } else if (background) {
      if (std::optional<core::Color> c = background(key))
        behind = std::array{c->r, c->g, c->b, c->a};
    }
    core::tree::set_props_and_relayout(
        cover, core::CoverUpdate{core::CoverUpdate::Action::Present, behind}, true);
    core::run_pending_flush();
  }

  void hide() {
    if (visible && core::tree::contains(cover)) {
      visible = false;
      core::tree::set_props_and_flush(
          cover, core::CoverUpdate{core::CoverUpdate::Action::Dismiss, std::nullopt}, false);
    }
    visible = false;
    drop_content();
    core::run_pending_flush();
  }

  // Brings the cover in step with the presented key; presenting the shown key again builds
  // nothing.
  void follow(const std::optional<std::string>& key) {
    if (!core::tree::contains(cover)) return;
    if (!key) {
      if (shown || visible) hide();
      return;
    }
    if (shown && shown->key == *key) return;
    show(*key);
  }

  // Clears the presented key; answers whether one was presented.
  bool clear() {
    if (!presented.get_untracked()) return false;
    presented.set(std::nullopt);
    reactive::Runtime::drain();
    return true;
  }

  void tear_down() {
    drop_content();
    if (core::tree::contains(cover)) core::tree::remove_root_and_node(cover);
    core::run_pending_flush();
  }
};

void register_routes(const std::shared_ptr<CoverMount>& m, std::uint64_t depth) {
  std::weak_ptr<CoverMount> weak = m;
  core::nav::RouteHandler handler;
  // A segment presents the cover with it as the key; the root ("") is the window below, so it
  // dismisses the cover instead of presenting an empty key.
  handler.navigate = [weak](const std::string& segment) {
    auto live = weak.lock();
    if (!live) return false;
    if (segment.empty()) return live->clear();
    live->presented.set(segment);
    reactive::Runtime::drain();
    return true;
  };
  handler.back = [weak] {
    auto live = weak.lock();
    return live && live->clear();
  };
  handler.top_key = [weak] {
    auto live = weak.lock();
    return live ? live->presented.get_untracked().value_or(std::string()) : std::string();
  };
  handler.accept_pending = [weak](const std::string& segment) {
    auto live = weak.lock();
    if (!live) return false;
    live->presented.set(segment);
    reactive::Runtime::drain();
    return true;
  };
  handler.segments = [weak] {
    auto live = weak.lock();
    if (!live) return std::vector<std::string>();
    std::optional<std::string> key = live->presented.get_untracked();
    return key ? std::vector<std::string>{*key} : std::vector<std::string>();
  };
  handler.activation = [order = m->order] { return *order; };
  handler.is_active = [weak] { return !weak.expired(); };
  handler.depth = depth;
  const std::uint64_t id = core::nav::register_route_handler(std::move(handler));
  reactive::on_cleanup([id] { core::nav::remove_route_handler(id); });
}

class NavCoverImpl final : public Piece {
 public:
  explicit NavCoverImpl(NavCoverSpec spec) : spec_(std::move(spec)) {}
  NodeId build(NodeId parent) && override { return NavCover::mount(std::move(spec_), parent); }

 private:
  NavCoverSpec spec_;
};

}  // namespace

NavOrderContext current_nav_order() {
  if (std::optional<NavOrderContext> found = reactive::use_context<NavOrderContext>()) {
    return *found;
  }
  return NavOrderContext{std::make_shared<std::uint64_t>(0), 0};
}

std::function<std::uint64_t()> nav_order_activation(const NavOrderContext& context) {
  return [order = context.order] { return order ? *order : 0; };
}

NodeId NavCover::mount(NavCoverSpec spec, NodeId parent) {
  auto m = std::make_shared<CoverMount>();
  m->content = std::move(spec.content);
  m->background = std::move(spec.background);
  m->sheet_fallback =
      spec.flag1 == 1 && spec.flag2 == 0 &&
      core::tree::capability(core::Cap::CoverSheet) == core::SupportLevel::Unsupported;
  m->presented = spec.presented;
  m->owner = reactive::Runtime::current_owner();
  const NavOrderContext outer = current_nav_order();
  m->base = outer.base;
  const std::uint64_t depth = nav_depth() + outer.base;

  // A sheet drawn here covers the whole window: the renderer is told of a plain cover that only
  // its own controls dismiss (its own rendition of a sheet, a panel over the window's lower half,
  // would squeeze the one drawn here).
  const core::CoverNodeProps flags =
      m->sheet_fallback
          ? core::CoverNodeProps{0, 0, 0, std::make_shared<int>(0)}
          : core::CoverNodeProps{spec.flag1, spec.flag2, spec.flag3, std::make_shared<int>(0)};
  m->cover = core::tree::create_node("lumo.cover", flags, std::make_shared<core::FillAllLayout>(),
                                     core::LayoutHints{}, true);
  core::tree::append_child(parent, m->cover);
  core::tree::add_root(m->cover);
  core::run_pending_flush();

  std::weak_ptr<CoverMount> weak = m;
  core::on_event(m->cover, [weak](const core::EventPayload& payload) {
    auto live = weak.lock();
    if (!live) return;
    if (const auto* e = payload.get_if<core::ev::Resized>()) {
      core::tree::set_window_root_size_and_relayout(live->cover, e->width, e->height);
      core::run_pending_flush();
    } else if (payload.get_if<core::ev::CoverDismissed>() != nullptr) {
      // The toolkit took the cover away by itself: the content goes, and the key with it, so
      // that presenting the same key again shows it again.
      if (!live->visible) return;
      live->visible = false;
      live->drop_content();
      core::run_pending_flush();
      live->clear();
    } else if (payload.get_if<core::ev::BackRequested>() != nullptr) {
      if (!core::shield::is_active()) live->clear();
    }
  });

  m->follow(reactive::untrack([&] { return m->presented.get(); }));
  core::watch([presented = m->presented] { return presented.get(); },
              [weak](const std::optional<std::string>& now) {
                if (auto live = weak.lock()) live->follow(now);
                core::nav::route_change_check();
              });
  core::watch([] { return core::shield::is_active(); },
              [weak](const bool& raised) {
                auto live = weak.lock();
                if (!live || !core::tree::contains(live->cover)) return;
                core::tree::set_props_and_flush(live->cover,
                                                core::CoverProps{core::CoverProps::Blocking{
                                                    raised ? std::uint8_t{1} : std::uint8_t{0}}},
                                                false);
              });

  if (spec.routable) register_routes(m, depth);
  reactive::on_cleanup([m] { m->tear_down(); });
  return m->cover;
}

PiecePtr nav_cover(NavCoverSpec spec) {
  return std::make_unique<NavCoverImpl>(std::move(spec));
}

}  // namespace lumo::pieces
