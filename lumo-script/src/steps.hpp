#pragma once
// The executor's procedures, one per step kind, grouped by file: input and value steps
// (steps_input.cpp), list, tree, menu and toolbar steps (steps_structure.cpp), assertion steps
// (steps_assert.cpp), window, screenshot, navigation and dialog steps (steps_window.cpp), focus,
// accessibility, size-class and resize steps (steps_focus.cpp). Each runs once on the UI thread and
// answers one reply.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/script/host.hpp"

namespace lumo::script::steps_impl {

namespace s = protocol::steps;

Reply run(const s::IdCatalog&);
Reply run(const s::IdMounted&);
Reply run(const s::WaitFor&);
Reply run(const s::WaitIdle&);
Reply run(const s::MemoryWatch&);
Reply run(const s::ScrollTo&);
Reply run(const s::Tap&);
Reply run(const s::Key&);
Reply run(const s::Drag&);
Reply run(const s::Hover&);
Reply run(const s::Pan&);
Reply run(const s::Pinch&);
Reply run(const s::Submit&);
Reply run(const s::Input&);
Reply run(const s::SetValue&);
Reply run(const s::Toggle&);
Reply run(const s::Activate&);
Reply run(const s::Select&);
Reply run(const s::Reorder&);

Reply run(const s::Undo&);
Reply run(const s::Redo&);
Reply run(const s::Expand&);
Reply run(const s::TreeMove&);
Reply run(const s::DeleteRow&);
Reply run(const s::SwipeRow&);
Reply run(const s::WebEval&);
Reply run(const s::ContextMenu&);
Reply run(const s::Menu&);
Reply run(const s::Toolbar&);

Reply run(const s::AssertVisible&);
Reply run(const s::AssertMissing&);
Reply run(const s::AssertHidden&);
Reply run(const s::AssertText&);
Reply run(const s::AssertValue&);
Reply run(const s::AssertFrame&);
Reply run(const s::SamplePixel&, std::uint32_t request_number);
Reply run(const s::AssertOpenedUrl&);
Reply run(const s::AssertAnnounced&);
Reply run(const s::AssertNative&);
Reply run(const s::AssertNoPlaceholders&);

Reply run(const s::CloseWindow&);
Reply run(const s::Screenshot&, std::uint32_t request_number);
Reply run(const s::DeepLink&);
Reply run(const s::OpenUrl&);
Reply run(const s::Navigate&);
Reply run(const s::NavBack&);
Reply run(const s::AssertRoute&);
Reply run(const s::DialogMode&);
Reply run(const s::AssertNotPresented&);
Reply run(const s::AssertPresented&);
Reply run(const s::Respond&);

Reply run(const s::A11yAudit&);
Reply run(const s::Focus&);
Reply run(const s::AssertFocused&);
Reply run(const s::SizeClass&);
Reply run(const s::Resize&);
// One node of the accessibility audit: the declared record, and what a back end read from the
// native widget (the GTK back end reads nothing: `accessibility_read` stays false).
struct AuditEntry {
  std::string element_id;
  std::optional<std::string> label;
  std::optional<std::string> value;
  core::AccessibilityRole role = core::AccessibilityRole::Unset;
  std::uint8_t heading_level = 0;
  bool accessibility_read = false;
  std::optional<bool> visible;  // none: unknown
  std::optional<std::string> native_identifier;
  std::optional<std::string> native_label;
  std::optional<std::string> native_value;
  core::AccessibilityRole native_role = core::AccessibilityRole::Unset;
  std::uint8_t native_heading_level = 0;
};
// The audit list of the installed tree: one entry per node with an element id and a widget.
[[nodiscard]] std::vector<AuditEntry> accessibility_audit();
// The audit of the entries, all of them or only those named `id`.
[[nodiscard]] Reply audit(const std::vector<AuditEntry>& entries,
                          const std::optional<std::string>& id);
// "None", "Button", ..., "Heading(2)".
[[nodiscard]] std::string role_text(core::AccessibilityRole role, std::uint8_t level);

// Size classes as the host prints them: Compact ... ExtraLarge; a window's pair as
// Some(SizeClass { width: W, height: H }), or None while it is not measured.
[[nodiscard]] std::string_view size_class_name(core::SizeClass size_class);
[[nodiscard]] std::string size_classes_text(const core::SizeClasses& classes);

// The in-process capture's give-up rule: 30 consecutive failed captures are retryable, the next
// one answers a success without an image and starts the count again; before any capture has
// worked, that answer stays for good.
struct CaptureCounters {
  static constexpr std::uint32_t kAttempts = 30;
  bool captured_once = false;
  bool unsupported = false;
  std::atomic<std::uint32_t> failures{0};
  void succeeded();
  [[nodiscard]] Reply failed();
};

// Menu entry lookup: every item the search selects, with the titles of the submenus around it.
struct MenuSearch {
  std::string label;
  std::optional<std::string> key;
  std::optional<std::string> id;
  // Each wanted segment as written and as the message text of that key.
  std::vector<std::pair<std::string, std::string>> path;
};
struct MenuMatch {
  std::vector<std::string> path;
  std::uint64_t command = 0;
  bool enabled = true;
  friend bool operator==(const MenuMatch&, const MenuMatch&) = default;
};
void find_menu_item(const std::vector<core::MenuItem>& entries, std::vector<std::string>& path,
                    const MenuSearch& search, std::vector<MenuMatch>& out);
[[nodiscard]] std::vector<MenuMatch> lookup_menu_items(const std::vector<core::MenuItem>& entries,
                                                       const MenuSearch& search);

}  // namespace lumo::script::steps_impl
