/*
 * Formats already packed arguments through std::vformat, whose std::format_error reaches the
 * caller.
 */
#include "lumo/base/format.hpp"

namespace lumo {

std::string vformat(std::string_view fmt, std::format_args args) {
  return std::vformat(fmt, args);
}

}  // namespace lumo
