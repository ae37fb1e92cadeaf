#pragma once
// A RendererServices that does nothing: every widget is an empty record, every size and baseline
// is unknown, every update is dropped. Benchmarks use it so that their figures are the tree's own;
// a test or benchmark that needs widgets to answer sizes derives from it and overrides the few
// calls it cares about.
//
//   class Wrapping final : public testing::NullRenderer {
//     Size measure_widget(const WidgetRef& w, std::string_view, Proposal p) override { ... }
//   };

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "lumo/core/renderer.hpp"

namespace lumo::core::testing {

class NullWidget final : public NativeWidget {};

class NullRenderer : public RendererServices {
 public:
  WidgetRef create_widget(std::string_view, const Props&, std::uint64_t) override {
    return std::make_shared<NullWidget>();
  }
  void apply_props(const WidgetRef&, std::string_view, const Props&,
                   const TransitionRef&) override {}
  void attach_child(const WidgetRef&, const WidgetRef&, std::size_t) override {}
  void detach_child(const WidgetRef&, const WidgetRef&) override {}
  void remove_widget(const WidgetRef&) override {}
  void renderer_unmount(std::string_view, const WidgetRef&) override {}
  Size measure_widget(const WidgetRef&, std::string_view, Proposal) override { return {}; }
  void place_widget(const WidgetRef&, Rect, const TransitionRef&) override {}
  void redraw(const WidgetRef&, const DrawListRef&, double, double) override {}
  void apply_accessibility(const WidgetRef&, const AccessibilityRecord&) override {}
  void install_gesture(const WidgetRef&, std::uint64_t, GestureKind) override {}
  WidgetInspection inspect_widget(const WidgetRef&) override { return {}; }
  std::optional<double> widget_baseline(const WidgetRef&, std::string_view, double,
                                        double) override {
    return std::nullopt;
  }
  void request_widget_size(const WidgetRef&, double, double) override {}
  void scroll_widget_to_rect(const WidgetRef&, Rect, bool) override {}
  void animate_widget_opacity(const WidgetRef&, const TransitionRef&, double) override {}
  void animate_widget_transform(const WidgetRef&, const Transform&, const TransitionRef&, double,
                                double) override {}
  std::unique_ptr<TickHandle> add_widget_tick_callback(
      const WidgetRef&, std::move_only_function<void(double)>) override {
    return nullptr;
  }
  WidgetRef set_label_selectable(const WidgetRef&, bool) override { return nullptr; }
  WidgetRef set_entry_secure(const WidgetRef&, const TextFieldOptions&) override { return nullptr; }
  void set_widget_cursor(const WidgetRef&, const Cursor&) override {}
  void set_drag_region(const WidgetRef&, bool) override {}
};

}  // namespace lumo::core::testing
