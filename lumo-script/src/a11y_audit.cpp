// The accessibility audit: each element on screen whose native accessibility a back end could read
// is checked against what the pieces declared (identifier, role, label, value). The GTK tree reads
// no native accessibility, so there the audit only finds the named element.
#include <array>
#include <string>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/tree.hpp"
#include "operations.hpp"
#include "steps.hpp"

namespace lumo::script::steps_impl {
namespace {

using core::AccessibilityRole;
using ops::quote_text;

// The optional quoted form: None, or Some("text").
std::string optional_quoted(const std::optional<std::string>& text) {
  // An absent text and an empty one read differently in the report: None against Some("").
  return text ? lumo::format("Some({})", quote_text(*text)) : std::string("None");
}

// The issues of one entry, in check order.
void entry_issues(const AuditEntry& entry, std::vector<std::string>& issues) {
  const std::string& id = entry.element_id;
  // The identifier has no guard: one that was not read compares unequal too, and is reported as
  // None.
  if (entry.native_identifier != entry.element_id) {
    issues.push_back(lumo::format("{}: native identifier {} \xE2\x89\xA0 {}", id,
                                  optional_quoted(entry.native_identifier), quote_text(id)));
  }
  // An Unset role on either side gives nothing to compare. Two headings agree whatever their
  // levels, so a declared Heading(2) read back as Heading(3) raises no issue.
  const bool role_skipped =
      entry.role == AccessibilityRole::Unset || entry.native_role == AccessibilityRole::Unset ||
      (entry.role == AccessibilityRole::Heading && entry.native_role == AccessibilityRole::Heading);
  if (!role_skipped && entry.role != entry.native_role) {
    issues.push_back(lumo::format("{}: role {} \xE2\x89\xA0 expected {}", id,
                                  role_text(entry.native_role, entry.native_heading_level),
                                  role_text(entry.role, entry.heading_level)));
  }
  // Only a declared label is checked: a native label with no declared one is ignored, while a
  // declared "Save" with no native label reports None.
  if (entry.label && entry.native_label != entry.label) {
    issues.push_back(lumo::format("{}: label {} \xE2\x89\xA0 expected {}", id,
                                  optional_quoted(entry.native_label), quote_text(*entry.label)));
  }
  if (entry.value && entry.native_value != entry.value) {
    issues.push_back(lumo::format("{}: value {} \xE2\x89\xA0 expected {}", id,
                                  optional_quoted(entry.native_value), quote_text(*entry.value)));
  }
}

}  // namespace

std::string role_text(AccessibilityRole role, std::uint8_t level) {
  // Indexed by the enum's numeric value, so the order must follow AccessibilityRole. The Heading
  // entry is never returned, but it keeps the later names in place.
  static constexpr std::array<std::string_view, 13> kNames = {
      "None",  "Button", "Toggle", "Slider",   "TextInput", "Heading", "Image",
      "Meter", "Group",  "Tree",   "TreeItem", "Tab",       "TabList"};
  if (role == AccessibilityRole::Heading) return lumo::format("Heading({})", level);
  const auto index = static_cast<std::size_t>(role);
  // A value past the table reads as "None" instead of indexing out of bounds.
  return std::string(index < kNames.size() ? kNames[index] : kNames[0]);
}

// Fills in the declared side and the visibility of each node; the native fields and
// `accessibility_read` keep their defaults here.
std::vector<AuditEntry> accessibility_audit() {
  std::vector<AuditEntry> entries;
  for (core::NodeRecord& node : core::tree::all_nodes()) {
    AuditEntry entry;
    entry.element_id = std::move(node.element_id);
    entry.label = std::move(node.accessibility.label);
    entry.value = std::move(node.accessibility.value_text);
    entry.role = node.accessibility.role;
    entry.heading_level = node.accessibility.role_level;
    entry.visible = node.inspection.visible;
    entries.push_back(std::move(entry));
  }
  // The entries are already gathered, so whatever this flush changes does not show in them.
  core::run_pending_flush();
  return entries;
}

// Without an id every entry is audited, and an empty list passes. `audited` points into `entries`,
// which must outlive the call.
Reply audit(const std::vector<AuditEntry>& entries, const std::optional<std::string>& id) {
  std::vector<const AuditEntry*> audited;
  for (const AuditEntry& entry : entries) {
    if (!id || entry.element_id == *id) audited.push_back(&entry);
  }
  // Retryable, since the named element may still appear; the mismatches reported at the end are
  // final.
  if (id && audited.empty()) {
    return ops::fail(lumo::format("a11y_audit: no element {}", quote_text(*id)), true);
  }
  std::vector<std::string> issues;
  for (const AuditEntry* entry : audited) {
    // A skipped entry still counts as found, so naming a hidden element succeeds with no checks
    // made.
    if (!entry->accessibility_read || entry->visible == false) continue;
    entry_issues(*entry, issues);
  }
  if (issues.empty()) return Reply::success();
  std::string joined;
  for (const std::string& issue : issues) {
    if (!joined.empty()) joined += "; ";
    joined += issue;
  }
  return ops::fail(lumo::format("a11y_audit: {}", joined), false);
}

Reply run(const s::A11yAudit& step) {
  // The temporary list lives until `audit` returns, which keeps its pointers valid.
  return audit(accessibility_audit(), step.id);
}

}  // namespace lumo::script::steps_impl
