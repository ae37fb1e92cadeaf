#pragma once
// Host helpers shared by the cookie files (package-internal).

#include <string>
#include <string_view>

namespace lumo::http::detail {

// Whether the host is an IPv4 or IPv6 address literal rather than a domain name.
[[nodiscard]] bool is_ip_literal(std::string_view host);

}  // namespace lumo::http::detail
