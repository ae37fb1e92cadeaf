// The route-driven navigation stack: the page host that follows the path signal, the back
// closures, the route handler and the saved route.
//
//   "lumo.nav" (presentation Stack; under the stack's parent)
//     ├─ "lumo.nav_page" root   ── root content (built once, under the mount's owner)
//     ├─ "lumo.nav_page" path[0] ── page body (owner of its own)
//     └─ "lumo.nav_page" path[n] ── page body (owner of its own; the shown page)
#include "lumo/pieces/nav/stack.hpp"

#include <memory>

#include "lumo/base/log.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/nav/cover.hpp"
#include "lumo/pieces/nav/stack_layout.hpp"
#include "lumo/pieces/nav/state.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {

NavStackCounters& nav_stack_counters() {
  thread_local NavStackCounters counters;
  return counters;
}

NavStack NavStack::create(reactive::Signal<std::vector<std::string>> path,
                          SharedFn<PiecePtr()> root) {
  NavStack spec;
  spec.path = path;
  spec.root = std::move(root);
  spec.page_builder = [](const std::string&) { return boxed(Spacer{}); };
  return spec;
}

namespace {

NodeId mount_fill(NodeId parent) {
  core::LayoutHints hints;
  hints.fill_width = true;
  hints.fill_height = true;
  return mount_child(parent, "lumo.layout", {}, std::make_shared<core::FillAllLayout>(), hints);
}

// One pushed page: its segment, its page node and the owner of everything built for it.
struct StackPage {
  std::string segment;
  NodeId page;
  reactive::OwnerKey owner;
};

struct StackMount : std::enable_shared_from_this<StackMount> {
  reactive::Signal<std::vector<std::string>> path;
  SharedFn<PiecePtr(const std::string&)> page_builder;
  SharedFn<TextValue(const std::string&)> page_title;
  SharedFn<bool(SharedFn<void()>)> back_guard;
  reactive::OwnerKey owner;
  NodeId nav;
  NodeId root_page;
  std::vector<StackPage> pages;   // level 1 upwards, in path order
  std::uint64_t native_pops = 0;  // pages the view popped by itself, not yet taken off `pages`
  // The level of the shown page (0: the root); a page's toolbars show only at its level, and only
  // while the toolbar scope around the stack shows its own.
  reactive::Signal<std::uint64_t> top_level;
  core::toolbar::Visibility outer_active;
  NodeId window;

  [[nodiscard]] core::toolbar::Visibility active_at(std::uint64_t level) const {
    return std::make_shared<const std::function<bool()>>(
        [top = top_level, outer = outer_active, level] {
          if (outer && !(*outer)()) return false;
          return top.get() == level;
        });
  }

