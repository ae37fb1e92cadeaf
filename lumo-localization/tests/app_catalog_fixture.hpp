#pragma once
// A small application catalog shaped like the real one: "ar", "en", "fr" and "zh-CN", fallback
// "en".

#include <array>

#include "lumo/l10n/catalog.hpp"

namespace lumo::l10n::test_support {

inline constexpr std::array<CatalogRecord, 4> kAppCatalog{{
    {"ar",
     "app_title = Tickora\nlanguage_name = العربية\ndetail_error = تعذّر التحميل: { $error }\n"},
    {"en",
     "app_title = Tickora\nlanguage_name = English\ndetail_error = Could not load: { $error }\n"
     "lumo_ok = Okay\nonly_en = Only English\n    .hint = English hint\n"
     "count = { $n ->\n    [one] { $n } symbol\n   *[other] { $n } symbols\n}\n"},
    {"fr",
     "app_title = Tickora\nlanguage_name = Français\ndetail_error = Échec du chargement : { $error "
     "}\n"
     "count = { $n ->\n    [one] { $n } symbole\n   *[other] { $n } symboles\n}\n"},
    {"zh-CN",
     "app_title = Tickora\nlanguage_name = 简体中文\ndetail_error = 无法加载：{ $error }\n"},
}};

}  // namespace lumo::l10n::test_support
