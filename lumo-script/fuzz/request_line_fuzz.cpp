// Fuzz target of the server's request lines: the input is cut into lines as the connection reads
// it, and each line is answered. Beyond "no crash", every answer is one line of JSON, the step
// runs only for a request that carries the exact token, and every refusal says why.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "lumo/script/host.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lumo::script::ServerConfig config = [] {
    lumo::script::ServerConfig c;
    c.token = "tok";
    return c;
  }();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    bool ran = false;
    const lumo::script::Reply reply =
        lumo::script::answer_line(line, config, [&](const lumo::script::Step& step) {
          ran = true;
          lumo::script::Reply echoed = lumo::script::Reply::success();
          echoed.data = step.serialize();
          return echoed;
        });
    const std::string written = reply.to_line();
    check(!written.empty() && written.back() == '\n');
    check(written.find('\n') == written.size() - 1);
    const nlohmann::json parsed = nlohmann::json::parse(written, nullptr, false);
    check(parsed.is_object() && parsed.contains("ok"));
    if (ran) {
      auto request = lumo::script::protocol::Request::from_line(line);
      check(request.has_value() && request->token == "tok");
      check(reply.ok);
    } else if (!reply.ok) {
      const std::string& error = *reply.error;
      check(error.starts_with("bad request: ") || error == "bad token" ||
            error.starts_with("memory_watch"));
    }
  }
  return 0;
}
