#pragma once
// The seam between the client and a cookie jar: what the client asks of a jar when it prepares a
// transfer and when a response head arrives. The cookie jar implements it.

#include <optional>
#include <string>
#include <vector>

namespace lumo::http {

class Url;

class CookieStore {
 public:
  virtual ~CookieStore() = default;
  // The value of the "Cookie" header for a request to `url`, or none when no cookie matches.
  [[nodiscard]] virtual std::optional<std::string> cookie_header(const Url& url) = 0;
  // Takes the values of a response's Set-Cookie headers, in header order, received from `url`:
  // stores the ones that parse, drops expired cookies and saves the jar when one was accepted.
  // Values that do not parse are skipped. Called with the exchange locked; it must not call back
  // into the client.
  virtual void store_response_cookies(const Url& url,
                                      const std::vector<std::string>& set_cookie) = 0;
};

}  // namespace lumo::http
