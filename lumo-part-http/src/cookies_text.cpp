/*
 * Tells address literals from domain names; a host in square brackets counts without further
 * parsing.
 */
#include "cookies_text.hpp"

#include <glib.h>

namespace lumo::http::detail {

bool is_ip_literal(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) return true;
  const std::string text(host);
  return g_hostname_is_ip_address(text.c_str());
}

}  // namespace lumo::http::detail
