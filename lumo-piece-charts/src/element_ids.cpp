// The element ids the chart piece carries.
#include "lumo/core/model/declarations.hpp"

namespace {

using lumo::core::declarations::ElementIdDeclaration;

// Keyed ids (1 in the last column) carry ":" and a key after the declared id.
constexpr ElementIdDeclaration kElementIds[] = {
    {"chart_legend", "lumo-piece-charts", "0.4.2", "", 0, 1},
};

const lumo::core::declarations::DeclarationRegistrar kRegistered{kElementIds};

}  // namespace