  // A page node under the stack's node, laid out as a root of its own at the size its host
  // reports.
  NodeId make_page(std::string title) {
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

  // Keeps a page's title equal to `title` while the current owner lives.
  static void bind_title(NodeId page, TextValue title) {
    const SharedFn<std::string()>* fn = title.function();
    if (fn == nullptr) return;
    core::bind_prop(
        page, title.get_untracked(), [f = *fn] { return f(); },
        [](NodeId target, const std::string& text) {
          core::tree::set_props_and_flush(
              target, core::NavPageProps{.title = text, .role = core::NavPageRole::Content}, false);
        });
  }

  void push_page(const std::string& segment) {
    const reactive::OwnerKey body_owner = reactive::Owner::new_child_of(owner);
    TextValue title = page_title ? page_title(segment) : TextValue(segment);
    const NodeId page = make_page(title.get_untracked());
    const std::uint64_t level = pages.size() + 1;
    reactive::with_owner(body_owner, [&] {
      bind_title(page, std::move(title));
      const NavScopeGuard scope(std::make_shared<NavScope>(NavScope{nav.bits()}));
      core::toolbar::with_scope(page, window, active_at(level), core::ToolbarScopeItem::Page, [&] {
        (void)build_boxed(page_builder(segment), mount_fill(page));
      });
    });
    pages.push_back(StackPage{segment, page, body_owner});
    ++nav_stack_counters().pages_built;
  }

  // Takes the top page off: the view pops it unless it already did, its owner goes before its
  // nodes, so nothing built for it reacts while they leave.
  void pop_page() {
    StackPage top = std::move(pages.back());
    pages.pop_back();
    if (native_pops > 0) {
      --native_pops;
    } else if (core::tree::contains(nav)) {
      core::tree::set_props_and_flush(nav, core::NavCommand{core::NavCommand::Pop{}}, false);
      ++nav_stack_counters().pops_sent;
    }
    reactive::Owner::dispose(top.owner);
    if (core::tree::contains(top.page)) core::tree::remove_root_and_node(top.page);
    ++nav_stack_counters().pages_disposed;
  }

  // Brings the pages in step with `want`: the pages of the common prefix stay, the others are
  // popped from the top, then the missing ones are pushed in order; one relayout per change.
  void follow(const std::vector<std::string>& want) {
    if (!core::tree::contains(nav)) return;
    std::size_t keep = 0;
    while (keep < pages.size() && keep < want.size() && pages[keep].segment == want[keep]) ++keep;
    if (keep == pages.size() && keep == want.size()) return;
    while (pages.size() > keep) pop_page();
    // Pages the view popped beyond those the path dropped are no longer counted.
    native_pops = 0;
    for (std::size_t i = keep; i < want.size(); ++i) push_page(want[i]);
    // With a guard every back goes through it: the view may not pop a pushed page by itself.
    if (back_guard && want.size() > keep) {
      core::tree::set_props_and_flush(nav, core::NavCommand{core::NavCommand::CanPop{true}}, false);
    }
    if (top_level.get_untracked() != pages.size()) top_level.set(pages.size());
    core::tree::relayout();
    core::run_pending_flush();
  }

  void pop_one() {
    std::vector<std::string> now = path.get_untracked();
    if (now.empty()) return;
    now.pop_back();
    path.set(std::move(now));
  }

  void pop_request() {
    if (path.get_untracked().empty()) return;
    if (back_guard) {
      SharedFn<void()> action = [weak = weak_from_this()] {
        if (auto live = weak.lock()) live->pop_one();
      };
      if (back_guard(action)) return;
    }
    pop_one();
  }

  // `native`: the view has already removed the page, so no guard is asked.
  void back_action(bool native) {
    if (native) {
      if (path.get_untracked().empty()) return;
      ++native_pops;
      pop_one();
    } else {
      pop_request();
    }
  }

  void tear_down() {
    while (!pages.empty()) {
      StackPage top = std::move(pages.back());
      pages.pop_back();
      reactive::Owner::dispose(top.owner);
      if (core::tree::contains(top.page)) core::tree::remove_root_and_node(top.page);
      ++nav_stack_counters().pages_disposed;
    }
    if (core::tree::contains(root_page)) core::tree::remove_root_and_node(root_page);
    if (core::tree::contains(nav)) core::tree::remove(nav);
    core::run_pending_flush();
  }
};

class NavStackImpl final : public Piece {
 public:
  explicit NavStackImpl(NavStack spec) : spec_(std::move(spec)) {}

