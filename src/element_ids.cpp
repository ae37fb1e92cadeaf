// The element ids of Tickora's pages, for the automation host.
#include "lumo/core/model/declarations.hpp"

namespace {

using lumo::core::declarations::ElementIdDeclaration;

// Keyed ids (1 in the last column) carry ":" and a key after the declared id.
constexpr ElementIdDeclaration kElementIds[] = {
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
    {"tab_watchlist", "tickora", "0.1.7", "", 0, 0},
    {"tab_symbols", "tickora", "0.1.7", "", 0, 0},
    {"tab_settings", "tickora", "0.1.7", "", 0, 0},
};

// Defining this object is what hands the table over: its constructor takes the array during the
// initialization of namespace-scope objects, with no call from a function here. The rows are
// constexpr, so they are complete before any dynamic initializer runs, whatever the order of the
// source files. The name has internal linkage and nothing else here reads it, so it looks
// removable, but without it the table would go nowhere. The same happens if this code sits in a
// static library and the linker finds no symbol it needs from this object file. The array takes
// its length from its rows, so a new row needs no count changed.
const lumo::core::declarations::DeclarationRegistrar kRegistered{kElementIds};

}  // namespace
