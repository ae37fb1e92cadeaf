# Turns the framework's FTL catalogs into a C++ source (one byte array per locale and the table of records)
# and a header of message-id constants taken from the English catalog.
#
#   cmake -DLOCALES_DIR=... -DTAGS="en;fr;zh;ar" -DOUT_SOURCE=... -DOUT_HEADER=... -P embed_catalog.cmake

cmake_minimum_required(VERSION 3.25)

set(arrays "")
set(records "")
foreach(tag IN LISTS TAGS)
  set(file "${LOCALES_DIR}/${tag}/lumo.ftl")
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "([^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,)" "\\1\n    "
         bytes "${bytes}")
  string(MAKE_C_IDENTIFIER "${tag}" id)
  string(APPEND arrays "constexpr char kFtl_${id}[] = {\n    ${bytes}'\\0'};\n\n")
  string(APPEND records "      {\"${tag}\", std::string_view(kFtl_${id}, ${size})},\n")
endforeach()

file(WRITE "${OUT_SOURCE}.tmp"
"// Generated from lumo-localization/locales/<tag>/lumo.ftl by cmake/embed_catalog.cmake; do not edit.

#include <string_view>

#include \"lumo/l10n/catalog.hpp\"

namespace lumo::l10n {
namespace {

${arrays}}  // namespace

std::span<const CatalogRecord> core_catalog() {
  static constexpr CatalogRecord kRecords[] = {
${records}  };
  return kRecords;
}

}  // namespace lumo::l10n
")
file(COPY_FILE "${OUT_SOURCE}.tmp" "${OUT_SOURCE}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_SOURCE}.tmp")

# Message ids of the English catalog.
list(GET TAGS 0 first_tag)
file(STRINGS "${LOCALES_DIR}/${first_tag}/lumo.ftl" lines REGEX "^[a-z][a-z0-9_]* *=")
set(constants "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[a-z][a-z0-9_]*" key "${line}")
  string(APPEND constants "inline constexpr std::string_view ${key} = \"${key}\";\n")
endforeach()
file(WRITE "${OUT_HEADER}.tmp"
"#pragma once
// Generated from the English framework catalog by cmake/embed_catalog.cmake; do not edit.
// The id of every framework message, as a constant: lumo::l10n::key::lumo_ok.

#include <string_view>

namespace lumo::l10n::key {

${constants}
}  // namespace lumo::l10n::key
")
file(COPY_FILE "${OUT_HEADER}.tmp" "${OUT_HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_HEADER}.tmp")
