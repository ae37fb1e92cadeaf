# Writes the installer of the application's catalogs: every locales/<tag>/app.ftl becomes a byte
# array of one generated source, and `tickora::res::locales::install` hands them, in tag order, to
# the localisation with the fallback "en". A new locale is a new folder; no code changes.
#
#   cmake -DLOCALES_DIR=... -DOUT_SOURCE=... -P embed_app_catalogs.cmake

cmake_minimum_required(VERSION 3.25)

file(GLOB catalog_files RELATIVE "${LOCALES_DIR}" "${LOCALES_DIR}/*/app.ftl")
list(SORT catalog_files)
set(arrays "")
set(records "")
foreach(relative IN LISTS catalog_files)
  get_filename_component(tag "${relative}" DIRECTORY)
  file(READ "${LOCALES_DIR}/${relative}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "([^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,)"
         "\\1\n    " bytes "${bytes}")
  string(MAKE_C_IDENTIFIER "${tag}" id)
  string(APPEND arrays "constexpr char kFtl_${id}[] = {\n    ${bytes}'\\0'};\n\n")
  string(APPEND records "      {\"${tag}\", std::string_view(kFtl_${id}, ${size})},\n")
endforeach()

file(WRITE "${OUT_SOURCE}.tmp"
"// Generated from locales/<tag>/app.ftl by locales/embed_app_catalogs.cmake; do not edit.

#include <span>
#include <string_view>

#include \"lumo/l10n/catalog.hpp\"
#include \"lumo/localization_ui/text.hpp\"
#include \"res/locales.hpp\"

namespace tickora::res::locales {
namespace {

${arrays}}  // namespace

std::span<const lumo::l10n::CatalogRecord> catalogs() {
  static constexpr lumo::l10n::CatalogRecord kRecords[] = {
${records}  };
  return kRecords;
}

void install() { lumo::l10n_ui::install_catalogs(FALLBACK, catalogs()); }

}  // namespace tickora::res::locales
")
file(COPY_FILE "${OUT_SOURCE}.tmp" "${OUT_SOURCE}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_SOURCE}.tmp")
