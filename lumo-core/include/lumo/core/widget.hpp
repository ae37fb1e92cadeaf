#pragma once
// The native widget of a node, as the element tree holds it: an opaque, reference-counted handle.
// The GTK renderer derives a type that owns a GObject reference; the tests' recording renderer
// derives a plain record. The tree never looks inside.

#include <memory>
#include <string_view>

namespace lumo::core {

class NativeWidget {
 public:
  virtual ~NativeWidget() = default;

  // Named style classes (CSS classes on GTK): a toolkit widget takes them; other widgets answer
  // false and ignore them.
  [[nodiscard]] virtual bool takes_style_classes() const { return false; }
  virtual void add_style_class(std::string_view /*name*/) {}
};

using WidgetRef = std::shared_ptr<NativeWidget>;

}  // namespace lumo::core
