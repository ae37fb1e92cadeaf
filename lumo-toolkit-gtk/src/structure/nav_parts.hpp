#pragma once
// The parts of a navigation host that a person clicks: the tab buttons of its switcher and the
// rows of the navigation menu. GTK makes and remakes those widgets itself, so they are no node's
// own widgets; a node of kind "lumo.nav_part" stands for one of them, so that it carries an
// element id and can be found and tapped. The part node is a layout root of its own, told its
// host's widget through its props (a weak `core::NativeWidget` reference); its widget is looked up
// each time it is asked for. After a painted frame a part whose size changed tells its node,
// whose frame the tree keeps; a menu's rows are looked at only in the frames after the list's
// size, its rows or its selected row changed.

#include <gtk/gtk.h>

#include <cstdint>
#include <string_view>

#include "lumo/core/props.hpp"
#include "lumo/core/widget.hpp"

namespace lumo::gtk::structure {

inline constexpr std::string_view kNavPartKind = "lumo.nav_part";

class NavPartRef final : public core::NativeWidget {
 public:
  // `index`: the row's position among the host's rows (tabs) or the menu's rows.
  NavPartRef(std::uint64_t node, std::uint64_t index);
  ~NavPartRef() override;
  NavPartRef(const NavPartRef&) = delete;
  NavPartRef& operator=(const NavPartRef&) = delete;

  // Binds the part to its host's widget (a navigation host or a navigation menu).
  void bind(GtkWidget* host);
  // The widget that shows the part now; null while there is none.
  [[nodiscard]] GtkWidget* resolve() const;
  // Reports the part's size to its node when it changed since the last report; true when it did.
  bool report_size();
  // The same for the part shown by `widget` (null: none), already looked up.
  bool report_size_of(GtkWidget* widget);
  [[nodiscard]] std::uint64_t index() const { return index_; }

 private:
  std::uint64_t node_;
  std::uint64_t index_;
  GWeakRef host_;
  int last_width_ = -1;
  int last_height_ = -1;
};

// The part node's handle for the props of a new "lumo.nav_part" node (a `core::NavPagePosition`
// holding the index); null for other props.
[[nodiscard]] core::WidgetRef make_nav_part(const core::Props& props, std::uint64_t node);
[[nodiscard]] NavPartRef* as_nav_part(const core::WidgetRef& widget);

}  // namespace lumo::gtk::structure
