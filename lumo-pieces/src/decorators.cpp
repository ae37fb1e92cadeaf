// Layout and behaviour decorators.

#include "lumo/pieces/decorators.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "lumo/core/bindings.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/key_events.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {
namespace {

// A colour compared strictly: NaN components never compare equal.
struct StrictColor {
  Color color;
  friend bool operator==(const StrictColor& a, const StrictColor& b) {
    return same_color_strict(a.color, b.color);
  }
};

// The layout is moved into the node when the decorator runs, which is why the lambda is mutable.
// Each such decorator can therefore build only one node: a second run would mount with a null
// layout.
DecoratorPtr layout_decorator(std::shared_ptr<core::Layout> layout, bool size_boundary = false) {
  return make_decorator(
      [layout = std::move(layout), size_boundary](PiecePtr inner, NodeId parent) mutable {
        NodeId node = mount_child(parent, "lumo.layout", {}, std::move(layout), {}, size_boundary);
        build_boxed(std::move(inner), node);
        return node;
      });
}

NodeId mount_container(NodeId parent, core::ContainerProps props,
                       std::shared_ptr<core::Layout> layout) {
  return mount_child(parent, "lumo.container", std::move(props), std::move(layout));
}

// Unlike layout_decorator, this keeps its captures intact: the props are copied and a new
// PassThroughLayout is made on each run.
DecoratorPtr container_decorator(core::ContainerProps props) {
  return make_decorator([props](PiecePtr inner, NodeId parent) {
    NodeId node = mount_container(parent, props, std::make_shared<core::PassThroughLayout>());
    build_boxed(std::move(inner), node);
    return node;
  });
}

}  // namespace

