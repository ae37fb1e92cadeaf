// The example at the top of client.hpp, written out so that it keeps compiling. It is never run:
// it would reach the network.

#include <expected>
#include <string>
#include <type_traits>

#include "lumo/http/client.hpp"

namespace {

[[maybe_unused]] lumo::Task<std::string> page_text() {
  lumo::http::HttpClient client = lumo::http::HttpClientBuilder{}.build();
  std::expected<lumo::http::HttpResponse, lumo::http::HttpError> r =
      co_await client.send(lumo::http::HttpRequest("https://example.org/"));
  co_return r ? r->body : r.error().message();
}

static_assert(std::is_same_v<decltype(page_text()), lumo::Task<std::string>>);

}  // namespace
