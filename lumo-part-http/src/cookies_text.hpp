#pragma once
// Small text helpers shared by the cookie, authentication and pin files (package-internal).

#include <string>
#include <string_view>

namespace lumo::http::detail {

// Whether the host is an IPv4 or IPv6 address literal rather than a domain name.
[[nodiscard]] bool is_ip_literal(std::string_view host);

[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] bool iequals(std::string_view a, std::string_view b);

}  // namespace lumo::http::detail