// Components are compared exactly, with no tolerance. A colour holding a NaN is unequal even to
// itself, while 0.0 and -0.0 count as equal.
bool same_color_strict(const Color& a, const Color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

DecoratorPtr fill_decorator(bool fill_width, bool fill_height) {
  return layout_decorator(std::make_shared<core::FillLayout>(fill_width, fill_height));
}

// The order runs top, leading, bottom, trailing, so (1, 2, 3, 4) puts 2 on the leading side and 4
// on the trailing side. All four are plain doubles, so the compiler can't catch a swapped pair.
DecoratorPtr padding_decorator(double top, double leading, double bottom, double trailing) {
  return layout_decorator(
      std::make_shared<core::InsetsLayout>(core::Insets{top, leading, bottom, trailing}));
}

// The frame alone passes on a size boundary; the other layout decorators here keep the default of
// false.
DecoratorPtr frame_decorator(Frame frame) {
  return layout_decorator(std::make_shared<core::FrameLayout>(frame.width, frame.height),
                          frame.size_boundary);
}

DecoratorPtr max_width_decorator(double max_width) {
  return layout_decorator(std::make_shared<core::MaxWidthLayout>(max_width));
}

DecoratorPtr min_width_decorator(double min_width) {
  return layout_decorator(std::make_shared<core::MinWidthLayout>(min_width));
}

DecoratorPtr corner_radius_decorator(double radius) {
  return container_decorator({.background = std::nullopt, .corner_radius = radius, .clip = true});
}

DecoratorPtr surface_decorator(core::SurfaceStyle style, double radius) {
  return container_decorator(
      {.background = std::nullopt, .corner_radius = radius, .clip = true, .surface = style});
}

DecoratorPtr background_decorator(Background background) {
  return make_decorator([background = std::move(background)](PiecePtr inner, NodeId parent) {
    // This pointer leads into the decorator's own captured background. The binding below outlasts
    // this call, so it copies the function instead of keeping the pointer.
    const auto* computed = std::get_if<SharedFn<Color()>>(&background.value);
    // The first colour is read untracked, so that an effect surrounding the build doesn't
    // subscribe to the signals behind it and rebuild the whole piece on a colour change.
    Color initial = computed ? reactive::untrack([&] { return (*computed)(); })
                             : std::get<Color>(background.value);
    NodeId node = mount_container(parent, {.background = initial},
                                  std::make_shared<core::PassThroughLayout>());
    build_boxed(std::move(inner), node);
    // A fixed colour is already in the mounted props and needs no binding.
    if (computed) {
      // A binding: its first run applies the build-time colour once more.
      core::bind(
          node, [fn = *computed] { return StrictColor{fn()}; },
          [](NodeId target, const StrictColor& c) {
            // The last argument asks for no remeasuring, since a colour leaves the size as it was.
            core::tree::set_props(target, core::BackgroundProps{c.color}, false);
          });
    }
    return node;
  });
}

DecoratorPtr opacity_decorator(Opacity opacity) {
  return make_decorator([opacity = std::move(opacity)](PiecePtr inner, NodeId parent) {
    NodeId node = mount_container(parent, core::ContainerProps{},
                                  std::make_shared<core::PassThroughLayout>());
    build_boxed(std::move(inner), node);
    // The container is mounted without an opacity, so the binding's first run is what applies it,
    // for a fixed value too. A fixed value reads no signal, which leaves nothing to run the
    // binding again. When both are present, the computed function wins over the fixed number.
    core::bind(
        node, [opacity] { return opacity.computed ? opacity.computed() : opacity.fixed; },
        [](NodeId target, const double& value) { core::tree::animate_opacity(target, value); },
        core::AfterApply::Nothing);
    return node;
  });
}

DecoratorPtr overlay_decorator(PiecePtr overlay, Alignment alignment) {
  return make_decorator(
      [overlay = std::move(overlay), alignment](PiecePtr inner, NodeId parent) mutable {
        // The layout takes the alignment as a bare number, so the values of the Alignment
        // enumerators are part of the contract with OverlayLayout: reordering them would change
        // positions without a compile error.
        NodeId node = mount_container(
            parent, core::ContainerProps{},
            std::make_shared<core::OverlayLayout>(true, static_cast<std::uint8_t>(alignment)));
        // Build order is child order: the inner piece becomes the first child and the overlay the
        // second. Both are moved out here, so this decorator builds once.
        build_boxed(std::move(inner), node);
        build_boxed(std::move(overlay), node);
        return node;
      });
}

DecoratorPtr element_id_decorator(std::string id) {
  return make_decorator([id = std::move(id)](PiecePtr inner, NodeId parent) mutable {
    // No wrapper node is added: the id goes on the node the inner piece built, and that same node
    // is returned to the next decorator.
    NodeId node = build_boxed(std::move(inner), parent);
    core::tree::set_element_id(node, std::move(id));
    core::run_pending_flush();
    core::tree::mark_tweaked(node);
    return node;
  });
}

// The record is fixed and set once, on the inner piece's own node. Texts that change over time go
// through accessible_texts_decorator instead.
DecoratorPtr accessibility_decorator(core::AccessibilityRecord record) {
  return make_decorator([record = std::move(record)](PiecePtr inner, NodeId parent) mutable {
    NodeId node = build_boxed(std::move(inner), parent);
    core::tree::set_accessibility(node, std::move(record));
    core::run_pending_flush();
    return node;
  });
}

DecoratorPtr accessible_texts_decorator(SharedFn<std::string()> label,
                                        SharedFn<std::string()> description) {
  return make_decorator([label = std::move(label), description = std::move(description)](
                            PiecePtr inner, NodeId parent) mutable {
    NodeId node = build_boxed(std::move(inner), parent);
    using Texts = std::pair<std::string, std::string>;
    // Both texts are computed in one binding, so a change in either one evaluates both and sends a
    // single record.
    core::bind(
        node,
        [label, description] {
          // Either function may be absent, which counts as an empty text.
          return Texts{label ? label() : std::string(),
                       description ? description() : std::string()};
        },
        [](NodeId target, const Texts& texts) {
          core::AccessibilityRecord record;
          // An empty text leaves its field unset instead of setting it to "". With the label
          // "Save" and no description, the record carries the label alone.
          if (!texts.first.empty()) record.label = texts.first;
          if (!texts.second.empty()) record.description = texts.second;
          core::tree::set_accessibility(target, std::move(record));
        },
        core::AfterApply::Nothing);
    return node;
  });
}

DecoratorPtr activatable_decorator(SharedFn<std::string()> label, std::function<void()> activate) {
  return make_decorator([label = std::move(label), activate = std::move(activate)](
                            PiecePtr inner, NodeId parent) mutable {
    // GTK takes a widget's role only before the widget is shown: the control's own container
    // gets it before it joins its parent.
    NodeId node = core::tree::create_node("lumo.container", core::ContainerProps{},
                                          std::make_shared<core::PassThroughLayout>(),
                                          core::LayoutHints{}, false);
    core::tree::set_accessibility(node, {.role = core::AccessibilityRole::Button});
    core::tree::append_child(parent, node);
    core::run_pending_flush();
    build_boxed(std::move(inner), node);
    core::tree::set_focusable(node, true);
    // These are the same two keys the handler below tests for, Enter as "\r" and the space. A key
    // added in one place has to be added in the other as well.
    core::key_events::mark_keys(node, {"\r", " "});
    // The key registration is held outside the node, so it is withdrawn when the owner of this
    // build is cleaned up.
    reactive::on_cleanup([node] { core::key_events::unmark(node); });
    // The label function is called without a check, so callers must supply one, unlike in
    // accessible_texts_decorator, where either text may be missing.
    core::bind(
        node, [label] { return label(); },
        [](NodeId target, const std::string& text) {
          core::tree::set_accessibility(target, {.label = text});
        },
        core::AfterApply::Nothing);
    // One callback serves pointer and keyboard: a tap activates straight away, a key press only if
    // it is one of the two marked keys, and other payloads fall through untouched.
    detail::add_tap_handler(node,
                            detail::owner_scoped([activate](const core::EventPayload& payload) {
                              if (payload.get_if<core::ev::TappedAt>() != nullptr) {
                                activate();
                              } else if (const auto* key = payload.get_if<core::ev::KeyPressed>()) {
                                if (key->key == "\r" || key->key == " ") activate();
                              }
                            }));
    return node;
  });
}

namespace {

// Where a page key takes the focus from the row at `at` of `count` rows, `page` rows to a page.
std::size_t row_for_key(std::string_view key, std::size_t at, std::size_t count, std::size_t page) {
  // Needs at least one row and `at` below `count`, because count - 1 would wrap around at zero.
  // The caller ensures both by first finding the row in the list.
  if (key == "Home") return 0;
  if (key == "End") return count - 1;
  // The indices are unsigned, so the comparison comes before the subtraction: from row 3 with a
  // page of 5 the result is 0, not a huge number.
  if (key == "PageUp") return at > page ? at - page : 0;
  // What remains is PageDown, held to the last row: row 7 of 10 with a page of 5 gives 9, not 12.
  return std::min(count - 1, at + page);
}

// The rows a page holds: the window's height over the row's, less one kept in view, at least one.
std::size_t rows_per_page(NodeId row) {
  const std::optional<core::Rect> frame = core::tree::node_frame(row);
  const std::optional<core::Rect> window = core::tree::first_root_frame();
  // Written as a negated test so that a NaN height is refused along with zero and negative ones.
  // Without usable frames a page key moves one row.
  if (!frame || !window || !(frame->height > 0)) return 1;
  const double rows = std::floor(window->height / frame->height);
  // A 600 high window over 50 high rows fits 12, so a page is 11. Two rows or fewer give 1, so
  // that a page key still moves.
  return rows > 2 ? static_cast<std::size_t>(rows) - 1 : 1;
}

}  // namespace

// The hook runs for each row's node, and each row answers only for its own key presses. The list
// is fetched anew on every press, so rows added, removed or reordered after the build are taken
// into account.
BuildHook row_keys_hook(SharedFn<std::vector<NodeId>()> rows) {
  return [rows = std::move(rows)](NodeId node) {
    core::key_events::add_keys(node, {"Home", "End", "PageUp", "PageDown"});
    core::detail::attach_callback(
        node, detail::owner_scoped([rows, node](const core::EventPayload& payload) {
          const auto* key = payload.get_if<core::ev::KeyPressed>();
          // With a modifier held the key isn't handled here, so Ctrl+Home, for example, moves
          // nothing.
          if (key == nullptr || key->modifiers != core::KeyModifiers::None) return;
          if (key->key != "Home" && key->key != "End" && key->key != "PageUp" &&
              key->key != "PageDown") {
            return;
          }
          const std::vector<NodeId> order = rows();
          const auto at = std::ranges::find(order, node);
          // A row that has left the list has no position to count from. This also covers an empty
          // list, which row_for_key couldn't handle.
          if (at == order.end()) return;
          const std::size_t to = row_for_key(key->key, static_cast<std::size_t>(at - order.begin()),
                                             order.size(), rows_per_page(node));
          // At either end the target can be the row itself, and then focus is left alone.
          if (order[to] != node) core::tree::focus(order[to], 1);
        }));
  };
}

DecoratorPtr destructive_decorator(bool destructive) {
  return make_decorator([destructive](PiecePtr inner, NodeId parent) {
    NodeId node = build_boxed(std::move(inner), parent);
    (void)core::tree::add_destructive_class(node, destructive);
    core::tree::mark_tweaked(node);
    return node;
  });
}

// The id is passed on without being moved out, so one hook can be applied to several nodes,
// whereas element_id_decorator gives its string away.
BuildHook id_hook(std::string id) {
  return [id = std::move(id)](NodeId node) {
    core::tree::set_element_id(node, id);
    core::run_pending_flush();
  };
}

BuildHook keyed_id_hook(const core::KeyedIdDeclaration& declaration,
                        reactive::Signal<std::string> key) {
  // The declaration is captured by reference and read whenever the key changes, so it must outlive
  // every effect made here, as an object with static lifetime does.
  return [&declaration, key](NodeId node) {
    // Holds the id last applied. It sits behind a shared pointer so that the effect's function can
    // update it from one run to the next.
    auto last = std::make_shared<std::optional<std::string>>();
    reactive::Effect::create(
        [&declaration, key, node, last] {
          // Reading the key here subscribes the effect to it. If the signal can't be read, the
          // result is empty and the node keeps the id it has.
          std::optional<std::string> id = key.try_with(
              [&](const std::string& k) { return core::make_element_key(declaration, k).text; });
          if (!id || *last == id) return;
          // Signals read while the tree is updated must not become dependencies of this effect,
          // which should run again for the key alone.
          reactive::untrack([&] {
            core::tree::set_element_id(node, *id);
            core::run_pending_flush();
          });
          *last = std::move(id);
        },
        0);
  };
}

namespace detail {

// The callback isn't limited to taps: it receives the node's other payloads too, and
// activatable_decorator relies on that for its keys. Handlers must check the payload's type.
void add_tap_handler(NodeId node, core::EventHandler handler) {
  core::tree::node_add_gesture(node, core::GestureKind::Tap);
  core::detail::attach_callback(node, std::move(handler));
}

// Ties a handler to the owner current at the time of this call, not of the event. It therefore has
// to be called during the build, while the piece's owner is current.
core::EventHandler owner_scoped(std::function<void(const core::EventPayload&)> handler) {
  struct Callback final : core::EventHandlerBase {
    Callback(core::OwnerKey o, std::function<void(const core::EventPayload&)> h)
        : owner(o), fn(std::move(h)) {}
    void call(const core::EventPayload& payload) const override {
      // Events can still arrive after the owner is gone; they are dropped, so the handler never
      // touches state that was cleaned up with it.
      if (!reactive::Owner::is_alive(owner)) return;
      core::EventPayload copy = payload.clone();
      // Running under the owner makes effects and cleanups created by the handler belong to the
      // piece, so they end with it.
      reactive::with_owner(owner, [&] { fn(copy); });
    }
    core::OwnerKey owner;
    std::function<void(const core::EventPayload&)> fn;
  };
  return std::make_shared<const Callback>(reactive::Runtime::current_owner(), std::move(handler));
}

}  // namespace detail
}  // namespace lumo::pieces
