#pragma once
// Text formatting with the std::format syntax, compiled once.
//
// std::format instantiates the whole formatting engine (integer, floating-point and text
// formatters, the format-string scanner) in every file that calls it, which costs seconds of
// compile time per file. `lumo::format` checks its format string at compile time exactly like
// std::format and hands the type-erased arguments to one formatting function in lumo-base.
//
//   std::string line = lumo::format("{} of {} rows", shown, total);

#include <format>
#include <string>
#include <string_view>

namespace lumo {

// Formats `args` by `fmt` (std::vformat, compiled in one place).
[[nodiscard]] std::string vformat(std::string_view fmt, std::format_args args);

template <class... Args>
[[nodiscard]] std::string format(std::format_string<Args...> fmt, Args&&... args) {
  return lumo::vformat(fmt.get(), std::make_format_args(args...));
}

}  // namespace lumo
