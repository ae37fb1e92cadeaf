#pragma once
// Helpers of the localisation tests. A fresh per-thread localisation state comes from
// lumo::testing::isolated; environment variables from lumo::testing::ScopedEnv.

#include <optional>

#include "lumo/testing/environment.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::l10n::test_support {

// No locale variables at all.
inline lumo::testing::ScopedEnv clean_locale_env() {
  return lumo::testing::ScopedEnv{{"LUMO_LOCALE", std::nullopt},
                                  {"LANGUAGE", std::nullopt},
                                  {"LC_ALL", std::nullopt},
                                  {"LC_MESSAGES", std::nullopt},
                                  {"LANG", std::nullopt}};
}

}  // namespace lumo::l10n::test_support
