// The element-id declarations table and the registry built from it.
#include "lumo/core/model/declarations.hpp"

#include <algorithm>
#include <format>
#include <map>

#include "lumo/base/format.hpp"

namespace lumo::core::declarations {
namespace {

constexpr ElementIdDeclaration kDeclarations[] = {
    {"price_chart", "tickora", "0.1.7", "", 0, 0},
    {"breadth_donut", "tickora", "0.1.7", "", 0, 0},
    {"breadth_down", "tickora", "0.1.7", "", 0, 0},
    {"breadth_best", "tickora", "0.1.7", "", 0, 0},
    {"breadth_worst", "tickora", "0.1.7", "", 0, 0},
    {"breadth", "tickora", "0.1.7", "", 0, 0},
    {"breadth_up", "tickora", "0.1.7", "", 0, 0},
    {"watchlist_title", "tickora", "0.1.7", "", 0, 0},
    {"data_source", "tickora", "0.1.7", "", 0, 0},
    {"chip_mode", "tickora", "0.1.7", "", 0, 0},
    {"wl_range_picker", "tickora", "0.1.7", "", 0, 0},
    {"risk_return", "tickora", "0.1.7", "", 0, 0},
    {"risk_readout", "tickora", "0.1.7", "", 0, 0},
    {"correlation", "tickora", "0.1.7", "", 0, 0},
    {"correlation_readout", "tickora", "0.1.7", "", 0, 0},
    {"performance", "tickora", "0.1.7", "", 0, 0},
    {"performance_chart", "tickora", "0.1.7", "", 0, 0},
    {"wl_price", "tickora", "0.1.7", "", 0, 1},
    {"wl_row", "tickora", "0.1.7", "", 0, 1},
    {"wl_chg", "tickora", "0.1.7", "", 0, 1},
    {"watchlist_empty", "tickora", "0.1.7", "", 0, 0},
    {"sort_picker", "tickora", "0.1.7", "", 0, 0},
    {"tb_add_symbol", "tickora", "0.1.7", "", 0, 0},
    {"symbols_stack", "tickora", "0.1.7", "", 0, 0},
    {"app_title", "tickora", "0.1.7", "", 0, 0},
    {"watchlist_stack", "tickora", "0.1.7", "", 0, 0},
    {"proxy_field", "tickora", "0.1.7", "", 0, 0},
    {"demo_toggle", "tickora", "0.1.7", "", 0, 0},
    {"refresh_all", "tickora", "0.1.7", "", 0, 0},
    {"proxy_direct", "tickora", "0.1.7", "", 0, 0},
    {"nav", "tickora", "0.1.7", "", 0, 0},
    {"sym_rows", "tickora", "0.1.7", "", 0, 0},
    {"sym_add", "tickora", "0.1.7", "", 0, 0},
    {"preset_picker", "tickora", "0.1.7", "", 0, 0},
    {"preset_add", "tickora", "0.1.7", "", 0, 0},
    {"sym_status", "tickora", "0.1.7", "", 0, 0},
    {"sym_field", "tickora", "0.1.7", "", 0, 0},
    {"add_symbol", "tickora", "0.1.7", "", 0, 0},
    {"sym_remove", "tickora", "0.1.7", "", 0, 1},
    {"sym_row", "tickora", "0.1.7", "", 0, 1},
    {"demo_notice", "tickora", "0.1.7", "", 0, 0},
    {"detail_name", "tickora", "0.1.7", "", 0, 0},
    {"detail_price", "tickora", "0.1.7", "", 0, 0},
    {"detail_chg", "tickora", "0.1.7", "", 0, 0},
    {"range_picker", "tickora", "0.1.7", "", 0, 0},
    {"overlay_toggle", "tickora", "0.1.7", "", 0, 0},
    {"range_day", "tickora", "0.1.7", "", 0, 0},
    {"range_52w", "tickora", "0.1.7", "", 0, 0},
    {"detail_symbol", "tickora", "0.1.7", "", 0, 0},
    {"analysis_picker", "tickora", "0.1.7", "", 0, 0},
    {"detail_loading", "tickora", "0.1.7", "", 0, 0},
    {"detail_error", "tickora", "0.1.7", "", 0, 0},
    {"overlay_legend", "tickora", "0.1.7", "", 0, 0},
    {"analysis_drawdown", "tickora", "0.1.7", "", 0, 0},
    {"analysis_returns", "tickora", "0.1.7", "", 0, 0},
    {"analysis_monthly", "tickora", "0.1.7", "", 0, 0},
    {"analysis_profile", "tickora", "0.1.7", "", 0, 0},
    {"chart_legend", "lumo-piece-charts", "0.4.2", "", 0, 1},
    {"pref_value", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"about_name", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_tagline", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_privacy", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_copyright", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_page", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_version", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"settings_about", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"pref_value", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"language_picker", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"theme_picker", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"pref_decrement", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"pref_increment", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"settings_done", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"settings_stack", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"settings_root", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"prefs_group", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"prefs_nav", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"about_link", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"prefs_group", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"about_done", "lumo-piece-settings", "0.6.4", "", 0, 0},
    {"pref", "lumo-piece-settings", "0.6.4", "", 0, 1},
    {"sidebar", "lumo-pieces", "0.6.4", "", 0, 1},
    {"sidebar", "lumo-pieces", "0.6.4", "", 0, 1},
    {"lumo_inspector_done", "lumo-pieces", "0.6.4", "", 0, 0},
    {"nav_reorder_list", "lumo-pieces", "0.6.4", "", 0, 0},
    {"nav_menu", "lumo-pieces", "0.6.4", "", 0, 0},
    {"nav_reorder_list", "lumo-pieces", "0.6.4", "", 0, 0},
    {"nav_sections", "lumo-pieces", "0.6.4", "", 0, 0},
    {"lumo::search", "lumo-pieces", "0.6.4", "", 0, 0},
    {"lumo::search", "lumo-pieces", "0.6.4", "", 0, 0},
    {"lumo_menu_item", "lumo-pieces", "0.6.4", "", 0, 1},
    {"document_tab", "lumo-pieces", "0.6.4", "", 0, 1},
    {"document_close", "lumo-pieces", "0.6.4", "", 0, 1},
    {"document_new", "lumo-pieces", "0.6.4", "", 0, 1},
    {"document_strip", "lumo-pieces", "0.6.4", "", 0, 1},
    {"lumo::sidebar_toggle", "lumo-pieces", "0.6.4", "", 0, 0},
    {"lumo_split_divider", "lumo-pieces", "0.6.4", "", 0, 0},
    {"stepper_decrement", "lumo-pieces", "0.6.4", "", 0, 1},
    {"stepper_increment", "lumo-pieces", "0.6.4", "", 0, 1},
    {"stepper", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_presets", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_shade", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_opacity", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_cancel", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_panel", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_done", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_value", "lumo-pieces", "0.6.4", "", 0, 0},
    {"color_picker_hue", "lumo-pieces", "0.6.4", "", 0, 0},
};

std::string describe(const ElementIdEntry& e) {
  std::string out = lumo::format("{} in {} {}", e.keyed ? "keyed" : "static", e.package, e.version);
  if (!e.sources.empty()) out += " at " + e.sources.front();
  return out;
}

}  // namespace

std::span<const ElementIdDeclaration> table() {
  return kDeclarations;
}

std::vector<ElementIdEntry> entries_from(std::span<const ElementIdDeclaration> declarations) {
  std::vector<ElementIdEntry> out;
  out.reserve(declarations.size());
  for (const ElementIdDeclaration& d : declarations) {
    ElementIdEntry e{
        std::string(d.id), std::string(d.package), std::string(d.version), {}, d.keyed != 0};
    if (!d.file.empty()) e.sources.push_back(lumo::format("{}:{}", d.file, d.line));
    out.push_back(std::move(e));
  }
  return out;
}

Registry build_registry(std::vector<ElementIdEntry> entries) {
  std::map<std::string, ElementIdEntry, std::less<>> by_id;
  for (ElementIdEntry& entry : entries) {
    auto it = by_id.find(entry.id);
    if (it == by_id.end()) {
      std::string id = entry.id;
      by_id.emplace(std::move(id), std::move(entry));
      continue;
    }
    ElementIdEntry& existing = it->second;
    if (existing.keyed != entry.keyed || existing.package != entry.package ||
        existing.version != entry.version) {
      return std::unexpected(lumo::format("conflicting element ID declaration: {} ({}; {})",
                                          entry.id, describe(existing), describe(entry)));
    }
    std::ranges::move(entry.sources, std::back_inserter(existing.sources));
    std::ranges::sort(existing.sources);
    auto [first, last] = std::ranges::unique(existing.sources);
    existing.sources.erase(first, last);
  }
  std::vector<ElementIdEntry> out;
  out.reserve(by_id.size());
  for (auto& [id, entry] : by_id) out.push_back(std::move(entry));
  return out;
}

const Registry& registry() {
  static const Registry built = build_registry(entries_from(table()));
  return built;
}

}  // namespace lumo::core::declarations
