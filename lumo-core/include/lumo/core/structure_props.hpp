#pragma once
// Props and updates of the structural nodes: navigation hosts and their pages, lists, trees, splits
// and inspectors. The navigation, list and tree pieces build them; the renderer recognises each by
// its exact type.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/orientation.hpp"

namespace lumo::core {

// A tab host: the new-tab button when `allow_new`, with `new_tab_text` as its tooltip.
struct TabConfig {
  bool allow_new = false;
  std::string new_tab_text;
  friend bool operator==(const TabConfig&, const TabConfig&) = default;
};

// How a "lumo.nav" node presents its pages: a split view with the rows beside the content, a
// navigation stack the pages are pushed on, or a view stack with one page per row (Tabs and
// TabsMedium alike).
enum class NavPresentation : std::uint8_t { Sidebar = 0, Stack = 1, Tabs = 2, TabsMedium = 3 };

// The column a "lumo.nav_page" takes: the sidebar, the middle (detail) column, or the content.
enum class NavPageRole : std::uint8_t { Sidebar = 0, Detail = 1, Content = 2 };

// Creation props of "lumo.nav". A tab configuration builds tabs whatever the style.
struct NavProps {
  std::optional<double> sidebar_width;  // the middle column's width; none: no middle column
  std::optional<TabConfig> tabs;
  bool sidebar_visible = true;
  NavPresentation presentation = NavPresentation::Sidebar;
  friend bool operator==(const NavProps&, const NavProps&) = default;
};

// Creation props of "lumo.nav_page".
struct NavPageProps {
  std::string title;
  NavPageRole role = NavPageRole::Content;
  friend bool operator==(const NavPageProps&, const NavPageProps&) = default;
};

// Host commands carried as updates of "lumo.nav". Select, pop and reorder change the host
// silently: the host raises no event for them.
struct NavCommand {
  struct ShowTabBar {
    bool shown = true;
    friend bool operator==(const ShowTabBar&, const ShowTabBar&) = default;
  };
  struct Reorder {
    std::vector<std::uint64_t> order;  // indices into the current page list
    friend bool operator==(const Reorder&, const Reorder&) = default;
  };
  struct Select {
    std::uint64_t index = 0;
    friend bool operator==(const Select&, const Select&) = default;
  };
  struct Pop {
    friend bool operator==(const Pop&, const Pop&) = default;
  };
  struct CanPop {
    bool blocked = false;  // true: the last pushed page cannot be popped by the user
    friend bool operator==(const CanPop&, const CanPop&) = default;
  };
  struct MiddleColumn {
    bool shown = true;
    friend bool operator==(const MiddleColumn&, const MiddleColumn&) = default;
  };
  // Page keys (tab ids), titles and icon names by page position (0-based).
  struct Titles {
    std::vector<std::string> ids;
    std::vector<std::string> titles;
    std::vector<std::optional<std::string>> icons;
    friend bool operator==(const Titles&, const Titles&) = default;
  };
  // Hides or shows the sidebar column (the sidebar toggle).
  struct ToggleSidebar {
    friend bool operator==(const ToggleSidebar&, const ToggleSidebar&) = default;
  };
  // The host takes another presentation and keeps its pages: each page widget moves, whole, into
  // the new form (a host with a tab configuration stays a tab view).
  struct Presentation {
    NavPresentation presentation = NavPresentation::Sidebar;
    friend bool operator==(const Presentation&, const Presentation&) = default;
  };
  std::variant<ShowTabBar, Reorder, Select, Pop, CanPop, MiddleColumn, Titles, ToggleSidebar,
               Presentation>
      value;
  friend bool operator==(const NavCommand&, const NavCommand&) = default;
};

// A page's position among its host's entries, counted from 1 (0: no entry, such as a tab host's
// accessory). The navigation piece sets it on the page before the page is attached.
struct NavPagePosition {
  std::uint64_t position = 0;
  friend bool operator==(const NavPagePosition&, const NavPagePosition&) = default;
};

// Creation props of "lumo.list".
struct ListProps {
  bool automatic_row_height = true;
  double row_height = 44;
  bool selectable = false;
  bool reorderable = false;
  bool pinned_rows = false;
  bool separators = false;
  friend bool operator==(const ListProps&, const ListProps&) = default;
};

// Updates of "lumo.list" beside the driver's operations: the wanted selected row (none: no row),
// and a scroll request (to the end, or to the row at `position`).
struct ListSelection {
  std::optional<std::uint32_t> row;
  friend bool operator==(const ListSelection&, const ListSelection&) = default;
};
enum class ListScrollMode : std::uint8_t { ToEnd = 0, ToRow = 1 };
struct ListScroll {
  ListScrollMode mode = ListScrollMode::ToRow;
  std::uint64_t position = 0;
  friend bool operator==(const ListScroll&, const ListScroll&) = default;
};

// Creation props of "lumo.tree" (the tree piece's node props, never replaced).
struct TreeProps {
  bool multiple = false;  // several rows may be selected
  // The context menu of a row, asked with the row's item id at a secondary press or long press;
  // none or an empty answer shows nothing. A tree piece's row menu comes through its
  // configuration instead (`TreeConfig::row_menu`), which wins when both are given.
  std::shared_ptr<const std::function<std::vector<MenuItem>(std::uint64_t)>> row_menu;
  // Row height: measured from the content, or a fixed height in points.
  bool automatic_row_height = true;
  double row_height = 0;
  // Points of indentation per depth level (none: the toolkit's own).
  std::optional<double> indent;
  // Roots that can be expanded are section headers: drawn as headings, never selected.
  bool section_roots = false;
  bool selectable = true;    // rows can be selected at all
  std::uint8_t style = 0;    // handed on from the piece; the toolkit draws every style alike
  bool reorderable = false;  // rows can be dragged onto other rows
  friend bool operator==(const TreeProps&, const TreeProps&) = default;
};

// Creation props of "lumo.split": panes side by side (horizontal) or stacked. The divider starts at
// `fraction` of the split's length, or, with `distance`, that many pixels from the start (from the
// end with `from_end`: the end pane starts that wide).
struct SplitProps {
  double fraction = 0.5;
  double min_pane_size = 80;
  Orientation orientation = Orientation::Horizontal;
  std::optional<double> distance;
  bool from_end = false;
  friend bool operator==(const SplitProps&, const SplitProps&) = default;
};

// Creation props of "lumo.inspector".
struct InspectorProps {
  double width = 280;
  bool shown = false;
  bool inspector_first = false;
  friend bool operator==(const InspectorProps&, const InspectorProps&) = default;
};

// Creation props of "lumo.split_pane" and "lumo.inspector_pane".
struct PaneProps {
  std::uint8_t slot = 0;
  friend bool operator==(const PaneProps&, const PaneProps&) = default;
};

// Updates of "lumo.split": the orientation or the divider's fraction.
struct SplitUpdate {
  struct Orientation {
    core::Orientation orientation = core::Orientation::Horizontal;
    friend bool operator==(const Orientation&, const Orientation&) = default;
  };
  struct Fraction {
    double fraction = 0.5;
    friend bool operator==(const Fraction&, const Fraction&) = default;
  };
  std::variant<Orientation, Fraction> value;
  friend bool operator==(const SplitUpdate&, const SplitUpdate&) = default;
};

// Update of "lumo.inspector": shows or hides the inspector pane.
struct InspectorUpdate {
  bool shown = false;
  friend bool operator==(const InspectorUpdate&, const InspectorUpdate&) = default;
};

// The leading icon of a list item: a built-in symbol, or a named asset with an optional tint.
struct ListItemIcon {
  struct Symbol {
    std::uint8_t code = 0;
    friend bool operator==(const Symbol&, const Symbol&) = default;
  };
  struct Asset {
    std::string name;
    std::optional<std::array<double, 4>> tint;  // red, green, blue, alpha in 0..1
    friend bool operator==(const Asset&, const Asset&) = default;
  };
  std::variant<Symbol, Asset> value;
  friend bool operator==(const ListItemIcon&, const ListItemIcon&) = default;
};

// Creation props and update of "lumo.list_item": a row of a title, a subtitle, a value text, an
// optional leading icon and a check mark.
struct ListItemProps {
  std::string title;
  std::string subtitle;
  std::string value;
  std::optional<ListItemIcon> icon;
  bool checked = false;
  friend bool operator==(const ListItemProps&, const ListItemProps&) = default;
};

}  // namespace lumo::core
