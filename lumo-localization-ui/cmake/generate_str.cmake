# Writes lumo/res/str.hpp: one accessor per message id of the English framework catalog, each
# returning a localisable Text (lumo::res::str::lumo_ok()).
file(STRINGS "${CATALOG}" lines REGEX "^[a-z][a-z0-9_]* *=")
set(accessors "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[a-z][a-z0-9_]*" key "${line}")
  string(APPEND accessors
    "[[nodiscard]] inline l10n_ui::Text ${key}() { return l10n_ui::Text::message(l10n::key::${key}); }\n")
endforeach()
file(WRITE "${OUT_HEADER}.tmp"
"#pragma once
// Generated from the English framework catalog by cmake/generate_str.cmake; do not edit.
// One localisable text per framework message: lumo::res::str::lumo_ok().

#include \"lumo/l10n/keys.hpp\"
#include \"lumo/localization_ui/text.hpp\"

namespace lumo::res::str {

${accessors}
}  // namespace lumo::res::str
")
file(COPY_FILE "${OUT_HEADER}.tmp" "${OUT_HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_HEADER}.tmp")