  NodeId build(NodeId parent) && override {
    auto m = std::make_shared<StackMount>();
    m->owner = reactive::Runtime::current_owner();
    m->path = spec_.path;
    m->page_builder = std::move(spec_.page_builder);
    m->back_guard = std::move(spec_.back_guard);
    m->page_title = std::move(spec_.page_title);
    const std::string title = spec_.title.get_untracked();
    const std::uint64_t depth = nav_depth();

    // The saved route, unless a deep link is about to open its own; its query is ignored.
    if (spec_.persist_key && !core::nav::has_launch_deep_link()) {
      if (std::optional<std::string> saved = core::nav::load_saved_route(*spec_.persist_key)) {
        m->path.set(core::nav::parse_route(*saved).segments);
      }
    }

    core::NavProps props;
    props.presentation = core::NavPresentation::Stack;
    core::LayoutHints hints;
    hints.fill_width = true;
    hints.fill_height = true;
    m->nav = mount_child(parent, "lumo.nav", props, std::make_shared<StackHostLayout>(), hints);
    m->top_level = reactive::Signal<std::uint64_t>::create(0);
    m->outer_active = core::toolbar::current_scope();
    m->window = core::toolbar::scope_window();
    m->root_page = m->make_page(title);
    StackMount::bind_title(m->root_page, spec_.title.clone());
    {
      const NavScopeGuard scope(std::make_shared<NavScope>(NavScope{m->nav.bits()}));
      core::toolbar::with_scope(m->root_page, m->window, m->active_at(0),
                                core::ToolbarScopeItem::Page, [&] {
                                  (void)build_boxed(spec_.root(), mount_fill(m->root_page));
                                  for (ToolbarSource& source : spec_.toolbars)
                                    Toolbar::build(std::nullopt, std::move(source));
                                });
    }
    core::run_pending_flush();

    std::weak_ptr<StackMount> weak = m;
    core::on_event(m->nav, [weak](const core::EventPayload& payload) {
      auto live = weak.lock();
      if (!live) return;
      if (const auto* back = payload.get_if<core::ev::BackRequested>()) {
        live->back_action(back->source == core::BackSource::Popped);
      }
    });

    // The page host: builds the pages of the current (possibly restored) path now, then follows.
    m->follow(reactive::untrack([&] { return m->path.get(); }));
    core::watch([path = m->path] { return path.get(); },
                [weak](const std::vector<std::string>& now) {
                  if (auto live = weak.lock()) live->follow(now);
                  core::nav::route_change_check();
                });

    if (spec_.persist_key) {
      // A pending deep link decides the path: saving the initial one would overwrite the route the
      // user left before the link opens.
      auto saved = std::make_shared<std::optional<std::string>>();
      const std::string key = *spec_.persist_key;
      if (!core::nav::has_launch_deep_link()) {
        *saved = core::nav::format_route(m->path.get_untracked());
        core::nav::save_route(key, **saved);
      }
      core::watch([path = m->path] { return core::nav::format_route(path.get()); },
                  [key, saved](const std::string& now) {
                    if (*saved == now) return;
                    *saved = now;
                    core::nav::save_route(key, now);
                  });
    }

    register_routes(m, depth);
    reactive::on_cleanup([m] { m->tear_down(); });
    return m->nav;
  }

 private:
  static void register_routes(const std::shared_ptr<StackMount>& m, std::uint64_t depth) {
    std::weak_ptr<StackMount> weak = m;
    core::nav::RouteHandler handler;
    // Only the root is this stack's to open: a segment of its own level belongs to the
    // navigation around it, deeper ones arrive as pending segments.
    handler.navigate = [weak](const std::string& segment) {
      auto live = weak.lock();
      if (!live || !segment.empty()) return false;
      if (live->path.get_untracked().empty()) return false;
      live->path.set({});
      return true;
    };
    handler.back = [weak] {
      auto live = weak.lock();
      if (!live || live->path.get_untracked().empty()) return false;
      live->pop_request();
      return true;
    };
    handler.top_key = [weak] {
      auto live = weak.lock();
      if (!live) return std::string();
      const std::vector<std::string> now = live->path.get_untracked();
      return now.empty() ? std::string() : now.back();
    };
    handler.accept_pending = [weak](const std::string& segment) {
      auto live = weak.lock();
      if (!live) return false;
      std::vector<std::string> now = live->path.get_untracked();
      now.push_back(segment);
      live->path.set(std::move(now));
      return true;
    };
    handler.segments = [weak] {
      auto live = weak.lock();
      return live ? live->path.get_untracked() : std::vector<std::string>();
    };
    // Inside a cover's content the handler goes before those the cover was presented over.
    const NavOrderContext order = current_nav_order();
    handler.activation = nav_order_activation(order);
    handler.is_active = [weak, shown = nav_route_guard()] { return !weak.expired() && shown(); };
    handler.depth = depth + order.base;
    const std::uint64_t id = core::nav::register_route_handler(std::move(handler));
    reactive::on_cleanup([id] { core::nav::remove_route_handler(id); });
  }

  NavStack spec_;
};

}  // namespace

PiecePtr nav_stack(NavStack spec) {
  return std::make_unique<NavStackImpl>(std::move(spec));
}

}  // namespace lumo::pieces
