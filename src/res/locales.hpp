#pragma once
// The application's catalogs, one per folder of locales/ ("ar", "en", "fr", "zh-CN"), compiled in
// by a source generated at build time.
//
//   tickora::res::locales::install();   // first thing the root view does

#include <span>
#include <string_view>

#include "lumo/l10n/catalog.hpp"

namespace tickora::res::locales {

// The locale whose catalog answers what the current locale's catalog lacks.
inline constexpr std::string_view FALLBACK = "en";

// One record per locale folder, in tag order.
[[nodiscard]] std::span<const lumo::l10n::CatalogRecord> catalogs();

// Installs the catalogs with the fallback "en" and chooses the locale (the localisation's rules).
void install();

}  // namespace tickora::res::locales
