#pragma once
// The native widget of a node, as the element tree holds it: an opaque, reference-counted handle.
// The GTK renderer derives a type that owns a GObject reference; the tests' recording renderer
// derives a plain record. The tree never looks inside.

#include <memory>

namespace lumo::core {

class NativeWidget {
 public:
  virtual ~NativeWidget() = default;
};

using WidgetRef = std::shared_ptr<NativeWidget>;

}  // namespace lumo::core
